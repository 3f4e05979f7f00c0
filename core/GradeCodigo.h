#pragma once
// Grids of register screens whose first column is the row's integer key: a
// dataset of key and description under its grid model.
#include <QSqlRecord>
#include <QString>
#include <QRect>
#include <QStringList>
#include <functional>
#include <vector>

class QObject;
class QPushButton;
class QTableView;
class QWidget;

namespace kv {

// A read-only, single-row-selection grid of key and description.
QTableView* CriarGradeCodigo(QWidget* pai, const QString& nome, const QRect& area, const QStringList& titulos,
                             int larguraCodigo);
// The 90 x 34 record buttons (Salvar, Cancelar, Novo, Excluir) of the screens.
QPushButton* BotaoCadastro(const QString& texto, const QString& nome, QWidget* pai, int x, int y);

// Fills the grid with the first two columns of the rows and makes current the
// row whose key is 'manter' (else the first). Returns the current key, 0 when
// the grid is empty. Does not report the change of row.
int CarregarGradeCodigo(QTableView* grade, const std::vector<QSqlRecord>& linhas, int manter);
// Makes current the row whose key is 'codigo', when there is one.
void LocalizarGradeCodigo(QTableView* grade, int codigo);
// The key of a row; 0 when there is no such row.
int CodigoGradeCodigo(const QTableView* grade, int linha);
// Runs f with the new current row (-1 when none) when it changes.
void AoMudarLinhaCodigo(QTableView* grade, QObject* contexto, std::function<void(int linha)> f);

} // namespace kv
