/*
 * Turns a line-based schema text into Table, Column and Index values, renders them as SQL for
 * SQLite, PostgreSQL or SQL Server, and brings a live database up to that description. parseSchema
 * runs once per schema text and checks names, types and keys before any SQL is built from them.
 * The apply functions then compare the parsed schema with the engine's catalogue, create or extend
 * what is lacking, seed the store's fixed rows and record the version, all inside one transaction.
 * Opening a SQLite file goes through the same path when its recorded version is below
 * kSchemaVersion.
 */
#include "db/StoreSchema.h"

#include "platform/Database.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QSqlRecord>

namespace kv::storedb {

using kv::db::Engine;

namespace {

const QRegularExpression& nameRe()
{
    // Names go into the SQL unquoted, so restricting them to ASCII letters, digits and underscore
    // keeps blanks, quotes and punctuation out of the statements. A leading digit is refused too.
    static const QRegularExpression re(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    return re;
}

// Being noreturn, it lets callers carry on without an else: parseType, for one, dereferences its
// iterator right after the check that calls this.
[[noreturn]] void fail(int line, const QString& what)
{
    throw SchemaError(QStringLiteral("schema line %1: %2").arg(line).arg(what).toStdString());
}

// Strips the outer parentheses and splits at commas: "(A, B)" gives A and B. An empty "()" still
// yields one empty part, which fails the name check, so a returned list has at least one column.
// createIndexSql relies on that when it touches the first one.
QStringList parseColumnList(const QString& text, int line)
{
    QString t = text.trimmed();
    if (!t.startsWith(QLatin1Char('(')) || !t.endsWith(QLatin1Char(')')))
        fail(line, QStringLiteral("column list expected in parentheses"));
    QStringList out;
    for (const QString& part : t.mid(1, t.size() - 2).split(QLatin1Char(','))) {
        const QString n = part.trimmed();
        if (!nameRe().match(n).hasMatch())
            fail(line, QStringLiteral("bad column name '%1'").arg(n));
        out << n;
    }
    return out;
}

// Writes *size for text(n) alone and leaves it as it was for the other types. The word must hold
// no blanks, since the caller has already split the line at them, and type words are matched in
// lower case.
ColumnType parseType(const QString& word, int* size, int line)
{
    static const QRegularExpression textRe(QStringLiteral("^text\\((\\d+)\\)$"));
    const auto m = textRe.match(word);
    if (m.hasMatch()) {
        *size = m.captured(1).toInt();
        // Catches text(0) and also a number too large for int, because toInt returns 0 when it
        // fails.
        if (*size <= 0)
            fail(line, QStringLiteral("text size must be positive"));
        return ColumnType::Text;
    }
    static const QHash<QString, ColumnType> types = {
        {QStringLiteral("int"), ColumnType::Int},
        {QStringLiteral("smallint"), ColumnType::SmallInt},
        {QStringLiteral("bigint"), ColumnType::BigInt},
        {QStringLiteral("identity"), ColumnType::Identity},
        {QStringLiteral("flag"), ColumnType::Flag},
        {QStringLiteral("money"), ColumnType::Money},
        {QStringLiteral("qty"), ColumnType::Quantity},
        {QStringLiteral("price"), ColumnType::Price},
        {QStringLiteral("rate"), ColumnType::Rate},
        {QStringLiteral("float"), ColumnType::Float},
        {QStringLiteral("date"), ColumnType::Date},
        {QStringLiteral("datetime"), ColumnType::DateTime},
        {QStringLiteral("clob"), ColumnType::Clob},
        {QStringLiteral("blob"), ColumnType::Blob},
    };
    const auto it = types.find(word);
    if (it == types.end())
        fail(line, QStringLiteral("unknown type '%1'").arg(word));
    return it.value();
}

// Rules that need the whole table, so it runs once the table's last line has been read. Errors
// carry the line of the "table" statement, not that of the offending column. Names are compared
// upper-cased, as unquoted SQL names differing in case alone would clash.
void checkTable(const Table& t, int line)
{
    QSet<QString> names;
    int identities = 0;
    for (const Column& c : t.columns) {
        if (names.contains(c.name.toUpper()))
            fail(line, QStringLiteral("column %1.%2 given twice").arg(t.name, c.name));
        names.insert(c.name.toUpper());
        if (c.type == ColumnType::Identity)
            ++identities;
    }
    // sqlType already writes PRIMARY KEY into an identity column's definition, so a second
    // identity or a separate key line would give the table two primary keys.
    if (identities > 1 || (identities == 1 && !t.primaryKey.isEmpty()))
        fail(line, QStringLiteral("table %1: an identity column is the only key").arg(t.name));
    auto known = [&](const QStringList& cols) {
        for (const QString& c : cols)
            if (!names.contains(c.toUpper()))
                fail(line, QStringLiteral("table %1 has no column %2").arg(t.name, c));
    };
    known(t.primaryKey);
    for (const Index& ix : t.indexes)
        known(ix.columns);
}

bool isPg(Engine e) { return e == Engine::PostgreSQL; }
bool isMs(Engine e) { return e == Engine::SqlServer; }

} // namespace

// Returns a pointer into the table's own list, or null when no column matches; it stays good only
// while that list is not changed.
const Column* Table::column(const QString& n) const
{
    for (const Column& c : columns)
        if (c.name.compare(n, Qt::CaseInsensitive) == 0)
            return &c;
    return nullptr;
}

const Table* Schema::table(const QString& n) const
{
    for (const Table& t : tables)
        if (t.name.compare(n, Qt::CaseInsensitive) == 0)
            return &t;
    return nullptr;
}

// Reads one statement per line: "table NAME" opens a table, and key, index, unique, prefix or
// column lines after it belong to that table until the next one. For example "CODE int not null
// default 0" adds an Int column. The first error throws SchemaError, so a partly read schema is
// never returned.
Schema parseSchema(const char* text)
{
    Schema s;
    QSet<QString> tableNames, indexNames;
    // Points into s.tables, whose elements may move when it grows; it is therefore set again
    // straight after each push_back.
    Table* cur = nullptr;
    int lineNo = 0;
    int tableLine = 0;
    const QStringList lines = QString::fromUtf8(text).split(QLatin1Char('\n'));
    // Checks the table just completed. Waiting until then lets key and index lines stand before
    // the columns they name. Does nothing before the first table.
    auto finish = [&] {
        if (cur)
            checkTable(*cur, tableLine);
    };
    for (const QString& raw : lines) {
        // Counted before blank and '#' lines are skipped, so that the number in an error matches
        // the text.
        ++lineNo;
        const QString line = raw.trimmed();
        // A '#' starts a comment only at the beginning of a line; after a column definition it
        // would be rejected as an unexpected word.
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const QStringList words = line.split(QRegularExpression(QStringLiteral("\\s+")));
        const QString& w0 = words.first();
        if (w0 == QLatin1String("table")) {
            finish();
            if (words.size() != 2 || !nameRe().match(words[1]).hasMatch())
                fail(lineNo, QStringLiteral("table NAME expected"));
            if (tableNames.contains(words[1].toUpper()))
                fail(lineNo, QStringLiteral("table %1 given twice").arg(words[1]));
            tableNames.insert(words[1].toUpper());
            s.tables.push_back(Table{words[1], {}, {}, {}});
            cur = &s.tables.back();
            tableLine = lineNo;
            continue;
        }
        if (!cur)
            fail(lineNo, QStringLiteral("'table' expected first"));
        // These lower-case words are taken before columns are considered, so a column cannot be
        // called key, index, unique or prefix in lower case. The list is cut from the line, not
        // from the words, because "(A, B)" is split at its blank.
        if (w0 == QLatin1String("key")) {
            cur->primaryKey = parseColumnList(line.mid(3), lineNo);
        } else if (w0 == QLatin1String("index") || w0 == QLatin1String("unique") || w0 == QLatin1String("prefix")) {
            // Needs a blank between name and list: "index IX(A)" makes IX(A) the second word,
            // which is no valid name.
            if (words.size() < 3 || !nameRe().match(words[1]).hasMatch())
                fail(lineNo, QStringLiteral("index NAME (columns) expected"));
            // Index names share one namespace per database on PostgreSQL.
            if (indexNames.contains(words[1].toUpper()))
                fail(lineNo, QStringLiteral("index %1 given twice").arg(words[1]));
            indexNames.insert(words[1].toUpper());
            const int open = line.indexOf(QLatin1Char('('));
            if (open < 0)
                fail(lineNo, QStringLiteral("index column list missing"));
            cur->indexes.push_back(Index{words[1], parseColumnList(line.mid(open), lineNo),
                                         w0 == QLatin1String("unique"), w0 == QLatin1String("prefix")});
        } else {
            if (!nameRe().match(w0).hasMatch() || words.size() < 2)
                fail(lineNo, QStringLiteral("COLUMN type expected"));
            Column c;
            c.name = w0;
            c.type = parseType(words[1], &c.size, lineNo);
            // Options may come in either order. Each branch moves i past the extra word it uses
            // up, so "not null" and "default 0" count as two words each.
            for (int i = 2; i < words.size(); ++i) {
                if (words[i] == QLatin1String("not") && i + 1 < words.size()
                    && words[i + 1] == QLatin1String("null")) {
                    c.notNull = true;
                    ++i;
                } else if (words[i] == QLatin1String("default") && i + 1 < words.size()) {
                    c.defaultValue = words[++i];
                    // The literal is copied verbatim into the DDL, quotes included. It has to be a
                    // single word: 'A B' is split at the blank and its first half fails this
                    // pattern.
                    static const QRegularExpression lit(QStringLiteral("^(-?\\d+(\\.\\d+)?|'[^']*')$"));
                    if (!lit.match(c.defaultValue).hasMatch())
                        fail(lineNo, QStringLiteral("default must be a number or a quoted text"));
                } else {
                    fail(lineNo, QStringLiteral("unexpected '%1'").arg(words[i]));
                }
            }
            cur->columns.push_back(c);
        }
    }
    // No further "table" line follows the last table, so it is checked here.
    finish();
    return s;
}

// Parsed on the first call and kept for the life of the program, so references and pointers into
// it stay usable. If parsing throws, the static stays uninitialised and the next call parses
// again.
const Schema& storeSchema()
{
    static const Schema s = parseSchema(detail::kStoreSchemaText);
    return s;
}

const Schema& auditSchema()
{
    static const Schema s = parseSchema(detail::kAuditSchemaText);
    return s;
}

QString sqlType(const Column& c, Engine e)
{
    switch (c.type) {
    case ColumnType::Int: return isMs(e) ? QStringLiteral("INT") : QStringLiteral("INTEGER");
    case ColumnType::SmallInt: return QStringLiteral("SMALLINT");
    case ColumnType::BigInt: return QStringLiteral("BIGINT");
    // The primary key is part of the type here. SQLite accepts AUTOINCREMENT only on a column
    // declared exactly INTEGER PRIMARY KEY.
    case ColumnType::Identity:
        if (isPg(e))
            return QStringLiteral("INTEGER GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY");
        if (isMs(e))
            return QStringLiteral("INT IDENTITY(1,1) PRIMARY KEY");
        return QStringLiteral("INTEGER PRIMARY KEY AUTOINCREMENT");
    case ColumnType::Text:
        // SQL Server limits VARCHAR(n) to 8000: text(8000) stays VARCHAR(8000), text(8001) becomes
        // VARCHAR(MAX).
        if (isMs(e) && c.size > 8000)
            return QStringLiteral("VARCHAR(MAX)");
        return QStringLiteral("VARCHAR(%1)").arg(c.size);
    case ColumnType::Flag: return QStringLiteral("VARCHAR(1)");
    case ColumnType::Money: return QStringLiteral("NUMERIC(15,2)");
    case ColumnType::Quantity: return QStringLiteral("NUMERIC(15,3)");
    case ColumnType::Price: return QStringLiteral("NUMERIC(15,3)");
    case ColumnType::Rate: return QStringLiteral("NUMERIC(9,4)");
    case ColumnType::Float:
        if (isPg(e))
            return QStringLiteral("DOUBLE PRECISION");
        return isMs(e) ? QStringLiteral("FLOAT") : QStringLiteral("REAL");
    case ColumnType::Date: return QStringLiteral("DATE");
    case ColumnType::DateTime: return isPg(e) ? QStringLiteral("TIMESTAMP") : QStringLiteral("DATETIME");
    case ColumnType::Clob: return isMs(e) ? QStringLiteral("VARCHAR(MAX)") : QStringLiteral("TEXT");
    case ColumnType::Blob:
        if (isPg(e))
            return QStringLiteral("BYTEA");
        return isMs(e) ? QStringLiteral("VARBINARY(MAX)") : QStringLiteral("BLOB");
    }
    return {};
}

namespace {

// Builds one column definition, for example "QTY NUMERIC(15,3) DEFAULT 0 NOT NULL". With forAlter,
// a required column that has no default comes out nullable, so an upgraded table can be looser
// than a newly created one.
QString columnSql(const Column& c, Engine e, bool forAlter)
{
    QString s = c.name + QLatin1Char(' ') + sqlType(c, e);
    if (!c.defaultValue.isEmpty())
        s += QStringLiteral(" DEFAULT ") + c.defaultValue;
    // A column added to a filled table can only be NOT NULL with a default.
    if (c.notNull && c.type != ColumnType::Identity && (!forAlter || !c.defaultValue.isEmpty()))
        s += QStringLiteral(" NOT NULL");
    return s;
}

} // namespace

// The statement does nothing when the table already exists. SQL Server has no CREATE TABLE IF NOT
// EXISTS, hence the OBJECT_ID test in front.
QString createTableSql(const Table& t, Engine e)
{
    QStringList parts;
    for (const Column& c : t.columns)
        parts << columnSql(c, e, false);
    if (!t.primaryKey.isEmpty())
        parts << QStringLiteral("PRIMARY KEY (%1)").arg(t.primaryKey.join(QStringLiteral(", ")));
    const QString body = QStringLiteral("(\n  %1\n)").arg(parts.join(QStringLiteral(",\n  ")));
    if (isMs(e))
        return QStringLiteral("IF OBJECT_ID('%1', 'U') IS NULL CREATE TABLE %1 %2").arg(t.name, body);
    return QStringLiteral("CREATE TABLE IF NOT EXISTS %1 %2").arg(t.name, body);
}

// A prefix option changes the first column alone, as that is the one a LIKE 'x%' search can enter
// the index by. A prefix index on (NAME, CODE) starts with "NAME COLLATE NOCASE" on SQLite and
// "NAME varchar_pattern_ops" on PostgreSQL; SQL Server gets a plain index.
QString createIndexSql(const Table& t, const Index& ix, Engine e)
{
    const QString kind = ix.unique ? QStringLiteral("UNIQUE INDEX") : QStringLiteral("INDEX");
    QStringList parts = ix.columns;
    // LIKE 'x%' uses an index only with SQLite's case-blind collation (its
    // LIKE ignores case) and PostgreSQL's pattern operators (any locale).
    if (ix.prefix && e == Engine::SQLite)
        parts.first() += QStringLiteral(" COLLATE NOCASE");
    if (ix.prefix && isPg(e))
        parts.first() += QStringLiteral(" varchar_pattern_ops");
    const QString cols = parts.join(QStringLiteral(", "));
    if (isMs(e))
        return QStringLiteral("IF NOT EXISTS (SELECT 1 FROM sys.indexes WHERE name = '%1' AND object_id = OBJECT_ID('%2')) "
                              "CREATE %3 %1 ON %2 (%4)")
            .arg(ix.name, t.name, kind, cols);
    return QStringLiteral("CREATE %1 IF NOT EXISTS %2 ON %3 (%4)").arg(kind, ix.name, t.name, cols);
}

// Lists all tables first and the indexes afterwards, so each index finds its table when the
// statements are run in order.
QStringList createStatements(const Schema& s, Engine e)
{
    QStringList out;
    for (const Table& t : s.tables)
        out << createTableSql(t, e);
    for (const Table& t : s.tables)
        for (const Index& ix : t.indexes)
            out << createIndexSql(t, ix, e);
    return out;
}

QStringList counterNames()
{
    return {QStringLiteral("TNOTADUPLICATA"), QStringLiteral("CF_DESPESAS"),
            QStringLiteral("CF_BANDEIRAS_FPG"), QStringLiteral("TRECEBIMENTO_SEQ"),
            QStringLiteral("VENDA_CART"), QStringLiteral("VENDA_PIC"), QStringLiteral("SAC")};
}

namespace {

// Upper-cased because PostgreSQL folds unquoted names to lower case; callers must look names up in
// upper case too.
QSet<QString> existingTables(kv::db::Connection& c)
{
    QSet<QString> out;
    for (const QString& t : c.database().tables(QSql::Tables))
        out.insert(t.toUpper());
    return out;
}

QSet<QString> existingIndexes(kv::db::Connection& c)
{
    QString sql;
    switch (c.engine()) {
    case Engine::SQLite: sql = QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'index'"); break;
    case Engine::PostgreSQL: sql = QStringLiteral("SELECT indexname FROM pg_indexes WHERE schemaname = current_schema()"); break;
    // SQL Server keeps a row with a null name for a table without a clustered index, so those rows
    // are left out.
    case Engine::SqlServer: sql = QStringLiteral("SELECT name FROM sys.indexes WHERE name IS NOT NULL"); break;
    }
    QSet<QString> out;
    for (const QSqlRecord& r : c.rows(sql))
        out.insert(r.value(0).toString().toUpper());
    return out;
}

// Column names of a table, upper-cased, from the engine's catalogue.
QSet<QString> columnsOf(kv::db::Connection& c, const QString& table)
{
    QSet<QString> out;
    if (c.engine() == Engine::SQLite) {
        const QSqlRecord r = c.database().record(table);
        for (int i = 0; i < r.count(); ++i)
            out.insert(r.fieldName(i).toUpper());
        return out;
    }
    const QString sql = isPg(c.engine())
        ? QStringLiteral("SELECT column_name FROM information_schema.columns "
                         "WHERE table_schema = current_schema() AND table_name = :t")
        : QStringLiteral("SELECT name FROM sys.columns WHERE object_id = OBJECT_ID(:t)");
    // PostgreSQL's catalogue holds the folded name, so GrupoFuncoes has to be asked for as
    // grupofuncoes; with the mixed-case name no columns would be found and bringUp would try to
    // add them all again.
    const QString name = isPg(c.engine()) ? table.toLower() : table;
    for (const QSqlRecord& r : c.rows(sql, {{QStringLiteral("t"), name}}))
        out.insert(r.value(0).toString().toUpper());
    return out;
}

// Only adds: it never drops a column, changes a type or alters a default or an existing index. A
// changed definition in the schema text therefore reaches new tables but not ones already there.
void bringUp(kv::db::Connection& c, const Schema& s)
{
    const Engine e = c.engine();
    const QSet<QString> present = existingTables(c);
    for (const Table& t : s.tables) {
        if (!present.contains(t.name.toUpper())) {
            c.execute(createTableSql(t, e));
            continue;
        }
        // A store made by an older program: add what it lacks, keep its data.
        const QSet<QString> have = columnsOf(c, t.name);
        for (const Column& col : t.columns) {
            if (have.contains(col.name.toUpper()))
                continue;
            if (col.type == ColumnType::Identity)
                continue; // a key cannot be added afterwards
            const QString add = isMs(e) ? QStringLiteral("ALTER TABLE %1 ADD %2")
                                        : QStringLiteral("ALTER TABLE %1 ADD COLUMN %2");
            c.execute(add.arg(t.name, columnSql(col, e, true)));
        }
    }
    // Indexes come after the column pass because an index may cover a column that was only just
    // added.
    const QSet<QString> indexes = existingIndexes(c);
    for (const Table& t : s.tables)
        for (const Index& ix : t.indexes)
            if (!indexes.contains(ix.name.toUpper()))
                c.execute(createIndexSql(t, ix, e));
}

// Keeps one row per 'banco', updated if found and inserted otherwise. ESQUEMA_VERSAO must exist by
// now, which is why bringUp goes first. The current time is an SQL expression of the engine, so it
// is spliced into the text and not bound as a value.
void recordVersion(kv::db::Connection& c, const QString& banco)
{
    const kv::db::Params p{{QStringLiteral("BANCO"), banco}, {QStringLiteral("VERSAO"), kSchemaVersion}};
    const QString now = c.sqlNow();
    const QVariant have = c.scalar(QStringLiteral("SELECT VERSAO FROM ESQUEMA_VERSAO WHERE BANCO = :BANCO"),
                                   {{QStringLiteral("BANCO"), banco}});
    if (have.isValid())
        c.execute(QStringLiteral("UPDATE ESQUEMA_VERSAO SET VERSAO = :VERSAO, DATA_APLICACAO = %1 WHERE BANCO = :BANCO").arg(now), p);
    else
        c.execute(QStringLiteral("INSERT INTO ESQUEMA_VERSAO (BANCO, VERSAO, DATA_APLICACAO) VALUES (:BANCO, :VERSAO, %1)").arg(now), p);
}

// Inserts only rows that are not there yet, so it can run at each upgrade: a counter that has
// reached 57 stays at 57 and does not fall back to 0.
void seedStore(kv::db::Connection& c)
{
    for (const QString& name : counterNames()) {
        const kv::db::Params p{{QStringLiteral("TABELA"), name}};
        if (!c.scalar(QStringLiteral("SELECT SEQUENCIAL FROM NUMERADOR WHERE TABELA = :TABELA"), p).isValid())
            c.execute(QStringLiteral("INSERT INTO NUMERADOR (TABELA, SEQUENCIAL) VALUES (:TABELA, 0)"), p);
    }
    // Groups the screens register their functions under.
    const QList<QPair<int, QString>> groups = {{1, QStringLiteral("OPERAÇÕES DE VENDA")},
                                               {2, QStringLiteral("CONFIGURAÇÕES")}};
    for (const auto& g : groups) {
        const kv::db::Params p{{QStringLiteral("CODIGO"), g.first}, {QStringLiteral("DESCRICAO"), g.second}};
        if (!c.scalar(QStringLiteral("SELECT CODIGO FROM GrupoFuncoes WHERE CODIGO = :CODIGO"), p).isValid())
            c.execute(QStringLiteral("INSERT INTO GrupoFuncoes (CODIGO, DESCRICAO) VALUES (:CODIGO, :DESCRICAO)"), p);
    }
}

// Structure, seed rows and version number are committed together, with the version written last.
// Seeding needs the tables that bringUp has just made.
void apply(kv::db::Connection& c, const Schema& s, const QString& banco, bool store)
{
    kv::db::Transaction tx(c);
    bringUp(c, s);
    if (store)
        seedStore(c);
    recordVersion(c, banco);
    tx.commit();
}

void openSqlite(kv::db::Connection& c, const QString& file, const QString& name, bool store)
{
    kv::db::ConnectionSettings cs;
    cs.engine = Engine::SQLite;
    cs.database = file;
    c.open(cs, name);
    // A new file reports version 0 and gets the whole schema; a file at the current version or
    // above is left untouched. A change to the schema text thus reaches existing files only when
    // kSchemaVersion is raised as well.
    if (schemaVersion(c) < kSchemaVersion) {
        if (store)
            applyStoreSchema(c);
        else
            applyAuditSchema(c);
    }
}

} // namespace

QString storeFileName() { return QStringLiteral("KorviPDV.db"); }
QString auditFileName() { return QStringLiteral("KorviAuditoria.db"); }

void applyStoreSchema(kv::db::Connection& c) { apply(c, storeSchema(), QStringLiteral("LOJA"), true); }

void applyAuditSchema(kv::db::Connection& c) { apply(c, auditSchema(), QStringLiteral("AUDITORIA"), false); }

int schemaVersion(kv::db::Connection& c)
{
    // Looking for the table first avoids a failing query on an empty database, which counts as
    // version 0.
    if (!existingTables(c).contains(QStringLiteral("ESQUEMA_VERSAO")))
        return 0;
    // MAX over an empty table gives one NULL row, also read as 0. If several rows exist, the
    // highest version counts, whatever their BANCO.
    const QVariant v = c.scalar(QStringLiteral("SELECT MAX(VERSAO) FROM ESQUEMA_VERSAO"));
    return v.isNull() ? 0 : v.toInt();
}

void openSqliteStore(kv::db::Connection& c, const QString& file, const QString& name)
{
    openSqlite(c, file, name, true);
}

void openSqliteAudit(kv::db::Connection& c, const QString& file, const QString& name)
{
    openSqlite(c, file, name, false);
}

} // namespace kv::storedb
