#include "forecourt/uFormAlteracaoValorPosto.h"

#include "forecourt/PrecoPosto.h"
#include "platform/DataSet.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

TFormAlteracaoValorPosto::TFormAlteracaoValorPosto(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("FormAlteracaoValorPosto"));
    setWindowTitle(QStringLiteral("Bicos Alterados"));
    resize(560, 360);
    cdsBicos = new kv::DataSet(QStringLiteral("cdsBicos"), this);
    cdsBicos->createDataSet({{"BICO", kv::FieldType::String, 10},
                             {"VALOR", kv::FieldType::Float},
                             {"MENSAGEM", kv::FieldType::String, 100}});

    GridBicos = new QTableWidget(0, 3, this);
    GridBicos->setObjectName(QStringLiteral("GridBicos"));
    GridBicos->setHorizontalHeaderLabels({QStringLiteral("Nº Bico"), QStringLiteral("Valor"), QStringLiteral("Retorno")});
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
    cdsBicos->appendRecord({b.BICO, b.VALOR, b.MENSAGEM});
}

void TFormAlteracaoValorPosto::Preencher()
{
    GridBicos->setRowCount(cdsBicos->recordCount());
    for (int i = 0; i < cdsBicos->recordCount(); ++i)
        for (int c = 0; c < 3; ++c)
            GridBicos->setItem(i, c, new QTableWidgetItem(cdsBicos->text(i, c)));
}

void TFormAlteracaoValorPosto::showEvent(QShowEvent* e)
{
    Preencher();
    QDialog::showEvent(e);
}
