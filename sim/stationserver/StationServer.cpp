/*
 * Runs a small HTTP or HTTPS server that executes SQL posted as JSON against a database and
 * returns columns, rows and affected count as JSON. start() builds the server, registers the
 * handlers, binds the port and hands the accept loop to a thread; stop() ends that loop and joins
 * the thread. Both handlers count the request and then check Basic credentials before doing
 * anything else. A single worker serves the requests, so the database connection opened by the
 * first authorized statement is reused by later ones without locking.
 */
#include "sim/stationserver/StationServer.h"

#include "platform/Database.h"
#include "platform/DatabaseLink.h"
#include "platform/RemoteSqlClient.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QUuid>
#include <chrono>
#include <httplib.h>
#include <openssl/crypto.h>

namespace kvsim {

namespace {

// Lengths are compared first because CRYPTO_memcmp reads the same number of bytes from both sides;
// its running time does not depend on where the contents differ.
bool sameSecret(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

void json(httplib::Response& res, int status, const QJsonObject& o)
{
    res.status = status;
    res.set_content(QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString(), "application/json; charset=utf-8");
}

} // namespace

StationServer::StationServer(StationServerSettings s)
    : s_(std::move(s))
{
}

StationServer::~StationServer() { stop(); }

// Returns the bound port, or -1 when the server is not valid or the bind fails. Calling it on a
// running server stops that one first.
int StationServer::start(int port, const QString& address)
{
    stop();
    if (s_.certFile.isEmpty())
        srv_ = std::make_unique<httplib::Server>();
    else
        srv_ = std::make_unique<httplib::SSLServer>(s_.certFile.toLocal8Bit().constData(),
                                                    s_.keyFile.toLocal8Bit().constData());
    if (!srv_->is_valid()) {
        srv_.reset();
        return -1;
    }
    // One worker: the store connection lives in that thread.
    srv_->new_task_queue = [] { return new httplib::ThreadPool(1); };
    // A fresh name per start, since each start brings a new worker thread and a Qt SQL connection
    // may only be used in the thread that created it.
    const QString connName = QStringLiteral("stationserver-") + QUuid::createUuid().toString(QUuid::WithoutBraces);

    // Builds the whole expected header and compares it as text: user "a" with password "b" gives
    // "Basic YTpi".
    auto authorized = [this](const httplib::Request& req) {
        const std::string expected =
            "Basic " + (s_.user + QLatin1Char(':') + s_.password).toUtf8().toBase64().toStdString();
        return sameSecret(req.get_header_value("Authorization"), expected);
    };

    srv_->Get("/ping", [this, authorized](const httplib::Request& req, httplib::Response& res) {
        ++requests_;
        if (!authorized(req))
            return json(res, 401, {{QStringLiteral("error"), QStringLiteral("não autorizado")}});
        json(res, 200, {{QStringLiteral("ok"), true}});
    });

    srv_->Post("/sql", [this, authorized, connName](const httplib::Request& req, httplib::Response& res) {
        ++requests_;
        if (!authorized(req))
            return json(res, 401, {{QStringLiteral("error"), QStringLiteral("não autorizado")}});
        // The simulated failure comes after the credential check and affects only /sql; /ping
        // still answers 200.
        if (failing_)
            return json(res, 500, {{QStringLiteral("error"), QStringLiteral("falha simulada do servidor")}});
        // Created here rather than in start() so that the connection belongs to the worker thread.
        QSqlDatabase db = QSqlDatabase::contains(connName) ? QSqlDatabase::database(connName)
                                                           : QSqlDatabase::addDatabase(s_.driver, connName);
        if (!db.isOpen()) {
            db.setDatabaseName(s_.database);
            db.setHostName(s_.dbHost);
            // Zero or a negative port leaves the driver's default in place.
            if (s_.dbPort > 0)
                db.setPort(s_.dbPort);
            db.setUserName(s_.dbUser);
            db.setPassword(s_.dbPassword);
            if (!db.open())
                return json(res, 500, {{QStringLiteral("error"), db.lastError().text()}});
        }
        const QJsonObject in = QJsonDocument::fromJson(QByteArray::fromStdString(req.body)).object();
        QSqlQuery q(db);
        // Starts from a new query on each call, so the retry after a reconnect prepares and binds
        // again in the new session. A parameter key "id" binds to the placeholder ":id".
        const auto run = [&] {
            q = QSqlQuery(db);
            if (!q.prepare(in.value(QStringLiteral("sql")).toString()))
                return false;
            const QJsonObject params = in.value(QStringLiteral("params")).toObject();
            for (auto it = params.begin(); it != params.end(); ++it)
                q.bindValue(QLatin1Char(':') + it.key(), it.value().toVariant());
            return q.exec();
        };
        // While the connection still reports open, the failure is put down to the statement and
        // answered with 400, without a retry.
        if (!run()) {
            // A store server that restarted: a new session (a few spaced
            // attempts) and the statement once more.
            if (db.isOpen())
                return json(res, 400, {{QStringLiteral("error"), q.lastError().text()}});
            // Kept now because the reply below reports both the error that lost the connection and
            // the one from reopening it.
            const QString perdida = q.lastError().text();
            // The pause doubles after each failed open: 200, 400, 800, 1600, 3200 ms, 6.2 s in
            // all. Other requests wait meanwhile, as there is one worker.
            for (int i = 0; i < 5 && !db.open(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(200 << i));
            if (!db.isOpen())
                return json(res, 500, {{QStringLiteral("error"), QStringLiteral("%1 (%2 / %3)")
                                                                    .arg(QString::fromUtf8(kv::db::kSemConexao), perdida,
                                                                         db.lastError().text())}});
            if (!run())
                return json(res, 400, {{QStringLiteral("error"), q.lastError().text()}});
        }
        QJsonArray columns;
        const QSqlRecord rec = q.record();
        for (int i = 0; i < rec.count(); ++i)
            columns.append(rec.fieldName(i));
        QJsonArray rows;
        // A statement that is not a select skips the loop and returns empty rows; only then is the
        // affected count taken from the driver.
        while (q.isSelect() && q.next()) {
            QJsonArray row;
            for (int i = 0; i < rec.count(); ++i)
                row.append(kv::remoteSqlJsonValue(q.value(i)));
            rows.append(row);
        }
        json(res, 200, {{QStringLiteral("columns"), columns},
                        {QStringLiteral("rows"), rows},
                        {QStringLiteral("rowsAffected"), q.isSelect() ? 0 : q.numRowsAffected()}});
    });

    // Port 0 lets the system choose a free port, and the chosen number is what the caller gets
    // back.
    port_ = port == 0 ? srv_->bind_to_any_port(address.toStdString())
                      : (srv_->bind_to_port(address.toStdString(), port) ? port : -1);
    if (port_ < 0) {
        srv_.reset();
        return -1;
    }
    thread_ = std::thread([this] { srv_->listen_after_bind(); });
    // stop() only reaches a server that is already running; without this a
    // quick stop leaves the thread blocked in accept() for ever.
    while (!srv_->is_running())
        std::this_thread::yield();
    return port_;
}

// The order matters: the thread uses srv_ inside listen_after_bind(), so it must be joined before
// srv_ is destroyed. Does nothing when no server was started, so repeated calls and the destructor
// are fine.
void StationServer::stop()
{
    if (srv_)
        srv_->stop();
    if (thread_.joinable())
        thread_.join();
    srv_.reset();
}

} // namespace kvsim
