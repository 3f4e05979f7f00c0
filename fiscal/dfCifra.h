#pragma once
// Reversible cipher of the secrets the fiscal configuration keeps in its INI
// file and in memory (certificate password, CSC, proxy password). The same
// call enciphers and deciphers; the key stream is SHA-256 over the key and a
// block counter, so no two keys share a stream.
#include <QByteArray>
#include <QString>

namespace kv {

QByteArray StrCrypt(const QByteArray& dados, const QByteArray& chave);

// UTF-8 text enciphered and then base64-encoded, and back. An empty text
// stays empty; a value that is no base64 of ours deciphers to garbage, as any
// wrong key would.
QString CifrarParaIni(const QString& texto, const QByteArray& chave);
QString DecifrarDeIni(const QString& base64, const QByteArray& chave);

} // namespace kv
