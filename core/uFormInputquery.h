/*
 * Declares the one-line input dialog; the caller reaches the prompt, the edit and the outcome
 * through its public members.
 */
#pragma once
// Input box: a prompt, one edit, "Confirma" and "Cancela".
#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;
class QCheckBox;
class QFrame;

class TFormInputQuery : public QDialog {
    Q_OBJECT
public:
    explicit TFormInputQuery(QWidget* parent = nullptr);

    QFrame* AdvNavBar1;
    QLabel* PanelMensagem;
    QLabel* LabelTitulo;
    QLineEdit* Edit1;
    QPushButton* bOK;
    QPushButton* bcancel;
    QCheckBox* chkAtoCotepe;
    // True only after bOK was clicked, also by Enter; cancelling leaves it false.
    bool FConfirma = false;

protected:
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private slots:
    void bOKClick();
    void bcancelClick();
};
