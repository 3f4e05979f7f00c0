// The card-brand register and picker over a store with a few acquirers.
#include "payment/uFormBandeira.h"
#include "payment/uFormCadBandeiras.h"
#include "platform/Database.h"

#include "support/FakeClock.h"
#include "support/LojaFixture.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QTableView>

namespace {

// Runs the brand register and the picker against the fixture's store: rows are seeded by SQL, the
// widgets are driven as an operator would, and the screen and the CF_BANDEIRA table are checked
// afterwards. Picker tests queue a callback in op.modals before they call Selecionar; it runs
// while the dialog is open and hands back the dialog's result. Messages shown to the operator are
// read through op. Brands have to be inserted before a form is built, because the forms load them
// while being constructed or shown.
class Bandeiras : public LojaFixture {
protected:
    kvtest::FakeClock clock;

    void SetUp() override
    {
        LojaFixture::SetUp();
        // Of these five the register accepts 10 and 11 as acquirers: 12 is inactive, 13 has
        // INSTPAG 'N' and 14 has TIPO_CAD 1. The null INATIVO of 11 must count as active.
        exec(QStringLiteral("insert into CLIENTES (ID, NOMEFANTASIA, RAZAOSOCIAL, TIPO_CAD, INSTPAG, INATIVO) values "
                            "(10, 'REDE UM', 'REDE UM SA', 2, 'S', 'N'), (11, 'REDE DOIS', 'REDE DOIS SA', 2, 'S', null), "
                            "(12, 'INATIVA', 'INATIVA SA', 2, 'S', 'S'), (13, 'LOJISTA', 'LOJISTA SA', 2, 'N', 'N'), "
                            "(14, 'CLIENTE', 'CLIENTE', 1, 'S', 'N')"));
        exec(QStringLiteral("insert into TABELA_PRECO (ID, DESCRICAO) values (3, 'CARTAO 5%')"));
    }

    // The insert names no ID, so the database assigns it. Taking max(ID) as the new row's ID holds
    // as long as IDs grow and nothing else inserts in between.
    int bandeira(const QString& nome, int gp, int cliente, int tipo = 1)
    {
        exec(QStringLiteral("insert into CF_BANDEIRA (DESCRICAO, GP, ID_CLIENTE, TIPO_CART, PRAZO, TAB_SEFAZ, ID_TABELA) "
                            "values (:D, :G, :C, :T, 30, '01', 0)"),
             {{QStringLiteral("D"), nome}, {QStringLiteral("G"), gp}, {QStringLiteral("C"), cliente}, {QStringLiteral("T"), tipo}});
        return scalar(QStringLiteral("select max(ID) from CF_BANDEIRA")).toInt();
    }

    // Gives null when no child has both this object name and this widget type.
    template <class W> static W* w(QWidget* f, const char* nome) { return f->findChild<W*>(QLatin1String(nome)); }
};

TEST_F(Bandeiras, CadastroIdaEVolta)
{
    TFormCadBandeiras f{TBandeiraStore(d->Conexoes().Conexao)};
    f.show();
    ASSERT_EQ(f.cbxGP1->count(), 23);
    EXPECT_FALSE(f.btnSalvar->isVisible());

    // Starting a new record locks the grid, so the current row can't change under the open edit. A
    // successful save unlocks it and empties vOperacao, which is checked further down.
    f.BtnNovoClick();
    EXPECT_FALSE(f.DBGrid1->isEnabled());
    // The manager is stored as its list index: 22, the last of 23 entries, becomes GP 22. The card
    // type is stored as index plus one, so index 1 becomes TIPO_CART 2.
    f.cbxGP1->setCurrentIndex(22);
    f.cbTipoCartao->setCurrentIndex(1);
    f.EditIDAdquirente->setText(QStringLiteral("10"));
    // The exit handlers are called by hand because setText moves no focus; they look the ID up and
    // put its name in the label.
    f.EditIDAdquirenteExit();
    EXPECT_EQ(f.LabelCliente->text(), QStringLiteral("REDE UM"));
    f.EditBandeira->setText(QStringLiteral("elo debito"));
    f.EditTaxa->setText(QStringLiteral("1,75"));
    f.EditPrazo->setText(QStringLiteral("2d")); // not a whole number: stored as 0
    f.cbTabSefaz->setCurrentIndex(f.cbTabSefaz->findText(QStringLiteral("99-Outros")));
    f.EditIDTabela->setText(QStringLiteral("3"));
    f.EditIDTabelaExit();
    EXPECT_EQ(f.LabelTabela->text(), QStringLiteral("CARTAO 5%"));
    f.btnSalvarClick();

    const auto r = d->Conexoes().Conexao.rows(QStringLiteral("select * from CF_BANDEIRA"));
    ASSERT_EQ(r.size(), 1u);
    // The name is typed in lower case and must be stored in capitals.
    EXPECT_EQ(r[0].value("DESCRICAO").toString(), QStringLiteral("ELO DEBITO"));
    EXPECT_EQ(r[0].value("GP").toInt(), 22);
    EXPECT_EQ(r[0].value("TIPO_CART").toInt(), 2);
    EXPECT_EQ(r[0].value("ID_CLIENTE").toInt(), 10);
    EXPECT_EQ(r[0].value("PRAZO").toInt(), 0);
    EXPECT_DOUBLE_EQ(r[0].value("TAXA").toDouble(), 1.75);
    // Just the code before the dash is stored, "99" out of "99-Outros".
    EXPECT_EQ(r[0].value("TAB_SEFAZ").toString(), QStringLiteral("99"));
    EXPECT_EQ(r[0].value("ID_TABELA").toInt(), 3);
    EXPECT_TRUE(f.DBGrid1->isEnabled());
    EXPECT_TRUE(f.vOperacao.isEmpty());

    // Shown back on the row: lists by code, labels by name.
    EXPECT_EQ(f.cbxGP1->currentText(), QStringLiteral("GP_PinTef"));
    EXPECT_EQ(f.cbTipoCartao->currentText(), QStringLiteral("2-Cartão de Débito"));
    EXPECT_EQ(f.cbTabSefaz->currentText(), QStringLiteral("99-Outros"));
    EXPECT_EQ(f.LabelTabela->text(), QStringLiteral("CARTAO 5%"));
    // The grid shows the acquirer's name, although the row holds its ID.
    EXPECT_EQ(f.DBGrid1->model()->index(0, 4).data().toString(), QStringLiteral("REDE UM"));
}

TEST_F(Bandeiras, EditarGuardaContaEEmpresaDaLinha)
{
    // The account and company numbers are set by SQL and not touched in the form. Saving the edit
    // must leave them at 44 and 1, so an update that rewrites the row has to carry them along.
    const int id = bandeira(QStringLiteral("VISA"), 0, 10);
    exec(QStringLiteral("update CF_BANDEIRA set ID_CONTA = 44, ID_CONTRIBUINTE = 1, TAB_SEFAZ = null where ID = :I"),
         {{QStringLiteral("I"), id}});
    TFormCadBandeiras f{TBandeiraStore(d->Conexoes().Conexao)};
    f.show();
    EXPECT_EQ(f.cbxGP1->currentIndex(), 0);
    EXPECT_EQ(f.cbTabSefaz->currentIndex(), -1); // empty code: no entry
    f.BtnEditarClick();
    f.EditBandeira->setText(QStringLiteral("VISA CREDITO"));
    // The refused save keeps the edit open: picking an entry and saving again is enough, without a
    // second BtnEditarClick.
    f.btnSalvarClick(); // no SEFAZ entry yet
    EXPECT_EQ(op.lastText(), QStringLiteral("Informe a Bandeira na Tabela do Sefaz"));
    f.cbTabSefaz->setCurrentIndex(0);
    f.btnSalvarClick();
    const auto r = d->Conexoes().Conexao.rows(QStringLiteral("select * from CF_BANDEIRA"));
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].value("DESCRICAO").toString(), QStringLiteral("VISA CREDITO"));
    EXPECT_EQ(r[0].value("ID_CONTA").toInt(), 44);
    EXPECT_EQ(r[0].value("ID_CONTRIBUINTE").toInt(), 1);
    EXPECT_EQ(r[0].value("TAB_SEFAZ").toString(), QStringLiteral("01"));
}

// The fee reads back as the money it is, in the field and in the grid, and
// an edit of anything else keeps it.
TEST_F(Bandeiras, TaxaMostradaComoValorEMantidaAoEditar)
{
    // 1234.5 needs the thousands dot: it is shown as "1.234,50", and saving must read that text
    // back as 1234.5. Zero has to show as "0,00" and not as an empty field.
    const struct {
        double taxa;
        const char* texto;
    } casos[] = {{2.99, "2,99"}, {1234.5, "1.234,50"}, {0, "0,00"}};
    for (const auto& c : casos) {
        // Each case starts from an empty table, so grid row 0 and r[0] can be no other case's
        // brand.
        exec(QStringLiteral("delete from CF_BANDEIRA"));
        const int id = bandeira(QStringLiteral("VISA"), 0, 10);
        exec(QStringLiteral("update CF_BANDEIRA set TAXA = :T where ID = :I"),
             {{QStringLiteral("T"), c.taxa}, {QStringLiteral("I"), id}});
        TFormCadBandeiras f{TBandeiraStore(d->Conexoes().Conexao)};
        f.show();
        EXPECT_EQ(f.EditTaxa->text(), QString::fromUtf8(c.texto));
        EXPECT_EQ(f.DBGrid1->model()->index(0, 2).data().toString(), QString::fromUtf8(c.texto));
        f.BtnEditarClick();
        f.EditBandeira->setText(QStringLiteral("VISA CREDITO"));
        f.btnSalvarClick();
        EXPECT_TRUE(op.messages.empty()) << op.lastText().toStdString();
        const auto r = d->Conexoes().Conexao.rows(QStringLiteral("select DESCRICAO, TAXA from CF_BANDEIRA"));
        ASSERT_EQ(r.size(), 1u);
        EXPECT_EQ(r[0].value(0).toString(), QStringLiteral("VISA CREDITO"));
        EXPECT_NEAR(r[0].value(1).toDouble(), c.taxa, 1e-9) << c.texto;
        op.messages.clear();
    }
}

TEST_F(Bandeiras, SalvarRecusaCamposFaltando)
{
    TFormCadBandeiras f{TBandeiraStore(d->Conexoes().Conexao)};
    f.show();
    // The cases build on each other: each one supplies what the case before it lacked, on the same
    // open form. Their order is therefore the order in which the save checks its fields, and
    // moving a case changes the message it gets.
    const struct { std::function<void()> prepara; const char* msg; } casos[] = {
        {[&] {}, "Informe o Gerenciador do TEF"},
        {[&] { f.cbxGP1->setCurrentIndex(1); }, "Informe o Tipo do Cartão"},
        {[&] { f.cbTipoCartao->setCurrentIndex(0); }, "Informe a Adquirente!"},
        {[&] { f.EditIDAdquirente->setText(QStringLiteral("10")); }, "Informe o Nome Bandeira!"},
        {[&] { f.EditBandeira->setText(QStringLiteral("X")); }, "Informe a Bandeira na Tabela do Sefaz"},
        {[&] {
             // "1O" ends in the letter O. The field is filled, so the presence checks pass and the
             // conversion to a number fails. The next case puts 10 back, which leaves the fee as
             // the one wrong value.
             f.cbTabSefaz->setCurrentIndex(2);
             f.EditIDAdquirente->setText(QStringLiteral("1O"));
         },
         "'1O' não é um valor inteiro válido"},
        {[&] {
             f.EditIDAdquirente->setText(QStringLiteral("10"));
             f.EditTaxa->setText(QStringLiteral("2,9x"));
         },
         "'2,9x' não é um valor de ponto flutuante válido"},
    };
    f.BtnNovoClick();
    for (const auto& c : casos) {
        c.prepara();
        f.btnSalvarClick();
        EXPECT_EQ(op.lastText(), QString::fromUtf8(c.msg));
    }
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from CF_BANDEIRA")).toInt(), 0);
    // After seven refusals the form is still in the insert that BtnNovoClick began, with nothing
    // written.
    EXPECT_EQ(f.vOperacao, QStringLiteral("I"));
}

TEST_F(Bandeiras, AdquirenteInvalidaNaoEAceita)
{
    TFormCadBandeiras f{TBandeiraStore(d->Conexoes().Conexao)};
    f.show();
    f.BtnNovoClick();
    // In turn: inactive, not a payment institution, wrong TIPO_CAD, no such client, and not a
    // number. All five get the same message, and the label goes back to dots.
    for (const char* id : {"12", "13", "14", "99", "abc"}) {
        // Cleared for each ID so that lastText can't be the message of the previous one.
        op.messages.clear();
        f.EditIDAdquirente->setText(QLatin1String(id));
        f.EditIDAdquirenteExit();
        EXPECT_EQ(op.lastText(), QStringLiteral("Adquirente não encontrada!")) << id;
        EXPECT_EQ(f.LabelCliente->text(), QStringLiteral("...")) << id;
    }
    // Client 11 has a null INATIVO and must be accepted.
    f.EditIDAdquirente->setText(QStringLiteral("11"));
    f.EditIDAdquirenteExit();
    EXPECT_EQ(f.LabelCliente->text(), QStringLiteral("REDE DOIS"));
}

// The picker, answered through the operator seam.
TEST_F(Bandeiras, SeletorAbreAdquirenteEEscolheBandeira)
{
    // VISA and MASTER belong to acquirer 10 and ELO to 11, so opening acquirer 10 must list the
    // first two and leave ELO out.
    bandeira(QStringLiteral("VISA"), 0, 10);
    const int master = bandeira(QStringLiteral("MASTER"), 4, 10, 2);
    bandeira(QStringLiteral("ELO"), 18, 11);
    TFormBandeira f{TBandeiraStore(d->Conexoes().Conexao)};
    QStringList vistas;
    // Queued first because Selecionar does not return until the dialog has ended; what the
    // callback sees is kept in vistas and checked afterwards.
    op.modals.push_back([&](QDialog* dlg) {
        dlg->show();
        auto* adq = w<QListWidget>(dlg, "DBCtrlGrid2");
        EXPECT_EQ(adq->count(), 3); // payment institutions only, by name
        EXPECT_EQ(adq->item(2)->text(), QStringLiteral("REDE UM"));
        adq->setCurrentRow(2);
        LojaFixture::tecla(adq, Qt::Key_Return);
        auto* band = w<QListWidget>(dlg, "DBCtrlGrid1");
        for (int i = 0; i < band->count(); ++i)
            vistas << band->item(i)->text();
        // Row 1 is MASTER. Tag then takes its GP, 4, while Bandeira holds the whole row.
        band->setCurrentRow(1);
        LojaFixture::tecla(band, Qt::Key_Return);
        return dlg->result();
    });
    EXPECT_EQ(f.Selecionar(), 1);
    EXPECT_EQ(vistas, (QStringList{QStringLiteral("VISA"), QStringLiteral("MASTER")}));
    EXPECT_EQ(f.Tag, 4);
    EXPECT_EQ(f.vIDAdquirente, 10);
    EXPECT_EQ(f.Bandeira.value("ID").toInt(), master);
    EXPECT_EQ(f.Bandeira.value("TIPO_CART").toInt(), 2);

    // Closed on the acquirer page: cancelled, and the last choice is gone.
    op.modals.push_back([&](QDialog* dlg) {
        dlg->show();
        LojaFixture::tecla(w<QListWidget>(dlg, "DBCtrlGrid2"), Qt::Key_Escape);
        return dlg->result();
    });
    EXPECT_NE(f.Selecionar(), 1);
    // The cleared value is -1 because 0 is a real GP, the one VISA has here.
    EXPECT_EQ(f.Tag, -1);
    EXPECT_TRUE(f.Bandeira.isEmpty());
}

TEST_F(Bandeiras, SeletorVoltaEMostraSoAsDaOutraAdquirente)
{
    bandeira(QStringLiteral("VISA"), 0, 10);
    bandeira(QStringLiteral("ELO"), 18, 11);
    bandeira(QStringLiteral("ELO"), 4, 11);
    TFormBandeira f{TBandeiraStore(d->Conexoes().Conexao)};
    op.modals.push_back([&](QDialog* dlg) {
        dlg->show();
        auto* adq = w<QListWidget>(dlg, "DBCtrlGrid2");
        auto* band = w<QListWidget>(dlg, "DBCtrlGrid1");
        adq->setCurrentRow(2);
        LojaFixture::tecla(adq, Qt::Key_Return);
        // Escape on the brand page goes back to the acquirers and leaves the dialog open, so
        // another one can be picked in the same run.
        LojaFixture::tecla(band, Qt::Key_Escape);
        EXPECT_EQ(f.LabelTitulo->text(), QStringLiteral("Selecione a Adquirente"));
        adq->setCurrentRow(1); // REDE DOIS
        LojaFixture::tecla(adq, Qt::Key_Return);
        EXPECT_EQ(band->count(), 2);
        // Two tiles of one name: the clicked one is the one chosen.
        emit band->itemClicked(band->item(1));
        return dlg->result();
    });
    EXPECT_EQ(f.Selecionar(), 1);
    // The chosen ELO is the one with GP 4. A lookup by name could have returned the other, with GP
    // 18.
    EXPECT_EQ(f.Tag, 4);
    EXPECT_EQ(f.Bandeira.value("GP").toInt(), 4);
}

TEST_F(Bandeiras, BotoesDeBandeiraSobAsPaginasEscolhemABandeira)
{
    const int visa = bandeira(QStringLiteral("VISA"), 0, 10);
    bandeira(QStringLiteral("ELO"), 18, 11);
    const int elo2 = bandeira(QStringLiteral("elo"), 4, 11, 2);
    TFormBandeira f{TBandeiraStore(d->Conexoes().Conexao)};
    // The buttons exist as soon as the form is constructed, each named "B" plus its brand's ID.
    auto* b1 = f.findChild<QPushButton*>(QStringLiteral("B%1").arg(visa));
    auto* b3 = f.findChild<QPushButton*>(QStringLiteral("B%1").arg(elo2));
    ASSERT_NE(b1, nullptr);
    ASSERT_NE(b3, nullptr);
    EXPECT_EQ(b1->text(), QStringLiteral("VISA"));
    EXPECT_EQ(b1->property("Tag").toInt(), 0);
    EXPECT_EQ(b1->geometry(), QRect(8, 8, 223, 34));
    // Buttons stand 40 pixels apart: the third one is at 8 + 2 * 40 = 88.
    EXPECT_EQ(b3->geometry(), QRect(8, 88, 223, 34));

    // A click chooses that very brand, whatever acquirer is open.
    op.modals.push_back([&](QDialog* dlg) {
        dlg->show();
        b3->click();
        return dlg->result();
    });
    EXPECT_EQ(f.Selecionar(), 1);
    EXPECT_EQ(f.Tag, 4);
    EXPECT_EQ(f.Bandeira.value("ID").toInt(), elo2);
    EXPECT_EQ(f.Bandeira.value("TIPO_CART").toInt(), 2);
}

TEST_F(Bandeiras, SeletorSemAdquirenteAvisaECancela)
{
    // Without clients there is no acquirer to offer, so Selecionar gives its message and returns
    // without opening a dialog; modalNames stays empty.
    exec(QStringLiteral("delete from CLIENTES"));
    TFormBandeira f{TBandeiraStore(d->Conexoes().Conexao)};
    EXPECT_NE(f.Selecionar(), 1);
    EXPECT_EQ(op.lastText(), QStringLiteral("Adquirentes não Encontradas"));
    EXPECT_EQ(op.messages.back().title, QStringLiteral("Atenção"));
    EXPECT_TRUE(op.modalNames.empty());
}

} // namespace
