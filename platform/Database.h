#pragma once
// Store and audit connections over Qt Sql (QSQLITE, QPSQL, QODBC). Every
// value goes in as a named parameter (":name"); the differences between the
// engines (current time, date text, top-N, identity values, lock hints) live
// here and nowhere else.
//
// A Connection belongs to one thread (Qt Sql's rule); open one per thread.
#include "platform/DbError.h"

#include <QByteArrayView>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <vector>

namespace kv::db {

class Connection;

// A text SQLite holds as UTF-8, decoded as SQLite decodes it for Qt's driver
// (malformed bytes included), so both ways of reading give the same text.
QString textFromSqlite(QByteArrayView utf8);

// A forward walk over a result, one row at a time, straight from the driver:
// no row is kept once the next one is read. While a walk is open the
// connection runs nothing else (the server engines stream one result at a
// time; another statement would cut the walk short), so finish it, let it
// go, or read it whole, before the next statement. A cursor does not outlive
// its connection.
class Cursor {
public:
    Cursor(Cursor&& other) noexcept;
    Cursor& operator=(Cursor&& other) noexcept;
    ~Cursor();
    Cursor(const Cursor&) = delete;
    Cursor& operator=(const Cursor&) = delete;

    // Moves to the next row; false at the end (the walk is then closed).
    bool next();
    int columnCount() const;
    QString columnName(int i) const;
    // The driver's type of a column (what value() hands back for it).
    QMetaType columnType(int i) const;
    // Column index by name, case-insensitive; -1 when there is none.
    int indexOf(const QString& name) const;
    // Values of the current row (same types as Connection::exec()).
    QVariant value(int i) const;
    QVariant value(const QString& name) const; // DbError when no such column
    bool isNull(int i) const;

    // A value of the current row as the engine holds it, for readers of many
    // rows: no QVariant, texts as UTF-8. The bytes last until the next row.
    // Kind::Driver when the walk goes through the Qt driver (the server
    // engines): read value() then.
    struct Raw {
        enum class Kind : quint8 { Driver, Null, Integer, Real, Text, Blob };
        Kind kind = Kind::Driver;
        qint64 i = 0;
        double d = 0;
        QByteArrayView bytes;
    };
    Raw raw(int i) const;

    // Closes the walk before the end.
    void close();

private:
    friend class Connection;
    struct Walk;
    explicit Cursor(std::unique_ptr<Walk> w);
    std::unique_ptr<Walk> w_;
};

class Connection {
public:
    Connection();
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Opens (throws DbError naming the store when it cannot). 'name' is the
    // Qt connection name; one Connection owns it until destroyed. An empty
    // name gets a unique one.
    void open(const ConnectionSettings& settings, const QString& name = {});
    void close();
    bool isOpen() const;
    Engine engine() const;
    const ConnectionSettings& settings() const;
    QSqlDatabase database() const;

    // Statements are prepared once per connection and reused (a small cache
    // keyed by the SQL text). All of them throw DbError on failure.

    // Runs one statement; the query returned holds every row already read
    // (free to scroll, the statement itself is already closed). Rows cut
    // short by a failure throw, as a failure at the start does.
    QSqlQuery exec(const QString& sql, const Params& params = {});
    // Runs one statement and returns the rows affected.
    int execute(const QString& sql, const Params& params = {});
    // First column of the first row, or an invalid QVariant when no row.
    QVariant scalar(const QString& sql, const Params& params = {});
    // All rows as records (a failure partway through throws).
    std::vector<QSqlRecord> rows(const QString& sql, const Params& params = {});
    // A forward walk over the rows (see Cursor).
    Cursor cursor(const QString& sql, const Params& params = {});
    // Calls row once per row; the cursor is only valid during the call and
    // the callback runs no statement on this connection.
    void forEach(const QString& sql, const Params& params, const std::function<void(const Cursor& row)>& row);
    // Runs a script of ';'-separated statements (schema files). Quotes,
    // comments, $$-bodies and trigger bodies (BEGIN ... END;) are respected.
    void execScript(const QString& script);

    // Transactions nest: an inner begin() opens a savepoint.
    void begin();
    void commit();
    void rollback();
    bool inTransaction() const;

    // Dialect pieces, as SQL text to place in a statement.
    QString sqlNow() const;        // current timestamp of the server
    QString sqlToday() const;      // current date of the server
    QString sqlDateText() const;   // server date as 'dd/mm/yy' text
    QString sqlNoLock() const;     // table hint for dirty reads ("" where none)
    QString top(const QString& selectWithoutLimit, int n) const; // first n rows
    // Identity value of this connection's last insert into table.
    qint64 lastIdentity(const QString& table, const QString& column);

    // Adds step to the counter and returns its new value, as one atomic step
    // (UPDATE ... RETURNING / OUTPUT). Two connections never get the same
    // value. Returns 0 when the counter row does not exist; a null counter
    // counts as 0. Identifiers must be plain names.
    qint64 advanceCounter(const QString& table, const QString& keyColumn,
                          const QString& valueColumn, const QString& key, int step = 1);

private:
    friend class Cursor;
    friend class BulkInsert;
    struct Data;
    std::unique_ptr<Cursor::Walk> nativeWalk(const QString& sql, const Params& params);
    Data* d;
};

// Many rows into one table at the engine's best pace: COPY on PostgreSQL,
// multi-row statements in batches on SQL Server, one prepared statement on
// SQLite. The rows go in one transaction (a savepoint inside an open one):
// all of them at finish(), none when the object goes without it.
class BulkInsert {
public:
    // Table and column names must be plain names.
    BulkInsert(Connection& c, const QString& table, const QStringList& columns);
    ~BulkInsert();
    BulkInsert(const BulkInsert&) = delete;
    BulkInsert& operator=(const BulkInsert&) = delete;

    // One row, values in column order (a null QVariant is NULL).
    void add(const QVariantList& row);
    // Values by column name; columns left out are NULL.
    void add(const Params& row);
    // Sends what is still buffered and commits; returns the rows inserted.
    qint64 finish();

private:
    struct Data;
    std::unique_ptr<Data> d;
};

// Commits at commit(), rolls back when left without it.
class Transaction {
public:
    explicit Transaction(Connection& c);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void commit();

private:
    Connection& c_;
    bool done_ = false;
};

} // namespace kv::db
