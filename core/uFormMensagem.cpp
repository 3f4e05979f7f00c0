/*
 * Builds the message box: an icon, a title, a scrollable text and a row of buttons made to order.
 * The constructor creates the fixed parts with the icons hidden, then Preparar picks an icon by
 * type, fills in the texts and adds one button per caption. Each button carries its index, which
 * DoButtonClick stores in tag_ as the answer before closing the box. Two timers change the
 * window's opacity; the constructor starts only the fade-in.
 */
#include "core/uFormMensagem.h"
#include "core/uFuncoes.h"
#include "platform/Timer.h"

#include <QApplication>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QTextEdit>
#include <QVBoxLayout>

namespace {
constexpr int kLargura = 600;
constexpr int kAltura = 300;
constexpr int kAlturaBaixo = 70;
// The gap left around the inner panels, through which the black of Panel1 shows as a thin frame.
constexpr int kMargemPanel1 = 3;

// The four icons share one place and start hidden, so only the one that Preparar shows is seen.
QLabel* figura(QWidget* parent, const char* name, QStyle::StandardPixmap px)
{
    auto* l = new QLabel(parent);
    l->setObjectName(QLatin1String(name));
    l->setGeometry(3, 50, 124, 100);
    l->setAlignment(Qt::AlignCenter);
    l->setPixmap(QApplication::style()->standardIcon(px).pixmap(96, 96));
    l->hide();
    return l;
}
} // namespace

TFormMensagem::TFormMensagem(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("FormMensagem"));
    setFixedSize(kLargura, kAltura);
    // One fade step below opaque, so FadeInTimer has very little left to do.
    setWindowOpacity(240.0 / 255.0);
    setStyleSheet(QStringLiteral("TFormMensagem { background: white; }"));

    pnlTopo = new QFrame(this);
    pnlTopo->setObjectName(QStringLiteral("pnlTopo"));
    pnlTopo->setGeometry(0, 0, kLargura, 30);
    pnlTopo->setStyleSheet(QStringLiteral("background: black;"));
    Label1 = new QLabel(QStringLiteral("Mensagem"), pnlTopo);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(8, 0, 300, 30);
    Label1->setStyleSheet(QStringLiteral("color: white; font: bold 16px 'Trebuchet MS';"));

    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setGeometry(0, 30, kLargura, kAltura - 30);
    Panel1->setStyleSheet(QStringLiteral("QFrame#Panel1 { background: black; }"));

    PanelIcone = new QFrame(Panel1);
    PanelIcone->setObjectName(QStringLiteral("PanelIcone"));
    // The height is 300 - 30 - 70 - 6 = 194, so the panel ends at 197, exactly where PanelBaixo
    // begins.
    PanelIcone->setGeometry(kMargemPanel1, kMargemPanel1, 130, kAltura - 30 - kAlturaBaixo - 2 * kMargemPanel1);
    PanelIcone->setStyleSheet(QStringLiteral("background: white;"));
    imgErro = figura(PanelIcone, "imgErro", QStyle::SP_MessageBoxCritical);
    imgPergunta = figura(PanelIcone, "imgPergunta", QStyle::SP_MessageBoxQuestion);
    imgConfirma = figura(PanelIcone, "imgConfirma", QStyle::SP_DialogApplyButton);
    imgAviso = figura(PanelIcone, "imgAviso", QStyle::SP_MessageBoxWarning);

    PanelMensagem = new QFrame(Panel1);
    PanelMensagem->setObjectName(QStringLiteral("PanelMensagem"));
    PanelMensagem->setGeometry(130 + kMargemPanel1, kMargemPanel1, kLargura - 130 - 2 * kMargemPanel1,
                               kAltura - 30 - kAlturaBaixo - 2 * kMargemPanel1);
    PanelMensagem->setStyleSheet(QStringLiteral("background: white;"));
    auto* lay = new QVBoxLayout(PanelMensagem);
    lay->setContentsMargins(15, 15, 10, 0);
    LabelTitulo = new QLabel(PanelMensagem);
    LabelTitulo->setObjectName(QStringLiteral("LabelTitulo"));
    LabelTitulo->setFixedHeight(25);
    LabelTitulo->setStyleSheet(QStringLiteral("color: black; font: bold 19px 'Museo Sans 500';"));
    lay->addWidget(LabelTitulo);
    ScrollBox1 = new QScrollArea(PanelMensagem);
    ScrollBox1->setObjectName(QStringLiteral("ScrollBox1"));
    ScrollBox1->setFrameShape(QFrame::NoFrame);
    ScrollBox1->setWidgetResizable(true);
    MemoMensagem = new QTextEdit;
    MemoMensagem->setObjectName(QStringLiteral("MemoMensagem"));
    MemoMensagem->setReadOnly(true);
    MemoMensagem->setFrameShape(QFrame::NoFrame);
    // Keeps the keyboard focus on the buttons, so Enter answers the box.
    MemoMensagem->setFocusPolicy(Qt::NoFocus);
    MemoMensagem->setStyleSheet(QStringLiteral("color: black; font: 16px 'Museo Sans 500';"));
    // The scroll area takes ownership of the edit, which was created without a parent.
    ScrollBox1->setWidget(MemoMensagem);
    lay->addWidget(ScrollBox1);

    PanelBaixo = new QFrame(Panel1);
    PanelBaixo->setObjectName(QStringLiteral("PanelBaixo"));
    PanelBaixo->setGeometry(kMargemPanel1, kAltura - 30 - kAlturaBaixo - kMargemPanel1,
                            kLargura - 2 * kMargemPanel1, kAlturaBaixo);
    PanelBaixo->setStyleSheet(QStringLiteral("background: #F2F2F2;"));

    // A hidden pattern: Preparar copies its style, cursor and height to the real buttons.
    btnPadrao = new QPushButton(PanelBaixo);
    btnPadrao->setObjectName(QStringLiteral("btnPadrao"));
    btnPadrao->setGeometry(0, 15, 110, 40);
    btnPadrao->setCursor(Qt::PointingHandCursor);
    btnPadrao->setStyleSheet(QStringLiteral("font: 13px 'Museo Sans 500';"));
    btnPadrao->hide();

    FadeIn = new kv::Timer(this);
    FadeIn->setObjectName(QStringLiteral("FadeIn"));
    FadeIn->setInterval(15);
    connect(FadeIn, &kv::Timer::timeout, this, &TFormMensagem::FadeInTimer);
    FadeOut = new kv::Timer(this);
    FadeOut->setObjectName(QStringLiteral("FadeOut"));
    FadeOut->setInterval(15);
    connect(FadeOut, &kv::Timer::timeout, this, &TFormMensagem::FadeOutTimer);
    FadeIn->start();
}

// Call it once per box and before showing it. It adds to botoes_ and hides no icon shown earlier,
// and a child widget added to a visible parent stays hidden until it is shown itself.
void TFormMensagem::Preparar(const QString& mensagem, const QString& titulo, const QStringList& botoes, int tipo)
{
    switch (tipo) {
    case TExec::MessAviso:
    case TExec::MessAtencao: imgAviso->show(); break;
    case TExec::MessPergunta: imgPergunta->show(); break;
    case TExec::MessConfirma: imgConfirma->show(); break;
    case TExec::MessError: {
        imgErro->show();
        QFont f = MemoMensagem->font();
        f.setBold(true);
        MemoMensagem->setFont(f);
        MemoMensagem->setStyleSheet(QStringLiteral("color: black; font: bold 16px 'Museo Sans 500';"));
        break;
    }
    default: break;
    }
    LabelTitulo->setText(titulo);
    MemoMensagem->setPlainText(mensagem);

    const int n = int(botoes.size());
    // The longest caption sets the width of all buttons, with 15 characters as the least.
    int largura = 15;
    for (const QString& b : botoes)
        largura = std::max(largura, int(b.size()));
    // Estimates 9 pixels per character and button. For "Sim" and "Não", largura is 15 and x is
    // (600 - 270) / 2 = 165; the buttons are 120 wide with a gap of 5, so they span 165 to 410,
    // roughly centred.
    int x = (kLargura - 9 * largura * n) / 2;
    // In form coordinates: 300 - 70 - 3 + 15 = 242, which is 15 pixels below the top of PanelBaixo
    // at 227.
    const int y = kAltura - kAlturaBaixo - kMargemPanel1 + 15;
    for (int i = 0; i < n; ++i) {
        // Placed on the form itself, over the strip, as the layout rule says.
        auto* b = new QPushButton(botoes.at(i), this);
        b->setObjectName(QStringLiteral("btn%1").arg(i));
        b->setStyleSheet(btnPadrao->styleSheet());
        b->setCursor(btnPadrao->cursor());
        b->setFocusPolicy(Qt::StrongFocus);
        b->setAutoDefault(true);
        b->setGeometry(x, y, 8 * largura, btnPadrao->height());
        // The position in the list is the answer, so the order of captions is part of what the
        // caller relies on.
        b->setProperty("Tag", i);
        connect(b, &QPushButton::clicked, this, &TFormMensagem::DoButtonClick);
        b->raise();
        botoes_ << b;
        x += b->width() + 5;
    }
    // Enter picks the first caption; with an empty list there is no button to prepare.
    if (!botoes_.isEmpty()) {
        botoes_.first()->setDefault(true);
        botoes_.first()->setFocus();
    }
    // No button index yet; it stays 99 if the box closes without a click on one.
    tag_ = 99;
}

// Ends as accepted for each button, "Não" included, so the answer has to be read from tag_ and not
// from the dialog result.
void TFormMensagem::DoButtonClick()
{
    if (auto* b = qobject_cast<QPushButton*>(sender()))
        tag_ = b->property("Tag").toInt();
    accept();
}

void TFormMensagem::keyPressEvent(QKeyEvent* e)
{
    // The box has no key handling of its own: Esc leaves it open.
    if (e->key() == Qt::Key_Escape) {
        e->accept();
        return;
    }
    // Other keys keep the usual dialog behaviour, such as Enter pressing the default button.
    QDialog::keyPressEvent(e);
}

void TFormMensagem::FadeInTimer()
{
    const double o = windowOpacity() + 15.0 / 255.0;
    // Stops at full opacity, otherwise the timer would go on firing while the box is open.
    if (o >= 1.0) {
        setWindowOpacity(1.0);
        FadeIn->stop();
    } else {
        setWindowOpacity(o);
    }
}

// Takes 15/255 off at each tick, so from opaque it needs about 17 ticks of 15 ms, a quarter of a
// second, and then closes the box. The value is held at 0 for the window, while the test uses the
// raw result.
void TFormMensagem::FadeOutTimer()
{
    const double o = windowOpacity() - 15.0 / 255.0;
    setWindowOpacity(std::max(0.0, o));
    if (o <= 0.0)
        close();
}
