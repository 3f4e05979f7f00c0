#pragma once
// A blocking client of a text-line protocol over TCP: one request line (ended
// by CR LF), one reply line. Connecting and reading are bounded by time
// limits, so a peer that accepts and then stays silent cannot hold the
// caller for good. Lines travel as Latin-1.
#include <QByteArray>
#include <QString>
#include <memory>
#include <stdexcept>

class QTcpSocket;

namespace kv {

class TcpLineError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Picks the reply out of the bytes a peer sent: complete lines are taken
// one by one; the reply is the first that is not blank once trimmed. After
// maxLines blank lines the exchange fails. A line longer than maxLineBytes
// is refused rather than buffered without end.
class LineReplyReader {
public:
    enum class State { NeedMore, Reply, TooManyBlank, LineTooLong };
    explicit LineReplyReader(int maxLines = 10, int maxLineBytes = 4096);

    // Adds bytes; returns the state once the new complete lines were read.
    State feed(const QByteArray& bytes);
    // The peer closed: a partial last line counts as a line.
    State finish();
    State state() const { return state_; }
    // The trimmed reply line (State::Reply).
    const QString& reply() const { return reply_; }
    int blankLines() const { return blank_; }

private:
    State takeLine(const QByteArray& line);
    int maxLines_;
    int maxLineBytes_;
    int blank_ = 0;
    QByteArray pending_;
    QString reply_;
    State state_ = State::NeedMore;
};

class TcpLineClient {
public:
    TcpLineClient();
    ~TcpLineClient();
    TcpLineClient(const TcpLineClient&) = delete;
    TcpLineClient& operator=(const TcpLineClient&) = delete;

    QString host;
    quint16 port = 0;
    // Bounds in milliseconds; 0 or less takes the default.
    int connectTimeoutMs = 5000;
    int readTimeoutMs = 10000;
    static constexpr int kDefaultConnectMs = 5000;
    static constexpr int kDefaultReadMs = 10000;

    // Connects to host:port; TcpLineError with a readable text on failure.
    void connectToHost();
    void disconnect();
    bool isConnected() const;
    // Sends the line followed by CR LF.
    void sendLine(const QString& line);
    // Reads lines until one is not blank (at most maxLines) within the read
    // limit and returns it trimmed. TcpLineError on silence, a dropped
    // connection or too many blank lines.
    QString readReply(int maxLines = 10);
    // sendLine then readReply.
    QString request(const QString& line, int maxLines = 10);

private:
    std::unique_ptr<QTcpSocket> socket_;
    QByteArray leftover_;
};

} // namespace kv
