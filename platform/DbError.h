#pragma once
// The database layer's settings and failure, for files that open a store or
// report its errors without running statements (those include
// platform/Database.h).
#include <QString>
#include <QVariantMap>
#include <stdexcept>

namespace kv::db {

enum class Engine { SQLite, PostgreSQL, SqlServer };

struct ConnectionSettings {
    Engine engine = Engine::SQLite;
    QString database; // SQLite: file path; others: database name
    QString host;     // PostgreSQL host / SQL Server "host\\instance" or host
    int port = 0;     // 0: the engine's default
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

// A plain SQL name: letters, digits and '_', not starting with a digit;
// with 'qualified', also "schema.name".
bool isPlainIdentifier(const QString& name, bool qualified = false);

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

} // namespace kv::db
