#pragma once
// Stores for the benchmarks, empty with the schema applied; each benchmark
// fills what it measures.

#include "core/ConexoesEstacao.h"
#include "core/ServicosLoja.h"
#include "core/TabelasTrabalho.h"
#include "core/udmPrincipal.h"
#include "db/StoreSchema.h"
#include "platform/Database.h"
#include "platform/StationPaths.h"

#include <QTemporaryDir>

#include <memory>

namespace kvbench {

// Only the store: an empty SQLite file with the schema applied.
struct LojaSQLite {
    QTemporaryDir dir;
    kv::db::Connection c;

    LojaSQLite()
    {
        kv::db::ConnectionSettings s;
        s.engine = kv::db::Engine::SQLite;
        s.database = dir.filePath(QStringLiteral("loja.db"));
        c.open(s);
        kv::storedb::applyStoreSchema(c);
    }
};

// A station folder with such a store and the data module open on it.
struct LojaBench {
    QTemporaryDir dir;
    std::unique_ptr<Tdm> d;

    LojaBench()
    {
        kv::setStationFolder(dir.path());
        d = std::make_unique<Tdm>(nullptr);
        kv::db::ConnectionSettings s;
        s.engine = kv::db::Engine::SQLite;
        s.database = dir.filePath(QStringLiteral("loja.db"));
        d->Conexoes().Conexao.open(s);
        kv::storedb::applyStoreSchema(d->Conexoes().Conexao);
        d->Valores().vCaminho = dir.path();
    }
    ~LojaBench()
    {
        d.reset();
        kv::setStationFolder({});
    }
    LojaBench(const LojaBench&) = delete;
    LojaBench& operator=(const LojaBench&) = delete;
};

} // namespace kvbench
