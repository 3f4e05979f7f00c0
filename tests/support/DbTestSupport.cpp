/*
 * Gives each test a database of its own on the engine it asks for and removes it afterwards.
 * TestStore::forTest picks the kind of store, whose constructor fills settings_, and connect opens
 * connections from those settings. StoreTest wraps this for fixtures, closing its connection
 * before the store goes. Without a PostgreSQL server the test is skipped, or fails where one is
 * required.
 */
#include "support/DbTestSupport.h"

#include "support/TestStation.h"

#include <QDir>
#include <QTemporaryDir>
#include <QUuid>

namespace kvtest {

namespace {

using kv::db::Connection;
using kv::db::ConnectionSettings;
using kv::db::Engine;

// The database file lives in a temporary folder that is deleted with this object, so connections
// should be closed before it.
class SqliteStore : public TestStore {
public:
    SqliteStore()
    {
        if (!dir_.isValid())
            throw std::runtime_error("cannot create a temporary folder for the test store");
        settings_.engine = Engine::SQLite;
        settings_.database = QDir(dir_.path()).filePath(QStringLiteral("store.db"));
    }

private:
    QTemporaryDir dir_;
};

ConnectionSettings pgServerSettings(const PgTestServer& server, const QString& database)
{
    ConnectionSettings s;
    s.engine = Engine::PostgreSQL;
    s.host = server.host;
    s.port = server.port;
    s.user = server.user;
    s.password = server.password;
    s.database = database;
    s.connectTimeoutSec = 10;
    return s;
}

class PgStore : public TestStore {
public:
    explicit PgStore(const PgTestServer& server)
        : server_(server)
    {
        // Generated here, never from outside: safe to place as a name.
        name_ = QStringLiteral("kvt_") + QUuid::createUuid().toString(QUuid::Id128);
        // CREATE DATABASE needs a session on some existing database, hence the one to "postgres".
        // template0 accepts an encoding that differs from the server's default.
        Connection admin;
        admin.open(pgServerSettings(server_, QStringLiteral("postgres")));
        admin.exec(QStringLiteral("CREATE DATABASE %1 ENCODING 'UTF8' TEMPLATE template0").arg(name_));
        settings_ = pgServerSettings(server_, name_);
    }

    ~PgStore() override
    {
        // An exception leaving a destructor would end the whole test program, so a failed drop is
        // recorded as a test failure instead. FORCE ends sessions still open on the database,
        // which would otherwise block the drop.
        try {
            Connection admin;
            admin.open(pgServerSettings(server_, QStringLiteral("postgres")));
            admin.exec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(name_));
        } catch (const std::exception& e) {
            ADD_FAILURE() << "could not drop test database: " << e.what();
        }
    }

private:
    PgTestServer server_;
    QString name_;
};

} // namespace

// Each call opens a new connection owned by the caller.
std::unique_ptr<Connection> TestStore::connect(const QString& name) const
{
    auto c = std::make_unique<Connection>();
    c->open(settings_, name);
    return c;
}

std::unique_ptr<TestStore> TestStore::sqlite()
{
    return std::make_unique<SqliteStore>();
}

std::unique_ptr<TestStore> TestStore::postgres()
{
    const PgTestServer server = PgTestServer::fromEnvironment();
    if (!server.available())
        return nullptr;
    return std::make_unique<PgStore>(server);
}

QString pgMissingMessage()
{
    return QStringLiteral("no PostgreSQL test server: run scripts/pg-server start DIR and "
                          "export the KV_TEST_PG* settings it prints");
}

std::unique_ptr<TestStore> TestStore::forTest(Engine engine)
{
    if (engine == Engine::SQLite)
        return sqlite();
    auto store = postgres();
    if (store)
        return store;
    // Fatal failure or skip: either way a fixture's test body does not run.
    if (PgTestServer::required())
        [] { FAIL() << pgMissingMessage().toStdString() << " (KV_REQUIRE_PG=1)"; }();
    else
        [] { GTEST_SKIP() << pgMissingMessage().toStdString(); }();
    // FAIL and GTEST_SKIP return without a value, which this function cannot do, so they run
    // inside lambdas and control still arrives here.
    return nullptr;
}

void StoreTest::SetUp()
{
    store_ = TestStore::forTest(engine());
    // db_ stays empty here, and TearDown copes with that.
    if (!store_)
        return;
    db_ = store_->connect();
}

void StoreTest::TearDown()
{
    db_.reset();
    store_.reset();
}

// GoogleTest accepts only letters, digits and underscores in these suffixes.
std::string engineName(const ::testing::TestParamInfo<Engine>& info)
{
    switch (info.param) {
    case Engine::SQLite: return "SQLite";
    case Engine::PostgreSQL: return "PostgreSQL";
    case Engine::SqlServer: return "SqlServer";
    }
    return "Unknown";
}

} // namespace kvtest
