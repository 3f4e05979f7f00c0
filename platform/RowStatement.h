#pragma once
// INSERT and UPDATE of one table from column -> value pairs. Table and column
// names are checked (plain names, and one of the table's columns when those
// are given) so no name can change the statement; values are always bound
// as parameters, never placed in its text.
#include "platform/DatabaseFwd.h"

#include <QStringList>
#include <utility>

namespace kv::db {

class RowStatement {
public:
    // 'columns': the columns the table takes; empty accepts any plain name.
    // Throws DbError on a name that is not a plain one.
    explicit RowStatement(const QString& table, const QStringList& columns = {});

    // The value of a column (set again, it replaces the earlier one).
    RowStatement& set(const QString& column, const QVariant& value);
    // Every key a column (with or without a leading ':').
    RowStatement& set(const Params& values);
    // Rows to update: column = value, several joined with AND.
    RowStatement& where(const QString& column, const QVariant& value);

    QString insertSql() const;
    QString updateSql() const; // refuses to run without where()
    Params params() const;
    QStringList columns() const;

    // Run on c; return the rows affected.
    int insert(Connection& c) const;
    int update(Connection& c) const;

private:
    QString checked(const QString& column) const;

    QString table_;
    QStringList allowed_;
    QList<std::pair<QString, QVariant>> values_;
    QList<std::pair<QString, QVariant>> keys_;
};

} // namespace kv::db
