#pragma once
// Grids of register screens whose first column is the row's integer key.
#include <QSqlRecord>
#include <vector>

class QTableWidget;

namespace kv {

// Fills the grid with the first two columns of the rows and makes current the
// row whose key is 'manter' (else the first). Returns the current key, 0 when
// the grid is empty. Does not emit the grid's row-change signals.
int CarregarGradeCodigo(QTableWidget* grade, const std::vector<QSqlRecord>& linhas, int manter);
// Makes current the row whose key is 'codigo', when there is one.
void LocalizarGradeCodigo(QTableWidget* grade, int codigo);

} // namespace kv
