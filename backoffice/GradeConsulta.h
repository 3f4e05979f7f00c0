#pragma once
// Read-only grids of the lookup screens: a dataset of the shown columns under
// its grid model, filled from query rows.
#include <QSqlRecord>
#include <QString>
#include <functional>
#include <vector>

class QColor;
class QLineEdit;
class QObject;
class QTableView;
class QWidget;

namespace kv {
class DataSet;
}

namespace kv::consulta {

struct Coluna {
    QString campo;   // column of the rows (case-insensitive)
    QString titulo;
    QString formato; // "###,###,##0.00" and the like; empty: the text as read
};

QTableView* CriarGrade(QWidget* pai, const QString& nome, const std::vector<Coluna>& colunas);
// Text the grid shows while it holds no row ("<Sem Registros>" and the
// like); empty: none.
void TextoSemRegistros(QTableView* grade, const QString& texto);
QString TextoSemRegistros(const QTableView* grade);
// Replaces the rows; the current row becomes the first (none when empty).
// The change of the current row is not reported for the filling.
void PreencherGrade(QTableView* grade, const std::vector<Coluna>& colunas, const std::vector<QSqlRecord>& linhas);
// The rows shown (the grid's dataset).
kv::DataSet& DadosGrade(const QTableView* grade);
int Linhas(const QTableView* grade);
// The row of the current cell; -1 when none.
int LinhaAtual(const QTableView* grade);
void MudarLinha(QTableView* grade, int linha);
// Runs f when the operator (or the code) moves to another row.
void AoMudarLinha(QTableView* grade, QObject* contexto, std::function<void()> f);
// Paints the texts (or the background) of a row until the grid is filled again.
void ColorirLinha(QTableView* grade, int linha, const QColor& cor, bool fundo = false);
// Drops the painted rows (a filling through DadosGrade).
void LimparCores(QTableView* grade);
// A search field that turns typed letters to upper case.
QLineEdit* CampoMaiusculo(QWidget* pai, const char* nome);
// "###,###,##0.00" of a value, as the screens show money.
QString Dinheiro(double v);

} // namespace kv::consulta
