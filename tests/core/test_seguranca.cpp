/*
 * Works the permission, hotkey, profile and user screens through their widgets and then checks the
 * tables and the permission module for what was stored. Answers to questions and logins are queued
 * in op before the action that asks for them; in op.buttons 0 is "Sim" and 1 is "Não". Screens are
 * often closed and built anew within a test, so that what they show must have come from the
 * database.
 */
#include "platform/Database.h"
#include "support/LojaFixture.h"

#include "core/Permissoes.h"
#include "core/uFormCadPerfil.h"
#include "core/uFormCadUsuario.h"
#include "core/uFormSeguranca.h"
#include "core/uFormTeclaAtalho.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTreeWidget>

namespace {

class Seguranca : public LojaFixture {
protected:
    void SetUp() override
    {
        LojaFixture::SetUp();
        // Arguments are tag, group and description. They are registered out of order on purpose of
        // the checks below: the trees must show group 2 before group 1 and "Cancelar CF" before
        // "Receber", which is not the order of these calls.
        d->Permissoes().CadastrarFuncao(5, 1, QStringLiteral("Receber"));
        d->Permissoes().CadastrarFuncao(3, 1, QStringLiteral("Cancelar CF"));
        d->Permissoes().CadastrarFuncao(7, 2, QStringLiteral("Configurar"));
    }
    QString ativo(int perfil, int tag)
    {
        // Reads the table itself, so a test compares the stored answer with the picture on the
        // screen.
        return scalar(QStringLiteral("select Ativo from PERFIL_FUNCAO where ID_PERFIL = :p and ID_FUNCAO = :t"),
                      {{QStringLiteral("p"), perfil}, {QStringLiteral("t"), tag}})
            .toString();
    }
    // Tree as "text:picture" per node, groups first.
    static QStringList arvore(QTreeWidget* t)
    {
        QStringList r;
        for (int i = 0; i < t->topLevelItemCount(); ++i) {
            QTreeWidgetItem* g = t->topLevelItem(i);
            // Picture 2 marks a group, 1 a granted function and 0 a denied one. Functions get two
            // leading spaces, which tell them from groups in the flat list.
            r << g->text(0) + QLatin1Char(':') + QString::number(TFormSeguranca::Imagem(g));
            for (int j = 0; j < g->childCount(); ++j)
                r << QStringLiteral("  ") + g->child(j)->text(0) + QLatin1Char(':') + QString::number(TFormSeguranca::Imagem(g->child(j)));
        }
        return r;
    }
    static void escolherPerfil(TFormSeguranca& f, int perfil)
    {
        // Selects by profile code, not by position. The index change is what makes the screen
        // build the tree.
        f.cxLookupComboBox1->setCurrentIndex(f.cxLookupComboBox1->findData(perfil));
    }
};

} // namespace

TEST_F(Seguranca, ChoosingAProfileBuildsTheTreeAndStartsNewProfilesDenied)
{
    // The only row this test stores beforehand. Choosing the profile adds the missing ones for 3
    // and 7 as "N" and must not overwrite this "S".
    permissao(kPerfilCaixa, 5, "S");
    TFormSeguranca f(d->Permissoes(), TPerfilStore(d->Conexoes().Conexao));
    EXPECT_EQ(f.ListaMenu->topLevelItemCount(), 0); // nothing until a profile is chosen
    escolherPerfil(f, kPerfilCaixa);
    const QStringList esperado{QStringLiteral("CONFIGURAÇÕES:2"), QStringLiteral("  Configurar:0"), QStringLiteral("OPERAÇÕES DE VENDA:2"),
                               QStringLiteral("  Cancelar CF:0"), QStringLiteral("  Receber:1")};
    EXPECT_EQ(arvore(f.ListaMenu), esperado);
    EXPECT_EQ(ativo(kPerfilCaixa, 3), QStringLiteral("N"));
    EXPECT_EQ(ativo(kPerfilCaixa, 7), QStringLiteral("N"));
    EXPECT_EQ(ativo(kPerfilCaixa, 5), QStringLiteral("S")); // existing rows are kept

    // This test grants the administrator nothing, yet every function has to come out as granted.
    escolherPerfil(f, kPerfilAdmin);
    for (const QString& n : arvore(f.ListaMenu)) {
        // Groups are skipped, as their picture is 2 whatever the profile.
        if (n.startsWith(QStringLiteral("  "))) {
            EXPECT_TRUE(n.endsWith(QStringLiteral(":1"))) << n.toStdString();
        }
    }
}

TEST_F(Seguranca, DoubleClickFlipsAFunctionAndWritesItAtOnce)
{
    TFormSeguranca f(d->Permissoes(), TPerfilStore(d->Conexoes().Conexao));
    escolherPerfil(f, kPerfilGerente);
    // Second group, second function, by the order in which the tree sorts them; the ASSERT below
    // guards that assumption.
    QTreeWidgetItem* receber = f.ListaMenu->topLevelItem(1)->child(1);
    ASSERT_EQ(receber->text(0), QStringLiteral("Receber"));
    // The handler works on the current item, so it can be called directly without a real mouse
    // event.
    f.ListaMenu->setCurrentItem(receber);
    f.ListaMenuDblClick();
    EXPECT_EQ(TFormSeguranca::Imagem(receber), 1);
    EXPECT_EQ(ativo(kPerfilGerente, 5), QStringLiteral("S"));
    // The permission module sees the change at once, with no reload in between.
    EXPECT_TRUE(d->Permissoes().VerificaFuncao(5, kPerfilGerente));
    // receber is used across both calls, which relies on the handler changing the node in place;
    // rebuilding the tree would leave the pointer dangling.
    f.ListaMenuDblClick();
    EXPECT_EQ(TFormSeguranca::Imagem(receber), 0);
    EXPECT_EQ(ativo(kPerfilGerente, 5), QStringLiteral("N"));

    f.ListaMenu->setCurrentItem(f.ListaMenu->topLevelItem(1)); // a group: nothing
    f.ListaMenuDblClick();
    EXPECT_EQ(TFormSeguranca::Imagem(f.ListaMenu->topLevelItem(1)), 2);
}

TEST_F(Seguranca, HotkeyScreenStoresTheNextKeyWithTheCtrlAnswer)
{
    // Keys are stored as Windows virtual key codes, not Qt ones: 113 is F2, and F5 is read back
    // below as 116.
    d->Permissoes().SalvarTecla(7, 113, QStringLiteral("N"));
    TFormTeclaAtalho f(d->Permissoes(), d->Valores().xPerfil);
    f.show();
    ASSERT_EQ(f.ListaMenu->topLevelItemCount(), 2);
    EXPECT_EQ(f.ListaMenu->topLevelItem(0)->child(0)->text(0), QStringLiteral("Configurar - F2"));
    QTreeWidgetItem* receber = f.ListaMenu->topLevelItem(1)->child(1);
    EXPECT_EQ(receber->text(0), QStringLiteral("Receber")); // no hotkey: description alone
    EXPECT_FALSE(f.PanelTecla->isVisible());

    f.ListaMenu->setCurrentItem(receber);
    // Queued first, because the double click asks about Ctrl before it opens the panel that waits
    // for the key.
    op.buttons.push_back(0); // "Sim": with Ctrl
    f.ListaMenuDblClick();
    EXPECT_EQ(op.lastText(), QStringLiteral("Utiliza a tecla \"Ctrl\" ?"));
    ASSERT_TRUE(f.PanelTecla->isVisible());
    // A reserved key is refused but the panel keeps waiting, so F5 can follow without another
    // double click.
    tecla(f.ListaMenu, Qt::Key_F1);
    EXPECT_EQ(op.lastText(), QStringLiteral("Função reservada ao sistema!"));
    EXPECT_TRUE(f.PanelTecla->isVisible());
    tecla(f.ListaMenu, Qt::Key_F5);
    EXPECT_FALSE(f.PanelTecla->isVisible());
    EXPECT_EQ(scalar(QStringLiteral("select Chave from FUNCOES where TAG = 5")).toInt(), 116);
    EXPECT_EQ(scalar(QStringLiteral("select Ctrl from FUNCOES where TAG = 5")).toString(), QStringLiteral("S"));
    // The node's text is updated in place, with the Ctrl prefix taken from the answer given before
    // the key.
    EXPECT_EQ(receber->text(0), QStringLiteral("Receber - Ctrl+F5"));
    EXPECT_EQ(op.lastText(), QStringLiteral("Tecla Ctrl+F5 programada com sucesso!"));

    // "Não", then "Cancelar": nothing stored.
    op.buttons.push_back(1);
    f.ListaMenuDblClick();
    // The new answer replaces the "Sim" of the first round. It lives in the form until a key is
    // pressed, so cancelling leaves both stored columns as they were.
    EXPECT_FALSE(f.FCtrl);
    f.AdvGlowButton1->click();
    EXPECT_FALSE(f.PanelTecla->isVisible());
    EXPECT_EQ(scalar(QStringLiteral("select Chave from FUNCOES where TAG = 5")).toInt(), 116);

    // On a group the key is ignored and the panel stays.
    f.ListaMenu->setCurrentItem(f.ListaMenu->topLevelItem(0));
    f.ListaMenuDblClick();
    tecla(f.ListaMenu, Qt::Key_F6);
    EXPECT_TRUE(f.PanelTecla->isVisible());
}

TEST_F(Seguranca, ProfileScreenAddsEditsAndDeletesProfiles)
{
    {
        // In a block of its own: this form is finished once saved, and the one opened further down
        // must read the profile back from the table.
        TFormCadPerfil f{TPerfilStore(d->Conexoes().Conexao)};
        EXPECT_EQ(f.GridPerfil->model()->rowCount(), 3);
        f.AdvGlowButton3->click(); // Novo
        EXPECT_TRUE(f.edtCODIGO->text().isEmpty());
        f.edtDESCRICAO->setText(QStringLiteral("SUPERVISOR"));
        f.Autoriza[QStringLiteral("AUTORIZADESCCF")]->setChecked(true);
        // Limits are typed in the station's format: "12,5" becomes 12.5 and "1.500,00" becomes
        // 1500.
        f.Limite[QStringLiteral("DESCONTOCF")]->setText(QStringLiteral("12,5"));
        f.Limite[QStringLiteral("VALORLIMITE")]->setText(QStringLiteral("1.500,00"));
        f.AdvGlowButton1->click(); // Salvar
        EXPECT_EQ(f.result(), QDialog::Accepted);
    }
    const auto r = d->Conexoes().Conexao.rows(
        QStringLiteral("select CODIGO, AUTORIZADESCCF, AUTORIZADESCITEM, DESCONTOCF, VALORLIMITE from PERFIL "
                       "where DESCRICAO = 'SUPERVISOR'"));
    ASSERT_EQ(r.size(), 1u);
    const int codigo = r[0].value(0).toInt();
    // Check boxes are stored as "1" and "0", unlike the "S" and "N" of PERFIL_FUNCAO, and one that
    // was not ticked is written as "0" too.
    EXPECT_EQ(r[0].value(1).toString(), QStringLiteral("1"));
    EXPECT_EQ(r[0].value(2).toString(), QStringLiteral("0"));
    EXPECT_DOUBLE_EQ(r[0].value(3).toDouble(), 12.5);
    EXPECT_DOUBLE_EQ(r[0].value(4).toDouble(), 1500.0);
    int id = 0;
    QString nome;
    // The profile has a discount limit of its own, and that limit comes back without any login
    // having been queued.
    EXPECT_DOUBLE_EQ(d->Permissoes().ValidaLiberacao(QStringLiteral("DESCONTOCF"), codigo, id, nome), 12.5);

    TFormCadPerfil f{TPerfilStore(d->Conexoes().Conexao)};
    f.Localizar(codigo);
    EXPECT_EQ(f.edtDESCRICAO->text(), QStringLiteral("SUPERVISOR"));
    EXPECT_TRUE(f.Autoriza[QStringLiteral("AUTORIZADESCCF")]->isChecked());
    // One bad limit is enough to refuse the whole save, and the message quotes the text as typed.
    f.Limite[QStringLiteral("ACRESCIMOCF")]->setText(QStringLiteral("abc"));
    f.AdvGlowButton1->click();
    EXPECT_NE(f.result(), QDialog::Accepted); // stays open with what was typed
    EXPECT_EQ(op.lastText(), QStringLiteral("Valor inválido: abc"));

    // The first click is answered "Não" and must leave all four profiles, the three of the fixture
    // and SUPERVISOR. The second is confirmed and also has to refresh the grid.
    op.buttons.push_back(1); // "Não"
    f.AdvGlowButton4->click();
    EXPECT_EQ(op.lastText(), QStringLiteral("Confirma exclusão do perfil?"));
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from PERFIL")).toInt(), 4);
    op.buttons.push_back(0);
    f.AdvGlowButton4->click();
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from PERFIL")).toInt(), 3);
    EXPECT_EQ(f.GridPerfil->model()->rowCount(), 3);

    // A profile that users still hold stays.
    f.Localizar(kPerfilCaixa);
    // The question is answered "Sim", so the unchanged count is due to the users of the profile
    // and not to a cancelled deletion.
    op.buttons.push_back(0);
    f.AdvGlowButton4->click();
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from PERFIL")).toInt(), 3);
}

TEST_F(Seguranca, UserScreenSavesTheLoginAsTheLoginReadsIt)
{
    {
        TFormCadUsuario f(TUsuarioStore(d->Conexoes().Conexao), TPerfilStore(d->Conexoes().Conexao));
        EXPECT_EQ(f.GridUsuario->model()->rowCount(), 3);
        EXPECT_EQ(f.edtPASSWORD->echoMode(), QLineEdit::Password);
        f.AdvGlowButton3->click();
        f.edtNOMECOMPLETO->setText(QStringLiteral("PAULA SOUZA"));
        f.cbPerfil->setCurrentIndex(f.cbPerfil->findData(kPerfilGerente));
        f.edtNOMEUSUARIO->setText(QStringLiteral("paula")); // the login edit types upper case
        f.edtPASSWORD->setText(QStringLiteral("p4ula"));
        f.AdvGlowButton1->click();
        EXPECT_EQ(f.result(), QDialog::Accepted);
    }
    // Queued for ValidaLiberacao below, which asks for someone's login when the given profile does
    // not settle the limit itself.
    op.modals.push_back(entrar(QStringLiteral("paula"), QStringLiteral("p4ula")));
    int id = 0;
    QString nome;
    exec(QStringLiteral("update PERFIL set DESCONTOCF = 7 where CODIGO = :p"), {{QStringLiteral("p"), kPerfilGerente}});
    // Asked for the administrator's profile but answered with the 7 just given to the manager's,
    // which is paula's. id and nome are filled with the user who logged in, and the rest of the
    // test goes on with that id.
    EXPECT_DOUBLE_EQ(d->Permissoes().ValidaLiberacao(QStringLiteral("DESCONTOCF"), kPerfilAdmin, id, nome), 7.0);
    EXPECT_EQ(nome, QStringLiteral("paula")); // as stored

    TFormCadUsuario f(TUsuarioStore(d->Conexoes().Conexao), TPerfilStore(d->Conexoes().Conexao));
    f.Localizar(id);
    EXPECT_EQ(f.edtNOMECOMPLETO->text(), QStringLiteral("PAULA SOUZA"));
    EXPECT_EQ(f.cbPerfil->currentData().toInt(), kPerfilGerente);
    // Only the profile is changed; name, login and password are saved as Localizar loaded them.
    f.cbPerfil->setCurrentIndex(f.cbPerfil->findData(kPerfilCaixa));
    f.AdvGlowButton1->click();
    EXPECT_EQ(d->Permissoes().RetornaPerfilUsuario(id), kPerfilCaixa);
    EXPECT_EQ(scalar(QStringLiteral("select PASSWORD from USUARIO where ID = :i"), {{QStringLiteral("i"), id}}).toString(),
              QStringLiteral("p4ula")); // untouched by an edit of other fields

    // A fresh form, since the save above has finished f.
    TFormCadUsuario g(TUsuarioStore(d->Conexoes().Conexao), TPerfilStore(d->Conexoes().Conexao));
    g.Localizar(id);
    op.buttons.push_back(1);
    g.AdvGlowButton4->click();
    EXPECT_EQ(op.lastText(), QStringLiteral("Confirma exclusão do usuário?"));
    // Three users of the fixture plus paula; she goes with the second, confirmed click.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from USUARIO")).toInt(), 4);
    op.buttons.push_back(0);
    g.AdvGlowButton4->click();
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from USUARIO")).toInt(), 3);

    // A refused save speaks the operator's words and keeps the typed row.
    exec(QStringLiteral("create trigger TRAVA before insert on USUARIO begin select raise(abort, 'database is locked'); end"));
    TFormCadUsuario h(TUsuarioStore(d->Conexoes().Conexao), TPerfilStore(d->Conexoes().Conexao));
    // The trigger fires on inserts, so the refusal needs a new user; editing an existing one would
    // not reach it.
    h.AdvGlowButton3->click();
    h.edtNOMECOMPLETO->setText(QStringLiteral("ANA"));
    h.cbPerfil->setCurrentIndex(h.cbPerfil->findData(kPerfilCaixa));
    h.edtNOMEUSUARIO->setText(QStringLiteral("ana"));
    h.edtPASSWORD->setText(QStringLiteral("x"));
    h.AdvGlowButton1->click();
    // The trigger raises the text "database is locked", and the screen has to turn it into this
    // sentence instead of showing it raw. Only the beginning is compared, so what follows may
    // vary.
    EXPECT_TRUE(op.lastText().startsWith(QStringLiteral("A loja está ocupada por outra operação"))) << op.lastText().toStdString();
    EXPECT_NE(h.result(), QDialog::Accepted);
    // The form stays open and filled in, so the operator can save again without retyping.
    EXPECT_EQ(h.edtNOMECOMPLETO->text(), QStringLiteral("ANA"));
}
