// NFC-e number voiding: the row editing with its checks, the request
// answered, rejected or never answered by the emission service stand-in
// (the wait bounded under the fake clock), and the voiding receipt.
#include "backoffice/uFormInutilizar.h"
#include "db/DemoStore.h"
#include "platform/Texto.h"
#include "printing/KvRelatorioModelo.h"
#include "sim/emissor/Emissor.h"
#include "support/DbTestSupport.h"
#include "support/EnvioNFCeTeste.h"
#include "support/FakeClock.h"
#include "support/ScriptedOperator.h"

#include <QLineEdit>
#include <QPushButton>
#include <gtest/gtest.h>

namespace {
} // namespace

class InutilizarNFCeTest : public ::testing::TestWithParam<kv::db::Engine> {
protected:
    kvtest::FakeClock clock;
    kvtest::ScriptedOperator op;
    std::unique_ptr<kvtest::TestStore> store;
    std::unique_ptr<kv::db::Connection> db;
    std::unique_ptr<kvsim::Emissor> emissor;
    int empresa = 0;

    void SetUp() override
    {
        store = kvtest::TestStore::forTest(GetParam());
        if (!store)
            return;
        db = store->connect();
        kv::storedb::applyStoreSchema(*db);
        kv::storedb::fillDemoStore(*db);
        empresa = db->scalar(S("select min(ID) from CONTRIBUINTE")).toInt();
        db->execute(S("update CONTRIBUINTE set SERIE_NFCE = 7 where ID = :id"), {{S("id"), empresa}});
        kvsim::EmissorSettings s;
        s.store = store->settings();
        s.intervaloMs = 200;
        emissor = std::make_unique<kvsim::Emissor>(s);
        emissor->start();
    }
    void TearDown() override
    {
        emissor.reset();
        db.reset();
        store.reset();
    }

    std::unique_ptr<TFormInutilizar> tela(bool servidor = true)
    {
        TServicosInutilizar s;
        s.Conexao = db.get();
        s.Empresa = empresa;
        s.ServidorNfce = servidor;
        s.Relogio = &clock.clock();
        auto f = std::make_unique<TFormInutilizar>(s);
        f->show();
        return f;
    }

    // A new row typed and saved.
    void nova(TFormInutilizar& f, const QString& ano, const QString& ini, const QString& fim, const QString& just)
    {
        f.btnNovo->click();
        f.CodProd->setText(ano);
        f.cxDBTextEdit3->setText(ini);
        f.cxDBTextEdit4->setText(fim);
        f.cxDBTextEdit5->setText(just);
        f.btnSalvar->click();
    }

    int linhas() { return db->scalar(S("select count(*) from INUTILIZAR_NFCE")).toInt(); }
    QString col(const char* c)
    {
        return db->scalar(S("select %1 from INUTILIZAR_NFCE").arg(QString::fromLatin1(c))).toString().trimmed();
    }
};

TEST_P(InutilizarNFCeTest, NewRowTakesModelAndSeriesAndSavingChecksEachField)
{
    if (!store)
        return;
    auto f = tela();
    f->btnNovo->click();
    EXPECT_EQ(f->cxDBTextEdit1->text(), S("65"));
    EXPECT_EQ(f->cxDBTextEdit2->text(), S("7"));
    EXPECT_FALSE(f->CodProd->isReadOnly());
    EXPECT_TRUE(f->editProtocolo->isReadOnly());
    EXPECT_FALSE(f->btnNovo->isEnabled());
    EXPECT_TRUE(f->btnSalvar->isEnabled());
    f->btnCancelar->click();

    const struct {
        const char *ano, *ini, *fim, *just, *msg;
    } casos[] = {
        {" ", "5", "9", "NUMERACAO PULADA PELO SISTEMA", "Favor Informar o Ano"},
        {"2026", "", "9", "NUMERACAO PULADA PELO SISTEMA", "Favor Informar o Número Inicial"},
        {"2026", "5", "", "NUMERACAO PULADA PELO SISTEMA", "Favor Informar o Número Final"},
        {"2026", "5", "9", "   14 CARACTERES   ", "Favor Informar uma Justificativa com ao menos 15 Caracteres"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.msg);
        op.messages.clear();
        nova(*f, S(c.ano), S(c.ini), S(c.fim), S(c.just));
        ASSERT_EQ(op.messages.size(), 1u);
        EXPECT_EQ(op.lastText(), S(c.msg));
        EXPECT_EQ(op.messages[0].title, S("Aviso"));
        EXPECT_TRUE(f->btnSalvar->isEnabled()); // still editing
        EXPECT_EQ(linhas(), 0);
        f->btnCancelar->click();
    }
    op.messages.clear();
    nova(*f, S("2026"), S("5"), S("9"), S("  15 CARACTERES.. "));
    EXPECT_TRUE(op.messages.empty()) << op.lastText().toStdString();
    ASSERT_EQ(linhas(), 1);
    EXPECT_EQ(col("MODELO") + u'|' + col("SERIE") + u'|' + col("NUMERO_INICIAL") + u'|' + col("NUMERO_FINAL"),
              S("65|7|5|9"));
    EXPECT_TRUE(f->btnInutilizar->isEnabled());
    EXPECT_FALSE(f->btnComprovanteCanc->isEnabled());
    // A station the service does not answer cannot request.
    auto g = tela(false);
    EXPECT_FALSE(g->btnInutilizar->isEnabled());
    EXPECT_TRUE(g->btnAlterar->isEnabled());
}

TEST_P(InutilizarNFCeTest, RequestWaitsForTheAnswerAndReportsIt)
{
    if (!store)
        return;
    const struct {
        const char* nome;
        kvsim::RespostaEmissor resposta;
        const char* flag;
        const char* mensagem;
    } casos[] = {
        {"accepted", kvsim::RespostaEmissor::Autorizar, "P", "Numeração inutilizada. Protocolo: "},
        {"rejected", kvsim::RespostaEmissor::Rejeitar, "E", "Inutilização rejeitada: Rejeicao: Duplicidade"},
        {"silent", kvsim::RespostaEmissor::Nunca, "", "Sem resposta do serviço de emissão"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        db->execute(S("delete from INUTILIZAR_NFCE"));
        emissor->settings().padrao = c.resposta;
        auto f = tela();
        nova(*f, S("2026"), S("5"), S("9"), S("NUMERACAO PULADA PELO SISTEMA"));
        op.messages.clear();
        const qint64 t0 = clock.elapsedMs();
        f->btnInutilizar->click();
        ASSERT_TRUE(kvtest::avancarAte(clock, [&] { return !f->Ocupado(); }));
        EXPECT_LE(clock.elapsedMs() - t0, 21000);
        ASSERT_EQ(op.messages.size(), 1u);
        EXPECT_TRUE(op.lastText().startsWith(S(c.mensagem))) << op.lastText().toStdString();
        EXPECT_EQ(col("FLAG_RETORNO"), S(c.flag));
        const bool feito = QLatin1String(c.flag) == QLatin1String("P");
        EXPECT_EQ(f->editProtocolo->text().isEmpty(), !feito);
        EXPECT_EQ(f->btnComprovanteCanc->isEnabled(), feito);
        // A voided row is final; a rejected or unanswered one may be corrected and asked again.
        EXPECT_EQ(f->btnInutilizar->isEnabled(), !feito);
        EXPECT_EQ(f->btnAlterar->isEnabled(), !feito);
        EXPECT_EQ(f->btnExcluir->isEnabled(), !feito);
        if (feito) {
            EXPECT_EQ(op.lastText(), S("Numeração inutilizada. Protocolo: ") + col("PROTOCOLO"));
            // Neither the screen nor the store removes it.
            f->btnExcluir->click();
            EXPECT_EQ(linhas(), 1);
        }
    }
}

// A range holding a number this company already had authorised (cancelled
// or not) is refused before the request, naming those numbers; pending
// numbers, other series and other companies do not count.
TEST_P(InutilizarNFCeTest, RangeWithAuthorisedNumbersIsRefusedBeforeTheRequest)
{
    if (!store)
        return;
    const struct {
        int coo, empresa, serie, numero;
        const char* protocolo;
        const char* cancelado;
    } cupons[] = {
        {1, empresa, 7, 6, "135260000000001", "N"}, {2, empresa, 7, 8, "135260000000002", "S"},
        {3, empresa, 7, 7, "", "N"},                {4, empresa + 100, 7, 9, "135260000000004", "N"},
        {5, empresa, 8, 5, "135260000000005", "N"},
    };
    for (const auto& c : cupons)
        db->execute(S("insert into CF_CUPOM (COO, SERIAL, ID_CONTRIBUINTE, DATA_MOVIMENTO, DATAHORA, ECF_TIPO, VALOR, "
                      "VALOR_LIQUIDO, CANCELADO, NAOFISCAL, SERIENFCE, NUMERONFCE, PROTOCOLONFCE) values (:coo, 'PDV-A', "
                      ":emp, :d, :dh, 'NFC-E', 10, 10, :canc, 'N', :serie, :n, :prot)"),
                    {{S("coo"), c.coo}, {S("emp"), c.empresa}, {S("d"), clock.now().date()}, {S("dh"), clock.now()},
                     {S("canc"), S(c.cancelado)}, {S("serie"), c.serie}, {S("n"), c.numero},
                     {S("prot"), S(c.protocolo)}});
    auto f = tela();
    nova(*f, S("2026"), S("5"), S("9"), S("NUMERACAO PULADA PELO SISTEMA"));
    op.messages.clear();
    f->btnInutilizar->click();
    EXPECT_FALSE(f->Ocupado());
    ASSERT_EQ(op.messages.size(), 1u);
    EXPECT_EQ(op.lastText(), S("A faixa contém números já autorizados nesta loja: 6, 8. A inutilização não foi pedida."));
    EXPECT_EQ(col("FLAG_ENVIAR"), QString());

    db->execute(S("delete from INUTILIZAR_NFCE"));
    auto g = tela();
    nova(*g, S("2026"), S("7"), S("7"), S("NUMERACAO PULADA PELO SISTEMA"));
    op.messages.clear();
    g->btnInutilizar->click();
    EXPECT_EQ(col("FLAG_ENVIAR"), S("S"));
    ASSERT_TRUE(kvtest::avancarAte(clock, [&] { return !g->Ocupado(); }));
    EXPECT_TRUE(op.lastText().startsWith(S("Numeração inutilizada."))) << op.lastText().toStdString();
}

TEST_P(InutilizarNFCeTest, ReceiptCarriesTheProtocolAndTheRange)
{
    if (!store)
        return;
    auto f = tela();
    nova(*f, S("2026"), S("5"), S("9"), S("NUMERACAO PULADA PELO SISTEMA"));
    f->btnInutilizar->click();
    ASSERT_TRUE(kvtest::avancarAte(clock, [&] { return !f->Ocupado(); }));
    QString html;
    const auto antes = TKvRelatorioPreparado::ExibirPreview;
    TKvRelatorioPreparado::ExibirPreview = [&](const TKvRelatorioPreparado& r) {
        for (const auto& p : r.Partes)
            html += p.Html;
    };
    f->btnComprovanteCanc->click();
    TKvRelatorioPreparado::ExibirPreview = antes;
    const QString prot = col("PROTOCOLO");
    ASSERT_FALSE(prot.isEmpty());
    for (const QString& t : {S("DOCUMENTO DE INUTILIZAÇÃO DE NF-E"), S("Protocolo : ") + prot,
                             S("Nº INICIAL: 5"), S("Nº FINAL: 9"), S("SÉRIE     : 7"), S("MODELO    : 65"),
                             S("ANO       : 2026"), S("Emissão: ") + clock.now().toString(S("dd/MM/yyyy"))})
        EXPECT_TRUE(html.contains(t.toHtmlEscaped()) || html.contains(t)) << t.toStdString();

    // Deleting asks first.
    db->execute(S("delete from INUTILIZAR_NFCE"));
    auto g = tela();
    nova(*g, S("2026"), S("10"), S("12"), S("NUMERACAO PULADA PELO SISTEMA"));
    op.buttons = {1};
    g->btnExcluir->click();
    EXPECT_EQ(op.lastText(), S("Deseja excluir Inutilização?"));
    EXPECT_EQ(linhas(), 1);
    op.buttons = {0};
    g->btnExcluir->click();
    EXPECT_EQ(linhas(), 0);
}

KV_INSTANTIATE_STORE_TEST(InutilizarNFCeTest);
