// The emission service's answer as the station reads it: any text as the
// returned XML, with or without a protocol, into the NF-e component and the
// approximate-tax text.
#include "fiscal/KvNFe.h"
#include "sale/RetornoNFCe.h"

#include <cstddef>
#include <cstdint>
#include <exception>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static kv::TKvNFe nfe;
    static const TTabelaIBPTVenda tabela = [] {
        TTabelaIBPTVenda t;
        t.Abrir();
        t.Adicionar({QStringLiteral("61091000"), 0, 0, 13.45, 18.0, 0, 15.45});
        t.Adicionar({QStringLiteral("04061010"), 0, 0, 10.0, 7.0, 2.0, 12.0});
        t.ChaveArquivo = QStringLiteral("FUZZ");
        return t;
    }();
    if (size == 0)
        return 0;
    // The first byte chooses a normal emission or an offline contingency.
    const QString protocolo = (data[0] & 1) ? QStringLiteral("135260000000001") : QString();
    const QString xml = QString::fromUtf8(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    try {
        CarregarRetornoNFCe(nfe, xml, protocolo, tabela);
    } catch (const std::exception&) {
        // A text that is no single NFC-e is reported to the caller.
    }
    return 0;
}
