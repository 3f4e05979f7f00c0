/*
 * Shows the functions by group with their hotkeys and lets the operator give one a new key. The
 * steps share state: the selection keeps FNodeAtual, a double click stores the Ctrl answer in
 * FCtrl and opens PanelTecla, and while that panel is visible the next key goes through
 * FormKeyDown to GravarTecla. GravarTecla saves the key, closes the panel and rewrites the node's
 * text. Node records are owned by nos_ and live until FormShow rebuilds the tree.
 */
#include "core/uFormTeclaAtalho.h"

#include "core/ActionManager.h"
#include "core/Permissoes.h"
#include "core/uFuncoes.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTreeWidget>

namespace {
// Role under which a function node keeps the address of its TActionClasse2.
constexpr int kPapelDados = Qt::UserRole + 2;
}

TFormTeclaAtalho::TFormTeclaAtalho(TPermissoes& permissoes, int perfil, QWidget* parent)
    : TFormPadrao(parent)
    , permissoes_(permissoes)
    , perfil_(perfil)
{
    setObjectName(QStringLiteral("FormTeclaAtalho"));
    setWindowTitle(QStringLiteral("Teclas de Atalho"));
    setFixedSize(674, 416);
    ListaMenu = new QTreeWidget(this);
    ListaMenu->setObjectName(QStringLiteral("ListaMenu"));
    ListaMenu->setGeometry(0, 0, 674, 416);
    ListaMenu->setHeaderHidden(true);
    ListaMenu->setExpandsOnDoubleClick(false);

    PanelTecla = new QFrame(this);
    PanelTecla->setObjectName(QStringLiteral("PanelTecla"));
    // Centred over the tree: left (674 - 321) / 2 = 176 and top (416 - 168) / 2 = 124.
    PanelTecla->setGeometry((674 - 321) / 2, (416 - 168) / 2, 321, 168);
    PanelTecla->setFrameShape(QFrame::Box);
    PanelTecla->setStyleSheet(QStringLiteral("QFrame#PanelTecla { background: white; }"));
    auto* aviso = new QLabel(QStringLiteral("Pressione Qualquer Tecla"), PanelTecla);
    aviso->setAlignment(Qt::AlignCenter);
    aviso->setGeometry(0, 30, 321, 40);
    AdvGlowButton1 = new QPushButton(QStringLiteral("Cancelar"), PanelTecla);
    AdvGlowButton1->setObjectName(QStringLiteral("AdvGlowButton1"));
    AdvGlowButton1->setGeometry(110, 110, 100, 34);
    AdvGlowButton1->setAutoDefault(false);
    // The button never takes the keyboard, so Space or Enter can be chosen as a hotkey instead of
    // pressing "Cancelar".
    AdvGlowButton1->setFocusPolicy(Qt::NoFocus);
    // Visibility is also the mode switch: FormKeyDown captures keys only while the panel is shown.
    PanelTecla->hide();

    ActionManager1 = new TActionManager(QStringLiteral("ActionManager1"), this);
    Action1 = ActionManager1->Add(QStringLiteral("Action1"), QStringLiteral("Action1"), 0, 0);

    connect(ListaMenu, &QTreeWidget::currentItemChanged, this, &TFormTeclaAtalho::ListaMenuChange);
    connect(ListaMenu, &QTreeWidget::itemDoubleClicked, this, &TFormTeclaAtalho::ListaMenuDblClick);
    connect(AdvGlowButton1, &QPushButton::clicked, this, &TFormTeclaAtalho::AdvGlowButton1Click);
}

// Null for no node and for a group, whose role is unset; GravarTecla relies on this.
TActionClasse2* TFormTeclaAtalho::Dados(const QTreeWidgetItem* item) const
{
    return item ? static_cast<TActionClasse2*>(item->data(0, kPapelDados).value<void*>()) : nullptr;
}

void TFormTeclaAtalho::FormShow()
{
    // Replaces the base show: this screen registers no functions of its own.
    ListaMenu->clear();
    nos_.clear();
    // clear() has deleted the nodes, so the pointer to the chosen one must not be kept.
    FNodeAtual = nullptr;
    for (const QSqlRecord& g : permissoes_.Grupos()) {
        auto* grupo = new QTreeWidgetItem(ListaMenu, {g.value(1).toString()});
        grupo->setIcon(0, style()->standardIcon(QStyle::SP_DirIcon));
        for (const QSqlRecord& f : permissoes_.FuncoesDoGrupo(g.value(0))) {
            QString texto = f.value(1).toString();
            // Column 3 is the key code and column 4 is "S" when Ctrl goes with it. A function
            // without a code shows its description alone.
            if (!f.value(3).isNull() && !f.value(3).toString().isEmpty())
                texto += QStringLiteral(" - ") + kv::virtualKeyText(f.value(3).toInt(), f.value(4).toString() == QLatin1String("S"));
            // The record keeps the bare description, not the text with the key. GravarTecla can
            // then build a new label without adding a second key after the old one.
            nos_.push_back(std::make_unique<TActionClasse2>(f.value(0).toInt(), f.value(2).toInt(), f.value(1).toString(), perfil_));
            auto* no = new QTreeWidgetItem(grupo, {texto});
            no->setData(0, kPapelDados, QVariant::fromValue<void*>(nos_.back().get()));
            no->setIcon(0, style()->standardIcon(QStyle::SP_DialogApplyButton));
        }
    }
    ListaMenu->expandAll();
}

void TFormTeclaAtalho::ListaMenuChange() { FNodeAtual = ListaMenu->currentItem(); }

void TFormTeclaAtalho::ListaMenuDblClick()
{
    // Button 0 is "Sim". The answer waits in FCtrl until a key is pressed.
    FCtrl = TExec::ShowMess(QStringLiteral("Utiliza a tecla \"Ctrl\" ?"), QStringLiteral("Pergunta"), {QStringLiteral("Sim"), QStringLiteral("Não")},
                            TExec::MessPergunta)
            == 0;
    PanelTecla->show();
    PanelTecla->raise();
}

void TFormTeclaAtalho::FormKeyDown(QObject* Sender, int& Key, Qt::KeyboardModifiers Shift)
{
    // Key is passed by reference, so the base class can set it to 0 to mark it as used; such a key
    // is not captured.
    TFormPadrao::FormKeyDown(Sender, Key, Shift);
    if (!PanelTecla->isVisible() || Key == 0)
        return;
    if (Key == Qt::Key_F1) {
        // The panel stays open after this notice, so another key can be pressed straight away.
        TExec::ShowMess(QStringLiteral("Função reservada ao sistema!"), QStringLiteral("Aviso"), {QStringLiteral("OK")}, TExec::MessAviso);
        return;
    }
    // Only a function can hold a hotkey; with a group or nothing selected the key is ignored and
    // the panel stays.
    if (!FNodeAtual || !FNodeAtual->parent())
        return;
    // Qt numbers keys differently from the virtual key codes that are stored and that
    // virtualKeyText reads.
    GravarTecla(kv::virtualKeyFromQt(Key));
}

// Uses the node and the Ctrl answer already held in FNodeAtual and FCtrl, so both must be set
// before the call.
void TFormTeclaAtalho::GravarTecla(int vk)
{
    const TActionClasse2* d = Dados(FNodeAtual);
    if (!d)
        return;
    permissoes_.SalvarTecla(d->TAG(), vk, FCtrl ? QStringLiteral("S") : QStringLiteral("N"));
    // Closed before the message, so a key that answers it is not captured as another hotkey.
    PanelTecla->hide();
    const QString texto = kv::virtualKeyText(vk, FCtrl);
    FNodeAtual->setText(0, d->Descricao() + QStringLiteral(" - ") + texto);
    TExec::ShowMess(QStringLiteral("Tecla ") + texto + QStringLiteral(" programada com sucesso!"), QStringLiteral("Aviso"), {QStringLiteral("OK")},
                    TExec::MessAviso);
}

// Saves nothing; the function keeps the hotkey it had.
void TFormTeclaAtalho::AdvGlowButton1Click() { PanelTecla->hide(); }
