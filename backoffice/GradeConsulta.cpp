#include "backoffice/GradeConsulta.h"

#include "platform/BrNumbers.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QTableWidget>

namespace kv::consulta {

QTableWidget* CriarGrade(QWidget* pai, const QString& nome, const std::vector<Coluna>& colunas)
{
    auto* g = new QTableWidget(0, int(colunas.size()), pai);
    g->setObjectName(nome);
    QStringList t;
    for (const Coluna& c : colunas)
        t << c.titulo;
    g->setHorizontalHeaderLabels(t);
    g->setEditTriggers(QAbstractItemView::NoEditTriggers);
    g->setSelectionBehavior(QAbstractItemView::SelectRows);
    g->verticalHeader()->hide();
    return g;
}

void PreencherGrade(QTableWidget* grade, const std::vector<Coluna>& colunas, const std::vector<QSqlRecord>& linhas)
{
    const QSignalBlocker bloqueio(grade);
    grade->clearContents();
    grade->setRowCount(int(linhas.size()));
    for (int r = 0; r < int(linhas.size()); ++r) {
        for (int c = 0; c < int(colunas.size()); ++c) {
            const QVariant v = linhas[std::size_t(r)].value(colunas[std::size_t(c)].campo);
            const QString texto = colunas[std::size_t(c)].formato.isEmpty() || v.isNull()
                                      ? v.toString()
                                      : kv::formatFloat(colunas[std::size_t(c)].formato, v.toDouble());
            grade->setItem(r, c, new QTableWidgetItem(texto));
        }
    }
    if (!linhas.empty())
        grade->setCurrentCell(0, 0);
}

QLineEdit* CampoMaiusculo(QWidget* pai, const char* nome)
{
    auto* e = new QLineEdit(pai);
    e->setObjectName(QString::fromLatin1(nome));
    QObject::connect(e, &QLineEdit::textEdited, e, [e](const QString& t) {
        if (t != t.toUpper()) {
            const int pos = e->cursorPosition();
            e->setText(t.toUpper());
            e->setCursorPosition(pos);
        }
    });
    return e;
}

QString Dinheiro(double v) { return kv::formatFloat(QStringLiteral("###,###,##0.00"), v); }

} // namespace kv::consulta
