#pragma once
// A network receipt printer on loopback for tests: records every byte it is
// sent and answers the ESC/POS status and identification requests at once.
#include "support/LoopbackPrinter.h"

#include <QByteArray>
#include <atomic>
#include <map>

namespace kvtest {

class FakePrinter {
public:
    FakePrinter();

    int port() const { return server_.port(); }
    QByteArray portString() const { return server_.portString(); }

    // Answer byte of the real-time status request 10 04 n (n = 1, 2, 4, 5, 8).
    void setStatus(int n, unsigned char value);
    // Text answered to GS I n (n = 0x41 firmware, 0x42 maker, 0x43 model, 0x44 serial).
    void setInfo(int n, const QByteArray& text);
    // Byte answered to GS I 2 (capabilities).
    void setCapacidades(unsigned char value);
    // When true, nothing is ever answered.
    void setSilent(bool s) { silent_ = s; }

    // Everything received so far, over every connection.
    QByteArray received() const { return server_.received(); }
    void clearReceived() { server_.clearReceived(); }
    // Waits (bounded) until at least n bytes arrived; returns what came.
    QByteArray waitReceived(qsizetype n, int maxMs = 5000) const;
    // Waits (bounded) until every accepted connection was closed by the peer.
    bool waitClosed(int maxMs = 5000) const { return server_.waitClosed(maxMs); }
    int connections() const { return server_.connections(); }

private:
    QByteArray responderByte(int conexao, char c);

    std::atomic<bool> silent_{false};
    int conexao_ = 0;
    QByteArray ultimos_; // tail of the stream, to spot requests split over reads
    std::map<int, unsigned char> status_;
    std::map<int, QByteArray> info_;
    unsigned char capacidades_ = 0;
    LoopbackPrinter server_; // last: its thread reads the members above
};

} // namespace kvtest
