#pragma once
// Read-only grids of the lookup screens, filled from query rows.
#include <QSqlRecord>
#include <QString>
#include <vector>

class QLineEdit;
class QTableWidget;
class QWidget;

namespace kv::consulta {

struct Coluna {
    QString campo;   // column of the rows (case-insensitive)
    QString titulo;
    QString formato; // "###,###,##0.00" and the like; empty: the text as read
};

QTableWidget* CriarGrade(QWidget* pai, const QString& nome, const std::vector<Coluna>& colunas);
// Replaces the rows; the current row becomes the first (none when empty).
void PreencherGrade(QTableWidget* grade, const std::vector<Coluna>& colunas, const std::vector<QSqlRecord>& linhas);
// A search field that turns typed letters to upper case.
QLineEdit* CampoMaiusculo(QWidget* pai, const char* nome);
// "###,###,##0.00" of a value, as the screens show money.
QString Dinheiro(double v);

} // namespace kv::consulta
