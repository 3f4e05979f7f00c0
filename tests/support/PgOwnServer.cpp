/*
 * Runs a PostgreSQL server of the test's own through a shell script, letting the test restart,
 * halt and resume it. start launches it in a temporary folder and reads the port from the script's
 * output; later commands name the same folder to reach the same server. Connections go to that
 * port on loopback, and the destructor stops the server.
 */
#include "support/PgOwnServer.h"

#include "platform/Database.h"

#include "support/TestStation.h"

#include <QProcess>
#include <QRegularExpression>

namespace kvtest {

namespace {

bool runScript(const QStringList& args, QString& out)
{
    QProcess p;
    // Merging the channels puts error messages into the same text as the output, so callers can
    // quote them as the reason.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("bash"), QStringList{QStringLiteral(KV_PG_SERVER_SCRIPT)} + args);
    // pg_ctl waits at most 60 s itself; this bound only covers a hung shell.
    const bool done = p.waitForFinished(120000);
    out = QString::fromLocal8Bit(p.readAll());
    return done && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

} // namespace

std::unique_ptr<PgOwnServer> PgOwnServer::start(QString& why)
{
    // When PostgreSQL tests are required, the start is tried even with no server configured.
    if (!PgTestServer::fromEnvironment().available() && !PgTestServer::required()) {
        why = QStringLiteral("no PostgreSQL tests here (KV_TEST_PGHOST not set)");
        return nullptr;
    }
    std::unique_ptr<PgOwnServer> s(new PgOwnServer);
    if (!s->dir_.isValid()) {
        why = QStringLiteral("cannot create a folder for the server");
        return nullptr;
    }
    QString out;
    if (!runScript({QStringLiteral("start"), s->dir_.path()}, out)) {
        // The reason is put together first because the clean-up stop overwrites the output text.
        why = QStringLiteral("scripts/pg-server start failed: ") + out.trimmed();
        runScript({QStringLiteral("stop"), s->dir_.path()}, out);
        return nullptr;
    }
    const auto m = QRegularExpression(QStringLiteral("KV_TEST_PGPORT=(\\d+)")).match(out);
    s->port_ = m.captured(1).toInt();
    // Without a match the captured text is empty and converts to 0, so this catches it too.
    // Returning destroys s, whose destructor stops the server.
    if (s->port_ <= 0) {
        why = QStringLiteral("scripts/pg-server printed no port: ") + out.trimmed();
        return nullptr;
    }
    return s;
}

PgOwnServer::~PgOwnServer()
{
    QString out;
    runScript({QStringLiteral("stop"), dir_.path()}, out);
}

kv::db::ConnectionSettings PgOwnServer::settings(const QString& database) const
{
    kv::db::ConnectionSettings s;
    s.engine = kv::db::Engine::PostgreSQL;
    s.host = QStringLiteral("127.0.0.1");
    s.port = port_;
    s.user = QStringLiteral("postgres");
    s.database = database;
    s.connectTimeoutSec = 5;
    return s;
}

std::unique_ptr<kv::db::Connection> PgOwnServer::connect(const QString& database) const
{
    auto c = std::make_unique<kv::db::Connection>();
    c->open(settings(database));
    return c;
}

void PgOwnServer::createDatabase(const QString& name) const
{
    // A database name cannot be a bound parameter, so it is put into the text; unquoted,
    // PostgreSQL folds it to lower case. template0 accepts an encoding that differs from the
    // server's default.
    connect()->exec(QStringLiteral("CREATE DATABASE %1 ENCODING 'UTF8' TEMPLATE template0").arg(name));
}

bool PgOwnServer::run(const QString& verb)
{
    QString out;
    const bool ok = runScript({verb, dir_.path()}, out);
    // A success clears the message left by an earlier failure.
    error_ = ok ? QString() : out.trimmed();
    return ok;
}

bool PgOwnServer::restart() { return run(QStringLiteral("restart")); }
bool PgOwnServer::halt() { return run(QStringLiteral("halt")); }
bool PgOwnServer::resume() { return run(QStringLiteral("resume")); }

} // namespace kvtest
