// Shift closing over a store on each engine: the conference and closing
// report of a day with every section (golden texts), the final run with the
// till row written or left open (print refused, write failing), the closing
// sequence's refusals, FechamentoCaixa.txt and the closing e-mail received
// by the SMTP stand-in (and a refusing and a silent server), and the
// sales-by-period report.
#include "../services/support_smtp_mime.h"
#include "DmLojaFixture.h"
#include "backoffice/DadosFechamento.h"
#include "backoffice/FechamentoTurno.h"
#include "backoffice/RelatorioCaixa.h"
#include "backoffice/RelatorioDetalhado.h"
#include "core/uFormWait.h"
#include "core/uFuncoes.h"
#include "core/udmPrincipal.h"
#include "db/StoreSchema.h"
#include "platform/Clock.h"
#include "platform/DataSet.h"
#include "platform/Database.h"
#include "platform/StationPaths.h"
#include "platform/Texto.h"
#include "platform/Timer.h"
#include "sale/ParametrosVenda.h"
#include "services/KvMail.h"
#include "sim/smtp/SmtpSink.h"
#include "support/DbTestSupport.h"
#include "support/FakeClock.h"
#include "support/Golden.h"
#include "support/ScriptedOperator.h"
#include "support/TestStation.h"
#include "support/TlsTestCA.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <functional>
#include <gtest/gtest.h>
#include <optional>

namespace {

// The closing date is the server's day: masked before comparing.
QString semDataServidor(QString t)
{
    // The label stays in the replacement and just the ten characters of the date are masked, so a
    // missing or malformed date line still differs from the golden file. Other dates in the report
    // are compared as they are. The expression is static so that it is built once.
    static const QRegularExpression data(QStringLiteral("DATA FECHAMENTO: \\d\\d/\\d\\d/\\d{4}"));
    return t.replace(data, QStringLiteral("DATA FECHAMENTO: dd/mm/aaaa"));
}

// Compares with tests/backoffice/data/<nome>; KV_ATUALIZAR_GOLDEN=1 rewrites it.
void compararGolden(const QString& obtido, const char* nome)
{
    // KV_TEST_DATA_DIR has to be a string literal macro: it is joined to the slash at compile
    // time.
    const QString caminho = QStringLiteral(KV_TEST_DATA_DIR "/") + QLatin1String(nome);
    kvtest::compararGolden(obtido, caminho);
}

// Stands in for the closing screen. The lines the report shows are the same ones handed back by
// LinhasRelatorio, so the closing sequence reads exactly what was displayed, and the two counters
// tell whether the totalizer page was asked for and the screen closed.
class VisaoTeste : public TVisaoConferencia {
public:
    QStringList memo;
    int encerrantes = 0;
    int fechada = 0;
    void MostrarRelatorio(const QStringList& linhas) override { memo = linhas; }
    QStringList LinhasRelatorio() const override { return memo; }
    void MostrarEncerrantes() override { ++encerrantes; }
    void FecharTela() override { ++fechada; }
};

// A distinct type for the printer's failure, still derived from std::runtime_error so that its
// text can be read through what(); that text reappears in the question put to the operator.
struct FalhaImpressora : std::runtime_error {
    using std::runtime_error::runtime_error;
};

} // namespace

// SetUp leaves one open till with an opening balance of 150, and a report object bound to its
// user. Tests then add coupons, tenders and cash movements through the helpers, adjust params, and
// run the report, whose output lands in visao.memo (screen) and impressos (printer). The report is
// built before the tests change params and still follows those changes, so params and visao must
// live as long as rel.
class Fechamento : public DmLoja {
protected:
    // Fixes the closing time printed in the report at 18:30:45, which the golden texts and the
    // fuel test rely on, and lets the e-mail test move time forward without waiting.
    kvtest::FakeClock relogio{QDateTime(QDate(2026, 1, 2), QTime(18, 30, 45))};
    TParametrosVenda params;
    VisaoTeste visao;
    QList<QStringList> impressos;
    QString falhaImpressao; // non-empty: the printer fails with it
    // Held by pointer because its constructor needs the data module, which is ready only after
    // DmLoja::SetUp.
    std::unique_ptr<TRelatorioCaixa> rel;
    int caixa = 0;

    void SetUp() override
    {
        DmLoja::SetUp();
        // Returning from SetUp does not stop GoogleTest from running the test body, which is why
        // each test repeats this check before touching the store.
        if (!store)
            return;
        exec("insert into CONTRIBUINTE (ID, NOMEFANTASIA, RAZAOSOCIAL, CNPJ, IE, ENDERECO, NUMERO, COMPLEMENTO, "
             "BAIRRO, CIDADE, UF, FONE1) values (1, 'MERCADO BOM PRECO', 'BOM PRECO COMERCIO LTDA', "
             "'12.345.678/0001-90', '123456789', 'RUA DAS FLORES', '100', 'LOJA 2', 'CENTRO', 'CAMPINAS', 'SP', "
             "'1933334444')");
        d->Tabelas().CONTRIBUINTE.open(d->Conexoes().Conexao, S("select * from CONTRIBUINTE"));
        exec("insert into USUARIO (NOMEUSUARIO, ID_PERFIL) values ('CAIXA', 1)");
        // Reads back the ID the store gave to the row just inserted. This holds as long as nothing
        // else writes to the table in between; the same is done for the till below.
        const int usuario = d->Conexoes().Conexao.scalar(S("select max(ID) from USUARIO")).toInt();
        d->Conexoes().Conexao.exec(
            S("insert into CAIXA (ID_USUARIO, DATA, HORA, SALDO_INICIAL) values (:u, :d, :h, 150)"),
            {{S("u"), usuario}, {S("d"), QDate(2026, 1, 2)}, {S("h"), QDateTime(QDate(2026, 1, 2), QTime(8, 15, 30))}});
        caixa = d->Conexoes().Conexao.scalar(S("select max(ID) from CAIXA")).toInt();

        rel = std::make_unique<TRelatorioCaixa>(d->Pecas(), params, impressora(), visao);
        rel->vIDUsuario = usuario;
        rel->FNomeUsuario = S("CAIXA");
    }
    void TearDown() override
    {
        // The report was built on the data module's parts, so it goes before the base class takes
        // them down.
        rel.reset();
        DmLoja::TearDown();
    }

    TImpressoraRelatorio impressora()
    {
        TImpressoraRelatorio i;
        // Reads the company data when the header is printed, not when the hook is built. It takes
        // row 0, so SetUp has to open CONTRIBUINTE with its row beforehand.
        i.ImprimirCabecalho = [this](QStringList& l) {
            auto f = [&](const char* c) { return d->Tabelas().CONTRIBUINTE.value(0, S(c)).toString(); };
            l << f("NOMEFANTASIA") << f("RAZAOSOCIAL") << S("CNPJ: ") + f("CNPJ") + S("  IE:") + f("IE")
              << f("ENDERECO") + S(", ") + f("NUMERO") + u' ' + f("COMPLEMENTO")
              << f("BAIRRO") + u'-' + f("CIDADE") + u'-' + f("UF") << S("FONE: ") + f("FONE1");
        };
        // Throws before storing anything, so impressos counts just the prints that succeeded.
        i.ImprimirRelatorio = [this](const QStringList& l) {
            if (!falhaImpressao.isEmpty())
                throw FalhaImpressora(falhaImpressao.toStdString());
            impressos << l;
        };
        return i;
    }

    void exec(const char* sql, const kv::db::Params& p = {}) { d->Conexoes().Conexao.exec(S(sql), p); }
    // Binds the current till as :c, so the queries passed in can name it without building
    // parameters.
    QVariant scalar(const char* sql) { return d->Conexoes().Conexao.scalar(S(sql), {{S("c"), caixa}}); }
    bool caixaAberto() { return scalar("select DATA_FECHA from CAIXA where ID = :c").isNull(); }

    // Writes a coupon that already has a protocol, so it is not pending unless a test clears that
    // column. An invalid date, the default, means today. The minute is the number modulo 60 to
    // keep the time valid: coupon 101 falls at 09:41.
    void cupom(int coo, const char* cancelado = "N", const QDate& dia = {})
    {
        exec("insert into CF_CUPOM (COO, SERIAL, ID_CAIXA, DATA_MOVIMENTO, DATAHORA, CANCELADO, PROTOCOLONFCE) "
             "values (:coo, 'PDV-1', :c, :d, :dh, :x, '135260000000001')",
             {{S("coo"), coo},
              {S("c"), caixa},
              {S("d"), dia.isValid() ? dia : hoje},
              {S("dh"), QDateTime(dia.isValid() ? dia : hoje, QTime(9, coo % 60, 0))},
              {S("x"), S(cancelado)}});
    }
    void item(int coo, int n, int produto, const char* descricao, double qtd, double valor, const char* cancelado = "N",
              double desconto = 0, double acrescimo = 0, double descontoRat = 0)
    {
        // The net takes off both discounts and adds the surcharge. For coupon 103 that is 2 x
        // 24.90 - 0.80 = 49.00. A cancelled item keeps its computed net here, so a sum that
        // ignored CANCELADO would come out too high.
        const double liq = qtd * valor - desconto - descontoRat + acrescimo;
        exec("insert into CF_CUPOM_ITEM (COO, SERIAL, ITEM, ID_PRODUTO, DESCRICAO, QTD, VALOR, DESCONTO, DESCONTO_RAT, "
             "ACRESCIMO, VALOR_LIQ, CANCELADO, ID_CAIXA) values (:coo, 'PDV-1', :i, :p, :ds, :q, :v, :de, :dr, :a, "
             ":l, :x, :c)",
             {{S("coo"), coo},   {S("i"), n},          {S("p"), produto},     {S("ds"), S(descricao)},
              {S("q"), qtd},     {S("v"), valor},      {S("de"), desconto},   {S("dr"), descontoRat},
              {S("a"), acrescimo}, {S("l"), liq},      {S("x"), S(cancelado)}, {S("c"), caixa}});
    }
    // ITEM is 1 on each row, so the tenders of one coupon do not differ by it. Coupon 102 has
    // credit 60 and debit 28 under the same index 3, told apart by their descriptions.
    void pagamento(int coo, const char* indice, const char* descricao, double valor, const char* cancelado = "N")
    {
        exec("insert into CF_CUPOM_FPG (COO, SERIAL, ITEM, INDICE, DESCRICAO, VALOR, CANCELADO, ID_CAIXA) "
             "values (:coo, 'PDV-1', 1, :i, :ds, :v, :x, :c)",
             {{S("coo"), coo}, {S("i"), S(indice)}, {S("ds"), S(descricao)}, {S("v"), valor},
              {S("x"), S(cancelado)}, {S("c"), caixa}});
    }
    // The caller chooses the ID, so it must not repeat within a test. The type sets the kind of
    // movement, and salesperson 0 matches no row of VENDEDOR, as the cheque change in diaCompleto
    // uses it.
    void despesa(int id, const char* tipo, const char* historico, double valor, int vendedor)
    {
        exec("insert into CF_DESPESAS (ID, ID_CAIXA, DATA, VALOR, HISTORICO, TIPO, ID_VENDEDOR) "
             "values (:id, :c, :d, :v, :h, :t, :vd)",
             {{S("id"), id}, {S("c"), caixa}, {S("d"), QDateTime(hoje, QTime(12, 0))}, {S("v"), valor},
              {S("h"), S(historico)}, {S("t"), S(tipo)}, {S("vd"), vendedor}});
    }

    // A day with every section: three groups of products (one without a
    // group) and a fuel item left out, cancelled items, discounts and
    // surcharges, several tenders (two card descriptions), card brands with
    // one tender of another day, a wallet with a cancelled row, a cheque
    // with change, and cash movements of two salespeople.
    void diaCompleto()
    {
        exec("insert into GRUPOSGERAL (ID, DESCRICAO) values (1, 'BEBIDAS'), (2, 'MERCEARIA')");
        exec("insert into PRODUTOS (ID, DESCRICAO, TIPO, ID_GRUPO_GERAL) values "
             "(1, 'AGUA MINERAL 500ML', '0', 1), (2, 'REFRIGERANTE LATA 350ML', '0', 1), "
             "(3, 'ARROZ TIPO 1 5KG', '0', 2), (4, 'SACOLA', NULL, NULL), (5, 'GASOLINA COMUM', '2', NULL)");
        exec("insert into VENDEDOR (ID, NOME) values (1, 'JOAO'), (2, 'MARIA')");

        // The live items come to 7.50 + 23.00 + 0.20 = 30.70 while the live tender is 30.00. Since
        // the two sums differ, a section reading the wrong table would show up in the golden text.
        // The cancelled 10.00 must not raise the cash to 40.00.
        cupom(101);
        item(101, 1, 1, "AGUA MINERAL 500ML", 3, 2.5);
        item(101, 2, 3, "ARROZ TIPO 1 5KG", 1, 24.9, "N", 1.9);
        item(101, 3, 4, "SACOLA", 2, 0.1);
        pagamento(101, "1", "DINHEIRO", 30);
        pagamento(101, "1", "DINHEIRO", 10, "S");
        // The drink nets 6 x 4.50 + 1.00 = 28.00 and the fuel 60.00, which together match the two
        // card tenders of 60 and 28. The cancelled water would add 2.50 if it were counted.
        cupom(102);
        item(102, 1, 2, "REFRIGERANTE LATA 350ML", 6, 4.5, "N", 0, 1.0);
        item(102, 2, 1, "AGUA MINERAL 500ML", 1, 2.5, "S");
        item(102, 3, 5, "GASOLINA COMUM", 10, 6.0);
        pagamento(102, "3", "CARTAO CREDITO", 60);
        pagamento(102, "3", "CARTAO DEBITO", 28);
        // The third row belongs to the same coupon but carries yesterday's time. Without the cut
        // by day, VISA would show 159 instead of 60.
        exec("insert into CF_BANDEIRAS_FPG (ID, COO, SERIAL, NOME_BANDEIRA, VALOR, NSU, DTHORA_TEF) values "
             "(1, 102, 'PDV-1', 'VISA', 60, '1', :h), (2, 102, 'PDV-1', 'MASTERCARD', 28, '2', :h), "
             "(3, 102, 'PDV-1', 'VISA', 99, '3', :ontem)",
             {{S("h"), QDateTime(hoje, QTime(9, 30))}, {S("ontem"), QDateTime(hoje.addDays(-1), QTime(9, 30))}});
        cupom(103);
        item(103, 1, 3, "ARROZ TIPO 1 5KG", 2, 24.9, "N", 0, 0, 0.8);
        pagamento(103, "5", "CARTEIRA PIX", 25);
        pagamento(103, "4", "CHEQUE", 24);
        // The cancelled row of 40 shares its wallet name with the live one, so counting it would
        // turn PIX from 25 into 65.
        exec("insert into CF_CARTEIRAS_FPG (COO, SERIAL, NOME_CARTEIRA, VALOR, DTHORA, CANCELADO) values "
             "(103, 'PDV-1', 'PIX', 25, :h, 'N'), (103, 'PDV-1', 'PIX', 40, :h, 'S')",
             {{S("h"), QDateTime(hoje, QTime(10, 0))}});
        // The second cheque gives 20.50 back in cash, the same amount as the TROCO movement
        // recorded further down.
        exec("insert into CF_CHEQUE (COO, SERIAL, CHEQUE, CHEQUE_ORIG, VALOR, ID_CAIXA, ID_CLIENTE, TIPO, VALOR_TROCO, "
             "FORMA_TROCO) values (103, 'PDV-1', '4521', '88', 24, :c, 37, 'P', 0, NULL), "
             "(103, 'PDV-1', '4522', '89', 50, :c, 12, 'T', 20.5, 'DINHEIRO')",
             {{S("c"), caixa}});
        cupom(104, "S");
        item(104, 1, 2, "REFRIGERANTE LATA 350ML", 2, 4.5, "S");
        pagamento(104, "2", "VALE", 9, "S");
        cupom(105);
        item(105, 1, 4, "SACOLA", 1, 0.1);
        pagamento(105, "2", "VALE CLIENTE", 0.1);

        // Salesperson 1 has two cash withdrawals, 30 + 20 = 50, and salesperson 2 has one of 10,
        // so a breakdown by person must group rows as well as separate them; the whole is 60.
        despesa(1, "SANGRIA", "SANGRIA DINHEIRO", 30, 1);
        despesa(3, "SANGRIA", "SANGRIA DINHEIRO", 20, 1);
        despesa(5, "SANGRIA", "SANGRIA DINHEIRO", 10, 2);
        despesa(7, "SUPRIMENTO", "REFORCO DE TROCO", 200, 2);
        despesa(9, "DESPESA", "LANCHE", 12.5, 1);
        despesa(11, "TROCO", "TROCO DE CHEQUE EM DINHEIRO", 20.5, 0);
    }

    // Adds the final line break the golden files are compared with and masks the server's date, so
    // that both report runs can share one file.
    QString memoTexto() const { return semDataServidor(visao.memo.join(u'\n') + u'\n'); }
};

TEST_P(Fechamento, ConferenciaDeUmDiaComTodasAsSecoes)
{
    if (!store)
        return;
    // Splits the withdrawals by salesperson in the report. The final run below sets it too,
    // because both are compared with the same golden file.
    params.SangriaVEndedor = true;
    diaCompleto();
    // False asks for a conference: the text goes to the screen, while nothing is printed, the till
    // stays open and the screen is not closed.
    EXPECT_EQ(rel->GerarRelatorioCaixa(false), TRelatorioCaixa::TResultado::Conferido);
    compararGolden(memoTexto(), "fechamento_conferencia.txt");
    EXPECT_TRUE(impressos.isEmpty());
    EXPECT_TRUE(caixaAberto());
    EXPECT_EQ(visao.fechada, 0);

    // The summary dataset follows the printed lines.
    const auto& r = rel->cdsvendas();
    // Fatal because front() and back() on an empty list would be undefined behaviour.
    ASSERT_FALSE(r.empty());
    EXPECT_EQ(r.back().DESCRICAO, S("(=)RESULTADO"));
    // ORDEM counts from 1 up to the number of rows. Only the two ends are checked, which is enough
    // to notice a skipped or repeated number that shifts the last one.
    EXPECT_EQ(r.front().ORDEM, 1);
    EXPECT_EQ(r.back().ORDEM, int(r.size()));
}

TEST_P(Fechamento, FinalImprimeFechaOCaixaEFechaATela)
{
    if (!store)
        return;
    params.SangriaVEndedor = true;
    diaCompleto();
    // Nothing is served between the printing and the closing's write: a
    // timer falling due meanwhile (another press of the menu) waits its turn.
    kv::Timer outro;
    outro.setSingleShot(true);
    bool disparou = false;
    QObject::connect(&outro, &kv::Timer::timeout, [&] { disparou = true; });
    outro.start(1);
    EXPECT_EQ(rel->GerarRelatorioCaixa(true), TRelatorioCaixa::TResultado::Fechado);
    EXPECT_FALSE(disparou);
    // The final run has to show the very text the conference showed, so it is held to the same
    // golden file.
    compararGolden(memoTexto(), "fechamento_conferencia.txt");

    ASSERT_EQ(impressos.size(), 1);
    EXPECT_EQ(impressos.front(), visao.memo); // nothing in it needs escaping
    EXPECT_FALSE(caixaAberto());
    EXPECT_EQ(scalar("select DATA_FECHA from CAIXA where ID = :c").toDate(), hoje);
    EXPECT_FALSE(scalar("select HORA_FECHA from CAIXA where ID = :c").isNull());
    EXPECT_EQ(op.lastText(), S("TURNO FECHADO COM SUCESSO!"));
    EXPECT_EQ(visao.fechada, 1);
    // A completed closing leaves the summary empty, unlike the conference, whose rows stay
    // available afterwards.
    EXPECT_TRUE(rel->cdsvendas().empty());
    // Zero is the answer for a user without an open till; asking through the service proves that
    // the rest of the station also sees the closing.
    EXPECT_EQ(d->Servicos().GetCaixaAberto(rel->vIDUsuario), 0);
}

TEST_P(Fechamento, FolhaCegaECaixaSemVendas)
{
    if (!store)
        return;
    params.CaixaCego = true;
    EXPECT_EQ(rel->GerarRelatorioCaixa(true), TRelatorioCaixa::TResultado::Fechado);
    compararGolden(memoTexto(), "fechamento_cego.txt");
    ASSERT_EQ(impressos.size(), 1);
    EXPECT_EQ(impressos.front(), visao.memo);

    params.CaixaCego = false;
    // The first half closed the till, so it is reopened for the second. Montar then builds the
    // lines directly, without going through the screen or the printer.
    exec("update CAIXA set DATA_FECHA = NULL");
    compararGolden(semDataServidor(rel->Montar(caixa).join(u'\n') + u'\n'), "fechamento_sem_vendas.txt");
}

TEST_P(Fechamento, FarmaciaListaItemPorItemEFaltas)
{
    if (!store)
        return;
    // This value turns on the item-by-item listing and the section of missing products that the
    // golden file covers.
    params.TipoAtividade = 5;
    exec("insert into PRODUTOS (ID, DESCRICAO, TIPO) values (1, 'DIPIRONA SODICA 500MG 10 COMPRIMIDOS', '0')");
    cupom(12);
    item(12, 1, 1, "DIPIRONA SODICA 500MG 10 COMPRIMIDOS", 2, 7.9);
    item(12, 2, 1, "DIPIRONA SODICA 500MG 10 COMPRIMIDOS", 1, 7.9, "S");
    // The coupon is cancelled but its item is not marked so: the cancellation can be learned only
    // from the coupon row. Coupon 12 above covers the opposite case, a cancelled item in a valid
    // coupon.
    cupom(13, "S");
    item(13, 1, 1, "DIPIRONA SODICA 500MG 10 COMPRIMIDOS", 1, 7.9);
    // The second product has a null quantity, to cover a row that was recorded without one.
    exec("insert into FALTAS_MED (ID_CAIXA, DESCRICAO, QTD, VL_CUSTO) values "
         "(:c, 'AMOXICILINA 500MG CAPSULAS', 3, 12.5), (:c, 'SORO FISIOLOGICO', NULL, 4)",
         {{S("c"), caixa}});
    EXPECT_EQ(rel->GerarRelatorioCaixa(false), TRelatorioCaixa::TResultado::Conferido);
    // Cuts out the lines from [CUPONS] up to the payment section. Should a marker be missing,
    // indexOf gives -1 and mid returns the lines uncut, so the golden comparison fails instead of
    // passing on an empty piece.
    QStringList secoes = visao.memo.mid(visao.memo.indexOf(S("[CUPONS]")));
    secoes = secoes.mid(0, secoes.indexOf(S("[CUPONS FORMA PAGTO]")));
    compararGolden(secoes.join(u'\n') + u'\n', "fechamento_farmacia.txt");
}

TEST_P(Fechamento, TextoDaLojaEscapadoSoNaImpressao)
{
    if (!store)
        return;
    // The product name has the shape of a print tag. The screen must show it as typed, whereas on
    // paper it has to be escaped so that it is not taken for a command.
    exec("insert into PRODUTOS (ID, DESCRICAO, TIPO) values (1, '<corte>', '0')");
    cupom(1);
    item(1, 1, 1, "<corte>", 1, 5);
    ASSERT_EQ(rel->GerarRelatorioCaixa(true), TRelatorioCaixa::TResultado::Fechado);
    ASSERT_EQ(impressos.size(), 1);
    EXPECT_TRUE(visao.memo.join(u'\n').contains(S("<corte>")));
    EXPECT_FALSE(impressos.front().join(u'\n').contains(S("<corte>")));
}

TEST_P(Fechamento, FalhaDeImpressaoPerguntaAntesDeFechar)
{
    if (!store)
        return;
    falhaImpressao = S("Impressora sem papel");
    // The answers are button positions: 1 is the second button. Declining leaves the till
    // untouched and ends the run as interrupted, and the question stays the last message because
    // nothing follows it.
    op.buttons = {1}; // NÃO
    EXPECT_EQ(rel->GerarRelatorioCaixa(true), TRelatorioCaixa::TResultado::Interrompido);
    ASSERT_FALSE(op.messages.empty());
    EXPECT_EQ(op.messages.back().text,
              S("Erro ao Imprimir Caixa. Confirma fechamento do caixa?\nImpressora sem papel"));
    EXPECT_TRUE(caixaAberto());
    EXPECT_EQ(visao.fechada, 0);

    // The printer is still failing, so the same question comes again; accepting it closes the till
    // although nothing was printed.
    op.buttons = {0}; // SIM
    EXPECT_EQ(rel->GerarRelatorioCaixa(true), TRelatorioCaixa::TResultado::Fechado);
    EXPECT_FALSE(caixaAberto());
}

TEST_P(Fechamento, FalhaAoGravarDeixaOCaixaAbertoEDizIsso)
{
    if (!store)
        return;
    // The hook runs just before the till is written, so throwing from it plays the part of a
    // connection lost after the report is ready.
    rel->AntesDeGravar = [] { throw std::runtime_error("conexão perdida"); };
    EXPECT_EQ(rel->GerarRelatorioCaixa(true), TRelatorioCaixa::TResultado::Interrompido);
    EXPECT_TRUE(caixaAberto());
    EXPECT_TRUE(op.lastText().contains(S("continua aberto"))) << op.lastText().toStdString();
    EXPECT_TRUE(op.lastText().contains(S("conexão perdida")));
    EXPECT_EQ(visao.fechada, 0);
    for (const auto& m : op.messages)
        EXPECT_NE(m.text, S("TURNO FECHADO COM SUCESSO!"));

    // The closing sequence stops with it: no file, no e-mail.
    params.FechamentoSimples = true;
    // These switches would lead to the file and the e-mail if the closing worked, so their absence
    // shows that the sequence stopped. The report still carries the failing hook, which makes the
    // closing fail again here.
    params.NAOFISCAL = true;
    params.ENVIAEMAIL = true;
    TKvMail mail;
    TFechamentoTurno f(d->Pecas(), params, *rel, visao, mail, nullptr);
    EXPECT_FALSE(f.btnFechaTurnoClick());
    EXPECT_FALSE(QFile::exists(st.file(S("FechamentoCaixa.txt"))));
    EXPECT_TRUE(caixaAberto());
}

TEST_P(Fechamento, CaixaJaFechadoNaoEFechadoDeNovo)
{
    if (!store)
        return;
    const QDateTime antes(QDate(2025, 12, 31), QTime(23, 0));
    d->Conexoes().Conexao.exec(S("update CAIXA set DATA_FECHA = :d, HORA_FECHA = :h where ID = :c"),
                               {{S("d"), antes.date()}, {S("h"), antes}, {S("c"), caixa}});
    // Calls the write directly, past the report, which would look for an open till first. The
    // refusal comes as an exception so that the transaction around it can be undone.
    TDadosFechamento dados(d->Conexoes().Conexao);
    kv::db::Transaction t(d->Conexoes().Conexao);
    EXPECT_THROW(dados.FecharCaixa(caixa, hoje, QDateTime::currentDateTime()), std::runtime_error);
}

// The fuel sections stand in their two places, their values enter the
// totals (manual fuel included in "TOTAL GERAL"), and their nozzle rows are
// written with the till row or not at all.
TEST_P(Fechamento, SecoesDoPostoNosTotaisENaMesmaGravacaoDoCaixa)
{
    if (!store)
        return;
    struct Posto : TSecoesPosto {
        int gravacoes = 0;
        void Vendas(TContextoRelatorio& ctx, QStringList& l) override
        {
            ctx.A = 100;
            ctx.M = 40;
            l << S("[COMBUSTIVEIS]");
        }
        void Fechamentos(TContextoRelatorio&, QStringList& l) override { l << S("[BICOS]"); }
        void FolhaCega(TContextoRelatorio&, QStringList& l) override { l << S("[BICOS CEGO]"); }
        void GravarLeituras(kv::db::Connection& c, const TContextoRelatorio& ctx) override
        {
            // The counter is plain memory and survives a rollback, while the inserted row does
            // not; comparing the two shows whether a write was undone.
            ++gravacoes;
            c.execute(S("insert into CAIXA_BICOS (ID_CAIXA, NRBICO, EI, EF) values (:c, '001', 1, 2)"),
                      {{S("c"), ctx.idCaixa}});
        }
    } posto;
    params.TipoAtividade = 2;
    params.FechamentoSimples = true;
    TRelatorioCaixa r(d->Pecas(), params, impressora(), visao, &posto);
    // Takes the user of the fixture's report so that this second report finds the same open till.
    r.vIDUsuario = rel->vIDUsuario;
    exec("insert into PRODUTOS (ID, DESCRICAO, TIPO) values (1, 'OLEO 1L', '0')");
    cupom(1);
    item(1, 1, 1, "OLEO 1L", 1, 5);

    EXPECT_EQ(r.GerarRelatorioCaixa(false), TRelatorioCaixa::TResultado::Conferido);
    const QStringList& m = visao.memo;
    // The fuel section starts two lines below the closing time, with one line in between. The time
    // comes from the fake clock.
    EXPECT_EQ(m.indexOf(S("[COMBUSTIVEIS]")), m.indexOf(S("HORA FECHAMENTO: 18:30:45")) + 2);
    EXPECT_TRUE(m.contains(S("TOTAL COMBUSTIVEIS                140,00")));
    EXPECT_TRUE(m.contains(S("TOTAL GERAL                       145,00")));
    EXPECT_TRUE(m.contains(S("TOTAL CAIXA                       145,00")));
    EXPECT_EQ(m.last(), S("[BICOS]"));
    // A conference writes the nozzle readings too, and they stay: one call and one stored row
    // before the final run begins.
    EXPECT_EQ(posto.gravacoes, 1);
    EXPECT_EQ(scalar("select count(*) from CAIXA_BICOS where ID_CAIXA = :c").toInt(), 1);

    // The till row refuses the closing after the nozzle rows were written
    // (another station closed it in between): those rows go back with it.
    r.AntesDeGravar = [&] {
        // Closes the till inside the transaction of the closing, so the till's own write finds it
        // already closed and refuses. The till is open again at the end because this update is
        // rolled back along with the nozzle row.
        d->Conexoes().Conexao.execute(S("update CAIXA set DATA_FECHA = :d where ID = :c"),
                                      {{S("d"), hoje}, {S("c"), caixa}});
    };
    params.CaixaCego = true;
    EXPECT_EQ(r.GerarRelatorioCaixa(true), TRelatorioCaixa::TResultado::Interrompido);
    EXPECT_EQ(visao.memo.last(), S("[BICOS CEGO]"));
    // Two calls but still one row: the second insert was made and then undone.
    EXPECT_EQ(posto.gravacoes, 2);
    EXPECT_EQ(scalar("select count(*) from CAIXA_BICOS where ID_CAIXA = :c").toInt(), 1);
    EXPECT_TRUE(caixaAberto());
    EXPECT_TRUE(op.lastText().contains(S("continua aberto")));
}

// ---- the closing sequence ----------------------------------------------------------

TEST_P(Fechamento, SequenciaNotasPendentesConfirmacaoEEncerrantes)
{
    if (!store)
        return;
    TKvMail mail;
    TFormWait espera;
    int telasNFCe = 0;
    // Names this station. It matches the serial the coupon helper writes, so those coupons count
    // as its own.
    d->Valores().FSerie = S("PDV-1");
    TFechamentoTurno f(d->Pecas(), params, *rel, visao, mail, &espera);
    f.AbrirConsultaNFCe = [&] { ++telasNFCe; };

    // Pending coupons of today: a coupon with an item and no protocol. Not
    // pending: without items, cancelled, non-fiscal, or of another day.
    cupom(1);
    item(1, 1, 1, "X", 1, 1);
    exec("update CF_CUPOM set PROTOCOLONFCE = NULL where COO = 1");
    cupom(2);
    exec("update CF_CUPOM set PROTOCOLONFCE = '' where COO = 2");
    cupom(3, "S");
    item(3, 1, 1, "X", 1, 1);
    cupom(4);
    item(4, 1, 1, "X", 1, 1);
    cupom(5, "N", hoje.addDays(-1));
    item(5, 1, 1, "X", 1, 1);
    exec("update CF_CUPOM set PROTOCOLONFCE = NULL where COO in (3, 4, 5)");
    exec("update CF_CUPOM set NAOFISCAL = 'S' where COO = 4");
    // Nor is another station's: the NFC-e screen would not list it.
    exec("insert into CF_CUPOM (COO, SERIAL, ID_CAIXA, DATA_MOVIMENTO, DATAHORA, CANCELADO) "
         "values (7, 'PDV-9', 1, :d, :d, 'N')",
         {{S("d"), hoje}});
    exec("insert into CF_CUPOM_ITEM (COO, SERIAL, ITEM, ID_PRODUTO, QTD, VALOR, VALOR_LIQ, CANCELADO) "
         "values (7, 'PDV-9', 1, 1, 1, 1, 1, 'N')");
    // Of the six coupons just one meets all the conditions, so the query is checked by itself
    // before the sequence that depends on it.
    EXPECT_EQ(TDadosFechamento(d->Conexoes().Conexao).CuponsSemProtocolo(hoje, S("PDV-1")), std::vector<int>{1});

    // The first answer opens the NFC-e screen and the second, refusing to go on, opens it again.
    // After that the sequence moves to the closing question without asking a third time, although
    // coupon 1 is still pending.
    op.buttons = {0, 1, 1}; // OK, "NÃO" to going on (screen again), "NÃO" to closing
    EXPECT_FALSE(f.btnFechaTurnoClick());
    EXPECT_EQ(telasNFCe, 2);
    ASSERT_EQ(op.messages.size(), 3u);
    EXPECT_EQ(op.messages[0].text, S("Ainda existem notas pendentes de envio, favor corrigir erros e reenviar notas"));
    EXPECT_EQ(op.messages[1].text, S("Ainda constam notas pendentes de emissão deseja continuar?"));
    EXPECT_EQ(op.messages[2].text, S("Confirma fechamento do turno atual"));
    EXPECT_TRUE(caixaAberto());
    // No waiting message may appear before the operator has confirmed the closing.
    EXPECT_TRUE(op.waitTexts.empty());

    // With only the other station's coupon pending nothing holds this one back.
    exec("update CF_CUPOM set PROTOCOLONFCE = '135260000000009' where COO = 1 and SERIAL = 'PDV-1'");
    op.messages.clear();
    op.buttons = {1};
    EXPECT_FALSE(f.btnFechaTurnoClick());
    EXPECT_EQ(telasNFCe, 2);
    ASSERT_EQ(op.messages.size(), 1u);
    EXPECT_EQ(op.messages[0].text, S("Confirma fechamento do turno atual"));

    // A non-fiscal station asks nothing about NFC-e; at a fuel station a
    // nozzle without its final reading stops before the report.
    op.messages.clear();
    params.NAOFISCAL = true;
    params.TipoAtividade = 2;
    // Nozzle 001 has its final reading; nozzle 002 still has 0, which counts as not informed. One
    // such nozzle is enough to stop the closing.
    exec("insert into CAIXA_BICOS (ID_CAIXA, NRBICO, EI, EF) values (:c, '001', 100, 250), (:c, '002', 100, 0)",
         {{S("c"), caixa}});
    op.buttons = {0, 0};
    EXPECT_FALSE(f.btnFechaTurnoClick());
    ASSERT_EQ(op.messages.size(), 2u);
    EXPECT_EQ(op.messages[1].text, S("Favor Informar o encerrante final."));
    // Besides the message, the operator is taken to the page where the missing reading can be
    // typed.
    EXPECT_EQ(visao.encerrantes, 1);
    EXPECT_TRUE(impressos.isEmpty());
    EXPECT_TRUE(caixaAberto());
    EXPECT_FALSE(QFile::exists(st.file(S("FechamentoCaixa.txt"))));

    // With pending fuelings allowed the till closes, and the file holds the
    // memo's lines in the ANSI code page.
    params.AbastecPendente = true;
    op.buttons = {0};
    EXPECT_TRUE(f.btnFechaTurnoClick());
    EXPECT_FALSE(caixaAberto());
    // Compares the file with the conversion of what the screen holds, so the two cannot drift
    // apart. The next check looks at one byte: the ordinal sign is the single byte BA in the ANSI
    // code page and would take two bytes in UTF-8.
    EXPECT_EQ(st.read(S("FechamentoCaixa.txt")), TFechamentoTurno::TextoArquivo(visao.memo));
    EXPECT_TRUE(st.read(S("FechamentoCaixa.txt")).contains("FECHAMENTO DO CAIXA N\xba "));
    EXPECT_TRUE(st.read(S("FechamentoCaixa.txt")).endsWith("\r\n\r\n"));
}

KV_INSTANTIATE_STORE_TEST(Fechamento);

// ---- the closing e-mail ------------------------------------------------------------

class EmailFechamento : public Fechamento {
protected:
    // Creates the certificates in the test station's folder. The station belongs to a base class,
    // so it exists by the time this member is initialised.
    kvtest::TlsTestCA ca{st.file(S("tls"))};
    // Belongs to the fixture and so outlives the closing objects made in the tests: the sending
    // thread may still report after a closing has given up on it.
    TKvMail mail;
    TFormWait espera;

    void SetUp() override
    {
        Fechamento::SetUp();
        if (!store)
            return;
        params.FechamentoSimples = true;
        params.NAOFISCAL = true;
        params.ENVIAEMAIL = true;
        st.write(S("params.ini"), "[EMAIL]\r\nATIVO=S\r\nMAILP=gerente@loja.test\r\nMAILC=dono@loja.test\r\n");
        // Makes the client accept the server certificate issued by the test's own authority;
        // without it the TLS handshake would fail.
        mail.SSLCACertFile = ca.caCertFile;
    }

    kvsim::SmtpSinkOptions opcoes() const
    {
        kvsim::SmtpSinkOptions o;
        o.offerStartTls = true;
        o.certFile = ca.serverCertFile;
        o.keyFile = ca.serverKeyFile;
        o.user = "caixa01";
        o.password = "S3nha!";
        o.authMechanisms = {"PLAIN"};
        return o;
    }

    std::unique_ptr<TFechamentoTurno> fechamento(quint16 porta, int tempoMs = 5000)
    {
        // The password is stored encrypted, as the account reader expects, so reading it back also
        // checks that the two directions agree. TEMPO is in whole seconds.
        st.write(S("ConfigGeral.ini"),
                 QStringLiteral("[EMAILFECHAMENTO]\r\nHOST=127.0.0.1\r\nPORTA=%1\r\nUSUARIO=caixa01\r\nSENHA=%2\r\n"
                                "REMETENTE=loja@loja.test\r\nTLS=S\r\nTEMPO=%3\r\n")
                     .arg(porta)
                     .arg(TExec::Crypt(S("C"), S("S3nha!")))
                     .arg(tempoMs / 1000)
                     .toUtf8());
        auto f = std::make_unique<TFechamentoTurno>(d->Pecas(), params, *rel, visao, mail, &espera);
        f->Conta = TContaEmail::Ler(st.file(S("ConfigGeral.ini")));
        // Set directly because the file cannot hold fractions of a second: 400 ms divided by 1000
        // is written as 0.
        f->Conta.TempoLimiteMs = tempoMs;
        f->AoTerminar = [this] { ++terminou; };
        return f;
    }
    int terminou = 0;

    // Serves events until the mail thread reports; the peer is real, and so is this bound.
    void esperarEnvio()
    {
        QEventLoop loop;
        bool fim = false;
        // The loop is the receiver, so the lambda runs on its thread and the connection ends with
        // it. It must be connected before the end is reported: a signal sent earlier would be
        // missed and the wait would run to its limit.
        QObject::connect(&mail, &TKvMail::MailThreadFinished, &loop, [&] {
            fim = true;
            loop.quit();
        });
        // The loop ends either by the signal or by the sixty-second limit; the flag tells the two
        // apart.
        kv::runLoopFor(loop, 60000);
        EXPECT_TRUE(fim);
    }
};

TEST_P(EmailFechamento, ChegaComAssuntoCopiaOcultaEAnexoIgualAoArquivo)
{
    if (!store)
        return;
    kvsim::SmtpSink sink(opcoes());
    auto f = fechamento(sink.port());
    EXPECT_EQ(f->Conta.Senha, S("S3nha!"));
    EXPECT_EQ(f->Conta.Porta, QString::number(sink.port()));
    EXPECT_TRUE(f->Conta.TLS);
    EXPECT_FALSE(f->Conta.SSL);

    ASSERT_TRUE(f->btnFechaTurnoClick());
    EXPECT_EQ(op.waitTexts, (std::vector<QString>{S("AGUARDE..."), S("Enviando Email...")}));
    // While the e-mail goes a second press starts nothing: no question, no
    // report, no second e-mail.
    ASSERT_TRUE(f->Enviando());
    EXPECT_EQ(terminou, 0);
    // Counted before the second press, so that an unchanged number proves the operator was asked
    // and told nothing.
    const std::size_t mensagens = op.messages.size();
    EXPECT_FALSE(f->btnFechaTurnoClick());
    EXPECT_EQ(op.messages.size(), mensagens);
    EXPECT_EQ(impressos.size(), 1);
    esperarEnvio();
    EXPECT_FALSE(f->Enviando());
    EXPECT_EQ(terminou, 1);
    ASSERT_EQ(sink.messages().size(), 1);
    const kvsim::SmtpMessage m = sink.messages().front();
    EXPECT_TRUE(m.tls);
    EXPECT_EQ(m.authUser, QByteArray("caixa01"));
    EXPECT_TRUE(m.mailFrom.contains("loja@loja.test"));
    // The envelope names both recipients, while the header check below shows that the second one
    // is not revealed to the first.
    ASSERT_EQ(m.rcptTo.size(), 2);
    EXPECT_TRUE(m.rcptTo[0].contains("gerente@loja.test"));
    EXPECT_TRUE(m.rcptTo[1].contains("dono@loja.test"));
    EXPECT_FALSE(m.data.contains("dono@loja.test")) << "the blind copy is not in the headers";

    const kvtest::MimeNode msg = kvtest::parseMime(m.data);
    EXPECT_EQ(msg.header("subject"), S("Fechamento do Turno Nº: %1 MERCADO BOM PRECO").arg(caixa));
    EXPECT_TRUE(msg.header("from").contains(S("MERCADO BOM PRECO")));
    const auto html = msg.find("text/html");
    ASSERT_EQ(html.size(), 1);
    EXPECT_TRUE(QString::fromUtf8(html.front()->body).contains(S("Olá você acaba de receber no anexo")));
    const kvtest::MimeNode* anexo = nullptr;
    // A std::function because a lambda needs a name to call itself, and the attachment may sit at
    // any depth of nested parts. The pointer it leaves refers into msg, which must stay alive
    // while the attachment is checked.
    std::function<void(const kvtest::MimeNode&)> achar = [&](const kvtest::MimeNode& n) {
        if (n.fileName() == S("FechamentoCaixa.txt"))
            anexo = &n;
        for (const auto& p : n.parts)
            achar(p);
    };
    achar(msg);
    ASSERT_NE(anexo, nullptr);
    EXPECT_EQ(anexo->disposition, QByteArray("attachment"));
    // Compared byte for byte, so neither the transfer encoding nor a conversion of line ends may
    // alter the file on its way.
    EXPECT_EQ(anexo->body, st.read(S("FechamentoCaixa.txt")));
    EXPECT_FALSE(caixaAberto());
    for (const auto& msgOp : op.messages)
        EXPECT_FALSE(msgOp.text.startsWith(S("Erro")));
}

TEST_P(EmailFechamento, ServidorQueRecusaOuSeCalaDaErroComOCaixaFechado)
{
    if (!store)
        return;
    struct Caso {
        const char* nome;
        bool silencioso;
        const char* trecho;
    };
    for (const Caso& c : {Caso{"recusa", false, "MailTo"}, Caso{"silencio", true, "SMTP Error"}}) {
        SCOPED_TRACE(c.nome);
        op.messages.clear();
        // The previous round closed the till. It is reopened and the file removed, so that what is
        // checked at the end was done by this round.
        exec("update CAIXA set DATA_FECHA = NULL, HORA_FECHA = NULL");
        QFile::remove(st.file(S("FechamentoCaixa.txt")));

        // Created just for the refusing case; staying null in the other, it also tells the last
        // check whether there is a mailbox to look at.
        std::unique_ptr<kvsim::SmtpSink> sink;
        QTcpServer mudo; // listens and never answers: the connection opens, no greeting comes
        quint16 porta = 0;
        if (c.silencioso) {
            ASSERT_TRUE(mudo.listen(QHostAddress::LocalHost));
            porta = mudo.serverPort();
        } else {
            auto o = opcoes();
            o.refusedRecipients = {"gerente@loja.test"};
            sink = std::make_unique<kvsim::SmtpSink>(o);
            porta = sink->port();
        }
        // The silent server is left by the short timeout; the refusing one
        // answers, and a loaded machine's TLS handshake must not turn its
        // refusal into a timeout.
        auto f = fechamento(porta, c.silencioso ? 400 : 30000);
        QElapsedTimer tempo;
        tempo.start();
        EXPECT_TRUE(f->btnFechaTurnoClick());
        esperarEnvio();
        if (c.silencioso) {
            // The overall limit runs on the fake clock, which stands still here, so the
            // connection's own 400 ms timeout has to end the wait. The margin allows for a slow
            // machine.
            EXPECT_LT(tempo.elapsed(), 4000);
        }
        ASSERT_FALSE(op.messages.empty());
        const QString erro = op.messages.back().text;
        EXPECT_TRUE(erro.startsWith(S("Erro: Email não enviado "))) << erro.toStdString();
        EXPECT_TRUE(erro.contains(S(c.trecho))) << erro.toStdString();
        EXPECT_EQ(op.messages.back().title, S("Erro"));
        // A failed e-mail does not undo the closing: the till stays closed and the file stays on
        // disk.
        EXPECT_FALSE(caixaAberto());
        EXPECT_TRUE(QFile::exists(st.file(S("FechamentoCaixa.txt"))));
        if (sink) {
            EXPECT_TRUE(sink->messages().isEmpty());
        }
    }
}

// The whole exchange has a bound on the clock: a server that keeps the
// connection and never answers costs twelve time limits and a second, then
// the operator hears of it and the closing ends.
TEST_P(EmailFechamento, SemRespostaNoLimiteTotalDaErroETermina)
{
    if (!store)
        return;
    QTcpServer mudo;
    ASSERT_TRUE(mudo.listen(QHostAddress::LocalHost));
    // With a real limit of thirty seconds the connection does not time out by itself during the
    // test, leaving the fake clock to decide.
    auto f = fechamento(mudo.serverPort(), 30000);
    EXPECT_TRUE(f->btnFechaTurnoClick());
    const std::size_t mensagens = op.messages.size();
    // Goes to 360,999 ms, one short of 12 x 30,000 + 1,000. Still sending here and finished one
    // millisecond later, the test pins the limit exactly.
    relogio.advance(30000 * 12 + 1000 - 1);
    EXPECT_TRUE(f->Enviando());
    EXPECT_EQ(op.messages.size(), mensagens);
    relogio.advance(1);
    EXPECT_FALSE(f->Enviando());
    EXPECT_EQ(terminou, 1);
    ASSERT_EQ(op.messages.size(), mensagens + 1);
    EXPECT_EQ(op.messages.back().text, S("Erro: Email não enviado SMTP Error: tempo de espera esgotado."));
    EXPECT_FALSE(caixaAberto());

    // The thread's own end, once the server goes, changes nothing.
    mudo.close();
    // Closing the server stops new connections but does not drop those already accepted; deleting
    // their sockets does, and lets the mail thread finish.
    for (QTcpSocket* s = mudo.nextPendingConnection(); s; s = mudo.nextPendingConnection())
        delete s;
    esperarEnvio();
    // The late end of the thread must not produce a second error box or a second end of the
    // closing.
    EXPECT_EQ(op.messages.size(), mensagens + 1);
    EXPECT_EQ(terminou, 1);
}

// Tests written for a derived fixture form a suite of their own, so it has to be instantiated
// separately from Fechamento to run on the engines.
KV_INSTANTIATE_STORE_TEST(EmailFechamento);

// ---- sales by period ----------------------------------------------------------------

class VendasPeriodo : public Fechamento {};

TEST_P(VendasPeriodo, RelatorioComUltimoGrupoDeLiquidoZero)
{
    if (!store)
        return;
    const QDate dia(2024, 3, 15);
    // Wholesale receipts (one of another station, one with a long name and a
    // nine-digit number), and a retail group whose receipt has every item
    // cancelled: it nets 0 and still closes with its total.
    const auto venda = [&](int coo, const char* serial, const char* sis, const char* nome, const QDate& data) {
        // No till is given: the report under test picks receipts by date, not by shift.
        exec("insert into CF_CUPOM (COO, SERIAL, DATA_MOVIMENTO, DATAHORA, NOME, FLAG_SIS) "
             "values (:coo, :s, :d, :dh, :n, :f)",
             {{S("coo"), coo},
              {S("s"), S(serial)},
              {S("d"), data},
              {S("dh"), QDateTime(data, QTime(14, 5))},
              {S("n"), S(nome)},
              {S("f"), S(sis)}});
    };
    const auto linha = [&](int coo, const char* serial, int n, double qtd, double valor, const char* canc,
                           double desc, double acr) {
        // A cancelled item gets a net of 0 here, unlike the helper of the base fixture. The first
        // item of receipt 7 nets 10 x 12.50 - 5.00 = 120.00.
        exec("insert into CF_CUPOM_ITEM (COO, SERIAL, ITEM, QTD, VALOR, DESCONTO, ACRESCIMO_RAT, VALOR_LIQ, CANCELADO) "
             "values (:coo, :s, :i, :q, :v, :d, :a, :l, :x)",
             {{S("coo"), coo}, {S("s"), S(serial)}, {S("i"), n}, {S("q"), qtd}, {S("v"), valor},
              {S("d"), desc}, {S("a"), acr}, {S("l"), canc[0] == 'S' ? 0.0 : qtd * valor - desc + acr},
              {S("x"), S(canc)}});
    };
    venda(7, "PDV-1", "1", "CLIENTE ATACADO COM UM NOME MUITO LONGO PARA A COLUNA XX", dia);
    linha(7, "PDV-1", 1, 10, 12.5, "N", 5, 0);
    linha(7, "PDV-1", 2, 1, 3.0, "S", 0, 0);
    // The two live tenders, 70 + 50, add up to the receipt's net of 120; the cancelled one would
    // bring them to 170.
    exec("insert into CF_CUPOM_FPG (COO, SERIAL, DESCRICAO, VALOR, CANCELADO) values "
         "(7, 'PDV-1', 'BOLETO', 50, 'S'), (7, 'PDV-1', 'DINHEIRO', 70, 'N'), (7, 'PDV-1', 'CARTAO', 50, 'N')");
    venda(123456789, "PDV-2", "1", "", dia.addDays(-1));
    linha(123456789, "PDV-2", 1, 2, 1000, "N", 0, 2.5);
    venda(9, "PDV-1", "0", "CONSUMIDOR", dia);
    linha(9, "PDV-1", 1, 1, 8.0, "S", 0, 0);
    // Dated the day after the period ends, so its 99.00 must stay out of the lines and the totals.
    venda(10, "PDV-1", "1", "FORA DO PERIODO", dia.addDays(1));
    linha(10, "PDV-1", 1, 1, 99, "N", 0, 0);

    TRelatorioDetalhado r(d->Pecas());
    QString aberto;
    r.AbrirArquivo = [&](const QString& a) { aberto = a; };
    // The period runs from the 14th to the 15th, with receipts on both days, so each bound has to
    // be inclusive.
    op.inputs = {S("14/03/2024"), S("15/03/2024")};
    r.btnRelDetClick();
    EXPECT_EQ(aberto, st.file(S("Rel.txt")));
    // Unlike the closing file, this report is read as UTF-8. Its line ends are reduced to a bare
    // line feed to match the golden file.
    compararGolden(QString::fromUtf8(st.read(S("Rel.txt"))).replace(S("\r\n"), S("\n")), "vendas_periodo.txt");
    EXPECT_EQ(op.prompts, (std::vector<QString>{S("Informe a Data Inicial"), S("Informe a *Data Final")}));

    // No receipt in the period: the empty group and zero totals.
    op.inputs = {S("01/01/2020"), S("01/01/2020")};
    // Runs on the same object as before, so the first run's groups and totals must not carry over,
    // and Rel.txt has to be replaced, not extended.
    r.btnRelDetClick();
    compararGolden(QString::fromUtf8(st.read(S("Rel.txt"))).replace(S("\r\n"), S("\n")), "vendas_periodo_vazio.txt");
}

// Weighed items: the gross of a receipt is what its items charged (the
// product value the DANFE declares), so gross less discount plus surcharge
// is the net, to the cent.
TEST_P(VendasPeriodo, ItensPesadosSomamOValorDoProdutoDeCadaItem)
{
    if (!store)
        return;
    const QDate dia(2024, 3, 15);
    exec("insert into CF_CUPOM (COO, SERIAL, DATA_MOVIMENTO, DATAHORA, NOME, FLAG_SIS) "
         "values (21, 'PDV-1', :d, :dh, 'BALANCA', '0')",
         {{S("d"), dia}, {S("dh"), QDateTime(dia, QTime(10, 0))}});
    const struct {
        double qtd, valor;
        QVariant produto; // VL_TOTAL_PROD as the sale keeps it; null: an older row
        // The stored product values give 9.80 + 3.32 + 5.10 = 18.22. Recomputing quantity times
        // price gives 9.80745 + 3.32667 + 5.1045 = 18.23862, or 18.24, so two cents reveal a
        // report that ignores what was charged. The last item has no stored value and must fall
        // back on 0.205 x 24.90, rounded to 5.10.
        double liq;
    } itens[] = {{0.755, 12.99, 9.80, 9.80}, {0.333, 9.99, 3.32, 3.32}, {0.205, 24.9, QVariant(), 5.10}};
    int n = 0;
    for (const auto& i : itens)
        exec("insert into CF_CUPOM_ITEM (COO, SERIAL, ITEM, QTD, VALOR, VL_TOTAL_PROD, VALOR_LIQ, CANCELADO) "
             "values (21, 'PDV-1', :i, :q, :v, :p, :l, 'N')",
             {{S("i"), ++n}, {S("q"), i.qtd}, {S("v"), i.valor}, {S("p"), i.produto}, {S("l"), i.liq}});
    TRelatorioDetalhado r(d->Pecas());
    r.AbrirArquivo = [](const QString&) {};
    op.inputs = {S("15/03/2024"), S("15/03/2024")};
    r.btnRelDetClick();
    const QStringList linhas = QString::fromUtf8(st.read(S("Rel.txt"))).split(S("\r\n"));
    // Cuts a fixed-width column by its zero-based start and width, so a change in the report's
    // layout also means changing the positions used below.
    const auto coluna = [](const QString& l, int ini, int n) { return l.mid(ini, n).trimmed(); };
    // Guards against a loop that matches no line, which would otherwise pass without having
    // checked anything.
    bool achou = false;
    for (const QString& l : linhas)
        if (l.startsWith(S("000021 ")) || l.startsWith(S("TOTAIS")) || l.startsWith(S("**TOTAIS"))) {
            achou = true;
            // The receipt is the only one in the period, so its own line and the total lines must
            // show the same gross and the same net.
            EXPECT_EQ(coluna(l, 65, 9), S("18,22")) << l.toStdString();  // 9,80 + 3,32 + 5,10
            EXPECT_EQ(coluna(l, 96, 11), S("18,22")) << l.toStdString();
        }
    EXPECT_TRUE(achou);
}

TEST_P(VendasPeriodo, DatasRecusadasNaoGravamNada)
{
    if (!store)
        return;
    struct Caso {
        // An empty optional plays the operator cancelling the prompt, which ends the report
        // silently; a text is what was typed, and if it is refused a message follows.
        std::optional<QString> inicio, fim;
        const char* mensagem; // empty: nothing said
    };
    const Caso casos[] = {
        {S("15/03/2024"), S("14/03/2024"), "Data Inicial menor que Data Final."},
        {S("31/02/2024"), S("14/03/2024"), "Data inválida."},
        {S("15/03/2024"), S(""), "Data inválida."},
        {std::nullopt, S("14/03/2024"), ""},
        {S("15/03/2024"), std::nullopt, ""},
    };
    TRelatorioDetalhado r(d->Pecas());
    int abertos = 0;
    r.AbrirArquivo = [&](const QString&) { ++abertos; };
    for (const Caso& c : casos) {
        op.messages.clear();
        op.inputs = {c.inicio, c.fim};
        r.btnRelDetClick();
        if (*c.mensagem) {
            // Fatal because front() is read next. It leaves the whole test, so the remaining cases
            // are not run after a failure here.
            ASSERT_EQ(op.messages.size(), 1u);
            EXPECT_EQ(op.messages.front().text, S(c.mensagem));
        } else {
            EXPECT_TRUE(op.messages.empty());
        }
    }
    // Checked once after the loop: neither the opening of a file nor Rel.txt itself may result
    // from any of the five cases.
    EXPECT_EQ(abertos, 0);
    EXPECT_FALSE(QFile::exists(st.file(S("Rel.txt"))));
}

KV_INSTANTIATE_STORE_TEST(VendasPeriodo);
