#pragma once
// A network receipt printer on loopback for tests: records every byte it is
// sent and answers the ESC/POS status and identification requests at once.
#include <QByteArray>
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace kvtest {

class FakePrinter {
public:
    FakePrinter();
    ~FakePrinter();
    FakePrinter(const FakePrinter&) = delete;
    FakePrinter& operator=(const FakePrinter&) = delete;

    int port() const { return port_; }
    QByteArray portString() const { return "TCP:127.0.0.1:" + QByteArray::number(port_); }

    // Answer byte of the real-time status request 10 04 n (n = 1, 2, 4, 5, 8).
    void setStatus(int n, unsigned char value);
    // Text answered to GS I n (n = 0x41 firmware, 0x42 maker, 0x43 model, 0x44 serial).
    void setInfo(int n, const QByteArray& text);
    // Byte answered to GS I 2 (capabilities).
    void setCapacidades(unsigned char value);
    // When true, nothing is ever answered.
    void setSilent(bool s) { silent_ = s; }

    // Everything received so far, over every connection.
    QByteArray received() const;
    void clearReceived();
    // Waits (bounded) until at least n bytes arrived; returns what came.
    QByteArray waitReceived(qsizetype n, int maxMs = 5000) const;
    // Waits (bounded) until every accepted connection was closed by the peer.
    bool waitClosed(int maxMs = 5000) const;
    int connections() const { return connections_; }

private:
    void run();
    void serve(int fd);

    int listenFd_ = -1;
    int port_ = 0;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> silent_{false};
    std::atomic<int> connections_{0};
    std::atomic<int> open_{0};
    mutable std::mutex mutex_;
    mutable std::condition_variable cv_;
    QByteArray received_;
    std::map<int, unsigned char> status_;
    std::map<int, QByteArray> info_;
    unsigned char capacidades_ = 0;
};

} // namespace kvtest
