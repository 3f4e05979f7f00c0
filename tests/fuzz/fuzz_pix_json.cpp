// Pix JSON facade and schemas: any bytes as a provider's reply, read into
// the charge and problem messages and written back.
#include "pix/KvJSON.h"
#include "pix/KvPIXSchemasProblema.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString texto = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<int>(size));
    try {
        std::unique_ptr<TKvJSONObject> js(TKvJSONObject::Parse(texto));
        js->GetAsString(QStringLiteral("txid"));
        js->GetAsInteger(QStringLiteral("revisao"));
        js->GetAsJSONArray(QStringLiteral("pix"));
        js->ToJSON();
    } catch (const std::exception&) {
    }
    try {
        TKvPIXCobCompleta cob;
        cob.SetAsJSON(texto);
        TKvPIXCobCompleta copia;
        copia.SetAsJSON(cob.AsJSON());
    } catch (const std::exception&) {
    }
    try {
        TKvPIXProblema problema;
        problema.SetAsJSON(texto);
        problema.AsJSON();
    } catch (const std::exception&) {
    }
    return 0;
}
