/*
 * Asks for a password in a frameless dialog that draws its own title bar and clears its field
 * whenever it is shown. Confirming with FVendedor at -1 accepts at once and leaves the text in
 * Password for the caller; otherwise the text is compared with the password stored for that
 * salesperson. A mismatch keeps the dialog open for another try. The caller sets FVendedor and the
 * window title before showing the dialog.
 */
#include "core/uFormSenha.h"

#include "core/CompararSenha.h"
#include "core/VendedorStore.h"
#include "core/uFuncoes.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

TPasswordDlg::TPasswordDlg(kv::db::Connection& loja, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), loja_(loja)
{
    setObjectName(QStringLiteral("PasswordDlg"));
    setWindowTitle(QStringLiteral("Informe a Senha"));
    setFixedSize(298, 161);
    auto* barra = new QFrame(this);
    barra->setObjectName(QStringLiteral("pnlTopo"));
    barra->setGeometry(0, 0, 298, 30);
    // The selector names the bar itself: a QLabel is a QFrame too, so a plain QFrame rule would
    // also paint the title label.
    barra->setStyleSheet(QStringLiteral("QFrame#pnlTopo { background: black; }"));
    auto* h = new QHBoxLayout(barra);
    h->setContentsMargins(8, 0, 0, 0);
    LabelTitulo = new QLabel(barra);
    LabelTitulo->setObjectName(QStringLiteral("LabelTitulo"));
    LabelTitulo->setStyleSheet(QStringLiteral("color: white; font: 16px \"Trebuchet MS\";"));
    h->addWidget(LabelTitulo, 1);
    btnFecharTela = new QPushButton(QStringLiteral("X"), barra);
    btnFecharTela->setObjectName(QStringLiteral("btnFecharTela"));
    btnFecharTela->setFlat(true);
    btnFecharTela->setAutoDefault(false);
    // Without focus the "X" is skipped by Tab and a click on it does not take the cursor from the
    // field.
    btnFecharTela->setFocusPolicy(Qt::NoFocus);
    btnFecharTela->setStyleSheet(QStringLiteral("color: white; border: none;"));
    h->addWidget(btnFecharTela);

    Password = new QLineEdit(this);
    Password->setObjectName(QStringLiteral("Password"));
    Password->setEchoMode(QLineEdit::Password);
    Password->setGeometry(20, 45, 258, 28);
    // Lets eventFilter see Enter before the field does.
    Password->installEventFilter(this);

    auto* rodape = new QFrame(this);
    rodape->setGeometry(0, 85, 298, 76);
    rodape->setStyleSheet(QStringLiteral("background: #F0F0F0;"));
    btnOK = new QPushButton(QStringLiteral("Confirmar"), rodape);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setGeometry(30, 8, 110, 60);
    btnOK->setFlat(true);
    // With autoDefault off on the three buttons, QDialog has no button to press by itself on
    // Enter; the event filter does it.
    btnOK->setAutoDefault(false);
    btnCancelar = new QPushButton(QStringLiteral("Voltar"), rodape);
    btnCancelar->setObjectName(QStringLiteral("btnCancelar"));
    btnCancelar->setGeometry(158, 8, 110, 60);
    btnCancelar->setFlat(true);
    btnCancelar->setAutoDefault(false);

    connect(btnOK, &QPushButton::clicked, this, &TPasswordDlg::btnOKClick);
    connect(btnCancelar, &QPushButton::clicked, this, &TPasswordDlg::btnCancelarClick);
    connect(btnFecharTela, &QPushButton::clicked, this, &TPasswordDlg::btnFecharTelaClick);
}

TPasswordDlg::~TPasswordDlg() = default;

// Hands back the same pointer and takes no ownership, so a caller can wrap its dialog in this call
// and test the result once.
TPasswordDlg* TPasswordDlg::Entregue(TPasswordDlg* dlg)
{
    if (!dlg)
        TExec::ShowMess(QStringLiteral("Diálogo de senha não disponível."), QStringLiteral("Erro"),
                        {QStringLiteral("OK")}, TExec::MessError);
    return dlg;
}

void TPasswordDlg::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    // The frameless window has no system title bar, so the label repeats the title the caller set,
    // read anew at each show.
    LabelTitulo->setText(windowTitle());
    // The dialog is reused, so the text typed last time must not be there for the next question.
    Password->clear();
    Password->setFocus();
}

void TPasswordDlg::keyPressEvent(QKeyEvent* e)
{
    // Esc does not close this dialog; only "Voltar" and "X" do.
    if (e->key() == Qt::Key_Escape) {
        e->accept();
        return;
    }
    QDialog::keyPressEvent(e);
}

bool TPasswordDlg::eventFilter(QObject* o, QEvent* e)
{
    if (o == Password && e->type() == QEvent::KeyPress) {
        const int k = static_cast<QKeyEvent*>(e)->key();
        if (k == Qt::Key_Return || k == Qt::Key_Enter) {
            // Goes through the button, so Enter and a mouse click take the same path; returning
            // true keeps the key from the field and the dialog.
            btnOK->click();
            return true;
        }
    }
    return QDialog::eventFilter(o, e);
}

void TPasswordDlg::btnOKClick()
{
    // No check is made in this mode: an accepted result only means that the operator confirmed a
    // text.
    if (FVendedor == -1) {
        accept();
        return;
    }
    const std::optional<QString> senha = TVendedorStore(loja_).Senha(FVendedor);
    // An empty SENHA counts as the empty password, as the store's other programs read it.
    const bool confere = senha && kv::senhasIguais(Password->text().toUpper(), senha->toUpper());
    if (!confere) {
        TExec::ShowMess(QStringLiteral("Usuário ou senha inválido!"), QStringLiteral("Erro"), {QStringLiteral("OK")}, TExec::MessAviso);
        Password->setFocus();
        // The wrong text stays selected, so the next key typed replaces it.
        Password->selectAll();
        return;
    }
    accept();
}

void TPasswordDlg::btnCancelarClick() { reject(); }

void TPasswordDlg::btnFecharTelaClick() { reject(); }
