// Sale mirror journal: any bytes as the journal a stop left behind. The
// reader keeps whole records only, cuts the rest off the file, and what is
// appended next reads back after them.
#include "sale/DiarioVenda.h"

#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QTemporaryDir dir;
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    qint64 valido = -1;
    const std::vector<QByteArray> registros = TDiarioVenda::Registros(bytes, &valido);
    if (valido < 0 || valido > bytes.size())
        std::abort();
    const QString path = dir.filePath(QStringLiteral("espelho_venda.jnl"));
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        f.write(bytes);
    }
    TDiarioVenda diario(path);
    if (diario.Ler().size() != registros.size())
        std::abort();
    diario.Acrescentar({QByteArrayLiteral("depois")});
    TDiarioVenda outro(path);
    const std::vector<QByteArray> lidos = outro.Ler();
    if (lidos.size() != registros.size() + 1 || lidos.back() != QByteArrayLiteral("depois"))
        std::abort();
    return 0;
}
