/*
 * Lays out a fixed 586 by 412 splash from top to bottom: picture area with the product name, thin
 * progress bar, and a black panel with status text, download bar and logo. The constructor makes
 * the widgets with their default look. FormShow then applies the station's logo and base colour,
 * and is an ordinary method that the owner calls, not a reaction to the show event.
 */
#include "core/uFormSplash.h"

#include <QFrame>
#include <QLabel>
#include <QPixmap>
#include <QProgressBar>

TFormSplash::TFormSplash(QWidget* parent)
    : QDialog(parent, Qt::SplashScreen | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("FormSplash"));
    setFixedSize(586, 412);
    setFont(QFont(QStringLiteral("Tahoma"), 8));
    // The class name in the rule keeps the dark background on the dialog and off its child
    // widgets.
    setStyleSheet(QStringLiteral("TFormSplash { background: #202020; }"));

    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    // The three bands fill the height exactly: 334 for the picture, 5 for the bar and 73 for the
    // panel make 412.
    Image1->setGeometry(0, 0, 586, 334);
    Image1->setScaledContents(true);
    Image1->setStyleSheet(QStringLiteral("background: #303a46;"));

    Label3 = new QLabel(QStringLiteral("KORVI"), this);
    Label3->setObjectName(QStringLiteral("Label3"));
    Label3->setGeometry(16, 8, 330, 80);
    Label3->setStyleSheet(QStringLiteral("color: white; font: bold 53px 'Arial Black';"));
    Label4 = new QLabel(QStringLiteral("PDV"), this);
    Label4->setObjectName(QStringLiteral("Label4"));
    Label4->setGeometry(16, 80, 200, 80);
    Label4->setStyleSheet(QStringLiteral("color: white; font: bold 53px 'Arial Black';"));

    GCont = new QProgressBar(this);
    GCont->setObjectName(QStringLiteral("GCont"));
    GCont->setGeometry(0, 334, 586, 5);
    GCont->setTextVisible(false);
    // The bar counts in percent, from 0 to 100.
    GCont->setRange(0, 100);

    PanelTopo = new QFrame(this);
    PanelTopo->setObjectName(QStringLiteral("PanelTopo"));
    PanelTopo->setGeometry(0, 339, 586, 73);
    // Selected by object name, because a plain QFrame rule would also match the labels inside,
    // which are QFrames.
    PanelTopo->setStyleSheet(QStringLiteral("QFrame#PanelTopo { background: black; }"));
    Label1 = new QLabel(PanelTopo);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(12, 10, 360, 24);
    Label1->setStyleSheet(QStringLiteral("color: white; font-size: 10pt;"));
    ProgressDownload = new QProgressBar(PanelTopo);
    ProgressDownload->setObjectName(QStringLiteral("ProgressDownload"));
    ProgressDownload->setGeometry(12, 44, 353, 6);
    ProgressDownload->setTextVisible(false);
    // Stays hidden until whoever runs a download shows it.
    ProgressDownload->hide();
    panelLogo = new QFrame(PanelTopo);
    panelLogo->setObjectName(QStringLiteral("panelLogo"));
    panelLogo->setGeometry(386, 0, 200, 73);
    panelLogo->setFrameShape(QFrame::Panel);
    panelLogo->setFrameShadow(QFrame::Sunken);
    panelLogo->setStyleSheet(QStringLiteral("background: white;"));
    ImageLogo = new QLabel(panelLogo);
    ImageLogo->setObjectName(QStringLiteral("ImageLogo"));
    // Two pixels less than the panel on each side, so the sunken frame stays visible around the
    // logo.
    ImageLogo->setGeometry(2, 2, 196, 69);
    ImageLogo->setAlignment(Qt::AlignCenter);
}

void TFormSplash::FormShow(const QString& caminhoLogo, const QString& corBase)
{
    // A missing logo or a colour that is not a number leaves the splash as designed.
    if (!caminhoLogo.isEmpty()) {
        QPixmap logo(caminhoLogo);
        if (!logo.isNull())
            ImageLogo->setPixmap(logo.scaled(ImageLogo->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
    }
    QString c = corBase.trimmed();
    bool ok = false;
    // Two spellings are read: "$" followed by hexadecimal digits, or plain decimal, so "$FF" and
    // "255" are the same colour. An empty text fails the conversion and leaves ok false.
    const uint v = c.startsWith(QLatin1Char('$')) ? c.mid(1).toUInt(&ok, 16) : c.toUInt(&ok, 10);
    if (ok) {
        // The number holds red in its lowest byte, while the style sheet wants red first, so the
        // bytes are taken from low to high. 16711680 is 0xFF0000 and gives "#0000ff", blue.
        // Padding to two digits keeps the colour six digits long.
        const QString rgb = QStringLiteral("#%1%2%3")
                                .arg(v & 0xFF, 2, 16, QLatin1Char('0'))
                                .arg((v >> 8) & 0xFF, 2, 16, QLatin1Char('0'))
                                .arg((v >> 16) & 0xFF, 2, 16, QLatin1Char('0'));
        GCont->setStyleSheet(QStringLiteral("QProgressBar { background: %1; border: none; } QProgressBar::chunk { background: %1; }").arg(rgb));
    }
}
