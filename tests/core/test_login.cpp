/*
 * Drives the login form, the password dialog and the sale form against the fixture's database,
 * with a scripted operator in place of the user. Answers to dialogs go into op.modals and answers
 * to message boxes into op.buttons before the action that opens them; what was shown is read back
 * from op.messages and op.modalNames. A successful login leaves the user's row in sqlUsuario. The
 * administrator path behind btnAjuda goes from the configured code to the dialog to
 * AbrirCadEmpresa; its count of wrong tries and that callback are static, so they are reset
 * between tests.
 */
#include "support/FakeClock.h"
#include "support/LojaFixture.h"

#include "core/uFormLogin.h"
#include "platform/DataSet.h"
#include "sale/uFormPrincipal.h"
#include "core/uFormSenha.h"
#include "core/uFuncoes.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <memory>

namespace {

class Login : public LojaFixture {
protected:
    // The administrator code typed into the password dialog.
    static std::function<int(QDialog*)> digitarAcessoAdm(const QString& texto)
    {
        // Runs later, when the dialog opens, so texto is captured by value. FVendedor is -1
        // because the dialog only collects the text here; btnOK accepts it and the login form
        // judges the code.
        return [texto](QDialog* dlg) {
            auto* p = qobject_cast<TPasswordDlg*>(dlg);
            EXPECT_EQ(p->windowTitle(), QStringLiteral("Acesso ADM"));
            EXPECT_EQ(p->FVendedor, -1);
            p->Password->setText(texto);
            p->btnOK->click();
            return p->result();
        };
    }

    void SetUp() override
    {
        // The base set-up comes first, since usuario needs the database it prepares. The count is
        // cleared because it is static and would carry a pause over from an earlier test.
        LojaFixture::SetUp();
        TFormLogin::ZerarTentativasAcessoAdm();
        usuario(7, QStringLiteral("MARIA"), QStringLiteral("m7"), kPerfilCaixa);
    }
    void TearDown() override
    {
        // The tests store lambdas that hold references to their local variables, so the callback
        // must not outlive the test.
        TFormLogin::AbrirCadEmpresa = nullptr;
        TFormLogin::ZerarTentativasAcessoAdm();
        LojaFixture::TearDown();
    }
};

} // namespace

TEST_F(Login, NameOrNumberWithTheRightPasswordLogsIn)
{
    // mostrado is the text left in the field: a name goes to upper case, and a number loses
    // leading zeros and blanks, so 007 becomes 7 and finds user 7.
    struct Caso { QString digitado; QString senha; int id; QString mostrado; } casos[] = {
        {QStringLiteral("caixa"), QStringLiteral("cx2"), 2, QStringLiteral("CAIXA")}, // the edit takes upper case
        {QStringLiteral("007"), QStringLiteral("m7"), 7, QStringLiteral("7")},         // no user named "7": by number
        {QStringLiteral("MARIA"), QStringLiteral("m7"), 7, QStringLiteral("MARIA")},
        {QStringLiteral(" 3"), QStringLiteral("ger3"), 3, QStringLiteral("3")},
    };
    for (const Caso& c : casos) {
        TFormLogin f(d->ServicosLogin());
        f.edtUsuario->setText(c.digitado);
        f.edtSenha->setText(c.senha);
        f.btnEntrar->click();
        EXPECT_EQ(f.result(), QDialog::Accepted) << c.digitado.toStdString();
        EXPECT_EQ(f.edtUsuario->text(), c.mostrado);
        EXPECT_EQ(f.sqlUsuario.value(QStringLiteral("ID")).toInt(), c.id);
    }
    EXPECT_TRUE(op.messages.empty());

    TFormLogin f(d->ServicosLogin());
    f.edtUsuario->setText(QStringLiteral("GERENTE"));
    f.edtSenha->setText(QStringLiteral("ger3"));
    f.btnEntrar->click();
    EXPECT_EQ(f.sqlUsuario.value(QStringLiteral("NOMEUSUARIO")).toString(), QStringLiteral("GERENTE"));
    EXPECT_EQ(f.sqlUsuario.value(QStringLiteral("ID_PERFIL")).toInt(), kPerfilGerente);
    EXPECT_EQ(f.sqlUsuario.value(QStringLiteral("DESCRICAO")).toString(), QStringLiteral("GERENTE"));
    // The password is not kept with the user.
    EXPECT_EQ(f.sqlUsuario.indexOf(QStringLiteral("PASSWORD")), -1);
}

TEST_F(Login, WrongPasswordUnknownBlockedOrUnusableUserStaysOpenWithTheMessage)
{
    // Sets up one obstacle each: 8 has a profile that does not exist, 9 has a null password, 10
    // bears as its name the number of user 7, and 11 is blocked although its password is right.
    usuario(8, QStringLiteral("SEMPERFIL"), QStringLiteral("s8"), 42); // profile without a PERFIL row
    usuario(9, QStringLiteral("SEMSENHA"), QVariant(QMetaType(QMetaType::QString)), kPerfilCaixa);
    usuario(10, QStringLiteral("7"), QStringLiteral("outra"), kPerfilCaixa);
    usuario(11, QStringLiteral("BLOQ"), QStringLiteral("b11"), kPerfilAdmin);
    exec(QStringLiteral("update USUARIO set BLOQUEADO = 'S' where ID = 11"));
    exec(QStringLiteral("update USUARIO set BLOQUEADO = 'N' where ID = 2")); // 'N' and null both let in
    // The null password of user 9 does not match an empty entry. The last case is looked up as
    // plain text, so its quotes do not change the query.
    struct Caso { QString usuario; QString senha; } casos[] = {
        {QStringLiteral("CAIXA"), QStringLiteral("CX2")},  // case counts
        {QStringLiteral("CAIXA"), QStringLiteral("cx2 ")},
        {QStringLiteral("CAIXA"), QStringLiteral("ger3")}, // another user's password
        {QStringLiteral("NINGUEM"), QStringLiteral("cx2")},
        {QStringLiteral("ADMIN2"), QStringLiteral("adm1")}, // letters never turn into a number
        {QStringLiteral("SEMPERFIL"), QStringLiteral("s8")},
        {QStringLiteral("SEMSENHA"), QString()},
        {QStringLiteral("2"), QStringLiteral("m7")},        // user 2 exists, password is user 7's
        {QStringLiteral("BLOQ"), QStringLiteral("b11")},    // blocked
        {QStringLiteral("11"), QStringLiteral("b11")},
        {QStringLiteral("' or '1'='1"), QStringLiteral("' or '1'='1")},
    };
    for (const Caso& c : casos) {
        // Clearing here makes the count of exactly one message valid for each case. The wording is
        // the same for every cause, so the screen does not tell whether the name, the password or
        // the block was at fault.
        op.messages.clear();
        TFormLogin f(d->ServicosLogin());
        f.edtUsuario->setText(c.usuario);
        f.edtSenha->setText(c.senha);
        f.btnEntrar->click();
        EXPECT_NE(f.result(), QDialog::Accepted) << c.usuario.toStdString();
        ASSERT_EQ(op.messages.size(), 1u) << c.usuario.toStdString();
        EXPECT_EQ(op.messages[0].text, QStringLiteral("Usuário ou senha inválidos."));
        EXPECT_EQ(op.messages[0].title, QStringLiteral("Aviso"));
        EXPECT_TRUE(f.sqlUsuario.isEmpty());
    }
    // A user named "7" comes first; user 7 still logs in by number with his own password.
    TFormLogin c(d->ServicosLogin());
    c.edtUsuario->setText(QStringLiteral("CAIXA"));
    c.edtSenha->setText(QStringLiteral("cx2"));
    c.btnEntrar->click();
    EXPECT_EQ(c.result(), QDialog::Accepted);
    TFormLogin f(d->ServicosLogin());
    // 07 is read as 7, and the password m7 selects ID 7 over ID 10, whose name is 7 but whose
    // password is outra.
    f.edtUsuario->setText(QStringLiteral("07"));
    f.edtSenha->setText(QStringLiteral("m7"));
    f.btnEntrar->click();
    EXPECT_EQ(f.sqlUsuario.value(QStringLiteral("ID")).toInt(), 7);
}

TEST_F(Login, EnterMovesBetweenTheFieldsAndEscDoesNotClose)
{
    TFormLogin f(d->ServicosLogin());
    op.modals.clear();
    f.show();
    // hasFocus is true only in the active window, so the form is made active before focus is
    // checked.
    QApplication::setActiveWindow(&f);
    EXPECT_TRUE(f.edtUsuario->hasFocus());
    EXPECT_EQ(f.LabelEmpresa->text(), QStringLiteral("POSTO DEMONSTRAÇÃO"));
    EXPECT_EQ(f.LabelTitulo->text(), QStringLiteral("Korvi PDV - Login"));
    f.edtUsuario->setText(QStringLiteral("CAIXA"));
    tecla(f.edtUsuario, Qt::Key_Return);
    EXPECT_TRUE(f.edtSenha->hasFocus());
    f.edtSenha->setText(QStringLiteral("   "));
    tecla(f.edtSenha, Qt::Key_Return); // blank password: back to the user, no lookup
    EXPECT_TRUE(f.edtUsuario->hasFocus());
    EXPECT_TRUE(op.messages.empty());
    // A plain QDialog closes on Esc; the login form must swallow the key.
    tecla(f.edtUsuario, Qt::Key_Escape);
    EXPECT_TRUE(f.isVisible());
    f.edtSenha->setText(QStringLiteral("cx2"));
    tecla(f.edtSenha, Qt::Key_Return);
    EXPECT_EQ(f.result(), QDialog::Accepted);
    EXPECT_FALSE(f.isVisible());
}

// The form complains twice, once when shown and once when btnEntrar is clicked, although CAIXA and
// cx2 are right. With 0 or 2 companies there is no single name to show, so LabelEmpresa stays
// hidden.
TEST_F(Login, WithoutExactlyOneCompanyNobodyLogsIn)
{
    struct Caso { int empresas; QString texto; } casos[] = {
        {0, QStringLiteral("Não Existe Empresa Cadastrada, Favor Configurar")},
        {2, QStringLiteral("Existe mais que 1 Empresa Cadastrada, Favor Corrigir")},
    };
    for (const Caso& c : casos) {
        exec(QStringLiteral("delete from CONTRIBUINTE"));
        for (int i = 1; i <= c.empresas; ++i)
            exec(QStringLiteral("insert into CONTRIBUINTE (ID, NOMEFANTASIA) values (:i, 'LOJA')"), {{QStringLiteral("i"), i}});
        // Loads the table again so that CONTRIBUINTE matches the rows just written before the form
        // is built.
        d->Tabelas().CONTRIBUINTE.open(d->Conexoes().Conexao, QStringLiteral("select * from CONTRIBUINTE"));
        op.messages.clear();
        TFormLogin f(d->ServicosLogin());
        f.show();
        EXPECT_FALSE(f.LabelEmpresa->isVisible());
        f.edtUsuario->setText(QStringLiteral("CAIXA"));
        f.edtSenha->setText(QStringLiteral("cx2"));
        f.btnEntrar->click();
        EXPECT_NE(f.result(), QDialog::Accepted);
        ASSERT_EQ(op.messages.size(), 2u);
        for (const auto& m : op.messages) {
            EXPECT_EQ(m.text, c.texto);
            EXPECT_EQ(m.title, QStringLiteral("Erro"));
        }
    }
}

// A salesperson's password is compared without regard to case but in full, so abc does not match
// ABC1. FVendedor -1 skips the check and accepts the text as typed, which is how the administrator
// code is collected.
TEST_F(Login, SalespersonPasswordIgnoresCaseAndMinusOneOnlyCollects)
{
    // RUI's null password counts as empty here, unlike in the login form, where a user with a null
    // password is refused.
    exec(QStringLiteral("insert into VENDEDOR (ID, NOME, SENHA) values (5, 'ANA', 'ABC1'), (6, 'RUI', null)"));
    struct Caso { int vendedor; QString digitada; bool ok; } casos[] = {
        {5, QStringLiteral("abc1"), true}, {5, QStringLiteral("ABC1"), true}, {5, QStringLiteral("abc"), false},
        {9, QStringLiteral(""), false},     // unknown salesperson
        {6, QStringLiteral(""), true},      // no password kept: the empty one
        {-1, QStringLiteral(""), true},     {-1, QStringLiteral("qualquer"), true},
    };
    auto dlg = std::make_unique<TPasswordDlg>(d->Conexoes().Conexao);
    for (const Caso& c : casos) {
        op.messages.clear();
        // One dialog serves all cases, so an Accepted left by the case before must be cleared, or
        // a refusal would look like a success.
        dlg->setResult(0);
        dlg->FVendedor = c.vendedor;
        dlg->Password->setText(c.digitada);
        dlg->btnOK->click();
        EXPECT_EQ(dlg->result() == QDialog::Accepted, c.ok) << c.vendedor << " " << c.digitada.toStdString();
        if (!c.ok) {
            ASSERT_EQ(op.messages.size(), 1u);
            EXPECT_EQ(op.messages[0].text, QStringLiteral("Usuário ou senha inválido!"));
            EXPECT_EQ(op.messages[0].title, QStringLiteral("Erro"));
        }
    }
    dlg->setWindowTitle(QStringLiteral("Senha do Vendedor"));
    // Showing copies the window title to LabelTitulo and empties the field, which still held
    // qualquer from the last case.
    dlg->show();
    EXPECT_EQ(dlg->LabelTitulo->text(), QStringLiteral("Senha do Vendedor"));
    EXPECT_TRUE(dlg->Password->text().isEmpty());
    tecla(dlg->Password, Qt::Key_Escape);
    EXPECT_TRUE(dlg->isVisible());
    dlg->FVendedor = -1;
    tecla(dlg->Password, Qt::Key_Return);
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_EQ(dlg->result(), QDialog::Accepted);
}

// The code is the deciphered prefix followed by the day without a leading zero: 918273 with day 5
// gives 9182735 and with day 25 gives 91827325.
TEST_F(Login, AdministratorCodeIsTheConfiguredPrefixAndTheServerDay)
{
    kvtest::FakeClock relogio;
    st.write(QStringLiteral("ConfigGeral.ini"),
             (QStringLiteral("[PDV]\r\nACESSOADM=") + TExec::Crypt(QStringLiteral("C"), QStringLiteral("918273")) + QStringLiteral("\r\n")).toUtf8());
    EXPECT_EQ(TFormLogin::CodigoAcessoAdm(5), QStringLiteral("9182735"));
    EXPECT_EQ(TFormLogin::CodigoAcessoAdm(25), QStringLiteral("91827325"));

    int abriu = 0;
    TFormLogin::AbrirCadEmpresa = [&] { ++abriu; };
    // Fills sqlDataHoje, whose first two characters are the day; toInt turns 05 into 5 to match
    // CodigoAcessoAdm.
    d->Servicos().AtualizaDataHora();
    const QString hoje = QStringLiteral("918273") + QString::number(d->Servicos().sqlDataHoje.left(2).toInt());
    TFormLogin f(pecas().Login());
    op.modals.push_back(digitarAcessoAdm(hoje + QStringLiteral("0")));
    f.btnAjuda->click();
    EXPECT_EQ(abriu, 0);
    EXPECT_EQ(op.lastText(), QStringLiteral("Senha Incorreta Tente Novamente"));
    // The wrong code has started a pause, so a minute passes before the next try; without it the
    // right code would be held back.
    relogio.advance(60000);
    op.modals.push_back(digitarAcessoAdm(hoje));
    f.btnAjuda->click();
    EXPECT_EQ(abriu, 1);
    EXPECT_EQ(op.messages.size(), 1u);
    // Cancelling the dialog is not a wrong code: no message is added and nothing opens.
    op.modals.push_back(cancelar());
    f.btnAjuda->click();
    EXPECT_EQ(abriu, 1);
    EXPECT_EQ(op.messages.size(), 1u);

    // A login made without the dialog says so and opens nothing.
    const size_t modais = op.modalNames.size();
    TFormLogin semDialogo(d->ServicosLogin());
    semDialogo.btnAjuda->click();
    EXPECT_EQ(abriu, 1);
    EXPECT_EQ(op.modalNames.size(), modais);
    EXPECT_EQ(op.lastText(), QStringLiteral("Diálogo de senha não disponível."));
}

// No station may be opened by a code the program carries: without a code of
// its own (or with one that cannot be read) "?" asks for nothing and says
// where to set it.
TEST_F(Login, AdministratorAccessIsClosedWithoutTheStationsOwnCode)
{
    int abriu = 0;
    TFormLogin::AbrirCadEmpresa = [&] { ++abriu; };
    d->Servicos().AtualizaDataHora();
    const QString dia = QString::number(d->Servicos().sqlDataHoje.left(2).toInt());
    // In the last entry segredo is no cipher text, yet CodigoAcessoAdm must return an empty code
    // and not let a conversion error escape.
    const QByteArray configs[] = {
        QByteArray(),                                    // no file at all
        QByteArrayLiteral("[PDV]\r\nNAOFISCAL=N\r\n"),   // no key
        QByteArrayLiteral("[PDV]\r\nACESSOADM=\r\n"),    // empty
        QByteArrayLiteral("[PDV]\r\nACESSOADM=segredo\r\n"), // typed in clear: cannot be deciphered
    };
    for (const QByteArray& config : configs) {
        if (config.isEmpty())
            QFile::remove(st.file(QStringLiteral("ConfigGeral.ini")));
        else
            st.write(QStringLiteral("ConfigGeral.ini"), config);
        EXPECT_TRUE(TFormLogin::CodigoAcessoAdm(5).isEmpty()) << config.constData();
        TFormLogin f(pecas().Login());
        // modalNames grows with each dialog opened, so an unchanged size proves that the queued
        // answer was not used. That answer stays in op.modals, hence the clear on the next pass.
        const size_t modais = op.modalNames.size();
        op.modals.clear();
        // Whatever a former build accepted is not asked for at all.
        op.modals.push_back(digitarAcessoAdm(QStringLiteral("240517") + dia));
        f.btnAjuda->click();
        EXPECT_EQ(abriu, 0) << config.constData();
        EXPECT_EQ(op.modalNames.size(), modais) << config.constData();
        EXPECT_TRUE(op.lastText().contains(QStringLiteral("ACESSOADM"))) << op.lastText().toStdString();
        EXPECT_TRUE(op.lastText().contains(QStringLiteral("kv-station init"))) << op.lastText().toStdString();
    }
    EXPECT_EQ(linhasLog(), 0);
}

// Wrong codes pause "?" for longer each time, right ones start the count
// again, and every code typed leaves a LOG row.
TEST_F(Login, WrongAdministratorCodesPauseForLongerAndEveryTryIsLogged)
{
    kvtest::FakeClock relogio;
    st.write(QStringLiteral("ConfigGeral.ini"),
             (QStringLiteral("[PDV]\r\nACESSOADM=") + TExec::Crypt(QStringLiteral("C"), QStringLiteral("507193")) + QStringLiteral("\r\n")).toUtf8());
    int abriu = 0;
    TFormLogin::AbrirCadEmpresa = [&] { ++abriu; };
    d->Servicos().AtualizaDataHora();
    const QString certo = QStringLiteral("507193") + QString::number(d->Servicos().sqlDataHoje.left(2).toInt());
    TFormLogin f(pecas().Login());

    enum Resultado { Recusado, Pausa, Abriu };
    // Times from the start: wrong at 0 shuts until 5000, wrong at 5000 until 15000, wrong at 15000
    // until 35000. The pause doubles from 5 to 10 to 20 seconds, and a try during it neither
    // lengthens it nor counts: the one at 34999 is still held back and the one at 35000 opens.
    struct Passo {
        qint64 esperaMs; // time passed before "?"
        bool codigoCerto;
        Resultado esperado;
    } passos[] = {
        {0, false, Recusado},      // 1st wrong: 5 s
        {4000, false, Pausa},      // still shut; nothing asked
        {1000, false, Recusado},   // 2nd wrong: 10 s
        {9000, true, Pausa},       // even the right code waits
        {1000, false, Recusado},   // 3rd wrong: 20 s
        {19999, true, Pausa},
        {1, true, Abriu},          // a right code starts the count again
        {0, false, Recusado},      // back to 5 s
        {5000, true, Abriu},
    };
    int tentativas = 0;
    int n = 0;
    for (const Passo& p : passos) {
        ++n;
        relogio.advance(p.esperaMs);
        const int abriuAntes = abriu;
        // A held-back step leaves its answer in the queue, so the queue is cleared first; the
        // Pausa case then reads a size of 1 as proof that no dialog took it.
        op.modals.clear();
        op.modals.push_back(digitarAcessoAdm(p.codigoCerto ? certo : certo + QStringLiteral("9")));
        f.btnAjuda->click();
        switch (p.esperado) {
        case Pausa:
            EXPECT_EQ(op.modals.size(), 1u) << "step " << n << ": the code was asked for during the pause";
            EXPECT_TRUE(op.lastText().startsWith(QStringLiteral("Muitas tentativas incorretas."))) << n;
            break;
        case Recusado:
            // Counts only steps where a code was typed; held-back ones must add no LOG row.
            ++tentativas;
            EXPECT_EQ(op.lastText(), QStringLiteral("Senha Incorreta Tente Novamente")) << n;
            break;
        case Abriu:
            ++tentativas;
            break;
        }
        EXPECT_EQ(abriu - abriuAntes, p.esperado == Abriu ? 1 : 0) << "step " << n;
        EXPECT_EQ(linhasLog(), tentativas) << "step " << n;
    }
    // LOG is read through the audit connection. Of the six typed codes, steps 7 and 9 open and
    // steps 1, 3, 5 and 8 are refused.
    auto& a = d->Conexoes().ConnAuditoria;
    EXPECT_EQ(a.scalar(QStringLiteral("select count(*) from LOG where FUNCAO = 'ACESSO ADM LIBERADO'")).toInt(), 2);
    EXPECT_EQ(a.scalar(QStringLiteral("select count(*) from LOG where FUNCAO like 'ACESSO ADM NEGADO%'")).toInt(), 4);
}

// The first show runs the login as a modal dialog, so its answer must be queued before v.show().
// An accepted login fills the form's own fields and the shared Valores; a cancelled one sets
// FimPrograma and leaves the user ID at 0.
TEST_F(Login, SaleFormLogsTheOperatorInAtFirstShowAndAsksBeforeLeaving)
{
    {
        TFormVenda v(d->Pecas());
        op.modals.push_back(entrar(QStringLiteral("caixa"), QStringLiteral("cx2")));
        v.show();
        EXPECT_FALSE(v.FimPrograma);
        EXPECT_EQ(v.FIDUsuario, 2);
        EXPECT_EQ(v.FNomeUsuario, QStringLiteral("CAIXA"));
        EXPECT_EQ(v.FPerfilDesc, QStringLiteral("CAIXA"));
        EXPECT_EQ(v.FPerfil, kPerfilCaixa);
        EXPECT_EQ(d->Valores().xPerfil, kPerfilCaixa);
        EXPECT_EQ(v.LabelUsuario->text(), QStringLiteral("Opr.: CAIXA"));
        EXPECT_EQ(d->Valores().vLoginWidth, v.width());

        op.buttons.push_back(1); // "Não"
        v.close();
        EXPECT_TRUE(v.isVisible());
        EXPECT_EQ(op.lastText(), QStringLiteral("Deseja sair do sistema?"));
        EXPECT_EQ(op.messages.back().buttons, (QStringList{QStringLiteral("Sim"), QStringLiteral("Não")}));
        op.buttons.push_back(99); // the box closed without a button: stays
        v.close();
        EXPECT_TRUE(v.isVisible());
        op.buttons.push_back(0); // "Sim"
        v.close();
        EXPECT_FALSE(v.isVisible());
        EXPECT_TRUE(v.FimPrograma);
    }
    // Valores outlives the first form, so its profile is cleared before the second one starts.
    d->Valores().xPerfil = 0;
    TFormVenda v(d->Pecas());
    op.modals.push_back(cancelar());
    v.show();
    EXPECT_TRUE(v.FimPrograma);
    EXPECT_EQ(v.FIDUsuario, 0);
}

// A change asks first and then runs the login again. Refusing the question opens no dialog, so the
// count stays at the one from the first show. Cancelling the login keeps operator 3 and the
// program running, while cancelling it at the first show sets FimPrograma.
TEST_F(Login, OperatorChangeReplacesTheOperatorOrKeepsHimWhenCancelled)
{
    TFormVenda v(d->Pecas());
    op.modals.push_back(entrar(QStringLiteral("caixa"), QStringLiteral("cx2")));
    v.show();
    op.buttons.push_back(1); // "NÃO"
    v.TrocaDeOperador();
    EXPECT_EQ(op.lastText(), QStringLiteral("Deseja o Logout do Operador?"));
    EXPECT_EQ(op.modalNames.size(), 1u);

    op.buttons.push_back(0);
    op.modals.push_back(entrar(QStringLiteral("gerente"), QStringLiteral("ger3")));
    v.TrocaDeOperador();
    EXPECT_EQ(v.FIDUsuario, 3);
    EXPECT_EQ(v.FPerfil, kPerfilGerente);
    EXPECT_EQ(d->Valores().xPerfil, kPerfilGerente);
    EXPECT_EQ(v.LabelUsuario->text(), QStringLiteral("GERENTE"));

    op.buttons.push_back(0);
    op.modals.push_back(cancelar());
    v.TrocaDeOperador();
    EXPECT_EQ(v.FIDUsuario, 3);
    EXPECT_FALSE(v.FimPrograma);
}
