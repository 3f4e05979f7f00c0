/*
 * Runs the login screen and the administrator access behind its "?" button. FormShow lays out the
 * panels from the station's values and checks that one company is registered, and btnEntrarClick
 * checks it again before looking the user up, first by name and then by number. A match is copied
 * without its password into sqlUsuario and the dialog is accepted. The access code path is
 * separate: it asks for a code, compares it with the station's prefix plus the day, and counts
 * wrong tries in state shared by all login forms of the run.
 */
#include "core/uFormLogin.h"

#include "core/CompararSenha.h"
#include "core/UsuarioStore.h"
#include "platform/IniFile.h"
#include "core/OperatorSeam.h"
#include "platform/StationPaths.h"
#include "core/uFormSenha.h"
#include "core/uFuncoes.h"
#include "core/ServicosLoja.h"
#include "core/ValoresEstacao.h"
#include "platform/Clock.h"
#include "platform/DataSet.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>

#include <algorithm>

// Empty until other code fills it, so btnAjudaClick tests it before the call; calling an empty
// std::function throws.
std::function<void()> TFormLogin::AbrirCadEmpresa;

namespace {

// The station's own prefix, kept enciphered in ConfigGeral.ini like the
// connection values. None set (or one that cannot be read) opens nothing:
// there is no prefix built into the program.
QString prefixoAcessoAdm()
{
    kv::IniFile ini(kv::stationPath(QStringLiteral("ConfigGeral.ini")));
    const QString cifrado = ini.readString(QStringLiteral("PDV"), QStringLiteral("ACESSOADM"));
    if (cifrado.isEmpty())
        return {};
    try {
        // Trimming makes a prefix of nothing but blanks count as none set.
        return TExec::Crypt(QStringLiteral("D"), cifrado).trimmed();
    } catch (const EConvertError&) {
        // A value that cannot be deciphered ends up like a missing one, and "?" then reports the
        // access as not configured.
        return {};
    }
}

// Wrong administrator codes in a row in this run, and the moment (on the
// clock's monotonic time) before which "?" asks for none.
struct TentativasAcessoAdm {
    // Goes back to 0 after a right code or through ZerarTentativasAcessoAdm.
    int erradas = 0;
    qint64 bloqueadoAte = 0;
};

TentativasAcessoAdm& tentativasAcessoAdm()
{
    // A static local lives as long as the program, so closing the login form and opening a new one
    // does not shorten a pause.
    static TentativasAcessoAdm t;
    return t;
}

// The pause after the n-th wrong code in a row: 5 s, doubling up to 15 min,
// so that trying codes one after another gets nowhere.
qint64 pausaAcessoAdmMs(int erradas)
{
    constexpr qint64 kPrimeira = 5000;
    constexpr qint64 kMaxima = 15 * 60 * 1000;
    qint64 ms = kPrimeira;
    // One wrong code gives 5000 ms, two 10000, three 20000, eight 640000; nine would give 1280000
    // and is cut to 900000. The test on ms also stops the doubling early, so a large count cannot
    // overflow.
    for (int i = 1; i < erradas && ms < kMaxima; ++i)
        ms *= 2;
    return std::min(ms, kMaxima);
}

// Indexed by vTipoEmpresa, so the order matters and the bound 5 in FormShow must match the number
// of entries.
const char* const kFundos[] = {"LoginLoja.jpg", "LoginPosto.jpg", "LoginRest.jpg", "LoginOfic.jpg", "LoginFarm.jpg"};

QPushButton* botaoBarra(const QString& texto, const QString& nome, QWidget* pai)
{
    auto* b = new QPushButton(texto, pai);
    b->setObjectName(nome);
    b->setFlat(true);
    b->setAutoDefault(false);
    // A click on the bar leaves the keyboard focus in the edit being typed in.
    b->setFocusPolicy(Qt::NoFocus);
    b->setFixedSize(40, 30);
    b->setStyleSheet(QStringLiteral("color: white; border: none;"));
    return b;
}

QLineEdit* campo(const QString& nome, QWidget* pai, int y)
{
    auto* e = new QLineEdit(pai);
    e->setObjectName(nome);
    e->setGeometry(83, y, 298, 40);
    // Tab skips the edits, but setFocus still works, which is how Enter moves between them.
    e->setFocusPolicy(Qt::ClickFocus); // not a tab stop
    e->setStyleSheet(QStringLiteral("font: 16px Tahoma; border: 1px solid #C0C0C0; border-radius: 8px;"));
    return e;
}

} // namespace

// Only the inner controls get their final places here; the outer panels depend on the window size,
// which FormShow settles.
TFormLogin::TFormLogin(TServicosLogin servicos, QWidget* parent)
    : TFormPadrao(parent, Qt::Dialog | Qt::FramelessWindowHint)
    , s_(servicos)
{
    setObjectName(QStringLiteral("FormLogin"));
    setWindowTitle(QStringLiteral("Korvi PDV - Login"));
    resize(1024, 768);

    pnlTopo = new QFrame(this);
    pnlTopo->setObjectName(QStringLiteral("pnlTopo"));
    pnlTopo->setStyleSheet(QStringLiteral("QFrame#pnlTopo { background: black; }"));
    auto* h = new QHBoxLayout(pnlTopo);
    h->setContentsMargins(8, 0, 0, 0);
    LabelTitulo = new QLabel(pnlTopo);
    LabelTitulo->setObjectName(QStringLiteral("LabelTitulo"));
    LabelTitulo->setStyleSheet(QStringLiteral("color: white; font: 19px \"Trebuchet MS\";"));
    LabelTitulo->setMinimumWidth(260);
    h->addWidget(LabelTitulo);
    LabelEmpresa = new QLabel(pnlTopo);
    LabelEmpresa->setObjectName(QStringLiteral("LabelEmpresa"));
    LabelEmpresa->setAlignment(Qt::AlignCenter);
    LabelEmpresa->setStyleSheet(QStringLiteral("color: white; font: 19px \"Trebuchet MS\";"));
    h->addWidget(LabelEmpresa, 1);
    btnAjuda = botaoBarra(QStringLiteral("?"), QStringLiteral("btnAjuda"), pnlTopo);
    btnMinimizar = botaoBarra(QStringLiteral("─"), QStringLiteral("btnMinimizar"), pnlTopo);
    btnFechar = botaoBarra(QStringLiteral("X"), QStringLiteral("btnFechar"), pnlTopo);
    h->addWidget(btnAjuda);
    h->addWidget(btnMinimizar);
    h->addWidget(btnFechar);

    PanelCor = new QFrame(this);
    PanelCor->setObjectName(QStringLiteral("PanelCor"));
    Panel3 = new QFrame(this);
    Panel3->setObjectName(QStringLiteral("Panel3"));
    Image3 = new QLabel(Panel3);
    Image3->setObjectName(QStringLiteral("Image3"));
    Image3->setScaledContents(true);

    PanelFormulario = new QFrame(this);
    PanelFormulario->setObjectName(QStringLiteral("PanelFormulario"));
    PanelFormulario->setStyleSheet(QStringLiteral("QFrame#PanelFormulario { background: white; border: 2px solid #D0D0D0; }"));
    ImageLogo = new QLabel(PanelFormulario);
    ImageLogo->setObjectName(QStringLiteral("ImageLogo"));
    ImageLogo->setGeometry(83, 30, 298, 113);
    ImageLogo->setAlignment(Qt::AlignCenter);
    lbl1 = new QLabel(QStringLiteral("USUÁRIO"), PanelFormulario);
    lbl1->setObjectName(QStringLiteral("lbl1"));
    lbl1->setGeometry(83, 170, 298, 20);
    edtUsuario = campo(QStringLiteral("edtUsuario"), PanelFormulario, 192);
    lbl2 = new QLabel(QStringLiteral("SENHA"), PanelFormulario);
    lbl2->setObjectName(QStringLiteral("lbl2"));
    lbl2->setGeometry(83, 250, 298, 20);
    edtSenha = campo(QStringLiteral("edtSenha"), PanelFormulario, 272);
    edtSenha->setEchoMode(QLineEdit::Password);

    PanelEntrar = new QFrame(PanelFormulario);
    PanelEntrar->setObjectName(QStringLiteral("PanelEntrar"));
    PanelEntrar->setGeometry(83, 360, 115, 49);
    PanelEntrar->setStyleSheet(QStringLiteral("background: #04B431;"));
    btnEntrar = new QPushButton(QStringLiteral("ENTRAR"), PanelEntrar);
    btnEntrar->setObjectName(QStringLiteral("btnEntrar"));
    btnEntrar->setGeometry(0, 0, 115, 49);
    btnEntrar->setFlat(true);
    btnEntrar->setAutoDefault(false);
    btnEntrar->setStyleSheet(QStringLiteral("color: white; font-weight: bold; border: none;"));
    PanelCancelar = new QFrame(PanelFormulario);
    PanelCancelar->setObjectName(QStringLiteral("PanelCancelar"));
    PanelCancelar->setGeometry(266, 360, 115, 49);
    PanelCancelar->setStyleSheet(QStringLiteral("background: #EC1020;"));
    btnCancelar = new QPushButton(QStringLiteral("CANCELAR"), PanelCancelar);
    btnCancelar->setObjectName(QStringLiteral("btnCancelar"));
    btnCancelar->setGeometry(0, 0, 115, 49);
    btnCancelar->setFlat(true);
    btnCancelar->setAutoDefault(false);
    btnCancelar->setStyleSheet(QStringLiteral("color: white; font-weight: bold; border: none;"));

    // The user field takes upper case only.
    connect(edtUsuario, &QLineEdit::textChanged, this, [this](const QString& t) {
        const QString u = t.toUpper();
        // setText emits textChanged again, but the second time the text is already upper case and
        // nothing more happens. The cursor is put back because setText moves it to the end, which
        // would disturb typing in the middle.
        if (u != t) {
            const int pos = edtUsuario->cursorPosition();
            edtUsuario->setText(u);
            edtUsuario->setCursorPosition(pos);
        }
    });
    connect(btnEntrar, &QPushButton::clicked, this, &TFormLogin::btnEntrarClick);
    connect(btnCancelar, &QPushButton::clicked, this, &TFormLogin::btnCancelarClick);
    connect(btnFechar, &QPushButton::clicked, this, &TFormLogin::btnFecharClick);
    connect(btnMinimizar, &QPushButton::clicked, this, &TFormLogin::btnMinimizarClick);
    connect(btnAjuda, &QPushButton::clicked, this, &TFormLogin::btnAjudaClick);
}

void TFormLogin::FormShow()
{
    TFormPadrao::FormShow();
    const TValoresEstacao* v = s_.valores;
    // Both sizes must be positive, otherwise the current size stays, at first the 1024 x 768 of
    // the constructor.
    if (v && v->vLoginWidth > 0 && v->vLoginHeight > 0)
        resize(v->vLoginWidth, v->vLoginHeight);
    pnlTopo->setGeometry(0, 0, width(), 30);
    PanelCor->setGeometry(0, 30, 352, height() - 30);
    // Takes what PanelCor leaves: in a window of 1024 x 768 that is 672 x 738 pixels.
    Panel3->setGeometry(352, 30, width() - 352, height() - 30);
    Image3->setGeometry(0, 0, Panel3->width(), Panel3->height());
    PanelFormulario->setGeometry(207, 111, 465, 557);
    // The form panel spans x 207 to 672 and so covers parts of both PanelCor and Panel3; raising
    // it keeps them from hiding it.
    PanelFormulario->raise();

    // A missing picture leaves the background plain.
    Image3->clear();
    // The range test guards the index into kFundos. A value of 1, for example, loads
    // Imagens/LoginPosto.jpg.
    if (v && v->vTipoEmpresa >= 0 && v->vTipoEmpresa < 5) {
        QPixmap fundo(kv::stationPath(QStringLiteral("Imagens/") + QLatin1String(kFundos[v->vTipoEmpresa])));
        if (!fundo.isNull())
            Image3->setPixmap(fundo);
    }
    LabelTitulo->setText(windowTitle());
    if (v && !v->vCaminhoLogo.isEmpty()) {
        QPixmap logo(v->vCaminhoLogo);
        // Fits the logo into 298 x 113 without distorting it, unlike the background, which is
        // stretched to fill its label.
        if (!logo.isNull())
            ImageLogo->setPixmap(logo.scaled(ImageLogo->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
    }
    // Without station values, or when CorHtml gives no colour, the panel keeps the style it had.
    const QString cor = v ? CorHtml(v->vCorBase) : QString();
    if (!cor.isEmpty())
        PanelCor->setStyleSheet(QStringLiteral("QFrame#PanelCor { background: %1; }").arg(cor));
    TExec::ArredondaComponentes(PanelFormulario);
    TExec::ArredondaComponentes(PanelCancelar);
    TExec::ArredondaComponentes(PanelEntrar);
    edtUsuario->setFocus();
    // The result is not used here: the user is told early, and btnEntrarClick is what refuses the
    // login.
    VerificarEmpresa();
}

bool TFormLogin::VerificarEmpresa()
{
    // A missing dataset counts as no company.
    const std::size_t n = s_.empresa ? s_.empresa->recordCount() : 0;
    if (n == 1) {
        LabelEmpresa->setText(s_.empresa->value(0, QStringLiteral("NOMEFANTASIA")).toString());
        LabelEmpresa->show();
        return true;
    }
    LabelEmpresa->hide();
    TExec::ShowMess(n == 0 ? QStringLiteral("Não Existe Empresa Cadastrada, Favor Configurar")
                           : QStringLiteral("Existe mais que 1 Empresa Cadastrada, Favor Corrigir"),
                    QStringLiteral("Erro"), {QStringLiteral("OK")}, TExec::MessAviso);
    return false;
}

// Overrides the base handler without calling it, so the form-wide key behaviour is switched off
// for this dialog.
void TFormLogin::FormKeyPress(QObject*, QChar&)
{
    // Enter and Esc belong to the two edits here.
}

bool TFormLogin::eventFilter(QObject* o, QEvent* e)
{
    if (e->type() == QEvent::KeyPress && (o == edtUsuario || o == edtSenha)) {
        const int k = static_cast<QKeyEvent*>(e)->key();
        if (k == Qt::Key_Return || k == Qt::Key_Enter) {
            if (o == edtUsuario)
                edtUsuarioKeyPress();
            else
                edtSenhaKeyPress();
            // The key is used up here and goes no further, so one press cannot act twice.
            return true;
        }
    }
    return TFormPadrao::eventFilter(o, e);
}

void TFormLogin::edtUsuarioKeyPress() { edtSenha->setFocus(); }

// With a password typed, Enter presses ENTRAR; with only blanks it goes back to the user field.
// Trimming serves this test alone, and the password is compared as typed.
void TFormLogin::edtSenhaKeyPress()
{
    if (!edtSenha->text().trimmed().isEmpty())
        btnEntrar->click();
    else
        edtUsuario->setFocus();
}

bool TFormLogin::ProcurarUsuario(const std::vector<QSqlRecord>& linhas)
{
    // A user the store has blocked does not log in (nor release anything).
    // The login edit types upper case; names match without case, as on the
    // store's SQL Server, whatever the engine. The password is compared here
    // rather than in the statement, in a time that does not depend on it,
    // and never leaves this function.
    const QString senha = edtSenha->text();
    const QSqlRecord* achado = nullptr;
    // There is no break on purpose of the timing rule above: each row is compared even after a
    // match, and the first match is the one kept.
    for (const QSqlRecord& r : linhas) {
        const QVariant guardada = r.value(QStringLiteral("PASSWORD"));
        // A user without a password never matches, as "PASSWORD = :senha" would not.
        const bool confere = kv::senhasIguais(senha, guardada.toString()) && !guardada.isNull();
        if (confere && !achado)
            achado = &r;
    }
    if (linhas.empty())
        kv::senhasIguais(senha, QString()); // same work whether or not the name exists
    if (!achado)
        return false;
    // Copied because achado points into linhas, which in btnEntrarClick is a temporary that is
    // gone once the condition has been evaluated.
    sqlUsuario = *achado;
    // sqlUsuario is public, so the password field is taken out before the function returns.
    sqlUsuario.remove(sqlUsuario.indexOf(QStringLiteral("PASSWORD")));
    return true;
}

void TFormLogin::btnEntrarClick()
{
    if (!VerificarEmpresa())
        return;
    bool numerico = false;
    const int numero = edtUsuario->text().trimmed().toInt(&numerico);
    // Typed numbers are normalised: "007" becomes "7", in the field as well as in the search by
    // name that follows.
    if (numerico)
        edtUsuario->setText(QString::number(numero));
    // A failed login must not leave the user of an earlier one behind.
    sqlUsuario.clear();
    TUsuarioStore usuarios(*s_.loja);
    // The name goes first, so a user whose name is "7" wins over the user with id 7 if the
    // password fits. The search by id runs only for numeric input and only when the name gave no
    // match.
    if (ProcurarUsuario(usuarios.ParaLoginPorNome(edtUsuario->text()))
        || (numerico && ProcurarUsuario(usuarios.ParaLoginPorId(numero)))) {
        accept();
        return;
    }
    TExec::ShowMess(QStringLiteral("Usuário ou senha inválidos."), QStringLiteral("Aviso"), {QStringLiteral("OK")}, TExec::MessAviso);
    edtSenha->setFocus();
    // Selecting the text lets the next typed character replace the wrong password.
    edtSenha->selectAll();
}

void TFormLogin::btnCancelarClick() { reject(); }

void TFormLogin::btnFecharClick() { reject(); }

void TFormLogin::btnMinimizarClick()
{
    // Minimises the other visible windows of the program too, not just this dialog.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible())
            w->showMinimized();
}

QString TFormLogin::CodigoAcessoAdm(int dia)
{
    const QString prefixo = prefixoAcessoAdm();
    // Without a prefix the result is empty and not the bare day, so that "5" alone is not a code
    // on the 5th. btnAjudaClick refuses an empty code.
    return prefixo.isEmpty() ? QString() : prefixo + QString::number(dia);
}

void TFormLogin::ZerarTentativasAcessoAdm() { tentativasAcessoAdm() = {}; }

// The order of checks matters: a station without a prefix is told so first, then a running pause
// ends the call before the dialog appears. Cancelling the dialog does not count as a wrong try.
void TFormLogin::btnAjudaClick()
{
    if (prefixoAcessoAdm().isEmpty()) {
        TExec::ShowMess(QStringLiteral("Acesso ADM não configurado nesta estação.\n\n"
                                       "Defina o código em ConfigGeral.ini, seção [PDV], chave ACESSOADM (cifrado), "
                                       "ou prepare a estação com \"kv-station init\", que grava um código próprio."),
                        QStringLiteral("Aviso"), {QStringLiteral("OK")}, TExec::MessAviso);
        return;
    }
    TentativasAcessoAdm& tentativas = tentativasAcessoAdm();
    // Both values come from the same monotonic clock, so changing the date or time of the machine
    // does not end a pause.
    const qint64 falta = tentativas.bloqueadoAte - kv::clock().elapsedMs();
    if (falta > 0) {
        // Rounds up to whole seconds: 4200 ms left shows 5 and 1 ms shows 1, so the message does
        // not ask for a wait of 0 seconds.
        TExec::ShowMess(QStringLiteral("Muitas tentativas incorretas. Aguarde %1 segundos para tentar novamente.")
                            .arg((falta + 999) / 1000),
                        QStringLiteral("Aviso"), {QStringLiteral("OK")}, TExec::MessAviso);
        return;
    }
    TPasswordDlg* dlg = TPasswordDlg::Entregue(s_.senhaVendedor);
    if (!dlg)
        return;
    dlg->FVendedor = -1;
    dlg->setWindowTitle(QStringLiteral("Acesso ADM"));
    if (kv::execModal(dlg) != QDialog::Accepted)
        return;
    // The date is refreshed after the dialog closes, so a code confirmed just past midnight is
    // judged by the new day.
    s_.servicos->AtualizaDataHora();
    // The first two characters are read as the day: "05" becomes 5, which is why the code has no
    // leading zero.
    const int dia = s_.servicos->sqlDataHoje.left(2).toInt();
    const QString codigo = CodigoAcessoAdm(dia);
    // The prefix is read again for this code, so it may have become empty since the first check;
    // an empty input would then equal an empty code without the second test.
    const bool confere = kv::senhasIguais(dlg->Password->text(), codigo) && !codigo.isEmpty();
    // Wiped after the comparison whatever the outcome, so the typed code does not stay in the
    // dialog.
    dlg->Password->clear();
    if (!confere) {
        // Counted before the row is written, so that a failing audit
        // database does not lift the pause.
        ++tentativas.erradas;
        // The pause is measured from now, and the count already includes this try: the first wrong
        // code waits 5 s.
        tentativas.bloqueadoAte = kv::clock().elapsedMs() + pausaAcessoAdmMs(tentativas.erradas);
        s_.servicos->Log(QStringLiteral("ACESSO ADM NEGADO: CÓDIGO INCORRETO"), 0, QString(), 0);
        TExec::ShowMess(QStringLiteral("Senha Incorreta Tente Novamente"), QStringLiteral("Erro"), {QStringLiteral("OK")},
                        TExec::MessAviso);
        return;
    }
    // A right code ends the row of wrong ones, so the next mistake starts again at the shortest
    // pause.
    tentativas = {};
    // No access goes unrecorded: a row that cannot be written opens nothing.
    s_.servicos->Log(QStringLiteral("ACESSO ADM LIBERADO"), 0, QString(), 0);
    if (AbrirCadEmpresa)
        AbrirCadEmpresa();
}
