#pragma once
// Permissions of one profile: the functions by group in a tree where a
// double click allows or denies a function (PERFIL_FUNCAO).
#include "core/uFormPadrao.h"

#include <memory>
#include <vector>

class QComboBox;
class TPermissoes;
class TPerfilStore;
class QTreeWidget;
class QTreeWidgetItem;

// What a function node of the tree carries.
class TActionClasse {
public:
    TActionClasse(int tag, int grupo, const QString& descricao, int perfil)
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

// Pictures of the tree nodes.
enum { imgNegada = 0, imgLiberada = 1, imgGrupo = 2 };

class TFormSeguranca : public TFormPadrao {
    Q_OBJECT
public:
    TFormSeguranca(TPermissoes& permissoes, TPerfilStore perfis, QWidget* parent = nullptr);

    QComboBox* cxLookupComboBox1 = nullptr;
    QTreeWidget* ListaMenu = nullptr;

    void MontarArvore();
    void AlternarFuncao();
    bool FuncaoLiberada(int tag, int perfil);
    void GravarFuncao(int tag, int perfil, int imagem);

    // The picture of a node (0 denied, 1 allowed, 2 group).
    static int Imagem(const QTreeWidgetItem* item);
    TActionClasse* Dados(const QTreeWidgetItem* item) const;

public slots:
    void cxLookupComboBox1PropertiesChange();
    void ListaMenuDblClick();

private:
    void DefinirImagem(QTreeWidgetItem* item, int imagem);
    TPermissoes& permissoes_;
    std::vector<std::unique_ptr<TActionClasse>> nos_;
};
