// Walks over a SQLite store read through SQLite itself must hand back what Qt's
// driver hands back: the driver, on the same connection, is the reference.
#include "QtPrinters.h"
#include "platform/DataSet.h"
#include "platform/Database.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <limits>
#include <stdexcept>

using kv::db::Connection;
using kv::db::Cursor;
using kv::db::DbError;
using kv::db::Params;

namespace {

// Type, nullness and value, texts and bytes told apart from their null forms.
QString describe(const QVariant& v)
{
    // An invalid QVariant has no type name, so the null pointer is replaced by a word of its own.
    QString s = QString::fromLatin1(v.metaType().name() ? v.metaType().name() : "invalid");
    if (v.isNull())
        s += QStringLiteral(" null");
    switch (v.typeId()) {
    case QMetaType::QString:
        // A null text and an empty one compare equal as QString, so they are spelled apart here;
        // otherwise mixing them up would go unnoticed.
        return s + (v.toString().isNull() ? QStringLiteral(" <null text>") : QStringLiteral(" '%1'").arg(v.toString()));
    case QMetaType::QByteArray:
        return s
               + (v.toByteArray().isNull() ? QStringLiteral(" <null bytes>")
                                           : QStringLiteral(" x") + QString::fromLatin1(v.toByteArray().toHex()));
    // Seventeen significant digits are enough to tell any two different doubles apart, so a
    // rounding difference shows in the text.
    case QMetaType::Double: return s + QLatin1Char(' ') + QString::number(v.toDouble(), 'g', 17);
    default: return v.isValid() ? s + QLatin1Char(' ') + v.toString() : s;
    }
}

// One result set turned into text. Comparing these strings checks type, nullness and value at
// once, and a mismatch prints readably.
struct Reference {
    QStringList columns;             // name and type, as the driver reports them
    std::vector<QStringList> rows;   // every value
};

// The statement run by Qt's driver alone, on the connection's own session.
QSqlQuery driverQuery(Connection& c, const QString& sql, const Params& params)
{
    QSqlQuery q(c.database());
    // Has to be set before the statement is prepared to take effect.
    q.setForwardOnly(true);
    if (!q.prepare(sql))
        throw std::runtime_error(q.lastError().text().toStdString());
    // Bound under the statement's own spelling of each name.
    static const QRegularExpression placeholder(QStringLiteral(":([A-Za-z_][A-Za-z0-9_]*)"));
    // Keys match without regard to case and with or without the colon. For ":MIN" and ":max", the
    // key ":MIN" matches through the second comparison and "Max" through the first, which binds it
    // as ":max". A placeholder with no matching key stays unbound.
    for (auto m = placeholder.globalMatch(sql); m.hasNext();) {
        const QString name = m.next().captured(1);
        for (auto it = params.begin(); it != params.end(); ++it)
            if (it.key().compare(name, Qt::CaseInsensitive) == 0
                || it.key().compare(u':' + name, Qt::CaseInsensitive) == 0)
                q.bindValue(QLatin1Char(':') + name, it.value());
    }
    if (!q.exec())
        throw std::runtime_error(q.lastError().text().toStdString());
    return q;
}

QString describeColumn(const QString& name, QMetaType t)
{
    return name + QLatin1Char(' ') + QString::fromLatin1(t.name() ? t.name() : "none");
}

Reference reference(Connection& c, const QString& sql, const Params& params)
{
    // The query lives only inside this function, so its statement is finished before the caller
    // opens a cursor on the same connection.
    Reference ref;
    QSqlQuery q = driverQuery(c, sql, params);
    QSqlRecord columns = q.record();
    // This first description is what remains when the statement returns no row.
    for (int i = 0; i < columns.count(); ++i)
        ref.columns << describeColumn(columns.fieldName(i), columns.field(i).metaType());
    while (q.next()) {
        if (ref.rows.empty()) {
            // The driver fills its column types in on the first row.
            columns = q.record();
            ref.columns.clear();
            for (int i = 0; i < columns.count(); ++i)
                ref.columns << describeColumn(columns.fieldName(i), columns.field(i).metaType());
        }
        QStringList row;
        // isNull is recorded next to the value because it is a separate call, which could disagree
        // with the nullness of the QVariant itself.
        for (int i = 0; i < columns.count(); ++i)
            row << describe(q.value(i)) + (q.isNull(i) ? QStringLiteral(" (isNull)") : QString());
        ref.rows.push_back(row);
    }
    return ref;
}

// Gives each test a new store with five rows in KINDS, IDs 1 to 5. Several tests count on exactly
// that number, so adding a row here means changing them too.
class SqliteWalk : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        file_ = QDir(dir_.path()).filePath(QStringLiteral("walk.db"));
        kv::db::ConnectionSettings s;
        s.database = file_;
        c_.open(s);
        // The columns cover many declared types, and X has none at all. SQLite does not enforce
        // these types, which is what lets row 4 store values that do not fit their column.
        c_.execute(QStringLiteral(
            "create table KINDS (ID integer primary key, I int, BIG bigint, N numeric(15,2), R real, DBL double, "
            "F float, T text, V varchar(20), DT date, TS datetime, B blob, BO boolean, X, DEC decimal(10,3), "
            "CH char(2))"));
        // Row 1 has ordinary values, row 2 nulls beside its ID, and row 3 empty texts and bytes.
        // Row 3 also holds the smallest 64-bit integer in BIG, whose absolute value does not fit;
        // the failure test needs that to make abs(BIG) fail.
        const QStringList rows = {
            "1, 42, 9223372036854775807, 12.34, 1.5, -0.1, 3e300, 'abc', 'Ação çé', '2024-02-29', "
            "'2024-02-29 13:45:00.123', x'00ff10', 1, 'texto', 1.25, 'SP'",
            "2, null, null, null, null, null, null, null, null, null, null, null, null, null, null, null",
            "3, -7, -9223372036854775808, 5, 0.0, 2, 7, '', '', '', '', x'', 0, x'41', 0, ''",
            "4, 'abc', '123', '7.50', 'nada', '1e2', '2.5', 5, 6.5, 20240301, 1.5, 'texto', 'sim', 3.25, 'x', 9",
            "5, 0, 1, 0.005, 1e-300, 1e15, -2, '日本語 😀 and ÿ', 'Größe', '2024-12-31T23:59:59', "
            "'2024-12-31 23:59:59', 'bytes as text', 2, 7, '1.0', 'Ñ'",
        };
        for (const QString& r : rows)
            c_.execute(QStringLiteral("insert into KINDS values (%1)").arg(r));
    }

    // Declared before the connection, so it is destroyed after it and the folder is removed only
    // once the store is closed.
    QTemporaryDir dir_;
    QString file_;
    Connection c_;
};

// A statement with its parameters; what only labels it in failure messages.
struct Case {
    const char* what;
    const char* sql;
    Params params;
};

// Statements run through both the cursor and the data set. The malformed texts are cast from blobs
// because the SQL itself passes through QString, which could not carry such bytes.
const Case kCases[] = {
    {"every column kind", "select * from KINDS order by ID", {}},
    {"no row: types as the driver gives them without one", "select * from KINDS where ID < 0", {}},
    {"expressions take their type from the first row",
     "select 1 + 1, 'a' || 'b', 1.5 * 2, null, x'00ff', '' as \"vazio\", ID as \"Código\", "
     "typeof(X) as TIPO from KINDS order by ID",
     {}},
    {"texts not well formed in UTF-8",
     "select cast(x'c328' as text), cast(x'80' as text), cast(x'41c3' as text), cast(x'eda080' as text), "
     "cast(x'c080' as text), cast(x'f4908080' as text), cast(x'c3a7a7' as text), cast(x'efbfbf' as text), "
     "cast(x'f09f9880c3a7' as text)",
     {}},
    {"aggregates", "select count(*), max(T), sum(R), min(B), group_concat(V) from KINDS", {}},
    {"qualified and aliased names", "select K.ID, K.T as Texto, L.ID from KINDS K join KINDS L on L.ID = K.ID", {}},
    {"parameters with and without ':' and in another case",
     "select ID, T from KINDS where ID >= :MIN and ID <= :max order by ID",
     {{":MIN", 2}, {"Max", qint64(4)}}},
};

// Each parameter type, bound and read back with how the store took it.
const QVariant kParams[] = {
    QStringLiteral("texto"),
    QStringLiteral("Ação 日本 😀"),
    QString(""),
    QString(),
    QVariant(),
    QVariant(QMetaType::fromType<int>()),
    42,
    std::numeric_limits<qint64>::max(),
    std::numeric_limits<qint64>::min(),
    4000000000u,
    QVariant::fromValue(quint64(18000000000000000000ull)),
    2.5,
    -0.0,
    true,
    false,
    QDate(2024, 2, 29),
    QDate(),
    QDateTime(QDate(2024, 2, 29), QTime(13, 45, 1, 120)),
    QDateTime(),
    QTime(8, 5, 3, 7),
    QByteArray("\x00\xff", 2),
    QByteArray(""),
    QByteArray(),
};

} // namespace

TEST_F(SqliteWalk, CursorHandsBackWhatTheDriverDoes)
{
    // Copied into a vector so that one more case per parameter value can be appended.
    std::vector<Case> cases(std::begin(kCases), std::end(kCases));
    // The same value goes in three times: :P reads it back, typeof(:Q) shows which storage class
    // it was bound as, and :R tells whether it arrived as null. An empty text bound as null, for
    // example, would show in all three columns.
    for (const QVariant& p : kParams)
        cases.push_back(
            {"a parameter", "select :P as V, typeof(:Q) as TIPO, :R is null as NULO", {{"P", p}, {"Q", p}, {"R", p}}});
    for (const Case& k : cases) {
        const QString sql = QString::fromUtf8(k.sql);
        // The fixed cases have no P, so their trace ends in "invalid null"; for the others it
        // names the value that failed.
        SCOPED_TRACE(std::string(k.what) + ": " + k.sql + " " + describe(k.params.value("P")).toStdString());
        const Reference ref = reference(c_, sql, k.params);

        Cursor cur = c_.cursor(sql, k.params);
        // The columns are read before the first next(), while the driver's were taken again after
        // its first row. The cursor must therefore already know the types of the first row at this
        // point.
        QStringList columns;
        for (int i = 0; i < cur.columnCount(); ++i)
            columns << describeColumn(cur.columnName(i), cur.columnType(i));
        EXPECT_EQ(columns, ref.columns);
        std::vector<QStringList> rows;
        while (cur.next()) {
            QStringList row;
            for (int i = 0; i < cur.columnCount(); ++i)
                row << describe(cur.value(i)) + (cur.isNull(i) ? QStringLiteral(" (isNull)") : QString());
            rows.push_back(row);
        }
        EXPECT_EQ(rows, ref.rows);
    }
}

TEST_F(SqliteWalk, DataSetHoldsWhatTheDriverHandsBack)
{
    for (const Case& k : kCases) {
        const QString sql = QString::fromUtf8(k.sql);
        SCOPED_TRACE(std::string(k.what) + ": " + k.sql);
        kv::DataSet byDriver;
        {
            // The block ends the driver's query before the data set opens the same statement on
            // this connection.
            QSqlQuery q = driverQuery(c_, sql, k.params);
            byDriver.loadFromQuery(q);
        }
        kv::DataSet walked;
        walked.open(c_, sql, k.params);
        // An assertion rather than an expectation, because the loops below index both sets by the
        // count of the walked one.
        ASSERT_EQ(walked.fieldCount(), byDriver.fieldCount());
        for (int f = 0; f < walked.fieldCount(); ++f) {
            EXPECT_EQ(walked.field(f)->name(), byDriver.field(f)->name());
            EXPECT_EQ(walked.field(f)->type(), byDriver.field(f)->type()) << walked.field(f)->name().toStdString();
        }
        // Stops here for the same reason: a missing row would make the comparison read past the
        // end of the other set.
        ASSERT_EQ(walked.storedCount(), byDriver.storedCount());
        for (int r = 0; r < walked.storedCount(); ++r)
            for (int f = 0; f < walked.fieldCount(); ++f)
                EXPECT_EQ(describe(walked.rowValue(r, f)), describe(byDriver.rowValue(r, f)))
                    << "row " << r << ", " << walked.field(f)->name().toStdString();
    }
}

TEST_F(SqliteWalk, FailuresReadAsTheDriverReportsThem)
{
    // The other statements still go through the driver: their failure is the reference.
    const struct {
        const char* what;
        const char* sql;
        Params params;
        // In the mid-walk case the filter leaves row 2 first, where abs(null) is null and the row
        // is handed out. Row 3 then overflows, so exactly one row comes before the failure.
        int rowsBefore; // rows handed out before the failure
    } cases[] = {
        {"bad SQL", "selec 1", {}, 0},
        {"a missing table", "select * from NADA", {}, 0},
        {"a missing column", "select NADA from KINDS", {}, 0},
        {"two statements", "select ID from KINDS; select T from KINDS", {}, 0},
        {"a parameter without value", "select ID from KINDS where ID = :ID", {{"OUTRO", 1}}, 0},
        {"a failure on the first row", "select abs(BIG) from KINDS where ID = 3", {}, 0},
        {"a failure mid-walk", "select ID, abs(BIG) from KINDS where ID <> 1 order by ID", {}, 1},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        const QString sql = QString::fromUtf8(k.sql);
        QString expected;
        try {
            // exec has to raise in each case, the mid-walk one included; a statement that passes
            // leaves no message to compare with.
            c_.exec(sql, k.params);
            ADD_FAILURE() << "the driver ran it";
        } catch (const DbError& e) {
            expected = QString::fromUtf8(e.what());
            EXPECT_EQ(e.sql(), sql);
        }
        // Kept outside the try block so the count survives the exception.
        int rows = 0;
        try {
            // The failure may come from opening the cursor or from a later next(); both lie inside
            // the try, and the row count below tells how far the walk got.
            Cursor cur = c_.cursor(sql, k.params);
            while (cur.next())
                ++rows;
            ADD_FAILURE() << "the walk ended without a failure";
        } catch (const DbError& e) {
            EXPECT_EQ(QString::fromUtf8(e.what()), expected);
            EXPECT_EQ(e.sql(), sql);
        }
        EXPECT_EQ(rows, k.rowsBefore);
        // Collecting the rows raises as well, so a partial list is never returned as if it were
        // complete.
        EXPECT_THROW(c_.rows(sql, k.params), DbError);
        // The connection is free again, transactions included.
        kv::db::Transaction t(c_);
        // Still the five rows of the setup, read inside a transaction that could not work normally
        // if the failed walk held on to its statement.
        EXPECT_EQ(c_.scalar(QStringLiteral("select count(*) from KINDS")).toInt(), 5);
        t.commit();
    }
}

TEST_F(SqliteWalk, AWalkLeftByAnExceptionHoldsNoSnapshot)
{
    EXPECT_THROW(c_.forEach(QStringLiteral("select ID from KINDS order by ID"), {},
                            [](const Cursor& row) {
                                // Leaves the walk at the second of five rows, with the statement
                                // not yet run to its end.
                                if (row.value(0).toInt() == 2)
                                    throw std::runtime_error("parou");
                            }),
                 std::runtime_error);
    // A statement still open would keep its read snapshot and not see the
    // row another connection commits now.
    Connection other;
    // A second session on the same file. Its insert has no transaction around it, so it is
    // committed at once.
    other.open(c_.settings());
    other.execute(QStringLiteral("insert into KINDS (ID) values (6)"));
    EXPECT_EQ(c_.scalar(QStringLiteral("select count(*) from KINDS")).toInt(), 6);
    // Writing is the harder check: in write-ahead mode, a session still reading from an older
    // snapshot cannot start to write after another one has committed.
    c_.begin();
    c_.execute(QStringLiteral("delete from KINDS where ID = 6"));
    c_.commit();
    // Back to five, seen from the other side: the delete was really committed.
    EXPECT_EQ(other.scalar(QStringLiteral("select count(*) from KINDS")).toInt(), 5);
}

TEST_F(SqliteWalk, ClosingUnderAWalkReallyClosesTheStore)
{
    // Stays open on purpose, stopped at its first row while the connection is closed beneath it.
    Cursor cur = c_.cursor(QStringLiteral("select ID from KINDS"));
    ASSERT_TRUE(cur.next());
    const QString wal = file_ + QStringLiteral("-wal");
    // The log must exist now, or its absence after the close would prove nothing.
    ASSERT_TRUE(QFile::exists(wal));
    c_.close();
    // The last connection to close takes the log away; a statement left
    // open would have kept the session, and the log, alive.
    EXPECT_FALSE(QFile::exists(wal));
    // The lost connection is reported once, so a loop cut short does not pass for a finished one.
    // After that the cursor behaves as ended: next() gives false and value() an invalid QVariant.
    EXPECT_THROW(cur.next(), DbError);
    EXPECT_FALSE(cur.next());
    EXPECT_EQ(cur.value(0), QVariant());
}
