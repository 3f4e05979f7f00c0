// Answers of the card libraries as their gateways keep them: any text as the
// numbered lines of a CliSiTef, D-TEF or TicketCar answer, and any bytes as
// the library's own field values, decoded into the response model
// (instalments, receipts, amounts, card data) and copied.
#include "tef/KvTEFCliSiTefComum.h"
#include "tef/KvTEFDCliDTEF.h"
#include "tef/KvTEFDTicketCar.h"

#include <cstddef>
#include <cstdint>
#include <exception>

using namespace kv::tef;

namespace {

void conferir(const TKvTEFResp& r)
{
    // No answer builds a plan longer than a two-digit count.
    if (r.Parcelas.size() > std::size_t(kMaxParcelasTEF))
        __builtin_trap();
    (void)r.TransacaoAprovada();
}

template <class R>
void decodificar(const QString& texto)
{
    try {
        R r;
        r.Conteudo.CarregarTexto(texto);
        r.ConteudoToProperty();
        conferir(r);
        R copia;
        copia.Assign(r);
        conferir(copia);
    } catch (const std::exception&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<int>(size));
    const QString texto = QString::fromLatin1(bytes);
    decodificar<TKvTEFDRespCliSiTef>(texto);
    decodificar<TKvTEFDRespCliDTEF>(texto);
    decodificar<TKvTEFDRespTicketCar>(texto);

    // The library's fields as it hands them over: two bytes of field code,
    // one of length, then the value; again and again.
    try {
        TKvTEFDRespCliSiTef r;
        int i = 0;
        while (i + 3 <= bytes.size()) {
            const int id = (uchar(bytes[i]) << 8 | uchar(bytes[i + 1])) % 5000;
            const int n = uchar(bytes[i + 2]);
            r.GravaInformacao(id, bytes.mid(i + 3, n));
            i += 3 + n;
        }
        r.ConteudoToProperty();
        conferir(r);
    } catch (const std::exception&) {
    }
    return 0;
}
