#pragma once
// Password dialog: checks a salesperson's own password, or with FVendedor
// -1 only collects a text for its caller. The program body makes one and
// hands it to the screens that ask a password.
#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;
namespace kv::db { class Connection; }

class TPasswordDlg : public QDialog {
    Q_OBJECT
public:
    // loja: where the salesperson's password is read.
    explicit TPasswordDlg(kv::db::Connection& loja, QWidget* parent = nullptr);
    ~TPasswordDlg() override;

    // Salesperson to check, or -1 for no check.
    int FVendedor = -1;

    QLabel* LabelTitulo = nullptr;
    QPushButton* btnFecharTela = nullptr;
    QLineEdit* Password = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancelar = nullptr;

    // The dialog a screen was handed. A screen made without one (a stand-in
    // that left it out) tells so and gets null: the caller drops the step.
    static TPasswordDlg* Entregue(TPasswordDlg* dlg);

protected:
    void showEvent(QShowEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private slots:
    void btnOKClick();
    void btnCancelarClick();
    void btnFecharTelaClick();

private:
    kv::db::Connection& loja_;
};
