/*
 * Lets the operator choose from a list of options, or shows a message with only the cancel command
 * left, when Operacao is "M". The caller fills the texts, the options and Operacao before the
 * show, because the show picks the page from them. Buttons, function keys and the list end the
 * dialog through done: 1 confirms, 4 goes back and 2 cancels or closes. After a 1, ItemSelecionado
 * tells the row chosen. Keys pressed in the list pass through the event filter first, which also
 * handles digits as shortcuts.
 */
#include "sale/frMenuTEF.h"

#include "core/uFuncoes.h"
#include "core/ValoresEstacao.h"

#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

// An empty base colour keeps the default look, and an empty text colour falls back to black. The
// central panel is rounded in either case.
void aplicaCores(QWidget* w, QWidget* central, const TValoresEstacao* cores)
{
    if (cores && !cores->vCorBase.isEmpty())
        w->setStyleSheet(QStringLiteral("QDialog, QPushButton, #pnlTitulo { background: %1; color: %2; }")
                             .arg(cores->vCorBase, cores->vCorTexto.isEmpty() ? QStringLiteral("black") : cores->vCorTexto));
    TExec::ArredondaComponentes(central);
}

} // namespace

TFormMenuTEF::TFormMenuTEF(QWidget* parent, const TValoresEstacao* cores) : QDialog(parent), cores_(cores)
{
    setObjectName(QStringLiteral("FormMenuTEF"));
    setWindowTitle(QStringLiteral("Operação via TEF"));
    auto* lay = new QVBoxLayout(this);
    lblTitulo_ = new QLabel(this);
    lblTitulo_->setTextFormat(Qt::PlainText); // texts of the card libraries, never markup
    lblTitulo_->setObjectName(QStringLiteral("lblTituloForm"));
    lay->addWidget(lblTitulo_);
    pnlCentral_ = new QFrame(this);
    pnlCentral_->setObjectName(QStringLiteral("pnlCentral"));
    auto* lc = new QVBoxLayout(pnlCentral_);
    paginas_ = new QStackedWidget(pnlCentral_);
    paginas_->setObjectName(QStringLiteral("pgPaginas"));
    auto* pgOpcoes = new QWidget;
    auto* lo = new QVBoxLayout(pgOpcoes);
    pnlTitulo_ = new QLabel(pgOpcoes);
    pnlTitulo_->setTextFormat(Qt::PlainText);
    pnlTitulo_->setObjectName(QStringLiteral("pnlTitulo"));
    pnlTitulo_->setWordWrap(true);
    lbOpcoes_ = new QListWidget(pgOpcoes);
    lbOpcoes_->setObjectName(QStringLiteral("lbOpcoes"));
    lbOpcoes_->installEventFilter(this);
    lo->addWidget(pnlTitulo_);
    lo->addWidget(lbOpcoes_);
    auto* pgMensagem = new QWidget;
    auto* lm = new QVBoxLayout(pgMensagem);
    MemoMen = new QLabel(pgMensagem);
    MemoMen->setTextFormat(Qt::PlainText);
    MemoMen->setObjectName(QStringLiteral("MemoMen"));
    MemoMen->setWordWrap(true);
    MemoMen->setAlignment(Qt::AlignCenter);
    lm->addWidget(MemoMen);
    // The order fixes the page numbers showEvent uses: 0 for the options, 1 for the message.
    paginas_->addWidget(pgOpcoes);
    paginas_->addWidget(pgMensagem);
    lc->addWidget(paginas_);
    lay->addWidget(pnlCentral_);

    auto* botoes = new QHBoxLayout;
    btOK_ = new QPushButton(QStringLiteral("F8 - Confirma"), this);
    btOK_->setObjectName(QStringLiteral("btOK"));
    btVoltar = new QPushButton(QStringLiteral("F7 - Voltar"), this);
    btVoltar->setObjectName(QStringLiteral("btVoltar"));
    btCancelar_ = new QPushButton(QStringLiteral("F9 - Cancelar"), this);
    btCancelar_->setObjectName(QStringLiteral("btCancelar"));
    btFechar_ = new QPushButton(QStringLiteral("X"), this);
    btFechar_->setObjectName(QStringLiteral("btFechar"));
    for (auto* b : {btOK_, btVoltar, btCancelar_, btFechar_}) {
        // Push buttons in a QDialog are auto-default, so without this Enter could press one of
        // them.
        b->setAutoDefault(false);
        botoes->addWidget(b);
    }
    lay->addLayout(botoes);
    connect(btOK_, &QPushButton::clicked, this, [this] { done(1); });
    connect(btVoltar, &QPushButton::clicked, this, [this] { done(4); });
    connect(btCancelar_, &QPushButton::clicked, this, [this] { cancelar(); });
    connect(btFechar_, &QPushButton::clicked, this, [this] { done(2); });
    connect(lbOpcoes_, &QListWidget::itemActivated, this, [this] { done(1); });
    // A single click normally just selects. It confirms only with shortcuts on and when the last
    // key pressed in the list was a digit; otherwise the item has to be activated.
    connect(lbOpcoes_, &QListWidget::itemClicked, this, [this] {
        if (UsaTeclasDeAtalho && digitou_)
            done(1);
    });
}

QString TFormMenuTEF::Titulo() const { return pnlTitulo_->text(); }
void TFormMenuTEF::setTitulo(const QString& t) { pnlTitulo_->setText(t); }

void TFormMenuTEF::setOpcoes(const QStringList& o)
{
    opcoes_ = o;
    // Clearing leaves no current row, so ItemSelecionado gives -1 until a row is set, and stays at
    // -1 for an empty list.
    lbOpcoes_->clear();
    lbOpcoes_->addItems(o);
}

int TFormMenuTEF::ItemSelecionado() const { return lbOpcoes_->currentRow(); }
void TFormMenuTEF::setItemSelecionado(int i) { lbOpcoes_->setCurrentRow(i); }

// In message mode the dialog stays open and the request goes to OnCancelar, if set; whoever runs
// the operation has to end it. In the options it closes with 2.
void TFormMenuTEF::cancelar()
{
    if (Operacao == QLatin1String("M")) {
        if (OnCancelar)
            OnCancelar();
        return;
    }
    done(2);
}

// The heading is copied from the window title here, so a title set after the show does not reach
// it. In the options the first row becomes current, replacing a row set with setItemSelecionado
// before the show.
void TFormMenuTEF::showEvent(QShowEvent* e)
{
    lblTitulo_->setText(windowTitle());
    aplicaCores(this, pnlCentral_, cores_);
    if (Operacao == QLatin1String("M")) {
        pnlTitulo_->setText(QStringLiteral("..."));
        btOK_->setEnabled(false);
        btVoltar->setEnabled(false);
        btFechar_->setEnabled(false);
        paginas_->setCurrentIndex(1);
    } else {
        paginas_->setCurrentIndex(0);
        lbOpcoes_->setFocus();
        if (lbOpcoes_->count() > 0)
            lbOpcoes_->setCurrentRow(0);
        digitou_ = false;
    }
    QDialog::showEvent(e);
}

void TFormMenuTEF::keyPressEvent(QKeyEvent* e)
{
    // F7 and F8 work only in the options and follow their buttons' enabled state, so disabling
    // btVoltar also blocks its key. F9 works in both modes. Escape is kept from QDialog, which
    // would close the dialog with 0.
    const bool opcoes = Operacao != QLatin1String("M");
    if (e->key() == Qt::Key_F8 && opcoes && btOK_->isEnabled())
        done(1);
    else if (e->key() == Qt::Key_F7 && opcoes && btVoltar->isEnabled())
        done(4);
    else if (e->key() == Qt::Key_F9)
        cancelar();
    else if (e->key() == Qt::Key_Escape)
        e->ignore();
    else
        QDialog::keyPressEvent(e);
}

bool TFormMenuTEF::eventFilter(QObject* o, QEvent* e)
{
    if (o == lbOpcoes_ && e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        const QString t = k->text();
        // Renewed by each key press in the list, so an arrow key after a digit turns the click
        // shortcut off again.
        digitou_ = !t.isEmpty() && t.at(0).isDigit();
        // Consumed here so the list does not also activate the item and call done a second time.
        // It confirms even with no current row.
        if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
            done(1);
            return true;
        }
        // Passed straight to the dialog's handler and consumed, so the list cannot act on them and
        // they are not handled twice.
        if (k->key() == Qt::Key_F7 || k->key() == Qt::Key_F8 || k->key() == Qt::Key_F9) {
            keyPressEvent(k);
            return true;
        }
        if (digitou_) {
            // A digit picks the option that starts with it.
            for (int i = 0; i < lbOpcoes_->count(); ++i) {
                // Only the first character counts and the first match wins: with "1 - A" and "10 -
                // B" in that order, the key 1 picks row 0. A digit without a match is swallowed
                // and the selection stays.
                if (lbOpcoes_->item(i)->text().startsWith(t.at(0))) {
                    lbOpcoes_->setCurrentRow(i);
                    if (UsaTeclasDeAtalho)
                        done(1);
                    return true;
                }
            }
            return true;
        }
    }
    return QDialog::eventFilter(o, e);
}
