// The forecourt screen over a store fed by the pump-automation stand-in:
// opening from the sale screen, fuelings appearing within a refresh, ticks
// and their total, the filters, the coupon and the batch, the automatic
// coupons of the sale form, and what closing the screen releases.
#include "platform/Database.h"
#include "sale/ControladorVenda.h"
#include "support/FakeClock.h"
#include "support/ImpressaoLista.h"
#include "support/LojaFixture.h"
#include "support/TelaVendaTeste.h"

#include "core/ActionManager.h"
#include "core/PostoDados.h"
#include "forecourt/PostoVenda.h"
#include "forecourt/uFormPosto.h"
#include "payment/uFormConfirmaPG.h"
#include "platform/DataSet.h"
#include "platform/TcpLineClient.h"
#include "platform/Texto.h"
#include "sale/CaixaVenda.h"
#include "sale/ComprovantesVenda.h"
#include "sale/EstacaoVenda.h"
#include "sale/ServicosVenda.h"
#include "sale/TimerForm.h"
#include "sale/Venda.h"
#include "sale/VendaTela.h"
#include "sale/uFormPrincipal.h"
#include "sim/bombas/Bombas.h"

#include <QCheckBox>
#include <QDialog>
#include <QCoreApplication>
#include <QDir>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QToolButton>

#include <cmath>

namespace {
} // namespace

class FormPostoTest : public LojaFixture {
protected:
    // Screen timers run on this clock, so a refresh happens when a test advances it and not
    // because real time passes.
    kvtest::FakeClock relogio{QDateTime(QDate(2026, 1, 2), QTime(10, 0, 0))};
    kvsim::Bombas bombas;
    std::unique_ptr<TFormVenda> venda;
    // Written into TERMINAL to play a second station holding a fueling; the tests rely on it
    // differing from this station's own terminal.
    const QString outroTerminal = QStringLiteral("10.9.9.9");

    void SetUp() override
    {
        LojaFixture::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so it has to be
        // checked here before the store is used.
        if (HasFatalFailure())
            return;
        exec(S("update CONTRIBUINTE set NOMEFANTASIA = 'AUTO POSTO', CIDADE = 'CAMPINAS', UF = 'SP' where ID = 1"));
        d->Tabelas().CONTRIBUINTE.open(d->Conexoes().Conexao, S("select * from CONTRIBUINTE"));
        servidorEstacao();
        exec(S("insert into PRODUTOS (ID, DESCRICAO, VALOR_VENDA, UNIDADE, ICMS_STB, ICMS_ALIQ, ESTOQUE) "
               "values (10, 'GASOLINA COMUM', 6.0, 'L', 'T', 18, 5000)"));
        exec(S("insert into PRODUTOS (ID, DESCRICAO, VALOR_VENDA, UNIDADE, ICMS_STB, ESTOQUE) "
               "values (11, 'DIESEL S10', 5.0, 'L', 'F', 5000)"));
        // Nozzle 001 sells product 10 at 6.0 and nozzle 002 sells product 11 at 5.0. The totals
        // expected in the tests come from these pairs.
        for (const auto& [nr, prod] : {std::pair{"001", 10}, std::pair{"002", 11}})
            exec(S("insert into BICOS (NRBICO, NRTANQUE, NRBOMBA, CODIGO, NOME, POSICAO_ST_CONCENTRADOR, ID_CONTRIBUINTE) "
                   "values (:b, '1', '01', :p, :n, 1, 1)"),
                 {{S("b"), S(nr)}, {S("p"), prod}, {S("n"), S("BICO ") + S(nr)}});
        exec(S("insert into VENDEDOR (ID, NOME, SENHA) values (7, 'ANA', '')"));
        exec(S("insert into VENDEDOR (ID, NOME, SENHA) values (8, 'BETO', '')"));
        // Only C-7 is registered, and it belongs to ANA. Other cards used in the tests, such as
        // C-99, therefore count as unknown.
        exec(S("insert into CARTAO_ID (ID_VENDEDOR, IDENTFID) values (7, 'C-7')"));
        // The till profile gets these functions up front; the price change test takes 17 away
        // again to force a release.
        for (int funcao : {6, 13, 14, 15, 17})
            permissao(kPerfilCaixa, funcao, "S");
        ASSERT_GT(bombas.start(), 0);
        // venda is still null at this point. Both lambdas read venda.get() when they are called,
        // so they see the sale form that abrir makes later.
        TFormConfirmaPG::Registrar([this] { return TServicosPagamento{d->Pecas(), venda.get()}; });
        kv::posto::RegistrarPostoVenda([this] { return TServicosPosto{pecas(), venda.get()}; });
    }
    void TearDown() override
    {
        // The forecourt screen goes before the sale form it was given a pointer to. Deleting is
        // harmless when no screen is open, since TelaPosto is then null.
        delete kv::posto::TelaPosto();
        if (venda) {
            venda->FimPrograma = true;
            venda.reset();
        }
        kv::venda::registrarPosto(nullptr);
        // The creator holds this fixture.
        kv::venda::registrarCriadorTelaPagamento({});
        bombas.stop();
        LojaFixture::TearDown();
    }

    // The sale screen logged in with the till of the day open, then the forecourt.
    TFormPosto* abrir(const QByteArray& params = "[CONFIG]\r\nATIVIDADE=2\r\n")
    {
        // Written first, so that the settings are in place by the time the sale form is built and
        // shown.
        st.write(S("params.ini"), params);
        d->Servicos().AtualizaDataHora();
        // Opens the till of the day for user 2, the one who logs in below. Without this row the
        // forecourt is refused with "CAIXA FECHADO". The date is refreshed just before so that
        // DataHoje is current.
        exec(S("insert into CAIXA (ID_USUARIO, DATA) values (2, :d)"), {{S("d"), d->Servicos().DataHoje()}});
        venda = std::make_unique<TFormVenda>(pecas());
        // show() brings up the login dialog, so its answer has to be queued beforehand.
        op.modals.push_back(entrar(S("caixa"), S("cx2")));
        venda->show();
        d->Valores().vPostoIP = S("127.0.0.1");
        d->Posto().IdTCPClient1.port = quint16(bombas.port());
        venda->acPosto->Execute();
        // ASSERT cannot be used in a function that returns a value, so a failed opening is only
        // reported here and null goes back. Callers check for null before using the screen.
        if (!kv::posto::TelaPosto())
            ADD_FAILURE() << "forecourt not opened: " << op.lastText().toStdString() << " atividade "
                          << venda->Parametros.TipoAtividade << " enabled " << venda->acPosto->isEnabled() << " modals "
                          << op.modalNames.size() << " " << (op.modalNames.empty() ? "" : op.modalNames.back().toStdString());
        return kv::posto::TelaPosto();
    }
    // Dated by the store's clock, which the automatic coupons compare with.
    int abastecer(const char* bico, double litros, double preco, const QString& cartao = {}, QDateTime quando = {})
    {
        // Without a date the fueling is put one second after midnight today, so it belongs to the
        // store's current day whatever the hour.
        if (!quando.isValid())
            quando = QDateTime(d->Servicos().DataHoje(), QTime(0, 0, 1));
        kvsim::GravadorAbastecimentos g(d->Conexoes().Conexao);
        return int(g.Abastecer(S(bico), litros, preco, quando, cartao));
    }
    // Reads the stored value, not what the grid shows. Column and table names cannot be bound as
    // parameters, so they are put into the SQL text; pass literals only. A null column reads as 0
    // or as an empty string.
    QVariant col(int id, const char* c, const char* tabela = "BICOSABAST")
    {
        return d->Conexoes().Conexao.scalar(S("select %1 from %2 where ID = :id").arg(S(c), S(tabela)),
                                            {{S("id"), id}});
    }
    // The IDs come in the order of the grid rows, so comparing the vector checks the sorting too.
    std::vector<int> idsGrade(TFormPosto* f)
    {
        std::vector<int> r;
        for (const QSqlRecord& l : f->Linhas())
            r.push_back(l.value(S("ID")).toInt());
        return r;
    }
    // Rows move at each refresh, so look the row up again right before using it. The result is -1
    // when the fueling is not listed, which gives an invalid index in marcar.
    int linhaDe(TFormPosto* f, int id)
    {
        for (int i = 0; i < int(f->Linhas().size()); ++i)
            if (f->Linhas()[std::size_t(i)].value(S("ID")).toInt() == id)
                return i;
        return -1;
    }
    // Ticks through the model as a click on the box would, then runs the event loop, because the
    // screen handles the tick later and not inside setData. A failed ASSERT here leaves only this
    // helper; the calling test goes on.
    void marcar(TFormPosto* f, int id)
    {
        const QModelIndex i = f->GridAb->model()->index(linhaDe(f, id), 0);
        ASSERT_TRUE(i.isValid());
        ASSERT_TRUE(f->GridAb->model()->setData(i, Qt::Checked, Qt::CheckStateRole));
        QCoreApplication::processEvents();
    }
    int itensDaVenda() const { return venda->Venda->cdsItem->recordCount(); }
    // The coupons' receipts, hand-off and clearing run on the clock: let it run.
    void concluirVendas()
    {
        // Advances in steps of 100 ms and stops as soon as the controller is idle. The limit of
        // 20000 steps, 2000 seconds of fake time, keeps a sale that never ends from hanging the
        // run.
        for (int i = 0; i < 20000 && venda->Controlador && venda->Controlador->Ocupado(); ++i)
            relogio.advance(100);
        ASSERT_FALSE(venda->Controlador && venda->Controlador->Ocupado());
    }
};

TEST_F(FormPostoTest, OpensWithTilesAndShowsNewFuelingsWithinARefresh)
{
    TFormPosto* f = abrir();
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(bombas.linhas().contains(S("CONEXAO")));
    for (const char* n : {"LabelTitulo", "btnEmitirCupom", "GridAb", "cxGrid1", "ckMarcaTodos", "LabelSel", "cbxVendedor",
                          "V1", "V2", "SpeedButton1", "chkTimer", "Panel62", "btnPreco", "btnAfericao", "AdvGlowButton9"})
        EXPECT_NE(f->findChild<QWidget*>(S(n)), nullptr) << n;
    EXPECT_EQ(f->LabelTitulo->text(), S("Korvi - Módulo Posto 1.0"));
    EXPECT_EQ(f->LabelCidade->text(), S("CAMPINAS - SP"));
    // Tile arrays are indexed from 1. With two nozzles in the store the first two tiles show and
    // the third stays hidden.
    EXPECT_FALSE(f->C[1]->isHidden());
    EXPECT_FALSE(f->C[2]->isHidden());
    EXPECT_TRUE(f->C[3]->isHidden());
    EXPECT_EQ(f->B[1]->text(), S("001"));
    EXPECT_EQ(f->P[2]->text(), S("R$ 5,000"));
    EXPECT_TRUE(f->Linhas().empty());

    const int a = abastecer("001", 10, 6.0, S("C-7"));
    EXPECT_TRUE(f->Linhas().empty()) << "nothing before the refresh";
    // One refresh interval of Timer1, the same 1000 that other tests expect from Interval().
    relogio.advance(1000);
    ASSERT_EQ(idsGrade(f), std::vector<int>{a});
    const auto* m = f->GridAb->model();
    EXPECT_EQ(m->data(m->index(0, 2)).toString(), S("GASOLINA COMUM"));
    EXPECT_EQ(m->data(m->index(0, 11)).toString(), S("ANA")) << "the card shows its attendant";
    const int b = abastecer("002", 4, 5.0, S("C-99"));
    relogio.advance(1000);
    EXPECT_EQ(idsGrade(f), (std::vector<int>{b, a})) << "newest first";
    EXPECT_EQ(m->data(m->index(0, 11)).toString(), S("C-99")) << "an unknown card stays as read";
}

// Built on its services alone: with no data module the screen still reads
// its nozzles, prices and fuelings and ticks for this station.
TEST_F(FormPostoTest, WorksOnItsServicesWithoutTheDataModule)
{
    d->Servicos().AtualizaDataHora();
    // No sale form runs in this test, so the date of the day is set by hand.
    d->Valores().vDataECF = d->Servicos().DataHoje();
    const int a = abastecer("001", 10, 6.0, S("C-7"));
    TFormPosto f(TServicosPosto{d->Pecas(), nullptr});
    f.CarregaBicos();
    EXPECT_EQ(f.B[1]->text(), S("001"));
    EXPECT_EQ(f.P[2]->text(), S("R$ 5,000"));
    // The timer handler is called directly, which reads the fuelings without moving the clock.
    f.Timer1Timer();
    ASSERT_EQ(idsGrade(&f), std::vector<int>{a});
    EXPECT_EQ(f.GridAb->model()->data(f.GridAb->model()->index(0, 11)).toString(), S("ANA"));
    marcar(&f, a);
    EXPECT_EQ(col(a, "CUPOM_SN").toInt(), 1);
    EXPECT_EQ(f.LabelSel->text(), S("Total: 60,00"));
}

TEST_F(FormPostoTest, ATickStaysWithItsFuelingWhenANewOneArrivesBeforeTheClickIsHandled)
{
    TFormPosto* f = abrir();
    ASSERT_NE(f, nullptr);
    // The three fuelings have different totals, 29,50, 10,00 and 47,99, so the label alone tells
    // which one was ticked.
    const int a = abastecer("001", 5, 5.9); // 29,50
    const int b = abastecer("002", 2, 5.0);
    relogio.advance(1000);
    ASSERT_EQ(idsGrade(f), (std::vector<int>{b, a}));
    auto* m = f->GridAb->model();
    const QModelIndex clicada = m->index(linhaDe(f, a), 0);
    f->GridAb->setCurrentIndex(clicada);
    // Events are not processed yet, so the tick is still waiting. Fueling a is in row 1 now and
    // moves to row 2 once c arrives, leaving b in row 1. Handling the tick by row number would
    // mark b.
    ASSERT_TRUE(m->setData(clicada, Qt::Checked, Qt::CheckStateRole));
    // A new fueling and a refresh come in before the click is handled:
    // the rows move under it.
    const int c = abastecer("001", 8, 5.999); // 47,99
    f->AtualizarGrade();
    ASSERT_EQ(idsGrade(f), (std::vector<int>{c, b, a}));
    QCoreApplication::processEvents();

    EXPECT_EQ(col(a, "CUPOM_SN").toInt(), 1) << "the fueling clicked is ticked";
    EXPECT_NE(col(b, "CUPOM_SN").toInt(), 1);
    EXPECT_NE(col(c, "CUPOM_SN").toInt(), 1);
    EXPECT_EQ(f->LabelSel->text(), S("Total: 29,50"));
    EXPECT_EQ(f->GridAb->currentIndex().row(), linhaDe(f, a)) << "the current row follows its fueling";
}

TEST_F(FormPostoTest, TicksTotalFiltersAndClosingReleaseOnlyThisStation)
{
    TFormPosto* f = abrir();
    ASSERT_NE(f, nullptr);
    const int a = abastecer("001", 10, 6.0, S("C-7"));
    const int b = abastecer("002", 4, 5.0);
    const int c = abastecer("002", 2, 5.0);
    // Another station has c.
    exec(S("update BICOSABAST set CUPOM_SN = 1, TERMINAL = :t where ID = :id"), {{S("t"), outroTerminal}, {S("id"), c}});
    relogio.advance(1000);
    ASSERT_EQ(f->Linhas().size(), 3u);

    // a is 10 litres at 6.0 and b is 4 litres at 5.0, so the label must read 60 + 20 = 80,00.
    marcar(f, a);
    marcar(f, b);
    EXPECT_EQ(f->LabelSel->text(), S("Total: 80,00"));
    marcar(f, c); // held by the other station: stays with it
    EXPECT_EQ(col(c, "TERMINAL").toString(), outroTerminal);
    EXPECT_EQ(f->LabelSel->text(), S("Total: 80,00"));

    // Tile filter: nozzle 002, then back to everything on any tile.
    f->E[2]->click();
    // The nozzle filter also lists c: a fueling held by another station is shown, though it cannot
    // be taken.
    EXPECT_EQ(idsGrade(f), (std::vector<int>{c, b}));
    f->E[2]->click();
    EXPECT_EQ(f->Linhas().size(), 3u);
    // Attendant filter by card, then with a value range.
    f->cbxVendedor->setCurrentIndex(f->cbxVendedor->findText(S("ANA")));
    f->SpeedButton1->click();
    EXPECT_EQ(idsGrade(f), std::vector<int>{a});
    f->cbxVendedor->setCurrentIndex(0);
    // The fuelings are worth 60, 20 and 10, so only b lies between 15 and 25. The attendant goes
    // back to entry 0 first, otherwise the card filter would still apply.
    f->V1->setText(S("15"));
    f->V2->setText(S("25"));
    f->SpeedButton1->click();
    EXPECT_EQ(idsGrade(f), std::vector<int>{b});
    EXPECT_EQ(f->Timer1->Interval(), 1000) << "the refresh runs again after a filter";

    // No event processing follows: TelaPosto must be null, and the ticks released, by the time
    // close() returns.
    f->close();
    EXPECT_EQ(kv::posto::TelaPosto(), nullptr);
    EXPECT_EQ(col(a, "CUPOM_SN").toInt(), 0);
    EXPECT_EQ(col(b, "CUPOM_SN").toInt(), 0);
    EXPECT_EQ(col(c, "CUPOM_SN").toInt(), 1) << "another station's tick survives this station's closing";
    EXPECT_EQ(col(c, "TERMINAL").toString(), outroTerminal);
}

TEST_F(FormPostoTest, CouponAddsTheTickedFuelingsAndOpensTheTender)
{
    TFormPosto* f = abrir();
    ASSERT_NE(f, nullptr);
    const int a = abastecer("001", 10, 6.0);
    const int b = abastecer("002", 4, 5.0);
    // Stays unticked, to show that the coupon takes only what was marked.
    const int livre = abastecer("002", 1, 5.0);
    relogio.advance(1000);
    marcar(f, a);
    marcar(f, b);
    // The fake clock moves only when something advances it, so an equal reading afterwards shows
    // that the coupon waited on no timed pause.
    const qint64 antes = relogio.elapsedMs();
    f->btnEmitirCupom->click();
    EXPECT_EQ(relogio.elapsedMs(), antes) << "no pause between the fuelings or around the tender";
    EXPECT_TRUE(std::count(op.modalNames.begin(), op.modalNames.end(), S("FormConfirmaPG")) == 1) << "tender shown";
    ASSERT_EQ(itensDaVenda(), 2);
    kv::DataSet& it = *venda->Venda->cdsItem;
    it.first();
    EXPECT_EQ(it.asString(S("SEQ_ABAST")), QString::number(a));
    EXPECT_EQ(it.asInteger(S("ID")), 10);
    EXPECT_DOUBLE_EQ(it.asFloat(S("VALOR_LIQ")), 60.0);
    EXPECT_EQ(it.asString(S("BICO")), S("001"));
    // The fueling row carries the mark of the sale as soon as its item is added, before any
    // payment. The mark is the fueling's own ID.
    EXPECT_EQ(col(a, "CUPOM").toString(), QString::number(a));
    EXPECT_EQ(col(livre, "CUPOM").toString(), QString());
    // The tender was left without paying: the items stay; a press with
    // nothing ticked opens the tender again for the same sale.
    EXPECT_TRUE(f->isEnabled());
    EXPECT_TRUE(f->btnEmitirCupom->isEnabled());
    EXPECT_EQ(f->LabelSel->text(), S("0,00"));
    f->btnEmitirCupom->click();
    EXPECT_EQ(itensDaVenda(), 2);
    EXPECT_EQ(std::count(op.modalNames.begin(), op.modalNames.end(), S("FormConfirmaPG")), 2);
}

TEST_F(FormPostoTest, CouponRefusalsLeaveFuelingsAndSaleAsTheyWere)
{
    // The two extra settings switch on what is refused below: the block on a nozzle with a broken
    // meter sequence and the salesperson's password.
    TFormPosto* f = abrir("[CONFIG]\r\nATIVIDADE=2\r\nVALIDADESCONTINUIDADE=S\r\nSENHAVENDEDOR=S\r\n");
    ASSERT_NE(f, nullptr);
    // Nothing is ticked and the sale has no items, so there is nothing to tender and the operator
    // is told to select.
    f->btnEmitirCupom->click();
    EXPECT_EQ(op.lastText(), S("Favor selecionar abastecimento(s)!"));

    exec(S("update BICOS set FLAG_BLOQ = 'S' where NRBICO = '002'"));
    const int b = abastecer("002", 4, 5.0);
    relogio.advance(1000);
    marcar(f, b);
    f->btnEmitirCupom->click();
    EXPECT_EQ(op.lastText(), S("Bico: 002, bloqueado Descontinuidade de Encerrante."));
    EXPECT_EQ(itensDaVenda(), 0);
    EXPECT_EQ(col(b, "CUPOM").toString(), QString());

    const int semCadastro = abastecer("001", 1, 6.0, S("NAO-EXISTE"));
    relogio.advance(1000);
    // Closing releases the tick on b. The next coupon then carries only the fueling with the
    // unknown card, and the blocked nozzle cannot answer first.
    f->close();
    // close() ends the old screen, so f has to be fetched again after acPosto makes a new one; the
    // old pointer must not be used.
    f = (venda->acPosto->Execute(), kv::posto::TelaPosto());
    marcar(f, semCadastro);
    f->btnEmitirCupom->click();
    EXPECT_EQ(op.lastText(), S("Cartão IdentFID não cadastrado."));
    EXPECT_EQ(itensDaVenda(), 0);
    EXPECT_EQ(f->Timer1->Interval(), 1000) << "timers restored after a refusal";

    // The card's salesperson is asked his password, checked on the store.
    exec(S("update VENDEDOR set SENHA = 'A7' where ID = 7"));
    const int comCartao = abastecer("001", 1, 6.0, S("C-7"));
    relogio.advance(1000);
    f->close();
    f = (venda->acPosto->Execute(), kv::posto::TelaPosto());
    marcar(f, comCartao);
    // The handler checks that the shared password dialog is the one shown and that it asks for
    // salesperson 7, whom card C-7 stands for. It then types a wrong password, and result()
    // reports how the dialog was left.
    op.modals.push_back([this](QDialog* dlg) {
        EXPECT_EQ(dlg, pecas().senhaVendedor);
        auto* senha = qobject_cast<TPasswordDlg*>(dlg);
        if (!senha)
            return 0;
        EXPECT_EQ(senha->FVendedor, 7);
        senha->Password->setText(S("a8"));
        senha->btnOK->click();
        return senha->result();
    });
    op.messages.clear();
    f->btnEmitirCupom->click();
    // Two messages in this order: the dialog refuses the password, then the coupon stops for want
    // of a salesperson.
    ASSERT_EQ(op.messages.size(), 2u);
    EXPECT_EQ(op.messages[0].text, S("Usuário ou senha inválido!"));
    EXPECT_EQ(op.messages[1].text, S("Favor informar o vendedor."));
    EXPECT_EQ(itensDaVenda(), 0);
    EXPECT_EQ(col(comCartao, "CUPOM").toString(), QString());
}

TEST_F(FormPostoTest, BatchClosesCashCouponsBelowTheThresholdAndReleasesTheRest)
{
    TFormPosto* f = abrir("[CONFIG]\r\nATIVIDADE=2\r\nVALORCUPOM=900\r\n");
    ASSERT_NE(f, nullptr);
    // These are worth 300, 300, 250 and 100, together 950. That is too much for one coupon below
    // the threshold, which is why two different COO values are expected further down.
    const std::vector<int> ids{abastecer("001", 50, 6.0), abastecer("001", 50, 6.0), abastecer("001", 50, 5.0),
                               abastecer("002", 20, 5.0)};
    const int grande = abastecer("002", 179.8, 5.0); // 899: not below 899
    relogio.advance(1000);
    f->ckMarcaTodos->click();
    // Marking everything is delayed by half a second, so the stored ticks can be read only after
    // this advance.
    relogio.advance(500);
    for (int id : ids)
        EXPECT_EQ(col(id, "CUPOM_SN").toInt(), 1) << id;
    // With this box ticked the coupon button closes a batch instead of opening the tender.
    f->ckMarcaTodos->setChecked(true);
    f->btnEmitirCupom->click();
    concluirVendas();
    // FalhasLote collects what the batch could not close; the last message is printed to explain a
    // failure.
    EXPECT_TRUE(f->FalhasLote.empty()) << op.lastText().toStdString();
    for (int id : ids)
        EXPECT_EQ(col(id, "CUPOM").toString(), QString::number(id)) << id;
    EXPECT_EQ(col(grande, "CUPOM").toString(), QString());
    EXPECT_EQ(col(grande, "CUPOM_SN").toInt(), 0) << "what the batch did not take is released";
    EXPECT_EQ(d->Conexoes()
                  .Conexao.scalar(S("select count(distinct COO) from CF_CUPOM_ITEM where SEQ_ABAST is not null"))
                  .toInt(),
              2);
    EXPECT_EQ(itensDaVenda(), 0);
    EXPECT_FALSE(f->ckMarcaTodos->isChecked());
}

TEST_F(FormPostoTest, AutomaticCouponsTakeOldFuelingsOneCouponEach)
{
    TFormPosto* f = abrir("[CONFIG]\r\nATIVIDADE=2\r\nAUTOCF=S\r\nTEMPO=00:05:00\r\n");
    ASSERT_NE(f, nullptr);
    // The automatic coupons wait on this timer, and the same interval is checked again after they
    // ran, to show that it was restored.
    ASSERT_EQ(venda->TimerAbastec->Interval(), 20000);
    d->Servicos().AtualizaDataHora();
    const QDateTime agora = d->Servicos().sqlHoraHoje;
    // 200 litres at 5.0 make 1000, which is over the value limit of the automatic run, so age
    // alone does not get it a coupon.
    const int grande = abastecer("002", 200, 5.0, {}, QDateTime(agora.date().addDays(-1), QTime(8, 0)));
    // Compared by time of day alone, 23:00 would look later than most hours of today. The age has
    // to be worked out from date and time together.
    const int velho = abastecer("001", 5, 6.0, {}, QDateTime(agora.date().addDays(-1), QTime(23, 0)));
    // One minute old, below the five minutes of TEMPO, so the run must leave it.
    const int novo = abastecer("001", 5, 6.0, {}, agora.addSecs(-60));
    exec(S("update BICOSABAST set CUPOM_SN = 1, TERMINAL = :t where ID = :id"), {{S("t"), outroTerminal}, {S("id"), novo}});
    // Calls the handler directly, without waiting out the 20 seconds; the coupons it starts then
    // need the clock to finish.
    venda->TimerAbastecTimer();
    concluirVendas();
    EXPECT_EQ(col(velho, "CUPOM").toString(), QString::number(velho)) << "yesterday 23:00 is old enough";
    EXPECT_EQ(col(novo, "CUPOM").toString(), QString());
    EXPECT_EQ(col(grande, "CUPOM").toString(), QString());
    EXPECT_EQ(col(novo, "CUPOM_SN").toInt(), 1) << "another station's reservation is not cleared";
    EXPECT_EQ(itensDaVenda(), 0);
    EXPECT_EQ(venda->TimerAbastec->Interval(), 20000);
    EXPECT_TRUE(f->btnEmitirCupom->isEnabled());

    // On demand no value limit applies: the coupon over the limit cannot
    // close in cash, and it must not take in the fueling after it.
    exec(S("update BICOSABAST set CUPOM_SN = 0 where ID = :id"), {{S("id"), novo}});
    // grande was written before novo, so the coupon that cannot close comes first. novo must still
    // get its own coupon, and the failed one must leave no items in the sale.
    venda->Abastecimentospendentes(false, false, {});
    concluirVendas();
    EXPECT_EQ(col(grande, "CUPOM").toString(), QString()) << "left pending";
    EXPECT_EQ(col(novo, "CUPOM").toString(), QString::number(novo));
    EXPECT_EQ(itensDaVenda(), 0);
}

TEST(ProgramaAjuda, OnlyAnAbsolutePathIsUsed)
{
    // Uses a bare station folder and no store, since ProgramaAjuda works from the path and the ini
    // file alone.
    kvtest::TestStation st;
    // With no ini file the program is looked for under the station folder, and the result is
    // absolute because that folder is.
    EXPECT_EQ(TFormPosto::ProgramaAjuda(st.path()), QDir(st.path()).filePath(S("Suporte/Ajuda.exe")));
    EXPECT_EQ(TFormPosto::ProgramaAjuda(S("relativo")), QString());
    // A relative entry gives an empty string. It is neither joined to the station folder nor
    // replaced by the default path.
    st.write(S("ConfigGeral.ini"), "[POSTO]\r\nAJUDA=Suporte\\Ajuda.exe\r\n");
    EXPECT_EQ(TFormPosto::ProgramaAjuda(st.path()), QString());
    st.write(S("ConfigGeral.ini"), "[POSTO]\r\nAJUDA=/opt/ajuda/ajuda\r\n");
    EXPECT_EQ(TFormPosto::ProgramaAjuda(st.path()), S("/opt/ajuda/ajuda"));
}

TEST_F(FormPostoTest, OpeningNeedsTheChannelAndAnOpenTill)
{
    st.write(S("params.ini"), "[CONFIG]\r\nATIVIDADE=2\r\n");
    // abrir is not used here because it would open the till, and the refusal without one comes
    // first.
    venda = std::make_unique<TFormVenda>(pecas());
    op.modals.push_back(entrar(S("caixa"), S("cx2")));
    venda->show();
    d->Valores().vPostoIP = S("127.0.0.1");
    d->Posto().IdTCPClient1.port = quint16(bombas.port());
    // No till of the day: the code field is closed and its display text is shown.
    venda->acPosto->Execute();
    EXPECT_EQ(kv::posto::TelaPosto(), nullptr);
    EXPECT_EQ(op.messages.back().title, S("AVISO"));
    EXPECT_EQ(op.lastText(), S("CAIXA FECHADO"));

    d->Servicos().AtualizaDataHora();
    exec(S("insert into CAIXA (ID_USUARIO, DATA) values (2, :d)"), {{S("d"), d->Servicos().DataHoje()}});
    // The form still shows the till as closed; this makes it look at the state again after the row
    // was inserted.
    venda->EstadoECF();
    // Now the till is open and the channel fails, so the refusal can only come from the
    // connection. The text is compared by its start because the rest depends on the socket error.
    bombas.setModo(kvsim::Bombas::Modo::Fechar);
    venda->acPosto->Execute();
    EXPECT_TRUE(op.lastText().startsWith(S("Erro ao Acessar o Serviço de Posto: "))) << op.lastText().toStdString();
    EXPECT_EQ(kv::posto::TelaPosto(), nullptr);
    bombas.setModo(kvsim::Bombas::Modo::Normal);
    // The same action is tried again with the channel back: a failed opening must leave nothing
    // behind that blocks the next one.
    venda->acPosto->Execute();
    EXPECT_NE(kv::posto::TelaPosto(), nullptr);
}

// The operations menu as the back office registers it, recorded.
class MenuGravado : public IRetaguardaVenda {
public:
    QStringList aberturas; // "mode user" or "mode user: buttons pressed unseen"
    void AbrirMenu(int usuario, const QString& operacao) override
    {
        aberturas << S("%1 %2").arg(operacao).arg(usuario);
    }
    void ExecutarMenu(int usuario, const QString& operacao, const QStringList& botoes) override
    {
        aberturas << S("%1 %2: %3").arg(operacao).arg(usuario).arg(botoes.join(QLatin1Char(' ')));
    }
    void AbrirVendas(bool, int, int) override {}
    void ConsultaPreco(bool) override {}
    void ConsultaMedicamentos() override {}
};

TEST_F(FormPostoTest, EveryOpenerOfTheOperationsMenuPassesItsModeAndButtons)
{
    MenuGravado menu;
    kv::venda::registrarRetaguarda(&menu);
    // Declared after menu, so it is destroyed first: the registered pointer is withdrawn before
    // the object goes, even when an ASSERT leaves the test early.
    struct Desregistrar {
        ~Desregistrar() { kv::venda::registrarRetaguarda(nullptr); }
    } desregistrar;
    ASSERT_NE(abrir(), nullptr);
    // botao is the button pressed and aberto the one record it must leave. Only btnAFTurno closes
    // the forecourt, and FechamentoSimples decides whether it opens the menu plainly or has
    // buttons pressed in it.
    const struct {
        const char* botao;
        bool simples;
        const char* aberto;
        bool fechaTela;
    } casos[] = {
        {"btnMenu", false, "M 2", false},
        {"AdvGlowButton9", false, "C 2", false},
        {"btnEncerrante", false, "C 2: btnTEncerrante btnEncerrante btnImprimirENC", false},
        {"btnAFTurno", false, "C 2", true},
        {"btnAFTurno", true, "C 2: btnTEncerrante btnEncerrante btnFechaTurno", true},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(std::string(c.botao) + (c.simples ? " simples" : ""));
        // A case that closes the screen would leave the following one without it, so it is opened
        // again when needed.
        if (!kv::posto::TelaPosto())
            venda->acPosto->Execute();
        ASSERT_NE(kv::posto::TelaPosto(), nullptr);
        venda->Parametros.FechamentoSimples = c.simples;
        menu.aberturas.clear();
        auto* b = kv::posto::TelaPosto()->findChild<QPushButton*>(S(c.botao));
        ASSERT_NE(b, nullptr);
        b->click();
        QCoreApplication::processEvents();
        EXPECT_EQ(menu.aberturas, QStringList{S(c.aberto)});
        // Gone and merely hidden both count as closed.
        EXPECT_EQ(kv::posto::TelaPosto() == nullptr || !kv::posto::TelaPosto()->isVisible(), c.fechaTela);
    }
}

// Every answer to "Alt. Preço" changes pump prices: without the function
// each one asks for another user's release, and a cancelled release sends
// nothing to the pumps.
TEST_F(FormPostoTest, EveryWayOfThePriceChangeNeedsTheFunctionOrARelease)
{
    exec(S("update PERFIL_FUNCAO set Ativo = 'N' where ID_PERFIL = :p and ID_FUNCAO = 17"), {{S("p"), kPerfilCaixa}});
    TFormPosto* f = abrir();
    ASSERT_NE(f, nullptr);
    const struct {
        const char* caminho;
        // Button indexes given to the questions in turn. "Nível 1" and "Nível 2" share the first
        // answer, 2, and differ in the second.
        std::deque<int> respostas;
    } casos[] = {{"Manual", {0}}, {"Receber", {1}}, {"Nível 1", {2, 0}}, {"Nível 2", {2, 1}}};
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caminho);
        op.messages.clear();
        op.modalNames.clear();
        // The list is replaced for each way, so an answer that a refused way never used cannot
        // reach the next one.
        op.buttons = c.respostas;
        op.modals.push_back(cancelar());
        f->btnPreco->click();
        // The login for the release must be the only dialog; another name here would mean that the
        // change went on after the cancel.
        EXPECT_EQ(std::vector<QString>(op.modalNames.begin(), op.modalNames.end()), std::vector<QString>{S("FormLogin")});
        for (const kv::MessageRecord& m : op.messages)
            EXPECT_NE(m.text, S("Forma de alteração"));
        EXPECT_EQ(f->Timer1->Interval(), 1000);
    }
    for (const QString& l : bombas.linhas())
        EXPECT_FALSE(l.startsWith(u'|')) << l.toStdString();
}

TEST_F(FormPostoTest, MarkAllTicksTheOthersAndReleasesWhatThisStationHad)
{
    TFormPosto* f = abrir();
    ASSERT_NE(f, nullptr);
    // Worth 6, 12 and 15. After the click only b is ticked for this station, hence the total of
    // 12,00.
    const int a = abastecer("001", 1, 6.0), b = abastecer("001", 2, 6.0), c = abastecer("002", 3, 5.0);
    exec(S("update BICOSABAST set CUPOM_SN = 1, TERMINAL = :t where ID = :id"), {{S("t"), outroTerminal}, {S("id"), c}});
    relogio.advance(1000);
    marcar(f, a);
    // The box inverts this station's ticks instead of adding to them: a was ticked and is
    // released, b was free and is taken, and c stays with the other station.
    f->ckMarcaTodos->click();
    relogio.advance(500);
    EXPECT_EQ(col(a, "CUPOM_SN").toInt(), 0) << "this station's earlier tick is released";
    EXPECT_EQ(col(b, "CUPOM_SN").toInt(), 1);
    EXPECT_EQ(col(c, "TERMINAL").toString(), outroTerminal);
    EXPECT_EQ(f->LabelSel->text(), S("Total: 12,00"));
    f->ckMarcaTodos->click(); // unticked: every tick of this station goes
    relogio.advance(500);
    EXPECT_EQ(col(b, "CUPOM_SN").toInt(), 0);
    EXPECT_EQ(col(c, "CUPOM_SN").toInt(), 1);
    EXPECT_EQ(f->Timer1->Interval(), 1000);
}

// The marks wait half a second behind "Aguarde...": what is pressed or
// falls due meanwhile starts nothing, and the step then ends as before.
TEST_F(FormPostoTest, MarkAllPendingStartsNothingElse)
{
    TFormPosto* f = abrir();
    ASSERT_NE(f, nullptr);
    // Worth 60 and 20, which gives the 80,00 expected once the marks are made.
    const int a = abastecer("001", 10, 6.0), b = abastecer("002", 4, 5.0);
    relogio.advance(1000);
    op.waitTexts.clear();
    f->ckMarcaTodos->click();
    ASSERT_TRUE(f->MarcandoTodos());
    EXPECT_EQ(op.waitTexts, std::vector<QString>{S("Aguarde...")});
    const int modais = int(op.modalNames.size());
    // The handlers are called directly because a click on a disabled button does nothing; this
    // shows that they refuse by themselves while the marks are pending.
    f->btnEmitirCupomClick(); // the coupon with the box ticked would take the batch
    f->GridAbEnter(0);
    f->ckMarcaTodos->click();
    // Stops one millisecond short of the half second. The single step further down then completes
    // it, which pins the delay to exactly 500 ms.
    relogio.advance(499);
    EXPECT_TRUE(f->MarcandoTodos());
    EXPECT_EQ(itensDaVenda(), 0);
    EXPECT_EQ(int(op.modalNames.size()), modais) << "no tender opened";
    EXPECT_TRUE(f->ckMarcaTodos->isChecked()) << "the second click was not taken";
    for (int id : {a, b})
        EXPECT_EQ(col(id, "CUPOM_SN").toInt(), 0) << id;
    // An interval of 0 stands for a stopped timer.
    EXPECT_EQ(f->Timer1->Interval(), 0) << "no refresh while the marks are pending";

    relogio.advance(1);
    EXPECT_FALSE(f->MarcandoTodos());
    for (int id : {a, b})
        EXPECT_EQ(col(id, "CUPOM_SN").toInt(), 1) << id;
    EXPECT_EQ(f->LabelSel->text(), S("Total: 80,00"));
    for (QWidget* w : std::initializer_list<QWidget*>{f->ckMarcaTodos, f->GridAb, f->btnEmitirCupom})
        EXPECT_TRUE(w->isEnabled()) << w->objectName().toStdString();
    EXPECT_EQ(f->Timer1->Interval(), 1000);
}

TEST_F(FormPostoTest, ClosingWithMarkAllPendingLeavesNothingTicked)
{
    TFormPosto* f = abrir();
    ASSERT_NE(f, nullptr);
    const int a = abastecer("001", 10, 6.0);
    relogio.advance(1000);
    f->ckMarcaTodos->click();
    // Closes inside the half second, and the clock then runs past the moment the marks were due.
    // They must not be made after the closing has released this station's ticks.
    f->close();
    relogio.advance(500);
    EXPECT_EQ(col(a, "CUPOM_SN").toInt(), 0) << "the closing's release is the last word";
}

TEST_F(FormPostoTest, ManualNozzleSaleAddsOneFuelItemByAmountOrLitres)
{
    ASSERT_NE(abrir(), nullptr);
    const int caixa = d->Servicos().GetCaixaAbertoDia(2);
    ASSERT_GT(caixa, 0);
    // Gives nozzle 001 a till reading of 1000, from which EI and EF of the item are worked out.
    // Nozzle 002 gets none on purpose.
    exec(S("insert into CAIXA_BICOS (ID_CAIXA, NRBICO, EI) values (:c, '001', 1000)"), {{S("c"), caixa}});
    const auto dialogo = [](const char* bico, const char* valor, const char* litros) {
        // Captures by value, because the handler runs after dialogo has returned. The pointers
        // stay valid since the callers pass string literals.
        return [=](QDialog* dlg) {
            dlg->findChild<QLineEdit*>(S("EditBico"))->setText(S(bico));
            // Does what leaving the nozzle box does, calling the slot by name, so that the nozzle
            // is looked up before the figures are typed.
            QMetaObject::invokeMethod(dlg, "EditBicoExit");
            dlg->findChild<QLineEdit*>(S("EditValor"))->setText(S(valor));
            dlg->findChild<QLineEdit*>(S("editLitros"))->setText(S(litros));
            dlg->findChild<QPushButton*>(S("btnpadrao"))->click();
            return dlg->result();
        };
    };
    kv::DataSet& it = *venda->Venda->cdsItem;

    // An amount: the litres are found so that the price times the litres
    // (to three decimals) covers it.
    op.modals = {dialogo("1", "10,00", "")};
    venda->VendaManualBico();
    ASSERT_EQ(itensDaVenda(), 1) << op.lastText().toStdString();
    it.last();
    EXPECT_EQ(it.asString(S("BICO")), S("001"));
    EXPECT_EQ(it.asInteger(S("ID")), 10);
    EXPECT_DOUBLE_EQ(it.asFloat(S("VALOR")), 6.0);
    const double qtd = it.asFloat(S("QTD"));
    EXPECT_NEAR(qtd, 10.0 / 6.0, 0.001);
    // 10 / 6 is 1.6667 litres. Rounded to 1.667 it gives 10.002 and covers the amount, while 1.666
    // would give only 9.996. The item's value is still exactly 10.
    EXPECT_GE(6.0 * std::round(qtd * 1000) / 1000, 10.0);
    EXPECT_DOUBLE_EQ(it.asFloat(S("VALOR_LIQ")), 10.0);
    EXPECT_EQ(it.asString(S("TANQUE")), S("1"));
    EXPECT_EQ(it.asString(S("BOMBA")), S("01"));
    EXPECT_DOUBLE_EQ(it.asFloat(S("EI")), 1000.0);
    EXPECT_NEAR(it.asFloat(S("EF")), 1000.0 + qtd, 1e-9);
    EXPECT_EQ(it.asInteger(S("ID_CAIXA")), caixa);
    EXPECT_EQ(it.asString(S("SEQ_ABAST")), QString()) << "no fueling row is tied to a manual sale";

    // Litres only, on a nozzle without a till reading: the total is litres times price.
    op.modals = {dialogo("2", "", "4")};
    // 4 litres at 5.0 make 20. With no reading for this nozzle the count starts at 0, so EF equals
    // the litres sold.
    venda->VendaManualBico();
    ASSERT_EQ(itensDaVenda(), 2) << op.lastText().toStdString();
    it.last();
    EXPECT_EQ(it.asString(S("BICO")), S("002"));
    EXPECT_DOUBLE_EQ(it.asFloat(S("QTD")), 4.0);
    EXPECT_DOUBLE_EQ(it.asFloat(S("VALOR_LIQ")), 20.0);
    EXPECT_DOUBLE_EQ(it.asFloat(S("EI")), 0.0);
    EXPECT_DOUBLE_EQ(it.asFloat(S("EF")), 4.0);

    // Backing out adds nothing and leaves the code field empty.
    venda->editBarras->setText(S("123"));
    op.modals = {[](QDialog* dlg) {
        dlg->findChild<QPushButton*>(S("btnCancelar"))->click();
        return dlg->result();
    }};
    // The dialog is cancelled after a code was left in the field, so both the unchanged item count
    // and the emptied field are results of this call.
    venda->VendaManualBico();
    EXPECT_EQ(itensDaVenda(), 2);
    EXPECT_TRUE(venda->editBarras->text().isEmpty());
}

namespace {
// The station as the forecourt sees it, with a sale controller and no sale form.
class VendaSemTela : public kvtest::TelaVendaTeste {
public:
    // Fills in what the forecourt asks of a sale screen: the controller and the operator. The
    // controller and the parameters are held by reference and must outlive this object.
    VendaSemTela(TControladorVenda& c, TParametrosVenda& par, int usuario)
        : c_(c)
        , par_(par)
    {
        controle = &c;
        idOperador = usuario;
        nomeOperador = S("CAIXA");
    }
    TParametrosVenda& ParametrosVenda() override { return par_; }
    void CancelarVenda() override { c_.CancelarVenda(); }

private:
    TControladorVenda& c_;
    TParametrosVenda& par_;
};
} // namespace

// The screen rings, closes and cancels through the sale controller alone:
// no sale form is made, yet the batch records its cash coupons, a ticked
// fueling becomes an item of the sale and the cancel gives it back.
TEST_F(FormPostoTest, RunsTheSaleThroughTheControllerWithNoSaleForm)
{
    d->Servicos().AtualizaDataHora();
    d->Valores().vDataECF = d->Servicos().DataHoje();
    exec(S("insert into CAIXA (ID_USUARIO, DATA) values (2, :d)"), {{S("d"), d->Servicos().DataHoje()}});
    TVenda v(st.path());
    // The sale's data sets have to exist before the receipts and the controller start working on
    // it.
    v.CriarDataSetsVenda();
    TComprovantesVenda comp(v, d->Pecas());
    comp.FIDUsuario = 2;
    ImpressaoLista impressao(comp);
    TParametrosVenda par;
    par.TipoAtividade = 2;
    // Set directly, as no settings file is read here. The batch below is worth 300 + 100 = 400 and
    // fits in one coupon, hence the single COO.
    par.ValidaValorCupom = 900;
    TEstacaoVenda e = EstacaoVenda(d->Pecas());
    // These functions answer what the logged-in sale form would otherwise supply, and must be set
    // before e is moved into the controller.
    e.Usuario = [] { return 2; };
    e.NomeUsuario = [] { return S("CAIXA"); };
    e.NaoFiscal = [] { return true; };
    TControladorVenda c(v, par, std::move(e), impressao, op);
    VendaSemTela tela(c, par, 2);
    TServicosPosto s{d->Pecas(), nullptr};
    // The screen reaches the sale through this pointer, so tela must live longer than f.
    s.venda = &tela;
    // No tender screen: the single coupon stops once its items are in the sale.
    kv::venda::registrarCriadorTelaPagamento({});
    auto f = std::make_unique<TFormPosto>(s);
    f->CarregaBicos();

    const std::vector<int> lote{abastecer("001", 50, 6.0), abastecer("002", 20, 5.0)};
    // The fuelings must be on the screen before the box is clicked, and the handler reads them in
    // without waiting.
    f->Timer1Timer();
    f->ckMarcaTodos->click();
    relogio.advance(500);
    f->ckMarcaTodos->setChecked(true);
    f->btnEmitirCupom->click();
    // concluirVendas goes through venda, which is null in this test, so the same bounded wait is
    // written out on the controller.
    for (int i = 0; i < 20000 && c.Ocupado(); ++i)
        relogio.advance(100);
    ASSERT_FALSE(c.Ocupado());
    EXPECT_TRUE(f->FalhasLote.empty()) << op.lastText().toStdString();
    for (int id : lote)
        EXPECT_EQ(col(id, "CUPOM").toString(), QString::number(id)) << id;
    EXPECT_EQ(d->Conexoes()
                  .Conexao.scalar(S("select count(distinct COO) from CF_CUPOM_ITEM where SEQ_ABAST is not null"))
                  .toInt(),
              1);
    EXPECT_FALSE(impressao.impressos.empty()) << "the non-fiscal receipt went to the controller's printer";
    EXPECT_EQ(v.cdsItem->recordCount(), 0);

    const int a = abastecer("001", 10, 6.0);
    f->Timer1Timer();
    marcar(f.get(), a);
    f->btnEmitirCupom->click();
    ASSERT_EQ(v.cdsItem->recordCount(), 1);
    v.cdsItem->first();
    EXPECT_EQ(v.cdsItem->asString(S("SEQ_ABAST")), QString::number(a));
    // The last value recorded must be true: the coupon has ended, and the automatic ones may run
    // again.
    EXPECT_EQ(tela.automatico.back(), true) << "the automatic coupons were paused and are back";

    // The answer is queued before the click because the question comes up inside it. The cancel
    // must both empty the sale and clear CUPOM on the fueling, so that it can be sold again.
    op.buttons.push_back(0); // "SIM" to the cancel
    f->AdvGlowButton2->click();
    EXPECT_EQ(v.cdsItem->recordCount(), 0);
    EXPECT_EQ(col(a, "CUPOM").toString(), QString()) << "the fueling is pending again";
    // The screen goes first, while the sale, the controller and tela that it works on still exist.
    f.reset();
}
