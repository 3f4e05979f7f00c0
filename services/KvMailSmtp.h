#pragma once
// The SMTP client of the mail sender: one blocking dialogue step per call on
// the calling thread (the sender retries steps one by one), SSL from the
// first byte or STARTTLS, AUTH CRAM-MD5/PLAIN/LOGIN, SIZE and DSN.
// TLS peers are verified against the system's CAs (plus SSLCACertFile)
// unless the host is named in SSLNoVerifyHosts.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class QSslSocket;

enum class TSSLType { LT_all, LT_SSLv2, LT_SSLv3, LT_TLSv1, LT_TLSv1_1, LT_TLSv1_2, LT_TLSv1_3, LT_SSHv2 };

namespace kvsmtp {
// Takes the complete lines of a server reply out of 'buffer' into 'linhas'
// (without their line ends); true, with the code of the last line in
// 'codigo', once the reply's last line ("250 ..." rather than "250-...")
// came. An incomplete line stays in the buffer.
bool LerLinhasResposta(QByteArray& buffer, QStringList& linhas, int& codigo);
} // namespace kvsmtp

class TKvSmtpSend {
public:
    TKvSmtpSend();
    ~TKvSmtpSend();
    TKvSmtpSend(const TKvSmtpSend&) = delete;
    TKvSmtpSend& operator=(const TKvSmtpSend&) = delete;

    QString TargetHost = QStringLiteral("127.0.0.1");
    QString TargetPort = QStringLiteral("25");
    QString UserName;
    QString Password;
    bool FullSSL = false;   // TLS from the first byte
    bool AutoTLS = false;   // STARTTLS when the server offers it
    // With AutoTLS, a server that offers no STARTTLS (or whose offer was
    // stripped) gets no credentials unless this is set.
    bool AllowPlainTextAuth = false;
    TSSLType SSLType = TSSLType::LT_all;
    QString SSLCACertFile;          // extra trusted CAs, PEM
    QStringList SSLNoVerifyHosts;   // hosts whose certificate is not checked
    int Timeout = 60000;            // ms, for connecting and for each reply
    bool DSN = false;               // ask for delivery-status notification on RCPT
    // Protocol trace (">" sent, "<" received); credentials are masked.
    std::function<void(const QString& line)> OnTrace;

    // Results of the last step.
    int ResultCode = 0;
    QString ResultString;       // last reply, its lines joined by CR LF
    QStringList FullResult;     // lines of the last reply
    QStringList ESMTPcap;       // EHLO capability lines (without the greeting line)
    bool ESMTP = false;
    bool TLSActive = false;
    int SockLastError = 0;      // 0: no socket error
    QString SockLastErrorDesc;

    bool Login();
    bool Logout();
    bool MailFrom(const QString& address, qint64 size);
    bool MailTo(const QString& address);
    bool MailData(const QByteArray& message);
    // Capability line starting with name (case-insensitive), empty when none.
    QString FindCap(const QString& name) const;
    void CloseSocket();

private:
    bool Connect();
    bool StartTLS();
    bool Ehlo();
    bool Auth();
    bool SendLine(const QByteArray& line, const QByteArray& traceAs = {});
    bool ReadResult();
    bool Command(const QByteArray& line, int expected, const QByteArray& traceAs = {});
    void SocketError();
    void Trace(const QString& line) const;
    bool VerifyPeer() const;
    bool Refuse(const QString& why);

    std::unique_ptr<QSslSocket> FSock;
    QByteArray FBuffer;
};
