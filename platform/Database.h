#pragma once
// Store and audit connections over Qt Sql (QSQLITE, QPSQL, QODBC). Every
// value goes in as a named parameter (":name"); the differences between the
// engines (current time, date text, top-N, identity values, lock hints) live
// here and nowhere else.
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
    int connectTimeoutSec = 15;
};

// A database failure; what() names the store and carries the driver's text.
class DbError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

using Params = QVariantMap;

class Connection {
public:
    Connection();
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Opens (throws DbError naming the store when it cannot). 'name' is the
    // Qt connection name; one Connection owns it until destroyed.
    void open(const ConnectionSettings& settings, const QString& name);
    void close();
    bool isOpen() const;
    Engine engine() const;
    const ConnectionSettings& settings() const;
    QSqlDatabase database() const;

    // Prepares and runs one statement; throws DbError on failure.
    QSqlQuery exec(const QString& sql, const Params& params = {});
    // First column of the first row, or an invalid QVariant when no row.
    QVariant scalar(const QString& sql, const Params& params = {});
    // All rows as records.
    std::vector<QSqlRecord> rows(const QString& sql, const Params& params = {});
    // Runs a script of ';'-separated statements (schema files).
    void execScript(const QString& script);

    void begin();
    void commit();
    void rollback();
    bool inTransaction() const;

    // Dialect pieces, as SQL text to place in a statement.
    QString sqlNow() const;        // current timestamp of the server
    QString sqlToday() const;      // current date of the server
    QString sqlDateText() const;   // server date as 'dd/mm/yy' text
    QString top(const QString& selectWithoutLimit, int n) const; // first n rows
    qint64 lastIdentity(const QString& table, const QString& column);

    // Adds step to the counter and returns its new value, as one atomic step
    // (UPDATE ... RETURNING / OUTPUT). Two connections never get the same
    // value. Returns 0 when the counter row does not exist.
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
    void commit();

private:
    Connection& c_;
    bool done_ = false;
};

} // namespace kv::db
