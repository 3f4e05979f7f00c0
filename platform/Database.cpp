#include "platform/Database.h"

#include "platform/Clock.h"
#include "platform/DatabaseLink.h"

#include <QAtomicInteger>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlResult>
#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>

#include <sqlite3.h>

#ifdef KV_HAVE_LIBPQ
#include <libpq-fe.h>
#endif

namespace kv::db {

namespace {

// Everything that differs between the engines, one row per engine, so the
// SQLite and PostgreSQL tests run the same code paths SQL Server takes.
struct Dialect {
    const char* driver;
    const char* now;
    const char* today;
    const char* dateText;
    const char* noLock;
    bool topKeyword;          // SELECT TOP (n) ... instead of ... LIMIT n
    const char* identity;     // may use :table and :column
    const char* counter;      // %1 table, %2 key column, %3 value column
    const char* savepoint;    // %1 name
    const char* release;      // %1 name; nullptr where savepoints end by themselves
    const char* rollbackTo;   // %1 name
};

const Dialect kDialects[] = {
    // SQLite: the store is local, so the server's time is the station's.
    {"QSQLITE",
     "strftime('%Y-%m-%dT%H:%M:%f', 'now', 'localtime')",
     "date('now', 'localtime')",
     "(strftime('%d/%m/', 'now', 'localtime') || substr(strftime('%Y', 'now', 'localtime'), 3, 2))",
     "",
     false,
     "SELECT last_insert_rowid()",
     "UPDATE %1 SET %3 = COALESCE(%3, 0) + :step WHERE %2 = :key RETURNING %3",
     "SAVEPOINT %1", "RELEASE SAVEPOINT %1", "ROLLBACK TO SAVEPOINT %1"},
    // PostgreSQL
    {"QPSQL",
     "LOCALTIMESTAMP",
     "CURRENT_DATE",
     "to_char(CURRENT_DATE, 'DD/MM/YY')",
     "",
     false,
     "SELECT currval(pg_get_serial_sequence(:table, :column))",
     "UPDATE %1 SET %3 = COALESCE(%3, 0) + :step WHERE %2 = :key RETURNING %3",
     "SAVEPOINT %1", "RELEASE SAVEPOINT %1", "ROLLBACK TO SAVEPOINT %1"},
    // SQL Server: statements run as separate batches through ODBC, where
    // SCOPE_IDENTITY() is already out of scope; @@IDENTITY is per session.
    {"QODBC",
     "GETDATE()",
     "CAST(GETDATE() AS DATE)",
     "CONVERT(VARCHAR(8), GETDATE(), 3)",
     "WITH (NOLOCK)",
     true,
     "SELECT CAST(@@IDENTITY AS BIGINT)",
     "UPDATE %1 SET %3 = COALESCE(%3, 0) + :step OUTPUT inserted.%3 WHERE %2 = :key",
     "SAVE TRANSACTION %1", nullptr, "ROLLBACK TRANSACTION %1"},
};

const Dialect& dialectOf(Engine e)
{
    return kDialects[static_cast<int>(e)];
}

bool isIdentStart(QChar c) { return c.isLetter() || c == u'_'; }
bool isIdentChar(QChar c) { return c.isLetterOrNumber() || c == u'_'; }


// Length of a PostgreSQL dollar-quote tag ("$$" or "$tag$") at i, or 0.
qsizetype dollarTagAt(const QString& s, qsizetype i)
{
    if (s.at(i) != u'$' || (i > 0 && isIdentChar(s.at(i - 1))))
        return 0;
    qsizetype j = i + 1;
    while (j < s.size() && isIdentChar(s.at(j)) && !s.at(j).isDigit())
        ++j;
    return (j < s.size() && s.at(j) == u'$') ? j - i + 1 : 0;
}

// Walks SQL text the way the engines read it: quoted texts, identifiers,
// comments and dollar-quoted bodies are passed over whole. The visitor sees
// the plain stretches character by character.
template <typename Plain, typename Opaque>
void lexSql(const QString& s, Plain plain, Opaque opaque)
{
    const qsizetype n = s.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = s.at(i);
        qsizetype end = i;
        bool comment = false;
        if (c == u'\'' || c == u'"') {
            end = i + 1;
            while (end < n) {
                if (s.at(end) == c) {
                    if (end + 1 < n && s.at(end + 1) == c) {
                        end += 2;
                        continue;
                    }
                    ++end;
                    break;
                }
                ++end;
            }
        } else if (c == u'-' && i + 1 < n && s.at(i + 1) == u'-') {
            end = s.indexOf(u'\n', i);
            end = end < 0 ? n : end;
            comment = true;
        } else if (c == u'/' && i + 1 < n && s.at(i + 1) == u'*') {
            end = s.indexOf(QLatin1String("*/"), i + 2);
            end = end < 0 ? n : end + 2;
            comment = true;
        } else if (const qsizetype tag = dollarTagAt(s, i)) {
            const qsizetype close = s.indexOf(QStringView(s).mid(i, tag), i + tag);
            end = close < 0 ? n : close + tag;
        }
        if (end > i) {
            opaque(QStringView(s).mid(i, end - i), comment);
            i = end;
        } else {
            i = plain(i);
        }
    }
}

// ":name" placeholders become positional '?' (a name may repeat); Qt's own
// emulation trips over "::" casts and repeated names on some drivers.
struct Parsed {
    QString text;
    QStringList names;
};

Parsed toPositional(const QString& sql)
{
    Parsed p;
    p.text.reserve(sql.size());
    const qsizetype n = sql.size();
    lexSql(
        sql,
        [&](qsizetype i) -> qsizetype {
            const QChar c = sql.at(i);
            if (c == u':' && i + 1 < n && sql.at(i + 1) == u':') {
                p.text += QLatin1String("::");
                return i + 2;
            }
            if (c == u':' && i + 1 < n && isIdentStart(sql.at(i + 1))) {
                qsizetype j = i + 1;
                while (j < n && isIdentChar(sql.at(j)))
                    ++j;
                p.names << sql.mid(i + 1, j - i - 1);
                p.text += u'?';
                return j;
            }
            p.text += c;
            return i + 1;
        },
        [&](QStringView piece, bool comment) {
            // Comments go: a '?' in one would count as a parameter.
            if (comment)
                p.text += u' ';
            else
                p.text += piece;
        });
    return p;
}

bool isDdl(const QString& sql)
{
    static const QRegularExpression re(QStringLiteral("^\\s*(create|alter|drop)\\b"),
                                       QRegularExpression::CaseInsensitiveOption);
    return re.match(sql).hasMatch();
}

QStringList splitScript(const QString& script)
{
    static const QRegularExpression trigger(
        QStringLiteral("^\\s*create\\s+(temp\\s+|temporary\\s+|or\\s+replace\\s+)?trigger\\b"),
        QRegularExpression::CaseInsensitiveOption);
    QStringList out;
    QString current;
    int depth = 0; // BEGIN/CASE ... END inside a trigger body
    const qsizetype n = script.size();
    auto flush = [&] {
        const QString st = current.trimmed();
        if (!st.isEmpty())
            out << st;
        current.clear();
        depth = 0;
    };
    lexSql(
        script,
        [&](qsizetype i) -> qsizetype {
            const QChar c = script.at(i);
            if (isIdentStart(c) && (i == 0 || !isIdentChar(script.at(i - 1)))) {
                qsizetype j = i;
                while (j < n && isIdentChar(script.at(j)))
                    ++j;
                const QStringView word = QStringView(script).mid(i, j - i);
                if (word.compare(QLatin1String("begin"), Qt::CaseInsensitive) == 0
                    || word.compare(QLatin1String("case"), Qt::CaseInsensitive) == 0)
                    ++depth;
                else if (word.compare(QLatin1String("end"), Qt::CaseInsensitive) == 0)
                    --depth;
                current += word;
                return j;
            }
            if (c == u';' && !(depth > 0 && trigger.match(current).hasMatch())) {
                flush();
                return i + 1;
            }
            current += c;
            return i + 1;
        },
        [&](QStringView piece, bool comment) {
            if (comment)
                current += u' ';
            else
                current += piece;
        });
    flush();
    return out;
}

QString driverMessage(const QSqlError& e)
{
    QString db = e.databaseText().trimmed();
    QString drv = e.driverText().trimmed();
    if (db.isEmpty()) {
        if (!drv.isEmpty())
            return drv;
        // Qt says nothing when it refuses a statement on a session it closed.
        return e.nativeErrorCode().isEmpty()
                   ? QStringLiteral("o driver não informou a causa (falha do tipo %1)").arg(int(e.type()))
                   : QStringLiteral("código %1 do servidor").arg(e.nativeErrorCode());
    }
    if (drv.isEmpty() || db.contains(drv))
        return db;
    return db + QStringLiteral(" (") + drv + u')';
}

QString odbcValue(const QString& v)
{
    static const QRegularExpression special(QStringLiteral("[;{}=]|^\\s|\\s$"));
    if (!special.match(v).hasMatch())
        return v;
    QString esc = v;
    esc.replace(u'}', QLatin1String("}}"));
    return u'{' + esc + u'}';
}

QAtomicInteger<quint64> g_connectionSerial;

constexpr size_t kMaxCachedStatements = 128;

std::mutex g_policyMutex;
ReconnectPolicy g_policy;

ReconnectPolicy currentPolicy()
{
    std::lock_guard lock(g_policyMutex);
    return g_policy;
}

#ifdef KV_HAVE_LIBPQ
PGconn* pgHandle(const QSqlDatabase& db)
{
    if (!db.driver())
        return nullptr;
    const QVariant h = db.driver()->handle();
    if (h.isValid() && (qstrcmp(h.typeName(), "PGconn*") == 0 || qstrcmp(h.typeName(), "pg_conn*") == 0))
        return *static_cast<PGconn* const*>(h.constData());
    return nullptr;
}
#endif

// The failure means the session is gone, not that the statement was refused.
bool serverGone(Engine engine, const QSqlDatabase& db, const QSqlError& e)
{
    if (engine == Engine::SQLite)
        return false;
    if (!db.isOpen()) // QPSQL closes a session it found dead
        return true;
#ifdef KV_HAVE_LIBPQ
    if (engine == Engine::PostgreSQL)
        if (PGconn* pg = pgHandle(db); pg && PQstatus(pg) == CONNECTION_BAD)
            return true;
#endif
    // SQLSTATE class 08 (connection exception) and the server's own shutdowns.
    const QString code = e.nativeErrorCode();
    if (code.startsWith(QLatin1String("08")) || code == QLatin1String("57P01") || code == QLatin1String("57P02")
        || code == QLatin1String("57P03"))
        return true;
    static const QRegularExpression gone(
        QStringLiteral("server closed the connection|no connection to the server|terminating connection|"
                       "connection (reset|refused|timed out)|broken pipe|could not (send|receive) data|"
                       "communication link failure|ssl syscall"),
        QRegularExpression::CaseInsensitiveOption);
    return gone.match(e.databaseText() + u' ' + e.driverText()).hasMatch();
}

// What the free functions of DatabaseLink.h reach through the registry.
struct LinkHooks {
    virtual ~LinkHooks() = default;
    virtual bool linkLost() const = 0;
    virtual bool reconnectNow() = 0;
    virtual void setListener(std::function<void(bool, const QString&)> l) = 0;
    virtual ConnectionLost::Outcome outcomeOf(qint64 xid) = 0;
};

std::mutex g_linksMutex;
std::unordered_map<const Connection*, LinkHooks*> g_links;

LinkHooks& linkOf(const Connection& c)
{
    std::lock_guard lock(g_linksMutex);
    return *g_links.at(&c);
}

} // namespace

const char* const kSemConexao = "sem conexão com o servidor do banco de dados";

ConnectionLost::ConnectionLost(const QString& store, const QString& message, const QString& sql, Outcome outcome,
                               qint64 transactionId)
    : DbError(store, message, sql)
    , outcome_(outcome)
    , xid_(transactionId)
{
}

void setReconnectPolicy(const ReconnectPolicy& p)
{
    std::lock_guard lock(g_policyMutex);
    g_policy = p;
}

ReconnectPolicy reconnectPolicy() { return currentPolicy(); }

bool linkLost(const Connection& c) { return linkOf(c).linkLost(); }
bool reconnect(Connection& c) { return linkOf(c).reconnectNow(); }
void setLinkListener(Connection& c, std::function<void(bool, const QString&)> listener)
{
    linkOf(c).setListener(std::move(listener));
}
ConnectionLost::Outcome transactionOutcome(Connection& c, qint64 transactionId)
{
    return linkOf(c).outcomeOf(transactionId);
}

DbError::DbError(const QString& store, const QString& message, const QString& sql)
    : std::runtime_error(QStringLiteral("Banco de dados \"%1\": %2").arg(store, message).toStdString())
    , store_(store)
    , sql_(sql)
{
}

bool isPlainIdentifier(const QString& name, bool qualified)
{
    // \z, not $: '$' also matches before a final line break.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*\\z"));
    static const QRegularExpression dotted(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*(\\.[A-Za-z_][A-Za-z0-9_]*)?\\z"));
    return (qualified ? dotted : plain).match(name).hasMatch();
}

QString storeName(const ConnectionSettings& s)
{
    if (s.engine == Engine::SQLite)
        return s.database;
    QString name = s.database;
    if (!s.host.isEmpty())
        name += u'@' + s.host;
    if (s.port > 0)
        name += u':' + QString::number(s.port);
    return name;
}

QString odbcConnectionString(const ConnectionSettings& s)
{
    const QString driver = s.odbcDriver.isEmpty() ? QStringLiteral("FreeTDS") : s.odbcDriver;
    QStringList parts;
    QString braced = driver;
    braced.replace(u'}', QLatin1String("}}"));
    parts << QStringLiteral("DRIVER={%1}").arg(braced);
    parts << QStringLiteral("SERVER=") + odbcValue(s.host);
    // A named instance finds its own port.
    if (s.port > 0 && !s.host.contains(u'\\'))
        parts << QStringLiteral("PORT=") + QString::number(s.port);
    parts << QStringLiteral("DATABASE=") + odbcValue(s.database);
    if (!s.user.isEmpty()) {
        parts << QStringLiteral("UID=") + odbcValue(s.user);
        parts << QStringLiteral("PWD=") + odbcValue(s.password);
    } else {
        parts << QStringLiteral("Trusted_Connection=yes");
    }
    if (driver.contains(QLatin1String("FreeTDS"), Qt::CaseInsensitive)) {
        parts << QStringLiteral("TDS_Version=7.4");
        parts << QStringLiteral("ClientCharset=UTF-8");
    }
    return parts.join(u';');
}

QString topQuery(Engine engine, const QString& selectWithoutLimit, int n)
{
    QString s = selectWithoutLimit.trimmed();
    while (s.endsWith(u';'))
        s = s.chopped(1).trimmed();
    const QString count = QString::number(std::max(n, 0));
    if (!dialectOf(engine).topKeyword)
        return s + QStringLiteral(" LIMIT ") + count;
    static const QRegularExpression head(QStringLiteral("^select(\\s+distinct)?\\s+"),
                                         QRegularExpression::CaseInsensitiveOption);
    const auto m = head.match(s);
    if (!m.hasMatch())
        return s;
    return s.left(m.capturedEnd()) + QStringLiteral("TOP (") + count + QStringLiteral(") ")
        + s.mid(m.capturedEnd());
}

namespace {

// Values of many rows kept packed in large blocks: a tag byte, then the value
// (numbers 4 or 8 bytes, Latin-1 texts one byte a character), so a result costs
// little more than its own data; a QVariant per value held three to five
// times as much. What no tag covers is kept aside as it came. Reading a value
// back gives the driver's type, null and text alike.
class PackedRows {
public:
    void append(const QVariant& v)
    {
        const int type = v.typeId();
        if (v.isNull()) {
            put(Tag::Null);
            putRaw<qint32>(type);
            return;
        }
        switch (type) {
        case QMetaType::Int:
            put(Tag::Int);
            putRaw<qint32>(v.toInt());
            return;
        case QMetaType::LongLong:
        case QMetaType::UInt:
        case QMetaType::ULongLong:
            put(type == QMetaType::LongLong ? Tag::LongLong : type == QMetaType::UInt ? Tag::UInt : Tag::ULongLong);
            putRaw<qint64>(type == QMetaType::ULongLong ? qint64(v.toULongLong()) : v.toLongLong());
            return;
        case QMetaType::Double:
            put(Tag::Double);
            putRaw<double>(v.toDouble());
            return;
        case QMetaType::Bool:
            put(v.toBool() ? Tag::True : Tag::False);
            return;
        case QMetaType::QString: {
            const QString& t = *static_cast<const QString*>(v.constData());
            if (t.isNull()) {
                put(Tag::NullText);
                return;
            }
            const bool latin = std::all_of(t.begin(), t.end(), [](QChar c) { return c.unicode() < 0x100; });
            put(latin ? Tag::Latin : Tag::Wide);
            putRaw<quint32>(quint32(t.size()));
            if (latin) {
                const std::size_t at = row_.size();
                row_.resize(at + std::size_t(t.size()));
                char* out = row_.data() + at;
                for (QChar c : t)
                    *out++ = char(c.unicode());
            } else {
                putBytes(t.constData(), std::size_t(t.size()) * sizeof(QChar));
            }
            return;
        }
        default:
            put(Tag::Aside);
            putRaw<quint32>(quint32(aside_.size()));
            aside_.push_back(v);
            return;
        }
    }
    // The row's values go into the current block whole (a walk to a value
    // stays in one block); blocks are never moved, so a growing result is
    // not copied over and over.
    void endRow()
    {
        const std::size_t n = row_.size();
        if (n > left_) {
            const std::size_t size = std::max(kBlock, n);
            blocks_.emplace_back(new char[size]);
            free_ = blocks_.back().get();
            left_ = size;
        }
        if (n)
            std::memcpy(free_, row_.data(), n);
        rows_.push_back(free_);
        free_ += n;
        left_ -= n;
        row_.clear();
    }
    int rowCount() const { return int(rows_.size()); }

    QVariant value(int row, int column) const
    {
        const char* p = at(row, column);
        const Tag tag = Tag(*p++);
        switch (tag) {
        case Tag::Null: return QVariant(QMetaType(getRaw<qint32>(p)));
        case Tag::Int: return QVariant(int(getRaw<qint32>(p)));
        case Tag::LongLong: return QVariant(qlonglong(getRaw<qint64>(p)));
        case Tag::UInt: return QVariant(uint(getRaw<qint64>(p)));
        case Tag::ULongLong: return QVariant(qulonglong(getRaw<qint64>(p)));
        case Tag::Double: return QVariant(getRaw<double>(p));
        case Tag::True: return QVariant(true);
        case Tag::False: return QVariant(false);
        case Tag::NullText: return QVariant(QString());
        case Tag::Latin: {
            const quint32 n = getRaw<quint32>(p);
            return QVariant(n == 0 ? QString(QLatin1StringView("")) : QString(QLatin1StringView(p, qsizetype(n))));
        }
        case Tag::Wide: {
            const quint32 n = getRaw<quint32>(p);
            QString t(qsizetype(n), Qt::Uninitialized);
            std::memcpy(t.data(), p, std::size_t(n) * sizeof(QChar));
            return QVariant(t);
        }
        case Tag::Aside: return aside_.at(qsizetype(getRaw<quint32>(p)));
        }
        return {};
    }
    bool isNull(int row, int column) const
    {
        const char* p = at(row, column);
        // As QVariant::isNull() of the value: a null text in a value is not a null value.
        return Tag(*p) == Tag::Null ||
               (Tag(*p) == Tag::Aside && aside_.at(qsizetype(getRaw<quint32>(++p))).isNull());
    }

private:
    enum class Tag : char { Null, Int, LongLong, UInt, ULongLong, Double, True, False, NullText, Latin, Wide, Aside };
    static constexpr std::size_t kBlock = 64 * 1024;

    void put(Tag t) { row_.push_back(char(t)); }
    void putBytes(const void* p, std::size_t n)
    {
        const std::size_t at = row_.size();
        row_.resize(at + n);
        std::memcpy(row_.data() + at, p, n);
    }
    template <typename T>
    void putRaw(T v) { putBytes(&v, sizeof v); }
    template <typename T>
    static T getRaw(const char*& p)
    {
        T v;
        std::memcpy(&v, p, sizeof v);
        p += sizeof v;
        return v;
    }
    // Start of a value: the row's start, then the values before it skipped.
    const char* at(int row, int column) const
    {
        const char* p = rows_[std::size_t(row)];
        for (int i = 0; i < column; ++i) {
            const Tag tag = Tag(*p++);
            switch (tag) {
            case Tag::Null: p += sizeof(qint32); break;
            case Tag::Int: p += sizeof(qint32); break;
            case Tag::LongLong:
            case Tag::UInt:
            case Tag::ULongLong: p += sizeof(qint64); break;
            case Tag::Double: p += sizeof(double); break;
            case Tag::True:
            case Tag::False:
            case Tag::NullText: break;
            case Tag::Latin: {
                const quint32 n = getRaw<quint32>(p);
                p += n;
                break;
            }
            case Tag::Wide: {
                const quint32 n = getRaw<quint32>(p);
                p += std::size_t(n) * sizeof(QChar);
                break;
            }
            case Tag::Aside: p += sizeof(quint32); break;
            }
        }
        return p;
    }

    std::vector<char> row_; // the row being read
    std::vector<std::unique_ptr<char[]>> blocks_;
    char* free_ = nullptr; // unused end of the last block
    std::size_t left_ = 0;
    std::vector<const char*> rows_; // start of each row
    QList<QVariant> aside_;
};

// A finished statement's rows held in memory. exec() hands these out so no
// statement stays open behind the caller's back: on SQLite an open SELECT
// keeps its snapshot, and a later write on the same connection then fails
// at once with "database is locked" when another station wrote meanwhile.
class MemoryResult : public QSqlResult {
public:
    MemoryResult(const QSqlDriver* driver, QSqlQuery& q, const QString& sql)
        : QSqlResult(driver)
    {
        setQuery(sql);
        if (q.isSelect()) {
            record_ = q.record();
            columns_ = record_.count();
            while (q.next()) {
                for (int i = 0; i < columns_; ++i)
                    rows_.append(q.value(i));
                rows_.endRow();
            }
            error_ = q.lastError();
            for (int i = 0; i < columns_; ++i)
                record_.setValue(i, QVariant());
        }
        affected_ = q.numRowsAffected();
        // On PostgreSQL the driver answers lastInsertId with "select lastval()",
        // which fails (and so aborts the open transaction) when the session has
        // used no sequence yet; lastIdentity() is the way to ask there.
        if (!q.isSelect() && driver && driver->dbmsType() != QSqlDriver::PostgreSQL)
            lastId_ = q.lastInsertId();
        setSelect(q.isSelect());
        setActive(true);
        setAt(QSql::BeforeFirstRow);
    }
    // Set when the rows stopped on a failure rather than at their end.
    const QSqlError& readError() const { return error_; }

protected:
    QVariant data(int i) override { return rows_.value(at(), i); }
    bool isNull(int i) override { return rows_.isNull(at(), i); }
    bool reset(const QString&) override { return false; }
    bool fetch(int i) override
    {
        if (i < 0 || i >= rows_.rowCount()) {
            setAt(i < 0 ? QSql::BeforeFirstRow : QSql::AfterLastRow);
            return false;
        }
        setAt(i);
        return true;
    }
    bool fetchFirst() override { return fetch(0); }
    bool fetchLast() override { return fetch(rows_.rowCount() - 1); }
    int size() override { return isSelect() ? rows_.rowCount() : -1; }
    int numRowsAffected() override { return affected_; }
    QSqlRecord record() const override { return record_; }
    QVariant lastInsertId() const override { return lastId_; }

private:
    QSqlRecord record_;
    int columns_ = 0;
    PackedRows rows_;
    int affected_ = -1;
    QVariant lastId_;
    QSqlError error_;
};

} // namespace

struct Statement {
    Parsed parsed;
    std::unique_ptr<QSqlQuery> query; // prepared once, reused
};

struct Connection::Data : LinkHooks {
    ConnectionSettings settings;
    QString name;
    QSqlDatabase db;
    bool open = false;
    int depth = 0; // open transactions (outermost plus savepoints)
    std::unordered_map<QString, Statement> cache;
    // Set while a cursor walks or a COPY streams: the connection is theirs.
    const char* busy = nullptr;
    quint64 generation = 0; // counts closes and new sessions; a walk of an older one is over
    // The statement of an open walk read straight through SQLite: finalised
    // before the session closes, which it would otherwise keep from closing.
    sqlite3_stmt* walkStmt = nullptr;

    // The server went away and no new session is open yet.
    bool lost = false;
    // A transaction was cut: its statements are refused until it has unwound.
    bool cut = false;
    QString lostCause;       // the driver's text of the failure that showed the loss
    qint64 nextAttemptAt = 0; // clock ms
    int gapMs = 0;
    std::function<void(bool, const QString&)> listener;

    const Dialect& dialect() const { return dialectOf(settings.engine); }
    QString store() const { return storeName(settings); }

    [[noreturn]] void fail(const QString& message, const QString& sql = {}) const
    {
        throw DbError(store(), message, sql);
    }

    [[noreturn]] void failLost(ConnectionLost::Outcome outcome, const QString& sql = {}, qint64 xid = 0) const
    {
        QString text;
        switch (outcome) {
        case ConnectionLost::Outcome::RolledBack:
            text = QStringLiteral("%1: a transação em curso foi interrompida e o servidor a desfez (%2)");
            break;
        case ConnectionLost::Outcome::Unknown:
            text = QStringLiteral("%1: a confirmação da transação foi interrompida e o servidor ainda não disse se "
                                  "ela foi gravada (%2)");
            break;
        default:
            text = lost ? QStringLiteral("%1 (%2); a estação continua tentando reconectar")
                        : QStringLiteral("%1 (%2)");
            break;
        }
        throw ConnectionLost(store(), text.arg(QString::fromUtf8(kSemConexao), lostCause), sql, outcome, xid);
    }

    void notify(bool up, const QString& cause)
    {
        if (listener) {
            const auto l = listener; // it may replace itself
            l(up, cause);
        }
    }

    // Drops the session's statements and opens a new one on the same settings.
    void dropWalk()
    {
        if (walkStmt)
            sqlite3_finalize(walkStmt);
        walkStmt = nullptr;
    }

    bool reopen()
    {
        dropWalk();
        cache.clear();
        busy = nullptr;
        ++generation;
        db.close();
        if (db.open())
            return true;
        lostCause = driverMessage(db.lastError());
        return false;
    }

    bool attempt()
    {
        if (!reopen()) {
            nextAttemptAt = kv::clock().elapsedMs() + gapMs;
            gapMs = std::min(gapMs * 2, std::max(currentPolicy().retryMaxMs, 1));
            return false;
        }
        lost = false;
        notify(true, {});
        return true;
    }

    // The failure showed that the server went away: the loss is noted (a
    // transaction in course is cut) and a new session is sought with the
    // policy's burst. True when the new session is open.
    bool serverWentAway(const QString& cause)
    {
        const bool wasUp = !lost;
        lost = true;
        lostCause = cause;
        dropWalk();
        cache.clear();
        busy = nullptr;
        ++generation;
        if (depth > 0)
            cut = true;
        if (wasUp)
            notify(false, cause);
        const ReconnectPolicy p = currentPolicy();
        gapMs = std::max(p.retryMs, 1);
        for (int pause : p.burstMs) {
            if (pause > 0)
                kv::clock().sleep(pause, Clock::Wait::Block);
            if (reopen()) {
                lost = false;
                notify(true, {});
                return true;
            }
        }
        nextAttemptAt = kv::clock().elapsedMs() + gapMs;
        return false;
    }

    // Before each statement: a cut transaction refuses its statements; a lost
    // server is tried again when the next attempt is due, else refused at once.
    void requireLink()
    {
        if (cut)
            failLost(ConnectionLost::Outcome::RolledBack);
        if (!lost)
            return;
        if (kv::clock().elapsedMs() >= nextAttemptAt && attempt())
            return;
        failLost(ConnectionLost::Outcome::NoTransaction);
    }

    void requireOpen()
    {
        if (!open)
            fail(QStringLiteral("a conexão não está aberta"));
        requireLink();
    }

    void requireIdle(const QString& sql = {})
    {
        requireOpen();
        if (busy)
            fail(QString::fromUtf8(busy), sql);
    }

    // A failed statement: a lost server is handled (and the statement sent
    // once more when no transaction was open and a new session is up), any
    // other failure is thrown as it is. Returns only to ask for the retry.
    void failed(const QSqlError& e, const QString& sql, bool mayRetry)
    {
        const QString msg = driverMessage(e);
        if (!serverGone(settings.engine, db, e))
            fail(msg, sql);
        const bool inTransaction = depth > 0;
        const bool back = serverWentAway(msg);
        if (!inTransaction && back && mayRetry)
            return;
        failLost(inTransaction ? ConnectionLost::Outcome::RolledBack : ConnectionLost::Outcome::NoTransaction, sql);
    }

    Statement& statement(const QString& sql)
    {
        auto it = cache.find(sql);
        if (it != cache.end())
            return it->second;
        if (cache.size() >= kMaxCachedStatements)
            cache.clear();
        return cache.emplace(sql, Statement{toPositional(sql), nullptr}).first->second;
    }

    // A plan cached by PostgreSQL goes stale when the tables it reads change.
    void dropPreparedQueries()
    {
        for (auto& [sql, st] : cache)
            st.query.reset();
    }

    static const QVariant* lookup(const Params& params, const QString& name)
    {
        auto it = params.constFind(name);
        if (it != params.constEnd())
            return &it.value();
        it = params.constFind(u':' + name);
        if (it != params.constEnd())
            return &it.value();
        for (auto i = params.constBegin(); i != params.constEnd(); ++i) {
            QStringView key(i.key());
            if (key.startsWith(u':'))
                key = key.mid(1);
            if (key.compare(name, Qt::CaseInsensitive) == 0)
                return &i.value();
        }
        return nullptr;
    }

    void bind(QSqlQuery& q, const Statement& st, const Params& params, const QString& sql) const
    {
        for (int i = 0; i < st.parsed.names.size(); ++i) {
            const QVariant* v = lookup(params, st.parsed.names.at(i));
            if (!v)
                fail(QStringLiteral("o parâmetro :%1 não recebeu valor").arg(st.parsed.names.at(i)), sql);
            q.bindValue(i, *v);
        }
    }

    // QPSQL prepares through PREPARE ... AS, which takes no DDL or
    // transaction statements; without parameters there is nothing to gain.
    bool direct(const Statement& st) const
    {
        return settings.engine == Engine::PostgreSQL && st.parsed.names.isEmpty();
    }

    QSqlQuery& cached(const QString& sql, const Params& params, bool mayRetry = true)
    {
        requireIdle(sql);
        Statement& st = statement(sql);
        const bool plain = direct(st);
        if (!st.query) {
            auto q = std::make_unique<QSqlQuery>(db);
            q->setForwardOnly(true);
            if (!plain && !q->prepare(st.parsed.text)) {
                const QSqlError e = q->lastError();
                cache.erase(sql);
                failed(e, sql, mayRetry);
                return cached(sql, params, false);
            }
            st.query = std::move(q);
        }
        QSqlQuery& q = *st.query;
        if (!plain)
            bind(q, st, params, sql);
        if (!(plain ? q.exec(st.parsed.text) : q.exec())) {
            const QSqlError e = q.lastError();
            cache.erase(sql); // re-prepared next time (the connection may have dropped)
            failed(e, sql, mayRetry);
            return cached(sql, params, false);
        }
        return q;
    }

    void simple(const QString& sql)
    {
        cached(sql, {}).finish();
    }

    // ---- LinkHooks
    bool linkLost() const override { return lost; }
    bool reconnectNow() override
    {
        if (!open)
            return false;
        return !lost || attempt();
    }
    void setListener(std::function<void(bool, const QString&)> l) override { listener = std::move(l); }
    ConnectionLost::Outcome outcomeOf(qint64 xid) override
    {
        if (settings.engine != Engine::PostgreSQL || xid <= 0 || !open || cut)
            return ConnectionLost::Outcome::Unknown;
        if (lost && !reconnectNow())
            return ConnectionLost::Outcome::Unknown;
        // 'in progress' while the old session is still finishing its commit.
        for (int i = 0; i < 20; ++i) {
            // An id the server has not handed out yet belonged to a transaction
            // whose first record never reached the disk before the crash: it
            // cannot have committed (txid_status would raise for it).
            QSqlQuery& r = cached(QStringLiteral("select case when :xid >= txid_snapshot_xmax(txid_current_snapshot()) "
                                                 "then 'aborted' else txid_status(:xid2) end"),
                                  {{QStringLiteral("xid"), xid}, {QStringLiteral("xid2"), xid}});
            const QString status = r.next() ? r.value(0).toString() : QString();
            r.finish();
            if (status == QLatin1String("committed"))
                return ConnectionLost::Outcome::Committed;
            if (status == QLatin1String("aborted"))
                return ConnectionLost::Outcome::RolledBack;
            if (status != QLatin1String("in progress"))
                return ConnectionLost::Outcome::Unknown;
            kv::clock().sleep(50, Clock::Wait::Block);
        }
        return ConnectionLost::Outcome::Unknown;
    }
};

Connection::Connection()
    : d(new Data)
{
    std::lock_guard lock(g_linksMutex);
    g_links[this] = d;
}

Connection::~Connection()
{
    close();
    {
        std::lock_guard lock(g_linksMutex);
        g_links.erase(this);
    }
    delete d;
}

void Connection::open(const ConnectionSettings& settings, const QString& name)
{
    close();
    d->settings = settings;
    const QString qtName = name.isEmpty() ? QStringLiteral("kvdb-%1").arg(++g_connectionSerial) : name;
    const QString store = d->store();
    if (QSqlDatabase::contains(qtName))
        d->fail(QStringLiteral("o nome de conexão \"%1\" já está em uso").arg(qtName));

    const bool sqlite = settings.engine == Engine::SQLite;
    if (sqlite) {
        if (settings.database.isEmpty())
            d->fail(QStringLiteral("nenhum arquivo de banco de dados informado"));
        if (settings.database != QLatin1String(":memory:")) {
            const QFileInfo fi(settings.database);
            if (!fi.absoluteDir().exists())
                d->fail(QStringLiteral("a pasta \"%1\" não existe")
                            .arg(QDir::toNativeSeparators(fi.absolutePath())));
            if (fi.isDir())
                d->fail(QStringLiteral("o caminho é uma pasta, não um arquivo"));
        }
    } else if (settings.database.isEmpty()) {
        d->fail(QStringLiteral("nenhum banco de dados informado"));
    }

    const Dialect& dialect = d->dialect();
    d->name = qtName; // owned from here on
    QSqlDatabase db = QSqlDatabase::addDatabase(QLatin1String(dialect.driver), d->name);
    const int timeout = settings.connectTimeoutSec > 0 ? settings.connectTimeoutSec : 15;
    switch (settings.engine) {
    case Engine::SQLite:
        db.setDatabaseName(settings.database);
        // Writers queue up for the lock instead of failing with "database is locked".
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(timeout * 1000));
        break;
    case Engine::PostgreSQL:
        db.setHostName(settings.host);
        if (settings.port > 0)
            db.setPort(settings.port);
        db.setDatabaseName(settings.database);
        db.setUserName(settings.user);
        db.setPassword(settings.password);
        // No parallel workers: a station's statements are small and run every
        // second on a server many stations share; the planner, misjudging a
        // filter over correlated columns, would start workers whose start-up
        // costs a hundred times the query (the idle NFC-e robot's tick).
        db.setConnectOptions(
            QStringLiteral("connect_timeout=%1;options=--max_parallel_workers_per_gather=0").arg(timeout));
        break;
    case Engine::SqlServer:
        db.setDatabaseName(odbcConnectionString(settings));
        db.setConnectOptions(QStringLiteral("SQL_ATTR_LOGIN_TIMEOUT=%1").arg(timeout));
        break;
    }
    // Decimals come back as text, not rounded through double.
    db.setNumericalPrecisionPolicy(QSql::HighPrecision);

    auto discard = [&](const QString& message) {
        d->cache.clear();
        db.close();
        db = QSqlDatabase();
        d->db = QSqlDatabase();
        QSqlDatabase::removeDatabase(d->name);
        d->name.clear();
        d->open = false;
        throw DbError(store, message);
    };

    if (!db.open())
        discard(QStringLiteral("não foi possível abrir: ") + driverMessage(db.lastError()));
    d->db = db;
    d->open = true;
    d->lost = false;
    d->cut = false;

    if (sqlite) {
        // The first read of the file tells a database from anything else.
        QString problem;
        {
            QSqlQuery q(db);
            if (!q.exec(QStringLiteral("PRAGMA journal_mode=WAL")))
                problem = driverMessage(q.lastError());
            else if (q.finish(), !q.exec(QStringLiteral("PRAGMA foreign_keys=ON")))
                problem = driverMessage(q.lastError());
        }
        if (!problem.isEmpty())
            discard(QStringLiteral("não foi possível abrir o arquivo como banco de dados: ") + problem);
    }
}

void Connection::close()
{
    if (d->name.isEmpty())
        return;
    d->busy = nullptr; // an open walk or COPY ends with the connection
    ++d->generation;
    if (d->cut || d->lost) {
        d->depth = 0; // the server dropped it already
        d->cut = false;
        d->lost = false;
    }
    if (d->open && d->depth > 0) {
        d->depth = 1;
        try {
            rollback();
        } catch (const DbError&) {
            // Closing drops the transaction anyway.
        }
    }
    d->dropWalk();
    d->cache.clear(); // the prepared queries go before their connection
    d->db.close();
    d->db = QSqlDatabase();
    d->open = false;
    QSqlDatabase::removeDatabase(d->name);
    d->name.clear();
}

bool Connection::isOpen() const { return d->open; }
Engine Connection::engine() const { return d->settings.engine; }
const ConnectionSettings& Connection::settings() const { return d->settings; }
QSqlDatabase Connection::database() const { return d->db; }

QSqlQuery Connection::exec(const QString& sql, const Params& params)
{
    d->requireIdle(sql);
    if (isDdl(sql))
        d->dropPreparedQueries();
    QSqlQuery& q = d->cached(sql, params);
    auto result = std::make_unique<MemoryResult>(d->db.driver(), q, sql);
    q.finish();
    // Rows cut short by a failure are not the whole result.
    if (result->readError().isValid())
        d->failed(result->readError(), sql, false);
    return QSqlQuery(result.release());
}

int Connection::execute(const QString& sql, const Params& params)
{
    d->requireIdle(sql);
    if (isDdl(sql))
        d->dropPreparedQueries();
    QSqlQuery& q = d->cached(sql, params);
    const int n = q.numRowsAffected();
    q.finish();
    return n;
}

QVariant Connection::scalar(const QString& sql, const Params& params)
{
    QSqlQuery& q = d->cached(sql, params);
    QVariant v;
    if (q.next())
        v = q.value(0);
    q.finish(); // ends SQLite's read (or RETURNING write) at once
    return v;
}

// ---------------------------------------------------------------------------
// Cursor

namespace {
const char kWalkOpen[] = "uma leitura ainda está aberta nesta conexão; termine-a antes de outro comando";
const char kCopyOpen[] = "uma carga em lote ainda está aberta nesta conexão; termine-a antes de outro comando";

// SQLite walks read straight through the C API on the driver's own handle:
// the driver would have SQLite turn every text into UTF-16 and wrap each
// value in a QVariant. What comes back is what the driver gives.

sqlite3* sqliteHandle(const QSqlDatabase& db)
{
    const QVariant h = db.driver() ? db.driver()->handle() : QVariant();
    if (!h.isValid() || qstrcmp(h.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3* const*>(h.constData());
}

struct FinalizeStmt {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using NativeStmt = std::unique_ptr<sqlite3_stmt, FinalizeStmt>;

// The driver's words, so a failure reads the same on both paths.
QSqlError nativeError(sqlite3* h, const char* what, int code, QSqlError::ErrorType type)
{
    return QSqlError(QCoreApplication::translate("QSQLiteResult", what), QString::fromUtf8(sqlite3_errmsg(h)), type,
                     QString::number(code));
}

// The column type the driver reports: from the declared type, else from the
// first row's value (none when there is no row).
QMetaType nativeColumnType(sqlite3_stmt* st, int i, bool haveRow)
{
    if (const char* decl = sqlite3_column_decltype(st, i); decl && *decl) {
        const QString t = QString::fromUtf8(decl).toLower();
        if (t == QLatin1String("integer") || t == QLatin1String("int"))
            return QMetaType::fromType<int>();
        if (t == QLatin1String("double") || t == QLatin1String("float") || t == QLatin1String("real")
            || t.startsWith(QLatin1String("numeric")))
            return QMetaType::fromType<double>();
        if (t == QLatin1String("blob"))
            return QMetaType::fromType<QByteArray>();
        if (t == QLatin1String("boolean") || t == QLatin1String("bool"))
            return QMetaType::fromType<bool>();
        return QMetaType::fromType<QString>();
    }
    switch (haveRow ? sqlite3_column_type(st, i) : -1) {
    case SQLITE_INTEGER: return QMetaType::fromType<int>();
    case SQLITE_FLOAT: return QMetaType::fromType<double>();
    case SQLITE_BLOB: return QMetaType::fromType<QByteArray>();
    case SQLITE_TEXT: return QMetaType::fromType<QString>();
    default: return QMetaType();
    }
}

// Null as the driver takes it: a null variant, or a null text, bytes, date...
bool nullParam(const QVariant& v)
{
    if (v.isNull())
        return true;
    switch (v.typeId()) {
    case QMetaType::QString: return v.toString().isNull();
    case QMetaType::QByteArray: return v.toByteArray().isNull();
    case QMetaType::QDateTime: return !v.toDateTime().isValid();
    case QMetaType::QDate: return v.toDate().isNull();
    case QMetaType::QTime: return !v.toTime().isValid();
    default: return false;
    }
}

int bindText(sqlite3_stmt* st, int pos, const QString& s)
{
    const QByteArray u = s.toUtf8();
    return sqlite3_bind_text(st, pos, u.constData(), int(u.size()), SQLITE_TRANSIENT);
}

// Each type as the driver binds it.
int bindNative(sqlite3_stmt* st, int pos, const QVariant& v)
{
    if (nullParam(v))
        return sqlite3_bind_null(st, pos);
    switch (v.typeId()) {
    case QMetaType::QByteArray: {
        const QByteArray b = v.toByteArray();
        return sqlite3_bind_blob(st, pos, b.constData(), int(b.size()), SQLITE_TRANSIENT);
    }
    case QMetaType::Int:
    case QMetaType::Bool: return sqlite3_bind_int(st, pos, v.toInt());
    case QMetaType::Double: return sqlite3_bind_double(st, pos, v.toDouble());
    case QMetaType::UInt:
    case QMetaType::LongLong: return sqlite3_bind_int64(st, pos, v.toLongLong());
    case QMetaType::QDateTime: return bindText(st, pos, v.toDateTime().toString(Qt::ISODateWithMs));
    case QMetaType::QTime: return bindText(st, pos, v.toTime().toString(QStringLiteral("hh:mm:ss.zzz")));
    default: return bindText(st, pos, v.toString());
    }
}

} // namespace

QString textFromSqlite(QByteArrayView utf8)
{
    const auto* p = reinterpret_cast<const uchar*>(utf8.data());
    const auto* end = p + utf8.size();
    if (std::all_of(p, end, [](uchar c) { return c < 0x80; }))
        return QString::fromLatin1(utf8);
    // SQLite's own reading: a lead byte takes every continuation byte after
    // it; overlong forms, surrogates and U+FFFE/U+FFFF become U+FFFD, and a
    // stray continuation byte stands for itself.
    static constexpr uchar kLead[64]
        = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21,
           22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11,
           12, 13, 14, 15, 0,  1,  2,  3,  4,  5,  6,  7,  0,  1,  2,  3,  0,  1,  0,  0};
    // Never more UTF-16 units than bytes: only sequences of two bytes or more
    // make a surrogate pair.
    QString out(utf8.size(), Qt::Uninitialized);
    char16_t* o = reinterpret_cast<char16_t*>(out.data());
    while (p < end) {
        quint32 c = *p++;
        if (c >= 0xC0) {
            c = kLead[c - 0xC0];
            while (p < end && (*p & 0xC0) == 0x80)
                c = (c << 6) + (*p++ & 0x3F);
            if (c < 0x80 || (c & 0xFFFFF800) == 0xD800 || (c & 0xFFFFFFFE) == 0xFFFE)
                c = 0xFFFD;
        }
        if (c <= 0xFFFF) {
            *o++ = char16_t(c);
        } else {
            *o++ = char16_t(0xD800 + (((c - 0x10000) >> 10) & 0x3FF));
            *o++ = char16_t(0xDC00 + (c & 0x3FF));
        }
    }
    out.truncate(o - reinterpret_cast<char16_t*>(out.data()));
    return out;
}

namespace {

QVariant nativeValue(sqlite3_stmt* st, int i)
{
    switch (sqlite3_column_type(st, i)) {
    case SQLITE_INTEGER: return QVariant(qint64(sqlite3_column_int64(st, i)));
    case SQLITE_FLOAT: return QVariant(sqlite3_column_double(st, i));
    case SQLITE_BLOB: {
        const char* p = static_cast<const char*>(sqlite3_column_blob(st, i));
        return QVariant(QByteArray(p, sqlite3_column_bytes(st, i)));
    }
    case SQLITE_NULL: return QVariant(QMetaType::fromType<QString>()); // the driver's null, whatever the column
    default: {
        const char* p = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
        return QVariant(textFromSqlite(QByteArrayView(p ? p : "", sqlite3_column_bytes(st, i))));
    }
    }
}

} // namespace

struct Cursor::Walk {
    Connection::Data* d = nullptr;
    QSqlQuery* q = nullptr;       // the connection's cached statement (driver walks)
    sqlite3_stmt* stmt = nullptr; // or the native statement (SQLite), held by d->walkStmt
    int firstStep = 0;            // the native walk steps once on opening, as the driver does
    bool onRow = false;
    QSqlRecord names; // column names only
    QString sql;
    quint64 generation = 0;
    bool open = false;

    bool alive() const { return open && d->open && d->generation == generation; }

    void end()
    {
        if (!open)
            return;
        open = false;
        onRow = false;
        if (d->open && d->generation == generation) {
            if (stmt)
                d->dropWalk();
            else
                q->finish();
            d->busy = nullptr;
        }
        stmt = nullptr;
    }

    bool valid(int i) const { return alive() && i >= 0 && i < names.count() && (!stmt || onRow); }
};

Cursor::Cursor(std::unique_ptr<Walk> w)
    : w_(std::move(w))
{
}

Cursor::Cursor(Cursor&& other) noexcept = default;

Cursor& Cursor::operator=(Cursor&& other) noexcept
{
    if (this != &other) {
        close();
        w_ = std::move(other.w_);
    }
    return *this;
}

Cursor::~Cursor() { close(); }

void Cursor::close()
{
    if (w_)
        w_->end();
}

bool Cursor::next()
{
    if (!w_ || !w_->open)
        return false;
    if (!w_->alive()) {
        w_->open = false;
        w_->stmt = nullptr;
        w_->d->fail(QStringLiteral("a conexão foi fechada durante a leitura"), w_->sql);
    }
    QSqlError err;
    if (w_->stmt) {
        const int rc = w_->firstStep ? std::exchange(w_->firstStep, 0) : sqlite3_step(w_->stmt);
        if (rc == SQLITE_ROW)
            return w_->onRow = true;
        if (rc != SQLITE_DONE)
            err = nativeError(sqlite3_db_handle(w_->stmt), "Unable to fetch row", rc, QSqlError::ConnectionError);
    } else {
        if (w_->q->next())
            return true;
        err = w_->q->lastError();
    }
    w_->end();
    if (err.isValid()) {
        // A failure mid-stream is not the end of the rows; rows already read
        // cannot be read again, so a lost server ends the walk here.
        w_->d->failed(err, w_->sql, false);
    }
    return false;
}

int Cursor::columnCount() const { return w_ ? w_->names.count() : 0; }
QString Cursor::columnName(int i) const { return w_ ? w_->names.fieldName(i) : QString(); }
QMetaType Cursor::columnType(int i) const { return w_ ? w_->names.field(i).metaType() : QMetaType(); }
int Cursor::indexOf(const QString& name) const { return w_ ? w_->names.indexOf(name) : -1; }

QVariant Cursor::value(int i) const
{
    if (!w_ || !w_->valid(i))
        return {};
    return w_->stmt ? nativeValue(w_->stmt, i) : w_->q->value(i);
}

QVariant Cursor::value(const QString& name) const
{
    const int i = indexOf(name);
    if (i < 0)
        throw DbError(w_ ? w_->d->store() : QString(), QStringLiteral("a coluna %1 não existe no resultado").arg(name),
                      w_ ? w_->sql : QString());
    return value(i);
}

bool Cursor::isNull(int i) const
{
    if (!w_ || !w_->valid(i))
        return true;
    return w_->stmt ? sqlite3_column_type(w_->stmt, i) == SQLITE_NULL : w_->q->isNull(i);
}

Cursor::Raw Cursor::raw(int i) const
{
    Raw r;
    if (!w_ || !w_->stmt || !w_->valid(i))
        return r;
    sqlite3_stmt* st = w_->stmt;
    switch (sqlite3_column_type(st, i)) {
    case SQLITE_NULL: r.kind = Raw::Kind::Null; break;
    case SQLITE_INTEGER:
        r.kind = Raw::Kind::Integer;
        r.i = sqlite3_column_int64(st, i);
        break;
    case SQLITE_FLOAT:
        r.kind = Raw::Kind::Real;
        r.d = sqlite3_column_double(st, i);
        break;
    case SQLITE_BLOB: {
        const char* p = static_cast<const char*>(sqlite3_column_blob(st, i));
        r.kind = Raw::Kind::Blob;
        r.bytes = QByteArrayView(p, sqlite3_column_bytes(st, i));
        break;
    }
    default: {
        const char* p = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
        r.kind = Raw::Kind::Text;
        r.bytes = QByteArrayView(p ? p : "", sqlite3_column_bytes(st, i));
        break;
    }
    }
    return r;
}

// The walk through SQLite itself; nullptr leaves the statement to the driver
// (not a query, or SQLite refused it: the driver then reports the failure in
// its own words).
std::unique_ptr<Cursor::Walk> Connection::nativeWalk(const QString& sql, const Params& params)
{
    sqlite3* h = sqliteHandle(d->db);
    if (!h)
        return nullptr;
    const Statement& st = d->statement(sql);
    const QByteArray text = st.parsed.text.toUtf8();
    sqlite3_stmt* raw = nullptr;
    const char* tail = nullptr;
    if (sqlite3_prepare_v2(h, text.constData(), int(text.size()), &raw, &tail) != SQLITE_OK || !raw)
        return nullptr;
    NativeStmt s(raw);
    // The driver refuses a second statement after the first.
    const bool more = std::any_of(tail, text.constData() + text.size(), [](char c) { return !std::isspace(uchar(c)); });
    if (more || sqlite3_column_count(raw) == 0 || sqlite3_bind_parameter_count(raw) != st.parsed.names.size())
        return nullptr;
    for (int i = 0; i < st.parsed.names.size(); ++i) {
        const QVariant* v = Data::lookup(params, st.parsed.names.at(i));
        if (!v)
            d->fail(QStringLiteral("o parâmetro :%1 não recebeu valor").arg(st.parsed.names.at(i)), sql);
        if (const int rc = bindNative(raw, i + 1, *v); rc != SQLITE_OK) {
            const QSqlError e = nativeError(h, "Unable to bind parameters", rc, QSqlError::StatementError);
            s.reset();
            d->failed(e, sql, false);
            return nullptr; // not reached on SQLite: its failures all throw
        }
    }
    const int rc = sqlite3_step(raw);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
        const QSqlError e = nativeError(h, "Unable to fetch row", rc, QSqlError::ConnectionError);
        s.reset();
        d->failed(e, sql, false);
        return nullptr;
    }
    auto w = std::make_unique<Cursor::Walk>();
    for (int i = 0; i < sqlite3_column_count(raw); ++i) {
        const char* table = sqlite3_column_table_name(raw, i);
        QSqlField f(QString::fromUtf8(sqlite3_column_name(raw, i)).remove(u'"'),
                    nativeColumnType(raw, i, rc == SQLITE_ROW), table ? QString::fromUtf8(table) : QString());
        f.setSqlType(rc == SQLITE_ROW ? sqlite3_column_type(raw, i) : -1);
        w->names.append(f);
    }
    w->d = d;
    w->sql = sql;
    w->generation = d->generation;
    w->firstStep = rc;
    w->open = true;
    w->stmt = s.release();
    d->walkStmt = w->stmt;
    d->busy = kWalkOpen;
    return w;
}

Cursor Connection::cursor(const QString& sql, const Params& params)
{
    d->requireIdle(sql);
    if (isDdl(sql))
        d->dropPreparedQueries();
    if (d->settings.engine == Engine::SQLite)
        if (auto w = nativeWalk(sql, params))
            return Cursor(std::move(w));
    QSqlQuery& q = d->cached(sql, params);
    auto w = std::make_unique<Cursor::Walk>();
    w->d = d;
    w->q = &q;
    w->sql = sql;
    w->generation = d->generation;
    if (q.isSelect()) {
        w->names = q.record();
        for (int i = 0; i < w->names.count(); ++i)
            w->names.setValue(i, QVariant());
        w->open = true;
        d->busy = kWalkOpen;
    } else {
        q.finish();
    }
    return Cursor(std::move(w));
}

std::vector<QSqlRecord> Connection::rows(const QString& sql, const Params& params)
{
    QSqlQuery& q = d->cached(sql, params);
    std::vector<QSqlRecord> out;
    // One record of the columns filled per row, as QSqlQuery::record() does,
    // without asking the driver for the columns again each row.
    QSqlRecord columns;
    while (q.next()) {
        if (out.empty())
            columns = q.record();
        QSqlRecord& r = out.emplace_back(columns);
        for (int i = 0; i < r.count(); ++i)
            r.setValue(i, q.value(i));
    }
    const QSqlError e = q.lastError();
    q.finish();
    if (e.isValid())
        d->failed(e, sql, false);
    return out;
}

void Connection::forEach(const QString& sql, const Params& params, const std::function<void(const Cursor&)>& row)
{
    Cursor c = cursor(sql, params);
    while (c.next())
        row(c);
}

void Connection::execScript(const QString& script)
{
    for (const QString& st : splitScript(script))
        exec(st);
}

void Connection::begin()
{
    d->requireIdle();
    if (d->depth == 0) {
        if (d->settings.engine == Engine::SQLite) {
            // Take the write lock now: a deferred transaction that reads and
            // then writes can fail instead of waiting its turn.
            d->simple(QStringLiteral("BEGIN IMMEDIATE"));
        } else if (!d->db.transaction()) {
            // Nothing was open yet: on a new session BEGIN is sent once more.
            d->failed(d->db.lastError(), QStringLiteral("BEGIN"), true);
            if (!d->db.transaction())
                d->failed(d->db.lastError(), QStringLiteral("BEGIN"), false);
        }
    } else {
        d->simple(QString::fromLatin1(d->dialect().savepoint).arg(QStringLiteral("kv_sp%1").arg(d->depth)));
    }
    ++d->depth;
}

void Connection::commit()
{
    d->requireIdle();
    if (d->depth == 0)
        d->fail(QStringLiteral("commit sem transação aberta"));
    if (d->depth > 1) {
        if (const char* release = d->dialect().release)
            d->simple(QString::fromLatin1(release).arg(QStringLiteral("kv_sp%1").arg(d->depth - 1)));
        --d->depth;
        return;
    }
    // The server's id of what this transaction wrote (none when it wrote
    // nothing), to ask it afterwards when the COMMIT is cut.
    qint64 xid = 0;
    if (d->settings.engine == Engine::PostgreSQL)
        xid = scalar(QStringLiteral("select txid_current_if_assigned()")).toLongLong();
    try {
        if (d->settings.engine == Engine::SQLite) {
            d->simple(QStringLiteral("COMMIT"));
        } else if (!d->db.commit()) {
            const QSqlError e = d->db.lastError();
            if (serverGone(d->settings.engine, d->db, e)) {
                d->depth = 0;
                bool back = d->serverWentAway(driverMessage(e));
                d->cut = false;
                if (xid == 0)
                    return; // it wrote nothing: nothing was lost either
                // Only the server knows whether it committed: worth a longer, bounded wait.
                const qint64 until = kv::clock().elapsedMs() + currentPolicy().commitWaitMs;
                while (!back && kv::clock().elapsedMs() < until) {
                    kv::clock().sleep(std::max(1, d->gapMs), Clock::Wait::Block);
                    back = d->attempt();
                }
                const auto outcome = back ? d->outcomeOf(xid) : ConnectionLost::Outcome::Unknown;
                if (outcome == ConnectionLost::Outcome::Committed)
                    return;
                d->failLost(outcome == ConnectionLost::Outcome::RolledBack ? outcome : ConnectionLost::Outcome::Unknown,
                            QStringLiteral("COMMIT"), xid);
            }
            d->fail(driverMessage(e));
        }
        d->depth = 0;
    } catch (const ConnectionLost&) {
        throw; // the server holds the answer; there is nothing to roll back here
    } catch (...) {
        // A failed commit leaves nothing half-open behind.
        d->depth = 1;
        try {
            rollback();
        } catch (const DbError&) {
            d->depth = 0;
        }
        throw;
    }
}

void Connection::rollback()
{
    if (!d->open || d->depth == 0)
        return;
    if (d->cut || d->lost) {
        // The server dropped the transaction with the session: unwind only.
        if (--d->depth == 0)
            d->cut = false;
        return;
    }
    d->requireIdle();
    if (d->depth > 1) {
        const QString sp = QStringLiteral("kv_sp%1").arg(d->depth - 1);
        --d->depth;
        d->simple(QString::fromLatin1(d->dialect().rollbackTo).arg(sp));
        if (const char* release = d->dialect().release)
            d->simple(QString::fromLatin1(release).arg(sp));
        return;
    }
    d->depth = 0;
    if (d->settings.engine == Engine::SQLite) {
        QSqlQuery q(d->db);
        // SQLite may have rolled back by itself already (disk full, I/O error).
        if (!q.exec(QStringLiteral("ROLLBACK"))
            && !q.lastError().databaseText().contains(QLatin1String("no transaction is active")))
            d->fail(driverMessage(q.lastError()));
    } else if (!d->db.rollback()) {
        const QSqlError e = d->db.lastError();
        if (!serverGone(d->settings.engine, d->db, e))
            d->fail(driverMessage(e));
        // Gone with the session: the next statement opens a new one.
        d->lost = true;
        d->lostCause = driverMessage(e);
        d->nextAttemptAt = 0;
        d->notify(false, d->lostCause);
    }
}

bool Connection::inTransaction() const { return d->depth > 0; }

QString Connection::sqlNow() const { return QString::fromLatin1(d->dialect().now); }
QString Connection::sqlToday() const { return QString::fromLatin1(d->dialect().today); }
QString Connection::sqlDateText() const { return QString::fromLatin1(d->dialect().dateText); }
QString Connection::sqlNoLock() const { return QString::fromLatin1(d->dialect().noLock); }

QString Connection::top(const QString& selectWithoutLimit, int n) const
{
    return topQuery(d->settings.engine, selectWithoutLimit, n);
}

qint64 Connection::lastIdentity(const QString& table, const QString& column)
{
    if (!isPlainIdentifier(table, true) || !isPlainIdentifier(column, true))
        d->fail(QStringLiteral("nome inválido: %1.%2").arg(table, column));
    // pg_get_serial_sequence folds the table name but not the column's.
    const QVariant v = scalar(QString::fromLatin1(d->dialect().identity),
                              {{QStringLiteral("table"), table}, {QStringLiteral("column"), column.toLower()}});
    return v.isNull() ? 0 : v.toLongLong();
}

qint64 Connection::advanceCounter(const QString& table, const QString& keyColumn,
                                  const QString& valueColumn, const QString& key, int step)
{
    if (!isPlainIdentifier(table, true) || !isPlainIdentifier(keyColumn, true) || !isPlainIdentifier(valueColumn, true))
        d->fail(QStringLiteral("nome inválido: %1(%2, %3)").arg(table, keyColumn, valueColumn));
    const QString sql = QString::fromLatin1(d->dialect().counter).arg(table, keyColumn, valueColumn);
    const QVariant v = scalar(sql, {{QStringLiteral("step"), step}, {QStringLiteral("key"), key}});
    return v.isNull() ? 0 : v.toLongLong();
}

// ---------------------------------------------------------------------------
// BulkInsert

namespace {

#ifdef KV_HAVE_LIBPQ
// One value in COPY's text format (the connection's client encoding is UTF-8).
void appendCopyValue(QByteArray& out, const QVariant& v)
{
    if (v.isNull()) {
        out += "\\N";
        return;
    }
    QByteArray text;
    switch (v.typeId()) {
    case QMetaType::Bool:
        out += v.toBool() ? 't' : 'f';
        return;
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Short:
        out += QByteArray::number(v.toLongLong());
        return;
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::UShort:
        out += QByteArray::number(v.toULongLong());
        return;
    case QMetaType::Double:
    case QMetaType::Float:
        out += QByteArray::number(v.toDouble(), 'g', QLocale::FloatingPointShortest);
        return;
    case QMetaType::QDate:
        out += v.toDate().toString(Qt::ISODate).toLatin1();
        return;
    case QMetaType::QTime:
        out += v.toTime().toString(QStringLiteral("HH:mm:ss.zzz")).toLatin1();
        return;
    case QMetaType::QDateTime:
        // Local wall-clock time, as the single-row statements store it.
        out += v.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")).toLatin1();
        return;
    case QMetaType::QByteArray:
        out += "\\\\x";
        out += v.toByteArray().toHex();
        return;
    default:
        text = v.toString().toUtf8();
        break;
    }
    for (char ch : std::as_const(text)) {
        switch (ch) {
        case '\\': out += "\\\\"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        default: out += ch; break;
        }
    }
}
#endif

} // namespace

struct BulkInsert::Data {
    Connection& c;
    Connection::Data* cd;
    QString table;
    QStringList columns;
    quint64 generation = 0;
    bool inTransaction = false;
    bool finished = false;
    qint64 count = 0;

    // Multi-row statements: full batches share one prepared statement.
    int perBatch = 1;
    QVariantList pending;
    std::unique_ptr<QSqlQuery> batch;

#ifdef KV_HAVE_LIBPQ
    PGconn* pg = nullptr;
    bool copying = false;
    QByteArray chunk;
#endif

    Data(Connection& conn)
        : c(conn)
        , cd(conn.d)
    {
    }

    bool alive() const { return cd->open && cd->generation == generation; }

    QString insertText(int rows) const
    {
        QString one = QStringLiteral("(");
        for (int i = 0; i < columns.size(); ++i)
            one += i ? QStringLiteral(", ?") : QStringLiteral("?");
        one += u')';
        QStringList values;
        values.reserve(rows);
        for (int r = 0; r < rows; ++r)
            values << one;
        return QStringLiteral("INSERT INTO %1 (%2) VALUES %3")
            .arg(table, columns.join(QStringLiteral(", ")), values.join(QStringLiteral(", ")));
    }

    void send(int rows)
    {
        const QString sql = insertText(rows);
        std::unique_ptr<QSqlQuery> own;
        QSqlQuery* q = nullptr;
        if (rows == perBatch && batch) {
            q = batch.get();
        } else {
            own = std::make_unique<QSqlQuery>(cd->db);
            own->setForwardOnly(true);
            if (!own->prepare(sql))
                cd->failed(own->lastError(), sql, false);
            q = own.get();
        }
        const int n = rows * int(columns.size());
        for (int i = 0; i < n; ++i)
            q->bindValue(i, pending.at(i));
        if (!q->exec())
            cd->failed(q->lastError(), sql, false);
        q->finish();
        if (rows == perBatch && !batch)
            batch = std::move(own);
        pending.clear();
    }

#ifdef KV_HAVE_LIBPQ
    QString pgMessage() const { return QString::fromUtf8(PQerrorMessage(pg)).trimmed(); }

    [[noreturn]] void pgFail(const QString& msg, const QString& sql = {})
    {
        if (PQstatus(pg) == CONNECTION_BAD) {
            copying = false;
            cd->serverWentAway(msg);
            cd->failLost(ConnectionLost::Outcome::RolledBack, sql);
        }
        cd->fail(msg, sql);
    }

    void startCopy()
    {
        QString sql = QStringLiteral("COPY %1 (%2) FROM STDIN").arg(table, columns.join(QStringLiteral(", ")));
        PGresult* r = PQexec(pg, sql.toUtf8().constData());
        const bool ok = PQresultStatus(r) == PGRES_COPY_IN;
        const QString msg = ok ? QString() : QString::fromUtf8(PQresultErrorMessage(r)).trimmed();
        PQclear(r);
        if (!ok)
            pgFail(msg, sql);
        copying = true;
        cd->busy = kCopyOpen;
    }

    void putChunk()
    {
        if (chunk.isEmpty())
            return;
        if (PQputCopyData(pg, chunk.constData(), int(chunk.size())) != 1) {
            const QString msg = pgMessage();
            endCopy(nullptr);
            pgFail(msg);
        }
        chunk.clear();
    }

    // Ends the COPY (cancelled with a reason); returns the server's error, if any.
    QString endCopy(const char* cancel)
    {
        if (!copying)
            return {};
        copying = false;
        cd->busy = nullptr;
        QString error;
        if (PQputCopyEnd(pg, cancel) != 1)
            error = pgMessage();
        while (PGresult* r = PQgetResult(pg)) {
            if (PQresultStatus(r) != PGRES_COMMAND_OK && error.isEmpty())
                error = QString::fromUtf8(PQresultErrorMessage(r)).trimmed();
            PQclear(r);
        }
        return error;
    }
#endif
};

BulkInsert::BulkInsert(Connection& c, const QString& table, const QStringList& columns)
    : d(std::make_unique<Data>(c))
{
    d->cd->requireIdle();
    if (!isPlainIdentifier(table, true))
        d->cd->fail(QStringLiteral("nome de tabela inválido: %1").arg(table));
    if (columns.isEmpty())
        d->cd->fail(QStringLiteral("nenhuma coluna para a carga em %1").arg(table));
    for (const QString& col : columns)
        if (!isPlainIdentifier(col))
            d->cd->fail(QStringLiteral("nome de coluna inválido: %1").arg(col));
    d->table = table;
    d->columns = columns;
    d->generation = d->cd->generation;
    const int cols = int(columns.size());
    switch (c.engine()) {
    case Engine::SQLite:
        // Older builds of SQLite take 999 parameters per statement.
        d->perBatch = std::max(1, std::min(200, 999 / cols));
        break;
    case Engine::SqlServer:
        // At most 2100 parameters and 1000 rows per statement.
        d->perBatch = std::max(1, std::min(1000, 2000 / cols));
        break;
    case Engine::PostgreSQL:
        d->perBatch = std::max(1, std::min(1000, 32000 / cols));
        break;
    }
    c.begin();
    d->inTransaction = true;
#ifdef KV_HAVE_LIBPQ
    if (c.engine() == Engine::PostgreSQL) {
        const QVariant h = d->cd->db.driver()->handle();
        if (h.isValid() && (qstrcmp(h.typeName(), "PGconn*") == 0 || qstrcmp(h.typeName(), "pg_conn*") == 0))
            d->pg = *static_cast<PGconn* const*>(h.constData());
        if (d->pg) {
            try {
                d->startCopy();
            } catch (...) {
                c.rollback();
                d->inTransaction = false;
                throw;
            }
        }
    }
#endif
    d->pending.reserve(d->perBatch * cols);
}

BulkInsert::~BulkInsert()
{
    // A load cut by a lost server still unwinds its transaction.
    if (d->finished || (!d->alive() && !d->cd->cut))
        return;
#ifdef KV_HAVE_LIBPQ
    if (d->alive())
        d->endCopy("carga cancelada");
#endif
    if (d->inTransaction) {
        try {
            d->c.rollback();
        } catch (...) {
            // Nothing sensible left to do while unwinding.
        }
    }
}

void BulkInsert::add(const QVariantList& row)
{
    if (d->finished)
        d->cd->fail(QStringLiteral("a carga em %1 já foi encerrada").arg(d->table));
    if (!d->alive())
        d->cd->fail(QStringLiteral("a conexão foi fechada durante a carga em %1").arg(d->table));
    if (row.size() != d->columns.size())
        d->cd->fail(QStringLiteral("a linha tem %1 valores para %2 colunas de %3")
                        .arg(row.size())
                        .arg(d->columns.size())
                        .arg(d->table));
#ifdef KV_HAVE_LIBPQ
    if (d->copying) {
        for (int i = 0; i < row.size(); ++i) {
            if (i)
                d->chunk += '\t';
            appendCopyValue(d->chunk, row.at(i));
        }
        d->chunk += '\n';
        ++d->count;
        if (d->chunk.size() >= 256 * 1024)
            d->putChunk();
        return;
    }
#endif
    d->pending.append(row);
    ++d->count;
    if (d->pending.size() >= d->perBatch * d->columns.size())
        d->send(d->perBatch);
}

void BulkInsert::add(const Params& row)
{
    QVariantList values(d->columns.size());
    for (auto it = row.cbegin(); it != row.cend(); ++it) {
        QString key = it.key();
        if (key.startsWith(u':'))
            key.remove(0, 1);
        qsizetype i = d->columns.size() - 1;
        while (i >= 0 && d->columns.at(i).compare(key, Qt::CaseInsensitive) != 0)
            --i;
        if (i < 0)
            d->cd->fail(QStringLiteral("a coluna %1 não faz parte da carga em %2").arg(key, d->table));
        values[i] = it.value();
    }
    add(values);
}

qint64 BulkInsert::finish()
{
    if (d->finished)
        return d->count;
    if (!d->alive())
        d->cd->fail(QStringLiteral("a conexão foi fechada durante a carga em %1").arg(d->table));
#ifdef KV_HAVE_LIBPQ
    if (d->copying) {
        d->putChunk();
        const QString error = d->endCopy(nullptr);
        if (!error.isEmpty())
            d->pgFail(error, QStringLiteral("COPY %1").arg(d->table));
    }
#endif
    if (!d->pending.isEmpty())
        d->send(int(d->pending.size() / d->columns.size()));
    d->batch.reset();
    d->c.commit();
    d->inTransaction = false;
    d->finished = true;
    return d->count;
}

Transaction::Transaction(Connection& c)
    : c_(c)
{
    c_.begin();
}

Transaction::~Transaction()
{
    if (done_)
        return;
    try {
        c_.rollback();
    } catch (...) {
        // Nothing sensible left to do while unwinding.
    }
}

void Transaction::commit()
{
    c_.commit();
    done_ = true;
}

} // namespace kv::db
