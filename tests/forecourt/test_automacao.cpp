// Automation settings: the nozzle positions rebuilt for the station's own
// company in one step (a failure leaves the old rows), and the tank bars.
#include "PostoFixture.h"

#include "forecourt/AutomacaoPosto.h"
#include "forecourt/BarraNivel.h"
#include "forecourt/uFormCadAutomacao.h"

#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableWidget>

namespace {

QString S(const char* t) { return QString::fromUtf8(t); }

class Automacao : public PostoFixture {
protected:
    QStringList posicoes()
    {
        QStringList l;
        for (const QSqlRecord& r : d->Conexao.rows(
                 S("select NRBICO, ID_CONTRIBUINTE, STATUS, PRECO_LITRO from BICOSAP order by ID_CONTRIBUINTE, NRBICO")))
            l << r.value(0).toString() + S("/") + r.value(1).toString() + S("/") + r.value(2).toString() + S("/") +
                     r.value(3).toString();
        return l;
    }
};

TEST_F(Automacao, RebuildsOnlyTheOwnCompanysPositions)
{
    exec(S("insert into BICOS (NRTANQUE, NRBICO, CODIGO, NOME, ID_CONTRIBUINTE) values ('01', '009', 10, 'OUTRA', 2)"));
    exec(S("insert into BICOSAP (NRBICO, ID_CONTRIBUINTE, STATUS, PRECO_LITRO) values ('001', 1, 'LIVRE', 6.29)"));
    exec(S("insert into BICOSAP (NRBICO, ID_CONTRIBUINTE, STATUS, PRECO_LITRO) values ('050', 2, 'LIVRE', 5)"));
    TAutomacaoPosto a(d->Conexao, 1);
    a.AtualizarPosicoes();
    a.AtualizarPosicoes(); // twice: the same rows
    EXPECT_EQ(posicoes(), QStringList({S("001/1//0"), S("002/1//0"), S("003/1//0"), S("004/1//0"), S("050/2/LIVRE/5")}));
    EXPECT_EQ(scalar(S("select NOME from BICOSAP where NRBICO = '002'")).toString(), S("GASOLINA 2"));
    EXPECT_EQ(scalar(S("select TABELA_PRECO from BICOSAP where NRBICO = '002'")).toString(), S("3"));
}

TEST_F(Automacao, AFailureHalfwayLeavesTheOldPositions)
{
    exec(S("insert into BICOSAP (NRBICO, ID_CONTRIBUINTE, STATUS, PRECO_LITRO) values ('001', 1, 'LIVRE', 6.29)"));
    exec(S("create trigger FALHA_BICOSAP before insert on BICOSAP when new.NRBICO = '003' "
           "begin select raise(abort, 'disco cheio'); end"));
    auto f = std::make_unique<TFormCadAutomacao>(d->Conexao, 1);
    f->AdvGlowButton1->click();
    EXPECT_EQ(posicoes(), QStringList{S("001/1/LIVRE/6.29")});
    ASSERT_EQ(op.messages.size(), 1u);
    EXPECT_EQ(op.messages[0].title, S("Erro"));
    EXPECT_TRUE(op.messages[0].text.contains(S("disco cheio")));

    exec(S("drop trigger FALHA_BICOSAP"));
    op.messages.clear();
    f->AdvGlowButton1->click();
    EXPECT_EQ(posicoes().size(), 4);
    ASSERT_EQ(op.messages.size(), 1u);
    EXPECT_EQ(op.messages[0].text, S("Posições atualizadas com sucesso!"));
}

TEST_F(Automacao, ShowsTheFirstEightTanksAsBarsAndThePagesByButton)
{
    for (int i = 1; i <= 9; ++i)
        exec(S("insert into TANQUES (NRTANQUE, DESCRICAO, ID_CONTRIBUINTE, VOLUME, QTD_ESTOQUE) values (:n, 'T', 1, 15000, :q)"),
             {{"n", QStringLiteral("%1").arg(i, 2, 10, QLatin1Char('0'))}, {"q", 1000.9 * i}});
    exec(S("insert into TANQUES (NRTANQUE, DESCRICAO, ID_CONTRIBUINTE, VOLUME, QTD_ESTOQUE) values ('00', 'X', 2, 1, 1)"));
    auto f = std::make_unique<TFormCadAutomacao>(d->Conexao, 1);
    f->show();
    EXPECT_EQ(f->PageControl1->currentWidget(), f->tabtanques);
    EXPECT_EQ(f->DBGrid1->rowCount(), 9);
    EXPECT_EQ(f->DBGrid3->rowCount(), 4);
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

} // namespace
