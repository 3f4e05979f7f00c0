#pragma once
// Fresh stores for database tests: a SQLite file in a temporary folder, or a
// uniquely named PostgreSQL database on the test server (dropped afterwards),
// so tests can run in parallel processes.
//
//   class MyTest : public kvtest::StoreTest {};
//   TEST_P(MyTest, Something) { db().exec(...); auto other = connect(); }
//   KV_INSTANTIATE_STORE_TEST(MyTest);           // SQLite and PostgreSQL
//
// Without a configured PostgreSQL server the PostgreSQL cases skip, or fail
// when KV_REQUIRE_PG=1.
#include "platform/Database.h"
#include "support/TestStation.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace kvtest {

class TestStore {
public:
    virtual ~TestStore() = default;
    const kv::db::ConnectionSettings& settings() const { return settings_; }
    // An open connection to the store (name unique unless given).
    std::unique_ptr<kv::db::Connection> connect(const QString& name = {}) const;

    static std::unique_ptr<TestStore> sqlite();
    // Throws when the server is configured but the database cannot be made;
    // nullptr when no server is configured.
    static std::unique_ptr<TestStore> postgres();
    // Either of the above; for PostgreSQL without a server it records a skip
    // (or a failure when a server is required) and returns nullptr.
    static std::unique_ptr<TestStore> forTest(kv::db::Engine engine);

protected:
    kv::db::ConnectionSettings settings_;
};

// The message given when PostgreSQL tests find no server.
QString pgMissingMessage();

class StoreTest : public ::testing::TestWithParam<kv::db::Engine> {
protected:
    void SetUp() override;
    void TearDown() override;

    kv::db::Engine engine() const { return GetParam(); }
    kv::db::Connection& db() { return *db_; }
    const kv::db::ConnectionSettings& settings() const { return store_->settings(); }
    std::unique_ptr<kv::db::Connection> connect() const { return store_->connect(); }

private:
    std::unique_ptr<TestStore> store_;
    std::unique_ptr<kv::db::Connection> db_;
};

std::string engineName(const ::testing::TestParamInfo<kv::db::Engine>& info);

} // namespace kvtest

#define KV_INSTANTIATE_STORE_TEST(Suite)                                                      \
    INSTANTIATE_TEST_SUITE_P(Engines, Suite,                                                  \
                             ::testing::Values(kv::db::Engine::SQLite, kv::db::Engine::PostgreSQL), \
                             ::kvtest::engineName)

// In a test body: declares 'var' as a fresh store of the engine, or ends the
// test (skipped or failed) when PostgreSQL is not at hand.
#define KV_TEST_STORE(var, engine)                                  \
    auto var = ::kvtest::TestStore::forTest(engine);                \
    if (!var)                                                       \
    return
