#pragma once
// A station folder with an empty store on SQLite (the schema applied) and
// the data module open on it; each benchmark fills what it measures.

#include "core/udmPrincipal.h"
#include "db/StoreSchema.h"
#include "platform/Database.h"
#include "platform/StationPaths.h"

#include <QTemporaryDir>

#include <memory>

namespace kvbench {

struct LojaBench {
    QTemporaryDir dir;
    std::unique_ptr<Tdm> d;

    LojaBench()
    {
        kv::setStationFolder(dir.path());
        d = std::make_unique<Tdm>(nullptr);
        dm = d.get();
        kv::db::ConnectionSettings s;
        s.engine = kv::db::Engine::SQLite;
        s.database = dir.filePath(QStringLiteral("loja.db"));
        d->Conexao.open(s);
        kv::storedb::applyStoreSchema(d->Conexao);
        d->vCaminho = dir.path();
    }
    ~LojaBench()
    {
        dm = nullptr;
        d.reset();
        kv::setStationFolder({});
    }
    LojaBench(const LojaBench&) = delete;
    LojaBench& operator=(const LojaBench&) = delete;
};

} // namespace kvbench
