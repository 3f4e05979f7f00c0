#pragma once
// The sale form: the program's main window. For now the frame that runs the
// login at its first show and asks before the program ends.
#include "core/uFormPadrao.h"
#include "core/uFormPrincipalIntf.h"

class TActionManager;

class TFormVenda : public TFormPadrao, public IFormPrincipal {
    Q_OBJECT
public:
    explicit TFormVenda(QWidget* parent = nullptr);
    ~TFormVenda() override;

    // Makes the program body create this form as its main window.
    static void Registrar();
    QWidget* Janela() override { return this; }
    void SinalizarCarteira(bool ligada) override;

    // The logged-in operator.
    int FIDUsuario = 0;
    QString FNomeUsuario;
    QString FPerfilDesc;
    // "S" during creation, "N" from the first show on.
    QString vCriando = QStringLiteral("S");
    // Set when a cancelled first login asked for the end of the program.
    bool FimPrograma = false;

    QLabel* LabelTitulo = nullptr;
    QLabel* LabelEmpresa = nullptr;
    QLabel* LabelUsuario = nullptr;
    QLabel* LabelPerfil = nullptr;
    QPushButton* btnFecharTela = nullptr;
    TActionManager* ActionManager1 = nullptr;

    void TrocaDeOperador();

protected:
    void FormShow() override;
    void FormKeyPress(QObject* Sender, QChar& Key) override;
    void closeEvent(QCloseEvent* e) override;

private:
    bool FormCloseQuery();
    // Runs the login; true when a user logged in (the operator fields are set).
    bool Login();
    bool mostrado_ = false;
};

extern TFormVenda* FormVenda;
