#pragma once
// The NFC-e management screen over a demo store, with the emission service
// stand-in answering on its own timer while the screen waits under the
// fake clock.
#include "backoffice/uFormConsultaNFCE.h"
#include "db/DemoStore.h"
#include "platform/DataSet.h"
#include "sale/EnvioNFCe.h"
#include "sale/ImpressoraVenda.h"
#include "sale/ParametrosVenda.h"
#include "sim/emissor/Emissor.h"
#include "support/DbTestSupport.h"
#include "support/FakeClock.h"
#include "support/ScriptedOperator.h"
#include "support/TestStation.h"

#include <QItemSelectionModel>
#include <QPushButton>
#include <QTableView>
#include <gtest/gtest.h>

class NFCeTelaFixture : public ::testing::TestWithParam<kv::db::Engine> {
protected:
    kvtest::FakeClock clock;
    kvtest::TestStation st;
    kvtest::ScriptedOperator op;
    std::unique_ptr<kvtest::TestStore> store;
    std::unique_ptr<kv::db::Connection> db;
    TParametrosVenda par;
    std::unique_ptr<TImpressoraVenda> imp;
    std::unique_ptr<TEnvioNFCe> envio;
    std::unique_ptr<kvsim::Emissor> emissor;
    const QString kSerial = QStringLiteral("PDV-A");

    void SetUp() override
    {
        // Without the engine the pointers below stay null, so a test must check store before using
        // them.
        store = kvtest::TestStore::forTest(GetParam());
        if (!store)
            return;
        db = store->connect();
        kv::storedb::applyStoreSchema(*db);
        kv::storedb::fillDemoStore(*db);
        db->execute(QStringLiteral("insert into PRODUTOS (ID, DESCRICAO, NCM, UNIDADE, VALOR_VENDA) "
                                   "values (990001, 'PRODUTO TESTE', '61091000', 'UN', 1)"));
        // Written before ConfigurarImpressora() is given this folder; the port it names is a file
        // there, where a test can look at the printed text.
        st.write(QStringLiteral("ConfigGeral.ini"),
                 (QStringLiteral("[PDV]\nTIPOIMP=2\nIMPMODELO=1\nIMPPORTA=") + st.file(QStringLiteral("danfe.txt")) + u'\n')
                     .toUtf8());
        imp = std::make_unique<TImpressoraVenda>();
        imp->ConfigurarImpressora(st.path(), 0, {});
        envio = std::make_unique<TEnvioNFCe>(*db, par, *imp);
        envio->Serial = kSerial;
        envio->tmpCadastro.Abrir();
        kvsim::EmissorSettings s;
        s.store = store->settings();
        s.intervaloMs = 200;
        emissor = std::make_unique<kvsim::Emissor>(s);
        emissor->start();
    }

    void TearDown() override
    {
        emissor.reset();
        envio.reset();
        imp.reset();
        db.reset();
        store.reset();
    }

    // Hands out plain pointers to the fixture's own members, so a screen built from them must be
    // gone before TearDown().
    TServicosConsultaNFCE servicos()
    {
        TServicosConsultaNFCE s;
        s.Conexao = db.get();
        s.Serial = kSerial;
        s.Envio = envio.get();
        s.Impressora = imp.get();
        s.Parametros = &par;
        s.Relogio = &clock.clock();
        s.PastaPrograma = st.path();
        return s;
    }

    std::unique_ptr<TFormConsultaNFCE> abrir(const TServicosConsultaNFCE& s)
    {
        auto f = std::make_unique<TFormConsultaNFCE>(s);
        f->show();
        return f;
    }

    // Lists the day and makes row `linha` the selected one.
    static void selecionar(TFormConsultaNFCE& f, int linha = 0)
    {
        // The search fills the list, so it must come before the count. The assertion ends only
        // this helper, not the calling test, when row linha does not exist.
        f.btnPesquisa->click();
        ASSERT_GT(f.qryConsultaNFCE().recordCount(), linha);
        f.GridAb->selectionModel()->setCurrentIndex(f.GridAb->model()->index(linha, 0),
                                                    QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
};
