#pragma once
// Password dialog: checks a salesperson's own password, or with FVendedor
// -1 only collects a text for its caller.
#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;
namespace kv::db { class Connection; }

class TPasswordDlg : public QDialog {
    Q_OBJECT
public:
    explicit TPasswordDlg(QWidget* parent = nullptr);
    ~TPasswordDlg() override;

    // Salesperson to check, or -1 for no check.
    int FVendedor = -1;

    QLabel* LabelTitulo = nullptr;
    QPushButton* btnFecharTela = nullptr;
    QLineEdit* Password = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancelar = nullptr;

    // Where the salesperson's password is read; the program body sets it.
    // Without one no password is accepted.
    kv::db::Connection* Loja = nullptr;

    // The one instance, made on first use and kept for the run.
    static TPasswordDlg* Instancia();

protected:
    void showEvent(QShowEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private slots:
    void btnOKClick();
    void btnCancelarClick();
    void btnFecharTelaClick();
};

extern TPasswordDlg* PasswordDlg;
