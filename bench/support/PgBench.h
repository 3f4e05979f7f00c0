#pragma once
// A PostgreSQL database of its own for a benchmark, on the server the tests
// use (KV_TEST_PGHOST and friends).
#include "platform/Database.h"
#include "support/TestStation.h"

#include <QUuid>
#include <memory>

namespace kvbench {

// A database of its own on the configured server, dropped at the end.
class PgBenchStore {
public:
    PgBenchStore()
    {
        const auto server = kvtest::PgTestServer::fromEnvironment();
        settings_.engine = kv::db::Engine::PostgreSQL;
        settings_.host = server.host;
        settings_.port = server.port;
        settings_.user = server.user;
        settings_.password = server.password;
        settings_.database = QStringLiteral("postgres");
        // Generated here: safe to place as a name.
        name_ = QStringLiteral("kvb_") + QUuid::createUuid().toString(QUuid::Id128);
        kv::db::Connection admin;
        admin.open(settings_);
        admin.exec(QStringLiteral("CREATE DATABASE %1 ENCODING 'UTF8' TEMPLATE template0").arg(name_));
        settings_.database = name_;
    }
    ~PgBenchStore()
    {
        try {
            kv::db::Connection admin;
            auto s = settings_;
            s.database = QStringLiteral("postgres");
            admin.open(s);
            admin.exec(QStringLiteral("DROP DATABASE IF EXISTS %1").arg(name_));
        } catch (...) {
        }
    }
    const kv::db::ConnectionSettings& settings() const { return settings_; }
    std::unique_ptr<kv::db::Connection> connect() const
    {
        auto c = std::make_unique<kv::db::Connection>();
        c->open(settings_);
        return c;
    }

private:
    kv::db::ConnectionSettings settings_;
    QString name_;
};

} // namespace kvbench
