/*
 * Fills a fixed-size, read-only grid with one row per action of the manager in FActionMan: its
 * Tag, caption and shortcut text. The constructor builds the grid over an empty data set and
 * FormShow loads it, so FActionMan must be set before the window is shown. Rows go into the
 * cdsFuncao list first and from there into dsFuncao, which feeds the grid's model.
 */
#include "core/uFormAtalhos.h"

#include "core/ActionManager.h"
#include "platform/DataSet.h"
#include "platform/DataSetModel.h"

#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableView>


TFormAtalhos::TFormAtalhos(QWidget* parent)
    : TFormPadrao(parent, Qt::Dialog | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("FormAtalhos"));
    setWindowTitle(QStringLiteral("Atalhos"));
    setFixedSize(630, 480);
    CriarBarraTitulo(LabelTitulo, btnFecharTela, 630);
    GridFuncao = new QTableView(this);
    GridFuncao->setObjectName(QStringLiteral("GridFuncao"));
    // The pieces stack without gaps: grid from 30 to 442, stripe to 450, footer to 480, the window
    // height. Changing one height means moving what lies below it.
    GridFuncao->setGeometry(0, 30, 630, 412);
    dsFuncao = new kv::DataSet(QStringLiteral("cdsFuncao"), this);
    dsFuncao->createDataSet({kv::FieldDef("CODIGO", kv::FieldType::Integer), kv::FieldDef("FUNCAO"), kv::FieldDef("ATALHO")});
    // Titles pair with the fields by position, so both lists must keep the same order.
    const QStringList titulos{QStringLiteral("ID"), QStringLiteral("Função/Componente"), QStringLiteral("Tecla de Atalho")};
    for (int i = 0; i < titulos.size(); ++i)
        dsFuncao->field(i)->displayLabel = titulos.at(i);
    GridFuncao->setModel(new kv::DataSetModel(dsFuncao, {}, GridFuncao));
    GridFuncao->setColumnWidth(0, 72);
    GridFuncao->setColumnWidth(1, 374);
    GridFuncao->setColumnWidth(2, 138);
    GridFuncao->verticalHeader()->hide();
    GridFuncao->setEditTriggers(QAbstractItemView::NoEditTriggers);
    GridFuncao->setSelectionBehavior(QAbstractItemView::SelectRows);
    GridFuncao->setSelectionMode(QAbstractItemView::SingleSelection);
    GridFuncao->setAlternatingRowColors(true);
    GridFuncao->setStyleSheet(QStringLiteral("QTableView { background: white; alternate-background-color: #F0F0F0; }"
                                             "QTableView::item:selected { background: #EC1020; color: white; }"));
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

// The list and the data set are both emptied first, so showing the window again does not double
// the rows. Without a manager the grid ends up empty.
void TFormAtalhos::CarregarAtalhos()
{
    cdsFuncao.clear();
    if (FActionMan)
        for (TAction* a : FActionMan->Actions())
            cdsFuncao.append({a->Tag, a->Caption(), kv::shortcutText(a->shortcut())});
    dsFuncao->emptyDataSet();
    for (const TLinhaFuncao& l : cdsFuncao)
        dsFuncao->appendRecord({l.Codigo, l.Funcao, l.Atalho});
}

void TFormAtalhos::btnFecharTelaClick() { close(); }
