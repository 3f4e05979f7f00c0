// A station killed while the wallet screen waits for a Pix charge, on SQLite
// and PostgreSQL. The station is a child process (this test program run
// again with one test selected) that rings a sale, takes part in cash,
// creates the charge at the provider stand-in and is killed while the
// charge is still open. The test then starts the station again on the same
// folder and store, as often as a real station could be stopped, and checks
// that the charge is either taken into the sale once or cancelled.
#include "EmissorTeste.h"
#include "EstacaoFilho.h"

#include "db/StoreSchema.h"
#include "payment/CarteiraVenda.h"
#include "payment/CobrancaPix.h"
#include "payment/uFormCartPG.h"
#include "pix/KvPIXCD.h"
#include "platform/HttpTransport.h"
#include "platform/Texto.h"
#include "sim/psp/PspStub.h"
#include "support/HttpsStub.h"
#include "support/PspTeste.h"
#include "support/TestStation.h"

#include <QCoreApplication>
#include <QProcess>
#include <QPushButton>
#include <csignal>
#include <gtest/gtest.h>
#include <tuple>

using kv::db::Engine;
using vendatest::Estacao;

namespace {

const char kFilho[] = "KV_PIX_CHILD";
constexpr int kPspDoTeste = 4; // the company row's provider in these tests

} // namespace

// Child side; does nothing in a normal run.
TEST(PixChargeChild, StopsWhileTheChargeWaits)
{
    if (qEnvironmentVariable(kFilho).isEmpty())
        GTEST_SKIP() << "runs only as the child of the Pix charge crash tests";
    kvtest::FakeClock relogio;
    kv::setDefaultHttpCaFile(qEnvironmentVariable("KV_PIX_CA"));
    const QString pasta = qEnvironmentVariable("KV_FECH_DIR");
    Estacao e(vendatest::lojaDoAmbiente(), pasta);
    ASSERT_EQ(e.c->AdicionarItem(S("990001"), 2), TEntradaItem::Resultado::Adicionado) << e.op.lastText().toStdString();
    ASSERT_EQ(e.c->AdicionarItem(S("990002")), TEntradaItem::Resultado::Adicionado);
    ASSERT_EQ(e.c->AdicionarPagamento(1, 20.0), TPagamento::Resultado::Aberto);

    TCarteiraVenda carteira;
    carteira.Config = [] {
        TConfigCarteira c;
        c.ativo = true;
        return c;
    };
    const QString url = qEnvironmentVariable("KV_PIX_URL");
    carteira.Servicos = [&e, pasta, url] {
        TServicosCartPG s;
        s.loja = &e.d->Conexoes().Conexao;
        s.pasta = pasta;
        s.criarPSP = [url](TKvPixCD& cd) { return PspTeste(cd, url); };
        return s;
    };
    carteira.Executar = [](TFormCartPG& f) {
        f.show();
        f.SpeedButton2->click(); // "Receber": the charge is made and waits
        if (f.TimerPix.isActive())
            std::raise(SIGKILL);
        return 0;
    };
    TContextoPagamento ctx;
    ctx.venda = e.venda.get();
    ctx.saldo = ctx.valor = e.c->Saldo();
    ctx.total = 62.5;
    carteira.PagarCarteira(ctx);
    FAIL() << "the child was to be killed while the charge waited: " << e.op.lastText().toStdString();
}

class CobrancaPixInterrompidaTest : public ::testing::TestWithParam<Engine> {
protected:
    kvtest::FakeClock relogio;
    kvtest::TestStation st;
    kvtest::TrustedCA trust;
    std::unique_ptr<kvtest::TestStore> store;
    std::unique_ptr<kvsim::PspStub> psp;

    void SetUp() override
    {
        store = kvtest::TestStore::forTest(GetParam());
        if (!store)
            return;
        auto loja = store->connect();
        kv::storedb::applyStoreSchema(*loja);
        kv::storedb::fillDemoStore(*loja);
        for (const auto& [id, descricao, valor] : {std::tuple{990001, "CAMISETA TESTE", 25.00},
                                                   std::tuple{990002, "QUEIJO TESTE", 12.50}})
            loja->execute(S("insert into PRODUTOS (ID, EAN, NCM, DESCRICAO, UNIDADE, TIPO, VALOR_VENDA, VALOR_CUSTO, "
                            "ESTOQUE, ICMS_STB, ICMS_ALIQ, ICMS_IAT, ICMS_IPPT, INATIVO) values (:id, :ean, '61091000', "
                            ":d, 'UN', '0', :v, 1, 100, 'T', 18, 'A', 'T', 'N')"),
                          {{S("id"), id}, {S("ean"), QString::number(id)}, {S("d"), S(descricao)}, {S("v"), valor}});
        loja->execute(S("update CONTRIBUINTE set PIX_CLIENTID = 'kv-client', PIX_TIPOPSP = :psp"),
                      {{S("psp"), kPspDoTeste}});
        const int usuario = loja->scalar(S("select ID from USUARIO where NOMEUSUARIO = 'CAIXA'")).toInt();
        Estacao e(store->settings(), st.path());
        loja->execute(S("insert into CAIXA (ID_USUARIO, DATA) values (:u, :d)"),
                      {{S("u"), usuario}, {S("d"), e.d->Servicos().DataHoje()}});
        psp = std::make_unique<kvsim::PspStub>(trust.ca().serverCertFile.toStdString(),
                                               trust.ca().serverKeyFile.toStdString());
        psp->start();
    }
    void TearDown() override { psp.reset(); }

    void matarFilho()
    {
        const kv::db::ConnectionSettings& s = store->settings();
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kFilho), S("1"));
        env.insert(S("KV_PIX_CA"), trust.ca().caCertFile);
        env.insert(S("KV_PIX_URL"), psp->url());
        env.insert(S("KV_FECH_DIR"), st.path());
        env.insert(S("KV_FECH_ENGINE"), QString::number(int(s.engine)));
        env.insert(S("KV_FECH_DB"), s.database);
        env.insert(S("KV_FECH_HOST"), s.host);
        env.insert(S("KV_FECH_PORT"), QString::number(s.port));
        env.insert(S("KV_FECH_USER"), s.user);
        env.insert(S("KV_FECH_PASSWORD"), s.password);
        env.insert(S("QT_QPA_PLATFORM"), S("offscreen"));
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::ForwardedChannels);
        p.start(QCoreApplication::applicationFilePath(), {S("--gtest_filter=PixChargeChild.StopsWhileTheChargeWaits")});
        ASSERT_TRUE(p.waitForStarted(-1));
        ASSERT_TRUE(p.waitForFinished(-1));
        ASSERT_EQ(p.exitStatus(), QProcess::CrashExit) << "the child finished without being killed";
    }

    // The station started again: the sale back from its mirror, the
    // closing's recovery, and the provider at url for the charge.
    std::unique_ptr<Estacao> reiniciar(const QString& url)
    {
        auto e = std::make_unique<Estacao>(store->settings(), st.path());
        e->venda->RecarregarEspelho();
        e->c->RetomarFechamento();
        e->op.messages.clear();
        e->c->ProvedorPix = [url](int psp) {
            EXPECT_EQ(psp, kPspDoTeste);
            auto cd = std::make_unique<TKvPixCD>();
            cd->TimeOut = 5000;
            std::unique_ptr<TKvPSP> p = PspTeste(*cd, url);
            return CobrancaPixNoPSP(std::move(cd), std::move(p));
        };
        return e;
    }
};

TEST_P(CobrancaPixInterrompidaTest, APaidChargeIsTakenOnceEvenWhenTheProviderWasAwayAtFirst)
{
    if (!store)
        return;
    matarFilho();
    if (HasFatalFailure())
        return;
    QString txid;
    int coo = 0;
    {
        // First start: the provider cannot be reached. The charge is kept.
        auto e = reiniciar(S("https://127.0.0.1:1"));
        ASSERT_TRUE(e->venda->CobrancaPixAberta());
        txid = e->venda->CobrancaPixAberta()->txid;
        coo = e->venda->FCupom;
        EXPECT_EQ(e->venda->CobrancaPixAberta()->cupom, coo);
        EXPECT_NEAR(e->venda->CobrancaPixAberta()->valor, 42.5, 1e-9);
        EXPECT_EQ(e->c->RetomarCobrancaPix(), TControladorVenda::RetomadaPix::Mantida);
        ASSERT_EQ(e->op.messages.size(), 1u);
        EXPECT_TRUE(e->op.lastText().contains(S("continua guardada"))) << e->op.lastText().toStdString();
        EXPECT_TRUE(e->venda->cdsCarteiras->isEmpty());
    }
    const QString e2e = QString::fromStdString(psp->pagar(txid.toStdString()));
    {
        // Next start: the customer paid meanwhile; the payment joins the sale.
        auto e = reiniciar(psp->url());
        ASSERT_TRUE(e->venda->CobrancaPixAberta());
        EXPECT_EQ(e->c->RetomarCobrancaPix(), TControladorVenda::RetomadaPix::Paga);
        EXPECT_TRUE(e->op.lastText().contains(S("foi paga"))) << e->op.lastText().toStdString();
        ASSERT_EQ(e->venda->cdsCarteiras->recordCount(), 1);
        EXPECT_EQ(e->venda->cdsCarteiras->value(0, S("ID_VENDA")).toString(), txid);
        EXPECT_EQ(e->venda->cdsCarteiras->value(0, S("ENDTOEND")).toString(), e2e);
        EXPECT_EQ(e->venda->cdsCarteiras->value(0, S("NOME_CARTEIRA")).toString(), S("PIX"));
        EXPECT_FALSE(e->venda->CobrancaPixAberta());
        EXPECT_EQ(e->c->Pagamento().Recalcular(), TPagamento::Resultado::Fechar);
    }
    // Stopped again before the sale closed: the payment is there once and
    // nothing is asked of the provider any more.
    auto em = vendatest::iniciarEmissor(vendatest::emissorTeste(store->settings()));
    auto e = reiniciar(psp->url());
    const size_t pedidos = psp->pedidos().size();
    EXPECT_FALSE(e->venda->CobrancaPixAberta());
    EXPECT_EQ(e->c->RetomarCobrancaPix(), TControladorVenda::RetomadaPix::Nenhuma);
    EXPECT_EQ(psp->pedidos().size(), pedidos);
    ASSERT_EQ(e->venda->cdsCarteiras->recordCount(), 1);
    EXPECT_EQ(e->c->Pagamento().Recalcular(), TPagamento::Resultado::Fechar);
    ASSERT_TRUE(e->c->Fechar()) << e->op.lastText().toStdString();
    e->concluir(relogio);
    EXPECT_EQ(e->contar("select count(*) from CF_CARTEIRAS_FPG where COO = :c and SERIAL = :s", coo).toInt(), 1);
    EXPECT_EQ(e->contar("select ENDTOEND from CF_CARTEIRAS_FPG where COO = :c and SERIAL = :s", coo).toString(), e2e);
    EXPECT_NEAR(e->contar("select sum(VALOR) from CF_CUPOM_FPG where COO = :c and SERIAL = :s", coo).toDouble(), 62.5,
                1e-6);
}

TEST_P(CobrancaPixInterrompidaTest, AnUnpaidChargeIsCancelledAtTheProvider)
{
    if (!store)
        return;
    matarFilho();
    if (HasFatalFailure())
        return;
    QString txid;
    {
        auto e = reiniciar(psp->url());
        ASSERT_TRUE(e->venda->CobrancaPixAberta());
        txid = e->venda->CobrancaPixAberta()->txid;
        EXPECT_EQ(e->c->RetomarCobrancaPix(), TControladorVenda::RetomadaPix::Cancelada);
        ASSERT_EQ(e->op.messages.size(), 1u);
        EXPECT_TRUE(e->op.lastText().contains(S("não foi paga e foi cancelada"))) << e->op.lastText().toStdString();
        EXPECT_TRUE(e->venda->cdsCarteiras->isEmpty());
        EXPECT_NEAR(e->c->Saldo(), 42.5, 1e-9);
    }
    int revisoes = 0;
    for (const auto& p : psp->pedidos())
        if (p.method == "PATCH") {
            ++revisoes;
            EXPECT_EQ(p.target, "/cob/" + txid.toStdString());
            EXPECT_EQ(nlohmann::json::parse(p.body)["status"], "REMOVIDA_PELO_USUARIO_RECEBEDOR");
        }
    EXPECT_EQ(revisoes, 1);
    // Started again: nothing is left to ask.
    auto e = reiniciar(psp->url());
    EXPECT_FALSE(e->venda->CobrancaPixAberta());
    EXPECT_EQ(e->c->RetomarCobrancaPix(), TControladorVenda::RetomadaPix::Nenhuma);
    EXPECT_TRUE(e->op.messages.empty());
}

// Paid while the station was stopped, but with another amount than the one
// asked: nothing joins the sale, the charge stays kept and the operator is
// told what the provider said.
TEST_P(CobrancaPixInterrompidaTest, AChargePaidWithAnotherAmountIsNotTaken)
{
    if (!store)
        return;
    matarFilho();
    if (HasFatalFailure())
        return;
    auto e = reiniciar(psp->url());
    ASSERT_TRUE(e->venda->CobrancaPixAberta());
    psp->pagarCom(e->venda->CobrancaPixAberta()->txid.toStdString(), "0.01", {});
    EXPECT_EQ(e->c->RetomarCobrancaPix(), TControladorVenda::RetomadaPix::Mantida);
    ASSERT_EQ(e->op.messages.size(), 1u);
    EXPECT_TRUE(e->op.lastText().contains(S("como paga com R$ 0,01"))) << e->op.lastText().toStdString();
    EXPECT_TRUE(e->venda->cdsCarteiras->isEmpty());
    EXPECT_TRUE(e->venda->CobrancaPixAberta());
    EXPECT_NEAR(e->c->Saldo(), 42.5, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(Engines, CobrancaPixInterrompidaTest, ::testing::Values(Engine::SQLite, Engine::PostgreSQL),
                         kvtest::engineName);
