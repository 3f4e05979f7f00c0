/*
 * Speaks the client side of SMTP over a QSslSocket with calls that block the calling thread. Login
 * connects, reads the greeting, negotiates extensions and TLS and authenticates; after it come
 * MailFrom, MailTo for each recipient, MailData and Logout. Commands go out through SendLine and
 * their replies come back through ReadResult, which leaves them in ResultCode, ResultString and
 * FullResult. Socket failures are kept apart in SockLastError and SockLastErrorDesc. Connect,
 * Logout and the destructor release the current socket.
 */
#include "services/KvMailSmtp.h"

#include "platform/Clock.h"

#include <QHostInfo>
#include <QMessageAuthenticationCode>
#include <QSslConfiguration>
#include <QSslSocket>

#include <cerrno>

namespace {

int errnoLike(QAbstractSocket::SocketError e)
{
    switch (e) {
    case QAbstractSocket::ConnectionRefusedError: return ECONNREFUSED;
    case QAbstractSocket::RemoteHostClosedError: return ECONNRESET;
    case QAbstractSocket::SocketTimeoutError: return ETIMEDOUT;
    case QAbstractSocket::NetworkError: return ENETUNREACH;
    case QAbstractSocket::HostNotFoundError: return EHOSTUNREACH;
    case QAbstractSocket::SslHandshakeFailedError: return EPROTO;
    // Other Qt errors are shifted away from the small errno numbers: SocketAccessError, which is
    // 3, gives 1003.
    default: return 1000 + int(e);
    }
}

QSsl::SslProtocol protocolFor(TSSLType t)
{
    // A named version is the only one offered, so a server without it fails the handshake. The
    // remaining choices let Qt negotiate.
    switch (t) {
    case TSSLType::LT_TLSv1_2: return QSsl::TlsV1_2;
    case TSSLType::LT_TLSv1_3: return QSsl::TlsV1_3;
    default: return QSsl::SecureProtocols;  // old protocols are not offered
    }
}

// An address goes between "<" and ">" of a command line: no line breaks,
// brackets, blanks or other control characters, at most one "@" with text
// on both sides of it.
bool addressOk(const QString& address)
{
    for (QChar c : address) {
        const char16_t u = c.unicode();
        if (u <= 0x20 || u == 0x7F || u == '<' || u == '>' || u == '(' || u == ')' || u == ',' || u == ';'
            || u == '\\' || u == '"')
            return false;
    }
    // A name without "@" passes when it is not empty, as with a local "postmaster". With one,
    // "@b", "a@" and "a@b@c" all fail.
    const qsizetype at = address.indexOf(QLatin1Char('@'));
    if (at < 0)
        return !address.isEmpty();
    return at > 0 && at < address.size() - 1 && address.indexOf(QLatin1Char('@'), at + 1) < 0;
}

// An address as an error text shows it: one line, not too long.
QString shown(const QString& address)
{
    QString s = address.left(100);
    for (QChar& c : s)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            c = u' ';
    return s;
}

} // namespace

TKvSmtpSend::TKvSmtpSend() = default;

TKvSmtpSend::~TKvSmtpSend()
{
    CloseSocket();
}

void TKvSmtpSend::Trace(const QString& line) const
{
    if (OnTrace)
        OnTrace(line);
}

// Fills the same fields as a server reply, but with code 0, so callers report a local refusal like
// a remote one. Nothing is sent and the connection stays as it was.
bool TKvSmtpSend::Refuse(const QString& why)
{
    Trace(QStringLiteral("* ") + why);
    ResultCode = 0;
    FullResult = QStringList{why};
    ResultString = why;
    return false;
}

bool TKvSmtpSend::VerifyPeer() const
{
    // Hosts match by whole name, ignoring case and outer blanks; there are no wildcards. Connect
    // asks this once, so the list and TargetHost must be set before it.
    for (const QString& h : SSLNoVerifyHosts)
        if (h.trimmed().compare(TargetHost.trimmed(), Qt::CaseInsensitive) == 0)
            return false;
    return true;
}

// Drops the connection at once, without QUIT or waiting for unsent data. Clearing FBuffer keeps
// leftovers of this session from being read as replies in the next one. It may be called with no
// socket.
void TKvSmtpSend::CloseSocket()
{
    if (FSock) {
        FSock->abort();
        FSock.reset();
    }
    FBuffer.clear();
    TLSActive = false;
}

// Reads the error from FSock, so it has to run before CloseSocket.
void TKvSmtpSend::SocketError()
{
    if (!FSock)
        return;
    const auto e = FSock->error();
    // An unknown error without text is how a socket looks before anything has failed, so the
    // values already stored are kept.
    if (e == QAbstractSocket::UnknownSocketError && FSock->errorString().isEmpty())
        return;
    SockLastError = errnoLike(e);
    SockLastErrorDesc = FSock->errorString();
    if (e == QAbstractSocket::SslHandshakeFailedError) {
        // The single certificate errors say more than the general handshake text, so they replace
        // it when there are any.
        const auto errors = FSock->sslHandshakeErrors();
        QStringList texts;
        for (const auto& se : errors)
            texts << se.errorString();
        if (!texts.isEmpty())
            SockLastErrorDesc = texts.join(QLatin1String("; "));
    }
}

bool TKvSmtpSend::Connect()
{
    CloseSocket();
    SockLastError = 0;
    SockLastErrorDesc.clear();
    ESMTP = false;
    ESMTPcap.clear();
    FSock = std::make_unique<QSslSocket>();
    // The TLS settings must be on the socket before the handshake, whether that comes right after
    // connecting or later through STARTTLS.
    QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
    conf.setProtocol(protocolFor(SSLType));
    if (!SSLCACertFile.isEmpty())
        conf.addCaCertificates(SSLCACertFile);
    conf.setPeerVerifyMode(VerifyPeer() ? QSslSocket::VerifyPeer : QSslSocket::VerifyNone);
    FSock->setSslConfiguration(conf);

    bool okPort = false;
    // toUShort rejects text and numbers above 65535, so "abc" and "70000" end here before any
    // network access.
    const quint16 port = TargetPort.trimmed().toUShort(&okPort);
    if (!okPort) {
        SockLastError = EINVAL;
        SockLastErrorDesc = QStringLiteral("Invalid port: ") + TargetPort;
        return false;
    }
    Trace(QStringLiteral("* connect %1:%2%3").arg(TargetHost).arg(port).arg(FullSSL ? QStringLiteral(" (SSL)") : QString()));
    // With FullSSL the handshake comes before the first SMTP line, so even the greeting is
    // encrypted. TLSActive is set only once it has succeeded, and Login relies on that.
    if (FullSSL) {
        FSock->connectToHostEncrypted(TargetHost.trimmed(), port);
        if (!FSock->waitForEncrypted(Timeout)) {
            SocketError();
            return false;
        }
        TLSActive = true;
    } else {
        FSock->connectToHost(TargetHost.trimmed(), port);
        if (!FSock->waitForConnected(Timeout)) {
            SocketError();
            return false;
        }
    }
    return true;
}

// traceAs takes the place of the line in the trace only; Auth passes it so that passwords and
// tokens do not appear there.
bool TKvSmtpSend::SendLine(const QByteArray& line, const QByteArray& traceAs)
{
    Trace(QStringLiteral("> ") + QString::fromUtf8(traceAs.isEmpty() ? line : traceAs));
    if (!FSock || FSock->state() != QAbstractSocket::ConnectedState) {
        // The old reply is cleared so that a caller does not take it for the answer to this
        // command.
        ResultCode = 0;
        ResultString.clear();
        FullResult.clear();
        return false;
    }
    FSock->write(line + "\r\n");
    // One wait may cover only part of the data, so it repeats until nothing is pending. Timeout
    // limits each wait, not the whole transfer.
    while (FSock->bytesToWrite() > 0) {
        if (!FSock->waitForBytesWritten(Timeout)) {
            SocketError();
            return false;
        }
    }
    return true;
}

namespace kvsmtp {

// Takes complete lines out of buffer and returns true at the one that ends a reply, the line
// without "-" after the code. "250-SIZE" then "250 OK" gives two lines and code 250. Without a
// final line it returns false, keeps any unfinished text in buffer and expects another call with
// the same list. A final line that does not start with a number gives code 0.
bool LerLinhasResposta(QByteArray& buffer, QStringList& linhas, int& codigo)
{
    qsizetype nl;
    while ((nl = buffer.indexOf('\n')) >= 0) {
        QByteArray line = buffer.left(nl);
        buffer.remove(0, nl + 1);
        if (line.endsWith('\r'))
            line.chop(1);
        linhas << QString::fromUtf8(line);
        if (line.size() < 4 || line.at(3) != '-') {
            codigo = line.left(3).toInt();
            return true;
        }
    }
    return false;
}

} // namespace kvsmtp

// True means that a whole reply arrived, even an error such as 550; callers compare ResultCode
// themselves. Timeout covers the complete reply, however many pieces it comes in.
bool TKvSmtpSend::ReadResult()
{
    ResultCode = 0;
    ResultString.clear();
    FullResult.clear();
    if (!FSock)
        return false;
    const qint64 inicio = kv::clock().elapsedMs();
    for (;;) {
        FBuffer += FSock->readAll();
        // FullResult grows over several rounds, so only lines added in this one are traced.
        const qsizetype antes = FullResult.size();
        const bool fim = kvsmtp::LerLinhasResposta(FBuffer, FullResult, ResultCode);
        for (qsizetype i = antes; i < FullResult.size(); ++i)
            Trace(QStringLiteral("< ") + FullResult.at(i));
        if (fim) {
            ResultString = FullResult.join(QLatin1String("\r\n"));
            return true;
        }
        const qint64 left = Timeout - (kv::clock().elapsedMs() - inicio);
        if (left <= 0 || FSock->state() != QAbstractSocket::ConnectedState
            || !FSock->waitForReadyRead(int(left))) {
            // A server may send its last reply and close at once. Bytes that did arrive are read
            // before the failure is accepted.
            if (FSock->bytesAvailable() > 0)
                continue;
            SocketError();
            // An unfinished reply is still kept as text for the error message, while ResultCode
            // stays 0.
            if (!FullResult.isEmpty())
                ResultString = FullResult.join(QLatin1String("\r\n"));
            return false;
        }
    }
}

bool TKvSmtpSend::Command(const QByteArray& line, int expected, const QByteArray& traceAs)
{
    if (!SendLine(line, traceAs))
        return false;
    return ReadResult() && ResultCode == expected;
}

bool TKvSmtpSend::Ehlo()
{
    const QByteArray host = QHostInfo::localHostName().toLatin1().isEmpty()
        ? QByteArray("localhost") : QHostInfo::localHostName().toLatin1();
    ESMTPcap.clear();
    if (Command("EHLO " + host, 250)) {
        ESMTP = true;
        // The first line is only the server's greeting. The others lose their code and separator:
        // "250-STARTTLS" becomes "STARTTLS".
        ESMTPcap = FullResult.mid(1);
        for (QString& c : ESMTPcap)
            c = c.mid(4);
        return true;
    }
    // Servers that refuse EHLO get the older HELO. The capability list then stays empty, so
    // FindCap finds nothing and Auth has no mechanism to try.
    ESMTP = false;
    return Command("HELO " + host, 250);
}

QString TKvSmtpSend::FindCap(const QString& name) const
{
    for (const QString& c : ESMTPcap)
        if (c.startsWith(name, Qt::CaseInsensitive))
            return c;
    return {};
}

bool TKvSmtpSend::StartTLS()
{
    if (!Command("STARTTLS", 220))
        return false;
    // Nothing read before the switch may be taken as a reply after it.
    FBuffer.clear();
    FSock->startClientEncryption();
    if (!FSock->waitForEncrypted(Timeout)) {
        SocketError();
        return false;
    }
    TLSActive = true;
    // EHLO is repeated because the capabilities told before encryption no longer count; a server
    // may offer AUTH only now.
    return Ehlo();
}

bool TKvSmtpSend::Auth()
{
    QStringList mechs;
    // Both "AUTH PLAIN LOGIN" and the older "AUTH=PLAIN" spelling are accepted, and the mechanisms
    // of all such lines are gathered in upper case.
    for (const QString& c : ESMTPcap)
        if (c.startsWith(QLatin1String("AUTH"), Qt::CaseInsensitive) && c.size() > 4
            && (c.at(4) == QLatin1Char(' ') || c.at(4) == QLatin1Char('=')))
            mechs += c.mid(5).toUpper().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const QByteArray user = UserName.toUtf8();
    const QByteArray pass = Password.toUtf8();

    // The mechanisms are tried in the order CRAM-MD5, PLAIN, LOGIN, and a failure moves on to the
    // next one offered. If none succeeds, the result fields hold the last reply.
    if (mechs.contains(QLatin1String("CRAM-MD5"))) {
        if (Command("AUTH CRAM-MD5", 334)) {
            // The challenge follows "334 " in base64. The answer is the user name and an HMAC-MD5
            // of the challenge keyed with the password, so the password itself is not sent.
            const QByteArray challenge = QByteArray::fromBase64(FullResult.value(0).mid(4).toLatin1());
            const QByteArray digest = QMessageAuthenticationCode::hash(challenge, pass, QCryptographicHash::Md5).toHex();
            if (Command((user + ' ' + digest).toBase64(), 235, "****"))
                return true;
        }
    }
    if (mechs.contains(QLatin1String("PLAIN"))) {
        // The token is an empty authorization identity, the user and the password, with a zero
        // byte before each of the last two.
        const QByteArray token = (QByteArray(1, '\0') + user + '\0' + pass).toBase64();
        if (Command("AUTH PLAIN " + token, 235, "AUTH PLAIN ****"))
            return true;
    }
    if (mechs.contains(QLatin1String("LOGIN"))) {
        // The server asks for the user and then the password, each with 334; a refusal at any step
        // stops the sequence.
        if (Command("AUTH LOGIN", 334) && Command(user.toBase64(), 334, "****")
            && Command(pass.toBase64(), 235, "****"))
            return true;
    }
    return false;
}

bool TKvSmtpSend::Login()
{
    ResultCode = 0;
    ResultString.clear();
    FullResult.clear();
    if (!Connect())
        return false;
    // The greeting has to be consumed before EHLO, or each later command would be matched with the
    // reply to the one before it.
    if (!ReadResult() || ResultCode != 220)
        return false;
    if (!Ehlo())
        return false;
    // STARTTLS is used only when offered, but once started its failure ends the login instead of
    // going on unencrypted.
    if (AutoTLS && !FullSSL && !FindCap(QStringLiteral("STARTTLS")).isEmpty()) {
        if (!StartTLS())
            return false;
    }
    if (!UserName.isEmpty() || !Password.isEmpty()) {
        // This comes after the TLS step so that TLSActive is settled. When TLS was requested but
        // is not active, credentials go out only with AllowPlainTextAuth; a session without
        // credentials skips this check.
        if ((AutoTLS || FullSSL) && !TLSActive && !AllowPlainTextAuth)
            return Refuse(QStringLiteral("O servidor não ofereceu STARTTLS: usuário e senha não são enviados sem TLS"));
        return Auth();
    }
    return true;
}

bool TKvSmtpSend::Logout()
{
    const bool ok = Command("QUIT", 221);
    // The socket is closed whether or not the server answered QUIT, and the reply stays in the
    // result fields.
    CloseSocket();
    return ok;
}

bool TKvSmtpSend::MailFrom(const QString& address, qint64 size)
{
    // An empty sender is the null reverse-path "<>".
    if (!address.isEmpty() && !addressOk(address))
        return Refuse(QStringLiteral("Endereço de remetente inválido: ") + shown(address));
    QByteArray cmd = "MAIL FROM:<" + address.toUtf8() + '>';
    // Declaring the size lets the server turn down a message that is too large before its data is
    // sent.
    if (size > 0 && !FindCap(QStringLiteral("SIZE")).isEmpty())
        cmd += " SIZE=" + QByteArray::number(size);
    return Command(cmd, 250);
}

bool TKvSmtpSend::MailTo(const QString& address)
{
    if (!addressOk(address))
        return Refuse(QStringLiteral("Endereço de destinatário inválido: ") + shown(address));
    QByteArray cmd = "RCPT TO:<" + address.toUtf8() + '>';
    if (DSN)
        cmd += " NOTIFY=SUCCESS,FAILURE";
    if (!SendLine(cmd))
        return false;
    // 251 also accepts the recipient, for a user the server will forward to. Command compares with
    // one code only, hence the separate calls.
    return ReadResult() && (ResultCode == 250 || ResultCode == 251);
}

bool TKvSmtpSend::MailData(const QByteArray& message)
{
    if (!Command("DATA", 354))
        return false;
    QByteArray data;
    data.reserve(message.size() + 64);
    int start = 0;
    while (start < message.size()) {
        int nl = message.indexOf('\n', start);
        const int end = nl < 0 ? message.size() : nl + 1;
        // A line holding only "." ends the data, so each line that starts with a dot gets a second
        // one, which the server removes: ".x" travels as "..x".
        if (message.at(start) == '.')
            data += '.';
        data += message.mid(start, end - start);
        start = end;
    }
    // The end mark counts only at the start of a line, so the last line is finished first: "Hi"
    // goes out as "Hi", CR LF, ".", CR LF.
    if (!data.isEmpty() && !data.endsWith("\r\n"))
        data += "\r\n";
    data += ".\r\n";
    Trace(QStringLiteral("> (%1 bytes of message data)").arg(message.size()));
    if (!FSock || FSock->state() != QAbstractSocket::ConnectedState)
        return false;
    FSock->write(data);
    while (FSock->bytesToWrite() > 0) {
        if (!FSock->waitForBytesWritten(Timeout)) {
            SocketError();
            return false;
        }
    }
    // Only this 250 means that the server has taken over the message; the 354 before it merely
    // invited the data.
    return ReadResult() && ResultCode == 250;
}
