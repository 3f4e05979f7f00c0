/*
 * Shows a wait message whose text alternates once a second between white and the base colour. The
 * timer runs from construction on, also while the box is hidden, and branco_ tells it which colour
 * is showing. When an operator responder is installed, Mostrar and Esconder report to it, and
 * Mostrar then leaves the box unshown.
 */
#include "core/uFormWait.h"
#include "core/OperatorSeam.h"
#include "platform/Timer.h"

#include <QFrame>
#include <QLabel>

TFormWait::TFormWait(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("FormWait"));
    setFixedSize(345, 112);
    Shape1 = new QFrame(this);
    Shape1->setObjectName(QStringLiteral("Shape1"));
    Shape1->setGeometry(0, 0, 345, 112);
    Shape1->setStyleSheet(QStringLiteral("background: #1A1A1A; border: 3px solid white;"));
    LabelMensagem = new QLabel(QStringLiteral("AGUARDE..."), this);
    LabelMensagem->setObjectName(QStringLiteral("LabelMensagem"));
    LabelMensagem->setGeometry(5, 5, 335, 102);
    LabelMensagem->setAlignment(Qt::AlignCenter);
    LabelMensagem->setWordWrap(true);
    LabelMensagem->setStyleSheet(QStringLiteral("color: white; font: bold 27px 'Arial';"));
    TimerPiscar = new kv::Timer(this);
    TimerPiscar->setObjectName(QStringLiteral("TimerPiscar"));
    TimerPiscar->setInterval(1000);
    connect(TimerPiscar, &kv::Timer::timeout, this, &TFormWait::TimerPiscarTimer);
    TimerPiscar->start();
}

void TFormWait::Mostrar(const QString& texto)
{
    // Set before the responder is asked, so the label holds the current text on both paths.
    LabelMensagem->setText(texto);
    if (auto* r = kv::operatorResponder()) {
        r->waitShown(texto);
        return;
    }
    show();
    // Painted now: the work it announces runs before the event loop comes back.
    repaint();
}

void TFormWait::Esconder()
{
    if (auto* r = kv::operatorResponder())
        r->waitHidden();
    // Runs with a responder too; hiding a box that was never shown does nothing.
    hide();
}

// Kept as text and converted at each tick, so a new colour shows at the next change from white.
void TFormWait::SetCorBase(const QString& corBase) { corBase_ = corBase; }

void TFormWait::TimerPiscarTimer()
{
    // The base colour is a Windows colour integer (0x00BBGGRR); a value that is
    // not a number keeps the text white rather than stopping the blink timer.
    QString cor = QStringLiteral("white");
    // From white the next colour is the base colour; from the base colour it is white again.
    if (branco_) {
        bool ok = false;
        // Red is the lowest byte: 255 gives "#ff0000" and 16711680 gives "#0000ff".
        const uint v = corBase_.trimmed().toUInt(&ok);
        if (ok)
            cor = QStringLiteral("#%1%2%3")
                      .arg(v & 0xFF, 2, 16, QLatin1Char('0'))
                      .arg((v >> 8) & 0xFF, 2, 16, QLatin1Char('0'))
                      .arg((v >> 16) & 0xFF, 2, 16, QLatin1Char('0'));
    }
    // Taken from the colour really chosen. After an unreadable base colour it stays true, so each
    // tick tries the conversion again.
    branco_ = cor == QLatin1String("white");
    LabelMensagem->setStyleSheet(QStringLiteral("color: %1; font: bold 27px 'Arial';").arg(cor));
}
