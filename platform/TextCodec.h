#pragma once
// Conversions between the program's Unicode text and the code pages that
// printers, files and peers use. Code page names: "CP1252", "CP850", "CP437",
// "CP860", "CP852", "UTF-8" (case-insensitive, "WINDOWS-1252" and the like
// accepted; glibc iconv does the work). A character the code page lacks
// becomes '?'; a byte the code page leaves undefined reads as the control
// character of the same value.
#include <QByteArray>
#include <QString>

namespace kv {

QByteArray fromUnicode(const QString& text, const QByteArray& codePage);
QString toUnicode(const QByteArray& bytes, const QByteArray& codePage);
bool isValidUtf8(const QByteArray& bytes);
// UTF-8 when the bytes are valid UTF-8 (a BOM is dropped), CP1252 otherwise.
QString decodeUtf8OrCp1252(const QByteArray& bytes);

} // namespace kv
