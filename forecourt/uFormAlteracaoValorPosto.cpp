/*
 * Shows a read-only list of nozzles with their price and the answer each one got. The rows live in
 * an in-memory dataset that the grid reads through a model, so a row added by Adicionar needs no
 * further call to appear. The dataset belongs to the form and the model to the grid, so both go
 * away with the dialog.
 */
#include "forecourt/uFormAlteracaoValorPosto.h"

#include "forecourt/PrecoPosto.h"
#include "platform/DataSet.h"
#include "platform/DataSetModel.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

TFormAlteracaoValorPosto::TFormAlteracaoValorPosto(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("FormAlteracaoValorPosto"));
    setWindowTitle(QStringLiteral("Bicos Alterados"));
    resize(560, 360);
    cdsBicos = new kv::DataSet(QStringLiteral("cdsBicos"), this);
    // The order of these fields matters: the titles below and the values in Adicionar are matched
    // to them by position.
    cdsBicos->createDataSet({{"BICO", kv::FieldType::String, 10},
                             {"VALOR", kv::FieldType::Float},
                             {"MENSAGEM", kv::FieldType::String, 100}});

    cdsBicos->field(0)->displayLabel = QStringLiteral("Nº Bico");
    cdsBicos->field(1)->displayLabel = QStringLiteral("Valor");
    cdsBicos->field(2)->displayLabel = QStringLiteral("Retorno");

    GridBicos = new QTableView(this);
    GridBicos->setObjectName(QStringLiteral("GridBicos"));
    GridBicos->setModel(new kv::DataSetModel(cdsBicos, {}, GridBicos));
    GridBicos->setEditTriggers(QAbstractItemView::NoEditTriggers);
    GridBicos->setSelectionBehavior(QAbstractItemView::SelectRows);
    GridBicos->horizontalHeader()->setStretchLastSection(true);
    GridBicos->verticalHeader()->hide();

    btnFechar = new QPushButton(QStringLiteral("X"), this);
    btnFechar->setObjectName(QStringLiteral("btnFechar"));
    connect(btnFechar, &QPushButton::clicked, this, &QDialog::accept);

    auto* topo = new QHBoxLayout;
    topo->addStretch();
    topo->addWidget(btnFechar);
    auto* v = new QVBoxLayout(this);
    v->addLayout(topo);
    v->addWidget(GridBicos);
}

void TFormAlteracaoValorPosto::Adicionar(const TBicoPreco& b)
{
    // Values follow the field order set in the constructor: BICO, VALOR, MENSAGEM.
    cdsBicos->appendRecord({b.BICO, b.VALOR, b.MENSAGEM});
}
