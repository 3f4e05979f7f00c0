/*
 * Performs one HTTP exchange per call, blocking the calling thread, and reports transport failures
 * in fields of the response. A fresh curl handle is set up from the request and options; callbacks
 * collect headers and body while it runs, and the numeric status is read at the end. An installed
 * hook takes the place of the network but is held to the same body limit. The default CA path is
 * shared by the process behind a mutex. The hook is read without one, so it must be set before
 * other threads send requests.
 */
#include "platform/HttpTransport.h"

#include <QMutex>
#include <QMutexLocker>

#include <curl/curl.h>

namespace kv {

namespace {

// Guards g_defaultCaFile alone.
QMutex g_caMutex;
QString g_defaultCaFile;
HttpPeerHook g_peerHook;

void curlGlobalInit()
{
    static const bool done = [] {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        return true;
    }();
    (void)done;
}

// max is already resolved to a positive limit by httpPerform.
struct BodySink {
    HttpResponse* resp;
    qint64 max;
};

size_t onBody(char* data, size_t size, size_t count, void* user)
{
    auto* sink = static_cast<BodySink*>(user);
    const size_t n = size * count;
    // Checked before appending, so the body cannot exceed max. With max 10 and 8 bytes held, a
    // block of 2 fits and a block of 3 is refused whole.
    if (sink->resp->body.size() + qint64(n) > sink->max) {
        sink->resp->tooLarge = true;
        return CURL_WRITEFUNC_ERROR; // curl stops with a write error
    }
    sink->resp->body.append(data, qsizetype(n));
    return n;
}

size_t onHeader(char* data, size_t size, size_t count, void* user)
{
    auto* resp = static_cast<HttpResponse*>(user);
    const QByteArray line = QByteArray(data, qsizetype(size * count)).trimmed();
    if (line.startsWith("HTTP/")) {
        // A new status line (after 100 Continue, or a proxy CONNECT): start over.
        resp->headers.clear();
        resp->statusLine = line;
        // In "HTTP/1.1 404 Not Found" the spaces are at 8 and 12, so the text is "Not Found".
        // "HTTP/1.1 200" has no second space and gives an empty text.
        const int sp1 = line.indexOf(' ');
        const int sp2 = sp1 < 0 ? -1 : line.indexOf(' ', sp1 + 1);
        resp->statusText = sp2 < 0 ? QByteArray() : line.mid(sp2 + 1).trimmed();
    } else if (!line.isEmpty()) {
        const int colon = line.indexOf(':');
        if (colon > 0)
            resp->headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }
    // Any other count would make curl abort, so skipped lines are reported as consumed too.
    return size * count;
}

// curl keeps a pointer to the header list instead of copying it, so the list is freed here, after
// the exchange or on an early return.
struct CurlHandle {
    CURL* h = curl_easy_init();
    curl_slist* headers = nullptr;
    ~CurlHandle()
    {
        if (headers)
            curl_slist_free_all(headers);
        if (h)
            curl_easy_cleanup(h);
    }
};

} // namespace

QString httpBodyTooLargeText(qint64 limite)
{
    constexpr qint64 kMiB = 1024 * 1024;
    // Megabytes are used for exact multiples, so the limit shown is not rounded: 2097152 gives "2
    // MB", 1500000 gives "1500000 bytes".
    const QString tamanho = limite >= kMiB && limite % kMiB == 0 ? QStringLiteral("%1 MB").arg(limite / kMiB)
                                                                 : QStringLiteral("%1 bytes").arg(limite);
    return QStringLiteral("A resposta do servidor passou do limite de %1 e foi descartada.").arg(tamanho);
}

// Returns the first match. A missing header and an empty value look the same, and repeated fields
// must be read from headers directly.
QByteArray HttpResponse::header(const QByteArray& name) const
{
    for (const auto& h : headers)
        if (h.name.compare(name, Qt::CaseInsensitive) == 0)
            return h.value;
    return {};
}

// Takes effect for later requests whose options name no CA file; the file transfers fall back on
// it too.
void setDefaultHttpCaFile(const QString& file)
{
    QMutexLocker lock(&g_caMutex);
    g_defaultCaFile = file;
}

QString defaultHttpCaFile()
{
    QMutexLocker lock(&g_caMutex);
    return g_defaultCaFile;
}

namespace {

// Header names are tokens; values take any byte but the line breaks and NUL.
bool headerFieldOk(const QByteArray& field, bool isName)
{
    if (isName && field.isEmpty())
        return false;
    for (char c : field) {
        // char may be signed; without the cast, bytes from 0x80 up would be negative and slip past
        // the 0x7F test.
        const auto u = uchar(c);
        if (u == '\r' || u == '\n' || u == 0)
            return false;
        // Refuses controls, space, colon, DEL and non-ASCII bytes: "X-A" passes, "X A" does not.
        if (isName && (u <= 0x20 || u == ':' || u >= 0x7F))
            return false;
    }
    return true;
}

// Escapes the characters that made the name invalid, so the error text stays on one line, and caps
// it at 64 bytes.
QByteArray headerFieldShown(QByteArray name)
{
    name.replace('\r', "\\r").replace('\n', "\\n").replace('\0', "\\0");
    return name.left(64);
}

} // namespace

// Setting an empty hook brings the real network back.
void setHttpPeerHook(HttpPeerHook hook) { g_peerHook = std::move(hook); }

// An HTTP status such as 404 or 500 is a completed exchange, not an error; callers must look at
// status as well as errorCode.
HttpResponse httpPerform(const HttpRequest& request, const HttpOptions& options)
{
    if (g_peerHook) {
        HttpResponse r = g_peerHook(request, options);
        const qint64 max = options.maxBodyBytes > 0 ? options.maxBodyBytes : kMaxHttpBodyBytes;
        if (r.body.size() > max) {
            // Resets the whole response, so no status or headers of the refused answer remain.
            r = {};
            r.errorCode = CURLE_WRITE_ERROR;
            r.tooLarge = true;
            r.errorText = httpBodyTooLargeText(max);
        }
        return r;
    }
    curlGlobalInit();
    HttpResponse resp;
    CurlHandle c;
    if (!c.h) {
        resp.errorCode = CURLE_FAILED_INIT;
        resp.errorText = QStringLiteral("curl_easy_init failed");
        return resp;
    }
    char errbuf[CURL_ERROR_SIZE] = {0};
    CURL* h = c.h;
    const QByteArray url = request.url.toUtf8();
    curl_easy_setopt(h, CURLOPT_URL, url.constData());
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    // A 3xx answer goes back to the caller with its Location header.
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    // Plain HTTP/1.1 keeps status texts and header names as peers send them.
    curl_easy_setopt(h, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    // Only web schemes: an address from a peer must not reach file:// or others.
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    // Zero or a negative maximum selects the default limit, not an unlimited body.
    BodySink sink{&resp, options.maxBodyBytes > 0 ? options.maxBodyBytes : kMaxHttpBodyBytes};
    // Still needed beside the declared-length check, since a chunked body announces no length.
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
    // A declared length over the limit ends the exchange before the body.
    curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(sink.max));
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &resp);

    const QByteArray method = request.method.toUpper();
    // A GET with a body goes to the last branch, where POSTFIELDS would turn it into a POST and
    // CUSTOMREQUEST puts the verb back.
    if (method == "GET" && request.body.isEmpty()) {
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    } else if (method == "HEAD") {
        curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    } else {
        // The explicit size lets the body contain NUL bytes, where curl would otherwise measure it
        // as a C string. The data is not copied, so request must stay alive through the perform.
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.body.size()));
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.constData());
        if (method != "POST")
            curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.constData());
    }

    // A line break in a header would let a value plant headers of its own.
    for (const auto& hd : request.headers) {
        if (!headerFieldOk(hd.name, true) || !headerFieldOk(hd.value, false)) {
            resp.errorCode = CURLE_BAD_FUNCTION_ARGUMENT;
            resp.errorText = QStringLiteral("Cabeçalho HTTP inválido (nome vazio ou quebra de linha): %1")
                                 .arg(QString::fromLatin1(headerFieldShown(hd.name)));
            return resp;
        }
    }

    bool hasContentType = false;
    for (const auto& hd : request.headers) {
        if (hd.name.compare("Content-Type", Qt::CaseInsensitive) == 0)
            hasContentType = true;
        const QByteArray line = hd.name + ": " + hd.value;
        // curl_slist_append copies the text, so the temporary line may go at the end of each pass.
        c.headers = curl_slist_append(c.headers, line.constData());
    }
    // curl would otherwise add its own form content type and a 100-continue wait.
    if (!hasContentType && method != "GET" && method != "HEAD")
        c.headers = curl_slist_append(c.headers, "Content-Type:");
    c.headers = curl_slist_append(c.headers, "Expect:");
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, c.headers);

    // The first limit covers the whole exchange, connecting included. With zero or less, curl's
    // defaults apply and there is no overall limit.
    if (options.timeoutMs > 0) {
        curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, long(options.timeoutMs));
        curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, long(options.timeoutMs));
    }

    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, options.verifyPeer ? 1L : 0L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, options.verifyPeer ? 2L : 0L);
    const QByteArray caFile = (options.caFile.isEmpty() ? defaultHttpCaFile() : options.caFile).toLocal8Bit();
    if (!caFile.isEmpty())
        curl_easy_setopt(h, CURLOPT_CAINFO, caFile.constData());
    // Sets a floor: TLS 1.3 can still be negotiated.
    if (options.tls12Minimum)
        curl_easy_setopt(h, CURLOPT_SSLVERSION, long(CURL_SSLVERSION_TLSv1_2));
    const QByteArray cert = options.clientCertFile.toLocal8Bit();
    const QByteArray key = options.clientKeyFile.toLocal8Bit();
    const QByteArray keyPass = options.clientKeyPassword.toUtf8();
    // PEM data in memory wins over a file. CURL_BLOB_COPY makes curl take its own copy, so blob
    // may end with this block.
    if (!options.clientCertPem.isEmpty()) {
        curl_blob blob{const_cast<char*>(options.clientCertPem.constData()), size_t(options.clientCertPem.size()),
                       CURL_BLOB_COPY};
        curl_easy_setopt(h, CURLOPT_SSLCERT_BLOB, &blob);
        curl_easy_setopt(h, CURLOPT_SSLCERTTYPE, "PEM");
    } else if (!cert.isEmpty()) {
        curl_easy_setopt(h, CURLOPT_SSLCERT, cert.constData());
        curl_easy_setopt(h, CURLOPT_SSLCERTTYPE, "PEM");
    }
    // Chosen separately from the certificate, so one may come from memory and the other from a
    // file.
    if (!options.clientKeyPem.isEmpty()) {
        curl_blob blob{const_cast<char*>(options.clientKeyPem.constData()), size_t(options.clientKeyPem.size()),
                       CURL_BLOB_COPY};
        curl_easy_setopt(h, CURLOPT_SSLKEY_BLOB, &blob);
        curl_easy_setopt(h, CURLOPT_SSLKEYTYPE, "PEM");
    } else if (!key.isEmpty()) {
        curl_easy_setopt(h, CURLOPT_SSLKEY, key.constData());
    }
    if (!keyPass.isEmpty())
        curl_easy_setopt(h, CURLOPT_KEYPASSWD, keyPass.constData());

    const QByteArray proxyHost = options.proxy.host.trimmed().toUtf8();
    const QByteArray proxyUser = options.proxy.user.toUtf8();
    const QByteArray proxyPass = options.proxy.pass.toUtf8();
    if (!proxyHost.isEmpty()) {
        curl_easy_setopt(h, CURLOPT_PROXY, proxyHost.constData());
        bool okPort = false;
        const long port = options.proxy.port.trimmed().toLong(&okPort);
        // " 8080 " is trimmed and used. Text that is no number, or a value below 1, leaves the
        // port to the host string or curl's default.
        if (okPort && port > 0)
            curl_easy_setopt(h, CURLOPT_PROXYPORT, port);
        if (!proxyUser.isEmpty()) {
            curl_easy_setopt(h, CURLOPT_PROXYUSERNAME, proxyUser.constData());
            curl_easy_setopt(h, CURLOPT_PROXYPASSWORD, proxyPass.constData());
        }
    } else {
        // No proxy unless configured: ignore *_proxy variables of the environment.
        curl_easy_setopt(h, CURLOPT_PROXY, "");
    }

    const CURLcode rc = curl_easy_perform(h);
    if (rc != CURLE_OK) {
        resp.errorCode = int(rc);
        resp.timedOut = rc == CURLE_OPERATION_TIMEDOUT;
        // The limit is hit in two ways: onBody sets the flag while data arrives, or curl refuses a
        // declared length up front.
        resp.tooLarge = resp.tooLarge || rc == CURLE_FILESIZE_EXCEEDED;
        resp.errorText = resp.tooLarge ? httpBodyTooLargeText(sink.max)
                                       : QString::fromUtf8(errbuf[0] ? errbuf : curl_easy_strerror(rc));
        // The callbacks may have stored part of an answer; clearing body and status keeps a
        // cut-off response from passing for a complete one.
        resp.body.clear();
        resp.status = 0;
        resp.statusText.clear();
        return resp;
    }
    long code = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &code);
    resp.status = int(code);
    return resp;
}

} // namespace kv
