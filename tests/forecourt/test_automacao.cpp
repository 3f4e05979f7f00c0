// Automation settings: the nozzle positions rebuilt for the station's own
// company in one step (a failure leaves the old rows), and the tank bars.
#include "PostoFixture.h"

#include "forecourt/AutomacaoPosto.h"
#include "forecourt/BarraNivel.h"
#include "forecourt/uFormCadAutomacao.h"
#include "platform/Texto.h"
#include "support/GridCells.h"

#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableView>
#include <QTest>

namespace {

// Exercises the rebuilding of nozzle positions and the settings form for company 1, while rows of
// company 2, some with the same numbers, lie in the same tables as bait. Rebuild tests compare
// BICOSAP before and after through posicoes(). Form tests act as the operator would, with irPara
// and digitar, and then read the database. An edit lives in the grid until its row is left, the
// page is changed or PostarEdicoes is called, so the order of typing, moving and querying is what
// these tests are about.
class Automacao : public PostoFixture {
protected:
    // Gives one text per position: nozzle, company, status, price. A rebuilt row has no status and
    // price 0, as "001/1//0", so it cannot be confused with an old one such as "001/1/LIVRE/6.29".
    QStringList posicoes()
    {
        QStringList l;
        for (const QSqlRecord& r : d->Conexoes().Conexao.rows(S(
                 "select NRBICO, ID_CONTRIBUINTE, STATUS, PRECO_LITRO from BICOSAP order by ID_CONTRIBUINTE, NRBICO")))
            l << r.value(0).toString() + S("/") + r.value(1).toString() + S("/") + r.value(2).toString() + S("/") +
                     r.value(3).toString();
        return l;
    }
};

TEST_F(Automacao, RebuildsOnlyTheOwnCompanysPositions)
{
    // A nozzle of company 2 with no position yet: the rebuild for company 1 must not create one
    // for it.
    exec(S("insert into BICOS (NRTANQUE, NRBICO, CODIGO, NOME, ID_CONTRIBUINTE) values ('01', '009', 10, 'OUTRA', 2)"));
    exec(S("insert into BICOSAP (NRBICO, ID_CONTRIBUINTE, STATUS, PRECO_LITRO) values ('001', 1, 'LIVRE', 6.29)"));
    // An existing position of company 2, which has to come through with its status and price
    // untouched.
    exec(S("insert into BICOSAP (NRBICO, ID_CONTRIBUINTE, STATUS, PRECO_LITRO) values ('050', 2, 'LIVRE', 5)"));
    TAutomacaoPosto a(d->Conexoes().Conexao, 1);
    a.AtualizarPosicoes();
    a.AtualizarPosicoes(); // twice: the same rows
    EXPECT_EQ(posicoes(), QStringList({S("001/1//0"), S("002/1//0"), S("003/1//0"), S("004/1//0"), S("050/2/LIVRE/5")}));
    EXPECT_EQ(scalar(S("select NOME from BICOSAP where NRBICO = '002'")).toString(), S("GASOLINA 2"));
    EXPECT_EQ(scalar(S("select TABELA_PRECO from BICOSAP where NRBICO = '002'")).toString(), S("3"));
}

TEST_F(Automacao, AFailureHalfwayLeavesTheOldPositions)
{
    exec(S("insert into BICOSAP (NRBICO, ID_CONTRIBUINTE, STATUS, PRECO_LITRO) values ('001', 1, 'LIVRE', 6.29)"));
    // Fails the insert of nozzle 003 alone. In SQLite raise(abort) undoes just the failing
    // statement, so the old row is back only if the rebuild rolls back its whole transaction.
    exec(S("create trigger FALHA_BICOSAP before insert on BICOSAP when new.NRBICO = '003' "
           "begin select raise(abort, 'disco cheio'); end"));
    auto f = std::make_unique<TFormCadAutomacao>(d->Conexoes().Conexao, 1);
    f->AdvGlowButton1->click();
    EXPECT_EQ(posicoes(), QStringList{S("001/1/LIVRE/6.29")});
    ASSERT_EQ(op.messages.size(), 1u);
    EXPECT_EQ(op.messages[0].title, S("Erro"));
    EXPECT_TRUE(op.messages[0].text.contains(S("disco cheio")));

    exec(S("drop trigger FALHA_BICOSAP"));
    op.messages.clear();
    // Same form and connection as the failed try: success now shows that no transaction was left
    // open behind the error.
    f->AdvGlowButton1->click();
    EXPECT_EQ(posicoes().size(), 4);
    ASSERT_EQ(op.messages.size(), 1u);
    EXPECT_EQ(op.messages[0].text, S("Posições atualizadas com sucesso!"));
}

TEST_F(Automacao, ShowsTheFirstEightTanksAsBarsAndThePagesByButton)
{
    // Nine tanks, one more than there are bars. Numbers are padded to two digits, "01" to "09",
    // and the first reading of 1000.9 must show as 1000, cut and not rounded.
    for (int i = 1; i <= 9; ++i)
        exec(S("insert into TANQUES (NRTANQUE, DESCRICAO, ID_CONTRIBUINTE, VOLUME, QTD_ESTOQUE) values (:n, 'T', 1, 15000, :q)"),
             {{"n", QStringLiteral("%1").arg(i, 2, 10, QLatin1Char('0'))}, {"q", 1000.9 * i}});
    // Number 00 sorts ahead of 01, so it would take the first bar if the company were not part of
    // the query.
    exec(S("insert into TANQUES (NRTANQUE, DESCRICAO, ID_CONTRIBUINTE, VOLUME, QTD_ESTOQUE) values ('00', 'X', 2, 1, 1)"));
    auto f = std::make_unique<TFormCadAutomacao>(d->Conexoes().Conexao, 1);
    f->show();
    EXPECT_EQ(f->PageControl1->currentWidget(), f->tabtanques);
    // The grid lists all nine tanks of the company; the limit of eight applies to the bars alone.
    EXPECT_EQ(kvtest::gridRows(f->DBGrid1), 9);
    EXPECT_EQ(kvtest::gridRows(f->DBGrid3), 4);
    EXPECT_EQ(f->DBGrid1->model()->headerData(3, Qt::Horizontal).toString(), S("CAPACIDADE EM LITROS"));
    EXPECT_EQ(kvtest::cellText(f->DBGrid1, 1, 0), S("02"));
    EXPECT_EQ(f->LabelTanque[0]->text(), S("TQ.01"));
    EXPECT_EQ(f->Leitura[0]->text(), S("LT: 1000"));
    EXPECT_EQ(f->Estoque[0]->Max(), 15000);
    EXPECT_EQ(f->LabelTanque[7]->text(), S("TQ.08"));
    EXPECT_FALSE(f->LabelTanque[7]->isHidden());
    f->btncaixa->click();
    EXPECT_EQ(f->PageControl1->currentWidget(), f->TABBOMBA);
    f->AdvGlowButton2->click();
    EXPECT_EQ(f->PageControl1->currentWidget(), f->TABBICOS);
}

// Moving the current cell to another row is what makes the form post the row left behind, so this
// call doubles as "save".
void irPara(QTableView* g, int linha, int coluna)
{
    g->setCurrentIndex(g->model()->index(linha, coluna));
}

// Types into a cell as the operator does, which holds its row as edited.
void digitar(QTableView* g, int linha, int coluna, const char* texto)
{
    // Going to a different row first posts the one being edited; within the same row the edits
    // pile up.
    irPara(g, linha, coluna);
    EXPECT_TRUE(kvtest::typeInCell(g, linha, coluna, S(texto))) << linha << "," << coluna;
}

TEST_F(Automacao, GridRowsArePostedOnLeavingThemAndStampedWithTheCompany)
{
    exec(S("insert into TANQUES (NRTANQUE, DESCRICAO, ID_CONTRIBUINTE, VOLUME, QTD_ESTOQUE) values ('01', 'GAS', 1, 15000, 900)"));
    exec(S("insert into TANQUES (NRTANQUE, DESCRICAO, ID_CONTRIBUINTE, VOLUME, QTD_ESTOQUE) values ('02', 'ETA', 1, 10000, 50)"));
    // Shares number 01 with company 1's tank, so an update keyed by number alone would change this
    // row as well.
    exec(S("insert into TANQUES (NRTANQUE, DESCRICAO, ID_CONTRIBUINTE, VOLUME, QTD_ESTOQUE) values ('01', 'OUTRA', 2, 1, 1)"));
    auto f = std::make_unique<TFormCadAutomacao>(d->Conexoes().Conexao, 1);
    f->show();
    QTableView* g = f->DBGrid1;

    // The key itself edited, and a reading with a decimal comma.
    digitar(g, 0, 0, "11");
    digitar(g, 0, 4, "1.234,5");
    EXPECT_EQ(scalar(S("select count(*) from TANQUES where NRTANQUE = '11'")).toInt(), 0); // still on the row
    // Leaving the row posts both edits together. Since the key itself went from 01 to 11, the
    // update has to find the row by its old number.
    irPara(g, 1, 0);
    EXPECT_TRUE(op.messages.empty());
    EXPECT_DOUBLE_EQ(scalar(S("select QTD_ESTOQUE from TANQUES where NRTANQUE = '11' and ID_CONTRIBUINTE = 1")).toDouble(), 1234.5);
    EXPECT_EQ(scalar(S("select DESCRICAO from TANQUES where NRTANQUE = '01' and ID_CONTRIBUINTE = 2")).toString(), S("OUTRA"));
    EXPECT_EQ(f->LabelTanque[1]->text(), S("TQ.11")); // bars follow the posted rows, by number
    // The reading 1234.5 loses its fraction on the label, while the stored value keeps it.
    EXPECT_EQ(f->Leitura[1]->text(), S("LT: 1234"));

    // A figure that is none is refused naming the field; the row keeps the cursor.
    digitar(g, 1, 3, "muito");
    // The move is refused: the cursor returns to row 1 and the stored volume remains 10000 until a
    // valid figure is typed.
    irPara(g, 0, 0);
    ASSERT_EQ(op.messages.size(), 1u);
    EXPECT_TRUE(op.messages[0].text.contains(S("VOLUME"))) << op.messages[0].text.toStdString();
    EXPECT_EQ(g->currentIndex().row(), 1);
    EXPECT_EQ(kvtest::cellText(g, 1, 3), S("muito")); // what was typed stays to be mended
    EXPECT_DOUBLE_EQ(scalar(S("select VOLUME from TANQUES where NRTANQUE = '02' and ID_CONTRIBUINTE = 1")).toDouble(), 10000);
    digitar(g, 1, 3, "16000");
    f->btncaixa->click(); // changing page posts too
    EXPECT_EQ(f->PageControl1->currentWidget(), f->TABBOMBA);
    EXPECT_DOUBLE_EQ(scalar(S("select VOLUME from TANQUES where NRTANQUE = '02' and ID_CONTRIBUINTE = 1")).toDouble(), 16000);

    // Esc puts an edited row back; leaving it then saves nothing.
    f->btnMenuF->click();
    digitar(g, 1, 1, "TROCADO");
    QTest::keyClick(g, Qt::Key_Escape);
    EXPECT_EQ(kvtest::cellText(g, 1, 1), S("ETA"));
    // Both ways of posting are tried after Esc, a row change and a page change, and neither may
    // write the discarded name.
    irPara(g, 0, 0);
    f->btncaixa->click();
    EXPECT_EQ(scalar(S("select DESCRICAO from TANQUES where NRTANQUE = '02' and ID_CONTRIBUINTE = 1")).toString(),
              S("ETA"));
}

TEST_F(Automacao, NewNozzleNeedsItsRequiredColumnsAndDeletingAsksFirst)
{
    exec(S("insert into BOMBAS (NRBOMBA, SERIE, ID_CONTRIBUINTE) values ('01', 'A', 1)"));
    // Same pump number in the other company; the deletion further down must not reach it.
    exec(S("insert into BOMBAS (NRBOMBA, SERIE, ID_CONTRIBUINTE) values ('01', 'B', 2)"));
    auto f = std::make_unique<TFormCadAutomacao>(d->Conexoes().Conexao, 1);
    f->show();
    f->AdvGlowButton2->click();
    QTableView* g = f->DBGrid3;
    // The new row goes below the four existing nozzles, hence index 4.
    QTest::keyClick(g, Qt::Key_Insert);
    ASSERT_EQ(kvtest::gridRows(g), 5);
    EXPECT_EQ(g->currentIndex().row(), 4);
    digitar(g, 4, 0, "02");
    digitar(g, 4, 2, "009");
    // Leaving the row tries to save it with CODIGO still empty. The refusal names the field, puts
    // the cursor back and writes nothing.
    irPara(g, 0, 0);
    ASSERT_EQ(op.messages.size(), 1u);
    EXPECT_EQ(op.messages[0].text, S("O campo 'CODIGO' precisa ser preenchido."));
    EXPECT_EQ(g->currentIndex().row(), 4);
    EXPECT_EQ(scalar(S("select count(*) from BICOS where NRBICO = '009'")).toInt(), 0);
    digitar(g, 4, 5, "11");
    ASSERT_TRUE(f->PostarEdicoes());
    EXPECT_EQ(kvtest::gridRows(g), 5);
    // The company was never typed; the form fills in 1 when it posts the row.
    EXPECT_EQ(scalar(S("select NRTANQUE || '/' || CODIGO || '/' || ID_CONTRIBUINTE from BICOS where NRBICO = '009'")).toString(),
              S("02/11/1"));

    // An edit not yet posted is not what the positions are rebuilt from.
    digitar(g, 0, 6, "RENOMEADO");
    // This button does not post the grid, so the rebuild reads the stored name, GASOLINA 1. The
    // rename reaches BICOS with the page change that follows.
    f->AdvGlowButton1->click();
    EXPECT_EQ(scalar(S("select NOME from BICOSAP where NRBICO = '001'")).toString(), S("GASOLINA 1"));

    f->btncaixa->click();
    EXPECT_EQ(scalar(S("select NOME from BICOS where NRBICO = '001'")).toString(), S("RENOMEADO"));
    irPara(f->DBGrid2, 0, 1);
    op.buttons = {1}; // "Não"
    QTest::keyClick(f->DBGrid2, Qt::Key_Delete, Qt::ControlModifier);
    // Counts both companies' pumps: the answer "Não" leaves the two in place.
    EXPECT_EQ(scalar(S("select count(*) from BOMBAS")).toInt(), 2);
    op.buttons = {0}; // "Sim"
    QTest::keyClick(f->DBGrid2, Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(kvtest::gridRows(f->DBGrid2), 0);
    EXPECT_EQ(scalar(S("select SERIE from BOMBAS")).toString(), S("B")); // the other company's pump stays

    // A new row deleted before it was saved just goes away.
    QTest::keyClick(f->DBGrid2, Qt::Key_Insert);
    digitar(f->DBGrid2, 0, 1, "C");
    op.buttons = {0};
    QTest::keyClick(f->DBGrid2, Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(kvtest::gridRows(f->DBGrid2), 0);
    // Succeeds only if no half-filled row is still held as edited, and the count after it shows
    // that pump C was never written.
    EXPECT_TRUE(f->PostarEdicoes());
    EXPECT_EQ(scalar(S("select count(*) from BOMBAS")).toInt(), 1);
}

} // namespace
