#pragma once
// LIKE patterns from typed text. The text is a bound parameter; its
// wildcards ('%', '_', and '[' which SQL Server also reads as one) and the
// escape character itself are escaped, so typed text only matches itself.
// Put kLikeEscape right after the parameter: "COL like :p escape '\'".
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

} // namespace kv::db
