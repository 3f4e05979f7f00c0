#pragma once
// Profiles and their discount, surcharge and credit limits (PERFIL).
#include "core/UsuarioStore.h"
#include "core/uFormPadrao.h"

#include <QMap>

class QCheckBox;
class QLineEdit;
class QTableView;

class TFormCadPerfil : public TFormPadrao {
    Q_OBJECT
public:
    explicit TFormCadPerfil(TPerfilStore perfis, QWidget* parent = nullptr);

    QTableView* GridPerfil = nullptr;
    QLineEdit* edtCODIGO = nullptr;
    QLineEdit* edtDESCRICAO = nullptr;
    // Check boxes and limit edits by column name.
    QMap<QString, QCheckBox*> Autoriza;
    QMap<QString, QLineEdit*> Limite;
    QPushButton* AdvGlowButton1 = nullptr; // Salvar
    QPushButton* AdvGlowButton2 = nullptr; // Cancelar
    QPushButton* AdvGlowButton3 = nullptr; // Novo
    QPushButton* AdvGlowButton4 = nullptr; // Excluir

    // Makes the profile with this CODIGO the current row.
    void Localizar(int codigo);
    int CodigoAtual() const { return atual_; }

public slots:
    void AdvGlowButton1Click();
    void AdvGlowButton2Click();
    void AdvGlowButton3Click();
    void AdvGlowButton4Click();

private:
    void CarregarGrade();
    void MostrarLinha();
    TPerfilStore perfis_;
    int atual_ = 0;
    bool inserindo_ = false;
};
