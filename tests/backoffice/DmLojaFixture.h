#pragma once
// The main data module on a fresh store of each engine: schema applied, the
// server's date as the fiscal date, station PDV-1, the station folder a
// temporary one. Nothing else is in the store. With PostgreSQL missing,
// store stays null and the tests return at once.
#include "core/ConexoesEstacao.h"
#include "core/ServicosLoja.h"
#include "core/TabelasTrabalho.h"
#include "core/udmPrincipal.h"
#include "db/StoreSchema.h"
#include "platform/Database.h"
#include "platform/StationPaths.h"
#include "support/DbTestSupport.h"
#include "support/ScriptedOperator.h"
#include "support/TestStation.h"

#include <gtest/gtest.h>
#include <memory>

class DmLoja : public ::testing::TestWithParam<kv::db::Engine> {
protected:
    kvtest::TestStation st;
    kvtest::ScriptedOperator op;
    std::unique_ptr<kvtest::TestStore> store;
    std::unique_ptr<Tdm> d;
    QDate hoje;

    void SetUp() override
    {
        store = kvtest::TestStore::forTest(GetParam());
        if (!store)
            return;
        kv::setStationFolder(st.path());
        d = std::make_unique<Tdm>(nullptr);
        d->Conexoes().Conexao.open(store->settings());
        kv::storedb::applyStoreSchema(d->Conexoes().Conexao);
        d->Servicos().AtualizaDataHora();
        hoje = d->Servicos().DataHoje();
        d->Valores().vDataECF = hoje;
        d->Valores().FSerie = QStringLiteral("PDV-1");
    }
    void TearDown() override
    {
        d.reset();
        store.reset();
        kv::setStationFolder({});
    }
};
