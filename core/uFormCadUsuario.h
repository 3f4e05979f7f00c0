/*
 * Declares the form that lists users and edits one at a time; IdAtual gives its caller the id of
 * the user on show.
 */
#pragma once
// Users: login name, password, full name and profile (USUARIO).
#include "core/UsuarioStore.h"
#include "core/uFormPadrao.h"

class QComboBox;
class QLineEdit;
class QTableView;

class TFormCadUsuario : public TFormPadrao {
    Q_OBJECT
public:
    // perfis only fills cbPerfil during construction, while usuarios is kept for later reads and
    // writes.
    TFormCadUsuario(TUsuarioStore usuarios, TPerfilStore perfis, QWidget* parent = nullptr);

    QTableView* GridUsuario = nullptr;
    QLineEdit* edtNOMECOMPLETO = nullptr;
    QLineEdit* edtID = nullptr;
    QComboBox* cbPerfil = nullptr; // shows DESCRICAO, stores CODIGO
    QLineEdit* edtNOMEUSUARIO = nullptr;
    QLineEdit* edtPASSWORD = nullptr;
    QPushButton* AdvGlowButton1 = nullptr; // Salvar
    QPushButton* AdvGlowButton2 = nullptr; // Cancelar
    QPushButton* AdvGlowButton3 = nullptr; // Novo
    QPushButton* AdvGlowButton4 = nullptr; // Excluir

    void Localizar(int id);
    int IdAtual() const { return atual_; }

public slots:
    void AdvGlowButton1Click();
    void AdvGlowButton2Click();
    void AdvGlowButton3Click();
    void AdvGlowButton4Click();

private:
    void CarregarGrade();
    void MostrarLinha();
    TUsuarioStore usuarios_;
    // 0 stands for no user, as during an insert or just after a deletion.
    int atual_ = 0;
    // Decides whether Salvar inserts or alters.
    bool inserindo_ = false;
};
