#pragma once
// Grids of register screens whose first column is the row's integer key.
#include <QSqlRecord>
#include <QString>
#include <QRect>
#include <QStringList>
#include <vector>

class QPushButton;

class QTableWidget;
class QWidget;

namespace kv {

// A read-only, single-row-selection grid of key and description.
QTableWidget* CriarGradeCodigo(QWidget* pai, const QString& nome, const QRect& area, const QStringList& titulos,
                               int larguraCodigo);
// The 90 x 34 record buttons (Salvar, Cancelar, Novo, Excluir) of the screens.
QPushButton* BotaoCadastro(const QString& texto, const QString& nome, QWidget* pai, int x, int y);

// Fills the grid with the first two columns of the rows and makes current the
// row whose key is 'manter' (else the first). Returns the current key, 0 when
// the grid is empty. Does not emit the grid's row-change signals.
int CarregarGradeCodigo(QTableWidget* grade, const std::vector<QSqlRecord>& linhas, int manter);
// Makes current the row whose key is 'codigo', when there is one.
void LocalizarGradeCodigo(QTableWidget* grade, int codigo);

} // namespace kv
