#pragma once
// A throw-away station folder for one test: created empty in a temporary
// directory, made the current station folder, removed afterwards.
#include <QString>
#include <QTemporaryDir>
#include <QByteArray>

namespace kvtest {

class TestStation {
public:
    TestStation();
    ~TestStation();
    TestStation(const TestStation&) = delete;
    TestStation& operator=(const TestStation&) = delete;

    QString path() const;                       // the folder
    QString file(const QString& relative) const; // path of a file in it
    // Writes a file (creating its folders) with the bytes given as they stand.
    void write(const QString& relative, const QByteArray& bytes) const;
    QByteArray read(const QString& relative) const;

private:
    QTemporaryDir dir_;
    QString previous_;
};

// Connection settings of the PostgreSQL server for tests, from KV_TEST_PGHOST,
// KV_TEST_PGPORT, KV_TEST_PGUSER, KV_TEST_PGPASSWORD. Empty host: no server.
struct PgTestServer {
    QString host;
    int port = 5432;
    QString user;
    QString password;
    bool available() const { return !host.isEmpty(); }
    // When KV_REQUIRE_PG=1 a test that finds no server must fail, not skip.
    static bool required();
    static PgTestServer fromEnvironment();
};

} // namespace kvtest
