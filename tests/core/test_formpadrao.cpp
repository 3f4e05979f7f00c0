/*
 * Tests the behaviour screens inherit from TFormPadrao, together with the permission service
 * behind it. Showing a screen registers its numbered actions as functions, applies the stored
 * hotkeys and puts a permission check in front of each action; triggering a denied one opens a
 * login that may release it. The tests therefore store permissions and hotkeys before show(), and
 * queue the answer for a dialog in op.modals before the trigger that opens it. Afterwards
 * op.modalNames and op.messages tell which dialogs and messages appeared.
 */
#include "platform/Database.h"
#include "support/LojaFixture.h"

#include "core/ActionManager.h"
#include "core/uFormAtalhos.h"
#include "core/uFormPadrao.h"
#include "core/uFuncoes.h"
#include "core/Permissoes.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>

namespace {

// A screen with two functions and one action without a number, checked
// against the store's permissions unless given none.
class TelaTeste : public TFormPadrao {
public:
    // With a null modulo the screen gets no permission services at all; with comAcoes false it has
    // no action manager and am stays null.
    explicit TelaTeste(int perfil, Tdm* modulo, bool comAcoes = true)
    {
        // Must happen before show(), which is when the functions are registered and checked.
        if (modulo)
            DefinirPermissoes(&modulo->Permissoes(), &modulo->Servicos());
        FPerfil = perfil;
        edt1 = new QLineEdit(this);
        edt1->setObjectName(QStringLiteral("edt1"));
        edt2 = new QLineEdit(this);
        edt2->setObjectName(QStringLiteral("edt2"));
        // The Enter test relies on this order to move from edt1 to edt2.
        setTabOrder(edt1, edt2);
        if (!comAcoes)
            return;
        am = new TActionManager(QStringLiteral("ActionManager1"), this);
        // The two numbers are the function's tag and group, stored as TAG 3 and ID_GRUPO 1.
        acCancelar = am->Add(QStringLiteral("acCancelar"), QStringLiteral("Cancelar CF"), 3, 1, [this](QObject* s) {
            ++cancelou;
            // Sender and releasing user are noted while the action runs, because a later refused
            // attempt clears FUsuarioLibera.
            remetente = s;
            liberadoPor = FUsuarioLibera;
        });
        acItem = am->Add(QStringLiteral("acCancelarItem"), QStringLiteral("Cancelar Item"), 4, 1, [this](QObject*) { ++cancelouItem; });
        // Tag 0 marks an action without a number: it is not registered, and no permission row is
        // looked for in these tests.
        acTroca = am->Add(QStringLiteral("acTroca"), QStringLiteral("Troca Mercadoria"), 0, 0, [this](QObject*) { ++trocou; });
    }
    QLineEdit* edt1;
    QLineEdit* edt2;
    TActionManager* am = nullptr;
    TAction* acCancelar = nullptr;
    TAction* acItem = nullptr;
    TAction* acTroca = nullptr;
    int cancelou = 0, cancelouItem = 0, trocou = 0;
    QObject* remetente = nullptr;
    QString liberadoPor;
};

class FormPadrao : public LojaFixture {};

} // namespace

TEST_F(FormPadrao, ShowRegistersNumberedFunctionsOnceWithTheirCaption)
{
    // Tag 4 exists already under another name, to show that registering leaves an existing row
    // alone.
    exec(QStringLiteral("insert into FUNCOES (TAG, DESCRICAO, ID_GRUPO) values (4, 'Nome antigo', 1)"));
    TelaTeste t(kPerfilAdmin, d.get());
    t.show();
    const auto linhas
        = d->Conexoes().Conexao.rows(QStringLiteral("select TAG, DESCRICAO, ID_GRUPO from FUNCOES order by TAG"));
    ASSERT_EQ(linhas.size(), 2u); // tag 0 is never registered
    EXPECT_EQ(linhas[0].value(0).toInt(), 3);
    EXPECT_EQ(linhas[0].value(1).toString(), QStringLiteral("Cancelar CF"));
    EXPECT_EQ(linhas[0].value(2).toInt(), 1);
    EXPECT_EQ(linhas[1].value(1).toString(), QStringLiteral("Nome antigo")); // never updated
    EXPECT_EQ(t.FActionmanagerPadrao, t.am);
    // The copy holds all three actions, the unnumbered one included.
    EXPECT_EQ(t.FActionmanagerCopy.size(), 3);
}

// The checks come from what the screen was given, never from the global module.
TEST_F(FormPadrao, ChecksFollowThePermissionsTheScreenWasGiven)
{
    // Function 4 has a hotkey and is denied to the till profile, so a screen that does use the
    // permissions differs in caption, row count and outcome.
    d->Permissoes().CadastrarFuncao(4, 1, QStringLiteral("Cancelar Item"));
    d->Permissoes().SalvarTecla(4, 113, QStringLiteral("N"));
    permissao(kPerfilCaixa, 4, "N");
    // The order matters because both cases share FUNCOES: the first leaves the one row from above,
    // the second adds tag 3 and makes it two.
    struct Caso { bool dadas; int funcoes; QString legenda; int executou; } casos[] = {
        {false, 1, QStringLiteral("Cancelar Item"), 1},    // none: nothing registered, nothing denied
        {true, 2, QStringLiteral("Cancelar Item - F2"), 0}, // given: registered, hotkey taken, denied
    };
    for (const Caso& c : casos) {
        TelaTeste t(kPerfilCaixa, c.dadas ? d.get() : nullptr);
        t.show();
        op.modals.push_back([](QDialog*) { return int(QDialog::Rejected); }); // the release login, cancelled
        t.acItem->trigger();
        EXPECT_EQ(t.cancelouItem, c.executou) << c.dadas;
        EXPECT_EQ(t.acItem->Caption(), c.legenda) << c.dadas;
        EXPECT_EQ(scalar(QStringLiteral("select count(*) from FUNCOES")).toInt(), c.funcoes) << c.dadas;
        // One login is opened when permissions were given, none otherwise.
        EXPECT_EQ(op.modalNames.size(), c.dadas ? 1u : 0u);
        // The first case never opens the login, so its queued answer would otherwise be left for
        // the next one.
        op.modals.clear();
        op.modalNames.clear();
    }
}

TEST_F(FormPadrao, PermissionFollowsTheProfileRowAndProfileOneIsAlwaysAllowed)
{
    permissao(kPerfilCaixa, 3, "S");
    permissao(kPerfilCaixa, 4, "N");
    permissao(kPerfilGerente, 3, "s");
    // Profile 1 passes for tag 4 without a row and even for tag 0. Other profiles need a row
    // holding a capital S, so the lowercase one for the manager is refused.
    struct Caso { int perfil; int tag; bool esperado; } casos[] = {
        {kPerfilCaixa, 3, true}, {kPerfilCaixa, 4, false}, {kPerfilCaixa, 5, false}, // no row: denied
        {kPerfilGerente, 3, false},                                                     // only "S" allows
        {kPerfilAdmin, 4, true}, {kPerfilAdmin, 0, true}, {kPerfilCaixa, 0, false},
    };
    for (const Caso& c : casos)
        EXPECT_EQ(d->Permissoes().VerificaFuncao(c.tag, c.perfil), c.esperado) << c.perfil << "/" << c.tag;

    // SalvarFuncao changes an existing row: N becomes S for function 4, while function 5 has no
    // row and stays denied.
    d->Permissoes().SalvarFuncao(4, kPerfilCaixa, QStringLiteral("S"));
    EXPECT_TRUE(d->Permissoes().VerificaFuncao(4, kPerfilCaixa));
    d->Permissoes().SalvarFuncao(5, kPerfilCaixa, QStringLiteral("S")); // never inserts
    EXPECT_FALSE(d->Permissoes().VerificaFuncao(5, kPerfilCaixa));
    EXPECT_EQ(d->Permissoes().RetornaPerfilUsuario(3), kPerfilGerente);
    // An unknown user answers profile 0, not an error.
    EXPECT_EQ(d->Permissoes().RetornaPerfilUsuario(99), 0);
}

TEST_F(FormPadrao, AllowedActionsRunAtOnceAndProfileOneIsNeverAsked)
{
    permissao(kPerfilCaixa, 3, "S");
    TelaTeste t(kPerfilCaixa, d.get());
    t.show();
    t.acCancelar->trigger();
    EXPECT_EQ(t.cancelou, 1);
    // An allowed action runs with itself as sender, unlike a released one, which runs through its
    // saved copy.
    EXPECT_EQ(t.remetente, t.acCancelar);

    TelaTeste adm(kPerfilAdmin, d.get());
    adm.show();
    adm.acItem->trigger();
    adm.acTroca->trigger();
    EXPECT_EQ(adm.cancelouItem, 1);
    EXPECT_EQ(adm.trocou, 1);
    // Covers both screens: neither the permitted till operator nor profile 1 was asked for a
    // login.
    EXPECT_TRUE(op.modalNames.empty());
}

TEST_F(FormPadrao, DeniedActionRunsOnlyAfterReleaseByAUserWhoseProfileHasIt)
{
    permissao(kPerfilCaixa, 3, "N");
    permissao(kPerfilGerente, 3, "S");
    TelaTeste t(kPerfilCaixa, d.get());
    t.show();

    // Queues the login that the next trigger will open; the manager's profile has function 3.
    op.modals.push_back(entrar(QStringLiteral("gerente"), QStringLiteral("ger3")));
    t.acCancelar->trigger();
    ASSERT_EQ(op.modalNames, std::vector<QString>{QStringLiteral("FormLogin")});
    EXPECT_EQ(t.cancelou, 1);
    // Typed in lowercase, but the screen reports the name in capitals.
    EXPECT_EQ(t.liberadoPor, QStringLiteral("GERENTE")); // readable by the released code
    EXPECT_EQ(t.FIDUsuarioLibera, 3);
    EXPECT_NE(t.remetente, t.acCancelar); // the saved copy runs
    EXPECT_TRUE(op.messages.empty());

    const auto log = d->Conexoes().ConnAuditoria.rows(
        QStringLiteral("select FUNCAO, ID_FUNCAO, NOMEUSUARIO, ID_USUARIO, DATA from LOG"));
    // One release writes one audit row, carrying the function's tag and caption and the user who
    // released it, not the operator at the screen.
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].value(0).toString(), QStringLiteral("FUNÇÃO AUTORIZADA: Cancelar CF"));
    EXPECT_EQ(log[0].value(1).toInt(), 3);
    EXPECT_EQ(log[0].value(2).toString(), QStringLiteral("GERENTE"));
    EXPECT_EQ(log[0].value(3).toInt(), 3);
    EXPECT_EQ(log[0].value(4).toDate(), QDate(2026, 1, 2));

    // The next attempt asks again; a user of the same profile is refused.
    op.modals.push_back(entrar(QStringLiteral("caixa"), QStringLiteral("cx2")));
    // The earlier release counted for one run alone. This user's profile has N for function 3, so
    // the login succeeds but the action stays blocked.
    t.acCancelar->trigger();
    EXPECT_EQ(t.cancelou, 1);
    // A refusal clears both release fields, so the manager's name from the first release can't be
    // taken for this attempt.
    EXPECT_EQ(t.FUsuarioLibera, QString());
    EXPECT_EQ(t.FIDUsuarioLibera, 0);
    ASSERT_EQ(op.messages.size(), 1u);
    EXPECT_EQ(op.messages[0].text, QStringLiteral("Acesso negado!"));
    EXPECT_EQ(op.messages[0].title, QStringLiteral("Aviso"));
    EXPECT_EQ(op.messages[0].kind, TExec::MessAviso);
    EXPECT_EQ(linhasLog(), 1);

    // A cancelled login does nothing and says nothing.
    op.modals.push_back(cancelar());
    t.acCancelar->trigger();
    EXPECT_EQ(t.cancelou, 1);
    // Still the one message from the refusal before, and still one audit row below.
    EXPECT_EQ(op.messages.size(), 1u);
    EXPECT_EQ(linhasLog(), 1);
}

TEST_F(FormPadrao, UnnumberedActionIsDeniedButAnAdministratorReleasesIt)
{
    TelaTeste t(kPerfilCaixa, d.get());
    t.show();
    // Nobody can be granted tag 0 by a row, but profile 1 is allowed everything, so its login
    // releases the action.
    op.modals.push_back(entrar(QStringLiteral("admin"), QStringLiteral("adm1")));
    t.acTroca->trigger();
    EXPECT_EQ(t.trocou, 1);
    // A release of an unnumbered action is audited too.
    EXPECT_EQ(linhasLog(), 1);
}

TEST_F(FormPadrao, StoredHotkeysBecomeShortcutsAndCaptionSuffixesOnce)
{
    d->Permissoes().CadastrarFuncao(4, 1, QStringLiteral("Cancelar Item"));
    d->Permissoes().CadastrarFuncao(3, 1, QStringLiteral("Cancelar CF"));
    // The last argument tells whether Ctrl belongs to the hotkey: 116 with S gives Ctrl+F5, while
    // 113 with N gives plain F2 in the other tests.
    d->Permissoes().SalvarTecla(4, 116, QStringLiteral("S"));
    d->Permissoes().SalvarTecla(3, 0, QStringLiteral("N"));
    permissao(kPerfilCaixa, 4, "S");
    TelaTeste t(kPerfilCaixa, d.get());
    t.show();
    EXPECT_EQ(t.acItem->Caption(), QStringLiteral("Cancelar Item - Ctrl+F5"));
    EXPECT_EQ(t.acItem->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_F5));
    EXPECT_EQ(t.acCancelar->Caption(), QStringLiteral("Cancelar CF - ")); // key 0: suffix, no shortcut
    EXPECT_TRUE(t.acCancelar->shortcut().isEmpty());
    EXPECT_EQ(t.acTroca->Caption(), QStringLiteral("Troca Mercadoria"));

    // Another operator: the pass runs again from the designed actions.
    t.FPerfil = kPerfilAdmin;
    t.RegistrarFuncoes();
    // Had the second pass started from the changed caption, the suffix would appear twice.
    EXPECT_EQ(t.acItem->Caption(), QStringLiteral("Cancelar Item - Ctrl+F5"));
    // Still three copies, not six: the pass replaces them instead of adding to them.
    EXPECT_EQ(t.FActionmanagerCopy.size(), 3);
    t.acCancelar->trigger(); // allowed for profile 1: no release asked
    EXPECT_EQ(t.cancelou, 1);
    // Back to the till profile, which has no row for function 3, so the check must return and ask
    // again.
    t.FPerfil = kPerfilCaixa;
    t.RegistrarFuncoes();
    op.modals.push_back(cancelar());
    t.acCancelar->trigger();
    EXPECT_EQ(t.cancelou, 1);
    // One dialog over the whole test, from the last trigger.
    EXPECT_EQ(op.modalNames.size(), 1u);
}

TEST_F(FormPadrao, F1ListsTheActionsWithTheirHotkeys)
{
    d->Permissoes().CadastrarFuncao(4, 1, QStringLiteral("Cancelar Item"));
    d->Permissoes().SalvarTecla(4, 113, QStringLiteral("N"));
    TelaTeste t(kPerfilAdmin, d.get());
    t.show();
    std::vector<QStringList> linhas;
    // Runs in place of the operator while the dialog is open, and collects the grid's rows for the
    // comparison after it has closed.
    op.modals.push_back([&](QDialog* dlg) {
        dlg->show();
        auto* g = dlg->findChild<QTableView*>(QStringLiteral("GridFuncao"));
        // An ASSERT can't be used in a lambda that returns a value, so the loop below tests g
        // itself.
        EXPECT_NE(g, nullptr);
        const auto texto = [g](int i, int c) { return g->model()->index(i, c).data().toString(); };
        for (int i = 0; g && i < g->model()->rowCount(); ++i)
            linhas.push_back({texto(i, 0), texto(i, 1), texto(i, 2)});
        EXPECT_EQ(dlg->findChild<QLabel*>(QStringLiteral("LabelTitulo"))->text(), QStringLiteral("Atalhos"));
        return int(QDialog::Rejected);
    });
    tecla(t.edt1, Qt::Key_F1);
    ASSERT_EQ(op.modalNames, std::vector<QString>{QStringLiteral("FormAtalhos")});
    // Rows follow the order in which the actions were added, not their tags, so the unnumbered one
    // comes last. The caption already carries the hotkey suffix.
    const std::vector<QStringList> esperado{
        {QStringLiteral("3"), QStringLiteral("Cancelar CF"), QString()},
        {QStringLiteral("4"), QStringLiteral("Cancelar Item - F2"), QStringLiteral("F2")},
        {QStringLiteral("0"), QStringLiteral("Troca Mercadoria"), QString()},
    };
    EXPECT_EQ(linhas, esperado);

    TelaTeste semAcoes(kPerfilAdmin, d.get(), false);
    semAcoes.show();
    // A screen without actions has nothing to list, so F1 opens no dialog and the count stays at
    // one.
    tecla(semAcoes.edt1, Qt::Key_F1);
    EXPECT_EQ(op.modalNames.size(), 1u);
}

TEST_F(FormPadrao, EnterMovesToTheNextControlAndEscCloses)
{
    TelaTeste t(0, d.get(), false);
    t.show();
    // A control has keyboard focus only inside the active window, so hasFocus() would fail without
    // this.
    QApplication::setActiveWindow(&t);
    t.edt1->setFocus();
    ASSERT_TRUE(t.edt1->hasFocus());
    tecla(t.edt1, Qt::Key_Return);
    EXPECT_TRUE(t.edt2->hasFocus());
    // Enter moves the focus but must not close the screen; Esc does that.
    EXPECT_TRUE(t.isVisible());
    tecla(t.edt2, Qt::Key_Escape);
    EXPECT_FALSE(t.isVisible());
}

TEST_F(FormPadrao, LimitReleaseAsksALoginOnlyWhenTheProfileHasNone)
{
    exec(QStringLiteral("update PERFIL set DESCONTOCF = 10 where CODIGO = :p"), {{QStringLiteral("p"), kPerfilCaixa}});
    // Even the administrator's profile has no limit here, so profile 1 gets no exception and has
    // to ask for a login.
    exec(QStringLiteral("update PERFIL set DESCONTOCF = 0 where CODIGO = :p"), {{QStringLiteral("p"), kPerfilAdmin}});
    exec(QStringLiteral("update PERFIL set DESCONTOCF = 25 where CODIGO = :p"), {{QStringLiteral("p"), kPerfilGerente}});
    // Both start with leftovers, to show that the call clears them when no release was needed.
    int id = -1;
    QString nome = QStringLiteral("x");
    EXPECT_DOUBLE_EQ(d->Permissoes().ValidaLiberacao(QStringLiteral("DESCONTOCF"), kPerfilCaixa, id, nome), 10.0);
    EXPECT_EQ(id, 0);
    EXPECT_TRUE(nome.isEmpty());
    EXPECT_TRUE(op.modalNames.empty());

    op.modals.push_back(entrar(QStringLiteral("GERENTE"), QStringLiteral("ger3")));
    // The answer is the limit of the user who logged in, 25, and id and nome tell who that was.
    EXPECT_DOUBLE_EQ(d->Permissoes().ValidaLiberacao(QStringLiteral("DESCONTOCF"), kPerfilAdmin, id, nome), 25.0);
    EXPECT_EQ(id, 3);
    EXPECT_EQ(nome, QStringLiteral("GERENTE"));

    op.modals.push_back(entrar(QStringLiteral("ADMIN"), QStringLiteral("adm1")));
    // The login is valid, but that user's own limit is 0 as well, so the release is refused with a
    // message.
    EXPECT_LE(d->Permissoes().ValidaLiberacao(QStringLiteral("DESCONTOCF"), kPerfilAdmin, id, nome), 0.0);
    EXPECT_EQ(op.lastText(), QStringLiteral("Acesso negado!"));

    op.messages.clear();
    op.modals.push_back(cancelar());
    // A cancelled login also gives no limit, but without a message, and it resets the id left by
    // the logins before.
    EXPECT_LE(d->Permissoes().ValidaLiberacao(QStringLiteral("ACRESCIMOCF"), kPerfilAdmin, id, nome), 0.0);
    EXPECT_EQ(id, 0);
    EXPECT_TRUE(op.messages.empty());

    // The column name goes into the statement: only the limit columns pass.
    EXPECT_THROW(d->Permissoes().ValidaLiberacao(QStringLiteral("DESCONTOCF from PERFIL; --"), kPerfilCaixa, id, nome),
                 std::invalid_argument);
}
