/*
 * Exercises an in-memory table of typed fields and the Qt item model that shows it in a grid. Most
 * tests build a table by hand, change it through the table or through the model, then compare
 * three views of it: the field values, the visible row order and a list rebuilt from the model's
 * signals. Later tests take the rows through files and byte arrays, then from database queries,
 * including a lazy open whose remaining rows arrive in the background. The model points at its
 * dataset, so tests declare the dataset first and the mirror of the model last. Refusals are
 * expected as exceptions from the dataset, and as a false return from the model, in some cases
 * with a signal carrying the message.
 */
#include "QtPrinters.h"
#include "platform/BrNumbers.h"
#include "platform/DataSet.h"
#include "platform/DataSetModel.h"
#include "platform/Database.h"
#include "support/DbTestSupport.h"

#include <QCoreApplication>
#include <algorithm>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using kv::DataSet;
using kv::DataSetError;
using kv::FieldType;

namespace {

// The order matters: the helpers below and many checks address ITEM, DESCRICAO and VALOR as fields
// 0, 1 and 2. The size 10 on DESCRICAO is what cuts longer texts in the tests, and the mask on
// VALOR gives the two decimals seen in the formatted checks.
const QVector<kv::FieldDef> kItens = {
    {"ITEM", FieldType::Integer},  {"DESCRICAO", FieldType::String, 10}, {"VALOR", FieldType::Float, 0, "###,##0.00"},
    {"DATA", FieldType::DateTime}, {"ATIVO", FieldType::Boolean},       {"FOTO", FieldType::Blob},
    {"DIA", FieldType::Date},      {"TOTAL", FieldType::Currency},
};

// Fills the first three fields by position and leaves the other five null.
void linha(DataSet& ds, int item, const QString& descricao, double valor)
{
    ds.appendRecord({item, descricao, valor});
}

// Reads the visible rows in their visible order, so the result reflects the sort and filter in
// force. It reads by row number and does not move the current row, which lets a test call it
// between navigation steps.
std::vector<int> itens(const DataSet& ds)
{
    std::vector<int> r;
    for (int i = 0; i < ds.recordCount(); ++i)
        r.push_back(int(ds.value(i, 0).toLongLong()));
    return r;
}

// Follows the model's notifications into a list of its own, so a wrong
// begin/end pair or position shows up as a different list.
struct Espelho {
    // There is no handler for moved rows or changed layout. A model that reported a row's move
    // that way would leave this list stale, and the comparison with itens() would fail.
    std::vector<int> linhas;
    int resets = 0;
    int inserts = 0;
    explicit Espelho(kv::DataSetModel& m)
    {
        // The lambdas connected below capture this and have no receiver object to end the
        // connection. The mirror must therefore stay at one address, and the model must send none
        // of these signals after it is gone.
        const auto ler = [&m, this] {
            linhas.clear();
            for (int i = 0; i < m.rowCount(); ++i)
                linhas.push_back(m.data(m.index(i, 0)).toInt());
        };
        // Takes in rows that are there already, as in the lazy tests, where the mirror is created
        // after the first rows are shown.
        ler();
        QObject::connect(&m, &QAbstractItemModel::modelReset, [this, ler] {
            ++resets;
            ler();
        });
        // Positions refer to the list after the insert, so going upwards puts each value at its
        // final place: rows 1 to 2 inserted into {5, 9} land at 1, then 2, and 9 ends at 3.
        QObject::connect(&m, &QAbstractItemModel::rowsInserted, [this, &m](const QModelIndex&, int a, int b) {
            ++inserts;
            for (int i = a; i <= b; ++i)
                linhas.insert(linhas.begin() + i, m.data(m.index(i, 0)).toInt());
        });
        // The signal's last row is inclusive while erase takes an end past the last element, hence
        // the + 1.
        QObject::connect(&m, &QAbstractItemModel::rowsRemoved, [this](const QModelIndex&, int a, int b) {
            linhas.erase(linhas.begin() + a, linhas.begin() + b + 1);
        });
        // Column 0 is read again whichever columns changed, since the mirror holds just that
        // column.
        QObject::connect(&m, &QAbstractItemModel::dataChanged, [this, &m](const QModelIndex& a, const QModelIndex& b) {
            for (int i = a.row(); i <= b.row(); ++i)
                linhas[std::size_t(i)] = m.data(m.index(i, 0)).toInt();
        });
    }
};

} // namespace

TEST(DataSet, AppendEditPostConvertAndRefuse)
{
    DataSet ds(QStringLiteral("cdsItem"));
    ds.createDataSet(kItens);
    ds.append();
    // The field is declared as ITEM; the lower-case name checks that lookup ignores case. The text
    // "7" is converted to the field's integer type.
    ds.setValue("item", QStringLiteral("7"));
    ds.setValue("DESCRICAO", QStringLiteral("ARROZ TIPO 1 5KG"));
    ds.setValue("VALOR", 21.9);
    // Dates are accepted as text in two forms: year first here, and day/month/year for DIA below.
    ds.setValue("DATA", QStringLiteral("2026-03-04 10:20:30"));
    ds.setValue("ATIVO", QStringLiteral("S"));
    ds.setValue("DIA", QStringLiteral("05/03/2026"));
    ds.post();
    EXPECT_EQ(ds.recordCount(), 1);
    EXPECT_EQ(ds.asInteger("ITEM"), 7);
    EXPECT_EQ(ds.asString("DESCRICAO"), QStringLiteral("ARROZ TIPO")); // cut at the field size
    // text() applies the field's mask with Brazilian separators, so 21.9 reads "21,90", while
    // value() gives the typed value.
    EXPECT_EQ(ds.text("VALOR"), QStringLiteral("21,90"));
    EXPECT_EQ(ds.value("DATA").toDateTime(), QDateTime(QDate(2026, 3, 4), QTime(10, 20, 30)));
    EXPECT_EQ(ds.text("DATA"), QStringLiteral("04/03/2026 10:20:30"));
    EXPECT_EQ(ds.value("DIA").toDate(), QDate(2026, 3, 5));
    EXPECT_TRUE(ds.value("ATIVO").toBool());
    // FOTO and TOTAL were not set before the post, and an unset field is null rather than zero or
    // empty.
    EXPECT_TRUE(ds.value("FOTO").isNull());
    EXPECT_TRUE(ds.fieldByName("TOTAL").isNull());

    // Errors name the dataset and leave the row as it was.
    struct Caso { const char* campo; QVariant valor; } ruins[] = {
        {"ITEM", QStringLiteral("sete")}, {"ITEM", 1.5}, {"VALOR", QStringLiteral("x")},
        {"DATA", QStringLiteral("31/02/2026")}, {"ATIVO", QStringLiteral("talvez")}, {"NAOEXISTE", 1},
    };
    // One edit covers the whole loop. A refused value must leave the dataset in edit state, or the
    // next setValue would fail for not editing instead of for its own value.
    ds.edit();
    // The bad values include 1.5 for an integer, which is refused rather than rounded, and 31
    // February, which has the right form but is no real day.
    for (const Caso& c : ruins) {
        try {
            ds.setValue(QString::fromLatin1(c.campo), c.valor);
            // Reached when setValue returned normally, which means a bad value was taken.
            ADD_FAILURE() << c.campo << " accepted " << c.valor.toString().toStdString();
        } catch (const DataSetError& e) {
            EXPECT_TRUE(e.message().startsWith(QStringLiteral("cdsItem: "))) << e.message().toStdString();
        }
    }
    ds.cancel();
    EXPECT_THROW(ds.setValue("ITEM", 1), DataSetError); // not editing
    EXPECT_EQ(ds.asInteger("ITEM"), 7);

    // Empty text is null for typed fields.
    ds.edit();
    // The edit replaces the 21.9 stored above, so a null afterwards proves that the empty text
    // cleared the field rather than being ignored.
    ds.setValue("VALOR", QString());
    ds.post();
    EXPECT_TRUE(ds.value("VALOR").isNull());
    EXPECT_EQ(ds.text("VALOR"), QString());

    // A refused post keeps the operator's row in insert state; fixing it posts.
    int depois = 0;
    // beforePost runs while the row can still be changed. Throwing from it refuses the post, and
    // fields it sets are stored with the row: VALOR 2.5 gives TOTAL 5.0.
    ds.beforePost = [](DataSet& d) {
        if (d.asFloat("VALOR") < 0)
            throw DataSetError(QStringLiteral("Valor negativo"));
        d.setValue("TOTAL", d.asFloat("VALOR") * 2);
    };
    ds.afterPost = [&depois](DataSet&) { ++depois; };
    ds.append();
    ds.setValue("ITEM", 8);
    ds.setValue("VALOR", -1.0);
    EXPECT_THROW(ds.post(), DataSetError);
    EXPECT_EQ(ds.state(), DataSet::State::Insert);
    // The row being inserted is not counted until its post succeeds, so the count is still 1 here
    // and becomes 2 after the corrected post.
    EXPECT_EQ(ds.recordCount(), 1);
    ds.setValue("VALOR", 2.5);
    ds.post();
    EXPECT_EQ(ds.recordCount(), 2);
    EXPECT_EQ(ds.asInteger("ITEM"), 8); // the new row is current
    EXPECT_DOUBLE_EQ(ds.asFloat("TOTAL"), 5.0);
    // Two posts were tried with this handler in place. The refused one did not reach afterPost, so
    // the count is 1.
    EXPECT_EQ(depois, 1);
}

TEST(DataSet, NavigationAndRemoval)
{
    DataSet ds;
    ds.createDataSet(kItens);
    // An active dataset without rows is at eof from the start, so the usual loop runs zero times,
    // and there is no row to edit.
    EXPECT_TRUE(ds.eof());
    EXPECT_THROW(ds.edit(), DataSetError);
    for (int i = 1; i <= 4; ++i)
        linha(ds, i, QStringLiteral("P%1").arg(i), i);
    std::vector<int> vistos;
    // next() on the last row sets eof without leaving that row, which is why the current item is
    // still 4 after the loop.
    for (ds.first(); !ds.eof(); ds.next())
        vistos.push_back(int(ds.asInteger("ITEM")));
    EXPECT_EQ(vistos, (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(ds.asInteger("ITEM"), 4); // eof stays on the last row
    // Record numbers start at 0, so this is item 2. Removing it makes the row that followed, item
    // 3, current.
    ds.setRecNo(1);
    ds.remove();
    EXPECT_EQ(itens(ds), (std::vector<int>{1, 3, 4}));
    EXPECT_EQ(ds.asInteger("ITEM"), 3);
    ds.last();
    // With {1, 3, 4} and the current row on 4 there is no following row, so the current row falls
    // back to item 3.
    ds.remove();
    EXPECT_EQ(ds.asInteger("ITEM"), 3);
    // Moving posts a pending edit.
    ds.first();
    ds.edit();
    ds.setValue("DESCRICAO", QStringLiteral("NOVO"));
    // The edit of item 1 is still open here. The check below reads row 0 by position, since the
    // current row has moved on.
    ds.next();
    EXPECT_EQ(ds.value(0, 1).toString(), QStringLiteral("NOVO"));
    // Removing during an insert drops only the insert.
    ds.append();
    ds.remove();
    EXPECT_EQ(ds.recordCount(), 2);
    // Emptying removes the rows but keeps the fields and leaves the dataset active. close() ends
    // that, and an append then throws.
    ds.emptyDataSet();
    EXPECT_TRUE(ds.isEmpty());
    EXPECT_EQ(ds.fieldCount(), kItens.size());
    ds.close();
    EXPECT_FALSE(ds.active());
    EXPECT_THROW(ds.append(), DataSetError);
}

TEST(DataSet, FilterSortAndAppendsKeepTheGridInStep)
{
    DataSet ds;
    ds.createDataSet(kItens);
    // The model is attached before any row exists, so the appends below must reach the mirror as
    // insert signals. Columns are chosen by field name.
    kv::DataSetModel modelo(&ds, {QStringLiteral("ITEM"), QStringLiteral("DESCRICAO")});
    Espelho espelho(modelo);
    // With no display label set, the header shows the field's name.
    EXPECT_EQ(modelo.headerData(1, Qt::Horizontal).toString(), QStringLiteral("DESCRICAO"));
    // VALOR is ten times the item, so sorting by VALOR must give the items in ascending order
    // although they are appended as 5, 3, 9, 1.
    for (int i : {5, 3, 9, 1})
        linha(ds, i, QStringLiteral("P%1").arg(i), i * 10);
    EXPECT_EQ(espelho.resets, 0);
    EXPECT_EQ(espelho.inserts, 4);
    EXPECT_EQ(espelho.linhas, itens(ds));

    ds.setIndexFieldNames(QStringLiteral("VALOR"));
    EXPECT_EQ(itens(ds), (std::vector<int>{1, 3, 5, 9}));
    // The filter receives a stored row number, to be read with rowValue() or rowString(). value()
    // takes a visible position instead, and rowOf() turns that into a stored row.
    ds.setFilter([](const DataSet& d, int row) { return d.rowValue(row, 0).toInt() != 3; });
    ds.setFiltered(true);
    EXPECT_EQ(itens(ds), (std::vector<int>{1, 5, 9}));
    // Changing the sort or the filter may reset the model. The count is taken after both so that
    // the row changes below can be required to add no reset.
    const int resets = espelho.resets;

    // Appends and edits land in order and respect the filter, without a reset.
    linha(ds, 4, QStringLiteral("P4"), 40);
    linha(ds, 3, QStringLiteral("P3b"), 35); // filtered out
    linha(ds, 0, QStringLiteral("P0"), 0);
    // The VALOR order is 0, 10, 40, 50, 90. The new item 3 with 35 would sit between 1 and 4, but
    // the filter hides it.
    EXPECT_EQ(itens(ds), (std::vector<int>{0, 1, 4, 5, 9}));
    // An assertion, because the edits that follow apply to the current row and would change
    // another item if this one were not found.
    ASSERT_TRUE(ds.locate(QStringLiteral("ITEM"), 1));
    ds.edit();
    ds.setValue("VALOR", 95.0); // moves to the end
    ds.post();
    EXPECT_EQ(itens(ds), (std::vector<int>{0, 4, 5, 9, 1}));
    // The current row follows the record to its new position instead of staying at the old row
    // number.
    EXPECT_EQ(ds.asInteger("ITEM"), 1);
    ds.edit();
    // The post succeeds although the row no longer passes the filter. It leaves the view but stays
    // stored, and shows up again as a 3 once the filter is off.
    ds.setValue("ITEM", 3); // now filtered out
    ds.post();
    EXPECT_EQ(itens(ds), (std::vector<int>{0, 4, 5, 9}));
    ds.first();
    ds.remove();
    EXPECT_EQ(espelho.resets, resets);
    EXPECT_EQ(espelho.linhas, itens(ds));

    ds.setFiltered(false);
    ds.setIndexFieldNames({});
    // Without sort or filter the rows return in append order: 5, 3, 9, 1, 4, 3, 0, where the 1 was
    // later changed to 3 and the 0 was removed.
    EXPECT_EQ(itens(ds), (std::vector<int>{5, 3, 9, 3, 4, 3}));
    EXPECT_EQ(espelho.linhas, itens(ds));
    EXPECT_THROW(ds.setIndexFieldNames(QStringLiteral("NADA")), DataSetError);
}

TEST(DataSet, GridEditsReachTheFieldOnlyInEditableColumnsWithValuesThatConvert)
{
    DataSet ds;
    ds.createDataSet(kItens);
    linha(ds, 1, QStringLiteral("Arroz"), 8);
    linha(ds, 2, QStringLiteral("Feijão"), 5);
    kv::DataSetModel modelo(&ds, {QStringLiteral("ITEM"), QStringLiteral("DESCRICAO"), QStringLiteral("VALOR")});
    modelo.setEditable(QStringLiteral("item"));
    // This parser turns typed text into the field's value. It refuses by throwing DataSetError,
    // which the model turns into a false setData and an editRefused signal.
    modelo.setEditable(QStringLiteral("VALOR"), [](const QString& t) {
        bool ok = false;
        const double v = kv::strToFloatBr(t, &ok);
        if (!ok)
            throw DataSetError(QStringLiteral("'%1' não é um valor.").arg(t));
        return QVariant(v);
    });
    QStringList recusas;
    QObject::connect(&modelo, &kv::DataSetModel::editRefused, [&](const QString& m) { recusas << m; });
    std::vector<int> mudadas;
    QObject::connect(&modelo, &QAbstractItemModel::dataChanged,
                     [&](const QModelIndex& a, const QModelIndex&) { mudadas.push_back(a.row()); });

    EXPECT_FALSE(modelo.flags(modelo.index(0, 1)) & Qt::ItemIsEditable);
    EXPECT_TRUE(modelo.flags(modelo.index(0, 0)) & Qt::ItemIsEditable);
    ds.first(); // the edited row is not necessarily the current one

    // The position is that of the model, and fieldAt() leads from the column to the field. The
    // cases share one dataset, so the 7 and 12.5 accepted in row 1 are still there for the checks
    // after the loop.
    struct Caso {
        int linha, coluna;
        QString digitado;
        bool aceito;
        QVariant esperado; // the field afterwards
        bool recusaAvisada;
    } casos[] = {
        {1, 0, QStringLiteral("7"), true, 7, false},
        {1, 2, QStringLiteral("12,5"), true, 12.5, false},
        {0, 1, QStringLiteral("Sal"), false, QStringLiteral("Arroz"), false}, // read-only column
        {0, 0, QStringLiteral("abc"), false, 1, true},                        // not an integer
        {0, 2, QStringLiteral("doze"), false, 8.0, true},                     // the parser refuses
    };
    for (const Caso& c : casos) {
        const QString ctx = QStringLiteral("%1,%2 '%3'").arg(c.linha).arg(c.coluna).arg(c.digitado);
        recusas.clear();
        mudadas.clear();
        EXPECT_EQ(modelo.setData(modelo.index(c.linha, c.coluna), c.digitado), c.aceito) << ctx.toStdString();
        EXPECT_EQ(ds.value(c.linha, modelo.fieldAt(c.coluna)->index()), c.esperado) << ctx.toStdString();
        // An accepted edit announces one change, on its own row. A refused one announces none.
        EXPECT_EQ(mudadas, c.aceito ? std::vector<int>{c.linha} : std::vector<int>{}) << ctx.toStdString();
        // A read-only column refuses without a message, whereas a value that does not convert is
        // reported, so the two kinds of refusal can be told apart.
        EXPECT_EQ(recusas.size(), c.recusaAvisada ? 1 : 0) << ctx.toStdString();
        // Without row buffering an accepted cell is posted at once, and a refused one must not
        // leave the row open for editing.
        EXPECT_FALSE(ds.editing()) << ctx.toStdString();
    }
    // The editor starts with the same formatted text the cell shows, so the parser must be able to
    // read what the mask produces.
    EXPECT_EQ(modelo.data(modelo.index(1, 2)).toString(), QStringLiteral("12,50"));
    EXPECT_EQ(modelo.data(modelo.index(1, 2), Qt::EditRole).toString(), QStringLiteral("12,50"));

    // Another row's pending edit is not posted by a grid edit.
    ds.first();
    ds.edit();
    ds.setValue("DESCRICAO", QStringLiteral("Milho"));
    // The open edit is on row 0, so a change to row 1 is refused. Moving there would post the
    // pending edit, as any move does.
    EXPECT_FALSE(modelo.setData(modelo.index(1, 0), QStringLiteral("9")));
    EXPECT_TRUE(ds.editing());
    EXPECT_EQ(ds.value(1, 0), 7);
    // Drops the pending description and leaves no edit open for the checks below.
    ds.cancel();

    // A row can be closed to typing: no editor, and its value stays.
    modelo.setEditableRows([](int recNo) { return recNo != 0; });
    EXPECT_FALSE(modelo.flags(modelo.index(0, 0)) & Qt::ItemIsEditable);
    EXPECT_TRUE(modelo.flags(modelo.index(1, 0)) & Qt::ItemIsEditable);
    EXPECT_FALSE(modelo.setData(modelo.index(0, 0), QStringLiteral("4")));
    EXPECT_EQ(ds.value(0, 0), 1);

    // A formatter set on the model takes the place of the field's own mask, so 8 shows three
    // decimals here instead of two.
    modelo.setFormatter(QStringLiteral("VALOR"),
                        [](const QVariant& v) { return kv::formatFloat("##0.000", v.toDouble()); });
    EXPECT_EQ(modelo.data(modelo.index(0, 2)).toString(), QStringLiteral("8,000"));
}

TEST(DataSet, GridTickBoxesShowAndWriteTheFieldAsItHoldsIt)
{
    DataSet ds;
    ds.createDataSet({{"ATIVO", FieldType::Boolean}, {"QTD", FieldType::Integer}, {"SEL", FieldType::String, 1}});
    // Without a list of names the model shows the fields in dataset order, so the column in each
    // case below also serves as the position in the record.
    kv::DataSetModel modelo(&ds);
    for (const char* campo : {"ATIVO", "QTD", "SEL"})
        modelo.setCheckable(QString::fromLatin1(campo));

    // What counts as ticked depends on the type: true for a boolean, any non-zero number for an
    // integer, and S in either case for a text. Null, N and other texts show an empty box.
    struct Caso {
        int coluna;
        QVariant valor;
        bool marcado;
    } casos[] = {
        {0, true, true},
        {0, false, false},
        {0, QVariant(), false},
        {1, 1, true},
        {1, 7, true},
        {1, 0, false},
        {2, QStringLiteral("S"), true},
        {2, QStringLiteral("s"), true},
        {2, QStringLiteral("N"), false},
        {2, QStringLiteral("X"), false},
        {2, QString(), false},
        {2, QVariant(), false},
    };
    for (const Caso& c : casos) {
        // The record is null except in the column under test, so the box can take its state from
        // that value alone.
        QVariantList linha{QVariant(), QVariant(), QVariant()};
        linha[c.coluna] = c.valor;
        ds.appendRecord(linha);
        const QModelIndex i = modelo.index(ds.recordCount() - 1, c.coluna);
        EXPECT_EQ(i.data(Qt::CheckStateRole).toInt(), c.marcado ? Qt::Checked : Qt::Unchecked)
            << c.coluna << " " << c.valor.toString().toStdString();
        EXPECT_EQ(i.data().toString(), QString()) << "the box is the cell";
    }

    // Ticking writes the field's own kind of value and posts the row.
    const QModelIndex a = modelo.index(0, 0), q = modelo.index(0, 1), s = modelo.index(0, 2);
    EXPECT_TRUE(modelo.flags(s) & Qt::ItemIsUserCheckable);
    EXPECT_FALSE(modelo.flags(s) & Qt::ItemIsEditable);
    EXPECT_FALSE(modelo.setData(s, QStringLiteral("S"))) << "a box takes ticks, not text";
    // Unticking comes first, so the null QTD and SEL must become 0 and N instead of staying null.
    // Ending on ticked leaves true, 1 and S for the checks below.
    for (bool marcar : {false, true}) {
        const Qt::CheckState estado = marcar ? Qt::Checked : Qt::Unchecked;
        EXPECT_TRUE(modelo.setData(a, estado, Qt::CheckStateRole));
        EXPECT_TRUE(modelo.setData(q, estado, Qt::CheckStateRole));
        EXPECT_TRUE(modelo.setData(s, estado, Qt::CheckStateRole));
        // The box sends a Qt::CheckState to all three columns, but the dataset must hold a
        // boolean, a number and a text respectively.
        EXPECT_EQ(ds.value(0, 0), QVariant(marcar));
        EXPECT_EQ(ds.value(0, 1).toLongLong(), marcar ? 1 : 0);
        EXPECT_EQ(ds.value(0, 2), QVariant(QString::fromLatin1(marcar ? "S" : "N")));
        EXPECT_FALSE(ds.editing());
    }

    // A refused post leaves the box as stored and says why; a row closed to
    // typing cannot be ticked.
    QStringList recusas;
    QObject::connect(&modelo, &kv::DataSetModel::editRefused, [&](const QString& m) { recusas << m; });
    ds.beforePost = [](DataSet&) { throw DataSetError(QStringLiteral("Compra já fechada")); };
    EXPECT_FALSE(modelo.setData(s, Qt::Unchecked, Qt::CheckStateRole));
    EXPECT_EQ(s.data(Qt::CheckStateRole).toInt(), Qt::Checked);
    EXPECT_EQ(recusas, QStringList{QStringLiteral("Compra já fechada")});
    // A tick is posted at once like a cell edit. When the post is refused the edit is cancelled
    // too, otherwise the dataset would stay in edit state with the new value.
    EXPECT_FALSE(ds.editing());
    // Removes the refusing handler, so the refusal below can come from the row rule alone.
    ds.beforePost = nullptr;
    modelo.setEditableRows([](int recNo) { return recNo != 0; });
    EXPECT_FALSE(modelo.flags(s) & Qt::ItemIsUserCheckable);
    EXPECT_FALSE(modelo.setData(s, Qt::Unchecked, Qt::CheckStateRole));
    EXPECT_EQ(ds.value(0, 2).toString(), QStringLiteral("S"));
}

TEST(DataSet, RowBufferedGridHoldsTheRowUntilCommitAndPutsItBackOnRevert)
{
    DataSet ds;
    ds.createDataSet(kItens);
    linha(ds, 1, QStringLiteral("Arroz"), 8);
    linha(ds, 2, QStringLiteral("Feijão"), 5);
    kv::DataSetModel modelo(&ds, {QStringLiteral("ITEM"), QStringLiteral("DESCRICAO"), QStringLiteral("VALOR")});
    // From here setData holds what was typed in the model's row, and the post waits for
    // commitRow().
    modelo.setRowBuffered(true);
    for (const char* campo : {"ITEM", "DESCRICAO"})
        modelo.setEditable(QString::fromLatin1(campo));
    modelo.setEditable(QStringLiteral("VALOR"), [](const QString& t) {
        bool ok = false;
        const double v = kv::strToFloatBr(t, &ok);
        if (!ok)
            throw DataSetError(QStringLiteral("'%1' não é um valor.").arg(t));
        return QVariant(v);
    });
    Espelho espelho(modelo);
    QStringList recusas, gravadas;
    QObject::connect(&modelo, &kv::DataSetModel::editRefused, [&](const QString& m) { recusas << m; });
    // Both refusals come before the line that records the save, so gravadas lists just the rows
    // that passed, each with the values as they stood at the post.
    ds.beforePost = [&gravadas](DataSet& d) {
        if (d.value("DESCRICAO").toString().isEmpty())
            throw DataSetError(QStringLiteral("Informe a descrição."));
        if (d.asFloat("VALOR") < 0)
            throw DataSetError(QStringLiteral("Valor negativo"));
        gravadas << d.asString("ITEM") + QLatin1Char('/') + d.asString("DESCRICAO") + QLatin1Char('/')
                        + d.text("VALOR");
    };
    // mostrado reads what the grid shows, including typed values that are still held. ds.value()
    // reads the stored row. The test compares the two to see where a value is.
    const auto mostrado = [&](int r, int c) { return modelo.data(modelo.index(r, c)).toString(); };
    const auto digitar
        = [&](int r, int c, const char* t) { return modelo.setData(modelo.index(r, c), QString::fromUtf8(t)); };

    // Typed values are shown, held and saved together when the row is committed.
    EXPECT_EQ(modelo.pendingRow(), -1);
    EXPECT_TRUE(digitar(1, 2, "12,5"));
    EXPECT_TRUE(digitar(1, 1, "Feijão preto"));
    EXPECT_EQ(modelo.pendingRow(), 1);
    EXPECT_EQ(mostrado(1, 2), QStringLiteral("12,50"));
    // The cell shows 12,50 while the stored value is still 5: reading by row number does not see
    // the held changes.
    EXPECT_EQ(ds.value(1, 2), 5.0);
    EXPECT_FALSE(digitar(0, 1, "Sal")) << "another row while one is held";
    EXPECT_FALSE(digitar(1, 2, "doze"));
    // The list holds one message although two cells were refused: typing in another row while one
    // is held is turned down silently, and only the text that did not convert is reported.
    EXPECT_EQ(recusas, QStringList{QStringLiteral("'doze' não é um valor.")});
    // The description was typed as "Feijão preto" and is already cut to the field's 10 characters
    // while held, not just when saved.
    EXPECT_EQ(mostrado(1, 1), QStringLiteral("Feijão pre")) << "a refused cell keeps the row's other values";
    EXPECT_TRUE(gravadas.isEmpty());
    EXPECT_TRUE(modelo.commitRow());
    // Both cells went into a single post, hence one entry holding the new description and the new
    // value together.
    EXPECT_EQ(gravadas, QStringList{QStringLiteral("2/Feijão pre/12,50")});
    EXPECT_EQ(modelo.pendingRow(), -1);
    EXPECT_EQ(ds.value(1, 2), 12.5);
    EXPECT_TRUE(modelo.commitRow()) << "nothing held: nothing to save";
    EXPECT_EQ(gravadas.size(), 1);

    // A refused commit keeps the operator's row as typed; fixing it saves.
    recusas.clear();
    // The parser accepts -1 as a number, so the cell is taken. The rule against negative values
    // runs at the post, which happens in commitRow().
    EXPECT_TRUE(digitar(0, 2, "-1"));
    EXPECT_FALSE(modelo.commitRow());
    EXPECT_EQ(recusas, QStringList{QStringLiteral("Valor negativo")});
    EXPECT_EQ(modelo.pendingRow(), 0);
    EXPECT_EQ(mostrado(0, 2), QStringLiteral("-1,00"));
    EXPECT_EQ(ds.value(0, 2), 8.0);
    EXPECT_TRUE(digitar(0, 2, "9"));
    EXPECT_TRUE(modelo.commitRow());
    EXPECT_EQ(ds.value(0, 2), 9.0);

    // Revert puts the stored row back.
    EXPECT_TRUE(digitar(0, 1, "Sal"));
    modelo.revertRow();
    EXPECT_EQ(modelo.pendingRow(), -1);
    EXPECT_EQ(mostrado(0, 1), QStringLiteral("Arroz"));
    // Still the two saves made before, one for each row: typing and then reverting posted nothing.
    EXPECT_EQ(gravadas.size(), 2);

    // A new row is shown after the last, held until it is saved; reverting it
    // takes it away. Sorted elsewhere, it moves to its place when saved.
    modelo.appendRow();
    // The held row counts as a model row, although it has not been posted yet.
    ASSERT_EQ(modelo.rowCount(), 3);
    EXPECT_EQ(modelo.pendingRow(), 2);
    EXPECT_TRUE(digitar(2, 0, "3"));
    // Refused because the description is still empty. The row stays on screen with the 3 already
    // typed, so the operator can complete it.
    EXPECT_FALSE(modelo.commitRow());
    EXPECT_EQ(modelo.rowCount(), 3);
    EXPECT_EQ(mostrado(2, 0), QStringLiteral("3"));
    EXPECT_TRUE(digitar(2, 1, "Sal"));
    EXPECT_TRUE(modelo.commitRow());
    EXPECT_EQ(itens(ds), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(espelho.linhas, itens(ds));
    modelo.appendRow();
    EXPECT_TRUE(digitar(3, 0, "4"));
    modelo.revertRow();
    EXPECT_EQ(modelo.rowCount(), 3);
    EXPECT_EQ(espelho.linhas, itens(ds));
    // With this sort the new row is still typed at the bottom, as row 3. Its item 0 then belongs
    // at the top, where saving has to move it.
    ds.setIndexFieldNames(QStringLiteral("ITEM"));
    modelo.appendRow();
    EXPECT_TRUE(digitar(3, 0, "0"));
    EXPECT_TRUE(digitar(3, 1, "Milho"));
    modelo.appendRow(); // saves the held row first
    EXPECT_EQ(itens(ds), (std::vector<int>{0, 1, 2, 3}));
    // Four saved rows plus the new blank one that the second appendRow() opened. Reverting takes
    // away the blank one and leaves the saved four.
    EXPECT_EQ(modelo.rowCount(), 5);
    modelo.revertRow();
    EXPECT_EQ(espelho.linhas, itens(ds));
    EXPECT_EQ(ds.asInteger("ITEM"), 0) << "the saved row is current";
}

TEST(DataSet, LocateAndBookmarks)
{
    DataSet ds;
    ds.createDataSet(kItens);
    linha(ds, 1, QStringLiteral("Feijão"), 8);
    linha(ds, 2, QStringLiteral("FARINHA"), 5);
    linha(ds, 3, QStringLiteral("arroz"), 20);
    // campos names one or more fields separated by semicolons, with one value for each in valores.
    // An item of 0 means that no row should be found.
    struct Caso { const char* campos; QVariantList valores; int opcoes; int item; } casos[] = {
        {"DESCRICAO", {QStringLiteral("FARINHA")}, 0, 2},
        {"DESCRICAO", {QStringLiteral("ARROZ")}, 0, 0},
        {"DESCRICAO", {QStringLiteral("ARROZ")}, DataSet::CaseInsensitive, 3},
        {"DESCRICAO", {QStringLiteral("fei")}, DataSet::CaseInsensitive | DataSet::PartialKey, 1},
        {"DESCRICAO;VALOR", {QStringLiteral("FARINHA"), 5}, 0, 2},
        {"DESCRICAO;VALOR", {QStringLiteral("FARINHA"), 6}, 0, 0},
        {"ITEM", {QStringLiteral("3")}, 0, 3},
        {"ITEM", {QStringLiteral("abc")}, 0, 0},
    };
    // The key is converted to the field's type: the text "3" finds item 3, while "abc" finds
    // nothing and does not throw. "fei" finds "Feijão" because both options apply together.
    for (const Caso& c : casos) {
        // Starting from the last row shows that the search covers the rows above the current one,
        // and gives a known item, 3, to expect when nothing is found.
        ds.last();
        const bool achou = ds.locate(QString::fromLatin1(c.campos), c.valores, c.opcoes);
        EXPECT_EQ(achou, c.item != 0) << c.campos;
        EXPECT_EQ(ds.asInteger("ITEM"), c.item ? c.item : 3) << c.campos; // no move when absent
    }

    ds.locate(QStringLiteral("ITEM"), 2);
    // The bookmark is taken on item 2 before the sort changes, so it has to stand for the record
    // rather than for a row number.
    const DataSet::Bookmark b = ds.bookmark();
    ds.setIndexFieldNames(QStringLiteral("DESCRICAO"));
    ds.first();
    ds.remove(); // "FARINHA" < "Feijão" < "arroz": the bookmarked row goes
    EXPECT_FALSE(ds.bookmarkValid(b));
    // Going to a bookmark whose row was removed returns false and does not throw.
    EXPECT_FALSE(ds.gotoBookmark(b));
    ds.locate(QStringLiteral("ITEM"), 3);
    const DataSet::Bookmark b3 = ds.bookmark();
    ds.first();
    // This removes "Feijão", which was above the bookmarked row. Item 3 moves from row 1 to row 0
    // and the bookmark still finds it.
    ds.remove();
    EXPECT_TRUE(ds.gotoBookmark(b3));
    EXPECT_EQ(ds.asInteger("ITEM"), 3);
}

TEST(DataSet, SavesAndLoadsEveryTypeAndNull)
{
    QTemporaryDir dir;
    const QString arq = dir.filePath(QStringLiteral("it_cupom.cds"));
    DataSet ds;
    ds.createDataSet(kItens);
    // Values that a careless format would damage: accented text, milliseconds, 0.1, and a blob
    // with a zero byte. The blob's length is given as 3 because the constructor would otherwise
    // stop at that zero.
    ds.appendRecord({1, QStringLiteral("AÇÚCAR"), 4.5, QDateTime(QDate(2026, 1, 2), QTime(23, 59, 59, 999)), true,
                     QByteArray("\x00\x01\xff", 3), QDate(1999, 12, 31), 0.1});
    ds.appendRecord({2}); // the rest null
    ds.saveToFile(arq);
    // The save goes through a temporary file beside the target, and none may remain once it
    // succeeds.
    EXPECT_FALSE(QFile::exists(arq + QStringLiteral(".tmp")));

    DataSet lido;
    // lido was not given any fields: loadFromFile() takes the names, types and sizes from the file
    // as well as the rows.
    lido.loadFromFile(arq);
    ASSERT_EQ(lido.fieldCount(), ds.fieldCount());
    for (int i = 0; i < ds.fieldCount(); ++i) {
        EXPECT_EQ(lido.field(i)->name(), ds.field(i)->name());
        EXPECT_EQ(lido.field(i)->type(), ds.field(i)->type());
        EXPECT_EQ(lido.field(i)->size(), ds.field(i)->size());
    }
    ASSERT_EQ(lido.recordCount(), 2);
    for (int r = 0; r < 2; ++r)
        for (int i = 0; i < ds.fieldCount(); ++i)
            EXPECT_EQ(lido.value(r, i), ds.value(r, i)) << r << "," << i;
    EXPECT_TRUE(lido.value(1, 1).isNull());

    // An empty dataset is a valid file too (a cleared sale).
    ds.emptyDataSet();
    ds.saveToFile(arq);
    // lido still holds the two rows from before, so a count of 0 shows that loading replaces the
    // rows rather than adding to them.
    lido.loadFromFile(arq);
    EXPECT_EQ(lido.recordCount(), 0);
    EXPECT_EQ(lido.fieldCount(), kItens.size());
}

// Texts are kept packed; those with characters beyond Latin-1 aside. Both
// kinds must read back, sort, locate, survive many edits (the packed space
// is taken back) and a file round trip alike.
TEST(DataSet, TextsOfEveryAlphabetKeepTheirValuesThroughEditsSortLocateAndFiles)
{
    DataSet ds;
    // A field given just a name holds text, and no size is set, so the long texts below must come
    // back uncut.
    ds.createDataSet({kv::FieldDef("ID", FieldType::Integer), kv::FieldDef("NOME")});
    // The list mixes Latin-1 texts, texts with wider characters, a null QString at position 2 and
    // an empty but not null one at the end.
    const QStringList nomes = {QStringLiteral("PÃO DE AÇÚCAR"), QStringLiteral("€ VALE"), QString(),
                               QStringLiteral("ábaco"), QStringLiteral("日本 CHÁ"), QStringLiteral("ZEBRA"),
                               QStringLiteral("")};
    // ID is the position in this list. The checks use it to find the expected text, whatever order
    // the rows are in.
    for (int i = 0; i < nomes.size(); ++i)
        ds.appendRecord({i, nomes[i].isNull() ? QVariant() : QVariant(nomes[i])});
    // Compares the two ways of reading a text: value(), which gives a QVariant, and rowString(),
    // which gives a pointer that is null when the field is null.
    const auto conferir = [&](const DataSet& d, const QStringList& esperado, const char* quando) {
        // Inside a lambda a failed ASSERT leaves just the lambda. A wrong count skips the row
        // checks, but the test itself goes on.
        ASSERT_EQ(d.recordCount(), esperado.size()) << quando;
        for (int r = 0; r < esperado.size(); ++r) {
            const int id = d.value(r, 0).toInt();
            const QVariant v = d.value(r, 1);
            EXPECT_EQ(v.isNull(), esperado[id].isNull()) << quando << " " << id;
            EXPECT_EQ(v.toString(), esperado[id]) << quando << " " << id;
            const QString* s = d.rowString(d.rowOf(r), 1);
            EXPECT_EQ(s == nullptr, esperado[id].isNull()) << quando << " " << id;
            if (s) {
                EXPECT_EQ(*s, esperado[id]) << quando << " " << id;
            }
        }
    };
    conferir(ds, nomes, "appended");

    // Many edits over Latin-1 and wide values, then one of each kind changed for good.
    QStringList atual = nomes;
    // 3000 rounds over six rows give each 500 edits. The row and the round have the same parity,
    // so rows 0, 2 and 4 take Latin-1 text and rows 1, 3 and 5 wide text. Some rows thereby change
    // kind: "ábaco" becomes wide and the Japanese text becomes Latin-1. Row 6 is left alone and
    // must keep its empty text.
    for (int volta = 0; volta < 3000; ++volta) {
        const int r = volta % 6;
        ds.setRecNo(r);
        ds.edit();
        atual[r] = (volta % 2 ? QStringLiteral("ΩMEGA %1 ") : QStringLiteral("TEXTO LONGO DE EDIÇÃO %1 "))
                       .arg(volta)
                       .repeated(4);
        ds.setValue(1, atual[r]);
        ds.post();
    }
    // Row 2 started as null and has held text since, so this checks the way back from text to
    // null.
    ds.setRecNo(2);
    ds.edit();
    ds.setValue(1, QVariant());
    ds.post();
    atual[2] = QString();
    conferir(ds, atual, "edited");

    ds.setIndexFieldNames(QStringLiteral("NOME"));
    QStringList ordem;
    // Nulls are left out because toString() would turn them into empty texts. Their place in the
    // order is checked on its own below.
    for (int r = 0; r < ds.recordCount(); ++r)
        if (!ds.value(r, 1).isNull())
            ordem << ds.value(r, 1).toString();
    QStringList esperada = ordem;
    // Sorting a copy with QString::compare sets the rule for the dataset: case counts, and
    // characters go by their code, Latin-1 and wide texts in one sequence.
    std::sort(esperada.begin(), esperada.end(), [](const QString& a, const QString& b) { return a.compare(b) < 0; });
    EXPECT_EQ(ordem, esperada);
    EXPECT_TRUE(ds.value(0, 1).isNull()); // nulls first
    // atual[1] is a wide text starting with a capital omega, so ignoring case has to work beyond
    // Latin-1 too.
    EXPECT_TRUE(ds.locate(QStringLiteral("NOME"), atual[1].toLower(), DataSet::CaseInsensitive));
    EXPECT_EQ(ds.asInteger(QStringLiteral("ID")), 1);
    EXPECT_TRUE(ds.locate(QStringLiteral("NOME"), QStringLiteral("texto longo"), DataSet::CaseInsensitive | DataSet::PartialKey));
    EXPECT_EQ(ds.asString(QStringLiteral("NOME")).left(5), QStringLiteral("TEXTO"));

    DataSet lido;
    // The dataset is still sorted by NOME while it is saved, so the rows may come back in another
    // order than they were appended. conferir() goes by ID and does not depend on it.
    lido.loadFromBytes(ds.saveToBytes());
    conferir(lido, atual, "reloaded");
    ds.setRecNo(0);
    ds.remove();
    EXPECT_EQ(ds.recordCount(), nomes.size() - 1);
}

// A mirror written by an older build is read into today's fields: the sort and
// the events stay, and no event runs for the rows that come back.
TEST(DataSet, LoadingRowsKeepsTheDeclaredFieldsSortAndEvents)
{
    QTemporaryDir dir;
    const QString arq = dir.filePath(QStringLiteral("it_cupom.cds"));
    DataSet antigo;
    // Compared with kItens this layout lacks most fields and has one more, SOBRA, so loading has
    // to match fields by name and cope with both differences.
    antigo.createDataSet({{"ITEM", FieldType::Integer}, {"DESCRICAO", FieldType::String, 10}, {"SOBRA", FieldType::String, 5}});
    antigo.appendRecord({2, QStringLiteral("B"), QStringLiteral("x")});
    antigo.appendRecord({1, QStringLiteral("A"), QStringLiteral("y")});
    antigo.saveToFile(arq);

    DataSet ds;
    ds.createDataSet(kItens);
    ds.setIndexFieldNames(QStringLiteral("ITEM"));
    int eventos = 0;
    // afterInsert sets a default before the caller's values arrive. Here it also counts, as do the
    // two post handlers.
    ds.afterInsert = [&](DataSet& d) { ++eventos; d.setValue("VALOR", 9.0); };
    ds.beforePost = [&](DataSet&) { ++eventos; };
    ds.afterPost = [&](DataSet&) { ++eventos; };
    linha(ds, 7, QStringLiteral("SOME"), 1);
    // appendRecord() runs the events like a typed row does: one insert, one before the post and
    // one after it.
    EXPECT_EQ(eventos, 3);
    eventos = 0;

    // Replaces the rows held, so item 7 is gone. Values go into the fields of the same name, SOBRA
    // is dropped, and fields the file lacks are null.
    ds.loadRowsFromFile(arq);
    EXPECT_EQ(eventos, 0);
    EXPECT_EQ(ds.fieldCount(), kItens.size());
    // The file holds item 2 before item 1. The order here comes from the sort declared before
    // loading, and the first row in that order is current.
    EXPECT_EQ(itens(ds), (std::vector<int>{1, 2}));
    EXPECT_EQ(ds.asString("DESCRICAO"), QStringLiteral("A"));
    EXPECT_TRUE(ds.value("VALOR").isNull()); // not in the file, and no default ran
    EXPECT_EQ(ds.findField(QStringLiteral("SOBRA")), nullptr);

    // The events are back for the operator's next row; the default comes first.
    ds.append();
    EXPECT_DOUBLE_EQ(ds.asFloat("VALOR"), 9.0);
    ds.setValue("ITEM", 3);
    ds.post();
    EXPECT_EQ(eventos, 3);

    // A file whose values do not fit the fields changes nothing.
    DataSet outro;
    outro.createDataSet({{"ITEM", FieldType::String, 10}});
    outro.appendRecord({QStringLiteral("abc")});
    outro.saveToFile(arq);
    // "abc" cannot become the integer that ITEM is declared as. The values must be converted
    // before the old rows are dropped, since items 1, 2 and 3 have to remain.
    EXPECT_THROW(ds.loadRowsFromFile(arq), DataSetError);
    EXPECT_EQ(itens(ds), (std::vector<int>{1, 2, 3}));
}

TEST(DataSet, TornOrForeignFileIsRefusedAndNothingIsLoaded)
{
    QTemporaryDir dir;
    DataSet ds;
    ds.createDataSet(kItens);
    for (int i = 0; i < 20; ++i)
        linha(ds, i, QStringLiteral("ITEM %1").arg(i), i);
    const QByteArray bom = ds.saveToBytes();

    // The target already has a field and a row of its own, so a load that failed halfway would
    // show as a lost or changed 42.
    DataSet alvo;
    alvo.createDataSet({{"X", FieldType::Integer}});
    alvo.appendRecord({42});
    // Two messages are told apart: data that does not start like a data file, and a data file that
    // is cut or altered. The last two cases change one byte and keep the length, so comparing
    // sizes would not catch them.
    struct Caso { const char* nome; QByteArray dados; const char* mensagem; } casos[] = {
        {"vazio", QByteArray(), "não é um arquivo de dados"},
        {"texto", QByteArray("ITEM;DESCRICAO\n1;ARROZ\n"), "não é um arquivo de dados"},
        {"so cabecalho", bom.left(10), "incompleto ou danificado"},
        {"cortado", bom.left(bom.size() / 2), "incompleto ou danificado"},
        {"um byte a menos", bom.left(bom.size() - 1), "incompleto ou danificado"},
        {"um byte a mais", bom + '\0', "incompleto ou danificado"},
        {"byte trocado", QByteArray(bom).replace(bom.size() - 3, 1, "\x7f"), "incompleto ou danificado"},
        {"cabecalho trocado", QByteArray(bom).replace(8, 1, "\x01"), "incompleto ou danificado"},
    };
    for (const Caso& c : casos) {
        // The case name is also the file name, so a later check can require the error to name the
        // file that was refused.
        const QString arq = dir.filePath(QString::fromLatin1(c.nome));
        QFile f(arq);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.dados);
        f.close();
        try {
            alvo.loadFromFile(arq);
            ADD_FAILURE() << c.nome << " loaded";
        } catch (const DataSetError& e) {
            EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.mensagem))) << c.nome << ": " << e.message().toStdString();
            EXPECT_TRUE(e.message().contains(arq)) << e.message().toStdString();
        }
        // An assertion, since reading X below needs the original field to be there.
        ASSERT_EQ(alvo.fieldCount(), 1) << c.nome;
        EXPECT_EQ(alvo.recordCount(), 1);
        EXPECT_EQ(alvo.asInteger("X"), 42);
    }
    EXPECT_THROW(alvo.loadFromFile(dir.filePath(QStringLiteral("nenhum.cds"))), DataSetError);
}

TEST(DataSet, FailedSaveLeavesTheOldFile)
{
    QTemporaryDir dir;
    const QString arq = dir.filePath(QStringLiteral("fpg_cupom.cds"));
    DataSet ds;
    ds.createDataSet(kItens);
    linha(ds, 1, QStringLiteral("A"), 1);
    ds.saveToFile(arq);
    // Keeps the bytes of the good file, to compare them after the failed save.
    const QByteArray antes = [&] {
        QFile f(arq);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    // Without this second row a save that went through would write the same content, and the final
    // comparison could not tell it from a failed one.
    linha(ds, 2, QStringLiteral("B"), 2);
    // A folder in the temporary file's place makes the write fail.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("fpg_cupom.cds.tmp")));
    try {
        ds.saveToFile(arq);
        ADD_FAILURE() << "save reported success";
    } catch (const DataSetError& e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("Não foi possível gravar o arquivo ") + arq)) << e.message().toStdString();
    }
    QFile f(arq);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), antes);
    // A missing folder is reported by an exception too; the save does not create it.
    EXPECT_THROW(ds.saveToFile(dir.filePath(QStringLiteral("nao/existe.cds"))), DataSetError);
}

TEST(DataSet, OpensAQueryWithDriverTypes)
{
    QTemporaryDir dir;
    kv::db::Connection c;
    kv::db::ConnectionSettings s;
    s.database = dir.filePath(QStringLiteral("t.db"));
    c.open(s);
    c.execute(QStringLiteral("create table T (ID integer, NOME varchar(20), PRECO double, DATA date)"));
    c.execute(QStringLiteral("insert into T values (1, 'A', 1.5, '2024-03-05'), (2, null, null, null)"));
    DataSet ds(QStringLiteral("T"));
    // The parameter is written :ID in the statement and passed by name without the colon.
    ds.open(c, QStringLiteral("select * from T where ID >= :ID order by ID"), {{"ID", 1}});
    ASSERT_EQ(ds.recordCount(), 2);
    EXPECT_EQ(ds.fieldByName("ID").type(), FieldType::Integer);
    EXPECT_EQ(ds.fieldByName("PRECO").type(), FieldType::Float);
    EXPECT_EQ(ds.fieldByName("DATA").type(), FieldType::String); // the engine keeps it as text
    // Changing the type converts the values already loaded: the text 2024-03-05 becomes a date,
    // the null stays null, and text() then shows day/month/year.
    ds.fieldByName("DATA").setType(FieldType::Date);
    EXPECT_EQ(ds.value(0, "DATA").toDate(), QDate(2024, 3, 5));
    EXPECT_TRUE(ds.value(1, "DATA").isNull());
    EXPECT_EQ(ds.text(0, 3), QStringLiteral("05/03/2024"));
    // A type the values do not fit is refused and the values stay.
    EXPECT_THROW(ds.fieldByName("NOME").setType(FieldType::Integer), DataSetError);
    EXPECT_EQ(ds.value(0, "NOME").toString(), QStringLiteral("A"));
}

TEST(DataSet, LazyOpenShowsTheFirstRowsAndTakesTheRestAsOneInsert)
{
    QTemporaryDir dir;
    kv::db::Connection c;
    kv::db::ConnectionSettings s;
    s.database = dir.filePath(QStringLiteral("t.db"));
    c.open(s);
    c.execute(QStringLiteral("create table P (ID integer, NOME varchar(20))"));
    {
        // One transaction for all the inserts, so that the thousand rows do not each cost a
        // commit.
        kv::db::Transaction t(c);
        for (int i = 1; i <= 1000; ++i)
            c.execute(QStringLiteral("insert into P values (:i, :n)"), {{"i", i}, {"n", QStringLiteral("N%1").arg(i)}});
        t.commit();
    }
    const QString sql = QStringLiteral("select ID, NOME from P where ID > :m order by ID");

    DataSet ds;
    kv::DataSetModel modelo(&ds);
    // Returns with the first 10 rows in place while the rest may still be read in the background.
    // The mirror is created after this call, so a reset caused by opening is not counted.
    ds.openLazily(c, sql, {{"m", 0}}, 10);
    Espelho espelho(modelo);
    EXPECT_EQ(ds.recordCount(), 10);
    // The label is set while only the first rows are in. Taking in the rest must not build the
    // fields again, or the label and the pointer held below would be lost.
    ds.field(1)->displayLabel = QStringLiteral("Nome");
    const kv::Field* nome = ds.findField(QStringLiteral("NOME"));
    // Blocks until the remaining rows are in the dataset. The mirror must see them as inserted
    // rows, with no reset.
    ds.waitLoaded();
    EXPECT_FALSE(ds.loading());
    ASSERT_EQ(ds.recordCount(), 1000);
    EXPECT_EQ(espelho.resets, 0);
    EXPECT_EQ(espelho.linhas, itens(ds));
    EXPECT_EQ(ds.findField(QStringLiteral("NOME")), nome); // fields the caller holds stay valid
    EXPECT_EQ(nome->displayName(), QStringLiteral("Nome"));
    QCoreApplication::processEvents(); // the background's own notice finds nothing left
    EXPECT_EQ(ds.recordCount(), 1000);

    // Whatever needs every row takes them in first.
    struct Caso { const char* nome; std::function<void(DataSet&)> passo; int linhas; } casos[] = {
        {"filtro", [](DataSet& d) {
             d.setFilter([](const DataSet& x, int r) { return x.rowValue(r, 0).toInt() % 100 == 0; });
             d.setFiltered(true);
         }, 10},
        {"locate", [](DataSet& d) { EXPECT_TRUE(d.locate(QStringLiteral("ID"), 999)); }, 1000},
        {"last", [](DataSet& d) { d.last(); EXPECT_EQ(d.asInteger("ID"), 1000); }, 1000},
        {"append", [](DataSet& d) { d.appendRecord({2000}); }, 1001},
        {"percorrer", [](DataSet& d) { int n = 0; for (d.first(); !d.eof(); d.next()) ++n; EXPECT_EQ(n, 1000); }, 1000},
    };
    for (const Caso& caso : casos) {
        DataSet d;
        // A new dataset for each case, so each step meets a result of which 10 rows were asked for
        // up front.
        d.openLazily(c, sql, {{"m", 0}}, 10);
        caso.passo(d);
        EXPECT_EQ(d.recordCount(), caso.linhas) << caso.nome;
        EXPECT_FALSE(d.loading());
    }

    // Going away or opening again while the rest is read is safe.
    for (int i = 0; i < 3; ++i) {
        auto d = std::make_unique<DataSet>();
        d->openLazily(c, sql, {{"m", 0}}, 5);
        if (i == 1)
            d->openLazily(c, sql, {{"m", 995}}, 2);
        if (i == 2)
            d->close();
        d.reset();
        QCoreApplication::processEvents();
    }
    // Few rows: all in the first read, nothing in the background.
    ds.openLazily(c, sql, {{"m", 995}}, 10);
    EXPECT_FALSE(ds.loading());
    EXPECT_EQ(ds.recordCount(), 5);

    // An in-memory store has no second connection: everything at once.
    kv::db::Connection mem;
    s.database = QStringLiteral(":memory:");
    mem.open(s);
    mem.execute(QStringLiteral("create table P (ID integer)"));
    mem.execute(QStringLiteral("insert into P values (1), (2), (3)"));
    // Two rows are asked for up front, yet all three must be there on return. An in-memory
    // database belongs to the connection that made it.
    ds.openLazily(mem, QStringLiteral("select ID from P"), {}, 2);
    EXPECT_FALSE(ds.loading());
    EXPECT_EQ(ds.recordCount(), 3);
}

TEST(DataSet, NarrowedFilterTestsOnlyTheVisibleRowsAndMeetsRowsStillArriving)
{
    QTemporaryDir dir;
    kv::db::Connection c;
    kv::db::ConnectionSettings s;
    s.database = dir.filePath(QStringLiteral("t.db"));
    c.open(s);
    c.execute(QStringLiteral("create table P (ID integer, NOME varchar(20))"));
    {
        kv::db::BulkInsert b(c, QStringLiteral("P"), {QStringLiteral("ID"), QStringLiteral("NOME")});
        for (int i = 1; i <= 1000; ++i)
            b.add(QVariantList{i, QStringLiteral("N%1").arg(i)});
        b.finish();
    }
    // Descending IDs make the stored order differ from the order by name, so the sorted and
    // unsorted checks below cannot agree by accident.
    const QString sql = QStringLiteral("select ID, NOME from P order by ID desc");
    // Counts the calls of the filters made below, which is how the test sees how many rows were
    // examined.
    int testadas = 0;
    // The prefix is captured by value because the returned filter outlives this call. The counter
    // is captured by reference and must outlive the datasets that hold the filter.
    const auto comeca = [&testadas](QString prefixo) {
        return [&testadas, prefixo](const DataSet& d, int r) {
            ++testadas;
            const QString* n = d.rowString(r, 1);
            return n && n->startsWith(prefixo);
        };
    };

    // Loaded whole, sorted: the narrowed filter keeps the order and looks
    // only at the rows the wider one let through.
    DataSet ds;
    ds.open(c, sql);
    c.execute(QStringLiteral("update P set NOME = NOME where ID = 1")); // the read left the connection free
    ds.setIndexFieldNames(QStringLiteral("NOME"));
    kv::DataSetModel modelo(&ds);
    ds.setFilter(comeca(QStringLiteral("N1")));
    ds.setFiltered(true);
    // N1, N10 to N19, N100 to N199 and N1000: 1 + 10 + 100 + 1 = 112.
    ASSERT_EQ(ds.recordCount(), 112);
    testadas = 0;
    // The new filter may only pass rows the present one passes, since hidden rows are not tested
    // again. N12 meets this, as whatever starts with N12 also starts with N1.
    ds.narrowFilter(comeca(QStringLiteral("N12")));
    EXPECT_EQ(testadas, 112);
    EXPECT_EQ(itens(ds), (std::vector<int>{12, 120, 121, 122, 123, 124, 125, 126, 127, 128, 129}));
    EXPECT_EQ(modelo.rowCount(), 11);
    EXPECT_EQ(ds.recNo(), 0);
    ds.narrowFilter(comeca(QStringLiteral("N12x")));
    EXPECT_TRUE(ds.isEmpty());
    // With no visible row there is no current one, and the record number is -1.
    EXPECT_EQ(ds.recNo(), -1);

    // Not filtering: the filter is only kept for later.
    DataSet livre;
    livre.open(c, sql);
    testadas = 0;
    livre.narrowFilter(comeca(QStringLiteral("N5")));
    EXPECT_EQ(testadas, 0);
    EXPECT_EQ(livre.recordCount(), 1000);

    // Filtered while the rest of a lazy open is still being read: every row
    // of the whole result meets the narrowed filter, none is lost or doubled.
    DataSet lazy;
    // The filter is set before the dataset has any fields or rows, and has to apply to what the
    // open brings in.
    lazy.setFilter(comeca(QStringLiteral("N9")));
    lazy.setFiltered(true);
    lazy.openLazily(c, sql, {}, 10);
    // Narrowing needs the complete result, so the load is over when it returns. Both the first 10
    // rows and those read later must have met N9 and then N99: 990 to 999 and 99, in the query's
    // descending order.
    lazy.narrowFilter(comeca(QStringLiteral("N99")));
    EXPECT_FALSE(lazy.loading());
    EXPECT_EQ(itens(lazy), (std::vector<int>{999, 998, 997, 996, 995, 994, 993, 992, 991, 990, 99}));

    // A statement that fails leaves what was held, and the connection usable.
    EXPECT_THROW(ds.open(c, QStringLiteral("select NADA from P")), kv::db::DbError);
    // The count is 0 because the N12x filter is still on and hides the rows. The two fields show
    // that the earlier result was kept.
    EXPECT_EQ(ds.recordCount(), 0);
    EXPECT_EQ(ds.fieldCount(), 2);
    EXPECT_EQ(c.scalar(QStringLiteral("select count(*) from P")).toInt(), 1000);
}

namespace {
class DataSetStore : public kvtest::StoreTest {};
} // namespace

// The lazy open on each engine: the background read goes through a second
// connection of the same kind and the first rows stay in place.
TEST_P(DataSetStore, LazyOpenReadsTheWholeResultOnASecondConnection)
{
    db().execute(QStringLiteral("create table DS_LISTA (ID integer, NOME varchar(20), PRECO decimal(12,2))"));
    {
        kv::db::Transaction t(db());
        // The number is padded to three digits, N001 to N300, so ordering by name is the same as
        // ordering by ID and row 299 is ID 300.
        for (int i = 1; i <= 300; ++i)
            db().execute(QStringLiteral("insert into DS_LISTA values (:i, :n, :p)"),
                         {{"i", i}, {"n", QStringLiteral("N%1").arg(i, 3, 10, QLatin1Char('0'))}, {"p", i + 0.25}});
        t.commit();
    }
    DataSet ds;
    kv::DataSetModel modelo(&ds);
    ds.openLazily(db(), QStringLiteral("select ID, NOME, PRECO from DS_LISTA where ID > :m order by NOME"), {{"m", 0}}, 25);
    Espelho espelho(modelo);
    EXPECT_EQ(ds.recordCount(), 25);
    ds.waitLoaded();
    ASSERT_EQ(ds.recordCount(), 300);
    EXPECT_EQ(espelho.resets, 0);
    EXPECT_EQ(espelho.linhas, itens(ds));
    // The last row comes from the background read, so this checks that its decimal column converts
    // as in the first rows. A fraction of .25 is exact in a double.
    EXPECT_DOUBLE_EQ(ds.value(299, "PRECO").toDouble(), 300.25);
    ASSERT_TRUE(ds.locate(QStringLiteral("NOME"), QStringLiteral("N150")));
    EXPECT_EQ(ds.asInteger("ID"), 150);
}

KV_INSTANTIATE_STORE_TEST(DataSetStore);

// An empty text is a value, not a null: written back to the store it must
// satisfy a NOT NULL column (a payment row's station serial may be empty).
// It must stay so however the column's other values are kept: none at all,
// beside others, after the column's space was taken back, through a file.
TEST_P(DataSetStore, EmptyTextsStayEmptyTextsOnTheWayBackToTheStore)
{
    db().execute(QStringLiteral("create table DS_FPG (ID integer not null, SERIAL varchar(40) not null)"));
    // Each case reaches an empty text by a different route, and the checks after it are the same
    // for all.
    struct Caso {
        const char* nome;
        std::function<void(DataSet&)> preparar; // leaves row 0 holding ""
    };
    const QString longo = QStringLiteral("SERIAL LONGO ").repeated(20);
    const std::vector<Caso> casos = {
        {"only empty texts", [](DataSet& ds) { ds.appendRecord({1, QStringLiteral("")}); }},
        {"empty beside others",
         [](DataSet& ds) {
             ds.appendRecord({1, QStringLiteral("")});
             ds.appendRecord({2, QStringLiteral("ABC")});
         }},
        {"emptied by edits that give the space back",
         [&](DataSet& ds) {
             ds.appendRecord({1, longo});
             // Rewrites the same row 400 times. The last round, 399, stores the empty text after
             // the column has held nothing but long ones.
             for (int volta = 0; volta < 400; ++volta) {
                 ds.edit();
                 ds.setValue(1, volta == 399 ? QStringLiteral("") : longo + QString::number(volta));
                 ds.post();
             }
         }},
        {"through a file",
         [](DataSet& ds) {
             DataSet origem;
             // Uses the field definitions of the dataset under test, so the bytes loaded back
             // describe the same two columns.
             origem.createDataSet(ds.fieldDefs());
             origem.appendRecord({1, QStringLiteral("")});
             ds.loadFromBytes(origem.saveToBytes());
         }},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        DataSet ds;
        ds.createDataSet({kv::FieldDef("ID", FieldType::Integer), kv::FieldDef("SERIAL", FieldType::String, 40)});
        caso.preparar(ds);
        // The read by field name below takes the current row, and the row under test is row 0
        // while some cases append a second one.
        ds.first();
        const QVariant v = ds.value(QStringLiteral("SERIAL"));
        // QString treats a null and an empty string as equal, so the comparison below would pass
        // for either. This check is the one that tells them apart.
        EXPECT_FALSE(v.toString().isNull());
        EXPECT_EQ(v.toString(), QString());
        // The pointer read takes another path than value(), so the same distinction is checked
        // there.
        const QString* s = ds.rowString(ds.rowOf(0), 1);
        ASSERT_NE(s, nullptr);
        EXPECT_FALSE(s->isNull());
        // Clears the row of the previous case, so the count at the end can be exactly 1.
        db().execute(QStringLiteral("delete from DS_FPG"));
        // v is bound just as the dataset returned it. Bound as a null it would break the NOT NULL
        // rule of SERIAL and the insert would throw.
        EXPECT_NO_THROW(db().execute(QStringLiteral("insert into DS_FPG values (:id, :serial)"),
                                     {{"id", ds.value(QStringLiteral("ID"))}, {"serial", v}}));
        EXPECT_EQ(db().scalar(QStringLiteral("select count(*) from DS_FPG where SERIAL = ''")).toInt(), 1);
    }
}
