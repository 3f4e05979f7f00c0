#pragma once
// Login dialog: a user name or number and a password checked against
// USUARIO; after "OK" sqlUsuario holds ID, NOMEUSUARIO, ID_PERFIL and the
// profile's DESCRICAO. Its "?" opens the company settings behind the
// administrator access code.
#include "core/ServicosLogin.h"
#include "core/uFormPadrao.h"

#include <QSqlRecord>
#include <functional>
#include <vector>

class QLineEdit;

class TFormLogin : public TFormPadrao {
    Q_OBJECT
public:
    explicit TFormLogin(TServicosLogin servicos, QWidget* parent = nullptr);

    QFrame* pnlTopo = nullptr;
    QLabel* LabelTitulo = nullptr;
    QLabel* LabelEmpresa = nullptr;
    QPushButton* btnAjuda = nullptr;
    QPushButton* btnMinimizar = nullptr;
    QPushButton* btnFechar = nullptr;
    QFrame* PanelCor = nullptr;
    QFrame* Panel3 = nullptr;
    QLabel* Image3 = nullptr;
    QFrame* PanelFormulario = nullptr;
    QLabel* ImageLogo = nullptr;
    QLabel* lbl1 = nullptr;
    QLineEdit* edtUsuario = nullptr;
    QLabel* lbl2 = nullptr;
    QLineEdit* edtSenha = nullptr;
    QFrame* PanelEntrar = nullptr;
    QPushButton* btnEntrar = nullptr;
    QFrame* PanelCancelar = nullptr;
    QPushButton* btnCancelar = nullptr;

    // The user found by the last successful login (never the password).
    QSqlRecord sqlUsuario;

    int vHeight = 0;
    int vWidth = 0;

    // Opens the company settings screen; filled by the code that owns it.
    static std::function<void()> AbrirCadEmpresa;

    // The administrator access code of a day of the month: the station's
    // prefix ([PDV] ACESSOADM) followed by the day without a leading zero;
    // empty when the station sets none.
    static QString CodigoAcessoAdm(int dia);
    // Wrong codes pause "?" for a time that grows, for the whole run; a new
    // run (a test) starts afresh here.
    static void ZerarTentativasAcessoAdm();

public slots:
    void btnEntrarClick();
    void btnCancelarClick();
    void btnFecharClick();
    void btnMinimizarClick();
    void btnAjudaClick();

protected:
    void FormShow() override;
    void FormKeyPress(QObject* Sender, QChar& Key) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void edtUsuarioKeyPress();
    void edtSenhaKeyPress();
    // True when exactly one company row exists; otherwise says why.
    bool VerificarEmpresa();
    bool ProcurarUsuario(const std::vector<QSqlRecord>& linhas);

    TServicosLogin s_;
};
