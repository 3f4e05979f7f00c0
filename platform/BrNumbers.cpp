/*
 * Turns doubles into Brazilian number text and back. formatFloat splits the mask into sections,
 * parsePattern reduces a section to counts and literals, roundedDigits produces the decimal digits
 * and render joins them; strToFloatBr goes the other way with a strict scan of its own. Rounding
 * works on decimal digits rather than on the binary value, and roundBr gets its result by sending
 * a number through both directions.
 */
#include "platform/BrNumbers.h"

#include <QStringList>
#include <cmath>
#include <cstdio>

namespace kv {

namespace {

// Splits a mask into its ';' sections, leaving quoted literals whole.
QStringList sections(const QString& mask)
{
    // The quote marks stay in the section text, because parsePattern needs them to tell literals
    // from placeholders. An empty mask still gives one section, so index 0 exists.
    QStringList out;
    QString cur;
    QChar quote;
    for (QChar c : mask) {
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            quote = c;
        } else if (c == QLatin1Char(';')) {
            out << cur;
            cur.clear();
            continue;
        }
        cur += c;
    }
    out << cur;
    return out;
}

// For "###,###,##0.00" this holds minInt 1, minDec 2, maxDec 2 and grouping true; for "0.0#"
// minDec is 1 and maxDec 2.
struct Pattern {
    QString prefix, suffix;
    int minInt = 0;     // '0' placeholders before the decimal point
    int minDec = 0;     // decimals always shown
    int maxDec = 0;     // decimals rounded to
    bool grouping = false;
};

bool isPlaceholder(QChar c)
{
    return c == QLatin1Char('0') || c == QLatin1Char('#');
}

Pattern parsePattern(const QString& section)
{
    Pattern p;
    // done is set by a second '.', after which everything left, placeholders included, is suffix
    // text.
    bool seenDigit = false, inDecimals = false, done = false;
    QChar quote;
    QString pendingLiteral; // literal text met after the first placeholder
    for (QChar c : section) {
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            else
                (seenDigit ? pendingLiteral : p.prefix) += c;
            continue;
        }
        if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            quote = c;
            continue;
        }
        // A ',' ahead of the first placeholder is plain prefix text; only a later one asks for
        // grouping.
        const bool structural = isPlaceholder(c) || c == QLatin1Char('.')
            || (c == QLatin1Char(',') && seenDigit);
        if (structural && !done) {
            if (!pendingLiteral.isEmpty()) {
                // Literal between placeholders: dropped, the digits stay together.
                pendingLiteral.clear();
            }
            if (c == QLatin1Char('.')) {
                if (inDecimals) {
                    done = true;
                    pendingLiteral += c;
                    continue;
                }
                inDecimals = true;
                seenDigit = true;
            } else if (c == QLatin1Char(',')) {
                if (!inDecimals)
                    p.grouping = true;
            } else {
                seenDigit = true;
                // A '0' raises minDec to the decimals counted so far, so "0.#0" shows both places
                // although the first is '#'.
                if (inDecimals) {
                    ++p.maxDec;
                    if (c == QLatin1Char('0'))
                        p.minDec = p.maxDec;
                } else if (c == QLatin1Char('0')) {
                    ++p.minInt;
                }
            }
            continue;
        }
        (seenDigit ? pendingLiteral : p.prefix) += c;
    }
    // Only literal text after the last placeholder is still pending here, which makes it the
    // suffix.
    p.suffix = pendingLiteral;
    return p;
}

// The value's decimal digits, rounded half away from zero to 'decimals'
// places after reducing it to 15 significant digits. Returns the integer
// and the fraction digits.
void roundedDigits(double absValue, int decimals, QString* intPart, QString* fracPart)
{
    // "%.14e" writes one digit before the point and 14 after it, which is the 15 significant
    // digits. 1.005 becomes 1.00500000000000e+00, and its binary tail no longer pulls the rounding
    // down.
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.14e", absValue);
    QString mant;
    int exp = 0;
    {
        const QString s = QString::fromLatin1(buf);
        const qsizetype e = s.indexOf(QLatin1Char('e'));
        for (qsizetype i = 0; i < e; ++i)
            if (s[i].isDigit())
                mant += s[i];
        exp = s.mid(e + 1).toInt();
    }
    // Digits as integer digits followed by fraction digits.
    int intCount = exp + 1;
    QString digits = mant;
    // Below 0.1 the zeros after the point must be put back. 0.005 has exponent -3, so two zeros go
    // in front; with two decimals "00" is kept, the next digit is 5 and the result is "01".
    if (intCount < 0) {
        digits = QString(-intCount, QLatin1Char('0')) + digits;
        intCount = 0;
    }
    const int keep = intCount + decimals;
    if (digits.size() < keep)
        digits += QString(keep - digits.size(), QLatin1Char('0'));
    const bool roundUp = digits.size() > keep && digits[keep] >= QLatin1Char('5');
    digits.truncate(keep);
    if (roundUp) {
        // The carry runs left through the nines. 9.995 with two decimals keeps "999", which turns
        // to "000"; the loop falls off the front, a 1 is prepended and the integer part grows to
        // "10".
        int i = keep - 1;
        for (; i >= 0; --i) {
            if (digits[i] == QLatin1Char('9')) {
                digits[i] = QLatin1Char('0');
            } else {
                digits[i] = QChar(digits[i].unicode() + 1);
                break;
            }
        }
        if (i < 0) {
            digits.prepend(QLatin1Char('1'));
            ++intCount;
        }
    }
    // Leading zeros go, so a value below 1 has an empty integer part; render restores the zero
    // when the mask has a '0' there.
    QString ip = digits.left(intCount);
    while (ip.startsWith(QLatin1Char('0')))
        ip.remove(0, 1);
    *intPart = ip;
    *fracPart = digits.mid(intCount);
}

QString render(const Pattern& p, const QString& intDigits, const QString& fracDigits)
{
    QString ip = intDigits;
    if (ip.size() < p.minInt)
        ip.prepend(QString(p.minInt - ip.size(), QLatin1Char('0')));
    // Separators go in from the right so that earlier positions stay valid: "1234567" becomes
    // "1234.567", then "1.234.567".
    if (p.grouping)
        for (qsizetype i = ip.size() - 3; i > 0; i -= 3)
            ip.insert(i, QLatin1Char('.'));
    QString fp = fracDigits;
    while (fp.size() > p.minDec && fp.endsWith(QLatin1Char('0')))
        fp.chop(1);
    QString out = p.prefix + ip;
    if (!fp.isEmpty())
        out += QLatin1Char(',') + fp;
    return out + p.suffix;
}

// Empty texts count as zero, as with a mask that keeps no decimals and a value below one half.
bool allZero(const QString& a, const QString& b)
{
    for (QChar c : a + b)
        if (c != QLatin1Char('0'))
            return false;
    return true;
}

} // namespace

QString formatFloat(const QString& mask, double value)
{
    if (std::isnan(value))
        return QStringLiteral("NAN");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
    if (mask.isEmpty())
        return floatToStrBr(value);
    const QStringList secs = sections(mask);
    const Pattern pos = parsePattern(secs[0]);
    const bool hasNeg = secs.size() > 1 && !secs[1].isEmpty();
    const bool hasZero = secs.size() > 2 && !secs[2].isEmpty();
    // A negative section is used without an added minus, as it brings its own sign: "0.00;(0.00)"
    // shows -5 as "(5,00)".
    const Pattern& use = (value < 0 && hasNeg) ? parsePattern(secs[1]) : pos;

    QString ip, fp;
    roundedDigits(std::fabs(value), use.maxDec, &ip, &fp);
    if (allZero(ip, fp)) {
        // No "-0,00": a value that rounds to zero shows as zero.
        if (hasZero) {
            const Pattern z = parsePattern(secs[2]);
            roundedDigits(0.0, z.maxDec, &ip, &fp);
            return render(z, ip, fp);
        }
        roundedDigits(0.0, pos.maxDec, &ip, &fp);
        return render(pos, ip, fp);
    }
    if (value < 0 && hasNeg)
        return render(use, ip, fp);
    return (value < 0 ? QStringLiteral("-") : QString()) + render(use, ip, fp);
}

QString formatMoney(double value)
{
    return formatFloat(kMascaraValor, value);
}

double strToFloatBr(const QString& text, bool* ok)
{
    // Set first, so that each early return below reports failure together with 0.
    if (ok)
        *ok = false;
    QString t = text;
    // "1.234,56" becomes "1234,56". The point is never read as a decimal mark here: "1.5" gives
    // 15.
    t.remove(QLatin1Char('.'));
    t = t.trimmed();
    // sign, digits, optional ",digits", optional exponent; at least one digit
    QByteArray c;
    qsizetype i = 0;
    const qsizetype n = t.size();
    if (i < n && (t[i] == QLatin1Char('+') || t[i] == QLatin1Char('-')))
        c += char(t[i++].unicode());
    int mantDigits = 0;
    while (i < n && t[i] >= QLatin1Char('0') && t[i] <= QLatin1Char('9')) {
        c += char(t[i++].unicode());
        ++mantDigits;
    }
    if (i < n && t[i] == QLatin1Char(',')) {
        c += '.';
        ++i;
        while (i < n && t[i] >= QLatin1Char('0') && t[i] <= QLatin1Char('9')) {
            c += char(t[i++].unicode());
            ++mantDigits;
        }
    }
    if (mantDigits == 0)
        return 0.0;
    if (i < n && (t[i] == QLatin1Char('e') || t[i] == QLatin1Char('E'))) {
        c += 'e';
        ++i;
        if (i < n && (t[i] == QLatin1Char('+') || t[i] == QLatin1Char('-')))
            c += char(t[i++].unicode());
        int expDigits = 0;
        while (i < n && t[i] >= QLatin1Char('0') && t[i] <= QLatin1Char('9')) {
            c += char(t[i++].unicode());
            ++expDigits;
        }
        if (expDigits == 0)
            return 0.0;
    }
    // Anything left over refuses the whole text, such as "12abc" or "1,2,3".
    if (i != n)
        return 0.0;
    bool good = false;
    const double v = c.toDouble(&good);
    // An exponent too large for a double ends here as a failure instead of infinity.
    if (!good || !std::isfinite(v))
        return 0.0;
    if (ok)
        *ok = true;
    return v;
}

double strToFloatBrDef(const QString& text, double def)
{
    bool ok = false;
    const double v = strToFloatBr(text, &ok);
    return ok ? v : def;
}

double roundBr(double value, int decimals)
{
    // formatFloat would write these as words, which strToFloatBr reads back as 0.
    if (!std::isfinite(value))
        return value;
    decimals = qBound(0, decimals, 15);
    // The mask has no ',' and so no grouping: 1.005 with two decimals goes through "0.00" to
    // "1,01" and back to 1.01.
    QString mask = QStringLiteral("0");
    if (decimals > 0)
        mask += QLatin1Char('.') + QString(decimals, QLatin1Char('0'));
    return strToFloatBr(formatFloat(mask, value));
}

QString floatToStrBr(double value)
{
    if (std::isnan(value))
        return QStringLiteral("NAN");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
    // Also catches negative zero, which printf would write with a minus sign.
    if (value == 0)
        return QStringLiteral("0");
    char buf[64];
    // Fifteen digits hide the binary tail, so 0.1 + 0.2 shows as "0,3".
    std::snprintf(buf, sizeof buf, "%.15g", value);
    QString s = QString::fromLatin1(buf);
    s.replace(QLatin1Char('.'), QLatin1Char(','));
    const qsizetype e = s.indexOf(QLatin1Char('e'));
    if (e >= 0) {
        // Reading the exponent as a number drops its plus sign and leading zeros: "1e-05" becomes
        // "1E-5" and "1e+20" becomes "1E20".
        const int exp = s.mid(e + 1).toInt();
        s = s.left(e) + QLatin1Char('E') + QString::number(exp);
    }
    return s;
}

} // namespace kv
