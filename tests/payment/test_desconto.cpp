// Sale adjustment within the profile limits, price-table re-pricing with the
// fuel prices it rewrites, and the credit-note tender consumed at the closing.
#include "payment/CreditoVenda.h"
#include "payment/DescontoVenda.h"
#include "sale/Pagamento.h"
#include "payment/uFormTrocaPrecoTab.h"

#include "platform/DataSet.h"
#include "platform/Database.h"
#include "platform/Texto.h"
#include "sale/Venda.h"
#include "support/DbTestSupport.h"
#include "support/GridCells.h"
#include "support/ScriptedOperator.h"
#include "support/TestStation.h"

#include <QDialog>
#include <QPushButton>
#include <QTableView>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <tuple>
#include <vector>

namespace {

// The hooks given to d read limiteOperador and liberador at the moment of the call and append to
// avisos and pedidosLiberacao. A test therefore sets the two inputs before it calls d, and clears
// the two lists between cases so as not to read what an earlier case left.
class DescontoTest : public ::testing::Test {
protected:
    // Members are built in this order and destroyed in reverse: venda needs st.path(), and loja is
    // a connection opened from store, so it has to go before store does.
    kvtest::TestStation st;
    TVenda venda{st.path()};
    std::unique_ptr<kvtest::TestStore> store = kvtest::TestStore::sqlite();
    std::unique_ptr<kv::db::Connection> loja = store->connect();
    TDescontoVenda d;
    std::vector<QString> avisos;
    std::vector<QString> pedidosLiberacao;
    double limiteOperador = 0;
    // Nothing and 0 are different refusals: the cancelled login ends in "Acesso não autorizado.",
    // while 0, a user who logged in but has no percentage, ends in "Acesso negado!".
    std::optional<double> liberador; // nothing: login cancelled
    int atualizacoes = 0;

    void SetUp() override
    {
        venda.CriarDataSetsVenda();
        d.Venda = &venda;
        d.Loja = loja.get();
        d.LimiteOperador = [this](const QString&) { return limiteOperador; };
        d.LiberacaoOutroUsuario = [this](const QString& campo) {
            pedidosLiberacao.push_back(campo);
            return liberador;
        };
        d.Aviso = [this](const QString& m) { avisos.push_back(m); };
        d.AtualizaSaldo = [this] { ++atualizacoes; };
    }

    // Posts one line to the item list that the price-table run reads. "S" in cancelado leaves the
    // line out of the sum, and abast ties it to the fueling whose stored price is rewritten.
    void item(int produto, double valor, double qtd, const char* cancelado = "N", const char* abast = "")
    {
        kv::DataSet& i = *venda.cdsItem;
        i.append();
        i.setValue(S("ID"), produto);
        i.setValue(S("ITEM"), i.recordCount() + 1);
        i.setValue(S("VALOR"), valor);
        i.setValue(S("QTD"), qtd);
        i.setValue(S("CANCELADO"), S(cancelado));
        i.setValue(S("SEQ_ABAST"), S(abast));
        i.post();
    }
};

// valor stays text because reading what the operator types is part of the check. esperado is
// signed, a discount below zero and a surcharge above; 0 means refused, as the adjustment starts
// from 0.
struct CasoAjuste {
    const char* nome;
    bool desconto;
    const char* valor;
    const char* tipo;
    bool autorizado;
    double limite;                 // operator's percentage
    std::optional<double> liberador; // the releasing user's, nothing when cancelled
    double esperado;               // FDesconto afterwards
    bool pedeLiberacao;
    const char* aviso;             // "" none
};

// With 200.00 of items, 5% is 10.00: that passes, and 10.01 needs a release. A supervisor with 10%
// reaches 20.00, enough for 10.01 and too little for 30. With autorizado set, the operator's 0%
// does not matter and the ceiling is half the total, 100.00; beyond it a release is asked for. A
// limit of 0 without autorizado is refused with no release asked.
TEST_F(DescontoTest, AdjustmentWithinProfileLimitsTest)
{
    // Two cases hang on how the text is read. "1.000,00" must be a thousand, above half of 200.00
    // and so refused; as 1.00 it would pass. "10.5" must be 10.50, within 10% of 200.00; as 105 it
    // would not.
    const CasoAjuste casos[] = {
        {"discount equal to the limit", true, "10", "$", false, 5, std::nullopt, -10.00, false, ""},
        {"a cent above the limit, supervisor allows", true, "10,01", "$", false, 5, 10, -10.01, true, ""},
        {"a cent above, release cancelled", true, "10,01", "$", false, 5, std::nullopt, 0, true,
         "Acesso não autorizado."},
        {"a cent above, supervisor without limit", true, "10,01", "$", false, 5, 0, 0, true, "Acesso negado!"},
        {"supervisor limit too small", true, "30", "$", false, 5, 10, 0, true,
         "Desconto máximo autorizado=10,00%."},
        {"percent of the items total", true, "5", "%", false, 5, std::nullopt, -10.00, false, ""},
        {"no limit at all", true, "1", "$", false, 0, std::nullopt, 0, false, "Acesso não autorizado."},
        {"price table allows half the total", true, "100", "$", true, 0, std::nullopt, -100.00, false, ""},
        {"price table beyond half", true, "100,01", "$", true, 0, std::nullopt, 0, true, "Acesso não autorizado."},
        {"surcharge keeps its sign", false, "10", "$", false, 5, std::nullopt, 10.00, false, ""},
        {"surcharge above the supervisor", false, "30", "$", false, 5, 10, 0, true,
         "Acrescimo máximo autorizado=10,00%."},
        {"thousands separator", true, "1.000,00", "$", true, 0, std::nullopt, 0, true, "Acesso não autorizado."},
        {"a point with cents is a decimal point", true, "10.5", "$", false, 10, std::nullopt, -10.50, false, ""},
    };
    for (const CasoAjuste& c : casos) {
        SCOPED_TRACE(c.nome);
        // The cases share one sale, so a refused one would show the previous case's adjustment
        // instead of 0 if it were not put back here.
        venda.FSubTotal = 200.00;
        venda.FDesconto = 0;
        avisos.clear();
        pedidosLiberacao.clear();
        limiteOperador = c.limite;
        liberador = c.liberador;
        if (c.desconto)
            d.GeraDesconto(S(c.valor), S(c.tipo), c.autorizado);
        else
            d.GeraAcrescimo(S(c.valor), S(c.tipo), c.autorizado);
        EXPECT_NEAR(venda.FDesconto, c.esperado, 1e-9);
        EXPECT_EQ(!pedidosLiberacao.empty(), c.pedeLiberacao);
        if (*c.aviso)
            EXPECT_EQ(avisos, std::vector<QString>{S(c.aviso)});
        else
            EXPECT_TRUE(avisos.empty());
    }
}

// The operator may grant 50%, which is 100 here, so the limit cannot be what refuses these texts.
// A typed minus is refused too: the sign comes from the operation chosen. Starting at -5 tells an
// untouched adjustment from one set to 0.
TEST_F(DescontoTest, TextThatIsNotANumberKeepsTheAdjustmentTest)
{
    venda.FSubTotal = 200;
    venda.FDesconto = -5;
    limiteOperador = 50;
    for (const char* t : {"", "abc", "10,0,1", "-3"}) {
        SCOPED_TRACE(t);
        avisos.clear();
        d.GeraDesconto(S(t), S("$"), false);
        EXPECT_DOUBLE_EQ(venda.FDesconto, -5);
        EXPECT_EQ(avisos, std::vector<QString>{S("Valor informado inválido")});
    }
    // The digits after a lone point decide its meaning: one or two make it a decimal point, so
    // "10.50" is 10.5, and three make it a thousands separator, so "1.000" is 1000. Beside a comma
    // the point groups thousands. Blanks around the number are dropped.
    const std::pair<const char*, double> leituras[] = {
        {"10.5", 10.5}, {"10.50", 10.5}, {"1.000", 1000}, {"1.234,56", 1234.56}, {"10,01", 10.01}, {" 7 ", 7}};
    for (const auto& [texto, valor] : leituras) {
        SCOPED_TRACE(texto);
        ASSERT_TRUE(LerValorAjuste(S(texto)).has_value());
        EXPECT_DOUBLE_EQ(*LerValorAjuste(S(texto)), valor);
    }
}

// The starting adjustment of -3 separates replacing from adding: 5% of 200 gives -10 and not -13,
// the surcharge gives 10 and not 7, and a cancelled input leaves -3.
TEST_F(DescontoTest, ButtonsAskTypeAndValueTest)
{
    struct Caso {
        const char* nome;
        bool desconto;
        const char* tipo;
        std::optional<QString> texto; // nothing: input cancelled
        const char* caption;
        const char* prompt;
        double esperado;
    };
    const Caso casos[] = {
        {"percent discount", true, "%", S("5"), "Informe o % do desconto", "(-)% de desconto", -10},
        {"amount surcharge", false, "$", S("10"), "Informe o $ do acréscimo", "(+)$ de acréscimo", 10},
        {"input cancelled", true, "$", std::nullopt, "Informe o $ do desconto", "(-)$ de desconto", -3},
    };
    limiteOperador = 5;
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        venda.FSubTotal = 200;
        venda.FDesconto = -3;
        QString caption, prompt;
        d.PerguntarTipo = [&] { return std::optional<QString>(S(c.tipo)); };
        d.PerguntarValor = [&](const QString& cap, const QString& pr) {
            caption = cap;
            prompt = pr;
            return c.texto;
        };
        TContextoPagamento ctx;
        ctx.venda = &venda;
        if (c.desconto)
            d.Desconto(ctx);
        else
            d.Acrescimo(ctx);
        EXPECT_EQ(caption, S(c.caption));
        EXPECT_EQ(prompt, S(c.prompt));
        EXPECT_DOUBLE_EQ(venda.FDesconto, c.esperado);
    }
}

// Table 7 holds a percentage row for product 10, a fixed price for 20 and an unknown kind for 30.
// Customer 1 uses that table; customer 2 has 0, which means none. Fueling '55' stands in two
// tables, and both must follow the re-pricing and the restoring.
class TabelaPrecoTest : public DescontoTest {
protected:
    void SetUp() override
    {
        // The override replaces the base's SetUp, so it is called here; without it d would have no
        // sale, connection or hooks.
        DescontoTest::SetUp();
        loja->execScript(S("create table CLIENTES (ID integer, TABELA integer);"
                           "create table TABELA_PRECO (ID integer, DESCRICAO varchar(50));"
                           "create table TABELA_PRECO_PROD (ID_TABELA integer, ID_PRODUTO integer, VALOR double precision,"
                           " TIPO varchar(1), PERCENTUAL double precision, ID_CONTRIBUINTE integer);"
                           "create table BICOSABAST (ID varchar(10), PRECO_UNITARIO double precision);"
                           "create table BICOSABASTHIST (ID varchar(10), PRECO_UNITARIO double precision);"
                           "insert into CLIENTES values (1, 7);"
                           "insert into CLIENTES values (2, 0);"
                           "insert into TABELA_PRECO values (7, 'CARTAO');"
                           "insert into TABELA_PRECO_PROD values (7, 10, 0, 'D', 10, 1);"
                           "insert into TABELA_PRECO_PROD values (7, 20, 6, 'P', 0, 1);"
                           "insert into TABELA_PRECO_PROD values (7, 30, 0, 'X', 50, 1);"
                           "insert into TABELA_PRECO_PROD values (7, 40, 0, 'A', 20, 1);"
                           "insert into BICOSABAST values ('55', 5);"
                           "insert into BICOSABASTHIST values ('55', 5);"));
    }
    double preco(const char* tabela)
    {
        return loja->scalar(S("select PRECO_UNITARIO from %1 where ID = '55'").arg(S(tabela))).toDouble();
    }
};

TEST_F(TabelaPrecoTest, CustomerTableRepricesAndFuelIsRestoredTest)
{
    item(10, 5.00, 2, "N", "55"); // fuel: 4,50 by the table, -1,00
    item(20, 5.00, 3);            // fixed 6,00: +3,00
    item(30, 5.00, 1);            // unknown kind: left out
    item(40, 10.00, 1, "S");      // cancelled: left out
    item(99, 8.00, 1);            // not in the table
    EXPECT_NEAR(d.RetornaDescontoAcrescimo(1), 2.00, 1e-9);
    // One refresh for the run, although two lines were re-priced.
    EXPECT_EQ(atualizacoes, 1);
    EXPECT_DOUBLE_EQ(preco("BICOSABAST"), 4.50);
    EXPECT_DOUBLE_EQ(preco("BICOSABASTHIST"), 4.50);
    // A second table run must not take 4,50 for the original price.
    EXPECT_NEAR(d.RetornaDescontoAcrescimoCart(S("CARTAO")), 2.00, 1e-9);
    // Two runs have rewritten the fueling by now, and one call goes back to the price before the
    // first. The repeated 2.00 also shows that the 10% is not taken again from 4.50.
    d.RestaurarPrecosCombustivel();
    EXPECT_DOUBLE_EQ(preco("BICOSABAST"), 5.00);
    EXPECT_DOUBLE_EQ(preco("BICOSABASTHIST"), 5.00);

    // Cleared because the runs above raised it; still 0 at the end, it shows that a lookup without
    // a table does not refresh the balance.
    atualizacoes = 0;
    EXPECT_EQ(d.RetornaDescontoAcrescimo(2), 0);  // customer without a table
    EXPECT_EQ(d.RetornaDescontoAcrescimo(77), 0); // unknown customer
    EXPECT_EQ(d.RetornaDescontoAcrescimoCart(S("NENHUMA")), 0);
    EXPECT_EQ(atualizacoes, 0);
}

// The stages share one sale and one service, so each starts from the prices the one before it
// left. Abandoning restores the price unless a closing was recorded and stood, or the coupon
// number has changed since the rewrite.
TEST_F(TabelaPrecoTest, AbandonedSaleRestoresFuelPricesTest)
{
    item(10, 5.00, 2, "N", "55");
    kv::pagamento::adicionarGravacaoFechamento(&d);
    // The registration was given a pointer to a fixture member. The guard takes it out when the
    // test ends, also through an exception, so that later tests do not reach a destroyed object.
    struct Remover {
        TDescontoVenda* d;
        ~Remover() { kv::pagamento::removerGravacaoFechamento(d); }
    } remover{&d};

    // Abandoned through the tenders' hook: the fueling gets its price back.
    d.RetornaDescontoAcrescimo(1);
    EXPECT_DOUBLE_EQ(preco("BICOSABAST"), 4.50);
    kv::pagamento::vendaAbandonada(venda);
    EXPECT_DOUBLE_EQ(preco("BICOSABAST"), 5.00);
    EXPECT_DOUBLE_EQ(preco("BICOSABASTHIST"), 5.00);

    // A closing that was undone leaves the sale open: abandoning it later
    // still restores the price.
    d.RetornaDescontoAcrescimo(1);
    // GravarFechamento alone makes the table price final, as the next stage shows.
    // FechamentoDesfeito has to make the 5.00 restorable again.
    d.GravarFechamento(venda, *loja);
    d.FechamentoDesfeito(venda);
    kv::pagamento::vendaAbandonada(venda);
    EXPECT_DOUBLE_EQ(preco("BICOSABAST"), 5.00);

    // A closed sale keeps the table price, also when the next sale is given up.
    d.RetornaDescontoAcrescimo(1);
    d.GravarFechamento(venda, *loja);
    kv::pagamento::vendaAbandonada(venda);
    EXPECT_DOUBLE_EQ(preco("BICOSABAST"), 4.50);
    EXPECT_DOUBLE_EQ(preco("BICOSABASTHIST"), 4.50);

    // A sale closed by a road that did not tell the service: giving up the
    // next coupon leaves that sale's fueling at the price it was sold for.
    loja->execute(S("update BICOSABAST set PRECO_UNITARIO = 5"));
    // Both tables go back to 5 because the stage before ended at 4.50, and finding 4.50 at the end
    // would then prove nothing about this run.
    loja->execute(S("update BICOSABASTHIST set PRECO_UNITARIO = 5"));
    // The rewrite happens under coupon 200 with no GravarFechamento after it. The abandonment
    // arrives under 201, and that difference is what keeps the 5 from being put back.
    venda.FCupom = 200;
    d.RetornaDescontoAcrescimo(1);
    venda.FCupom = 201;
    kv::pagamento::vendaAbandonada(venda);
    EXPECT_DOUBLE_EQ(preco("BICOSABAST"), 4.50);
}

// The caller fills the list, the dialog edits it, and the database changes at "Confirmar" alone.
// Closing by any of the three buttons empties the list, so it is filled again before the dialog is
// shown anew.
TEST_F(TabelaPrecoTest, PriceDialogSavesThisCompanysRowsTest)
{
    // Same table and product as a row of company 1: an update that left ID_CONTRIBUINTE out of its
    // condition would change this row too.
    loja->execute(S("insert into TABELA_PRECO_PROD values (7, 20, 6, 'P', 0, 2)")); // another company
    TFormTrocaPrecoTab f;
    f.Loja = loja.get();
    f.Empresa = 1;
    // VALOR is the current price, shown in column 1, and VALOR_AT the new one, shown in column 2,
    // where the operator may type.
    const auto encher = [&] {
        kv::DataSet& l = *f.cdsTabelaPrecoProd;
        const std::tuple<int, const char*, double, double> linhas[] = {
            {20, "GASOLINA", 6, 6.25}, {40, "ETANOL", 0, 0}};
        for (const auto& [produto, nome, valor, novo] : linhas) {
            l.append();
            l.setValue(S("ID_PRODUTO"), produto);
            l.setValue(S("DESCRICAO"), S(nome));
            l.setValue(S("VALOR"), valor);
            l.setValue(S("VALOR_AT"), novo);
            l.setValue(S("ID_TABELA"), 7);
            l.post();
        }
        f.show();
    };
    const auto valor = [&](int produto, int empresa) {
        return loja
            ->scalar(S("select VALOR from TABELA_PRECO_PROD where ID_TABELA = 7 and ID_PRODUTO = :p and ID_CONTRIBUINTE = :e"),
                     {{S("p"), produto}, {S("e"), empresa}})
            .toDouble();
    };

    // "Voltar" and "X" write nothing and empty the list.
    for (QPushButton* b : {f.btnCancel, f.btnFecharTela}) {
        encher();
        ASSERT_EQ(kvtest::gridRows(f.DBGrid1), 2);
        EXPECT_EQ(kvtest::cellText(f.DBGrid1, 0, 2), S("6,25"));
        EXPECT_EQ(f.DBGrid1->model()->headerData(1, Qt::Horizontal).toString(), S("PREÇO ATUAL"));
        EXPECT_FALSE(kvtest::typeInCell(f.DBGrid1, 0, 1, S("9,99"))) << "only the new price is typed";
        b->click();
        EXPECT_EQ(f.result(), QDialog::Rejected);
        EXPECT_EQ(f.cdsTabelaPrecoProd->recordCount(), 0);
        // The list proposed 6.25 for product 20, so 6 in the database shows that the proposal was
        // dropped.
        EXPECT_DOUBLE_EQ(valor(20, 1), 6);
    }

    // "Confirmar" writes the typed price of this company's row only; a row
    // left at 0 is not touched.
    encher();
    {
        // A price that is not a number keeps the dialog open, nothing written.
        kvtest::ScriptedOperator op;
        // The cell accepts the bad text and the refusal comes at saving, with a message that
        // quotes it. The list keeps its two rows so that the price can be corrected in place, as
        // happens next.
        ASSERT_TRUE(kvtest::typeInCell(f.DBGrid1, 0, 2, S("6,3x")));
        f.btnSalvar->click();
        EXPECT_TRUE(f.isVisible());
        EXPECT_TRUE(op.lastText().contains(S("6,3x")));
        EXPECT_DOUBLE_EQ(valor(20, 1), 6);
        EXPECT_EQ(f.cdsTabelaPrecoProd->recordCount(), 2);
    }
    ASSERT_TRUE(kvtest::typeInCell(f.DBGrid1, 0, 2, S("6,30")));
    f.btnSalvar->click();
    EXPECT_EQ(f.result(), QDialog::Accepted);
    EXPECT_DOUBLE_EQ(valor(20, 1), 6.30);
    EXPECT_DOUBLE_EQ(valor(20, 2), 6);
    EXPECT_DOUBLE_EQ(valor(40, 1), 0);
    EXPECT_EQ(f.cdsTabelaPrecoProd->recordCount(), 0);
}

// Choosing and consuming are separate steps: pagar has cred work out the amount and records the
// payment line, and fechar has cred write the notes inside a transaction. Note 1 starts with 30
// and note 2 with 50, the balances compared afterwards.
class CreditoTest : public DescontoTest {
protected:
    TCreditoVenda cred;
    std::optional<std::vector<TNotaCredito>> escolha;

    void SetUp() override
    {
        DescontoTest::SetUp();
        loja->execScript(S("create table NOTA_CREDITO (ID integer, ID_CLIENTE integer, VALOR double precision,"
                           " SALDO double precision, VALOR_USO double precision, DATA_USO date,"
                           " ID_USUARIO_USO integer, ID_CAIXA integer);"
                           "insert into NOTA_CREDITO (ID, ID_CLIENTE, VALOR, SALDO) values (1, 5, 30, 30);"
                           "insert into NOTA_CREDITO (ID, ID_CLIENTE, VALOR, SALDO) values (2, 5, 50, 50);"));
        cred.EscolherNotas = [this](const TContextoPagamento&) { return escolha; };
        cred.Aviso = [this](const QString& m) { avisos.push_back(m); };
        cred.DataVenda = [] { return QDate(2026, 12, 16); };
        // Cash box 3 and user 9 are the marks that a consumed note must carry after the closing.
        cred.CaixaAberto = [](int) { return 3; };
        cred.IdUsuario = 9;
        venda.FCupom = 100;
    }
    double saldo(int id)
    {
        return loja->scalar(S("select SALDO from NOTA_CREDITO where ID = :id"), {{S("id"), id}}).toDouble();
    }
    double uso(int id)
    {
        return loja->scalar(S("select VALOR_USO from NOTA_CREDITO where ID = :id"), {{S("id"), id}}).toDouble();
    }
    // PagarNotaTroca returns the amounts without recording them, so the line with code 6 and the
    // paid total are written here. That line matters later: a closing that does not find it in the
    // sale consumes no note. The 1 in ctx.valor is no ceiling, as a sale of 60 is still paid with
    // 60.
    std::optional<TPagamentoAceito> pagar()
    {
        TContextoPagamento ctx;
        ctx.venda = &venda;
        ctx.valor = 1;
        const auto r = cred.PagarNotaTroca(ctx);
        if (r) {
            TPagamento p(venda);
            p.EfetuaPagamento(S("6"), r->valor, 0, 0, r->valorOK);
            venda.FTotalPago += r->valorOK;
        }
        return r;
    }
    // The closing's transaction around the credit note's rows.
    void fechar(bool falhaDepois)
    {
        loja->begin();
        try {
            // The notes are written before the simulated failure, so that the rollback has
            // something to undo.
            cred.GravarFechamento(venda, *loja);
            if (falhaDepois)
                throw std::runtime_error("printer");
            loja->commit();
        } catch (...) {
            // The database is put back first, and then cred is told that its choice is pending
            // again. The exception ends here, which lets the test go on to the balances.
            loja->rollback();
            cred.FechamentoDesfeito(venda);
        }
    }
};

struct CasoCredito {
    const char* nome;
    double subTotal, desconto;
    std::vector<TNotaCredito> notas;
    double aplicado;
};

// The amount is the smaller of the notes' sum and what is due after the adjustment: 80 against 60
// gives 60, 20 against 60 gives 20, and 110 against 100 - 10 gives 90. valor equals valorOK, so a
// credit note yields no change.
TEST_F(CreditoTest, AppliedAmountTest)
{
    const CasoCredito casos[] = {
        {"two notes pay the sale", 60, 0, {{1, 30}, {2, 50}}, 60},
        {"notes worth less than due", 60, 0, {{1, 20}}, 20},
        {"the discount lowers what the notes pay", 100, -10, {{1, 30}, {2, 80}}, 90},
    };
    for (const CasoCredito& c : casos) {
        SCOPED_TRACE(c.nome);
        // Drops the notes that the previous case left pending, since no closing consumes them
        // here.
        cred.Descartar();
        venda.FSubTotal = c.subTotal;
        venda.FDesconto = c.desconto;
        venda.FTotalPago = 0;
        escolha = c.notas;
        TContextoPagamento ctx;
        ctx.venda = &venda;
        const auto r = cred.PagarNotaTroca(ctx);
        ASSERT_TRUE(r);
        EXPECT_DOUBLE_EQ(r->valor, c.aplicado);
        EXPECT_DOUBLE_EQ(r->valorOK, c.aplicado);
    }
    avisos.clear();
    escolha.reset();
    TContextoPagamento ctx;
    ctx.venda = &venda;
    EXPECT_FALSE(cred.PagarNotaTroca(ctx));
    EXPECT_EQ(avisos, std::vector<QString>{S("Ação cancela!")});
}

// Notes are used in the order chosen: a sale of 60 takes the whole 30 of note 1 and the other 30
// from note 2, leaving 50 - 30 = 20.
TEST_F(CreditoTest, NotesAreConsumedOnlyByTheClosingTest)
{
    venda.FSubTotal = 60;
    escolha = std::vector<TNotaCredito>{{1, 30}, {2, 50}};
    ASSERT_TRUE(pagar());
    // Chosen, not consumed: abandoning the sale leaves every note whole.
    EXPECT_DOUBLE_EQ(saldo(1), 30);
    EXPECT_DOUBLE_EQ(saldo(2), 50);

    // A closing undone after the notes were written puts them back and keeps
    // the choice for the next try.
    fechar(true);
    EXPECT_DOUBLE_EQ(saldo(1), 30);
    EXPECT_DOUBLE_EQ(saldo(2), 50);
    ASSERT_EQ(cred.Pendentes().size(), 2u);

    fechar(false);
    EXPECT_DOUBLE_EQ(saldo(1), 0);
    EXPECT_DOUBLE_EQ(uso(1), 30);
    EXPECT_DOUBLE_EQ(saldo(2), 20);
    EXPECT_DOUBLE_EQ(uso(2), 30);
    EXPECT_EQ(loja->scalar(S("select ID_CAIXA from NOTA_CREDITO where ID = 2")).toInt(), 3);
    EXPECT_EQ(loja->scalar(S("select ID_USUARIO_USO from NOTA_CREDITO where ID = 2")).toInt(), 9);
    // With the choice gone, a following closing cannot consume the same notes again.
    EXPECT_TRUE(cred.Pendentes().empty());
}

// Two things keep an abandoned choice from a later closing: Descartar, which drops it, and the
// absence of its payment line from the sale. The first half has both, the second just the absence.
TEST_F(CreditoTest, AbandonedSaleRestoresEveryNoteTest)
{
    venda.FSubTotal = 60;
    escolha = std::vector<TNotaCredito>{{1, 30}, {2, 50}};
    ASSERT_TRUE(pagar());
    // The sale is abandoned: its lines go, and the next sale closes.
    venda.LimparVenda();
    cred.Descartar();
    venda.FCupom = 101;
    venda.FSubTotal = 10;
    fechar(false);
    EXPECT_DOUBLE_EQ(saldo(1), 30);
    EXPECT_DOUBLE_EQ(saldo(2), 50);

    // Even without being told, a closing of a sale whose credit-note line
    // was taken out consumes nothing.
    venda.FCupom = 102;
    venda.FSubTotal = 60;
    venda.FTotalPago = 0;
    ASSERT_TRUE(pagar());
    venda.LimparVenda();
    // Setting 102 again gives the closing the number the notes were chosen under, which leaves the
    // missing line as the reason nothing is consumed.
    venda.FCupom = 102;
    fechar(false);
    EXPECT_DOUBLE_EQ(saldo(1), 30);
    EXPECT_DOUBLE_EQ(saldo(2), 50);
}

TEST_F(CreditoTest, NoteUsedElsewhereFailsTheClosingTest)
{
    venda.FSubTotal = 60;
    escolha = std::vector<TNotaCredito>{{1, 30}, {2, 50}};
    ASSERT_TRUE(pagar());
    // Runs before begin, so the rollback below does not touch it and note 2 stays at 10, less than
    // the 30 this sale needs from it.
    loja->execute(S("update NOTA_CREDITO set SALDO = 10 where ID = 2")); // another station
    // The transaction is opened by hand because fechar swallows exceptions, and the exception is
    // what is checked here.
    loja->begin();
    EXPECT_THROW(cred.GravarFechamento(venda, *loja), std::runtime_error);
    loja->rollback();
    EXPECT_DOUBLE_EQ(saldo(1), 30);
    EXPECT_DOUBLE_EQ(saldo(2), 10);
}

} // namespace
