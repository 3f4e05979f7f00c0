#pragma once
// The store and audit schema: one neutral description (StoreSchemaText.cpp)
// from which each engine's DDL is generated, and the operations that bring a
// database up to it. Applying is idempotent: missing tables, columns and
// indexes are created, existing data is left alone.
#include <QString>
#include <QStringList>
#include <vector>

namespace kv::db {
enum class Engine;
class Connection;
} // namespace kv::db

namespace kv::storedb {

// Raised when the schema text cannot be read (a programming error).
class SchemaError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class ColumnType {
    Int, SmallInt, BigInt, Identity, Text, Flag, Money, Quantity, Price, Rate,
    Float, Date, DateTime, Clob, Blob
};

struct Column {
    QString name;
    ColumnType type = ColumnType::Int;
    int size = 0;          // Text only
    bool notNull = false;
    QString defaultValue;  // SQL literal as written in the schema, or empty
};

struct Index {
    QString name;
    QStringList columns;
    bool unique = false;
    bool prefix = false; // serves LIKE 'text%' searches on the first column
};

struct Table {
    QString name;
    std::vector<Column> columns;
    QStringList primaryKey;
    std::vector<Index> indexes;

    const Column* column(const QString& name) const; // case-insensitive
};

struct Schema {
    std::vector<Table> tables;
    const Table* table(const QString& name) const; // case-insensitive
};

// Version of the schema this program builds, kept in ESQUEMA_VERSAO.
constexpr int kSchemaVersion = 5;

const Schema& storeSchema();
const Schema& auditSchema();

// Parses the neutral notation (exposed for tests of the notation itself).
Schema parseSchema(const char* text);

// Engine text of one column type, e.g. VARCHAR(20) or NUMERIC(15,2).
QString sqlType(const Column& c, kv::db::Engine engine);
// CREATE TABLE for a new table, guarded so it can run on any database.
QString createTableSql(const Table& t, kv::db::Engine engine);
// CREATE [UNIQUE] INDEX, guarded likewise.
QString createIndexSql(const Table& t, const Index& ix, kv::db::Engine engine);
// Every statement that builds the schema on an empty database, in order.
QStringList createStatements(const Schema& s, kv::db::Engine engine);

// Brings the store (or the audit database) up to the schema: creates what is
// missing, adds missing columns to existing tables, records the version and
// seeds the rows the program cannot run without (NUMERADOR key names, the
// function groups). Runs in one transaction where the engine allows it.
void applyStoreSchema(kv::db::Connection& c);
void applyAuditSchema(kv::db::Connection& c);

// Version recorded in the database; 0 when none was ever applied.
int schemaVersion(kv::db::Connection& c);

// Key names the stations draw from NUMERADOR.
QStringList counterNames();

// File names of the embedded store and audit database in a station folder.
QString storeFileName();  // "KorviPDV.db"
QString auditFileName();  // "KorviAuditoria.db"

// Opens a station's SQLite store file (and creates it when missing), then
// applies the store schema unless the file already carries this version.
void openSqliteStore(kv::db::Connection& c, const QString& file, const QString& connectionName);
void openSqliteAudit(kv::db::Connection& c, const QString& file, const QString& connectionName);

namespace detail {
extern const char* const kStoreSchemaText;
extern const char* const kAuditSchemaText;
} // namespace detail

} // namespace kv::storedb
