/*
 * Hides configuration secrets by XOR with a key stream, and wraps the result in base64 so that an
 * INI line can hold it; since reading back runs the same steps in reverse, both directions need
 * the same key bytes.
 */
#include "fiscal/dfCifra.h"

#include <openssl/evp.h>

namespace kv {

QByteArray StrCrypt(const QByteArray& dados, const QByteArray& chave)
{
    QByteArray r = dados;
    unsigned char bloco[EVP_MAX_MD_SIZE];
    unsigned int tamanho = 0;
    quint32 contador = 0;
    for (qsizetype i = 0; i < r.size(); ++i) {
        // Each digest yields 32 stream bytes: byte 32 gives pos 0 again and starts the second
        // block, hashed from the key followed by counter 1.
        const unsigned int pos = unsigned(i % 32);
        if (pos == 0) {
            QByteArray semente = chave;
            semente.append(reinterpret_cast<const char*>(&contador), sizeof contador);
            EVP_Digest(semente.constData(), size_t(semente.size()), bloco, &tamanho, EVP_sha256(), nullptr);
            ++contador;
        }
        r[i] = char(r[i] ^ char(bloco[pos]));
    }
    return r;
}

QString CifrarParaIni(const QString& texto, const QByteArray& chave)
{
    if (texto.isEmpty())
        return {};
    return QString::fromLatin1(StrCrypt(texto.toUtf8(), chave).toBase64());
}

QString DecifrarDeIni(const QString& base64, const QByteArray& chave)
{
    if (base64.isEmpty())
        return {};
    return QString::fromUtf8(StrCrypt(QByteArray::fromBase64(base64.toLatin1()), chave));
}

} // namespace kv
