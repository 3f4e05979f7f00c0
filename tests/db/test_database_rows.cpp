// The row paths of the layer on every engine: the checked INSERT/UPDATE
// builder, the forward cursor and the bulk insert.
#include "platform/RowStatement.h"
#include "support/DbTestSupport.h"

#include <QDate>
#include <QDateTime>
#include <gtest/gtest.h>

using kv::db::BulkInsert;
using kv::db::Cursor;
using kv::db::DbError;
using kv::db::Engine;
using kv::db::Params;
using kv::db::RowStatement;

namespace {

// Runs rows through three paths and checks what the database holds afterwards. RowStatement
// gathers columns and values and builds one INSERT or UPDATE with the values bound; Cursor walks a
// result while holding the connection; BulkInsert takes many rows and keeps them only once
// finish() has succeeded. The store tests each create table T first, while the name checks need no
// database. This string, full of quotes, a tab, a backslash, line breaks and accented letters, is
// the value that must come back unchanged.
const QString kHostile = QStringLiteral("O'Brien\t\\N \"x\"; DROP TABLE T; --\nÇÃO\r\\");

class Rows : public kvtest::StoreTest {
protected:
    // Only ID is required, so tests may insert rows that leave the other columns null.
    void createTable()
    {
        db().exec(QStringLiteral("CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, NOME VARCHAR(80), "
                                 "VALOR NUMERIC(15,2), TAXA DOUBLE PRECISION, DIA DATE, MOMENTO TIMESTAMP, "
                                 "ADMIN CHAR(1))"));
    }
    int count() { return db().scalar(QStringLiteral("SELECT COUNT(*) FROM T")).toInt(); }
};

// ---------------------------------------------------------------------------
// RowStatement

TEST(RowStatementNames, NamesThatWouldChangeTheStatementAreRefused)
{
    // Each name is tried as a set column, a where column, a Params key, a table and a known
    // column. The entries ending in a newline matter because $ in a PCRE pattern also matches just
    // before a final newline.
    const QStringList bad = {
        QStringLiteral("NOME = 'x', ADMIN"),
        QStringLiteral("NOME) values ('x'); DROP TABLE T; --"),
        QStringLiteral("NOME--"),
        QStringLiteral("NOME /* */"),
        QStringLiteral("A B"),
        QStringLiteral("\"NOME\""),
        QStringLiteral("1NOME"),
        QStringLiteral("T.NOME"),
        QStringLiteral("NOME\n"),
        QStringLiteral("T.NOME\n"),
        QStringLiteral("NOMÉ"),
        QString(),
    };
    for (const QString& name : bad) {
        SCOPED_TRACE(name.toStdString());
        RowStatement st(QStringLiteral("T"));
        EXPECT_THROW(st.set(name, 1), DbError);
        EXPECT_THROW(st.where(name, 1), DbError);
        EXPECT_THROW(st.set(Params{{name, 1}}), DbError);
        if (name != QStringLiteral("T.NOME")) { // a schema-qualified table is a plain name
            // For the empty entry the table check gets "T;" instead.
            EXPECT_THROW(RowStatement(name.isEmpty() ? QStringLiteral("T;") : name), DbError);
        }
        EXPECT_THROW(RowStatement(QStringLiteral("T"), {QStringLiteral("ID"), name}), DbError);
    }
    // With the table's columns given, a plain name outside them is refused too.
    RowStatement known(QStringLiteral("T"), {QStringLiteral("ID"), QStringLiteral("NOME")});
    // Names match without regard to case, and a leading colon is dropped. columns() below keeps
    // the caller's spelling, "nome", and shows that the refused ADMIN left nothing behind.
    EXPECT_NO_THROW(known.set(QStringLiteral("nome"), 1).set(QStringLiteral(":ID"), 2));
    EXPECT_THROW(known.set(QStringLiteral("ADMIN"), QStringLiteral("S")), DbError);
    EXPECT_THROW(known.where(QStringLiteral("ADMIN"), QStringLiteral("S")), DbError);
    EXPECT_EQ(known.columns(), (QStringList{QStringLiteral("nome"), QStringLiteral("ID")}));

    // Nothing to write, or an update of every row, is refused.
    EXPECT_THROW(RowStatement(QStringLiteral("T")).insertSql(), DbError);
    EXPECT_THROW(RowStatement(QStringLiteral("T")).set(QStringLiteral("NOME"), 1).updateSql(), DbError);
}

TEST_P(Rows, RowStatementInsertsAndUpdatesWithValuesBound)
{
    createTable();
    RowStatement ins(QStringLiteral("T"));
    ins.set({{QStringLiteral("ID"), 1}, {QStringLiteral(":NOME"), kHostile}, {QStringLiteral("ADMIN"), QStringLiteral("N")}});
    ins.set(QStringLiteral("valor"), QStringLiteral("12.34")); // same column as VALOR: one value
    // The later value replaces the earlier one, so the row stores 10.50 and not 12.34.
    ins.set(QStringLiteral("VALOR"), QStringLiteral("10.50"));
    ins.set(QStringLiteral("DIA"), QVariant(QMetaType(QMetaType::QDate)));
    // The name set above contains an apostrophe, so a value written into the SQL text would show
    // up here.
    EXPECT_FALSE(ins.insertSql().contains(u'\''));
    EXPECT_EQ(ins.insert(db()), 1);
    RowStatement(QStringLiteral("T")).set(QStringLiteral("ID"), 2).set(QStringLiteral("NOME"), QStringLiteral("B")).insert(db());

    // A key column that is also set: the row moves from ID 1 to 5.
    RowStatement upd(QStringLiteral("T"));
    // The new ID and the ID searched for need separate parameters. If they shared one, the WHERE
    // would look for ID 5, find nothing and update 0 rows. The doubled text is 76 characters,
    // which still fits VARCHAR(80).
    upd.set(QStringLiteral("ID"), 5).set(QStringLiteral("NOME"), kHostile + kHostile).where(QStringLiteral("ID"), 1);
    EXPECT_EQ(upd.update(db()), 1);

    const auto r = db().rows(QStringLiteral("SELECT ID, NOME, VALOR, DIA, ADMIN FROM T ORDER BY ID"));
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].value(0).toInt(), 2);
    EXPECT_EQ(r[1].value(0).toInt(), 5);
    EXPECT_EQ(r[1].value(1).toString(), kHostile + kHostile);
    // Going through double and back to two decimals makes the check independent of whether the
    // driver returns 10.5 or 10.50.
    EXPECT_EQ(QString::number(r[1].value(2).toDouble(), 'f', 2), QStringLiteral("10.50"));
    EXPECT_TRUE(r[1].value(3).isNull());
    EXPECT_EQ(r[1].value(4).toString(), QStringLiteral("N"));
}

// ---------------------------------------------------------------------------
// Cursor

TEST_P(Rows, CursorWalksEveryRowAndHoldsTheConnectionUntilDone)
{
    createTable();
    {
        kv::db::Transaction t(db());
        // TAXA is null for every third ID: row 3 has none, row 4 has 2.0. The walk below checks
        // this with isNull.
        for (int i = 1; i <= 500; ++i)
            db().execute(QStringLiteral("INSERT INTO T (ID, NOME, TAXA) VALUES (:id, :nome, :taxa)"),
                         {{"id", i}, {"nome", QStringLiteral("N%1").arg(i)}, {"taxa", i % 3 ? QVariant(i * 0.5) : QVariant()}});
        t.commit();
    }
    Cursor c = db().cursor(QStringLiteral("SELECT ID, NOME, TAXA FROM T WHERE ID > :min ORDER BY ID"), {{"min", 0}});
    ASSERT_EQ(c.columnCount(), 3);
    EXPECT_EQ(c.indexOf(QStringLiteral("nome")), 1);
    // An unknown name gives -1 here, whereas value() with the same name throws.
    EXPECT_EQ(c.indexOf(QStringLiteral("NADA")), -1);
    int n = 0;
    while (c.next()) {
        ++n;
        ASSERT_EQ(c.value(0).toInt(), n);
        ASSERT_EQ(c.value(QStringLiteral("NOME")).toString(), QStringLiteral("N%1").arg(n));
        ASSERT_EQ(c.isNull(2), n % 3 == 0);
        // Half-way, with 250 rows still to come. The final n of 500 proves that none of the
        // refused calls, nor the failed lookup by name, lost or repeated a row.
        if (n == 250) {
            // Another statement now would cut a streamed result short: refused,
            // and the walk goes on whole.
            EXPECT_THROW(db().scalar(QStringLiteral("SELECT COUNT(*) FROM T")), DbError);
            EXPECT_THROW(db().begin(), DbError);
            EXPECT_THROW(db().cursor(QStringLiteral("SELECT ID FROM T")), DbError);
            EXPECT_THROW(BulkInsert(db(), QStringLiteral("T"), {QStringLiteral("ID")}), DbError);
            EXPECT_THROW(c.value(QStringLiteral("NADA")), DbError);
        }
    }
    EXPECT_EQ(n, 500);
    // Asking again after the end keeps returning false.
    EXPECT_FALSE(c.next());
    EXPECT_EQ(count(), 500); // the connection is free again

    // Closed early, or left by an exception from the callback: free as well.
    Cursor early = db().cursor(QStringLiteral("SELECT ID FROM T ORDER BY ID"));
    ASSERT_TRUE(early.next());
    early.close();
    EXPECT_FALSE(early.next());
    EXPECT_EQ(count(), 500);
    int seen = 0;
    // The callback's exception travels out through forEach, and seen staying at 3 shows that no
    // further row was delivered.
    EXPECT_THROW(db().forEach(QStringLiteral("SELECT ID FROM T ORDER BY ID"), {},
                              [&](const Cursor& row) {
                                  seen = row.value(0).toInt();
                                  if (seen == 3)
                                      throw std::runtime_error("stop");
                              }),
                 std::runtime_error);
    EXPECT_EQ(seen, 3);
    {
        // A cursor let go inside a transaction leaves it usable.
        kv::db::Transaction t(db());
        {
            // Neither read to the end nor closed: leaving the block has to release the connection,
            // or the DELETE that follows would be refused.
            Cursor inner = db().cursor(QStringLiteral("SELECT ID FROM T"));
            inner.next();
        }
        db().execute(QStringLiteral("DELETE FROM T WHERE ID > :id"), {{"id", 400}});
        t.commit();
    }
    qint64 sum = 0;
    db().forEach(QStringLiteral("SELECT ID FROM T"), {}, [&](const Cursor& row) { sum += row.value(0).toLongLong(); });
    // IDs 401 to 500 were deleted, so 1 to 400 remain and add up to 80200.
    EXPECT_EQ(sum, 400 * 401 / 2);

    // Statements without rows, and a closed connection under a walk.
    Cursor none = db().cursor(QStringLiteral("DELETE FROM T WHERE ID = :id"), {{"id", 1}});
    EXPECT_FALSE(none.next());
    EXPECT_EQ(count(), 399);
    Cursor orphan = db().cursor(QStringLiteral("SELECT ID FROM T"));
    ASSERT_TRUE(orphan.next());
    db().close();
    // It throws instead of returning false, so a broken walk can't be taken for the end of the
    // data. This has to stay last in the test, since the connection is now closed.
    EXPECT_THROW(orphan.next(), DbError);
}

// ---------------------------------------------------------------------------
// BulkInsert

QVariantList bulkRow(int i)
{
    // The row depends on i alone, so the bulk and the single inserts can each build it and be
    // compared. NOME is a typed null for multiples of 7, TAXA an untyped one for multiples of 5.
    // VALOR repeats the last two digits as decimals: 105 gives "105.05". The 0.1 in TAXA has no
    // exact binary form, which tests that doubles survive the trip. The chained arg() calls rely
    // on kHostile containing no percent sign.
    return {i,
            i % 7 == 0 ? QVariant(QMetaType(QMetaType::QString)) : QVariant(QStringLiteral("%1 %2").arg(kHostile).arg(i)),
            QStringLiteral("%1.%2").arg(i).arg(i % 100, 2, 10, QLatin1Char('0')),
            i % 5 == 0 ? QVariant() : QVariant(i / 8.0 + 0.1),
            QDate(2026, 1, 1).addDays(i % 365),
            QDateTime(QDate(2026, 12, 16), QTime(23, 59, 58, 123)).addSecs(-i),
            i % 2 ? QStringLiteral("S") : QStringLiteral("N")};
}

// Must stay in the order in which bulkRow lists its values, because rows added as a list are
// matched by position.
const QStringList kBulkColumns = {QStringLiteral("ID"),  QStringLiteral("NOME"),    QStringLiteral("VALOR"),
                                  QStringLiteral("TAXA"), QStringLiteral("DIA"),     QStringLiteral("MOMENTO"),
                                  QStringLiteral("ADMIN")};

TEST_P(Rows, BulkInsertStoresWhatSingleInsertsStore)
{
    createTable();
    // Enough rows to cross several batches and end on a partial one.
    const int n = 2345;
    BulkInsert bulk(db(), QStringLiteral("T"), kBulkColumns);
    for (int i = 1; i <= n; ++i)
        bulk.add(bulkRow(i));
    // A row given by name may leave columns out, and they become null. It gets ID 2346, which
    // sorts it behind all the generated rows.
    bulk.add(Params{{QStringLiteral(":id"), n + 1}, {QStringLiteral("Nome"), QStringLiteral("por nome")}});
    EXPECT_EQ(bulk.finish(), n + 1);
    // A second finish() only repeats the count; it stores nothing again.
    EXPECT_EQ(bulk.finish(), n + 1);

    // The same rows through plain statements, into a twin table.
    db().exec(QStringLiteral("CREATE TABLE U (ID INTEGER NOT NULL PRIMARY KEY, NOME VARCHAR(80), "
                             "VALOR NUMERIC(15,2), TAXA DOUBLE PRECISION, DIA DATE, MOMENTO TIMESTAMP, ADMIN CHAR(1))"));
    {
        kv::db::Transaction t(db());
        for (int i = 1; i <= n; ++i) {
            const QVariantList v = bulkRow(i);
            Params p;
            for (int k = 0; k < kBulkColumns.size(); ++k)
                p.insert(kBulkColumns.at(k), v.at(k));
            // Takes the single-row path, so any difference found below comes from how the bulk
            // path sends or converts a value.
            RowStatement(QStringLiteral("U")).set(p).insert(db());
        }
        t.commit();
    }
    const QString cols = QStringLiteral("ID, NOME, VALOR, TAXA, DIA, MOMENTO, ADMIN");
    const auto a = db().rows(QStringLiteral("SELECT %1 FROM T ORDER BY ID").arg(cols));
    const auto b = db().rows(QStringLiteral("SELECT %1 FROM U ORDER BY ID").arg(cols));
    // T has one row more, at its end, so index i means ID i + 1 in both results.
    ASSERT_EQ(a.size(), size_t(n + 1));
    ASSERT_EQ(b.size(), size_t(n));
    for (int i = 0; i < n; ++i)
        for (int k = 0; k < a[i].count(); ++k)
            ASSERT_EQ(a[i].value(k), b[i].value(k)) << "row " << i + 1 << " column " << k;
    // Fixed expectations, since the comparison above would also pass if both paths spoiled a value
    // in the same way. Index 6 is ID 7, whose NOME is null.
    EXPECT_EQ(a[6].value(1).isNull(), true);
    EXPECT_EQ(a[1].value(1).toString(), kHostile + QStringLiteral(" 2"));
    // ID 2 lies two seconds before 23:59:58.123, and the milliseconds must be kept.
    EXPECT_EQ(a[1].value(5).toDateTime(), QDateTime(QDate(2026, 12, 16), QTime(23, 59, 56, 123)));
    EXPECT_EQ(a[n].value(1).toString(), QStringLiteral("por nome"));
    EXPECT_TRUE(a[n].value(2).isNull());
}

TEST_P(Rows, BulkInsertIsAllOrNothing)
{
    createTable();
    // This row collides with row 1500 of the second load. The first load stops at 1000, so there
    // only the missing finish() can discard the rows.
    db().execute(QStringLiteral("INSERT INTO T (ID) VALUES (:id)"), {{"id", 1500}});

    // Left without finish(): nothing stays, the connection is free.
    {
        BulkInsert bulk(db(), QStringLiteral("T"), kBulkColumns);
        for (int i = 1; i <= 1000; ++i)
            bulk.add(bulkRow(i));
        // COPY holds the connection until it ends.
        if (engine() == Engine::PostgreSQL) {
            EXPECT_THROW(db().scalar(QStringLiteral("SELECT 1")), DbError);
        }
    }
    EXPECT_EQ(count(), 1);

    // A duplicate key half-way: an error naming the store, no row kept.
    {
        BulkInsert bulk(db(), QStringLiteral("T"), kBulkColumns);
        // The loop and finish() stand in one block because the duplicate may be reported by
        // either, depending on when the rows reach the server.
        EXPECT_THROW(
            {
                for (int i = 1; i <= 2000; ++i)
                    bulk.add(bulkRow(i));
                bulk.finish();
            },
            DbError);
    }
    EXPECT_EQ(count(), 1);

    // Inside a transaction that is rolled back, the loaded rows go with it.
    {
        kv::db::Transaction t(db());
        BulkInsert bulk(db(), QStringLiteral("T"), {QStringLiteral("ID")});
        bulk.add(QVariantList{7});
        bulk.finish();
        // The loaded row is visible inside the transaction, next to ID 1500. Without a commit,
        // leaving the block takes it away again.
        EXPECT_EQ(count(), 2);
    }
    EXPECT_EQ(count(), 1);

    // Checked names and row shapes.
    EXPECT_THROW(BulkInsert(db(), QStringLiteral("T"), {QStringLiteral("ID"), QStringLiteral("NOME) SELECT 1; --")}),
                 DbError);
    EXPECT_THROW(BulkInsert(db(), QStringLiteral("T WHERE"), {QStringLiteral("ID")}), DbError);
    EXPECT_THROW(BulkInsert(db(), QStringLiteral("T"), {}), DbError);
    {
        BulkInsert bulk(db(), QStringLiteral("T"), {QStringLiteral("ID"), QStringLiteral("NOME")});
        EXPECT_THROW(bulk.add(QVariantList{1}), DbError);
        // ADMIN exists in T but is not among the columns this load was opened with, so it is
        // refused instead of being dropped silently.
        EXPECT_THROW(bulk.add(Params{{QStringLiteral("ADMIN"), QStringLiteral("S")}}), DbError);
        bulk.add(QVariantList{2, QStringLiteral("ok")});
        // The two refused rows neither count nor spoil the load: only the valid one is stored.
        EXPECT_EQ(bulk.finish(), 1);
        // finish() ends the load for good, and a later row is an error.
        EXPECT_THROW(bulk.add(QVariantList{3, QStringLiteral("tarde")}), DbError);
    }
    // IDs 1500 and 2.
    EXPECT_EQ(count(), 2);
}

KV_INSTANTIATE_STORE_TEST(Rows);

} // namespace
