#include "GradeCodigo.h"

#include <QTableWidget>

namespace kv {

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
