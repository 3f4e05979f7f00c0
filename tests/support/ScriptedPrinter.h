#pragma once
// A network receipt printer on loopback that answers each request a test
// gives it (a byte string) with the bytes the test chose, at once. It speaks
// no command set of its own, so it stands for any brand.
#include <QByteArray>
#include <QList>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

namespace kvtest {

class ScriptedPrinter {
public:
    ScriptedPrinter();
    ~ScriptedPrinter();
    ScriptedPrinter(const ScriptedPrinter&) = delete;
    ScriptedPrinter& operator=(const ScriptedPrinter&) = delete;

    QString portString() const;
    // When the bytes received so far end with 'pedido', 'resposta' is sent
    // back. A later answer for the same request replaces the earlier one.
    void responder(const QByteArray& pedido, const QByteArray& resposta);
    QByteArray received() const;
    void clearReceived();
    // Waits (bounded) until the bytes received hold 'trecho'.
    bool aguardar(const QByteArray& trecho, int maxMs = 5000) const;

private:
    void run();
    void serve(int fd);

    int listenFd_ = -1;
    int port_ = 0;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    mutable std::condition_variable cv_;
    QByteArray received_;
    QList<std::pair<QByteArray, QByteArray>> respostas_;
};

} // namespace kvtest
