// A station killed inside the closing, between the commit and the NFC-e
// request, or just after the request, on SQLite and PostgreSQL. The station
// is a child process (this test program run again with one test selected)
// that rings a sale with a card and cash, closes it and kills itself at the
// chosen point; the test then starts the station again on the same folder
// and store and checks what the store holds after the restart.
#include "EmissorTeste.h"
#include "EstacaoFilho.h"
#include "core/udmPrincipal.h"
#include "db/DemoStore.h"
#include "db/StoreSchema.h"
#include "payment/DescontoVenda.h"
#include "platform/Texto.h"
#include "sale/ComprovantesVenda.h"
#include "sale/ControladorVenda.h"
#include "sale/EnvioNFCe.h"
#include "sale/ImpressoraVenda.h"
#include "sale/ParametrosVenda.h"
#include "sale/Venda.h"
#include "support/DbTestSupport.h"
#include "support/FakeClock.h"
#include "support/ScriptedOperator.h"
#include "support/TestStation.h"

#include <QCoreApplication>
#include <QProcess>
#include <csignal>
#include <gtest/gtest.h>

using kv::db::Engine;
using vendatest::Estacao;
using vendatest::lojaDoAmbiente;

namespace {

const char kFilho[] = "KV_FECH_CHILD";

// The card as its dialog hands it over: charged outside, before the closing.
TPagamentoAceito cartao(double valor)
{
    TPagamentoAceito a;
    a.valor = a.valorOK = valor;
    a.registro = {{S("ID_BANDEIRA"), 1}, {S("NOME_BANDEIRA"), S("VISA")}, {S("NSU"), S("778899")},
                  {S("REDE"), S("REDE")}, {S("Valor"), valor},          {S("QTD"), 1},
                  {S("PRAZO"), 30},       {S("TIPO_CART"), 1}};
    return a;
}

} // namespace

// Child side; does nothing in a normal run.
TEST(SaleClosingChild, StopsDead)
{
    const QString parada = qEnvironmentVariable(kFilho);
    if (parada.isEmpty())
        GTEST_SKIP() << "runs only as the child of the closing crash tests";
    kvtest::FakeClock relogio;
    Estacao e(lojaDoAmbiente(), qEnvironmentVariable("KV_FECH_DIR"));
    ASSERT_EQ(e.c->AdicionarItem(S("990001"), 2), TEntradaItem::Resultado::Adicionado) << e.op.lastText().toStdString();
    ASSERT_EQ(e.c->AdicionarItem(S("990002")), TEntradaItem::Resultado::Adicionado);
    if (parada == QLatin1String("tabela")) {
        // On the tender screen: a customer with a price table, a salesperson
        // chosen with F4, part paid by card; then the stop.
        const int cliente = qEnvironmentVariableIntValue("KV_FECH_CLIENTE");
        TDadosCliente dados;
        dados.ID_CLIENTE = cliente;
        dados.CPF_CNPJ = S("11144477735");
        dados.NOME = S("CLIENTE DA TABELA");
        e.c->DefinirCliente(dados);
        TDescontoVenda tabela;
        tabela.Loja = &e.d->Conexoes().Conexao;
        tabela.Venda = e.venda.get();
        const double dif = tabela.RetornaDescontoAcrescimo(cliente);
        ASSERT_LT(dif, 0);
        tabela.GeraDesconto(QString::number(-dif, 'f', 2).replace(u'.', u','), S("$"), 1);
        ASSERT_NEAR(e.c->Saldo(), 58.80, 1e-9);
        e.venda->FIDVendedor = 7;
        e.venda->FNomeVendedor = S("JOANA");
        e.venda->EspelharCabecalho();
        ASSERT_EQ(e.c->AdicionarPagamento(3, cartao(30)), TPagamento::Resultado::Aberto);
        std::raise(SIGKILL);
    }
    ASSERT_EQ(e.c->AdicionarPagamento(3, cartao(40)), TPagamento::Resultado::Aberto);
    ASSERT_EQ(e.c->AdicionarPagamento(1, 50.0), TPagamento::Resultado::Fechar);
    if (parada == QLatin1String("antes")) {
        // Inside the closing's transaction, after its first payment row.
        auto gravar = e.venda->OnGravarForma;
        e.venda->OnGravarForma = [gravar](kv::DataSet& ds) {
            gravar(ds);
            std::raise(SIGKILL);
        };
    } else {
        auto enviar = e.c->EnviarNFCe;
        e.c->EnviarNFCe = [enviar, parada](int coo, bool imp, const QString& obs, TControladorVenda::FimNFCe fim) {
            if (parada == QLatin1String("gravada"))
                std::raise(SIGKILL);
            enviar(coo, imp, obs, fim);
            std::raise(SIGKILL);
            return true;
        };
    }
    ASSERT_TRUE(e.c->Fechar()) << e.op.lastText().toStdString();
    e.concluir(relogio);
    FAIL() << "the child was to be killed";
}

class FechamentoInterrompidoTest : public ::testing::TestWithParam<Engine> {
protected:
    kvtest::FakeClock relogio;
    kvtest::TestStation st;
    std::unique_ptr<kvtest::TestStore> store;
    int cliente = 0;

    void SetUp() override
    {
        store = kvtest::TestStore::forTest(GetParam());
        if (!store)
            return;
        auto loja = store->connect();
        kv::storedb::applyStoreSchema(*loja);
        kv::storedb::fillDemoStore(*loja);
        const struct {
            int id;
            const char* descricao;
            double valor;
        } produtos[] = {{990001, "CAMISETA TESTE", 25.00}, {990002, "QUEIJO TESTE", 12.50}};
        for (const auto& p : produtos)
            loja->execute(S("insert into PRODUTOS (ID, EAN, NCM, DESCRICAO, UNIDADE, TIPO, VALOR_VENDA, VALOR_CUSTO, "
                            "ESTOQUE, ICMS_STB, ICMS_ALIQ, ICMS_IAT, ICMS_IPPT, INATIVO) values (:id, :ean, '61091000', "
                            ":d, 'UN', '0', :v, 1, 100, 'T', 18, 'A', 'T', 'N')"),
                          {{S("id"), p.id}, {S("ean"), QString::number(p.id)}, {S("d"), S(p.descricao)}, {S("v"), p.valor}});
        // A customer whose price table sells the first product for less.
        cliente = loja->scalar(S("select min(ID) from CLIENTES")).toInt();
        loja->execute(S("insert into TABELA_PRECO (ID, DESCRICAO) values (77, 'TABELA TESTE')"));
        loja->execute(S("insert into TABELA_PRECO_PROD (ID_TABELA, ID_PRODUTO, VALOR, TIPO) values (77, 990001, 23.15, 'P')"));
        loja->execute(S("update CLIENTES set TABELA = 77 where ID = :id"), {{S("id"), cliente}});
        const int usuario = loja->scalar(S("select ID from USUARIO where NOMEUSUARIO = 'CAIXA'")).toInt();
        Estacao e(store->settings(), st.path());
        loja->execute(S("insert into CAIXA (ID_USUARIO, DATA) values (:u, :d)"),
                      {{S("u"), usuario}, {S("d"), e.d->Servicos().DataHoje()}});
    }

    void matarFilho(const QString& parada)
    {
        const kv::db::ConnectionSettings& s = store->settings();
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kFilho), parada);
        env.insert(S("KV_FECH_DIR"), st.path());
        env.insert(S("KV_FECH_ENGINE"), QString::number(int(s.engine)));
        env.insert(S("KV_FECH_DB"), s.database);
        env.insert(S("KV_FECH_HOST"), s.host);
        env.insert(S("KV_FECH_PORT"), QString::number(s.port));
        env.insert(S("KV_FECH_USER"), s.user);
        env.insert(S("KV_FECH_PASSWORD"), s.password);
        env.insert(S("KV_FECH_CLIENTE"), QString::number(cliente));
        env.insert(S("QT_QPA_PLATFORM"), S("offscreen"));
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::ForwardedChannels);
        p.start(QCoreApplication::applicationFilePath(), {S("--gtest_filter=SaleClosingChild.StopsDead")});
        ASSERT_TRUE(p.waitForStarted(-1));
        ASSERT_TRUE(p.waitForFinished(-1));
        ASSERT_EQ(p.exitStatus(), QProcess::CrashExit) << "the child finished without being killed";
    }

    std::unique_ptr<kvsim::Emissor> emissor() { return vendatest::iniciarEmissor(vendatest::emissorTeste(store->settings())); }
};

TEST_P(FechamentoInterrompidoTest, TheStoreDecidesWhatTheRestartDoes)
{
    if (!store)
        return;
    const struct {
        const char* parada;
        bool gravadaAntes;   // the store had the sale when the station died
        int pedidosDepois;   // requests the restarted station makes
        const char* aviso;
    } casos[] = {
        {"antes", false, 1, "não foi gravada"},
        {"gravada", true, 1, "foi gravada antes"},
        {"pedida", true, 0, "foi gravada antes"},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.parada);
        matarFilho(S(caso.parada));
        if (HasFatalFailure())
            return;
        auto em = emissor();
        Estacao e(store->settings(), st.path());
        ASSERT_TRUE(e.venda->RecarregarEspelho());
        const int coo = e.venda->FCupom;
        ASSERT_GT(coo, 0);
        const char* fpg = "select count(*) from CF_CUPOM_FPG where COO = :c and SERIAL = :s";
        const char* cartoes = "select count(*) from CF_BANDEIRAS_FPG where COO = :c and SERIAL = :s";
        EXPECT_EQ(e.contar(fpg, coo).toInt(), caso.gravadaAntes ? 2 : 0);

        const auto r = e.c->RetomarFechamento();
        ASSERT_FALSE(e.op.messages.empty());
        EXPECT_TRUE(e.op.lastText().contains(S(caso.aviso))) << e.op.lastText().toStdString();
        if (!caso.gravadaAntes) {
            // Reopened as before the closing: items, the card already
            // charged and the cash; nothing left to pay, closed again.
            ASSERT_EQ(r, TControladorVenda::Retomada::Reaberta);
            EXPECT_EQ(e.venda->cdsItem->recordCount(), 2);
            EXPECT_EQ(e.venda->cdsBandeiras->recordCount(), 1);
            EXPECT_EQ(e.venda->cdspagos->recordCount(), 2);
            EXPECT_EQ(e.c->Pagamento().Recalcular(), TPagamento::Resultado::Fechar);
            ASSERT_TRUE(e.c->Fechar()) << e.op.lastText().toStdString();
        } else {
            ASSERT_EQ(r, TControladorVenda::Retomada::Concluida);
        }
        e.concluir(relogio);
        EXPECT_EQ(e.pedidos, caso.pedidosDepois);
        // One sale in the store: its payments once, the card once, the NFC-e
        // asked for and answered.
        EXPECT_EQ(e.contar(fpg, coo).toInt(), 2);
        EXPECT_EQ(e.contar(cartoes, coo).toInt(), 1);
        EXPECT_EQ(e.contar("select count(*) from CF_CUPOM_ITEM where COO = :c and SERIAL = :s", coo).toInt(), 2);
        for (int i = 0; i < 100 && e.contar("select FLAG_RETORNO from CF_CUPOM where COO = :c and SERIAL = :s", coo)
                                       .toString()
                                       .trimmed()
                                       .isEmpty();
             ++i)
            relogio.advance(100);
        EXPECT_EQ(e.contar("select FLAG_RETORNO from CF_CUPOM where COO = :c and SERIAL = :s", coo).toString().trimmed(),
                  S("P"));
        // The station is free and its mirror empty.
        EXPECT_TRUE(e.venda->cdsItem->isEmpty());
        TVenda depois(st.path());
        depois.CriarDataSetsVenda();
        EXPECT_FALSE(depois.RecarregarEspelho());
        EXPECT_EQ(depois.FechamentoPendente().cupom, 0);
    }
}

// Killed on the tender screen after the customer's price table was applied:
// the restarted sale says it was recovered and charges what was shown.
TEST_P(FechamentoInterrompidoTest, ASaleKilledOnTheTenderScreenKeepsItsPriceTableAndSalesperson)
{
    if (!store)
        return;
    matarFilho(S("tabela"));
    if (HasFatalFailure())
        return;
    auto em = emissor();
    Estacao e(store->settings(), st.path());
    ASSERT_TRUE(e.venda->RecarregarEspelho());
    const int coo = e.venda->FCupom;
    EXPECT_EQ(e.c->RetomarFechamento(), TControladorVenda::Retomada::Recuperada);
    ASSERT_EQ(e.op.messages.size(), 1u);
    EXPECT_TRUE(e.op.lastText().contains(S("recuperada"))) << e.op.lastText().toStdString();
    // 2 x 23,15 by the table + 12,50, less the 30,00 the card took.
    EXPECT_NEAR(e.c->Pagamento().Recalcular() == TPagamento::Resultado::Aberto ? e.c->Saldo() : -1, 28.80, 1e-9);
    EXPECT_EQ(e.venda->FIDVendedor, 7);
    EXPECT_EQ(e.venda->FNomeVendedor, S("JOANA"));
    EXPECT_EQ(e.c->Pagamento().xIDCliente, QString::number(cliente));
    ASSERT_EQ(e.c->AdicionarPagamento(1, 28.80), TPagamento::Resultado::Fechar);
    ASSERT_TRUE(e.c->Fechar()) << e.op.lastText().toStdString();
    e.concluir(relogio);
    EXPECT_NEAR(e.contar("select sum(VALOR) from CF_CUPOM_FPG where COO = :c and SERIAL = :s", coo).toDouble(), 58.80,
                1e-6);
    EXPECT_EQ(e.contar("select count(*) from CF_BANDEIRAS_FPG where COO = :c and SERIAL = :s", coo).toInt(), 1);
    EXPECT_EQ(e.contar("select ID_CLIENTE from CF_CUPOM where COO = :c and SERIAL = :s", coo).toInt(), cliente);
}

// A sale the operator cancels after a restart ends as a sale cancelled in
// the same life does: no items, and its coupon row marked cancelled.
TEST_P(FechamentoInterrompidoTest, ASaleCancelledAfterARestartEndsLikeAnyCancelledSale)
{
    if (!store)
        return;
    const auto cancelar = [&](Estacao& e, int coo) {
        e.op.messages.clear();
        ASSERT_TRUE(e.c->CancelarVenda()) << e.op.lastText().toStdString();
        EXPECT_TRUE(e.venda->cdsItem->isEmpty());
        EXPECT_EQ(e.contar("select count(*) from CF_CUPOM_ITEM where COO = :c and SERIAL = :s", coo).toInt(), 0);
        EXPECT_EQ(e.contar("select count(*) from CF_CUPOM_FPG where COO = :c and SERIAL = :s", coo).toInt(), 0);
        EXPECT_EQ(e.contar("select CANCELADO from CF_CUPOM where COO = :c and SERIAL = :s", coo).toString(), S("S"));
        TVenda depois(st.path());
        depois.CriarDataSetsVenda();
        EXPECT_FALSE(depois.RecarregarEspelho());
    };
    {
        SCOPED_TRACE("the same life");
        Estacao e(store->settings(), st.path());
        ASSERT_EQ(e.c->AdicionarItem(S("990002")), TEntradaItem::Resultado::Adicionado);
        cancelar(e, e.venda->FCupom);
    }
    const struct {
        const char* parada;
        TControladorVenda::Retomada retomada;
    } casos[] = {
        {"tabela", TControladorVenda::Retomada::Recuperada}, // on the tender screen
        {"antes", TControladorVenda::Retomada::Reaberta},    // inside the closing's transaction
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.parada);
        matarFilho(S(caso.parada));
        if (HasFatalFailure())
            return;
        Estacao e(store->settings(), st.path());
        ASSERT_TRUE(e.venda->RecarregarEspelho());
        const int coo = e.venda->FCupom;
        ASSERT_GT(coo, 0);
        ASSERT_EQ(e.c->RetomarFechamento(), caso.retomada);
        cancelar(e, coo);
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, FechamentoInterrompidoTest, ::testing::Values(Engine::SQLite, Engine::PostgreSQL),
                         kvtest::engineName);
