// Replies of the Matera, Mercado Pago and second-client providers: any bytes
// read into their message classes, written back and read again.
#include "pix/KvMercadoPagoSchemas.h"
#include "pix/KvSchemasMatera.h"
#include "pix/uVrixPix.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>

namespace {

// Reads one input as each provider message in turn, writes out what was understood and reads that
// text into a second object. The template holds this round trip for classes built from a name, and
// the entry point lists the classes with the name each is given. Nothing is compared: a refusal by
// exception ends only that class's trip, and the next one still runs.
template <class T>
void idaEVolta(const QString& texto, const QString& nome = {})
{
    try {
        T s(nome);
        s.SetAsJSON(texto);
        T copia(nome);
        copia.SetAsJSON(s.AsJSON());
        copia.AssignSchema(s);
        s.IsEmpty();
    } catch (const std::exception&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<int>(size));
    const QString texto = QString::fromUtf8(bytes);
    const QString data_ = QStringLiteral("data");
    idaEVolta<TMateraQRCodeResponse>(texto, data_);
    idaEVolta<TMateraAccountResponse>(texto, data_);
    idaEVolta<TMateraAliasResponseV2>(texto, data_);
    idaEVolta<TMateraAliasResponse>(texto);
    idaEVolta<TMateraRegisterAliasResponse>(texto, data_);
    idaEVolta<TMaterastatementResponse>(texto, data_);
    idaEVolta<TMateraBalanceResponse>(texto, data_);
    idaEVolta<TMateraRetiradaRequest>(texto);
    idaEVolta<TMateraCreateAccountTransactionRequest>(texto);
    idaEVolta<TMateraQRCodeRequest>(texto);
    idaEVolta<TMateraError>(texto, QStringLiteral("error"));
    try {
        // Makes the same trip by hand, without a name, AssignSchema or IsEmpty.
        TMateraTransactionResponseArray ts;
        ts.SetAsJSON(texto);
        TMateraTransactionResponseArray copia;
        copia.SetAsJSON(ts.AsJSON());
    } catch (const std::exception&) {
    }
    idaEVolta<TMercadoPagoPayment>(texto);
    idaEVolta<TMercadoPagoConsultedPayments>(texto);
    idaEVolta<TMercadoPagoRefund>(texto);
    idaEVolta<TMercadoPagoError>(texto);
    try {
        // These readers take the raw bytes, not the decoded text. They share one try, so each runs
        // only if those before it did not throw.
        VrixLerResposta<TRespCobGet>(bytes);
        VrixLerResposta<TRespPixGet>(bytes);
        VrixLerResposta<TRespPixPut>(bytes);
        VrixLerResposta<TRespLocGet>(bytes);
    } catch (const std::exception&) {
    }
    return 0;
}
