/*
 * Serves one connection at a time on one thread, so a second client waits until the first session
 * has ended. The constructor starts that thread and returns once the port is known; run hands each
 * socket to serve, which reads a line, acts on its verb and fills in one message, calling startTls
 * and authenticate on the way. Stored messages and received lines sit behind a mutex and the
 * public counters are atomic, so a test may read them during a session. The options are taken at
 * construction and stay fixed.
 */
#pragma once
// SMTP stand-in: a small in-process server on 127.0.0.1 that records the
// envelope and the data of every message it accepts. It runs on its own
// thread with blocking sockets, so a client may block the caller's thread.
// Behaviour is scripted through SmtpSinkOptions: extensions offered,
// STARTTLS or TLS from the first byte, authentication (with refusals),
// refused recipients and a connection dropped at a chosen command.
// Header-only so tests and the demo program can use it without a library.
#include <QByteArray>
#include <QByteArrayList>
#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <QSet>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QFile>

#include <atomic>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

namespace kvsim {

namespace detail {
// Text before the first sep (all of it when there is none) and after it.
inline QByteArray head(const QByteArray& s, char sep)
{
    const int i = s.indexOf(sep);
    return i < 0 ? s : s.left(i);
}
// Empty when sep is absent, so "QUIT" has no arguments, while "AUTH PLAIN abc" leaves "PLAIN abc".
inline QByteArray tail(const QByteArray& s, char sep)
{
    const int i = s.indexOf(sep);
    return i < 0 ? QByteArray() : s.mid(i + 1);
}
} // namespace detail

struct SmtpMessage {
    QByteArray mailFrom;          // whole MAIL FROM argument, parameters included
    QByteArrayList rcptTo;        // whole RCPT TO arguments
    QByteArray data;              // DATA as received, dot-stuffing undone
    bool tls = false;             // the session was encrypted
    QByteArray authUser;          // empty when not authenticated
};

struct SmtpSinkOptions {
    bool implicitTls = false;     // TLS from the first byte
    bool offerStartTls = false;
    QString certFile;             // server certificate and key (PEM) for TLS
    QString keyFile;
    bool offerDsn = false;
    bool offerSize = true;
    QByteArray user;              // non-empty: AUTH offered and required for MAIL
    QByteArray password;
    // Upper case is needed, as the client's choice is upper-cased before the lookup. A name listed
    // here without a branch in authenticate is offered but ends in 535.
    QByteArrayList authMechanisms{"PLAIN", "LOGIN", "CRAM-MD5"};
    int refuseFirstLogins = 0;    // that many AUTH attempts fail whatever is sent
    // Bare addresses without angle brackets, compared byte for byte, so case matters.
    QSet<QByteArray> refusedRecipients;  // addresses answered with 550
    // Closes the connection without a reply when this command arrives
    // ("DATA", "QUIT"...); "CONNECT" closes before the greeting; "BODY"
    // closes after the message data, before its reply.
    QByteArray dropAt;
    // Counted over the sink's whole life: with 1, the first session to reach dropAt is cut and a
    // retry gets through.
    int dropTimes = 1 << 30;      // how many sessions are dropped
    // Also limits the TLS handshake.
    int replyTimeoutMs = 10000;   // a silent client ends its session
    quint16 port = 0;             // 0: any free port
    // Called on the sink's thread for every accepted message.
    std::function<void(const SmtpMessage&)> onMessage;
};

class SmtpSink {
public:
    explicit SmtpSink(SmtpSinkOptions options = {}) : opt_(std::move(options))
    {
        std::promise<quint16> ready;
        auto port = ready.get_future();
        // Started in the body because run uses members declared after thread_. The promise lives
        // on this stack frame, so run must not touch it once the port is set.
        thread_ = std::thread([this, &ready] { run(ready); });
        port_ = port.get();
    }
    ~SmtpSink()
    {
        // run checks stop_ between waits but serve does not, so destroying the sink during a
        // session blocks until the client quits, hangs up or times out.
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
    }
    SmtpSink(const SmtpSink&) = delete;
    SmtpSink& operator=(const SmtpSink&) = delete;

    quint16 port() const { return port_; }
    // A copy made under the lock, so the caller's list stays as it is while sessions go on.
    QList<SmtpMessage> messages() const { std::lock_guard<std::mutex> l(m_); return messages_; }
    // Every line received (AUTH payloads included, as sent) in order.
    QByteArrayList commands() const { std::lock_guard<std::mutex> l(m_); return commands_; }
    int sessions() const { return sessions_; }
    int loginAttempts() const { return authAttempts_; }

private:
    // Queues raw descriptors so that run can put a QSslSocket on each; the default would build
    // plain QTcpSockets, which cannot start TLS.
    class Server : public QTcpServer {
    public:
        std::deque<qintptr> pending;

    protected:
        void incomingConnection(qintptr d) override { pending.push_back(d); }
    };

    // Lives only as long as one serve call; s points at the socket on run's stack.
    struct Session {
        QSslSocket* s;
        // Bytes received but not yet used; may hold several lines sent at once.
        QByteArray buf;
        bool tls = false;
        QByteArray authUser;
    };

    void run(std::promise<quint16>& ready)
    {
        // Created here because Qt sockets belong to the thread that makes them. This thread has no
        // event loop, so progress comes from the blocking waitFor calls.
        Server server;
        server.listen(QHostAddress(QStringLiteral("127.0.0.1")), opt_.port);
        // The value is 0 when listen failed, which is how the owner learns of it through port().
        ready.set_value(server.serverPort());
        while (!stop_) {
            if (!server.waitForNewConnection(20))
                continue;
            while (!server.pending.empty()) {
                const qintptr d = server.pending.front();
                server.pending.pop_front();
                QSslSocket sock;
                if (!sock.setSocketDescriptor(d))
                    continue;
                ++sessions_;
                serve(sock);
                sock.disconnectFromHost();
                // Gives a socket that is still closing up to a second to send its last reply
                // before it is destroyed.
                if (sock.state() != QAbstractSocket::UnconnectedState)
                    sock.waitForDisconnected(1000);
            }
        }
    }

    bool dropHere(const QByteArray& what)
    {
        // A blank line gives an empty verb; the isEmpty test keeps it from matching an unset
        // dropAt. Verbs arrive upper-cased, so dropAt must be upper case too.
        if (opt_.dropAt.isEmpty() || what != opt_.dropAt || dropped_ >= opt_.dropTimes)
            return false;
        ++dropped_;
        return true;
    }

    // Reads both files at each handshake and expects an RSA key. On false the session cannot go
    // on, and serve returns.
    bool startTls(Session& ss)
    {
        QSslConfiguration c = ss.s->sslConfiguration();
        QFile cf(opt_.certFile), kf(opt_.keyFile);
        if (!cf.open(QIODevice::ReadOnly) || !kf.open(QIODevice::ReadOnly))
            return false;
        c.setLocalCertificate(QSslCertificate(cf.readAll(), QSsl::Pem));
        c.setPrivateKey(QSslKey(kf.readAll(), QSsl::Rsa, QSsl::Pem));
        c.setPeerVerifyMode(QSslSocket::VerifyNone);
        ss.s->setSslConfiguration(c);
        // Drops plain text sent right behind STARTTLS, so it is not taken for commands of the
        // encrypted session.
        ss.buf.clear();
        ss.s->startServerEncryption();
        if (!ss.s->waitForEncrypted(opt_.replyTimeoutMs))
            return false;
        ss.tls = true;
        return true;
    }

    static void reply(Session& ss, const QByteArray& text)
    {
        ss.s->write(text + "\r\n");
        ss.s->flush();
        // Without an event loop the bytes could stay in the buffer, so this waits until they are
        // out or one wait fails.
        while (ss.s->bytesToWrite() > 0 && ss.s->waitForBytesWritten(2000)) {
        }
    }

    // Accepts CRLF or a bare LF and strips it: "NOOP\r\nQUIT\r\n" yields "NOOP" and keeps
    // "QUIT\r\n" for the next call.
    bool readLine(Session& ss, QByteArray& line)
    {
        for (;;) {
            const int nl = ss.buf.indexOf('\n');
            if (nl >= 0) {
                line = ss.buf.left(nl);
                ss.buf.remove(0, nl + 1);
                if (line.endsWith('\r'))
                    line.chop(1);
                return true;
            }
            // Data already at hand is taken first, as waitForReadyRead waits for new data. On a
            // timeout or a closed connection an unfinished line is not returned.
            if (ss.s->bytesAvailable() == 0 && !ss.s->waitForReadyRead(opt_.replyTimeoutMs))
                return false;
            ss.buf += ss.s->readAll();
        }
    }

    void record(const QByteArray& line)
    {
        std::lock_guard<std::mutex> l(m_);
        commands_ << line;
    }

    // Success shows in ss.authUser, which serve tests later; serve does not use the return value.
    bool authenticate(Session& ss, const QByteArray& args)
    {
        // Counts every AUTH that gets here, unknown mechanisms included, over all sessions.
        ++authAttempts_;
        const QByteArray mech = detail::head(args, ' ').toUpper();
        QByteArray initial = detail::tail(args, ' ');
        QByteArray user, pass, line;
        bool good = false;
        if (!opt_.authMechanisms.contains(mech)) {
            reply(ss, "504 5.5.4 Unrecognized authentication type");
            return false;
        }
        if (mech == "PLAIN") {
            if (initial.isEmpty()) {
                reply(ss, "334 ");
                if (!readLine(ss, initial))
                    return false;
                record(initial);
            }
            // Decoded, the payload has three parts split by NUL: "\0ana\0pw" gives "", "ana" and
            // "pw". The first is ignored; another number of parts fails.
            const QByteArrayList parts = QByteArray::fromBase64(initial).split('\0');
            if (parts.size() == 3) {
                user = parts.at(1);
                good = user == opt_.user && parts.at(2) == opt_.password;
            }
        } else if (mech == "LOGIN") {
            reply(ss, "334 VXNlcm5hbWU6");
            if (!readLine(ss, line))
                return false;
            record(line);
            user = QByteArray::fromBase64(line);
            reply(ss, "334 UGFzc3dvcmQ6");
            if (!readLine(ss, line))
                return false;
            record(line);
            good = user == opt_.user && QByteArray::fromBase64(line) == opt_.password;
        } else if (mech == "CRAM-MD5") {
            const QByteArray challenge = "<" + QByteArray::number(quint64(authAttempts_)) + ".sink@127.0.0.1>";
            reply(ss, "334 " + challenge.toBase64());
            if (!readLine(ss, line))
                return false;
            record(line);
            const QByteArray resp = QByteArray::fromBase64(line);
            user = detail::head(resp, ' ');
            // toHex gives lower-case digits and the comparison is exact, so the client must send
            // its digest in lower case.
            const QByteArray expected =
                QMessageAuthenticationCode::hash(challenge, opt_.password, QCryptographicHash::Md5).toHex();
            good = user == opt_.user && detail::tail(resp, ' ') == expected;
        }
        // Applied after the exchange, so the client goes through the full dialogue. With 2,
        // attempts 1 and 2 fail and the third is judged by its credentials.
        if (authAttempts_ <= opt_.refuseFirstLogins)
            good = false;
        if (!good) {
            reply(ss, "535 5.7.8 Authentication credentials invalid");
            return false;
        }
        ss.authUser = user;
        reply(ss, "235 2.7.0 Authentication successful");
        return true;
    }

    void serve(QSslSocket& sock)
    {
        Session ss{&sock, {}, false, {}};
        if (dropHere("CONNECT"))
            return;
        // With implicit TLS the handshake comes before the greeting, as the client sends no plain
        // text first.
        if (opt_.implicitTls && !startTls(ss))
            return;
        reply(ss, "220 127.0.0.1 KvSink ESMTP ready");
        SmtpMessage msg;
        bool inMail = false;
        QByteArray line;
        while (readLine(ss, line)) {
            // Recorded before the drop test, so commands() also shows the command that ended the
            // session. Message body lines are read further down and are not recorded.
            record(line);
            const QByteArray verb = detail::head(line, ' ').toUpper();
            const QByteArray args = detail::tail(line, ' ');
            if (dropHere(verb))
                return;
            if (verb == "EHLO") {
                QByteArrayList caps{"250-127.0.0.1 greets " + args};
                if (opt_.offerSize)
                    caps << "250-SIZE 10240000";
                caps << "250-8BITMIME";
                if (opt_.offerDsn)
                    caps << "250-DSN";
                // Not offered again once encrypted; a STARTTLS sent then falls through to 502.
                if (opt_.offerStartTls && !ss.tls)
                    caps << "250-STARTTLS";
                if (!opt_.user.isEmpty())
                    caps << "250-AUTH " + opt_.authMechanisms.join(' ');
                // The space after 250 marks the last line of the reply, so this entry must stay at
                // the end.
                caps << "250 HELP";
                for (const QByteArray& c : caps)
                    ss.s->write(c + "\r\n");
                ss.s->flush();
            } else if (verb == "HELO") {
                reply(ss, "250 127.0.0.1");
            } else if (verb == "STARTTLS" && opt_.offerStartTls && !ss.tls) {
                reply(ss, "220 2.0.0 Ready to start TLS");
                if (!startTls(ss))
                    return;
            } else if (verb == "AUTH" && !opt_.user.isEmpty()) {
                if (!ss.authUser.isEmpty())
                    reply(ss, "503 5.5.1 Already authenticated");
                else
                    authenticate(ss, args);
            } else if (verb == "MAIL") {
                if (!opt_.user.isEmpty() && ss.authUser.isEmpty()) {
                    reply(ss, "530 5.7.0 Authentication required");
                    continue;
                }
                msg = SmtpMessage();
                // Everything after the first colon: "MAIL FROM:<a@b> SIZE=9" gives "<a@b> SIZE=9".
                msg.mailFrom = line.mid(line.indexOf(':') + 1);
                inMail = true;
                reply(ss, "250 2.1.0 Ok");
            } else if (verb == "RCPT") {
                if (!inMail) {
                    reply(ss, "503 5.5.1 Need MAIL command");
                    continue;
                }
                const QByteArray arg = line.mid(line.indexOf(':') + 1);
                // Cuts brackets and parameters off: "<a@b> NOTIFY=NEVER" gives "a@b", the form
                // refusedRecipients holds.
                const QByteArray addr = detail::head(arg.mid(arg.indexOf('<') + 1), '>');
                if (opt_.refusedRecipients.contains(addr)) {
                    reply(ss, "550 5.1.1 <" + addr + ">: Recipient address rejected: User unknown");
                    continue;
                }
                msg.rcptTo << arg;
                reply(ss, "250 2.1.5 Ok");
            } else if (verb == "DATA") {
                // Refused recipients are not added, so a message whose recipients were all refused
                // stops here.
                if (msg.rcptTo.isEmpty()) {
                    reply(ss, "554 5.5.1 No valid recipients");
                    continue;
                }
                reply(ss, "354 End data with <CR><LF>.<CR><LF>");
                QByteArray data;
                bool complete = false;
                while (readLine(ss, line)) {
                    if (line == ".") {
                        complete = true;
                        break;
                    }
                    // Must follow the test for the lone dot: "..a" becomes ".a", and ".." becomes
                    // a "." that belongs to the text.
                    if (line.startsWith('.'))
                        line.remove(0, 1);
                    data += line + "\r\n";
                }
                // Comes before the message is stored, so one cut off or dropped at BODY does not
                // appear in messages().
                if (!complete || dropHere("BODY"))
                    return;
                msg.data = data;
                msg.tls = ss.tls;
                msg.authUser = ss.authUser;
                {
                    // The inner block frees the lock before onMessage runs, so the callback may
                    // call messages() without a deadlock.
                    std::lock_guard<std::mutex> l(m_);
                    messages_ << msg;
                }
                // Runs before the 250 reply, so its work is done when the client learns of the
                // acceptance; a slow callback delays that reply.
                if (opt_.onMessage)
                    opt_.onMessage(msg);
                inMail = false;
                reply(ss, "250 2.0.0 Ok: queued");
            } else if (verb == "RSET") {
                inMail = false;
                reply(ss, "250 2.0.0 Ok");
            } else if (verb == "NOOP") {
                reply(ss, "250 2.0.0 Ok");
            } else if (verb == "QUIT") {
                reply(ss, "221 2.0.0 Bye");
                return;
            } else {
                reply(ss, "502 5.5.2 Error: command not recognized");
            }
        }
    }

    SmtpSinkOptions opt_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    quint16 port_ = 0;
    // Guards messages_ and commands_, which the sink's thread fills while others read.
    mutable std::mutex m_;
    QList<SmtpMessage> messages_;
    QByteArrayList commands_;
    std::atomic<int> sessions_{0};
    std::atomic<int> authAttempts_{0};
    // Needs no atomic, as only the sink's thread uses it.
    int dropped_ = 0;
};

} // namespace kvsim
