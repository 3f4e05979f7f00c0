#include "core/uFormAtalhos.h"

#include "core/ActionManager.h"

#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>

TFormAtalhos* FormAtalhos = nullptr;

TFormAtalhos::TFormAtalhos(QWidget* parent)
    : TFormPadrao(parent, Qt::Dialog | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("FormAtalhos"));
    setWindowTitle(QStringLiteral("Atalhos"));
    setFixedSize(630, 480);
    CriarBarraTitulo(LabelTitulo, btnFecharTela, 630);
    GridFuncao = new QTableWidget(0, 3, this);
    GridFuncao->setObjectName(QStringLiteral("GridFuncao"));
    GridFuncao->setGeometry(0, 30, 630, 412);
    GridFuncao->setHorizontalHeaderLabels({QStringLiteral("ID"), QStringLiteral("Função/Componente"), QStringLiteral("Tecla de Atalho")});
    GridFuncao->setColumnWidth(0, 72);
    GridFuncao->setColumnWidth(1, 374);
    GridFuncao->setColumnWidth(2, 138);
    GridFuncao->verticalHeader()->hide();
    GridFuncao->setEditTriggers(QAbstractItemView::NoEditTriggers);
    GridFuncao->setSelectionBehavior(QAbstractItemView::SelectRows);
    GridFuncao->setSelectionMode(QAbstractItemView::SingleSelection);
    GridFuncao->setAlternatingRowColors(true);
    GridFuncao->setStyleSheet(QStringLiteral("QTableWidget { background: white; alternate-background-color: #F0F0F0; }"
                                             "QTableWidget::item:selected { background: #EC1020; color: white; }"));
    auto* faixa = new QFrame(this);
    faixa->setGeometry(0, 442, 630, 8);
    faixa->setStyleSheet(QStringLiteral("background: #404040;"));
    auto* rodape = new QFrame(this);
    rodape->setGeometry(0, 450, 630, 30);
    rodape->setStyleSheet(QStringLiteral("background: black;"));
    connect(btnFecharTela, &QPushButton::clicked, this, &TFormAtalhos::btnFecharTelaClick);
}

void TFormAtalhos::FormShow()
{
    TFormPadrao::FormShow();
    LabelTitulo->setText(windowTitle());
    CarregarAtalhos();
}

void TFormAtalhos::CarregarAtalhos()
{
    cdsFuncao.clear();
    if (FActionMan)
        for (TAction* a : FActionMan->Actions())
            cdsFuncao.append({a->Tag, a->Caption(), kv::shortcutText(a->shortcut())});
    GridFuncao->setRowCount(int(cdsFuncao.size()));
    for (int i = 0; i < cdsFuncao.size(); ++i) {
        GridFuncao->setItem(i, 0, new QTableWidgetItem(QString::number(cdsFuncao[i].Codigo)));
        GridFuncao->setItem(i, 1, new QTableWidgetItem(cdsFuncao[i].Funcao));
        GridFuncao->setItem(i, 2, new QTableWidgetItem(cdsFuncao[i].Atalho));
    }
}

void TFormAtalhos::btnFecharTelaClick() { close(); }
