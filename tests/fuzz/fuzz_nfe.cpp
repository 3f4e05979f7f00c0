// NF-e / NFC-e reader: any text as the XML of one document.
#include "fiscal/dfExcecoes.h"
#include "fiscal/dfNFeR.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    kv::TNFe nfe;
    kv::TNFeR leitor(nfe);
    leitor.Leitor.setArquivo(QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size)));
    try {
        leitor.LerXml();
    } catch (const kv::EKvFiscalErro&) {
        // A missing Id or version, a malformed date: reported to the caller.
    }
    return 0;
}
