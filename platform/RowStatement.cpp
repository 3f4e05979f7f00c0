/*
 * Builds the text of an INSERT or UPDATE for one table from two ordered lists of column/value
 * pairs and runs it on a Connection. Names are checked before they enter a list, because they go
 * into the SQL text as they stand, while values leave through params() under numbered names. Text
 * and parameters are matched only by list position, so both must be taken with no set() or where()
 * between them.
 */
#include "platform/RowStatement.h"

#include "platform/Database.h"

namespace kv::db {

namespace {

[[noreturn]] void refuse(const QString& message)
{
    throw DbError(message.toStdString());
}

// Replaces the pair of the same column (names fold case in SQL) or appends.
void put(QList<std::pair<QString, QVariant>>& list, const QString& column, const QVariant& value)
{
    // The first spelling and position stay and only the value changes: set("Nome", 1) then
    // set("NOME", 2) leaves the single pair Nome = 2. Without this the column would appear twice
    // in the statement.
    for (auto& p : list) {
        if (p.first.compare(column, Qt::CaseInsensitive) == 0) {
            p.second = value;
            return;
        }
    }
    list.append({column, value});
}

} // namespace

RowStatement::RowStatement(const QString& table, const QStringList& columns)
    : table_(table)
    , allowed_(columns)
{
    if (!isPlainIdentifier(table, true))
        refuse(QStringLiteral("nome de tabela inválido: \"%1\"").arg(table));
    for (const QString& c : columns)
        if (!isPlainIdentifier(c))
            refuse(QStringLiteral("nome de coluna inválido em %1: \"%2\"").arg(table, c));
}

// Drops one leading ':' so that ":preco" and "preco" reach the lists as the same column. The
// result keeps the caller's spelling, not the one in allowed_.
QString RowStatement::checked(const QString& column) const
{
    QString name = column;
    if (name.startsWith(u':'))
        name.remove(0, 1);
    if (!isPlainIdentifier(name))
        refuse(QStringLiteral("nome de coluna inválido em %1: \"%2\"").arg(table_, column));
    if (!allowed_.isEmpty() && !allowed_.contains(name, Qt::CaseInsensitive))
        refuse(QStringLiteral("a coluna %1 não pertence a %2").arg(name, table_));
    return name;
}

RowStatement& RowStatement::set(const QString& column, const QVariant& value)
{
    // checked() throws before put() runs, so a refused name leaves the list as it was.
    put(values_, checked(column), value);
    return *this;
}

RowStatement& RowStatement::set(const Params& values)
{
    // Pairs go in one by one: when a key is refused, those before it have already been set.
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        set(it.key(), it.value());
    return *this;
}

RowStatement& RowStatement::where(const QString& column, const QVariant& value)
{
    put(keys_, checked(column), value);
    return *this;
}

// Parameters are numbered, so a column and a key of the same name never clash.
QString RowStatement::insertSql() const
{
    if (values_.isEmpty())
        refuse(QStringLiteral("nenhuma coluna para incluir em %1").arg(table_));
    QStringList cols, marks;
    // Columns and marks grow in the same loop, so the n-th name always faces the n-th mark:
    // columns a and b give "insert into t (a, b) values (:v0, :v1)".
    for (qsizetype i = 0; i < values_.size(); ++i) {
        cols << values_.at(i).first;
        marks << QStringLiteral(":v%1").arg(i);
    }
    return QStringLiteral("insert into %1 (%2) values (%3)")
        .arg(table_, cols.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")));
}

QString RowStatement::updateSql() const
{
    if (values_.isEmpty())
        refuse(QStringLiteral("nenhuma coluna para alterar em %1").arg(table_));
    // An update without a key would rewrite the whole table.
    if (keys_.isEmpty())
        refuse(QStringLiteral("alteração em %1 sem chave").arg(table_));
    QStringList sets, conds;
    // For example, set("preco", 5).where("id", 7) gives "update t set preco = :v0 where id = :k0",
    // with v0 = 5 and k0 = 7 coming from params().
    for (qsizetype i = 0; i < values_.size(); ++i)
        sets << QStringLiteral("%1 = :v%2").arg(values_.at(i).first).arg(i);
    for (qsizetype i = 0; i < keys_.size(); ++i)
        conds << QStringLiteral("%1 = :k%2").arg(keys_.at(i).first).arg(i);
    return QStringLiteral("update %1 set %2 where %3")
        .arg(table_, sets.join(QStringLiteral(", ")), conds.join(QStringLiteral(" and ")));
}

Params RowStatement::params() const
{
    Params p;
    // The numbering must stay the same as in insertSql() and updateSql(); the names here carry no
    // ':', which belongs to the mark in the text.
    for (qsizetype i = 0; i < values_.size(); ++i)
        p.insert(QStringLiteral("v%1").arg(i), values_.at(i).second);
    for (qsizetype i = 0; i < keys_.size(); ++i)
        p.insert(QStringLiteral("k%1").arg(i), keys_.at(i).second);
    return p;
}

QStringList RowStatement::columns() const
{
    QStringList out;
    for (const auto& p : values_)
        out << p.first;
    return out;
}

int RowStatement::insert(Connection& c) const { return c.execute(insertSql(), params()); }

int RowStatement::update(Connection& c) const { return c.execute(updateSql(), params()); }

} // namespace kv::db
