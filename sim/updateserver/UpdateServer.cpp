/*
 * Runs two servers over one SQLite file and one folder: a StationServer answers SQL, and an
 * httplib server on its own thread hands out the files. start() prepares the tables, brings up the
 * SQL side, then the file side, and finally stores the file server's address and login in FTP,
 * where SQL clients can read them. The publicar methods change the folder and the store directly,
 * not through the servers, opening a short-lived connection per call. corte_ and downloads_ are
 * atomic because the caller's thread and the request handlers share them.
 */
#include "sim/updateserver/UpdateServer.h"

#include "sim/stationserver/StationServer.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <QVariant>
#include <httplib.h>
#include <openssl/crypto.h>

#include <algorithm>
#include <functional>
#include <stdexcept>

namespace kvsim {

namespace {

// The size test comes first because CRYPTO_memcmp reads the same length from both buffers. Its
// running time does not depend on where the contents differ.
bool sameSecret(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

// Runs statements on the store from the calling thread.
void runSql(const QString& database, const std::function<void(QSqlQuery&)>& work)
{
    // Qt connection names are global to the process and a connection belongs to the thread that
    // made it, so each call opens its own under a fresh name.
    const QString name = QStringLiteral("updateserver-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(database);
        if (!db.open())
            throw std::runtime_error(db.lastError().text().toStdString());
        QSqlQuery q(db);
        work(q);
    }
    // The inner block has ended, so db and q are destroyed; removing a connection still in use
    // makes Qt warn and leaves queries broken.
    QSqlDatabase::removeDatabase(name);
}

void exec(QSqlQuery& q, const QString& sql, const QVariantList& values = {})
{
    if (!q.prepare(sql))
        throw std::runtime_error(q.lastError().text().toStdString());
    // Values bind by position, so their order must match the question marks in the statement.
    for (const QVariant& v : values)
        q.addBindValue(v);
    if (!q.exec())
        throw std::runtime_error(q.lastError().text().toStdString());
}

} // namespace

UpdateServer::UpdateServer(UpdateServerSettings s)
    : s_(std::move(s))
{
}

UpdateServer::~UpdateServer() { stop(); }

QString UpdateServer::fileAddress() const
{
    return QStringLiteral("%1://127.0.0.1:%2").arg(s_.certFile.isEmpty() ? QStringLiteral("http") : QStringLiteral("https")).arg(filePort_);
}

bool UpdateServer::start(int sqlPort, int filePort)
{
    // Makes a repeated start() begin from nothing, as a thread that is still joinable must not be
    // assigned over.
    stop();
    QDir().mkpath(s_.folder);
    // A store error leaves start() as an exception from runSql(), not as a false result.
    runSql(s_.database, [](QSqlQuery& q) {
        exec(q, QStringLiteral("create table if not exists VERSOES (APP varchar(50) not null, VERSAO varchar(20), "
                               "SHA256 varchar(64))"));
        exec(q, QStringLiteral("create table if not exists FTP (ENDERECO varchar(200), USUARIO varchar(100), "
                               "SENHA varchar(100))"));
    });

    StationServerSettings ss;
    ss.database = s_.database;
    ss.user = s_.sqlUser;
    ss.password = s_.sqlPassword;
    ss.certFile = s_.certFile;
    ss.keyFile = s_.keyFile;
    // ss.driver keeps its QSQLITE default, so this server opens the same file that runSql()
    // writes.
    sql_ = std::make_unique<StationServer>(ss);
    sqlPort_ = sql_->start(sqlPort);
    if (sqlPort_ < 0)
        return false;
    {
        // Any answer shows its loop runs; stopping it before then would hang.
        httplib::Client probe(QStringLiteral("%1://127.0.0.1:%2")
                                  .arg(s_.certFile.isEmpty() ? QStringLiteral("http") : QStringLiteral("https"))
                                  .arg(sqlPort_)
                                  .toStdString());
        probe.enable_server_certificate_verification(false); // liveness only
        probe.set_connection_timeout(5);
        if (!probe.Get("/ping"))
            return false;
    }

    if (s_.certFile.isEmpty())
        files_ = std::make_unique<httplib::Server>();
    else
        files_ = std::make_unique<httplib::SSLServer>(s_.certFile.toLocal8Bit().constData(), s_.keyFile.toLocal8Bit().constData());
    // An SSLServer is invalid when its certificate or key cannot be loaded.
    if (!files_->is_valid())
        return false;

    // The whole header value is built once and compared as text: user a with password b gives
    // "Basic YTpi".
    const std::string expected =
        "Basic " + (s_.fileUser + QLatin1Char(':') + s_.filePassword).toUtf8().toBase64().toStdString();
    // GET (and HEAD, which the library routes here) of any published file.
    files_->Get("/(.*)", [this, expected](const httplib::Request& req, httplib::Response& res) {
        if (!sameSecret(req.get_header_value("Authorization"), expected)) {
            res.status = 401;
            res.set_header("WWW-Authenticate", "Basic realm=\"atualizacao\"");
            return;
        }
        const QString rel = QString::fromStdString(req.matches[1]);
        if (rel.isEmpty()) { // the account's root: the login check
            res.status = 200;
            return;
        }
        if (rel.split(QLatin1Char('/')).contains(QStringLiteral(".."))) {
            res.status = 400;
            return;
        }
        QFile f(QDir(s_.folder).filePath(rel));
        if (!f.open(QIODevice::ReadOnly)) {
            res.status = 404;
            return;
        }
        // The content provider runs after this handler has returned, so the bytes are shared with
        // the lambda to stay alive until the transfer ends.
        auto data = std::make_shared<QByteArray>(f.readAll());
        if (req.method == "GET")
            ++downloads_;
        // Copied once per request, so a later setCorteApos() does not affect a transfer already
        // under way.
        const qint64 corte = corte_;
        res.status = 200;
        res.set_content_provider(size_t(data->size()), "application/octet-stream",
                                 [data, corte](size_t offset, size_t length, httplib::DataSink& sink) {
                                     // With corte 100000 and a 200000-byte file, the calls send
                                     // 65536 and then 34464 bytes, and the third, at offset
                                     // 100000, aborts. The full size was announced, so the client
                                     // can tell the body is short. A file no longer than corte
                                     // arrives whole.
                                     if (corte > 0 && qint64(offset) >= corte)
                                         return false; // drop the connection mid-file
                                     size_t n = std::min<size_t>(length, 64 * 1024);
                                     if (corte > 0)
                                         n = std::min<size_t>(n, size_t(corte - qint64(offset)));
                                     sink.write(data->constData() + offset, n);
                                     return true;
                                 });
    });

    // Binding here rather than in the thread makes the chosen port, or the failure, known before
    // start() goes on.
    filePort_ = filePort == 0 ? files_->bind_to_any_port("127.0.0.1") : (files_->bind_to_port("127.0.0.1", filePort) ? filePort : -1);
    if (filePort_ < 0)
        return false;
    thread_ = std::thread([this] { files_->listen_after_bind(); });
    // Without this wait, an early stop() could reach the server before its loop runs and then
    // block in join().
    while (!files_->is_running())
        std::this_thread::yield();
    // Comes last because fileAddress() needs the final filePort_, and the row should not point to
    // a server that is not yet listening.
    publicarConta(fileAddress(), s_.fileUser, s_.filePassword);
    return true;
}

void UpdateServer::stop()
{
    // files_ can exist without a thread when start() failed before listening. The join must
    // precede the reset, since the thread is still using the server.
    if (files_ && thread_.joinable()) {
        files_->stop();
        thread_.join();
    }
    files_.reset();
    sql_.reset();
}

void UpdateServer::publicar(const QString& app, const QString& versao, const QString& remotePath, const QByteArray& bytes)
{
    const QString path = QDir(s_.folder).filePath(remotePath);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    // A short write counts as a failure too, so no version row is published for a truncated file.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write published file");
    // Closing flushes the bytes before the version row announces them. An empty app stores the
    // file alone.
    f.close();
    if (!app.isEmpty())
        publicarVersao(app, versao, QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex()));
}

void UpdateServer::publicarVersao(const QString& app, const QString& versao, const QString& sha256)
{
    runSql(s_.database, [&](QSqlQuery& q) {
        // APP has no unique key, so deleting first is what keeps a single row per app.
        exec(q, QStringLiteral("delete from VERSOES where APP = ?"), {app});
        exec(q, QStringLiteral("insert into VERSOES (APP, VERSAO, SHA256) values (?, ?, ?)"), {app, versao, sha256});
    });
}

void UpdateServer::publicarConta(const QString& endereco, const QString& usuario, const QString& senha)
{
    runSql(s_.database, [&](QSqlQuery& q) {
        // Clears the whole table, so the new account is its one row.
        exec(q, QStringLiteral("delete from FTP"));
        exec(q, QStringLiteral("insert into FTP (ENDERECO, USUARIO, SENHA) values (?, ?, ?)"), {endereco, usuario, senha});
    });
}

void UpdateServer::executar(const QString& sql)
{
    runSql(s_.database, [&](QSqlQuery& q) { exec(q, sql); });
}

} // namespace kvsim
