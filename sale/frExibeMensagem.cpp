/*
 * Shows the operator a message with an OK button and, when TempoEspera is positive at the show,
 * closes itself with result 1 once the wait runs out. The show fixes a deadline on the clock; a
 * one-second timer compares against it and writes the seconds left on the button. A mouse press on
 * the message or the dialog's background stops the count, and the dialog then waits for OK.
 */
#include "sale/frExibeMensagem.h"

#include "core/ValoresEstacao.h"
#include "core/uFuncoes.h"
#include "platform/Clock.h"
#include "platform/Timer.h"

#include <QFontMetrics>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

TFormExibeMensagem::TFormExibeMensagem(QWidget* parent, const TValoresEstacao* cores) : QDialog(parent), cores_(cores)
{
    setObjectName(QStringLiteral("FormExibeMensagem"));
    auto* lay = new QVBoxLayout(this);
    auto* lTitulo = new QLabel(this);
    lTitulo->setTextFormat(Qt::PlainText); // texts of the card libraries, never markup
    lTitulo->setObjectName(QStringLiteral("lblTituloForm"));
    lTitulo->hide();
    lay->addWidget(lTitulo);
    pnlCentral_ = new QFrame(this);
    pnlCentral_->setObjectName(QStringLiteral("pnlCentral"));
    auto* lc = new QVBoxLayout(pnlCentral_);
    lMensagem = new QLabel(QStringLiteral("Mensagem ao Operador"), pnlCentral_);
    lMensagem->setTextFormat(Qt::PlainText);
    lMensagem->setObjectName(QStringLiteral("lMensagem"));
    lMensagem->setWordWrap(true);
    lMensagem->setAlignment(Qt::AlignCenter);
    lMensagem->installEventFilter(this);
    lc->addWidget(lMensagem);
    lay->addWidget(pnlCentral_);
    btOK = new QPushButton(QStringLiteral("OK"), this);
    btOK->setObjectName(QStringLiteral("btOK"));
    lay->addWidget(btOK);
    timer_ = new kv::Timer(this);
    timer_->setInterval(1000);
    connect(timer_, &kv::Timer::timeout, this, [this] { tick(); });
    // While the count runs, the first click only stops it and a second one closes with 1; without
    // a count, one click closes.
    connect(btOK, &QPushButton::clicked, this, [this] {
        if (timer_->isActive())
            parar();
        else
            done(1);
    });
}

QString TFormExibeMensagem::Mensagem() const { return lMensagem->text(); }

void TFormExibeMensagem::setMensagem(const QString& m)
{
    lMensagem->setText(m);
    // Only carriage returns add height: two of them with a 16-pixel font give 100 + 2 * 16 = 132.
    // Line feeds alone leave the minimum at 100.
    setMinimumHeight(100 + int(m.count(QLatin1Char('\r'))) * QFontMetrics(font()).height());
}

bool TFormExibeMensagem::ContagemAtiva() const { return timer_->isActive(); }

void TFormExibeMensagem::showEvent(QShowEvent* e)
{
    if (cores_ && !cores_->vCorBase.isEmpty())
        setStyleSheet(QStringLiteral("QDialog, QPushButton { background: %1; color: %2; }")
                          .arg(cores_->vCorBase, cores_->vCorTexto.isEmpty() ? QStringLiteral("black") : cores_->vCorTexto));
    TExec::ArredondaComponentes(pnlCentral_);
    if (TempoEspera > 0) {
        fim_ = kv::clock().elapsedMs() + TempoEspera;
        timer_->start();
    }
    QDialog::showEvent(e);
}

void TFormExibeMensagem::tick()
{
    // Whole seconds, rounded down: with TempoEspera 5000, a tick at 1000 ms leaves 4 and one at
    // 1001 ms leaves 3. Under one second gives 0 and closes, so a wait of 1500 ends at the first
    // tick.
    const qint64 resto = (fim_ - kv::clock().elapsedMs()) / 1000;
    if (resto > 0) {
        btOK->setText(QStringLiteral("OK (%1)").arg(resto));
    } else {
        timer_->stop();
        done(1);
    }
}

void TFormExibeMensagem::parar()
{
    timer_->stop();
    btOK->setText(QStringLiteral("OK"));
}

void TFormExibeMensagem::mousePressEvent(QMouseEvent* e)
{
    parar();
    QDialog::mousePressEvent(e);
}

bool TFormExibeMensagem::eventFilter(QObject* o, QEvent* e)
{
    if (o == lMensagem && e->type() == QEvent::MouseButtonPress)
        parar();
    return QDialog::eventFilter(o, e);
}
