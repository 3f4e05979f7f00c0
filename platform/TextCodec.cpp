#include "platform/TextCodec.h"

#include <QHash>
#include <algorithm>
#include <memory>
#include <cerrno>
#include <iconv.h>

namespace kv {

namespace {

// Canonical iconv name of a code page given as the program names it.
QByteArray canonical(const QByteArray& codePage)
{
    QByteArray n = codePage.trimmed().toUpper();
    n.replace('_', '-');
    if (n == "UTF8" || n == "UTF-8")
        return "UTF-8";
    if (n == "WINDOWS-1252" || n == "WIN1252" || n == "ANSI" || n == "1252")
        return "CP1252";
    for (const char* cp : {"850", "437", "860", "852", "1252"}) {
        if (n == QByteArray("IBM") + cp || n == QByteArray("IBM-") + cp || n == cp
            || n == QByteArray("CP-") + cp || n == QByteArray("CP") + cp)
            return QByteArray("CP") + cp;
    }
    return n;
}

// One converter per direction and code page, kept per thread: opening iconv
// for every printed line costs more than the conversion.
class Converter {
public:
    Converter(const QByteArray& to, const QByteArray& from)
        : cd_(iconv_open(to.constData(), from.constData()))
    {
    }
    ~Converter()
    {
        if (valid())
            iconv_close(cd_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    bool valid() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
    iconv_t handle() const { return cd_; }

private:
    iconv_t cd_;
};

iconv_t converter(const QByteArray& to, const QByteArray& from)
{
    thread_local QHash<QByteArray, std::shared_ptr<Converter>> cache;
    const QByteArray key = to + '\0' + from;
    auto it = cache.find(key);
    if (it == cache.end())
        it = cache.insert(key, std::make_shared<Converter>(to, from));
    if (!(*it)->valid())
        return reinterpret_cast<iconv_t>(-1);
    iconv((*it)->handle(), nullptr, nullptr, nullptr, nullptr); // reset shift state
    return (*it)->handle();
}

// Runs iconv over the input; a unit the converter rejects is replaced by
// 'onBad(unit)' and skipped, so one bad character never loses the rest.
template <typename OnBad>
QByteArray run(iconv_t cd, const char* in, size_t inLen, size_t unit, OnBad onBad)
{
    QByteArray out;
    out.reserve(static_cast<qsizetype>(inLen));
    char buf[1024];
    char* src = const_cast<char*>(in);
    size_t left = inLen;
    while (left > 0) {
        char* dst = buf;
        size_t room = sizeof buf;
        const size_t r = iconv(cd, &src, &left, &dst, &room);
        out.append(buf, dst - buf);
        if (r != static_cast<size_t>(-1))
            continue;
        if (errno == E2BIG)
            continue;
        // EILSEQ (not representable / invalid) or EINVAL (truncated input).
        const size_t skip = std::min(unit, left);
        out.append(onBad(reinterpret_cast<const unsigned char*>(src), skip));
        src += skip;
        left -= skip;
    }
    char* dst = buf;
    size_t room = sizeof buf;
    iconv(cd, nullptr, nullptr, &dst, &room);
    out.append(buf, dst - buf);
    return out;
}

} // namespace

bool isValidUtf8(const QByteArray& bytes)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
    const auto* end = p + bytes.size();
    while (p < end) {
        const unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        int n;
        char32_t cp;
        if (c >= 0xC2 && c <= 0xDF) {
            n = 1;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            n = 2;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            n = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        if (end - p <= n)
            return false;
        for (int i = 1; i <= n; ++i) {
            if ((p[i] & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (p[i] & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF.
        if ((n == 2 && cp < 0x800) || (n == 3 && cp < 0x10000) || cp > 0x10FFFF
            || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        p += n + 1;
    }
    return true;
}

QByteArray fromUnicode(const QString& text, const QByteArray& codePage)
{
    const QByteArray cp = canonical(codePage);
    if (cp == "UTF-8")
        return text.toUtf8();
    iconv_t cd = converter(cp, "UTF-32LE");
    if (cd == reinterpret_cast<iconv_t>(-1))
        return text.toLatin1(); // unknown code page: the closest single-byte form
    QByteArray ucs4;
    const QList<uint> points = text.toUcs4();
    ucs4.reserve(points.size() * 4);
    for (uint u : points) {
        const char b[4] = {char(u & 0xFF), char((u >> 8) & 0xFF), char((u >> 16) & 0xFF),
                           char((u >> 24) & 0xFF)};
        ucs4.append(b, 4);
    }
    return run(cd, ucs4.constData(), size_t(ucs4.size()), 4,
               [](const unsigned char*, size_t) { return QByteArray("?"); });
}

QString toUnicode(const QByteArray& bytes, const QByteArray& codePage)
{
    const QByteArray cp = canonical(codePage);
    if (cp == "UTF-8") {
        if (bytes.startsWith("\xEF\xBB\xBF"))
            return QString::fromUtf8(bytes.mid(3));
        return QString::fromUtf8(bytes);
    }
    iconv_t cd = converter("UTF-8", cp);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return QString::fromLatin1(bytes);
    // Bytes the code page leaves undefined (0x81, 0x8D... in CP1252) come
    // through as the control character of the same value, as Windows does.
    const QByteArray utf8 = run(cd, bytes.constData(), size_t(bytes.size()), 1,
                                [](const unsigned char* p, size_t) {
                                    return QString(QChar(char16_t(*p))).toUtf8();
                                });
    return QString::fromUtf8(utf8);
}

QString decodeUtf8OrCp1252(const QByteArray& bytes)
{
    const bool bom = bytes.startsWith("\xEF\xBB\xBF");
    const QByteArray body = bom ? bytes.mid(3) : bytes;
    if (isValidUtf8(body))
        return QString::fromUtf8(body);
    return toUnicode(bytes, "CP1252");
}

} // namespace kv
