#pragma once
// The socket side of the receipt printers tests put on loopback: accepts one
// connection at a time, records every byte and sends back what the owner's
// answer function gives for each byte, at once.
#include <QByteArray>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace kvtest {

class LoopbackPrinter {
public:
    // Called with the server's lock held, once per received byte, with the
    // number of the connection (from 1) and that byte; returns the bytes to
    // send back (empty for none).
    using Answer = std::function<QByteArray(int conexao, char c)>;

    explicit LoopbackPrinter(Answer answer);
    ~LoopbackPrinter();
    LoopbackPrinter(const LoopbackPrinter&) = delete;
    LoopbackPrinter& operator=(const LoopbackPrinter&) = delete;

    int port() const { return port_; }
    QByteArray portString() const { return "TCP:127.0.0.1:" + QByteArray::number(port_); }

    // The lock the answer function runs under, for the owner's own settings.
    std::unique_lock<std::mutex> lock() const { return std::unique_lock<std::mutex>(mutex_); }

    // Everything received so far, over every connection.
    QByteArray received() const;
    void clearReceived();
    // Waits (bounded) until what was received satisfies 'pronto'; returns it.
    QByteArray waitReceived(const std::function<bool(const QByteArray&)>& pronto, int maxMs) const;
    // Waits (bounded) until every accepted connection was closed by the peer.
    bool waitClosed(int maxMs) const;
    int connections() const { return connections_; }

private:
    void run();
    void serve(int fd);

    Answer answer_;
    int listenFd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> connections_{0};
    int open_ = 0;
    mutable std::mutex mutex_;
    mutable std::condition_variable cv_;
    QByteArray received_;
    std::thread thread_; // last: started when everything else is set up
};

} // namespace kvtest
