#pragma once
// Store and audit connections over Qt Sql (QSQLITE, QPSQL, QODBC). Every
// value goes in as a named parameter (":name"); the differences between the
// engines (current time, date text, top-N, identity values, lock hints) live
// here and nowhere else.
//
// A Connection belongs to one thread (Qt Sql's rule); open one per thread.
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <stdexcept>
#include <vector>

namespace kv::db {

enum class Engine { SQLite, PostgreSQL, SqlServer };

struct ConnectionSettings {
    Engine engine = Engine::SQLite;
    QString database;   // SQLite: file path; others: database name
    QString host;       // PostgreSQL host / SQL Server "host\\instance" or host
    int port = 0;       // 0: the engine's default
    QString user;
    QString password;   // never logged
    QString odbcDriver; // SQL Server through ODBC, e.g. "FreeTDS"
    // Connecting; on SQLite also how long a writer waits for another one.
    int connectTimeoutSec = 15;
};

// How a store is named in messages: the file, or database@host (no password).
QString storeName(const ConnectionSettings& s);
// The ODBC connection string for SQL Server (values braced where needed).
QString odbcConnectionString(const ConnectionSettings& s);

// "SELECT ..." limited to its first n rows in the engine's words.
QString topQuery(Engine engine, const QString& selectWithoutLimit, int n);

// A database failure; what() names the store and carries the driver's text.
class DbError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    DbError(const QString& store, const QString& message, const QString& sql = {});
    const QString& store() const { return store_; }
    // The statement that failed (values are never in it: they are bound).
    const QString& sql() const { return sql_; }

private:
    QString store_;
    QString sql_;
};

// Values by name, keys with or without the leading ':'. A QString goes in as
// text, qint64/int as integers, double, QDate/QDateTime, and a null QVariant
// (of any type) as NULL. Reading back, decimal columns come as exact text on
// the server engines (QVariant::toString()/toDouble() both work).
using Params = QVariantMap;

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
    // (free to scroll, the statement itself is already closed).
    QSqlQuery exec(const QString& sql, const Params& params = {});
    // Runs one statement and returns the rows affected.
    int execute(const QString& sql, const Params& params = {});
    // First column of the first row, or an invalid QVariant when no row.
    QVariant scalar(const QString& sql, const Params& params = {});
    // All rows as records.
    std::vector<QSqlRecord> rows(const QString& sql, const Params& params = {});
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
    struct Data;
    Data* d;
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
