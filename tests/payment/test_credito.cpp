// The credit-note tender: the notes dialog, what the notes pay with the
// sale's adjustment and earlier tenders, and the notes consumed only by the
// closing and left whole when the sale is abandoned.
#include "payment/ChequeVenda.h"
#include "payment/CreditoVenda.h"
#include "sale/Pagamento.h"
#include "sale/PagamentoSeams.h"
#include "payment/uFormCredito.h"

#include "platform/DataSet.h"
#include "core/uFormPesquisaPadrao.h"

#include "platform/Database.h"
#include "platform/Texto.h"
#include "sale/Venda.h"
#include "support/LojaFixture.h"

#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <gtest/gtest.h>
#include <optional>
#include <vector>

namespace {

// Notes 1 and 2 of customer 5 (30,00 and 50,00), note 3 of customer 6 used
// up, note 4 of customer 6 (15,00). The cashier (user 2) has a till open.
class CreditoNotasTest : public LojaFixture {
protected:
    TVenda venda{st.path()};
    int caixa = 0;

    // Opens the till, loads the notes, and registers the payment services against this test's
    // store.
    void SetUp() override
    {
        LojaFixture::SetUp();
        d->Servicos().AtualizaDataHora();
        exec(S("insert into CAIXA (ID_USUARIO, DATA) values (2, :d)"), {{S("d"), d->Servicos().DataHoje()}});
        caixa = scalar(S("select max(ID) from CAIXA")).toInt();
        // VALOR is what a note was issued for and SALDO what is left of it. Note 3 was issued for
        // 40 and has 0 left, so it must never be offered.
        exec(S("insert into NOTA_CREDITO (ID, ID_CLIENTE, COO, ID_PEDIDO, TIPOa_PEDIDO, VALOR, SALDO, DATA) values "
               "(1, 5, 10, 100, 'V', 30, 30, '2026-01-01'), (2, 5, 11, 101, 'V', 50, 50, '2026-01-01'), "
               "(3, 6, 12, 102, 'V', 40, 0, '2026-01-01'), (4, 6, 13, 103, 'V', 15, 15, '2026-01-01')"));
        venda.CriarDataSetsVenda();
        venda.FCupom = 55;
        RegistrarChequeCredito(TServicosPagamento{d->Pecas(), nullptr});
        // The service is reached through a global accessor and not owned by the fixture, so
        // pending notes are dropped before each test and again in TearDown.
        servico()->Descartar();
    }
    void TearDown() override
    {
        // Done while the base fixture is still up, because the service works on its parts.
        servico()->Descartar();
        LojaFixture::TearDown();
    }
    static TCreditoVenda* servico() { return dynamic_cast<TCreditoVenda*>(kv::pagamento::credito()); }

    double saldo(int id) { return scalar(S("select SALDO from NOTA_CREDITO where ID = :id"), {{S("id"), id}}).toDouble(); }

    // Runs the dialog with step; returns its result.
    void dialogo(std::function<void(TFormCredito&)> passo)
    {
        // Only queued here: the step runs when the code under test opens its next modal dialog,
        // and the dialog's result goes to that code.
        op.modals.push_back([passo](QDialog* dlg) {
            auto* f = qobject_cast<TFormCredito*>(dlg);
            EXPECT_NE(f, nullptr);
            if (!f)
                return int(QDialog::Rejected);
            f->show();
            passo(*f);
            const int r = f->result();
            f->hide();
            return r;
        });
    }
    // Takes positions in the list, not note IDs: with the full list, rows 0, 1 and 2 are notes 1,
    // 2 and 4. Select adds to the selection, so several rows can be chosen.
    static void selecionar(TFormCredito& f, std::initializer_list<int> linhas)
    {
        for (int l : linhas)
            f.GridNotas->selectionModel()->select(f.GridNotas->model()->index(l, 0),
                                                  QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    // Reads the IDs from column 0 in the order shown.
    static std::vector<int> listadas(const TFormCredito& f)
    {
        std::vector<int> ids;
        for (int i = 0; i < f.GridNotas->model()->rowCount(); ++i)
            ids.push_back(f.GridNotas->model()->index(i, 0).data().toInt());
        return ids;
    }
    // The tender screen's button: the notes chosen in the dialog by rows.
    std::optional<TPagamentoAceito> pagar(std::initializer_list<int> linhas)
    {
        // The list is copied without its elements, which live only as long as the caller's
        // argument. That is enough here, because the dialog opens and closes before pagar returns.
        dialogo([linhas](TFormCredito& f) {
            selecionar(f, linhas);
            f.btnExportar->click();
        });
        TContextoPagamento ctx;
        ctx.venda = &venda;
        // Not the amount paid: that follows from the chosen notes and from what is due, as the
        // results of 30, 50 or 60 show.
        ctx.valor = 1;
        ctx.idUsuario = 2;
        const auto r = kv::pagamento::credito()->PagarNotaTroca(ctx);
        // Enters the accepted tender in the sale under code 6. Without it, the next call would
        // still see the full amount as due.
        if (r) {
            TPagamento p(venda);
            p.EfetuaPagamento(S("6"), r->valor, 0, 0, r->valorOK);
            p.Recalcular();
        }
        return r;
    }
    // The closing's transaction as FinalizaVenda runs it.
    void fechar()
    {
        // The closing is a separate interface of the same service, hence the cast.
        auto* g = dynamic_cast<IGravacaoFechamento*>(kv::pagamento::credito());
        ASSERT_NE(g, nullptr);
        // GravarFechamento writes inside a transaction opened and committed by its caller.
        d->Conexoes().Conexao.begin();
        g->GravarFechamento(venda, d->Conexoes().Conexao);
        d->Conexoes().Conexao.commit();
    }
};

// Searches by note number and by customer, one dialog for all cases. Text that is no number is
// refused with a message.
TEST_F(CreditoNotasTest, DialogSearchTest)
{
    const struct {
        const char* numero;
        const char* cliente;
        std::vector<int> ids;
        const char* mensagem;
    } casos[] = {
        {"", "", {1, 2, 4}, ""},
        {"2", "", {2}, ""},
        {"3", "", {}, ""}, // used up
        {"", "6", {4}, ""},
        {"2", "6", {2}, ""}, // the number wins
        {"", "77", {}, ""},
        {"2x", "", {1, 2, 4}, "Favor informar um número válido!"}, // list kept
        {"", "5; delete from NOTA_CREDITO", {1, 2, 4}, "Favor informar um número válido!"},
    };
    TFormCredito f{TNotaCreditoStore(d->Conexoes().Conexao)};
    f.show();
    ASSERT_EQ(listadas(f), (std::vector<int>{1, 2, 4})); // the search runs on show
    EXPECT_EQ(f.GridNotas->model()->headerData(6, Qt::Horizontal).toString(), S("Valor Disponível"));
    // Row 1 is note 2, with its whole 50,00 still available.
    EXPECT_EQ(f.GridNotas->model()->index(1, 6).data().toString(), S("50,00"));
    for (const auto& c : casos) {
        SCOPED_TRACE(std::string(c.numero) + "|" + c.cliente);
        op.messages.clear();
        f.pNumero->setText(S(c.numero));
        f.EditCliente->setText(S(c.cliente));
        f.BtnPesquisar->click();
        if (!*c.mensagem) {
            EXPECT_EQ(listadas(f), c.ids);
        }
        EXPECT_EQ(op.lastText(), S(c.mensagem));
        // Back to every note for the next case.
        f.pNumero->clear();
        f.EditCliente->clear();
        f.BtnPesquisar->click();
    }
    // All four notes are still there, so the SQL typed as a customer code was never run.
    EXPECT_EQ(scalar(S("select count(*) from NOTA_CREDITO")).toInt(), 4);
}

// First the choice itself, then leaving the dialog without one.
TEST_F(CreditoNotasTest, DialogChoiceTest)
{
    std::vector<TNotaCredito> escolhidas;
    int aposGravarVazio = -1;
    dialogo([&](TFormCredito& f) {
        // Nothing is selected yet, so the button only gives a message and the dialog stays open.
        f.btnExportar->click();
        EXPECT_EQ(op.lastText(), S("Favor selecionar pelo menos uma nota de crédito."));
        aposGravarVazio = f.isVisible();
        // Selects every listed note, which is why three are chosen below.
        f.btnImportar->click();
        escolhidas = f.Selecionadas();
        f.btnExportar->click();
    });
    TFormCredito f{TNotaCreditoStore(d->Conexoes().Conexao)};
    // The step queued above runs inside this call; 1 is the accepted result.
    EXPECT_EQ(kv::execModal(&f), 1);
    EXPECT_EQ(aposGravarVazio, 1);
    ASSERT_EQ(escolhidas.size(), 3u);
    EXPECT_EQ(escolhidas[0].id, 1);
    EXPECT_EQ(escolhidas[2].id, 4);
    EXPECT_DOUBLE_EQ(escolhidas[1].saldo, 50);

    // Closed without "Gravar", by either button: nothing is paid.
    for (const char* botao : {"btnFechar", "SpeedButton1"}) {
        SCOPED_TRACE(botao);
        op.messages.clear();
        dialogo([botao](TFormCredito& f) {
            selecionar(f, {0});
            f.findChild<QPushButton*>(S(botao))->click();
        });
        TContextoPagamento ctx;
        ctx.venda = &venda;
        // Something is due, so an empty result can only come from the dialog having been closed.
        venda.FSubTotal = 60;
        EXPECT_FALSE(kv::pagamento::credito()->PagarNotaTroca(ctx));
        EXPECT_EQ(op.lastText(), S("Ação cancela!"));
        // A selected row is not yet a pending note: it becomes one only when the choice is
        // confirmed.
        EXPECT_TRUE(servico()->Pendentes().empty());
    }
}

// The amount applied is the smaller of two sums: the chosen notes, and subtotal plus adjustment
// less cash. In the last case 100 - 10 - 30 leaves 60 due and the notes hold 30 + 50 = 80, so 60
// is paid. A negative adjustment is a discount, a positive one a surcharge.
struct CasoAplicado {
    const char* nome;
    double subTotal, desconto, dinheiro; // cash tendered before the notes
    std::initializer_list<int> linhas;   // rows of notes 1 (30), 2 (50), 4 (15)
    double aplicado, saldoDepois;
};

TEST_F(CreditoNotasTest, CreditAboveWhatIsDueTest)
{
    const CasoAplicado casos[] = {
        {"two notes pay the sale", 60, 0, 0, {0, 1}, 60, 0},
        {"notes worth less than due", 60, 0, 0, {2}, 15, 45},
        {"the discount is taken off", 100, -10, 0, {0, 1, 2}, 90, 0},
        {"a surcharge is paid too", 60, 5, 0, {0, 1}, 65, 0},
        {"after cash was tendered", 100, -10, 30, {0, 1}, 60, 0},
    };
    for (const CasoAplicado& c : casos) {
        SCOPED_TRACE(c.nome);
        // The cases choose the same notes again, and a note pending from the case before would
        // count as already used.
        servico()->Descartar();
        // Empties the sale of the tenders of the last case; coupon, subtotal and adjustment are
        // set only after it.
        venda.LimparVenda();
        venda.FCupom = 55;
        venda.FSubTotal = c.subTotal;
        venda.FDesconto = c.desconto;
        TPagamento p(venda);
        if (c.dinheiro > 0) {
            p.EfetuaPagamento(S("1"), c.dinheiro, 0, 0, c.dinheiro);
            p.Recalcular();
        }
        const auto r = pagar(c.linhas);
        ASSERT_TRUE(r);
        EXPECT_DOUBLE_EQ(r->valor, c.aplicado);
        EXPECT_DOUBLE_EQ(r->valorOK, c.aplicado);
        // No note pays more than is due, and a credit note gives no change.
        p.Recalcular();
        EXPECT_NEAR(p.FSaldo, c.saldoDepois, 1e-9);
        EXPECT_NEAR(p.SomaTroco(), 0, 1e-9);
    }
}

// Tenders only reserve notes; the balances change when the sale closes.
TEST_F(CreditoNotasTest, ClosingConsumesTheNotesInListOrderTest)
{
    venda.FSubTotal = 100;
    // A first tender takes note 1; a second that picks it again cannot use
    // it twice.
    auto r = pagar({0});
    ASSERT_TRUE(r);
    EXPECT_DOUBLE_EQ(r->valor, 30);
    // Of the 70 still due, only 50 is paid: note 1 is already pending from the first tender, which
    // leaves note 2.
    r = pagar({0, 1});
    ASSERT_TRUE(r);
    EXPECT_DOUBLE_EQ(r->valor, 50);
    EXPECT_DOUBLE_EQ(saldo(1), 30); // nothing consumed before the closing
    EXPECT_DOUBLE_EQ(saldo(2), 50);

    fechar();
    const auto notas = d->Conexoes().Conexao.rows(S("select ID, SALDO, VALOR_USO, ID_USUARIO_USO, ID_CAIXA, DATA_USO "
                                                    "from NOTA_CREDITO where ID in (1, 2) order by ID"));
    ASSERT_EQ(notas.size(), 2u);
    for (const auto& n : notas) {
        SCOPED_TRACE(n.value(0).toInt());
        EXPECT_DOUBLE_EQ(n.value(1).toDouble(), 0);
        EXPECT_EQ(n.value(3).toInt(), 2);
        EXPECT_EQ(n.value(4).toInt(), caixa);
        EXPECT_EQ(n.value(5).toDate(), QDate(2026, 1, 2)); // the sale date
    }
    // Each note records the amount it paid itself, 30 and 50, not the total of 80.
    EXPECT_DOUBLE_EQ(notas[0].value(2).toDouble(), 30);
    EXPECT_DOUBLE_EQ(notas[1].value(2).toDouble(), 50);
    EXPECT_DOUBLE_EQ(saldo(4), 15);
}

// Giving up a sale frees its notes without writing to them, since their balances were never
// reduced.
TEST_F(CreditoNotasTest, AbandonedSaleRestoresEveryNoteTest)
{
    venda.FSubTotal = 100;
    ASSERT_TRUE(pagar({0}));
    // Notes 2 and 4 bring 50 + 15 = 65, less than the 70 still due, so both are taken whole.
    ASSERT_TRUE(pagar({1, 2}));
    ASSERT_EQ(servico()->Pendentes().size(), 3u);

    // Given up: even with its credit-note lines still in the datasets a
    // later closing consumes nothing.
    kv::pagamento::vendaAbandonada(venda);
    EXPECT_TRUE(servico()->Pendentes().empty());
    fechar();
    EXPECT_DOUBLE_EQ(saldo(1), 30);
    EXPECT_DOUBLE_EQ(saldo(2), 50);
    EXPECT_DOUBLE_EQ(saldo(4), 15);

    // The next sale may use the same notes in full.
    venda.LimparVenda();
    venda.FCupom = 56;
    venda.FSubTotal = 45;
    // Rows 0 and 2 are notes 1 and 4, and 30 + 15 = 45 pays the sale exactly.
    const auto r = pagar({0, 2});
    ASSERT_TRUE(r);
    EXPECT_DOUBLE_EQ(r->valor, 45);
    fechar();
    EXPECT_DOUBLE_EQ(saldo(1), 0);
    // Note 2 was pending only in the sale given up, so this closing leaves it whole.
    EXPECT_DOUBLE_EQ(saldo(2), 50);
    EXPECT_DOUBLE_EQ(saldo(4), 0);
}

TEST_F(CreditoNotasTest, CustomerSearchFillsTheFilterTest)
{
    // Customer 8 is inactive and customer 9 is of another kind, so neither may be listed. BRUNO
    // has no value in INATIVO, which counts as active.
    exec(S("insert into CLIENTES (ID, RAZAOSOCIAL, CPF_CNPJ, TIPO_CAD, INATIVO) values "
           "(5, 'CARLA', '1', 1, 'N'), (6, 'BRUNO', '2', 4, NULL), (8, 'ANTIGO', '3', 1, 'S'), (9, 'FORNECEDOR', '4', 2, 'N')"));
    std::vector<QString> nomes;
    QString titulo;
    TFormCredito f{TNotaCreditoStore(d->Conexoes().Conexao)};
    f.show();
    op.modals.push_back([&](QDialog* dlg) {
        auto* p = static_cast<TFormPesquisaPadrao*>(dlg);
        titulo = p->windowTitle();
        p->show();
        for (int i = 0; i < p->dsPesquisa->recordCount(); ++i) {
            p->dsPesquisa->setRecNo(i);
            nomes.push_back(p->dsPesquisa->findField(S("RAZAOSOCIAL"))->asString());
        }
        // Row 0 in name order is BRUNO, customer 6.
        p->dsPesquisa->setRecNo(0);
        p->GridPesquisaDblClick();
        return p->result();
    });
    f.SpeedButton3->click();
    EXPECT_EQ(titulo, S("Pesquisa de Clientes"));
    // Active customers of the kinds that hold notes, by name.
    EXPECT_EQ(nomes, (std::vector<QString>{S("BRUNO"), S("CARLA")}));
    EXPECT_EQ(f.EditCliente->text(), S("6"));
    EXPECT_EQ(f.NomeCliente->text(), S("BRUNO"));
    f.BtnPesquisar->click();
    // Customer 6 also owns note 3, but it is used up, so only note 4 is listed.
    EXPECT_EQ(listadas(f), std::vector<int>{4});
}

} // namespace
