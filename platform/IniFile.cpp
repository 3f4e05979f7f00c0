/*
 * Keeps an INI file in memory as a list of lines, each with its bytes on disk and its parsed
 * section or key. Reads compare the file's stamp first, load again when it changed, and then
 * search the lines. Writes build a changed copy of the list and hand it to Data::save, which
 * rewrites the whole file through writeFileAtomic and takes over the new list only once that
 * succeeded. Untouched lines go back as their stored bytes; a new line has its text encoded at
 * save time.
 */
#include "platform/IniFile.h"

#include "platform/AtomicFile.h"
#include "platform/BrNumbers.h"
#include "platform/TextCodec.h"

#include <QFile>
#include <limits>
#include <sys/stat.h>

namespace kv {

namespace {

// Other covers blank lines, ';' comments and text without a usable '='. They are kept for writing
// back, but lookups pass over them.
enum class LineKind { Other, Section, Key };

struct Line {
    QString text;      // the line as read, without its line end
    QByteArray raw;    // its bytes on disk, written back as they were
    // False for a line parsed from new text: raw is then still empty, and save fills it from text.
    bool fromDisk = false;
    LineKind kind = LineKind::Other;
    QString name;      // section name or key name, trimmed
    QString value;     // key value, trimmed
};

bool sameName(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Sorts a line by its trimmed form, while text keeps it untrimmed. " Porta = a=b " becomes key
// "Porta" with value "a=b", because only the first '=' splits.
Line parseLine(const QString& text)
{
    Line l;
    l.text = text;
    const QString t = text.trimmed();
    if (t.isEmpty() || t.startsWith(QLatin1Char(';')))
        return l;
    if (t.startsWith(QLatin1Char('['))) {
        const qsizetype close = t.indexOf(QLatin1Char(']'));
        l.kind = LineKind::Section;
        // Without a ']' the name runs to the end of the line; text after a ']' is left out. "[Db]
        // x" has close at 3, so mid(1, 2) gives "Db".
        l.name = (close < 0 ? t.mid(1) : t.mid(1, close - 1)).trimmed();
        return l;
    }
    const qsizetype eq = t.indexOf(QLatin1Char('='));
    if (eq <= 0)
        return l;
    l.name = t.left(eq).trimmed();
    if (l.name.isEmpty())
        return l;
    l.kind = LineKind::Key;
    l.value = t.mid(eq + 1).trimmed();
    return l;
}

bool hasLineBreak(const QString& s)
{
    return s.contains(QLatin1Char('\n')) || s.contains(QLatin1Char('\r'));
}

// Integer text as the INI readers take it: optional sign, then decimal
// digits or "$"/"0x" hexadecimal. Out of range is not a number.
bool parseInteger(const QString& s, int* out)
{
    qsizetype i = 0;
    bool neg = false;
    if (i < s.size() && (s[i] == QLatin1Char('-') || s[i] == QLatin1Char('+')))
        neg = s[i++] == QLatin1Char('-');
    int base = 10;
    if (i < s.size() && s[i] == QLatin1Char('$')) {
        base = 16;
        ++i;
    } else if (i + 1 < s.size() && s[i] == QLatin1Char('0')
               && (s[i + 1] == QLatin1Char('x') || s[i + 1] == QLatin1Char('X'))) {
        base = 16;
        i += 2;
    }
    // Empty text, a lone sign and a bare "$" or "0x" end here. That is how a missing key reaches
    // the caller's default in readInteger and readBool.
    if (i >= s.size())
        return false;
    // Wider than the result and checked after each digit, so a long run of digits is refused
    // before v can overflow. The decimal bound is one above the int maximum to let "-2147483648"
    // through.
    qint64 v = 0;
    for (; i < s.size(); ++i) {
        const char16_t c = s[i].unicode();
        int d = -1;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        if (d < 0 || d >= base)
            return false;
        v = v * base + d;
        // Hexadecimal may spell a negative 32-bit value ($FFFFFFFF = -1).
        if (v > (base == 16 ? qint64(0xFFFFFFFF) : qint64(std::numeric_limits<int>::max()) + 1))
            return false;
    }
    // $80000000 is 2147483648 at this point and turns into -2147483648. A sign is applied after
    // that, so "-$FFFFFFFF" gives 1.
    if (base == 16 && v > std::numeric_limits<int>::max())
        v = qint64(static_cast<qint32>(static_cast<quint32>(v)));
    if (neg)
        v = -v;
    // Refuses what the bound in the loop let by: "2147483648" without a minus, and "-$80000000",
    // whose negation does not fit an int.
    if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
        return false;
    *out = int(v);
    return true;
}

// Modification time to the nanosecond, size and inode: a rewrite by
// another program changes at least one of them.
struct Stamp {
    bool exists = false;
    qint64 sec = 0, nsec = 0, size = -1, inode = 0;
    bool operator==(const Stamp&) const = default;
};

// A path that is missing or not a regular file gives the default stamp. Two of those compare
// equal, so refresh does not load again until a file appears.
Stamp stampOf(const QString& fileName)
{
    Stamp s;
    struct stat st {};
    if (::stat(QFile::encodeName(fileName).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return s;
    s.exists = true;
    s.sec = st.st_mtim.tv_sec;
    s.nsec = st.st_mtim.tv_nsec;
    s.size = st.st_size;
    s.inode = qint64(st.st_ino);
    return s;
}

} // namespace

struct IniFile::Data {
    QString fileName;
    QList<Line> lines;
    bool exists = false;
    bool cp1252 = false;    // some line is CP1252: new lines follow it
    bool bom = false;
    bool crlf = false;
    // What was on disk when last read, to notice another writer.
    Stamp stamp;

    void load()
    {
        lines.clear();
        cp1252 = false;
        bom = false;
        crlf = false;
        // Taken before the bytes are read: if another writer changes the file in between, the kept
        // stamp is the older one and the next refresh loads again.
        stamp = stampOf(fileName);
        exists = stamp.exists;
        if (!exists)
            return;
        QFile f(fileName);
        if (!f.open(QIODevice::ReadOnly)) {
            exists = false;
            return;
        }
        QByteArray bytes = f.readAll();
        bom = bytes.startsWith("\xEF\xBB\xBF");
        if (bom)
            bytes.remove(0, 3);
        crlf = bytes.contains("\r\n");
        QList<QByteArray> raw = bytes.split('\n');
        // "a=1\n" splits into "a=1" and an empty piece, which would otherwise become an extra
        // blank line at the next save. An empty file also splits into one empty piece and ends up
        // with no lines.
        if (!raw.isEmpty() && raw.last().isEmpty())
            raw.removeLast(); // the final line end
        lines.reserve(raw.size());
        // Each line on its own: a CP1252 file touched by a UTF-8 editor still reads right.
        for (QByteArray& r : raw) {
            if (r.endsWith('\r'))
                r.chop(1);
            const bool utf8 = isValidUtf8(r);
            cp1252 = cp1252 || !utf8;
            Line l = parseLine(utf8 ? QString::fromUtf8(r) : toUnicode(r, "CP1252"));
            // Held without the BOM and the '\r', which save puts back from bom and crlf.
            l.raw = r;
            l.fromDisk = true;
            lines.append(l);
        }
    }

    // CP1252 in a CP1252 file, unless that would lose characters or read
    // back as UTF-8; UTF-8 otherwise.
    QByteArray encode(const QString& text) const
    {
        if (cp1252) {
            const QByteArray b = fromUnicode(text, "CP1252");
            bool ascii = true;
            for (char c : b)
                ascii = ascii && static_cast<unsigned char>(c) < 0x80;
            // The text "Ã©" is C3 A9 in CP1252, which load would take for the UTF-8 form of "é",
            // so it is written as UTF-8 instead. "São" gives 53 E3 6F, which is not valid UTF-8,
            // and stays CP1252.
            if (toUnicode(b, "CP1252") == text && (ascii || !isValidUtf8(b)))
                return b;
        }
        return text.toUtf8();
    }

    // Reads again when another writer changed the file since.
    void refresh()
    {
        // A load replaces lines, so pointers and indexes into them do not survive this call.
        // Refresh first, then search.
        if (!(stampOf(fileName) == stamp))
            load();
    }

    // Visits the key lines of every section with this name, in file order.
    template <typename F>
    void forEachKey(const QString& section, F f) const
    {
        // Each header switches this on or off by name alone, which makes a section split in two
        // parts read as one. The callback returns true to go on and false to stop.
        bool in = false;
        for (qsizetype i = 0; i < lines.size(); ++i) {
            const Line& l = lines[i];
            if (l.kind == LineKind::Section)
                in = sameName(l.name, section);
            else if (in && l.kind == LineKind::Key && !f(i, l))
                return;
        }
    }

    // The result points into lines, so use it before the next load or save.
    const Line* find(const QString& section, const QString& key) const
    {
        const Line* found = nullptr;
        forEachKey(section, [&](qsizetype, const Line& l) {
            if (!sameName(l.name, key))
                return true;
            found = &l;
            return false;
        });
        return found;
    }

    // Takes the complete new content. The members change only after the write succeeded, so after
    // a failure lines and stamp still describe the earlier file.
    bool save(QList<Line> newLines)
    {
        QByteArray bytes = bom ? QByteArray("\xEF\xBB\xBF") : QByteArray();
        const QByteArray eol = crlf ? QByteArray("\r\n") : QByteArray("\n");
        for (Line& l : newLines) {
            if (!l.fromDisk) {
                l.raw = encode(l.text);
                l.fromDisk = true;
            }
            bytes += l.raw;
            bytes += eol;
        }
        if (!writeFileAtomic(fileName, bytes))
            return false;
        lines = std::move(newLines);
        exists = true;
        // Without the new stamp the next refresh would take this write for another program's and
        // load again.
        stamp = stampOf(fileName);
        return true;
    }
};

IniFile::IniFile(const QString& fileName)
    : d(std::make_unique<Data>())
{
    d->fileName = fileName;
    d->load();
}

IniFile::~IniFile() = default;

QString IniFile::fileName() const { return d->fileName; }

bool IniFile::fileExists() const
{
    d->refresh();
    return d->exists;
}

void IniFile::reload() { d->load(); }

QString IniFile::readString(const QString& section, const QString& key, const QString& def) const
{
    // A key with nothing after its '=' returns that empty value; def is only for a key that was
    // not found.
    d->refresh();
    const Line* l = d->find(section, key);
    return l ? l->value : def;
}

int IniFile::readInteger(const QString& section, const QString& key, int def) const
{
    int v = 0;
    return parseInteger(readString(section, key), &v) ? v : def;
}

bool IniFile::readBool(const QString& section, const QString& key, bool def) const
{
    int v = 0;
    return parseInteger(readString(section, key), &v) ? v != 0 : def;
}

double IniFile::readFloat(const QString& section, const QString& key, double def) const
{
    const QString s = readString(section, key);
    // One decimal separator, comma or point; grouping is not a float here.
    if (s.count(QLatin1Char(',')) + s.count(QLatin1Char('.')) > 1)
        return def;
    // "1.5" goes on as "1,5", the form handed to strToFloatBrDef. "1.234,5" has two separators and
    // already returned def.
    QString t = s;
    t.replace(QLatin1Char('.'), QLatin1Char(','));
    return strToFloatBrDef(t, def);
}

bool IniFile::writeString(const QString& section, const QString& key, const QString& value)
{
    // A line break, or a name that reads back as something else, would
    // change other keys of the file.
    const QString sec = section.trimmed();
    const QString k = key.trimmed();
    if (sec.isEmpty() || k.isEmpty() || hasLineBreak(section) || hasLineBreak(key)
        || hasLineBreak(value) || sec.contains(QLatin1Char(']')) || k.contains(QLatin1Char('='))
        || k.startsWith(QLatin1Char('[')) || k.startsWith(QLatin1Char(';')))
        return false;
    d->refresh();
    // Edits go to a copy, so a failed save leaves the object's own lines as they were.
    QList<Line> lines = d->lines;
    const QString v = value.trimmed();

    qsizetype existing = -1;
    // Finds the first copy of the key, the same one find returns, so a later read sees the new
    // value even when duplicates follow.
    d->forEachKey(sec, [&](qsizetype i, const Line& l) {
        if (!sameName(l.name, k))
            return true;
        existing = i;
        return false;
    });
    if (existing >= 0) {
        // The key keeps the spelling it has in the file: with "Porta = 1" there, writing 2 to
        // "PORTA" gives "Porta=2".
        lines[existing] = parseLine(lines[existing].name + QLatin1Char('=') + v);
        return d->save(lines);
    }

    // After the last key of the first section of that name, else a new section at the end.
    qsizetype insertAt = -1;
    // For [A], x=1, a blank line and [B], a new key of A gets index 2: after x=1 and before the
    // blank line. A section without keys takes it right below its header.
    bool in = false;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (lines[i].kind == LineKind::Section) {
            if (in)
                break;
            in = sameName(lines[i].name, sec);
            if (in)
                insertAt = i + 1;
        } else if (in && lines[i].kind == LineKind::Key) {
            insertAt = i + 1;
        }
    }
    if (insertAt < 0) {
        // Sets the new section off with a blank line, unless the file is empty or already ends in
        // one.
        if (!lines.isEmpty() && !lines.last().text.trimmed().isEmpty())
            lines.append(parseLine(QString()));
        lines.append(parseLine(QLatin1Char('[') + sec + QLatin1Char(']')));
        insertAt = lines.size();
    }
    lines.insert(insertAt, parseLine(k + QLatin1Char('=') + v));
    return d->save(lines);
}

bool IniFile::writeInteger(const QString& section, const QString& key, int value)
{
    return writeString(section, key, QString::number(value));
}

bool IniFile::writeBool(const QString& section, const QString& key, bool value)
{
    return writeString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

bool IniFile::sectionExists(const QString& section) const
{
    d->refresh();
    for (const Line& l : d->lines)
        if (l.kind == LineKind::Section && sameName(l.name, section))
            return true;
    return false;
}

bool IniFile::valueExists(const QString& section, const QString& key) const
{
    d->refresh();
    return d->find(section, key) != nullptr;
}

QStringList IniFile::readSections() const
{
    d->refresh();
    QStringList out;
    for (const Line& l : d->lines) {
        if (l.kind != LineKind::Section)
            continue;
        // The first spelling of a repeated section name is the one listed.
        if (!out.contains(l.name, Qt::CaseInsensitive))
            out << l.name;
    }
    return out;
}

QStringList IniFile::readSection(const QString& section) const
{
    QStringList out;
    // Going through readSectionValues leaves out repeated keys here too.
    for (const auto& kv : readSectionValues(section))
        out << kv.first;
    return out;
}

QList<QPair<QString, QString>> IniFile::readSectionValues(const QString& section) const
{
    d->refresh();
    QList<QPair<QString, QString>> out;
    QStringList seen;
    d->forEachKey(section, [&](qsizetype, const Line& l) {
        // Keeps the first of duplicate keys, so the list agrees with what readString returns.
        if (!seen.contains(l.name, Qt::CaseInsensitive)) {
            seen << l.name;
            out.append({l.name, l.value});
        }
        return true;
    });
    return out;
}

bool IniFile::eraseSection(const QString& section)
{
    d->refresh();
    QList<Line> lines;
    bool in = false;
    bool changed = false;
    for (const Line& l : d->lines) {
        if (l.kind == LineKind::Section)
            in = sameName(l.name, section);
        // The header has already set the flag, so it goes too, along with the comments and blank
        // lines up to the next section of another name.
        if (in)
            changed = true;
        else
            lines.append(l);
    }
    // With nothing to remove the file is not written, and the call still counts as a success.
    return !changed || d->save(lines);
}

bool IniFile::deleteKey(const QString& section, const QString& key)
{
    d->refresh();
    QList<Line> lines;
    bool in = false;
    bool changed = false;
    for (const Line& l : d->lines) {
        if (l.kind == LineKind::Section)
            in = sameName(l.name, section);
        // Only key lines match, so the header and comments stay even when the section is left
        // without keys.
        if (in && l.kind == LineKind::Key && sameName(l.name, key))
            changed = true; // every copy, so a duplicate does not surface
        else
            lines.append(l);
    }
    return !changed || d->save(lines);
}

} // namespace kv
