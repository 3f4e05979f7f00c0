#pragma once
// The sources write the operator's texts in UTF-8, accents included.
#include <QString>

inline QString S(const char* utf8)
{
    return QString::fromUtf8(utf8);
}
