// The store's PostgreSQL server restarts in immediate mode (every session cut,
// as in a crash) while a station is idle, in the middle of item entry and in
// the middle of a closing, and stays away for a while in the last case. The
// station goes on selling without a restart of the program, the sale on
// screen and its mirror stay whole, and the emission-service stand-in, whose
// session was cut too, answers the coupons written meanwhile. The server is
// a real one of the test's own; the station and the stand-in run on the
// fake clock.
#include "EmissorTeste.h"
#include "VendaFixture.h"
#include "platform/DataSet.h"
#include "support/EnvioNFCeTeste.h"
#include "support/FakeClock.h"

#include "core/ConexoesEstacao.h"
#include "core/VigiaLoja.h"
#include "core/uFuncoes.h"
#include "db/DemoStore.h"
#include "db/StoreSchema.h"
#include "platform/Database.h"
#include "platform/DatabaseLink.h"
#include "sale/CupomVenda.h"
#include "sale/EnvioNFCe.h"
#include "sale/FechamentoVenda.h"
#include "sale/ImpressoraVenda.h"
#include "sale/ParametrosVenda.h"
#include "sim/emissor/Emissor.h"
#include "support/PgOwnServer.h"

#include <QSignalSpy>

using namespace vendatest;

namespace {
const QString kSerial = QStringLiteral("PDV-R");
} // namespace

class ReconexaoLojaTest : public ::testing::Test {
protected:
    kvtest::FakeClock clock;
    kvtest::TestStation st;
    kvtest::ScriptedOperator op;
    std::unique_ptr<kvtest::PgOwnServer> srv;
    std::unique_ptr<Tdm> d;
    TParametrosVenda par;
    std::unique_ptr<TImpressoraVenda> imp;
    std::unique_ptr<TEnvioNFCe> envio;
    std::unique_ptr<kvsim::Emissor> emissor;
    std::vector<std::pair<int, double>> produtos; // ID, price

    // The sale in progress.
    std::unique_ptr<TVenda> venda;
    std::unique_ptr<TCupomVenda> cupom;

    void SetUp() override
    {
        kv::db::ReconnectPolicy p;
        p.burstMs = {0, 250, 500};
        kv::db::setReconnectPolicy(p);
        QString why;
        srv = kvtest::PgOwnServer::start(why);
        if (!srv) {
            if (kvtest::PgTestServer::required())
                FAIL() << why.toStdString() << " (KV_REQUIRE_PG=1)";
            GTEST_SKIP() << why.toStdString();
        }
        srv->createDatabase(QStringLiteral("loja"));
        srv->createDatabase(QStringLiteral("auditoria"));
        d = std::make_unique<Tdm>(nullptr);
        d->Conexoes().Conexao.open(srv->settings(QStringLiteral("loja")));
        kv::storedb::applyStoreSchema(d->Conexoes().Conexao);
        kv::storedb::fillDemoStore(d->Conexoes().Conexao);
        d->Conexoes().ConnAuditoria.open(srv->settings(QStringLiteral("auditoria")));
        kv::storedb::applyAuditSchema(d->Conexoes().ConnAuditoria);
        d->Valores().FSerie = kSerial;
        d->Valores().vCaminho = st.path();
        d->Valores().vDataECF = clock.now().date();
        d->Tabelas().CONTRIBUINTE.open(d->Conexoes().Conexao, QStringLiteral("select * from CONTRIBUINTE order by ID"));
        for (const QSqlRecord& r : d->Conexoes().Conexao.rows(d->Conexoes().Conexao.top(
                 QStringLiteral("select ID, VALOR_VENDA from PRODUTOS where VALOR_VENDA > 0 and NCM is not null "
                                "order by ID"),
                 3)))
            produtos.push_back({r.value(0).toInt(), r.value(1).toDouble()});
        ASSERT_EQ(produtos.size(), 3u);

        st.write(QStringLiteral("ConfigGeral.ini"),
                 ("[PDV]\nTIPOIMP=2\nIMPMODELO=1\nIMPPORTA=" + st.file(QStringLiteral("danfe.txt")) + "\n").toUtf8());
        imp = std::make_unique<TImpressoraVenda>();
        imp->ConfigurarImpressora(st.path(), 0, {});
        par.PERGUNTAIMP = true;
        envio = std::make_unique<TEnvioNFCe>(d->Conexoes().Conexao, par, *imp);
        envio->Serial = kSerial;
        envio->tmpCadastro.Abrir();

        emissor = iniciarEmissor(emissorTeste(srv->settings(QStringLiteral("loja"))));
    }

    void TearDown() override
    {
        cupom.reset();
        venda.reset();
        emissor.reset();
        envio.reset();
        imp.reset();
        d.reset();
        srv.reset();
        kv::db::setReconnectPolicy({});
    }

    void restart() { ASSERT_TRUE(srv->restart()) << srv->lastError().toStdString(); }

    // Item entry: the product looked up in the store, the item posted, the
    // coupon row opened with the first one.
    void registrarItem(int n, double qtd = 1)
    {
        if (!venda) {
            venda = std::make_unique<TVenda>(st.path());
            venda->CriarDataSetsVenda();
            cupom = std::make_unique<TCupomVenda>(*venda, d->Conexoes().Conexao, EstacaoVenda(d->Pecas()));
        }
        const auto [id, preco] = produtos.at(size_t(n));
        const QString descricao
            = d->Conexoes()
                  .Conexao
                  .scalar(QStringLiteral("select DESCRICAO from PRODUTOS where ID = :id"), {{QStringLiteral("id"), id}})
                  .toString();
        postarItem(*venda, {id, descricao, qtd, preco}, venda->FCupom);
        cupom->SalvarVendaCF();
    }

    double total() const
    {
        double t = 0;
        for (int i = 0; i < venda->cdsItem->recordCount(); ++i)
            t += venda->cdsItem->value(i, QStringLiteral("VALOR_LIQ")).toDouble();
        return t;
    }

    // The closing as the tender screen runs it, for a cash payment; the
    // restart, when asked, comes after the payment row was written.
    void fechar(TFechamentoVenda& f, bool reiniciarNoMeio = false)
    {
        f.Serial = kSerial;
        f.Empresa = d->Tabelas().CONTRIBUINTE.value(0, QStringLiteral("ID")).toInt();
        f.DataECF = clock.now().date();
        f.Iniciar();
        kv::DataSet& forma = *venda->cdsForma;
        forma.append();
        forma.setValue(QStringLiteral("COO"), venda->FCupom);
        forma.setValue(QStringLiteral("SERIAL"), kSerial);
        forma.setValue(QStringLiteral("ITEM"), 1);
        forma.setValue(QStringLiteral("INDICE"), QStringLiteral("1"));
        forma.setValue(QStringLiteral("DESCRICAO"), QStringLiteral("DINHEIRO"));
        forma.setValue(QStringLiteral("VALOR"), total());
        forma.setValue(QStringLiteral("CANCELADO"), QStringLiteral("N"));
        forma.post();
        f.GravarForma(forma);
        if (reiniciarNoMeio)
            restart();
        cupom->PararNoErro = true;
        cupom->SalvarItens();
        f.CompletarCupom(QString(), 0, 0);
        f.Confirmar();
    }

    // The hand-off answered by the stand-in.
    void emitida(int coo)
    {
        EXPECT_EQ(kvtest::enviarNFCe(clock, *envio, coo), QString());
        const auto r = d->Conexoes().Conexao.rows(
            QStringLiteral("select FLAG_RETORNO, PROTOCOLONFCE from CF_CUPOM where COO = :coo "
                           "and SERIAL = :s"),
            {{QStringLiteral("coo"), coo}, {QStringLiteral("s"), kSerial}});
        ASSERT_EQ(r.size(), 1u);
        EXPECT_EQ(r.front().value(0).toString(), QStringLiteral("P")) << "coupon " << coo;
        EXPECT_FALSE(r.front().value(1).toString().isEmpty());
    }

    int linhas(const char* tabela, int coo)
    {
        return d->Conexoes()
            .Conexao
            .scalar(QStringLiteral("select count(*) from %1 where COO = :coo and SERIAL = :s")
                        .arg(QString::fromLatin1(tabela)),
                    {{QStringLiteral("coo"), coo}, {QStringLiteral("s"), kSerial}})
            .toInt();
    }

    // A whole sale after the incident: selling goes on as before.
    void venderOutra()
    {
        cupom.reset();
        venda.reset();
        registrarItem(0);
        registrarItem(2, 2);
        TFechamentoVenda f(*venda, d->Conexoes().Conexao);
        fechar(f);
        EXPECT_EQ(linhas("CF_CUPOM_ITEM", venda->FCupom), 2);
        emitida(venda->FCupom);
    }

    // What the station said to the operator about the store.
    std::vector<QString> avisosDaLoja() const
    {
        std::vector<QString> v;
        for (const QString& t : op.waitTexts)
            if (t.contains(QStringLiteral("inacessível")))
                v.push_back(t);
        return v;
    }
};

TEST_F(ReconexaoLojaTest, RestartWhileIdle)
{
    restart();
    registrarItem(0);
    registrarItem(1);
    TFechamentoVenda f(*venda, d->Conexoes().Conexao);
    fechar(f);
    EXPECT_EQ(linhas("CF_CUPOM_ITEM", venda->FCupom), 2);
    emitida(venda->FCupom);
    EXPECT_TRUE(op.messages.empty()) << op.lastText().toStdString();
    EXPECT_TRUE(avisosDaLoja().empty());
    EXPECT_FALSE(kv::db::linkLost(d->Conexoes().Conexao));
    // The audit connection found its new session too.
    d->Servicos().Log(QStringLiteral("depois do reinício"), 7, QStringLiteral("ADMIN"), 1);
    EXPECT_EQ(
        d->Conexoes().ConnAuditoria.scalar(QStringLiteral("select count(*) from LOG where ID_FUNCAO = 7")).toInt(), 1);
}

TEST_F(ReconexaoLojaTest, RestartInTheMiddleOfItemEntry)
{
    registrarItem(0);
    const int coo = venda->FCupom;
    ASSERT_GT(coo, 0);
    restart();
    registrarItem(1, 3);
    registrarItem(2);
    EXPECT_EQ(venda->FCupom, coo); // the same coupon, not a new one
    EXPECT_EQ(venda->cdsItem->recordCount(), 3);
    TVenda espelho(st.path());
    espelho.CriarDataSetsVenda();
    espelho.RecarregarEspelho();
    EXPECT_EQ(espelho.cdsItem->recordCount(), 3);

    TFechamentoVenda f(*venda, d->Conexoes().Conexao);
    fechar(f);
    EXPECT_EQ(linhas("CF_CUPOM_ITEM", coo), 3);
    emitida(coo);
    EXPECT_TRUE(op.messages.empty()) << op.lastText().toStdString();
    venderOutra();
}

TEST_F(ReconexaoLojaTest, RestartInTheMiddleOfAClosingUndoesItAndTheClosingIsRedone)
{
    registrarItem(0);
    registrarItem(1, 2);
    const int coo = venda->FCupom;
    const double aPagar = total();
    {
        TFechamentoVenda f(*venda, d->Conexoes().Conexao);
        EXPECT_THROW(fechar(f, true), std::exception);
        ASSERT_TRUE(f.Aberto());
        f.Desfazer();
    }
    // Nothing of the cut closing is in the store; the sale is as it was.
    EXPECT_EQ(linhas("CF_CUPOM_FPG", coo), 0);
    EXPECT_EQ(linhas("CF_CUPOM_ITEM", coo), 0);
    EXPECT_EQ(venda->cdsItem->recordCount(), 2);
    EXPECT_EQ(venda->cdsForma->recordCount(), 0);
    EXPECT_DOUBLE_EQ(total(), aPagar);
    TVenda espelho(st.path());
    espelho.CriarDataSetsVenda();
    espelho.RecarregarEspelho();
    EXPECT_EQ(espelho.cdsItem->recordCount(), 2);
    EXPECT_EQ(espelho.cdsForma->recordCount(), 0);

    // Redone from the sale's state, on the new session.
    TFechamentoVenda f(*venda, d->Conexoes().Conexao);
    fechar(f);
    EXPECT_EQ(linhas("CF_CUPOM_FPG", coo), 1);
    EXPECT_EQ(linhas("CF_CUPOM_ITEM", coo), 2);
    emitida(coo);
    venderOutra();
}

TEST_F(ReconexaoLojaTest, ServerAwayShowsOneMessageAndSellingResumesWhenItIsBack)
{
    TVigiaLoja& vigia = *d->Conexoes().Vigia;
    QSignalSpy voltou(&vigia, &TVigiaLoja::Restabelecida);
    registrarItem(0);
    const int coo = venda->FCupom;
    ASSERT_TRUE(srv->halt()) << srv->lastError().toStdString();

    // Each step fails; the application-wide handler's boxes are absorbed
    // into one message that names the driver's cause.
    for (int passo = 0; passo < 3; ++passo) {
        try {
            registrarItem(1);
            ADD_FAILURE() << "the store answered while away";
        } catch (const std::exception& e) {
            const QString texto = QString::fromUtf8(e.what());
            EXPECT_FALSE(texto.contains(QStringLiteral("desconhecido"))) << e.what();
            TExec::ShowMess(texto, QStringLiteral("Erro"), {QStringLiteral("OK")}, TExec::MessError);
        }
        clock.advance(500);
    }
    EXPECT_TRUE(vigia.Inacessivel());
    EXPECT_TRUE(op.messages.empty()) << op.lastText().toStdString();
    ASSERT_EQ(avisosDaLoja().size(), 1u);
    EXPECT_TRUE(avisosDaLoja()[0].contains(QStringLiteral("continua tentando"))) << avisosDaLoja()[0].toStdString();
    // The sale on screen and its mirror keep what was entered.
    EXPECT_EQ(venda->cdsItem->recordCount(), 1); // the failed lookups posted nothing
    TVenda espelho(st.path());
    espelho.CriarDataSetsVenda();
    espelho.RecarregarEspelho();
    EXPECT_EQ(espelho.cdsItem->recordCount(), 1);

    ASSERT_TRUE(srv->resume()) << srv->lastError().toStdString();
    clock.advance(vigia.IntervaloMs);
    QCoreApplication::processEvents();
    EXPECT_FALSE(vigia.Inacessivel());
    EXPECT_EQ(voltou.count(), 1);
    EXPECT_EQ(avisosDaLoja().size(), 1u);

    registrarItem(1);
    TFechamentoVenda f(*venda, d->Conexoes().Conexao);
    fechar(f);
    EXPECT_EQ(linhas("CF_CUPOM_ITEM", coo), 2);
    emitida(coo);
    EXPECT_TRUE(op.messages.empty()) << op.lastText().toStdString();
}
