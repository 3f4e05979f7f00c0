#pragma once
// Numbers as the station's Brazilian settings write them: decimal comma,
// '.' as the thousands separator. Money masks are "###,###,##0.00",
// "###,###,##0.000" and "###,###,##0.0000" (in the mask ',' groups thousands
// and '.' marks the decimals, as in the original program).
#include <QString>

namespace kv {

// Formats with a mask of '#', '0', ',' (grouping) and '.' (decimals) and an
// optional ';'-separated negative section. Rounds half away from zero on the
// value's decimal form (15 significant digits), so 0.005 gives "0,01" and
// 1.005 gives "1,01".
QString formatFloat(const QString& mask, double value);
// The two-decimal money mask the screens and slips share, and a value in it.
inline const QString kMascaraValor = QStringLiteral("###,###,##0.00");
QString formatMoney(double value);
// Removes every '.', then reads with the decimal comma. Surrounding blanks
// are ignored; an empty text or one that is not a number gives ok=false and 0.
double strToFloatBr(const QString& text, bool* ok = nullptr);
double strToFloatBrDef(const QString& text, double def);
// Rounding by formatting: formatFloat with 'decimals' places, then read back.
double roundBr(double value, int decimals);
// Shortest text of the value with the decimal comma and no grouping ("10,5", "3").
QString floatToStrBr(double value);

} // namespace kv
