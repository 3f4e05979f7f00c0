#pragma once
// INI files with the semantics the station's files were written for:
// sections and keys are case-insensitive, a missing file, section or key
// gives the caller's default, values are raw text (no quoting, no escapes)
// with the surrounding blanks trimmed and everything after the first '=',
// CRLF and LF both read, ';' starts a comment line, CP1252 and UTF-8 files
// both read correctly (each line on its own, so a mixed file does too). The first of duplicate keys wins, a section that
// appears twice reads as one, and lines before the first section are
// ignored. Reads notice when another program rewrote the file.
// Every write goes to disk at once (atomically) and keeps the other keys,
// sections and comments byte for byte, and the file's line ends. A written
// line is CP1252 in a file that has CP1252 lines, unless the text does not
// fit CP1252 (then UTF-8, so nothing turns into '?'); UTF-8 otherwise.
// Not thread-safe: one object per thread.
#include <QString>
#include <QStringList>
#include <QList>
#include <QPair>
#include <memory>

namespace kv {

class IniFile {
public:
    explicit IniFile(const QString& fileName);
    ~IniFile();
    IniFile(const IniFile&) = delete;
    IniFile& operator=(const IniFile&) = delete;

    QString fileName() const;
    bool fileExists() const;

    QString readString(const QString& section, const QString& key, const QString& def = {}) const;
    // Decimal or hexadecimal ("$1F", "0x1F") integer; anything else gives def.
    int readInteger(const QString& section, const QString& key, int def = 0) const;
    // True when the value reads as a non-zero integer; def when missing or not a number.
    bool readBool(const QString& section, const QString& key, bool def = false) const;
    // Decimal comma or point (one of them, no grouping); def when missing or not a number.
    double readFloat(const QString& section, const QString& key, double def = 0.0) const;

    // Each write returns false (and changes nothing on disk) when the file
    // cannot be written, or when a line break in any argument, a ']' in the
    // section or a '=' in the key would make the file read back differently.
    bool writeString(const QString& section, const QString& key, const QString& value);
    bool writeInteger(const QString& section, const QString& key, int value);
    bool writeBool(const QString& section, const QString& key, bool value); // "1" / "0"

    bool sectionExists(const QString& section) const;
    bool valueExists(const QString& section, const QString& key) const;
    QStringList readSections() const;                  // as written in the file
    QStringList readSection(const QString& section) const; // key names of a section
    QList<QPair<QString, QString>> readSectionValues(const QString& section) const;
    bool eraseSection(const QString& section);                 // every copy of it
    bool deleteKey(const QString& section, const QString& key); // every duplicate

    // Re-reads the file (another program may have written it).
    void reload();

private:
    struct Data;
    std::unique_ptr<Data> d;
};

} // namespace kv
