#pragma once
// One HTTP(S) exchange over libcurl. Redirects are NOT followed here: callers
// that need their own redirect rules (method changes, limits) apply them.
// TLS peers are verified unless a caller turns verification off explicitly.
#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>

namespace kv {

struct HttpHeader {
    QByteArray name;
    QByteArray value;
};

struct HttpRequest {
    QByteArray method = "GET";
    QString url;
    QList<HttpHeader> headers;
    QByteArray body;
};

struct HttpResponse {
    // 0 when no answer arrived (connection refused, time-out, TLS failure).
    int status = 0;
    QByteArray statusText;
    QByteArray statusLine;
    QList<HttpHeader> headers;
    QByteArray body;
    // Transport error: 0 when the exchange completed.
    int errorCode = 0;
    QString errorText;
    bool timedOut = false;
    // The body passed HttpOptions::maxBodyBytes: the exchange was cut there
    // and the body dropped (errorCode and errorText say so too).
    bool tooLarge = false;
    bool ok() const { return errorCode == 0; }
    // First value of a header, name compared without case.
    QByteArray header(const QByteArray& name) const;
};

struct HttpProxy {
    QString host;
    QString port;
    QString user;
    QString pass;
};

// The largest answer body a peer may send. Every answer the station reads
// (postal codes, city lists, wallet and Pix messages, the station server's
// rows) is far below it; a peer that sends more is cut off rather than held
// in memory.
constexpr qint64 kMaxHttpBodyBytes = 16 * 1024 * 1024;

// The error text of an answer cut off at 'limite' bytes.
QString httpBodyTooLargeText(qint64 limite);

struct HttpOptions {
    // Bounds the whole exchange (connect, send, read); <= 0 keeps curl's own.
    int timeoutMs = 90000;
    // Bytes of answer body taken at most (see kMaxHttpBodyBytes).
    qint64 maxBodyBytes = kMaxHttpBodyBytes;
    bool verifyPeer = true;
    QString caFile;          // empty: the process default, else the system store
    QString clientCertFile;  // PEM; optional
    QString clientKeyFile;   // PEM; optional
    // The same as PEM text, handed to TLS from memory (a private key then
    // never touches the disk); they win over the files.
    QByteArray clientCertPem, clientKeyPem;
    QString clientKeyPassword;
    bool tls12Minimum = false;
    HttpProxy proxy;
};

// The CA bundle used when HttpOptions::caFile is empty (tests trust a
// throw-away CA this way); empty restores the system store.
void setDefaultHttpCaFile(const QString& file);
QString defaultHttpCaFile();

// Performs one request; never throws for network failures (see errorCode).
HttpResponse httpPerform(const HttpRequest& request, const HttpOptions& options = {});

// A peer in the process (fuzzing, tests): while set, httpPerform hands every
// request to it instead of the network, and applies the body limit to what
// it answers. Empty restores the network. Set it before any request runs.
using HttpPeerHook = std::function<HttpResponse(const HttpRequest&, const HttpOptions&)>;
void setHttpPeerHook(HttpPeerHook hook);

} // namespace kv
