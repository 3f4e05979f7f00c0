// The cheque's change given in cash and by store cheques, the rows the
// completed cheque writes, and the cheque dialog as the operator drives it.
#include "payment/ChequeVenda.h"
#include "payment/uFormCheque.h"

#include "platform/DataSet.h"
#include "core/uFormPesquisaPadrao.h"

#include "platform/Database.h"
#include "platform/Texto.h"
#include "sale/Venda.h"
#include "support/DbTestSupport.h"
#include "support/LojaFixture.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <gtest/gtest.h>
#include <vector>

namespace {

using P = TChequeTroco::Passo;
using O = TChequeTroco::Origem;

// One call on the change and the answer expected from it. The number reaches the code only for a
// store cheque, because the loop passes a cash part its amount and origin alone.
struct Parte {
    bool dinheiro;
    const char* numero;
    double valor;
    O origem;
    P passo;
    const char* mensagem; // "" none
};

// The parts run in order on one TChequeTroco, and the fields after them give the state expected
// once the last part has been answered, accepted or refused.
struct CasoTroco {
    const char* nome;
    double cheque, devido;
    std::vector<Parte> partes;
    // What is still to give and what was already given. Together they make up the whole change: 0
    // + 50 after a completed run, 50 + 0 when the only part was refused.
    double saldo, pago;
    std::vector<double> despesas;
    // Kind and number of the part that completed the change. Both stay empty while nothing has
    // been accepted.
    const char* forma;
    const char* numero;
};

// Feeds parts of change to the state machine alone, with no dialog and no database, so each answer
// and message can be checked right after its call.
TEST(ChequeTrocoTest, ChangeStateMachineTest)
{
    // Every case hands over 150 for 100 due, so 50 is to be returned. In the first, 20 in cash
    // leaves 30 and answers Parcial, then a store cheque of 30 leaves 0 and answers Concluido. A
    // refused part must change neither the balance nor the expenses.
    const CasoTroco casos[] = {
        {"cash then a store cheque from the till", 150, 100,
         {{true, "", 20, O::PDV, P::Parcial, ""}, {false, "777", 30, O::PDV, P::Concluido, ""}},
         0, 50, {20, 30}, "Cheque", "777"},
        {"from the office: no till expenses", 150, 100,
         {{true, "", 20, O::Escritorio, P::Parcial, ""}, {false, "777", 30, O::Escritorio, P::Concluido, ""}},
         0, 50, {}, "Cheque", "777"},
        {"part above the change", 150, 100, {{true, "", 60, O::PDV, P::Recusado, "Valor não pode ser maior que o troco!"}},
         50, 0, {}, "", ""},
        {"a part of nothing", 150, 100, {{true, "", 0, O::PDV, P::Recusado, "Favor informar o valor do documento!"}},
         50, 0, {}, "", ""},
        {"no origin", 150, 100, {{true, "", 10, O::Nenhuma, P::Recusado, "Favor informar a Origem do troco!"}},
         50, 0, {}, "", ""},
        {"store cheque without a number", 150, 100,
         {{false, " ", 10, O::PDV, P::Recusado, "Favor informar o numero do documento!"}}, 50, 0, {}, "", ""},
        {"cash last empties the number", 150, 100,
         {{false, "12", 30, O::PDV, P::Parcial, ""}, {true, "", 20, O::PDV, P::Concluido, ""}},
         0, 50, {30, 20}, "Dinheiro", ""},
    };
    for (const CasoTroco& c : casos) {
        SCOPED_TRACE(c.nome);
        // A new object for each case, so that no expense or message of the case before can be
        // counted in this one.
        TChequeTroco t;
        t.Iniciar(c.cheque, c.devido);
        EXPECT_TRUE(t.FTroco);
        for (const Parte& p : c.partes) {
            const P r = p.dinheiro ? t.Dinheiro(p.valor, p.origem) : t.Cheque(S(p.numero), p.valor, p.origem);
            EXPECT_EQ(r, p.passo);
            // Read after every part, since an accepted part must also leave the message empty.
            EXPECT_EQ(t.Mensagem, S(p.mensagem));
        }
        // The balance is the outcome of arithmetic on doubles, hence the tolerance.
        EXPECT_NEAR(t.FSaldo, c.saldo, 1e-9);
        EXPECT_NEAR(t.FPago, c.pago, 1e-9);
        std::vector<double> despesas;
        for (const auto& d : t.Despesas)
            despesas.push_back(d.valor);
        // Comparing whole vectors checks the count and the order of the parts as well as their
        // amounts.
        EXPECT_EQ(despesas, c.despesas);
        EXPECT_EQ(t.FormaTroco, S(c.forma));
        EXPECT_EQ(t.NumeroCheque, S(c.numero));
    }

    // A cheque of exactly the amount due opens no change at all: the flag stays false and there is
    // nothing to give.
    TChequeTroco igual;
    igual.Iniciar(100, 100);
    EXPECT_FALSE(igual.FTroco);
    EXPECT_EQ(igual.FSaldo, 0);
}

// Takes a completed change from the state machine straight to GravarCheque, with no dialog between
// them, and reads back the rows of both tables.
TEST(ChequeTrocoTest, CompletedChangeWritesExpensesWithTheChequeTest)
{
    auto store = kvtest::TestStore::sqlite();
    auto loja = store->connect();
    // This test does not use LojaFixture, so it makes the two tables itself. They need every
    // column GravarCheque fills, or the insert fails for the wrong reason.
    loja->execScript(S("create table CF_DESPESAS (ID integer, ID_CAIXA integer, DATA date, VALOR double precision,"
                       " HISTORICO varchar(100), TIPO varchar(10), ID_CONTRIBUINTE integer, ID_VENDEDOR integer);"
                       "create table CF_CHEQUE (COO integer, SERIAL varchar(50), BANCO varchar(10), AGENCIA varchar(10),"
                       " CONTA varchar(20), CHEQUE varchar(20), CHEQUE_ORIG varchar(20), VALOR double precision,"
                       " ID_CAIXA integer, ID_CLIENTE integer, NOME varchar(100), DATA date, HORA timestamp,"
                       " DESCRICAO varchar(100), TIPO varchar(1), VALOR_TROCO double precision,"
                       " FORMA_TROCO varchar(20), ID_CONTRIBUINTE integer);"));
    TChequeTroco t;
    t.Iniciar(150, 100);
    ASSERT_EQ(t.Dinheiro(20, O::PDV), P::Parcial);
    // Closed here: nothing of the change was written.
    EXPECT_EQ(loja->scalar(S("select count(*) from CF_DESPESAS")).toInt(), 0);
    // Completes the change, 20 + 30 = 50, and leaves "Cheque" and "777" in the object for the
    // fields copied below.
    ASSERT_EQ(t.Cheque(S("777"), 30, O::PDV), P::Concluido);

    // The key source counts up before it answers, so the first key given out is 41 and the second
    // 42.
    int chave = 40;
    TDadosCheque d;
    d.coo = 12;
    d.serial = S("X1");
    d.numero = t.NumeroCheque;
    // The full 150 of the cheque. The 50 of change is taken from FXSaldo below and not from
    // FSaldo, which is down to 0 once the change is complete.
    d.valor = t.FTotalCheque;
    d.idCaixa = 3;
    // A customer code that is not a number becomes 0, which the ID_CLIENTE check below relies on.
    d.idCliente = CodigoClienteCheque(S("abc"));
    d.origem = O::PDV;
    d.valorTroco = t.FXSaldo;
    d.formaTroco = t.FormaTroco;
    d.empresa = 1;
    d.dataVenda = QDate(2026, 12, 16);
    // Expenses and cheque go in with one call. The key callback is handed a name, which this test
    // ignores, so all keys come from a single counter.
    GravarCheque(*loja, d, t.Despesas, [&](const QString&) { return ++chave; });

    const auto desp = loja->rows(S("select ID, VALOR, HISTORICO, TIPO from CF_DESPESAS order by ID"));
    ASSERT_EQ(desp.size(), 2u);
    EXPECT_EQ(desp[0].value(S("HISTORICO")).toString(), S("TROCO DE CHEQUE EM DINHEIRO"));
    EXPECT_EQ(desp[1].value(S("HISTORICO")).toString(), S("CHEQUE TROCO Nº: 777"));
    // The second key given out, so the two expenses took 41 and 42 in the order the parts were
    // given.
    EXPECT_EQ(desp[1].value(S("ID")).toInt(), 42);
    const auto ch = loja->rows(S("select VALOR, VALOR_TROCO, FORMA_TROCO, CHEQUE, TIPO, ID_CLIENTE from CF_CHEQUE"));
    ASSERT_EQ(ch.size(), 1u);
    EXPECT_DOUBLE_EQ(ch[0].value(S("VALOR")).toDouble(), 150);
    EXPECT_DOUBLE_EQ(ch[0].value(S("VALOR_TROCO")).toDouble(), 50);
    EXPECT_EQ(ch[0].value(S("FORMA_TROCO")).toString(), S("Cheque"));
    EXPECT_EQ(ch[0].value(S("CHEQUE")).toString(), S("777"));
    // The origin PDV is stored as "P"; the office is stored as "E", as a later test shows.
    EXPECT_EQ(ch[0].value(S("TIPO")).toString(), S("P"));
    EXPECT_EQ(ch[0].value(S("ID_CLIENTE")).toInt(), 0);

    // A failing cheque insert takes its expenses back with it.
    loja->execute(S("drop table CF_CHEQUE"));
    // The same data again. The table of expenses still exists, so only the cheque insert can fail.
    EXPECT_ANY_THROW(GravarCheque(*loja, d, t.Despesas, [&](const QString&) { return ++chave; }));
    // Still the two rows of the first call. If the failed call had kept its own, there would be up
    // to four.
    EXPECT_EQ(loja->scalar(S("select count(*) from CF_DESPESAS")).toInt(), 2);
}

// A comma marks the decimals. A lone dot does so too when one or two digits follow it, so "10.5"
// is 10.5, but with three digits after it the dot groups thousands and "1.000" is 1000. Outer
// blanks are dropped, text that is no number gives 0, and a minus sign is kept, so callers must be
// ready for a negative amount.
TEST(ChequeTrocoTest, TypedAmountTest)
{
    const struct {
        const char* texto;
        double valor;
    } casos[] = {
        {"150,00", 150},   {"1.234,56", 1234.56}, {"10.5", 10.5}, {"10.50", 10.5}, {"1.000", 1000},
        {" 20,5 ", 20.5},  {"", 0},               {"abc", 0},     {"-5,00", -5},
    };
    for (const auto& c : casos)
        EXPECT_DOUBLE_EQ(ValorChequeDigitado(S(c.texto)), c.valor) << c.texto;
}

// The dialog over the store of LojaFixture, opened by the cheque tender for
// a sale of coupon 55 of the cashier (user 2) with an open till.
class ChequeDialogoTest : public LojaFixture {
protected:
    // One service for the whole test, so the cheques it remembers from one call of pagar are still
    // known to it in the next.
    TChequeVenda servico;
    TVenda venda{st.path()};
    // ID of the till opened in SetUp, compared later with ID_CAIXA of the rows written.
    int caixa = 0;

    void SetUp() override
    {
        // Must come first: everything below works through the d that the base fixture prepares.
        LojaFixture::SetUp();
        servico.Servicos = TServicosPagamento{d->Pecas(), nullptr};
        // Ends up in the SERIAL column of the cheque row.
        d->Valores().FSerie = S("SERIE01");
        // The clock is refreshed before DataHoje is read for the till on the next line.
        d->Servicos().AtualizaDataHora();
        // The till belongs to user 2, the same user that pagar puts in its context, and its ID is
        // what the written rows must carry.
        exec(S("insert into CAIXA (ID_USUARIO, DATA) values (2, :d)"), {{S("d"), d->Servicos().DataHoje()}});
        caixa = scalar(S("select max(ID) from CAIXA")).toInt();
        // The customer whose code dados types; this name is expected in NOME of the cheque row.
        exec(S("insert into CLIENTES (ID, RAZAOSOCIAL) values (5, 'MARIA DAS DORES')"));
        venda.CriarDataSetsVenda();
        venda.FCupom = 55;
    }
    // Queues an answer for the next modal dialog, then calls PagarCheque, which opens it. The step
    // plays the operator inside the open dialog, and an empty result means that no cheque was
    // taken. The queue has to be filled before the call, since PagarCheque returns only after the
    // dialog is done.
    std::optional<TPagamentoAceito> pagar(double valor, double saldo, std::function<void(TFormCheque&)> passo)
    {
        op.modals.push_back([passo](QDialog* dlg) {
            auto* f = qobject_cast<TFormCheque*>(dlg);
            // EXPECT and not ASSERT, because ASSERT returns without a value and this lambda must
            // return an int. The test below it therefore keeps a null pointer from being used.
            EXPECT_NE(f, nullptr);
            if (!f)
                return int(QDialog::Rejected);
            // Qt reports a child widget as visible only while its window is shown, and the steps
            // check the visibility of buttons.
            f->show();
            passo(*f);
            // Whatever the step led the dialog to: accepted once the cheque is completed, rejected
            // when it was closed early.
            const int r = f->result();
            f->hide();
            return r;
        });
        TContextoPagamento ctx;
        ctx.venda = &venda;
        // The amount of the cheque against the amount still due below. Their difference is the
        // change, so pagar(150, 100, ...) opens with 50,00 to give.
        ctx.valor = valor;
        ctx.saldo = saldo;
        ctx.idUsuario = 2;
        return servico.PagarCheque(ctx);
    }
    // Fills in the customer and the bank data. Setting text by code moves no focus, so the exit
    // handler that looks up the customer's name is called by hand.
    static void dados(TFormCheque& f)
    {
        f.EditCliente->setText(S("5"));
        f.EditClienteExit();
        f.EditBanco->setText(S("001"));
        f.EditAgencia->setText(S("1234"));
        f.EditConta->setText(S("99887-1"));
        f.EditNumero->setText(S("000123"));
    }
    // Overwrites the amount box, which the dialog may have filled with the remaining balance, and
    // then gives the part by the button passed in.
    static void parte(QPushButton* b, QLineEdit* valor, const char* texto)
    {
        valor->setText(S(texto));
        b->click();
    }
    // Counts the whole table, whatever the coupon, so a test with several sales must add up all of
    // them.
    int despesas() { return scalar(S("select count(*) from CF_DESPESAS")).toInt(); }
    int cheques() { return scalar(S("select count(*) from CF_CHEQUE")).toInt(); }
};

// The full path through the dialog: change of 50 given as 20 in cash and 30 by store cheque, then
// the result for the tender screen and each column of the rows written.
TEST_F(ChequeDialogoTest, ChangeInCashAndStoreChequeTest)
{
    QString saldoInicial, saldoDepoisDinheiro, numeroDepoisDinheiro;
    // Each flag starts at the opposite of what is expected, so the checks also fail if the step
    // never ran.
    bool okVisivel = true, trocoVisivel = false;
    const auto r = pagar(150, 100, [&](TFormCheque& f) {
        // With change to give, the dialog is completed by the last part and not by the OK button,
        // which therefore stays hidden.
        okVisivel = f.btnOK->isVisible();
        trocoVisivel = f.btnDin->isVisible() && f.btnCheque->isVisible();
        saldoInicial = f.LabelSaldo->text();
        dados(f);
        f.opPDV->setChecked(true);
        // 50,00 less 20,00 leaves 30,00, which the dialog puts back in the amount box as a
        // proposal for the next part. The total keeps showing the whole change.
        parte(f.btnDin, f.ValorPag, "20,00");
        saldoDepoisDinheiro = f.LabelSaldo->text();
        numeroDepoisDinheiro = f.EditNumero->text();
        EXPECT_EQ(f.ValorPag->text(), S("30,00"));
        EXPECT_EQ(f.LabelPago->text(), S("20,00"));
        EXPECT_EQ(f.LabelTotal->text(), S("50,00"));
        // The number of the store cheque goes in the same box that held the customer's cheque
        // number, and the cash part has just emptied it.
        f.EditNumero->setText(S("777"));
        parte(f.btnCheque, f.ValorPag, "30,00");
    });
    EXPECT_FALSE(okVisivel);
    EXPECT_TRUE(trocoVisivel);
    EXPECT_EQ(saldoInicial, S("50,00"));
    EXPECT_EQ(saldoDepoisDinheiro, S("30,00"));
    EXPECT_TRUE(numeroDepoisDinheiro.isEmpty());
    ASSERT_TRUE(r);
    // 150,00 handed over, 100,00 applied: the tender screen gives 50,00 of change.
    EXPECT_DOUBLE_EQ(r->valor, 150);
    EXPECT_DOUBLE_EQ(r->valorOK, 100);
    EXPECT_TRUE(op.messages.empty()) << op.lastText().toStdString();

    // Sorted by amount, the cash part of 20 comes first and the store cheque of 30 second.
    const auto desp
        = d->Conexoes().Conexao.rows(S("select ID_CAIXA, DATA, VALOR, HISTORICO, TIPO, ID_CONTRIBUINTE, ID_VENDEDOR "
                                       "from CF_DESPESAS order by VALOR"));
    ASSERT_EQ(desp.size(), 2u);
    EXPECT_DOUBLE_EQ(desp[0].value(S("VALOR")).toDouble(), 20);
    EXPECT_EQ(desp[0].value(S("HISTORICO")).toString(), S("TROCO DE CHEQUE EM DINHEIRO"));
    EXPECT_DOUBLE_EQ(desp[1].value(S("VALOR")).toDouble(), 30);
    EXPECT_EQ(desp[1].value(S("HISTORICO")).toString(), S("CHEQUE TROCO Nº: 777"));
    for (const auto& e : desp) {
        EXPECT_EQ(e.value(S("ID_CAIXA")).toInt(), caixa);
        EXPECT_EQ(e.value(S("DATA")).toDate(), QDate(2026, 1, 2)); // the sale date
        EXPECT_EQ(e.value(S("TIPO")).toString(), S("TROCO"));
        EXPECT_EQ(e.value(S("ID_CONTRIBUINTE")).toInt(), 1);
        // Stored as null, not as 0.
        EXPECT_TRUE(e.value(S("ID_VENDEDOR")).isNull());
    }
    const auto ch = d->Conexoes().Conexao.rows(S("select * from CF_CHEQUE"));
    ASSERT_EQ(ch.size(), 1u);
    const auto& c = ch[0];
    EXPECT_EQ(c.value(S("COO")).toInt(), 55);
    EXPECT_EQ(c.value(S("SERIAL")).toString(), S("SERIE01"));
    EXPECT_EQ(c.value(S("BANCO")).toString(), S("001"));
    EXPECT_EQ(c.value(S("AGENCIA")).toString(), S("1234"));
    EXPECT_EQ(c.value(S("CONTA")).toString(), S("99887-1"));
    // The store cheque's number replaces the 000123 typed by dados, because the row takes the
    // number left by the part that completed the change.
    EXPECT_EQ(c.value(S("CHEQUE")).toString(), S("777"));
    // The full amount of the cheque, not the 100 applied to the sale.
    EXPECT_DOUBLE_EQ(c.value(S("VALOR")).toDouble(), 150);
    EXPECT_DOUBLE_EQ(c.value(S("VALOR_TROCO")).toDouble(), 50);
    EXPECT_EQ(c.value(S("FORMA_TROCO")).toString(), S("Cheque"));
    EXPECT_EQ(c.value(S("TIPO")).toString(), S("P"));
    EXPECT_EQ(c.value(S("ID_CAIXA")).toInt(), caixa);
    EXPECT_EQ(c.value(S("ID_CLIENTE")).toInt(), 5);
    EXPECT_EQ(c.value(S("NOME")).toString(), S("MARIA DAS DORES"));
    EXPECT_EQ(c.value(S("ID_CONTRIBUINTE")).toInt(), 1);
    // Date and time only have to be filled in; their values are not pinned here.
    EXPECT_FALSE(c.value(S("DATA")).isNull());
    EXPECT_FALSE(c.value(S("HORA")).isNull());
}

// Covers which cheques the service still holds as undoable: those of the open sale go when it is
// given up, those of a closed sale stay.
TEST_F(ChequeDialogoTest, AbandonedSaleTakesItsChequesBackOutTest)
{
    // vendaAbandonada reaches only services that are registered, and this one is made by the
    // fixture, so the test registers it itself.
    kv::pagamento::adicionarGravacaoFechamento(&servico);
    // A failed ASSERT returns from the test early. The destructor still runs then, so no pointer
    // to this test's service stays registered after it is gone.
    struct Remove {
        TChequeVenda& s;
        ~Remove() { kv::pagamento::removerGravacaoFechamento(&s); }
    } remove{servico};
    // Gives the 50 of change in a single cash part from the till, so each use writes one cheque
    // and one expense.
    const auto comTroco = [&](TFormCheque& f) {
        dados(f);
        f.opPDV->setChecked(true);
        parte(f.btnDin, f.ValorPag, "50,00");
    };
    // Coupon 55 closes with its cheque; coupon 56 takes two and is given up.
    ASSERT_TRUE(pagar(150, 100, comTroco));
    // From here on the cheque of coupon 55 belongs to a closed sale, and giving up a later one
    // must not touch it.
    servico.GravarFechamento(venda, d->Conexoes().Conexao);
    venda.FCupom = 56;
    ASSERT_TRUE(pagar(150, 100, comTroco));
    ASSERT_TRUE(pagar(100, 100, [&](TFormCheque& f) {
        dados(f);
        f.btnOK->click();
    }));
    // One cheque of coupon 55 and two of coupon 56. The last was for the exact amount, so only the
    // first two brought an expense each.
    EXPECT_EQ(cheques(), 3);
    EXPECT_EQ(despesas(), 2);

    kv::pagamento::vendaAbandonada(venda);
    EXPECT_EQ(scalar(S("select count(*) from CF_CHEQUE where COO = 56")).toInt(), 0);
    EXPECT_EQ(scalar(S("select count(*) from CF_CHEQUE where COO = 55")).toInt(), 1);
    // The change the abandoned sale took from the till goes with it.
    EXPECT_EQ(despesas(), 1);
    // Given up once is enough: a later sale of the same number keeps its cheque.
    ASSERT_TRUE(pagar(100, 100, [&](TFormCheque& f) {
        dados(f);
        f.btnOK->click();
    }));
    // The closing is what protects this cheque: without it, the call below would take it out like
    // the earlier two of coupon 56.
    servico.GravarFechamento(venda, d->Conexoes().Conexao);
    kv::pagamento::vendaAbandonada(venda);
    EXPECT_EQ(scalar(S("select count(*) from CF_CHEQUE where COO = 56")).toInt(), 1);
}

// Change from the office still completes the cheque and is recorded in its row, but takes nothing
// from the till.
TEST_F(ChequeDialogoTest, ChangeFromTheOfficeWritesNoExpenseTest)
{
    // Customer and bank data are left out here, and the cheque is accepted all the same.
    const auto r = pagar(150, 100, [&](TFormCheque& f) {
        f.opEscritorio->setChecked(true);
        parte(f.btnDin, f.ValorPag, "50,00");
    });
    ASSERT_TRUE(r);
    EXPECT_EQ(despesas(), 0);
    // The values below are read by position, so the order of these columns matters.
    const auto ch = d->Conexoes().Conexao.rows(S("select TIPO, FORMA_TROCO, CHEQUE, VALOR_TROCO from CF_CHEQUE"));
    ASSERT_EQ(ch.size(), 1u);
    EXPECT_EQ(ch[0].value(0).toString(), S("E"));
    EXPECT_EQ(ch[0].value(1).toString(), S("Dinheiro"));
    EXPECT_TRUE(ch[0].value(2).toString().isEmpty()); // emptied by the cash part
    EXPECT_DOUBLE_EQ(ch[0].value(3).toDouble(), 50);
}

// With nothing to give back, the dialog swaps its buttons: OK is shown and completes the cheque,
// and the two change buttons are hidden.
TEST_F(ChequeDialogoTest, ChequeOfTheAmountDueTest)
{
    bool okVisivel = false, trocoVisivel = true;
    const auto r = pagar(100, 100, [&](TFormCheque& f) {
        okVisivel = f.btnOK->isVisible();
        trocoVisivel = f.btnDin->isVisible() || f.btnCheque->isVisible();
        dados(f);
        f.btnOK->click();
    });
    EXPECT_TRUE(okVisivel);
    EXPECT_FALSE(trocoVisivel);
    ASSERT_TRUE(r);
    EXPECT_DOUBLE_EQ(r->valor, 100);
    EXPECT_DOUBLE_EQ(r->valorOK, 100);
    const auto ch
        = d->Conexoes().Conexao.rows(S("select VALOR, CHEQUE, TIPO, VALOR_TROCO, FORMA_TROCO from CF_CHEQUE"));
    ASSERT_EQ(ch.size(), 1u);
    EXPECT_DOUBLE_EQ(ch[0].value(0).toDouble(), 100);
    // No part of change touched the number box, so the customer's own number is the one stored.
    EXPECT_EQ(ch[0].value(1).toString(), S("000123"));
    // TIPO, VALOR_TROCO and FORMA_TROCO stay null, which tells a cheque without change from one
    // with a change of zero.
    for (int col : {2, 3, 4})
        EXPECT_TRUE(ch[0].value(col).isNull()) << col;
    EXPECT_EQ(despesas(), 0);
}

// Refused parts, then one accepted part, then the dialog closed before the change is complete.
// Parts live only in the dialog until the last one, so closing it needs nothing undone.
TEST_F(ChequeDialogoTest, ClosedMidChangeLeavesNothingTest)
{
    // Both rounds share one store, so the second would also notice rows left by the first.
    for (const char* fechar : {"btnFecharTela", "Esc"}) {
        SCOPED_TRACE(fechar);
        // The list is compared whole below, so messages of the round before must go first.
        op.messages.clear();
        std::vector<QString> avisos;
        const auto r = pagar(150, 100, [&](TFormCheque& f) {
            f.opPDV->setChecked(true);
            parte(f.btnDin, f.ValorPag, "60,00"); // above the change
            parte(f.btnDin, f.ValorPag, "0,00");
            f.EditNumero->clear();
            parte(f.btnCheque, f.ValorPag, "10,00"); // store cheque without its number
            // Copied before the dialog is closed, so the list holds just the answers to the three
            // refused parts, in order.
            for (const auto& m : op.messages)
                avisos.push_back(m.text);
            EXPECT_EQ(f.LabelSaldo->text(), S("50,00"));
            // An accepted part is now pending, with 30,00 still to give, when the dialog is
            // closed.
            parte(f.btnDin, f.ValorPag, "20,00");
            EXPECT_EQ(f.LabelSaldo->text(), S("30,00"));
            // Compared as strings, since == on two char pointers would compare addresses.
            if (QString::fromLatin1(fechar) == QLatin1String("Esc"))
                LojaFixture::tecla(f.ValorPag, Qt::Key_Escape);
            else
                f.btnFecharTela->click();
            EXPECT_FALSE(f.isVisible());
        });
        EXPECT_FALSE(r);
        EXPECT_EQ(avisos, (std::vector<QString>{S("Valor não pode ser maior que o troco!"),
                                                S("Favor informar o valor do documento!"),
                                                S("Favor informar o numero do documento!")}));
        // The 20,00 given from the till is not left behind as an expense.
        EXPECT_EQ(despesas(), 0);
        EXPECT_EQ(cheques(), 0);
    }
}

// A new dialog has no origin chosen, so the first part is refused even though its amount is right.
TEST_F(ChequeDialogoTest, OriginIsRequiredForChangeTest)
{
    const auto r = pagar(150, 100, [&](TFormCheque& f) {
        parte(f.btnDin, f.ValorPag, "50,00");
        EXPECT_EQ(op.lastText(), S("Favor informar a Origem do troco!"));
        EXPECT_EQ(f.LabelSaldo->text(), S("50,00"));
        f.opPDV->setChecked(true);
        // The refusal left 50,00 in the amount box, so choosing the origin and clicking again is
        // enough.
        f.btnDin->click();
    });
    ASSERT_TRUE(r);
    EXPECT_EQ(despesas(), 1);
    EXPECT_EQ(cheques(), 1);
}

// A database error on the last part must undo just that part: the rows are rolled back, the dialog
// stays open, and the operator can try again.
TEST_F(ChequeDialogoTest, FailedWriteKeepsTheDialogAndTheChangeTest)
{
    // Only the cheque table is moved away, so the expenses can still be inserted before the
    // failure.
    exec(S("alter table CF_CHEQUE rename to CF_CHEQUE_FORA"));
    QString saldo;
    bool visivel = false;
    int erros = 0;
    const auto r = pagar(150, 100, [&](TFormCheque& f) {
        f.opPDV->setChecked(true);
        parte(f.btnDin, f.ValorPag, "20,00");
        parte(f.btnDin, f.ValorPag, "30,00"); // completes, but the row cannot be written
        for (const auto& m : op.messages)
            erros += m.title == S("Erro");
        visivel = f.isVisible();
        // Back at 30,00: the 20,00 accepted earlier still counts, while the part that met the
        // error was taken back.
        saldo = f.LabelSaldo->text();
        // Restored while the dialog is still open, so that the same dialog can complete the
        // change.
        exec(S("alter table CF_CHEQUE_FORA rename to CF_CHEQUE"));
        parte(f.btnDin, f.ValorPag, "30,00"); // the last part again
    });
    EXPECT_EQ(erros, 1);
    EXPECT_TRUE(visivel);
    EXPECT_EQ(saldo, S("30,00"));
    ASSERT_TRUE(r);
    // One expense of 20 and one of 30. Had the failed part stayed, in the table or in the dialog,
    // there would be a third row and a sum of 80.
    EXPECT_EQ(despesas(), 2);
    EXPECT_DOUBLE_EQ(scalar(S("select sum(VALOR) from CF_DESPESAS")).toDouble(), 50);
    EXPECT_EQ(cheques(), 1);
}

// A code must be a whole number of a known customer: "x5" is not read as 5. A blank code is
// allowed, since the customer is optional, and clears the name without a message.
TEST_F(ChequeDialogoTest, CustomerCodeTest)
{
    const struct {
        const char* codigo;
        const char* nome;
        const char* mensagem;
    } casos[] = {
        {"5", "MARIA DAS DORES", ""},
        {"6", "", "Código do cliente não encontrado!"},
        {"x5", "", "Código do cliente não encontrado!"},
        {" ", "", ""},
    };
    TFormCheque f(TServicosPagamento{d->Pecas(), nullptr});
    f.show();
    for (const auto& c : casos) {
        SCOPED_TRACE(c.codigo);
        op.messages.clear();
        // An old name is put there first, to show that a code without a match also clears it.
        f.NomeCliente->setText(S("ANTERIOR"));
        f.EditCliente->setText(S(c.codigo));
        f.EditClienteExit();
        EXPECT_EQ(f.NomeCliente->text(), S(c.nome));
        EXPECT_EQ(op.lastText(), S(c.mensagem));
    }
}

// The customer search from F2 and from the button, with the chosen row copied back into the code
// and name boxes.
TEST_F(ChequeDialogoTest, CustomerSearchTest)
{
    // The higher ID has the earlier name, so sorting by name and sorting by ID give different
    // lists.
    exec(S("insert into CLIENTES (ID, RAZAOSOCIAL) values (7, 'ANA LIMA')"));
    QString titulo;
    std::vector<QString> nomes;
    // Builds the answer to a search dialog: note its title and rows, then choose one by double
    // click. The row number is captured by value because the inner lambda runs after this call has
    // returned; the rest refers to locals of the test.
    const auto escolher = [&](int linha) {
        return [&, linha](QDialog* dlg) {
            auto* p = static_cast<TFormPesquisaPadrao*>(dlg);
            titulo = p->windowTitle();
            p->show();
            nomes.clear();
            for (int i = 0; i < p->dsPesquisa->recordCount(); ++i) {
                p->dsPesquisa->setRecNo(i);
                nomes.push_back(p->dsPesquisa->findField(S("RAZAOSOCIAL"))->asString());
            }
            // The loop above left the data set on its last row, so the row to choose has to be set
            // again.
            p->dsPesquisa->setRecNo(linha);
            p->GridPesquisaDblClick();
            return p->result();
        };
    };
    TFormCheque f(TServicosPagamento{d->Pecas(), nullptr});
    f.show();
    // F2 in the code box, by name order.
    op.modals.push_back(escolher(0));
    f.EditCliente->setFocus();
    LojaFixture::tecla(f.EditCliente, Qt::Key_F2);
    EXPECT_EQ(titulo, S("Pesquisa de Clientes"));
    EXPECT_EQ(nomes, (std::vector<QString>{S("ANA LIMA"), S("MARIA DAS DORES")}));
    EXPECT_EQ(f.EditCliente->text(), S("7"));
    EXPECT_EQ(f.NomeCliente->text(), S("ANA LIMA"));
    // The search button; a search closed without a choice changes nothing.
    op.modals.push_back(escolher(1));
    f.SpeedButton1->click();
    EXPECT_EQ(f.EditCliente->text(), S("5"));
    op.modals.push_back([](QDialog*) { return int(QDialog::Rejected); });
    f.SpeedButton1->click();
    // The rejected search kept the customer chosen just before.
    EXPECT_EQ(f.NomeCliente->text(), S("MARIA DAS DORES"));
}

} // namespace
