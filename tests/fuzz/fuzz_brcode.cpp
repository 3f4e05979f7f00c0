// BR Code reader: any text as a payload read by a provider adapter, then
// written again, and the validity check over the same text.
#include "pix/KvPIXBRCode.h"

#include <cstddef>
#include <cstdint>
#include <exception>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString texto = QString::fromLatin1(reinterpret_cast<const char*>(data), static_cast<int>(size));
    try {
        TKvBRCode code;
        code.IgnoreErrors = true;
        code.SetAsString(texto);
        code.TransactionAmount();
        code.TxId();
        code.AsString();
    } catch (const std::exception&) {
    }
    CalcularCRC16BRCode(texto);
    // The check a provider's code goes through, on the text as a UTF-8
    // reader of the picture would give it.
    ValidarBRCode(texto);
    ValidarBRCode(QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<int>(size)));
    return 0;
}
