#pragma once
// The tests write their texts in UTF-8, accents included.
#include <QString>

inline QString S(const char* s) { return QString::fromUtf8(s); }
