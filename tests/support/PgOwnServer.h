#pragma once
// A PostgreSQL server of one test's own (scripts/pg-server on a free loopback
// port), for tests that restart or stop the server: the shared test server
// serves other tests at the same time and must never go away under them.
//
//   KV_OWN_PG(srv);                    // skips (or fails when required) without PostgreSQL
//   auto c = srv->connect();
//   ASSERT_TRUE(srv->restart());       // pg_ctl restart -m immediate
#include "platform/DatabaseFwd.h"
#include "platform/DbError.h"
#include "support/TestStation.h"

#include <QString>
#include <QTemporaryDir>
#include <memory>

namespace kvtest {

class PgOwnServer {
public:
    // Starts one when the PostgreSQL tests are on (KV_TEST_PGHOST set or
    // KV_REQUIRE_PG=1); nullptr otherwise, with the reason in 'why'.
    static std::unique_ptr<PgOwnServer> start(QString& why);
    ~PgOwnServer();

    // The server's "postgres" database, or another one made by createDatabase.
    kv::db::ConnectionSettings settings(const QString& database = QStringLiteral("postgres")) const;
    std::unique_ptr<kv::db::Connection> connect(const QString& database = QStringLiteral("postgres")) const;
    void createDatabase(const QString& name) const;

    // Each returns once pg_ctl is done (bounded by its own time-out); false
    // with the script's output in lastError() when it failed.
    bool restart(); // immediate mode: every session is cut
    bool halt();    // immediate stop, data kept
    bool resume();  // starts a halted server again on the same port
    QString lastError() const { return error_; }

private:
    PgOwnServer() = default;
    bool run(const QString& verb);
    QTemporaryDir dir_;
    int port_ = 0;
    QString error_;
};

} // namespace kvtest

#define KV_OWN_PG(var)                                                         \
    QString var##Why;                                                          \
    auto var = ::kvtest::PgOwnServer::start(var##Why);                         \
    if (!var) {                                                                \
        if (::kvtest::PgTestServer::required())                                \
            FAIL() << var##Why.toStdString() << " (KV_REQUIRE_PG=1)";          \
        GTEST_SKIP() << var##Why.toStdString();                                \
    }
