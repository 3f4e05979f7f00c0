#include "core/CompararSenha.h"

#include <QCryptographicHash>

namespace kv {

bool senhasIguais(const QString& digitada, const QString& guardada)
{
    // Digests have a fixed length, so neither the length nor the first
    // differing character shows in the time taken.
    const QByteArray a = QCryptographicHash::hash(digitada.toUtf8(), QCryptographicHash::Sha256);
    const QByteArray b = QCryptographicHash::hash(guardada.toUtf8(), QCryptographicHash::Sha256);
    unsigned char diff = 0;
    for (int i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

} // namespace kv
