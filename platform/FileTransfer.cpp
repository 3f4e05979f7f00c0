/*
 * Fetches whole files from an FTP or HTTP server through blocking libcurl calls, and asks about
 * the server or a file's size without a body. A request first turns the configured address and a
 * relative path into one checked URL, then sets up a fresh curl handle from the settings and
 * performs it on the calling thread. During a download, curl's callbacks write, hash and count the
 * bytes through a sink on the stack into a temporary beside the target. That temporary takes the
 * target's name after the transfer, the optional digest check and the flush have succeeded. The
 * object keeps just its settings, so calls share no transfer state.
 */
#include "platform/FileTransfer.h"

#include "platform/AtomicFile.h"
#include "platform/HttpTransport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <curl/curl.h>

namespace kv {

namespace {

// The static local runs the global setup once, with concurrent first callers waiting for it. It
// has to precede the first curl_easy_init, so the public methods that use curl call it before they
// create an Easy.
void curlGlobalInit()
{
    static const bool done = [] {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        return true;
    }();
    (void)done;
}

struct Easy {
    CURL* h = curl_easy_init();
    ~Easy()
    {
        if (h)
            curl_easy_cleanup(h);
    }
};

// Shared by download() and the two curl callbacks. The pointers are borrowed from download()'s
// frame, which outlives the perform.
struct Sink {
    QFile* out = nullptr;
    QCryptographicHash* hash = nullptr;
    const FileTransfer::Progress* progress = nullptr;
    qint64 written = 0;
    // -1 equals no byte count, so the first callback is reported even when it says 0.
    qint64 reported = -1;
    // These two flags keep the real reason for a stop, because curl's own code just says that a
    // callback ended the transfer.
    bool failedWrite = false;
    bool failedProgress = false;
};

size_t onData(char* data, size_t size, size_t count, void* user)
{
    auto* s = static_cast<Sink*>(user);
    const qint64 n = qint64(size * count);
    if (s->out->write(data, n) != n) {
        s->failedWrite = true;
        return 0; // makes curl stop with a write error
    }
    // Hashed and counted after the write succeeded, so digest, count and file content cover the
    // same bytes.
    s->hash->addData(QByteArrayView(data, n));
    s->written += n;
    return size_t(n);
}

int onProgress(void* user, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t)
{
    auto* s = static_cast<Sink*>(user);
    // curl calls this repeatedly even when nothing moved. Counts of 0, 0, 4096, 4096 reach the
    // caller as 0 and 4096.
    if (!s->progress || !*s->progress || dlnow == s->reported)
        return 0;
    s->reported = dlnow;
    try {
        (*s->progress)(qint64(dlnow));
    } catch (...) {
        // Nothing may unwind through curl; stop the transfer instead.
        s->failedProgress = true;
        return 1;
    }
    return 0;
}

enum class Scheme { Ftp, Ftps, Https, Http };

// Anything unrecognised counts as FTP. Addresses come through url(), which has already refused
// schemes other than the four.
Scheme schemeOf(const QString& url)
{
    const QString s = QUrl(url).scheme().toLower();
    if (s == QLatin1String("ftps"))
        return Scheme::Ftps;
    if (s == QLatin1String("https"))
        return Scheme::Https;
    if (s == QLatin1String("http"))
        return Scheme::Http;
    return Scheme::Ftp;
}

// Options every exchange with the server shares. The QByteArrays must outlive
// the perform, so the caller keeps them.
struct Common {
    QByteArray url, user, password, caFile;
};

// curl keeps the errbuf pointer and writes to it during the perform, so the buffer must live at
// least that long in the caller.
void setCommon(CURL* h, const FileTransferSettings& s, Common& keep, char* errbuf)
{
    curl_easy_setopt(h, CURLOPT_URL, keep.url.constData());
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
    // Keeps curl from using signals for timeouts, which would be unsafe in a program with several
    // threads.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    // A redirect is not followed, so the server cannot send the request on to another address.
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, s.allowPlain ? "ftp,ftps,https,http" : "ftp,ftps,https");
    // An empty string turns proxies off, including those named by environment variables.
    curl_easy_setopt(h, CURLOPT_PROXY, "");
    const Scheme scheme = schemeOf(QString::fromUtf8(keep.url));
    if (scheme == Scheme::Ftp)
        // Explicit TLS: demanded, or tried first when plain FTP is allowed.
        curl_easy_setopt(h, CURLOPT_USE_SSL, long(s.allowPlain ? CURLUSESSL_TRY : CURLUSESSL_ALL));
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    // 2 requires the certificate to match the host name; the option above checks the chain that
    // signed it.
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!keep.caFile.isEmpty())
        curl_easy_setopt(h, CURLOPT_CAINFO, keep.caFile.constData());
    if (!keep.user.isEmpty()) {
        curl_easy_setopt(h, CURLOPT_USERNAME, keep.user.constData());
        curl_easy_setopt(h, CURLOPT_PASSWORD, keep.password.constData());
        if (scheme == Scheme::Https || scheme == Scheme::Http)
            curl_easy_setopt(h, CURLOPT_HTTPAUTH, long(CURLAUTH_BASIC));
    }
    if (s.connectTimeoutMs > 0)
        curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, long(s.connectTimeoutMs));
    // There is no limit on the total time, so a large file may take as long as it needs while
    // bytes keep moving. With 60, a transfer under 1 byte/s for 60 seconds ends as a timeout.
    if (s.stallTimeoutSec > 0) {
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, long(s.stallTimeoutSec));
    }
}

Common keepFor(const FileTransferSettings& s, const QString& url)
{
    Common c;
    c.url = url.toUtf8();
    c.user = s.user.toUtf8();
    c.password = s.password.toUtf8();
    // A file path goes in the local 8-bit encoding, unlike the UTF-8 URL and account.
    c.caFile = (s.caFile.isEmpty() ? defaultHttpCaFile() : s.caFile).toLocal8Bit();
    return c;
}

QString curlError(CURLcode rc, const char* errbuf)
{
    // errbuf is more specific than the generic text but stays empty when curl wrote nothing, which
    // is why callers zero it first.
    return QString::fromUtf8(errbuf[0] ? errbuf : curl_easy_strerror(rc));
}

} // namespace

FileTransfer::FileTransfer(FileTransferSettings settings)
    : s_(std::move(settings))
{
}

QString FileTransfer::url(const QString& remotePath) const
{
    QString a = s_.address.trimmed();
    if (a.isEmpty())
        throw FileTransferError("endereço do servidor de arquivos não informado");
    // Without this, "host:2121" would be parsed with "host" as the scheme.
    if (!a.contains(QLatin1String("://")))
        a = QStringLiteral("ftp://") + a;
    QUrl u(a, QUrl::StrictMode);
    const QString scheme = u.scheme().toLower();
    if (!u.isValid() || u.host().isEmpty())
        throw FileTransferError("endereço do servidor de arquivos inválido");
    if (scheme != QLatin1String("ftp") && scheme != QLatin1String("ftps") && scheme != QLatin1String("https")
        && scheme != QLatin1String("http"))
        throw FileTransferError("protocolo do servidor de arquivos não suportado");
    if (scheme == QLatin1String("http") && !s_.allowPlain)
        throw FileTransferError("o servidor de arquivos exige HTTPS (HTTP sem TLS não está permitido)");
    // The account travels in curl's options; never in the address.
    u.setUserInfo(QString());
    u.setScheme(scheme);
    QString base = u.path();
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    QString rel = remotePath;
    rel.replace(QLatin1Char('\\'), QLatin1Char('/'));
    while (rel.startsWith(QLatin1Char('/')))
        rel.remove(0, 1);
    // "a//b" and "dir/" yield an empty part and "../x" yields "..". Both are refused, so the path
    // stays below the base folder and names a file.
    const QStringList parts = rel.split(QLatin1Char('/'));
    if (rel.isEmpty() || parts.contains(QStringLiteral("..")) || parts.contains(QString()))
        throw FileTransferError("caminho de arquivo remoto inválido");
    u.setPath(base + QLatin1Char('/') + rel);
    u.setQuery(QString());
    u.setFragment(QString());
    return u.toString(QUrl::FullyEncoded);
}

QString FileTransfer::mask(const QString& text) const
{
    QString t = text;
    // Replacing an empty string would insert the stars between all characters. The percent-encoded
    // form is masked as well, since a text may quote it: "a@b" also appears as "a%40b".
    if (!s_.password.isEmpty()) {
        t.replace(s_.password, QStringLiteral("****"));
        const QString enc = QString::fromUtf8(QUrl::toPercentEncoding(s_.password));
        if (enc != s_.password)
            t.replace(enc, QStringLiteral("****"));
    }
    return t;
}

bool FileTransfer::probe(QString* error) const
{
    curlGlobalInit();
    QString u;
    try {
        u = url(QStringLiteral("x"));
    } catch (const FileTransferError& e) {
        if (error)
            *error = QString::fromUtf8(e.what());
        return false;
    }
    u.chop(1); // the folder itself
    Easy e;
    char errbuf[CURL_ERROR_SIZE] = {0};
    Common keep = keepFor(s_, u);
    setCommon(e.h, s_, keep, errbuf);
    curl_easy_setopt(e.h, CURLOPT_NOBODY, 1L);
    const CURLcode rc = curl_easy_perform(e.h);
    if (rc != CURLE_OK) {
        if (error)
            *error = mask(curlError(rc, errbuf));
        return false;
    }
    // A refused FTP login already failed as a curl error. For HTTP, curl reports success whatever
    // the status, so the code is examined here; a 404 passes.
    const Scheme scheme = schemeOf(u);
    if (scheme == Scheme::Https || scheme == Scheme::Http) {
        long code = 0;
        curl_easy_getinfo(e.h, CURLINFO_RESPONSE_CODE, &code);
        // Any answer but a refused login means the server is there for us.
        if (code == 401 || code == 403 || code == 407 || code >= 500) {
            if (error)
                *error = QStringLiteral("servidor respondeu %1").arg(code);
            return false;
        }
    }
    return true;
}

// -1 stands for a failure as well as for an unknown length. error is written on failure alone, so
// a caller can tell them apart if it starts out empty.
qint64 FileTransfer::remoteSize(const QString& remotePath, QString* error) const
{
    curlGlobalInit();
    QString u;
    try {
        u = url(remotePath);
    } catch (const FileTransferError& ex) {
        if (error)
            *error = QString::fromUtf8(ex.what());
        return -1;
    }
    Easy e;
    char errbuf[CURL_ERROR_SIZE] = {0};
    Common keep = keepFor(s_, u);
    setCommon(e.h, s_, keep, errbuf);
    curl_easy_setopt(e.h, CURLOPT_NOBODY, 1L);
    // Otherwise a 404 would count as success and the length of its error page would be returned as
    // the file's size.
    curl_easy_setopt(e.h, CURLOPT_FAILONERROR, 1L);
    const CURLcode rc = curl_easy_perform(e.h);
    if (rc != CURLE_OK) {
        if (error)
            *error = mask(curlError(rc, errbuf));
        return -1;
    }
    curl_off_t len = -1;
    curl_easy_getinfo(e.h, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &len);
    return qint64(len);
}

// Failures come back in Result.error. bytes and sha256 may be filled even when ok is false, so
// callers must test ok.
FileTransfer::Result FileTransfer::download(const QString& remotePath, const QString& localFile, const Progress& progress,
                                            const QByteArray& expectedSha256Hex) const
{
    curlGlobalInit();
    Result r;
    QString u;
    try {
        u = url(remotePath);
    } catch (const FileTransferError& e) {
        r.error = QString::fromUtf8(e.what());
        return r;
    }
    QDir().mkpath(QFileInfo(localFile).absolutePath());
    // The transfer streams into a temporary beside the file, which takes
    // its place only whole and checked.
    QFile out;
    QString motivo;
    if (!openTempBeside(localFile, out, &motivo)) {
        r.error = QStringLiteral("não foi possível gravar %1: %2").arg(localFile, motivo);
        return r;
    }
    // Removes the temporary on the early returns below. Declared after out, it is destroyed first,
    // while the QFile it refers to still exists.
    struct Descarte {
        QFile& temp;
        bool entregue = false;
        ~Descarte()
        {
            if (!entregue)
                temp.remove();
        }
    } descarte{out};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    Sink sink;
    sink.out = &out;
    sink.hash = &hash;
    sink.progress = &progress;

    Easy e;
    char errbuf[CURL_ERROR_SIZE] = {0};
    Common keep = keepFor(s_, u);
    setCommon(e.h, s_, keep, errbuf);
    // Turns HTTP statuses from 400 up into errors, so an error page is not stored as the file.
    curl_easy_setopt(e.h, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(e.h, CURLOPT_WRITEFUNCTION, onData);
    curl_easy_setopt(e.h, CURLOPT_WRITEDATA, &sink);
    // curl leaves progress off by default and would not call onProgress.
    curl_easy_setopt(e.h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(e.h, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(e.h, CURLOPT_XFERINFODATA, &sink);
    const CURLcode rc = curl_easy_perform(e.h);
    r.bytes = sink.written;
    if (rc != CURLE_OK) {
        // The sink's flags come first because curl's text would not name the local cause.
        r.error = sink.failedWrite ? QStringLiteral("não foi possível gravar %1").arg(localFile)
                  : sink.failedProgress ? QStringLiteral("transferência interrompida")
                                        : mask(curlError(rc, errbuf));
        return r;
    }
    r.sha256 = hash.result().toHex();
    // toHex() gives lower case, so a published " AB12 " is brought to "ab12" before comparing.
    if (!expectedSha256Hex.isEmpty() && r.sha256 != expectedSha256Hex.trimmed().toLower()) {
        r.error = QStringLiteral("o arquivo baixado não confere com o resumo SHA-256 publicado");
        return r;
    }
    // QFile buffers writes, so a full disk may show up only here; close() returns no result to
    // check.
    if (!out.flush()) {
        r.error = QStringLiteral("não foi possível gravar %1: %2").arg(localFile, out.errorString());
        return r;
    }
    out.close();
    // Synced, renamed over the file and the folder synced; on failure the
    // temporary is gone.
    descarte.entregue = true;
    if (!replaceFileAtomic(out.fileName(), localFile, &motivo)) {
        r.error = QStringLiteral("não foi possível gravar %1: %2").arg(localFile, motivo);
        return r;
    }
    r.ok = true;
    return r;
}

// Reads through the device in blocks, so a large file is not loaded whole. An existing empty file
// still yields a 64-digit digest, so an empty result means failure.
QByteArray sha256OfFile(const QString& file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&f))
        return {};
    return hash.result().toHex();
}

} // namespace kv
