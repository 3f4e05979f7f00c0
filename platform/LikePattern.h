#pragma once
// LIKE patterns from typed text. The text is a bound parameter; its
// wildcards ('%', '_', and '[' which SQL Server also reads as one) and the
// escape character itself are escaped, so typed text only matches itself.
// Put kLikeEscape right after the parameter: "COL like :p escape '\'".
#include "platform/DbError.h"

#include <QString>

namespace kv::db {

inline QString likeEscaped(const QString& texto)
{
    QString r;
    r.reserve(texto.size() + 4);
    for (const QChar c : texto) {
        if (c == u'\\' || c == u'%' || c == u'_' || c == u'[')
            r += u'\\';
        r += c;
    }
    return r;
}

// "begins with"
inline QString likePrefix(const QString& texto) { return likeEscaped(texto) + u'%'; }
// "contains"
inline QString likeContains(const QString& texto) { return u'%' + likeEscaped(texto) + u'%'; }

inline constexpr const char* kLikeEscape = " escape '\\'";

// The column as a case-blind LIKE compares it with upper-case text. SQLite's
// LIKE already ignores ASCII case (and its upper() only knows ASCII), so the
// column stays bare there and an index on it can still serve the order.
inline QString likeUpper(Engine e, const QString& coluna)
{
    return e == Engine::SQLite ? coluna : QStringLiteral("upper(%1)").arg(coluna);
}

} // namespace kv::db
