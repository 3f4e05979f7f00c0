/*
 * Gives a dialog its key handling and ties its actions to the permission store. An event filter on
 * the application passes the keys of this window to FormKeyDown and then FormKeyPress before the
 * control gets them. Showing the form runs RegistrarFuncoes, which keeps a copy of an action,
 * applies its stored hotkey and, if the profile is denied, swaps its handler for LiberarAcao. That
 * handler asks for a login through LiberarFuncao and, on success, runs the handler kept in the
 * copy. DefinirPermissoes has to come before the show, because registration reads the pointers
 * then.
 */
#include "core/uFormPadrao.h"

#include "core/ActionManager.h"
#include "core/OperatorSeam.h"
#include "core/Permissoes.h"
#include "core/uFormAtalhos.h"
#include "core/uFormLogin.h"
#include "core/uFuncoes.h"
#include "core/ServicosLoja.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <memory>

TFormPadrao::TFormPadrao(QWidget* parent, Qt::WindowFlags f)
    : QDialog(parent, f)
{
    setObjectName(QStringLiteral("FormPadrao"));
    setWindowTitle(QStringLiteral("FormPadrão"));
    resize(784, 488);
    setStyleSheet(QStringLiteral("TFormPadrao { background: white; }"));
    FPerfil = 0;
    // Key preview: the form sees keys before the focused control.
    qApp->installEventFilter(this);
}

TFormPadrao::~TFormPadrao() { qApp->removeEventFilter(this); }

// Red sits in the low byte, so the bytes come out in reverse order: "$FF8000" gives red 00, green
// 80 and blue FF, hence "#0080ff", and decimal "255" gives "#ff0000". Bits above the low 24 are
// ignored.
QString TFormPadrao::CorHtml(const QString& cor)
{
    const QString c = cor.trimmed();
    bool ok = false;
    const qint64 n = c.startsWith(QLatin1Char('$')) ? qint64(c.mid(1).toUInt(&ok, 16)) : c.toLongLong(&ok, 10);
    // Negative values name system colours, which have no fixed value here.
    if (!ok || n < 0)
        return {};
    const uint v = uint(n);
    return QStringLiteral("#%1%2%3")
        .arg(v & 0xFF, 2, 16, QLatin1Char('0'))
        .arg((v >> 8) & 0xFF, 2, 16, QLatin1Char('0'))
        .arg((v >> 16) & 0xFF, 2, 16, QLatin1Char('0'));
}

// Both out parameters are owned by the bar, itself a child of the form. The button is left
// unconnected: the caller binds its click.
QFrame* TFormPadrao::CriarBarraTitulo(QLabel*& titulo, QPushButton*& fechar, int largura)
{
    auto* barra = new QFrame(this);
    barra->setObjectName(QStringLiteral("pnlTopo"));
    barra->setGeometry(0, 0, largura, 30);
    barra->setStyleSheet(QStringLiteral("QFrame#pnlTopo { background: black; }"));
    auto* h = new QHBoxLayout(barra);
    h->setContentsMargins(8, 0, 0, 0);
    titulo = new QLabel(barra);
    titulo->setObjectName(QStringLiteral("LabelTitulo"));
    titulo->setStyleSheet(QStringLiteral("color: white; font: 19px \"Trebuchet MS\";"));
    h->addWidget(titulo, 1);
    fechar = new QPushButton(QStringLiteral("X"), barra);
    fechar->setObjectName(QStringLiteral("btnFecharTela"));
    fechar->setFlat(true);
    // Neither default button nor focus stop: otherwise the move to the next control on Enter could
    // land on the X.
    fechar->setAutoDefault(false);
    fechar->setFocusPolicy(Qt::NoFocus);
    fechar->setFixedSize(40, 30);
    fechar->setStyleSheet(QStringLiteral("color: white; border: none;"));
    h->addWidget(fechar);
    return barra;
}

void TFormPadrao::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    // Spontaneous shows come from the window system, such as a restore after minimising, and must
    // not register the actions again.
    if (!e->spontaneous())
        FormShow();
}

void TFormPadrao::keyPressEvent(QKeyEvent* e)
{
    // Enter and Esc mean what FormKeyPress makes of them, not the dialog's
    // default button and reject.
    const int k = e->key();
    // Reached when a FormKeyPress override leaves Enter or Esc alone; the base one consumes both
    // in the event filter.
    if (k == Qt::Key_Escape || k == Qt::Key_Return || k == Qt::Key_Enter) {
        e->accept();
        return;
    }
    QDialog::keyPressEvent(e);
}

void TFormPadrao::FormShow() { RegistrarFuncoes(); }

// Keeps bare pointers without taking ownership, so both objects must outlive their use here.
// Either may be null.
void TFormPadrao::DefinirPermissoes(TPermissoes* permissoes, TServicosLoja* servicos)
{
    permissoes_ = permissoes;
    servicosLoja_ = servicos;
}

void TFormPadrao::RegistrarFuncoes()
{
    const auto gerentes = findChildren<TActionManager*>();
    for (TActionManager* gerente : gerentes) {
        FActionmanagerPadrao = gerente;
        for (TAction* acao : gerente->Actions()) {
            TAction* copia = copiaDe_.value(acao);
            // Without this restore a second pass would append the hotkey to the caption twice and
            // leave LiberarAcao bound for an operator who has the permission.
            if (copia) {
                // A second pass (another operator): start again from the
                // action as designed.
                acao->Assign(*copia);
            } else {
                // The copy must be taken before the caption, shortcut and handler change below,
                // since ExecutarAcaoOriginal depends on the handler it holds.
                copia = new TAction(this);
                copia->setObjectName(acao->objectName());
                copia->Assign(*acao);
                FActionmanagerCopy.append(copia);
                copiaDe_.insert(acao, copia);
                addAction(acao); // its shortcut works anywhere on the screen
            }
            if (!permissoes_)
                continue;
            // Registered before the hotkey is added, so the stored description is the plain
            // caption.
            permissoes_->CadastrarFuncao(acao->Tag, acao->GroupIndex, acao->Caption());
            const auto linhas = permissoes_->Tecla(acao->Tag);
            // With no row, or a null key code, the action keeps its designed shortcut and caption.
            if (!linhas.empty() && !linhas.front().value(0).isNull()) {
                const int chave = linhas.front().value(0).toInt();
                const bool ctrl = linhas.front().value(1).toString() == QLatin1String("S");
                acao->setShortcut(kv::shortcutFromVirtualKey(chave, ctrl));
                acao->SetCaption(acao->Caption() + QStringLiteral(" - ") + kv::shortcutText(acao->shortcut()));
            }
            if (FPerfil != 0 && !permissoes_->VerificaFuncao(acao->Tag, FPerfil))
                acao->OnExecute = [this](QObject* s) { LiberarAcao(s); };
        }
    }
}

void TFormPadrao::LiberarAcao(QObject* Sender)
{
    auto* acao = qobject_cast<TAction*>(Sender);
    if (!acao) {
        FUsuarioLibera.clear();
        FIDUsuarioLibera = 0;
        return;
    }
    if (LiberarFuncao(acao->Tag, acao->Caption()))
        ExecutarAcaoOriginal(acao);
}

// The releasing user is cleared first, so a cancelled or refused login leaves no name from an
// earlier release. Cancelling returns false silently; the message is for a completed login whose
// profile lacks the function.
bool TFormPadrao::LiberarFuncao(int tag, const QString& descricao)
{
    FUsuarioLibera.clear();
    FIDUsuarioLibera = 0;
    if (!permissoes_)
        return false;
    bool liberado = false;
    {
        // The inner block destroys the login dialog before the refusal message is shown.
        const std::unique_ptr<TFormLogin> login(new TFormLogin(permissoes_->Login));
        if (kv::execModal(login.get()) != QDialog::Accepted)
            return false;
        const int id = login->sqlUsuario.value(QStringLiteral("ID")).toInt();
        const QString nome = login->sqlUsuario.value(QStringLiteral("NOMEUSUARIO")).toString();
        // The check uses the profile of the user who just logged in, not FPerfil.
        if (permissoes_->VerificaFuncao(tag, permissoes_->RetornaPerfilUsuario(id))) {
            FUsuarioLibera = nome;
            FIDUsuarioLibera = id;
            if (servicosLoja_)
                servicosLoja_->Log(QStringLiteral("FUNÇÃO AUTORIZADA: ") + descricao, tag, nome, id);
            liberado = true;
        }
    }
    if (!liberado)
        TExec::ShowMess(QStringLiteral("Acesso negado!"), QStringLiteral("Aviso"), {QStringLiteral("OK")}, TExec::MessAviso);
    return liberado;
}

// Unlike LiberarFuncao, this answers true when there is no permission store. When no login is
// needed, FUsuarioLibera and FIDUsuarioLibera stay as they were.
bool TFormPadrao::ExigirFuncao(int tag, const QString& descricao)
{
    if (FPerfil == 0 || !permissoes_ || permissoes_->VerificaFuncao(tag, FPerfil))
        return true;
    return LiberarFuncao(tag, descricao);
}

void TFormPadrao::ExecutarAcaoOriginal(TAction* acao)
{
    TAction* copia = copiaDe_.value(acao);
    if (copia && copia->OnExecute) {
        // The handler receives the copy as its sender, not the action on the screen. Calling
        // through a local keeps the callable alive even if the handler replaces OnExecute.
        const TAction::Handler h = copia->OnExecute;
        h(copia);
    }
}

void TFormPadrao::Transparente()
{
    // Layered window with opacity 220 of 255.
    setWindowOpacity(220.0 / 255.0);
}

void TFormPadrao::FormKeyDown(QObject*, int& Key, Qt::KeyboardModifiers)
{
    if (Key != Qt::Key_F1 || !FActionmanagerPadrao)
        return;
    const std::unique_ptr<TFormAtalhos> lista(new TFormAtalhos(nullptr));
    lista->FActionMan = FActionmanagerPadrao;
    kv::execModal(lista.get());
    // Zero tells eventFilter to consume F1. Without an action manager the key goes on to the
    // control.
    Key = 0;
}

void TFormPadrao::FormKeyPress(QObject*, QChar& Key)
{
    if (Key == QChar(13)) {
        Key = QChar(0);
        focusNextChild();
    } else if (Key == QChar(27)) {
        Key = QChar(0);
        close();
    }
}

// Returning true withholds the key from the control. Enter becomes 13, FormKeyPress moves the
// focus and nulls it, so true is returned; a typed "a" comes back unchanged and is delivered. Keys
// without text, such as the arrows, stop after FormKeyDown.
bool TFormPadrao::eventFilter(QObject* o, QEvent* e)
{
    if (e->type() != QEvent::KeyPress) {
        // Any other event ends the delivery of the key already handled.
        if (e->type() == QEvent::ShortcutOverride || e->type() == QEvent::KeyRelease)
            teclaTratada_ = nullptr;
        return QDialog::eventFilter(o, e);
    }
    auto* w = qobject_cast<QWidget*>(o);
    // Being on the application, the filter also sees other windows' keys, which are left alone
    // here. The remembered event is compared by address and not dereferenced, so a stale pointer
    // does no harm.
    if (!w || w->window() != this || e == teclaTratada_)
        return QDialog::eventFilter(o, e);
    // A key the focused control ignores travels up to its parents; it is
    // looked at once.
    teclaTratada_ = e;
    auto* k = static_cast<QKeyEvent*>(e);
    int key = k->key();
    FormKeyDown(this, key, k->modifiers());
    teclaTratada_ = e; // a form the handler ran modally may have cleared it
    if (key == 0)
        return true;
    QChar c;
    if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter)
        c = QChar(13);
    else if (k->key() == Qt::Key_Escape)
        c = QChar(27);
    else if (!k->text().isEmpty())
        c = k->text().at(0);
    else
        return false;
    FormKeyPress(this, c);
    teclaTratada_ = e;
    return c.isNull();
}
