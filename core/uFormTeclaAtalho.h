#pragma once
// Hotkeys of the functions: a double click on a function asks whether Ctrl
// is used, then the next key pressed becomes its hotkey (FUNCOES).
#include "core/uFormPadrao.h"

#include <memory>
#include <vector>

class QTreeWidget;
class QTreeWidgetItem;
class TActionManager;
class TAction;

// What a function node of the hotkey tree carries.
class TActionClasse2 {
public:
    TActionClasse2(int tag, int grupo, const QString& descricao, int perfil)
        : FTAG(tag), FGrupo(grupo), FDescricao(descricao), FPerfil(perfil) {}
    int TAG() const { return FTAG; }
    int Grupo() const { return FGrupo; }
    QString Descricao() const { return FDescricao; }
    int Perfil() const { return FPerfil; }

private:
    int FTAG;
    int FGrupo;
    QString FDescricao;
    int FPerfil;
};

class TPermissoes;

class TFormTeclaAtalho : public TFormPadrao {
    Q_OBJECT
public:
    // perfil: the logged-in operator's profile, kept with each function.
    TFormTeclaAtalho(TPermissoes& permissoes, int perfil, QWidget* parent = nullptr);

    QTreeWidget* ListaMenu = nullptr;
    QFrame* PanelTecla = nullptr;
    QPushButton* AdvGlowButton1 = nullptr; // "Cancelar" of the panel
    TActionManager* ActionManager1 = nullptr;
    TAction* Action1 = nullptr;

    bool FCtrl = false;
    QTreeWidgetItem* FNodeAtual = nullptr;

    void GravarTecla(int vk);
    TActionClasse2* Dados(const QTreeWidgetItem* item) const;

public slots:
    void ListaMenuChange();
    void ListaMenuDblClick();
    void AdvGlowButton1Click();

protected:
    void FormShow() override;
    void FormKeyDown(QObject* Sender, int& Key, Qt::KeyboardModifiers Shift) override;

private:
    TPermissoes& permissoes_;
    int perfil_ = 0;
    std::vector<std::unique_ptr<TActionClasse2>> nos_;
};
