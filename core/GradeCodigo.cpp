/*
 * Builds and drives two-column grids of integer key and description, each view sitting on a
 * DataSetModel over its own DataSet. CriarGradeCodigo must come first, because the other grid
 * functions reach the rows through that model. A screen then hooks AoMudarLinhaCodigo and fills
 * the grid with CarregarGradeCodigo, which stays silent, so the screen takes the current key from
 * its return value.
 */
#include "core/GradeCodigo.h"

#include "platform/DataSet.h"
#include "platform/DataSetModel.h"

#include <QHeaderView>
#include <QPushButton>
#include <QTableView>

namespace kv {
namespace {

// The cast is unchecked, so the grid must still have the DataSetModel that CriarGradeCodigo gave
// it; a proxy model in between would break it.
DataSet& dados(const QTableView* grade) { return *static_cast<DataSetModel*>(grade->model())->dataSet(); }

} // namespace

QTableView* CriarGradeCodigo(QWidget* pai, const QString& nome, const QRect& area, const QStringList& titulos,
                             int larguraCodigo)
{
    auto* g = new QTableView(pai);
    g->setObjectName(nome);
    g->setGeometry(area);
    auto* ds = new DataSet(nome, g);
    ds->createDataSet({FieldDef("CODIGO", FieldType::Integer), FieldDef("DESCRICAO")});
    for (int i = 0; i < 2 && i < titulos.size(); ++i)
        ds->field(i)->displayLabel = titulos.at(i);
    g->setModel(new DataSetModel(ds, {}, g));
    g->verticalHeader()->hide();
    g->setEditTriggers(QAbstractItemView::NoEditTriggers);
    g->setSelectionBehavior(QAbstractItemView::SelectRows);
    g->setSelectionMode(QAbstractItemView::SingleSelection);
    g->setColumnWidth(0, larguraCodigo);
    g->horizontalHeader()->setStretchLastSection(true);
    return g;
}

QPushButton* BotaoCadastro(const QString& texto, const QString& nome, QWidget* pai, int x, int y)
{
    auto* b = new QPushButton(texto, pai);
    b->setObjectName(nome);
    b->setGeometry(x, y, 90, 34);
    b->setAutoDefault(false);
    return b;
}

int CarregarGradeCodigo(QTableView* grade, const std::vector<QSqlRecord>& linhas, int manter)
{
    // Blocking the selection model also keeps the view from hearing of the new current row, hence
    // the explicit viewport update at the end.
    const QSignalBlocker bloqueio(grade->selectionModel());
    DataSet& ds = dados(grade);
    ds.emptyDataSet();
    // With keys 3, 7, 9 and manter 7, alvo moves from 0 to 1 and 7 is returned; with manter 5 it
    // stays 0 and 3 is returned.
    int alvo = linhas.empty() ? -1 : 0;
    for (int i = 0; i < int(linhas.size()); ++i) {
        const QSqlRecord& l = linhas[size_t(i)];
        ds.appendRecord({l.value(0).toInt(), l.value(1).toString()});
        if (l.value(0).toInt() == manter)
            alvo = i;
    }
    grade->setCurrentIndex(alvo >= 0 ? grade->model()->index(alvo, 0) : QModelIndex());
    grade->viewport()->update();
    return alvo < 0 ? 0 : linhas[size_t(alvo)].value(0).toInt();
}

void LocalizarGradeCodigo(QTableView* grade, int codigo)
{
    const DataSet& ds = dados(grade);
    for (int i = 0; i < ds.recordCount(); ++i)
        if (ds.value(i, 0).toInt() == codigo)
            grade->setCurrentIndex(grade->model()->index(i, 0));
}

int CodigoGradeCodigo(const QTableView* grade, int linha)
{
    const DataSet& ds = dados(grade);
    return linha >= 0 && linha < ds.recordCount() ? ds.value(linha, 0).toInt() : 0;
}

void AoMudarLinhaCodigo(QTableView* grade, QObject* contexto, std::function<void(int linha)> f)
{
    // Passing contexto ends the connection when that object is destroyed.
    QObject::connect(grade->selectionModel(), &QItemSelectionModel::currentRowChanged, contexto,
                     [f = std::move(f)](const QModelIndex& atual) { f(atual.isValid() ? atual.row() : -1); });
}

} // namespace kv
