/*
 * Performs HTTP exchanges for the lookup components and turns each answer into text lines. A
 * request is prepared in one THTTPSend object; TKvHTTP::HTTPMethod sends it, follows redirects
 * itself, decodes the body and throws when the final status is not 200. The same Headers and
 * Document fields hold the request before a call and the answer after it, so whatever a second
 * request needs must be copied first. The kvhttp helpers decode characters, split lines and read
 * numbers, and need no client object.
 */
#include "services/KvHTTP.h"

#include "platform/TextCodec.h"

#include <QUrl>

#include <charconv>
#include <cmath>

namespace {

// Being a static inside a function, the hook is built on first use and does not depend on the
// order in which other statics are initialised.
std::function<void(bool)>& busyHook()
{
    static std::function<void(bool)> hook;
    return hook;
}

// The destructor makes the closing call, so the busy state also ends when HTTPMethod leaves by
// throwing EKvHTTPError.
struct BusyCursor {
    BusyCursor()
    {
        if (busyHook())
            busyHook()(true);
    }
    ~BusyCursor()
    {
        if (busyHook())
            busyHook()(false);
    }
};

bool isRedirect(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307;
}

bool isAbsolute(const QString& loc)
{
    const QString up = loc.toUpper();
    return loc.startsWith(QLatin1String("//")) || up.startsWith(QLatin1String("HTTP://"))
        || up.startsWith(QLatin1String("HTTPS://")) || up.startsWith(QLatin1String("FTP://"))
        || up.startsWith(QLatin1String("WWW."));
}

// The address the transport gets: addresses without a scheme take the one of
// the page they came from ("//host/x") or plain HTTP ("www.host/x").
QString effectiveUrl(const QString& url, const QString& previous)
{
    if (url.startsWith(QLatin1String("//"))) {
        const int p = previous.indexOf(QLatin1String("://"));
        return (p > 0 ? previous.left(p) : QStringLiteral("http")) + QLatin1Char(':') + url;
    }
    if (!url.contains(QLatin1String("://")))
        return QStringLiteral("http://") + url;
    return url;
}

// "http://host:port" of an address (everything before its path).
QString siteOf(const QString& url)
{
    const int s = url.indexOf(QLatin1String("://"));
    const int from = s < 0 ? 0 : s + 3;
    const int slash = url.indexOf(QLatin1Char('/'), from);
    return slash < 0 ? url : url.left(slash);
}

// Scheme, host and port of an address, as the peer it reaches.
QString originOf(const QString& url)
{
    const QUrl u(url);
    const QString scheme = u.scheme().toLower();
    const int port = u.port(scheme == QLatin1String("https") ? 443 : 80);
    return scheme + QStringLiteral("://") + u.host().toLower() + QLatin1Char(':') + QString::number(port);
}

// Headers that carry credentials or secrets: not sent to another peer.
bool isSecretHeader(const QString& line)
{
    const QString name = line.left(line.indexOf(QLatin1Char(':'))).trimmed().toLower();
    if (name == QLatin1String("authorization") || name == QLatin1String("proxy-authorization")
        || name == QLatin1String("cookie"))
        return true;
    // Matching a part of the name catches custom headers such as "X-Api-Key". Any other header
    // whose name contains one of these parts is dropped too.
    for (const char* part : {"token", "key", "secret", "auth", "senha", "password", "session"})
        if (name.contains(QLatin1String(part)))
            return true;
    return false;
}

bool isHttps(const QString& url)
{
    return url.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
}

QStringList wrapLines(const QStringList& lines, int width, int maxLines)
{
    QStringList out;
    for (const QString& line : lines) {
        QString rest = line;
        do {
            if (out.size() >= maxLines)
                return out;
            if (rest.size() <= width) {
                out << rest;
                rest.clear();
                break;
            }
            // A space at index width still counts, since the piece before it is then exactly width
            // characters long. With no space, or one only at the start, the line is cut hard at
            // width, so each pass makes progress.
            int cut = rest.lastIndexOf(QLatin1Char(' '), width);
            if (cut <= 0)
                cut = width;
            out << rest.left(cut).trimmed();
            rest = rest.mid(cut).trimmed();
        } while (!rest.isEmpty());
    }
    return out;
}

} // namespace

namespace kvhttp {

QStringList SplitLines(const QString& text)
{
    QStringList out;
    const int n = text.size();
    int start = 0;
    int i = 0;
    while (i < n) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            out << text.mid(start, i - start);
            // CR LF counts as one line end. "a\r\nb\n" gives "a" and "b", with no empty line after
            // the final break.
            if (c == QLatin1Char('\r') && i + 1 < n && text.at(i + 1) == QLatin1Char('\n'))
                ++i;
            start = i + 1;
        }
        ++i;
    }
    if (start < n)
        out << text.mid(start);
    return out;
}

QString DecodeEntities(QString t)
{
    static const struct {
        const char* from;
        const char* to;
    } table[] = {
        {"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&#45;", "-"},
        {"&aacute;", "á"}, {"&Aacute;", "Á"}, {"&acirc;", "â"}, {"&Acirc;", "Â"},
        {"&atilde;", "ã"}, {"&Atilde;", "Ã"}, {"&agrave;", "à"}, {"&Agrave;", "À"},
        {"&eacute;", "é"}, {"&Eacute;", "É"}, {"&ecirc;", "ê"}, {"&Ecirc;", "Ê"},
        {"&iacute;", "í"}, {"&Iacute;", "Í"}, {"&oacute;", "ó"}, {"&Oacute;", "Ó"},
        {"&otilde;", "õ"}, {"&Otilde;", "Õ"}, {"&ocirc;", "ô"}, {"&Ocirc;", "Ô"},
        {"&uacute;", "ú"}, {"&Uacute;", "Ú"}, {"&uuml;", "ü"}, {"&Uuml;", "Ü"},
        {"&ccedil;", "ç"}, {"&Ccedil;", "Ç"}, {"&apos;", "'"},
    };
    for (const auto& e : table)
        t.replace(QString::fromUtf8(e.from), QString::fromUtf8(e.to));
    return t;
}

QString AnsiToString(const QByteArray& bytes)
{
    // CP1252 equals Latin-1 outside 0x80-0x9F: the common case needs no iconv.
    for (const char ch : bytes) {
        const unsigned char b = static_cast<unsigned char>(ch);
        if (b >= 0x80 && b <= 0x9F)
            return kv::toUnicode(bytes, "CP1252");
    }
    return QString::fromLatin1(bytes);
}

QByteArray StringToAnsi(const QString& text)
{
    return kv::fromUnicode(text, "CP1252");
}

QString Utf8OrAnsi(const QByteArray& bytes)
{
    if (kv::isValidUtf8(bytes))
        return kv::toUnicode(bytes, "UTF-8");
    return AnsiToString(bytes);
}

double LerDecimal(const QString& AText)
{
    const QStringView t = QStringView(AText).trimmed();
    // The limit keeps n inside buf, which holds 64 characters and gets at most one for each input
    // character.
    if (t.isEmpty() || t.size() > 60)
        return 0;
    qsizetype last = -1;
    // In "1.234,56" the last separator is at index 5, so buf becomes "1234.56". A lone separator
    // is a decimal mark: "1.234" reads as 1.234, not 1234.
    for (qsizetype i = 0; i < t.size(); ++i)
        if (t[i] == QLatin1Char('.') || t[i] == QLatin1Char(','))
            last = i;
    // Every separator but the last is a thousands mark; plain ASCII digits
    // go through from_chars (no locale, and fast on a full tax table).
    char buf[64];
    int n = 0;
    for (qsizetype i = 0; i < t.size(); ++i) {
        const char16_t c = t[i].unicode();
        if (c > 127)
            return 0;
        if (i == last)
            buf[n++] = '.';
        else if (c != u'.' && c != u',' && !(n == 0 && c == u'+'))
            buf[n++] = char(c);
    }
    double v = 0;
    const auto [end, ec] = std::from_chars(buf, buf + n, v);
    // The whole buffer must be consumed, so "12abc" gives 0 and not 12. from_chars also accepts
    // "inf" and "nan", which isfinite turns into 0.
    if (ec != std::errc() || end != buf + n || !std::isfinite(v))
        return 0;
    return v;
}

} // namespace kvhttp

// Resets just headers and body. ResultCode survives, and the redirect loop in TKvHTTP::HTTPMethod
// relies on reading it after this call.
void THTTPSend::Clear()
{
    Headers.clear();
    Document.clear();
}

bool THTTPSend::HTTPMethod(const QString& method, const QString& url)
{
    kv::HttpRequest req;
    req.method = method.toLatin1();
    req.url = url;
    bool hasContentType = false;
    for (const QString& line : std::as_const(Headers)) {
        // Headers may still hold a previous answer, whose first entry is a status line such as
        // "HTTP/1.1 200 OK". A line without a name before a colon is not sent.
        const int colon = line.indexOf(QLatin1Char(':'));
        if (colon <= 0)
            continue;
        const QByteArray name = line.left(colon).trimmed().toLatin1();
        // The transport frames the body itself; a length left over from a
        // previous answer must not go out with this request.
        if (name.compare("Content-Length", Qt::CaseInsensitive) == 0
            || name.compare("Transfer-Encoding", Qt::CaseInsensitive) == 0)
            continue;
        if (name.compare("Content-Type", Qt::CaseInsensitive) == 0)
            hasContentType = true;
        req.headers.append({name, line.mid(colon + 1).trimmed().toUtf8()});
    }
    if (!Document.isEmpty() && !hasContentType && !MimeType.isEmpty())
        req.headers.append({"Content-Type", MimeType.toLatin1()});
    req.body = Document;

    kv::HttpOptions opts = Options;
    opts.proxy = {ProxyHost, ProxyPort, ProxyUser, ProxyPass};
    const kv::HttpResponse resp = kv::httpPerform(req, opts);

    // From here Headers and Document describe the answer. If the transport fails, Headers stays
    // empty and the reason is in SockLastError and SockLastErrorDesc.
    Headers.clear();
    Document = resp.body;
    ResultCode = resp.status;
    ResultString = QString::fromLatin1(resp.statusText);
    SockLastError = resp.errorCode;
    SockLastErrorDesc = resp.errorText;
    if (!resp.ok())
        return false;
    Headers << QString::fromLatin1(resp.statusLine);
    for (const auto& h : resp.headers)
        Headers << QString::fromLatin1(h.name) + QStringLiteral(": ") + QString::fromUtf8(h.value);
    return true;
}

TKvHTTP::TKvHTTP(QObject* AOwner) : QObject(AOwner) {}

TKvHTTP::~TKvHTTP() = default;

void TKvHTTP::SetBusyCursorHook(std::function<void(bool)> hook)
{
    busyHook() = std::move(hook);
}

QString TKvHTTP::RespText() const
{
    QString t;
    for (const QString& l : FRespHTTP)
        t += l + QStringLiteral("\r\n");
    return t;
}

// Drops headers set beforehand, so a GET with its own headers must fill them after Clear() and
// call HTTPMethod directly, as TKvIBGE::Pedir does.
void TKvHTTP::HTTPGet(const QString& AURL)
{
    FHTTPSend.Clear();
    HTTPMethod(QStringLiteral("GET"), AURL);
}

// Sends whatever Headers and Document hold at this moment; after an earlier call that is still the
// last answer, so prepare both through HTTPSend() first.
void TKvHTTP::HTTPPost(const QString& AURL)
{
    HTTPMethod(QStringLiteral("POST"), AURL);
}

void TKvHTTP::HTTPPost(const QString& AURL, const QByteArray& APostData)
{
    FHTTPSend.Clear();
    FHTTPSend.Document = APostData;
    HTTPPost(AURL);
}

void TKvHTTP::HTTPPut(const QString& AURL)
{
    HTTPMethod(QStringLiteral("PUT"), AURL);
}

// AValue is compared as a prefix and has to include the colon, as in "Location:". A match with an
// empty value is passed over; no match gives an empty string.
QString TKvHTTP::GetHeaderValue(const QString& AValue) const
{
    // Header names are matched without case: peers may send them in lower case.
    for (const QString& line : FHTTPSend.Headers) {
        if (line.startsWith(AValue, Qt::CaseInsensitive)) {
            const QString v = line.mid(AValue.size()).trimmed();
            if (!v.isEmpty())
                return v;
        }
    }
    return {};
}

// Each secret is masked as plain text and as AjustaParam encodes it, because addresses carry the
// encoded form: for "a b" both "a b" and "a%20b" become "***".
QString TKvHTTP::MaskSecrets(QString text) const
{
    for (const QString& s : FSecrets) {
        const QString v = s.trimmed();
        if (v.isEmpty())
            continue;
        text.replace(v, QStringLiteral("***"));
        const QString enc = AjustaParam(v);
        if (enc != v)
            text.replace(enc, QStringLiteral("***"));
    }
    return text;
}

void TKvHTTP::HTTPMethod(const QString& Method, const QString& AURL)
{
    BusyCursor busy;
    FRespHTTP.clear();
    FURL = AURL;
    FHTTPSend.Headers << QStringLiteral("Accept-Charset: utf-8;q=*;q=0.7");
    // The handler receives FURL by reference and may change it, so it runs before the address is
    // sent or used as the base for redirects.
    if (OnAntesAbrirHTTP)
        OnAntesAbrirHTTP(FURL);
    if (TimeOut > 0)
        FHTTPSend.Options.timeoutMs = TimeOut;
    // Copied now because the exchange replaces Headers with those of the answer; redirected
    // requests are built from this list.
    QStringList requestHeaders = FHTTPSend.Headers;

    QString sent = effectiveUrl(FURL, FURL);
    FHTTPSend.HTTPMethod(Method, sent);

    QString refusal;
    int followUps = 0;
    while (isRedirect(FHTTPSend.ResultCode) && followUps < MaxRedirects) {
        QString loc = GetHeaderValue(QStringLiteral("Location:"));
        const int semi = loc.indexOf(QLatin1Char(';'));
        if (semi >= 0)
            loc = loc.left(semi);
        loc = loc.trimmed();
        QString next;
        if (isAbsolute(loc))
            next = loc;
        else if (loc.startsWith(QLatin1Char('/')))
            next = siteOf(FURL) + loc;  // from the site's root, not the folder
        else
            next = FURL.left(FURL.lastIndexOf(QLatin1Char('/')) + 1) + loc;
        const QString nextSent = effectiveUrl(next, sent);
        if (isHttps(sent) && !isHttps(nextSent)) {
            refusal = QStringLiteral("Redirecionamento de HTTPS para HTTP recusado");
            break;
        }
        // Credentials go only to the peer they were meant for.
        if (originOf(nextSent) != originOf(sent))
            requestHeaders.removeIf(isSecretHeader);
        FURL = next;
        sent = nextSent;
        FHTTPSend.Clear();
        // Once another origin was met, requestHeaders has lost its secret headers for good, so a
        // later hop back to the first peer goes without them.
        FHTTPSend.Headers = requestHeaders;
        QString method = Method;
        // ResultCode is still the status of the redirect, since Clear() does not touch it. A 303
        // switches to GET, and so do 301 and 302 when the caller asked for POST.
        if (FHTTPSend.ResultCode == 303
            || ((FHTTPSend.ResultCode == 301 || FHTTPSend.ResultCode == 302)
                && Method.compare(QLatin1String("POST"), Qt::CaseInsensitive) == 0))
            method = QStringLiteral("GET");
        ++followUps;
        FHTTPSend.HTTPMethod(method, sent);
    }

    const bool ok = FHTTPSend.ResultCode == 200 && refusal.isEmpty();

    const QByteArray& body = FHTTPSend.Document;
    bool utf8 = IsUTF8;
    if (!utf8) {
        const QString ct = GetHeaderValue(QStringLiteral("Content-Type:")).toLower();
        if (ct.contains(QLatin1String("utf-8"))) {
            utf8 = true;
        } else if (ct.contains(QLatin1String("xhtml+xml"))) {
            // This branch must precede the html one, because "xhtml+xml" contains "html" as well.
            // In the first 50 bytes "utf-8" has to come after "encoding".
            const QString start = QString::fromLatin1(body.left(50)).toLower();
            const int enc = start.indexOf(QLatin1String("encoding"));
            utf8 = enc >= 0 && start.indexOf(QLatin1String("utf-8"), enc) >= 0;
        } else if (ct.contains(QLatin1String("html"))) {
            const QString lower = QString::fromLatin1(body).toLower();
            const int h = lower.indexOf(QLatin1String("<head>"));
            if (h >= 0) {
                const int e = lower.indexOf(QLatin1String("</head>"), h);
                const QString head = e >= 0 ? lower.mid(h, e - h) : lower.mid(h);
                utf8 = head.contains(QLatin1String("charset=\"utf-8\""));
            }
        }
    }
    QString text = utf8 ? kvhttp::Utf8OrAnsi(body) : kvhttp::AnsiToString(body);
    if (ParseText)
        text = kvhttp::DecodeEntities(text);
    FRespHTTP = kvhttp::SplitLines(text);

    if (!ok) {
        const QString crlf = QStringLiteral("\r\n");
        // FRespHTTP is already filled here, so the answer remains readable after the exception.
        // The message shows AURL as the caller gave it, not the redirected address, and at most 20
        // wrapped lines of the answer.
        QString msg = QStringLiteral("Erro HTTP: ") + QString::number(FHTTPSend.ResultCode) + QLatin1Char(' ')
            + FHTTPSend.ResultString + crlf + QStringLiteral("Socket Error: ")
            + QString::number(FHTTPSend.SockLastError) + QLatin1Char(' ')
            + (refusal.isEmpty() ? FHTTPSend.SockLastErrorDesc : refusal) + crlf + QStringLiteral("URL: ") + AURL
            + crlf + crlf + QStringLiteral("Resposta HTTP:") + crlf;
        for (const QString& l : wrapLines(FRespHTTP, 80, 20))
            msg += l + QLatin1Char('\n');
        throw EKvHTTPError(MaskSecrets(msg));
    }
}

namespace {
// Percent-encodes controls, spaces, bytes beyond ASCII (in the ANSI code page)
// and the given specials.
QString percentEncode(const QString& text, const QByteArray& special)
{
    const QByteArray bytes = kvhttp::StringToAnsi(text);
    QString out;
    for (const char ch : bytes) {
        const unsigned char b = static_cast<unsigned char>(ch);
        // In "%%1" the first percent sign stays and %1 becomes two hex digits: a space gives
        // "%20", and "ã", byte 227 in CP1252, gives "%E3".
        if (b <= 32 || b >= 127 || special.contains(ch))
            out += QStringLiteral("%%1").arg(b, 2, 16, QLatin1Char('0')).toUpper();
        else
            out += QLatin1Char(ch);
    }
    return out;
}
} // namespace

// For a single parameter value, since delimiters such as "&", "=" and "/" are encoded too. The
// percent sign is also encoded, so a second pass turns "%20" into "%2520".
QString TKvHTTP::AjustaParam(const QString& AParam)
{
    const QString v = AParam.trimmed();
    if (v.isEmpty())
        return {};
    return percentEncode(v, "\"`%<>[\\]^{|}#&+/:;=?@");
}

QString TKvHTTP::EncodeURL(const QString& AURL) { return percentEncode(AURL, "\"`%<>[\\]^{|}"); }

// The four proxy fields are overwritten in every case, so with neither variable set an earlier
// proxy and the default port are cleared.
void TKvHTTP::LerConfiguracoesProxy()
{
    // No Windows internet layer here: the proxy comes from http_proxy.
    QString text = qEnvironmentVariable("http_proxy");
    if (text.isEmpty())
        text = qEnvironmentVariable("HTTP_PROXY");
    QString host, port, user, pass;
    text = text.trimmed();
    if (!text.isEmpty()) {
        // From a list such as "http=a:80;https=b:81" just "a:80" is taken.
        const int h = text.indexOf(QLatin1String("http="));
        if (h >= 0) {
            text = text.mid(h + 5);
            const int semi = text.indexOf(QLatin1Char(';'));
            if (semi >= 0)
                text = text.left(semi);
        }
        const int scheme = text.indexOf(QLatin1String("://"));
        if (scheme >= 0)
            text = text.mid(scheme + 3);
        // The last "@" ends the credentials, so a raw "@" in the password is kept. Splitting at
        // the first colon comes before percent-decoding, so an encoded colon in the user name does
        // not split it.
        const int at = text.lastIndexOf(QLatin1Char('@'));
        if (at >= 0) {
            const QString cred = text.left(at);
            text = text.mid(at + 1);
            const int c = cred.indexOf(QLatin1Char(':'));
            user = QUrl::fromPercentEncoding(cred.left(c < 0 ? cred.size() : c).toLatin1());
            pass = c < 0 ? QString() : QUrl::fromPercentEncoding(cred.mid(c + 1).toLatin1());
        }
        if (text.endsWith(QLatin1Char('/')))
            text.chop(1);
        const int colon = text.indexOf(QLatin1Char(':'));
        host = colon < 0 ? text : text.left(colon);
        port = colon < 0 ? QString() : text.mid(colon + 1);
    }
    SetProxyHost(host);
    SetProxyPort(port);
    SetProxyUser(user);
    SetProxyPass(pass);
}
