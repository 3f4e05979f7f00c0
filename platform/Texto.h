#pragma once
// The sources write the operator's texts in UTF-8, accents included.
#include <QString>

inline QString S(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

namespace kv {

// The ASCII digits of a text, in order: a CPF, a CEP or a code typed with
// separators.
inline QString soDigitos(const QString& texto)
{
    QString r;
    r.reserve(texto.size());
    for (QChar c : texto)
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            r += c;
    return r;
}

} // namespace kv
