// Replies of the card-terminal service: any bytes read as a reply, and as
// a receipt copy of either kind, the way the dialogue reads them.
#include "payment/RespostaPinTef.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray corpo(reinterpret_cast<const char*>(data), qsizetype(size));
    const kv::pintef::TRespostaPinTef r = kv::pintef::LerResposta(corpo);
    if (!r.erro.isEmpty() && r.codigo != -1)
        __builtin_trap();
    for (int tipo : {121, 122})
        (void)kv::pintef::ExtrairComprovante(corpo, tipo);
    return 0;
}
