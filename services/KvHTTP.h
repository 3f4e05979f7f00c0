#pragma once
// Small HTTP base of the lookup components: one client object reused by every
// call, redirects followed by our own rules, answer decoded to text lines.
#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <stdexcept>

#include "platform/HttpTransport.h"

// Base of the exception families of the service components: a Portuguese
// message kept as QString (what() gives it in UTF-8).
class EKvException : public std::runtime_error {
public:
    explicit EKvException(const QString& msg) : std::runtime_error(msg.toStdString()), FMessage(msg) {}
    const QString& Message() const { return FMessage; }

private:
    QString FMessage;
};

class EKvHTTPError : public EKvException {
public:
    using EKvException::EKvException;
};

// The client object: request headers and body before a call, the answer's
// status line, headers and body after it.
class THTTPSend {
public:
    QStringList Headers;   // "Name: value" lines
    QByteArray Document;
    QString MimeType = QStringLiteral("text/html"); // sent with a non-empty body
    int ResultCode = 0;
    QString ResultString;
    int SockLastError = 0;
    QString SockLastErrorDesc;
    QString ProxyHost;
    QString ProxyPort = QStringLiteral("8080");
    QString ProxyUser;
    QString ProxyPass;
    kv::HttpOptions Options;  // time-out and TLS settings

    void Clear();
    // One exchange, no redirects; fills the answer fields. Returns true when
    // an answer arrived (whatever its status).
    bool HTTPMethod(const QString& method, const QString& url);
};

using TKvOnAntesAbrirHTTP = std::function<void(QString& AURL)>;

class TKvHTTP : public QObject {
    Q_OBJECT
public:
    explicit TKvHTTP(QObject* AOwner = nullptr);
    ~TKvHTTP() override;

    THTTPSend& HTTPSend() { return FHTTPSend; }
    const QStringList& RespHTTP() const { return FRespHTTP; }
    // The answer lines joined as one text, each line ended by CR LF.
    QString RespText() const;
    const QString& URL() const { return FURL; }

    int TimeOut = 90000;
    bool IsUTF8 = false;
    bool ParseText = false;
    TKvOnAntesAbrirHTTP OnAntesAbrirHTTP;

    QString ProxyHost() const { return FHTTPSend.ProxyHost; }
    void SetProxyHost(const QString& v) { FHTTPSend.ProxyHost = v; }
    QString ProxyPort() const { return FHTTPSend.ProxyPort; }
    void SetProxyPort(const QString& v) { FHTTPSend.ProxyPort = v; }
    QString ProxyUser() const { return FHTTPSend.ProxyUser; }
    void SetProxyUser(const QString& v) { FHTTPSend.ProxyUser = v; }
    QString ProxyPass() const { return FHTTPSend.ProxyPass; }
    void SetProxyPass(const QString& v) { FHTTPSend.ProxyPass = v; }

    virtual void HTTPGet(const QString& AURL);
    virtual void HTTPPost(const QString& AURL);
    virtual void HTTPPost(const QString& AURL, const QByteArray& APostData);
    virtual void HTTPMethod(const QString& Method, const QString& AURL);
    void HTTPPut(const QString& AURL);

    static QString AjustaParam(const QString& AParam);
    // Percent-encodes a whole address with the smaller set (no reserved
    // delimiters), for paths built from free text.
    static QString EncodeURL(const QString& AURL);
    QString GetHeaderValue(const QString& AValue) const;
    void LerConfiguracoesProxy();

    // Raw body of the last answer, before any decoding.
    const QByteArray& RespBody() const { return FHTTPSend.Document; }

    // Hourglass while a request runs; the application installs it (the
    // component itself knows no screen).
    static void SetBusyCursorHook(std::function<void(bool busy)> hook);

    static constexpr int MaxRedirects = 11;

protected:
    // Values (keys, passwords, tokens) that must not appear in error texts.
    void SetSecrets(const QStringList& secrets) { FSecrets = secrets; }
    QString MaskSecrets(QString text) const;

private:
    THTTPSend FHTTPSend;
    QStringList FRespHTTP;
    QString FURL;
    QStringList FSecrets;
};

// Decoding helpers shared by the lookups.
namespace kvhttp {
QStringList SplitLines(const QString& text);
QString DecodeEntities(QString text);
// CP1252 stands for the ANSI code page of the Windows stations.
QString AnsiToString(const QByteArray& bytes);
QByteArray StringToAnsi(const QString& text);
// UTF-8, or the ANSI code page when the bytes are not valid UTF-8.
QString Utf8OrAnsi(const QByteArray& bytes);
// A decimal number with "." or "," as separator (all but the last dropped);
// blank or unreadable gives 0.
double LerDecimal(const QString& text);
} // namespace kvhttp
