/*
 * Fills a combo with profiles and, once one is chosen, builds a two-level tree of groups and their
 * functions, with a picture for allowed or denied. Each function node carries a raw pointer to a
 * record owned by nos_, holding the tag and profile it was built for. A double click flips the
 * picture of the current function node and saves "S" or "N" for that tag and profile. The picture
 * kept in the node is the state the next flip starts from.
 */
#include "core/uFormSeguranca.h"

#include "core/Permissoes.h"
#include "core/UsuarioStore.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QStyle>
#include <QTreeWidget>

namespace {
// Picture number of a node, kept beside the icon because an icon cannot be read back as a number.
constexpr int kPapelImagem = Qt::UserRole + 1;
// Address of the node's TActionClasse; group nodes leave this role empty.
constexpr int kPapelDados = Qt::UserRole + 2;
}

TFormSeguranca::TFormSeguranca(TPermissoes& permissoes, TPerfilStore perfis, QWidget* parent)
    : TFormPadrao(parent)
    , permissoes_(permissoes)
{
    setObjectName(QStringLiteral("FormSeguranca"));
    setWindowTitle(QStringLiteral("Controle de Segurança"));
    setFixedSize(425, 409);
    auto* l = new QLabel(QStringLiteral("Perfil"), this);
    l->setGeometry(8, 6, 100, 16);
    cxLookupComboBox1 = new QComboBox(this);
    cxLookupComboBox1->setObjectName(QStringLiteral("cxLookupComboBox1"));
    cxLookupComboBox1->setGeometry(8, 22, 409, 26);
    ListaMenu = new QTreeWidget(this);
    ListaMenu->setObjectName(QStringLiteral("ListaMenu"));
    ListaMenu->setGeometry(8, 54, 409, 347);
    ListaMenu->setHeaderHidden(true);
    // The double click is taken for the permission change, so it must not fold or unfold groups as
    // well.
    ListaMenu->setExpandsOnDoubleClick(false);

    for (const QSqlRecord& r : perfis.PorDescricao())
        cxLookupComboBox1->addItem(r.value(1).toString(), r.value(0));
    // Adding the first item to an empty combo selects it, so the choice is cleared after the fill.
    // The signal is connected only afterwards, which keeps the fill from building a tree.
    cxLookupComboBox1->setCurrentIndex(-1); // the tree waits for a choice
    connect(cxLookupComboBox1, &QComboBox::currentIndexChanged, this, &TFormSeguranca::cxLookupComboBox1PropertiesChange);
    connect(ListaMenu, &QTreeWidget::itemDoubleClicked, this, &TFormSeguranca::ListaMenuDblClick);
}

void TFormSeguranca::cxLookupComboBox1PropertiesChange() { MontarArvore(); }

// Gives -1 for no node, a value outside the picture numbers.
int TFormSeguranca::Imagem(const QTreeWidgetItem* item) { return item ? item->data(0, kPapelImagem).toInt() : -1; }

// Null for no node and for a group, since an unset role converts to a null pointer. The record
// stays owned by nos_ and dies at the next MontarArvore.
TActionClasse* TFormSeguranca::Dados(const QTreeWidgetItem* item) const
{
    return item ? static_cast<TActionClasse*>(item->data(0, kPapelDados).value<void*>()) : nullptr;
}

void TFormSeguranca::DefinirImagem(QTreeWidgetItem* item, int imagem)
{
    // The selected picture is the same picture.
    item->setData(0, kPapelImagem, imagem);
    // A number that is neither group nor allowed gets the denied icon.
    const QStyle::StandardPixmap p = imagem == imgGrupo      ? QStyle::SP_DirIcon
                                     : imagem == imgLiberada ? QStyle::SP_DialogApplyButton
                                                             : QStyle::SP_DialogCancelButton;
    item->setIcon(0, style()->standardIcon(p));
}

bool TFormSeguranca::FuncaoLiberada(int tag, int perfil) { return permissoes_.VerificaFuncao(tag, perfil); }

void TFormSeguranca::MontarArvore()
{
    // The nodes go before the records they point to, so no node is left holding a freed address.
    ListaMenu->clear();
    nos_.clear();
    if (cxLookupComboBox1->currentIndex() < 0)
        return;
    const int perfil = cxLookupComboBox1->currentData().toInt();
    for (const QSqlRecord& g : permissoes_.Grupos()) {
        auto* grupo = new QTreeWidgetItem(ListaMenu, {g.value(1).toString()});
        DefinirImagem(grupo, imgGrupo);
        for (const QSqlRecord& f : permissoes_.FuncoesDoGrupo(g.value(0))) {
            const int tag = f.value(0).toInt();
            permissoes_.GarantirPermissao(tag, perfil);
            // The vector may move its unique_ptrs as it grows, but the records stay where they
            // are, so the addresses kept in the nodes remain valid.
            nos_.push_back(std::make_unique<TActionClasse>(tag, f.value(2).toInt(), f.value(1).toString(), perfil));
            auto* no = new QTreeWidgetItem(grupo, {f.value(1).toString()});
            no->setData(0, kPapelDados, QVariant::fromValue<void*>(nos_.back().get()));
            DefinirImagem(no, FuncaoLiberada(tag, perfil) ? imgLiberada : imgNegada);
        }
    }
    ListaMenu->expandAll();
}

void TFormSeguranca::ListaMenuDblClick() { AlternarFuncao(); }

void TFormSeguranca::AlternarFuncao()
{
    QTreeWidgetItem* no = ListaMenu->currentItem();
    // Groups are the top-level nodes and have no record; past this test Dados finds one.
    if (!no || !no->parent())
        return;
    const int nova = Imagem(no) == imgLiberada ? imgNegada : imgLiberada;
    DefinirImagem(no, nova);
    const TActionClasse* d = Dados(no);
    // The profile comes from the record made with the tree, not from the combo.
    GravarFuncao(d->TAG(), d->Perfil(), nova);
}

void TFormSeguranca::GravarFuncao(int tag, int perfil, int imagem)
{
    permissoes_.SalvarFuncao(tag, perfil, imagem == imgLiberada ? QStringLiteral("S") : QStringLiteral("N"));
}
