/*
 * Builds the lookup grids and works them through a plain QTableView pointer. CriarGrade gives each
 * grid its own dataset and painting model, and the other functions reach these by casting the view
 * or its model back. Rows come from PreencherGrade or are written by the caller through
 * DadosGrade. Painted colours are kept by row number, not by record, so they must be dropped
 * whenever rows are replaced: PreencherGrade does it itself, other fillings call LimparCores.
 */
#include "backoffice/GradeConsulta.h"

#include "platform/BrNumbers.h"
#include "platform/DataSet.h"
#include "platform/DataSetModel.h"

#include <QColor>
#include <QHeaderView>
#include <QLineEdit>
#include <QPainter>
#include <QTableView>
#include <map>
#include <utility>
#include <stdexcept>

namespace kv::consulta {
namespace {

// The dataset's model with the rows some screens paint.
class TModeloConsulta : public kv::DataSetModel {
public:
    TModeloConsulta(kv::DataSet* ds, QObject* pai) : kv::DataSetModel(ds, {}, pai) {}

    QVariant data(const QModelIndex& index, int role) const override
    {
        // Colour roles are answered from the map alone. A row that was not painted returns an
        // empty value, and the view falls back to its palette.
        if ((role == Qt::ForegroundRole || role == Qt::BackgroundRole) && index.isValid()) {
            const auto c = cores.find({index.row(), role});
            return c == cores.end() ? QVariant() : QVariant::fromValue(c->second);
        }
        return kv::DataSetModel::data(index, role);
    }
    // Row and role form the key, so one row can have both a text and a background colour.
    // dataChanged spans all columns to repaint the whole row.
    void colorir(int linha, const QColor& cor, int papel)
    {
        cores[{linha, papel}] = cor;
        emit dataChanged(index(linha, 0), index(linha, columnCount() - 1), {papel});
    }

    std::map<std::pair<int, int>, QColor> cores; // by row and role
};

// The grid of the lookups: paints its "no rows" text over an empty grid.
class TGradeConsulta : public QTableView {
public:
    using QTableView::QTableView;
    QString semRegistros;

protected:
    void paintEvent(QPaintEvent* e) override
    {
        QTableView::paintEvent(e);
        if (semRegistros.isEmpty() || !model() || model()->rowCount() > 0)
            return;
        // The painter opens on the viewport because a scroll area's paint event is for that
        // widget, not for the frame around it.
        QPainter p(viewport());
        p.setPen(palette().color(QPalette::Disabled, QPalette::Text));
        p.drawText(viewport()->rect().adjusted(4, 8, -4, -4), Qt::AlignHCenter | Qt::AlignTop, semRegistros);
    }
};

// Throws, naming the grid, when the view was not made by CriarGrade or was given another model
// since.
TModeloConsulta& modelo(const QTableView* grade)
{
    auto* m = dynamic_cast<TModeloConsulta*>(grade->model());
    if (!m)
        throw std::logic_error("grade sem o modelo de consulta: " + grade->objectName().toStdString());
    return *m;
}

} // namespace

QTableView* CriarGrade(QWidget* pai, const QString& nome, const std::vector<Coluna>& colunas)
{
    auto* g = new TGradeConsulta(pai);
    g->setObjectName(nome);
    // Dataset and model are children of the grid and are freed with it.
    auto* ds = new kv::DataSet(nome, g);
    QVector<kv::FieldDef> campos;
    // The format decides the type: a column with "###,###,##0.00" holds a number, one without
    // holds text.
    for (const Coluna& c : colunas)
        campos.push_back(kv::FieldDef(c.campo, c.formato.isEmpty() ? kv::FieldType::String : kv::FieldType::Float, 0,
                                      c.formato));
    ds->createDataSet(campos);
    for (std::size_t i = 0; i < colunas.size(); ++i)
        ds->field(int(i))->displayLabel = colunas[i].titulo;
    g->setModel(new TModeloConsulta(ds, g));
    g->setEditTriggers(QAbstractItemView::NoEditTriggers);
    g->setSelectionBehavior(QAbstractItemView::SelectRows);
    g->verticalHeader()->hide();
    return g;
}

void PreencherGrade(QTableView* grade, const std::vector<Coluna>& colunas, const std::vector<QSqlRecord>& linhas)
{
    TModeloConsulta& m = modelo(grade);
    kv::DataSet& ds = *m.dataSet();
    // Keeps AoMudarLinha callbacks quiet while rows are swapped. The view misses the same signals,
    // hence the explicit viewport update at the end.
    const QSignalBlocker bloqueio(grade->selectionModel());
    m.cores.clear();
    ds.emptyDataSet();
    for (const QSqlRecord& linha : linhas) {
        QVariantList valores;
        for (const Coluna& c : colunas) {
            // Values are looked up by name but appended by position, so colunas must keep the
            // order given to CriarGrade. A null stays null, a formatted 12.5 stays a number, an
            // unformatted 7 becomes "7".
            const QVariant v = linha.value(c.campo);
            // Unformatted columns keep the text as read.
            valores << (v.isNull() || !c.formato.isEmpty() ? v : QVariant(v.toString()));
        }
        ds.appendRecord(valores);
    }
    grade->setCurrentIndex(linhas.empty() ? QModelIndex() : m.index(0, 0));
    grade->viewport()->update();
}

void TextoSemRegistros(QTableView* grade, const QString& texto)
{
    auto* g = dynamic_cast<TGradeConsulta*>(grade);
    if (!g)
        throw std::logic_error("grade sem o modelo de consulta: " + grade->objectName().toStdString());
    g->semRegistros = texto;
    g->viewport()->update();
}

QString TextoSemRegistros(const QTableView* grade)
{
    // Unlike the setter, which throws, this answers an empty text for a foreign grid.
    const auto* g = dynamic_cast<const TGradeConsulta*>(grade);
    return g ? g->semRegistros : QString();
}

kv::DataSet& DadosGrade(const QTableView* grade) { return *modelo(grade).dataSet(); }

int Linhas(const QTableView* grade) { return grade->model()->rowCount(); }

int LinhaAtual(const QTableView* grade)
{
    const QModelIndex i = grade->currentIndex();
    return i.isValid() ? i.row() : -1;
}

void MudarLinha(QTableView* grade, int linha)
{
    // A row out of range is ignored, so the -1 of LinhaAtual can be passed back without effect.
    if (linha >= 0 && linha < Linhas(grade))
        grade->setCurrentIndex(grade->model()->index(linha, 0));
}

void AoMudarLinha(QTableView* grade, QObject* contexto, std::function<void()> f)
{
    // The connection ends when contexto is destroyed, so f may use what lives as long as it.
    QObject::connect(grade->selectionModel(), &QItemSelectionModel::currentRowChanged, contexto,
                     [f = std::move(f)] { f(); });
}

void ColorirLinha(QTableView* grade, int linha, const QColor& cor, bool fundo)
{
    modelo(grade).colorir(linha, cor, fundo ? Qt::BackgroundRole : Qt::ForegroundRole);
}

void LimparCores(QTableView* grade) { modelo(grade).cores.clear(); }

QLineEdit* CampoMaiusculo(QWidget* pai, const char* nome)
{
    auto* e = new QLineEdit(pai);
    e->setObjectName(QString::fromLatin1(nome));
    QObject::connect(e, &QLineEdit::textEdited, e, [e](const QString& t) {
        // textEdited reports typing but not setText, so the change does not call itself. setText
        // sends the cursor to the end, so its place is restored: "b" typed inside "AC" gives "ABC"
        // with the cursor still after the B.
        if (t != t.toUpper()) {
            const int pos = e->cursorPosition();
            e->setText(t.toUpper());
            e->setCursorPosition(pos);
        }
    });
    return e;
}

QString Dinheiro(double v)
{
    return kv::formatMoney(v);
}

} // namespace kv::consulta
