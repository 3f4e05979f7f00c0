#include "core/GradeCodigo.h"

#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>

namespace kv {

QTableWidget* CriarGradeCodigo(QWidget* pai, const QString& nome, const QRect& area, const QStringList& titulos,
                               int larguraCodigo)
{
    auto* g = new QTableWidget(0, 2, pai);
    g->setObjectName(nome);
    g->setGeometry(area);
    g->setHorizontalHeaderLabels(titulos);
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

int CarregarGradeCodigo(QTableWidget* grade, const std::vector<QSqlRecord>& linhas, int manter)
{
    grade->blockSignals(true);
    grade->setRowCount(int(linhas.size()));
    int alvo = linhas.empty() ? -1 : 0;
    for (int i = 0; i < int(linhas.size()); ++i) {
        grade->setItem(i, 0, new QTableWidgetItem(linhas[size_t(i)].value(0).toString()));
        grade->setItem(i, 1, new QTableWidgetItem(linhas[size_t(i)].value(1).toString()));
        if (linhas[size_t(i)].value(0).toInt() == manter)
            alvo = i;
    }
    if (alvo >= 0)
        grade->setCurrentCell(alvo, 0);
    grade->blockSignals(false);
    return alvo < 0 ? 0 : linhas[size_t(alvo)].value(0).toInt();
}

void LocalizarGradeCodigo(QTableWidget* grade, int codigo)
{
    for (int i = 0; i < grade->rowCount(); ++i)
        if (grade->item(i, 0) && grade->item(i, 0)->text().toInt() == codigo)
            grade->setCurrentCell(i, 0);
}

} // namespace kv
