/*
 * Builds a small frameless dialog that asks for one line of text. Enter and Esc are caught by an
 * event filter on the edit and turned into clicks on the two buttons, so keyboard and mouse end in
 * the same slots. Those slots close the dialog, and FConfirma records whether it was confirmed.
 * The window title and prompt are to be set before showing, since showEvent copies the title into
 * the top strip.
 */
#include "core/uFormInputquery.h"

#include <QCheckBox>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

TFormInputQuery::TFormInputQuery(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("FormInputQuery"));
    setFixedSize(440, 237);
    AdvNavBar1 = new QFrame(this);
    AdvNavBar1->setObjectName(QStringLiteral("AdvNavBar1"));
    AdvNavBar1->setGeometry(0, 0, 440, 237);
    PanelMensagem = new QLabel(AdvNavBar1);
    PanelMensagem->setObjectName(QStringLiteral("PanelMensagem"));
    PanelMensagem->setGeometry(0, 0, 440, 28);
    PanelMensagem->setStyleSheet(QStringLiteral("background: #1A1A1A; color: white; font-weight: bold; padding-left: 8px;"));
    LabelTitulo = new QLabel(AdvNavBar1);
    LabelTitulo->setObjectName(QStringLiteral("LabelTitulo"));
    LabelTitulo->setGeometry(18, 34, 403, 76);
    LabelTitulo->setAlignment(Qt::AlignCenter);
    LabelTitulo->setWordWrap(true);
    LabelTitulo->setStyleSheet(QStringLiteral("color: navy; font: bold 13px;"));
    Edit1 = new QLineEdit(AdvNavBar1);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setGeometry(21, 118, 398, 28);
    // Needed for eventFilter to see the keys before the edit handles them.
    Edit1->installEventFilter(this);
    bOK = new QPushButton(QStringLiteral("Confirma"), AdvNavBar1);
    bOK->setObjectName(QStringLiteral("bOK"));
    bOK->setGeometry(92, 170, 114, 44);
    // Keeps QDialog from treating the button as a default one that Enter would press.
    bOK->setAutoDefault(false);
    bcancel = new QPushButton(QStringLiteral("Cancela"), AdvNavBar1);
    bcancel->setObjectName(QStringLiteral("bcancel"));
    bcancel->setGeometry(234, 170, 114, 44);
    bcancel->setAutoDefault(false);
    bcancel->setStyleSheet(QStringLiteral("color: red;"));
    chkAtoCotepe = new QCheckBox(QStringLiteral("Ato Cotepe1704"), AdvNavBar1);
    chkAtoCotepe->setObjectName(QStringLiteral("chkAtoCotepe"));
    chkAtoCotepe->hide();
    connect(bOK, &QPushButton::clicked, this, &TFormInputQuery::bOKClick);
    connect(bcancel, &QPushButton::clicked, this, &TFormInputQuery::bcancelClick);
}

void TFormInputQuery::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    PanelMensagem->setText(windowTitle());
    // Reset at each showing, so a reused dialog does not carry over an earlier confirmation. The
    // text in Edit1 is left as the caller set it.
    FConfirma = false;
    Edit1->setFocus();
}

bool TFormInputQuery::eventFilter(QObject* o, QEvent* e)
{
    if (o == Edit1 && e->type() == QEvent::KeyPress) {
        const int k = static_cast<QKeyEvent*>(e)->key();
        if (k == Qt::Key_Return || k == Qt::Key_Enter) {
            bOK->click();
            // Returning true ends the key here; the edit does not get it as well.
            return true;
        }
        if (k == Qt::Key_Escape) {
            bcancel->click();
            return true;
        }
    }
    return QDialog::eventFilter(o, e);
}

void TFormInputQuery::keyPressEvent(QKeyEvent* e)
{
    // Enter and Esc act only through the edit.
    e->accept();
}

void TFormInputQuery::bOKClick()
{
    // Set before accept(), so it already holds when the dialog reports its end.
    FConfirma = true;
    accept();
}

void TFormInputQuery::bcancelClick() { reject(); }
