/*
 * Points the process-wide station folder at a fresh temporary directory for the life of one
 * object, and reads the PostgreSQL test settings from the environment.
 */
#include "support/TestStation.h"
#include "platform/StationPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <stdexcept>

namespace kvtest {

TestStation::TestStation()
    : previous_(kv::stationFolder())
{
    if (!dir_.isValid())
        throw std::runtime_error("cannot create a temporary station folder");
    // Changed only after the check: a constructor that throws gets no destructor call to put the
    // old folder back.
    kv::setStationFolder(dir_.path());
}

TestStation::~TestStation()
{
    // Runs before dir_ deletes the directory, so the setting does not name a removed folder.
    kv::setStationFolder(previous_);
}

QString TestStation::path() const { return dir_.path(); }

QString TestStation::file(const QString& relative) const
{
    return QDir(dir_.path()).filePath(relative);
}

void TestStation::write(const QString& relative, const QByteArray& bytes) const
{
    const QString p = file(relative);
    QDir().mkpath(QFileInfo(p).absolutePath());
    QFile f(p);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error("cannot write test file " + p.toStdString());
    f.write(bytes);
}

QByteArray TestStation::read(const QString& relative) const
{
    QFile f(file(relative));
    // A missing file reads as empty, just like an empty one, while write() throws on failure.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

bool PgTestServer::required()
{
    return qgetenv("KV_REQUIRE_PG") == "1";
}

PgTestServer PgTestServer::fromEnvironment()
{
    PgTestServer s;
    s.host = qEnvironmentVariable("KV_TEST_PGHOST");
    bool ok = false;
    const int port = qEnvironmentVariable("KV_TEST_PGPORT").toInt(&ok);
    // An unset or non-numeric port keeps the default 5432.
    if (ok)
        s.port = port;
    s.user = qEnvironmentVariable("KV_TEST_PGUSER", "postgres");
    s.password = qEnvironmentVariable("KV_TEST_PGPASSWORD");
    return s;
}

} // namespace kvtest
