/*
 * Ties the fields of the payment messages to their JSON names and turns the API's code words into
 * enumeration values and back. The KV_MP_TEXTOS blocks define a text table for an enumeration plus
 * the two conversions over it, and the Membros methods pass that table to Codigo next to the
 * field. Nested messages and arrays go through Objeto and Lista without a name, because they were
 * given one when constructed. TMercadoPagoPaymentRequest also writes its JSON by hand, so its key
 * names stand in two places that must agree.
 */
#include "pix/KvMercadoPagoSchemas.h"

#include "pix/KvJSON.h"

using namespace MercadoPago;

namespace {
constexpr TKvEscrita SEMPRE = TKvEscrita::Sempre;
constexpr TKvEscrita SE_DEFINIDO = TKvEscrita::SeNaoVazio;
} // namespace

// Defines the list accessor and both conversions for one enumeration. The table opens with an
// empty text, so index 0 belongs to the None value and the first text listed gets 1. Both statics
// are built on first use, and t is static as well so that the pointer given to the list stays
// valid.
#define KV_MP_TEXTOS(Tipo, ...)                                                                                        \
    const TKvListaCodigos& Tipo##Lista()                                                                               \
    {                                                                                                                  \
        static const char* const t[] = {"", __VA_ARGS__};                                                              \
        static const TKvListaCodigos l{t, int(sizeof t / sizeof t[0]), {}};                                            \
        return l;                                                                                                      \
    }                                                                                                                  \
    QString Tipo##ToString(T##Tipo v) { return KvTextoCodigo(Tipo##Lista(), v); }                                     \
    T##Tipo StringTo##Tipo(const QString& s) { return static_cast<T##Tipo>(KvValorCodigo(Tipo##Lista(), s)); }

// The texts must stand in the order of the enumerators in the header, since the position is the
// value: "rejected" is entry 6 here, which is mpsRejected. The same word has another number in
// another list, as "rejected" is 3 among the refund statuses, so values must not be cast from one
// enumeration to the other.
KV_MP_TEXTOS(MercadoPagoPaymentStatus, "pending", "approved", "authorized", "in_process", "in_mediation", "rejected",
             "cancelled", "refunded", "charged_back")
KV_MP_TEXTOS(MercadoPagoPayerIdentificationType, "CPF", "CNPJ", "CUIT", "CUIL", "DNI", "CURP", "RFC", "CC", "RUT", "CI")
KV_MP_TEXTOS(MercadoPagoPayerEntityType, "individual", "association")
KV_MP_TEXTOS(MercadoPagoPayerType, "customer", "guest")
KV_MP_TEXTOS(MercadoPagoRefundSourceType, "admin", "collector", "bpp", "marketplace")
KV_MP_TEXTOS(MercadoPagoRefundStatus, "approved", "in_process", "rejected", "cancelled", "authorized")

#undef KV_MP_TEXTOS

void TMercadoPagoErrorCause::Membros(TKvMembros& m)
{
    m.Inteiro("code", code);
    m.Texto("description", description);
    m.Texto("data", data);
}

void TMercadoPagoError::Membros(TKvMembros& m)
{
    m.Texto("message", message);
    m.Texto("error", error);
    m.Inteiro("status", status);
    // The key comes from the array itself, which the header constructs with the name "cause".
    m.Lista(cause);
}

void TMercadoPagoPaymentPayerIdentification::Membros(TKvMembros& m)
{
    m.Codigo("type", type_, MercadoPagoPayerIdentificationTypeLista(), SE_DEFINIDO);
    m.Texto("number", number);
}

void TMercadoPagoPaymentPayer::Membros(TKvMembros& m)
{
    m.Texto("email", email);
    m.Codigo("entity_type", entity_type, MercadoPagoPayerEntityTypeLista(), SE_DEFINIDO);
    m.Codigo("type", type_, MercadoPagoPayerTypeLista(), SE_DEFINIDO);
    m.Texto("id", id, SE_DEFINIDO);
    m.Texto("first_name", firstName, SE_DEFINIDO);
    m.Texto("last_name", lastName, SE_DEFINIDO);
    m.Objeto(identification);
}

// A field added here also needs a line in DoWriteToJSon, which builds the outgoing object without
// going through this list.
void TMercadoPagoPaymentRequest::Membros(TKvMembros& m)
{
    m.Dinheiro("transaction_amount", transactionAmount, SE_DEFINIDO);
    m.Texto("description", description, SE_DEFINIDO);
    // Binds the raw field and not the paymentMethodID() getter, so an unset method is seen here as
    // empty and not as "pix".
    m.Texto("payment_method_id", fPaymentMethodID).contaVazio = false;
    m.Texto("date_of_expiration", dateExpiration, SE_DEFINIDO);
    m.Texto("authorization_code", authorizationCode, SE_DEFINIDO);
    m.Objeto(payer);
}

// Writes the body by hand so that the method goes out through the getter: with fPaymentMethodID
// empty, payment_method_id still carries "pix". The amount passes through KvArredondarCurrency
// first, so the double is rounded before it becomes JSON.
void TMercadoPagoPaymentRequest::DoWriteToJSon(TKvJSONObject& js) const
{
    js.AddPair("transaction_amount", KvArredondarCurrency(transactionAmount), false);
    js.AddPair("description", description, false);
    js.AddPair("payment_method_id", paymentMethodID());
    js.AddPair("date_of_expiration", dateExpiration, false);
    js.AddPair("authorization_code", authorizationCode, false);
    // The payer receives the parent object and adds itself under its own object name.
    payer.WriteToJSon(js);
}

// The base copy runs first and the method is set afterwards, so this assignment has the last word.
// Reading through the getter means a source with no method leaves the literal "pix" stored in the
// copy. A source of another type fails the cast and this step is skipped.
void TMercadoPagoPaymentRequest::AssignSchema(const TKvPIXSchema& ASource)
{
    TKvPIXSchemaTabela::AssignSchema(ASource);
    if (auto* o = dynamic_cast<const TMercadoPagoPaymentRequest*>(&ASource))
        fPaymentMethodID = o->paymentMethodID();
}

void TMercadoPagoPaymentTransactionData::Membros(TKvMembros& m)
{
    m.Texto("qr_code", qrcode, SE_DEFINIDO);
    m.Texto("qr_code_base64", qrcodeBase64, SE_DEFINIDO);
    m.Texto("ticket_url", ticketURL, SE_DEFINIDO);
}

void TMercadoPagoPointOfInteraction::Membros(TKvMembros& m)
{
    m.Texto("type", type_);
    m.Objeto(transactionData);
}

void TMercadoPagoRefundSource::Membros(TKvMembros& m)
{
    m.Texto("id", id, SE_DEFINIDO);
    m.Texto("name", name, SE_DEFINIDO);
    m.Codigo("type", type_, MercadoPagoRefundSourceTypeLista());
}

// The ids are 64-bit integers here, while TMercadoPagoPayment binds its own id as text.
void TMercadoPagoRefund::Membros(TKvMembros& m)
{
    m.Inteiro64("id", id);
    m.Inteiro64("payment_id", paymentId);
    m.Dinheiro("amount", amount);
    m.DataHora("date_created", dataCreated, SEMPRE);
    m.Texto("unique_sequence_number", uniqueSequenceNumber);
    m.Texto("refund_mode", refundMode);
    m.Dinheiro("adjustment_amount", adjustmentAmount);
    m.Codigo("status", status, MercadoPagoRefundStatusLista());
    m.Texto("reason", reason);
    m.Objeto(source);
}

void TMercadoPagoPayment::Membros(TKvMembros& m)
{
    m.Texto("id", id, SE_DEFINIDO);
    m.DataHora("date_created", dateCreated);
    m.DataHora("date_approved", dateApproved);
    m.DataHora("date_last_update", dateLastUpdate);
    m.DataHora("date_of_expiration", dateExpiration);
    m.Codigo("status", status, MercadoPagoPaymentStatusLista(), SE_DEFINIDO);
    m.Texto("status_detail", statusDetail, SE_DEFINIDO);
    m.Texto("currency_id", currencyId, SE_DEFINIDO);
    // A plain field, without the "pix" fallback that the request has.
    m.Texto("payment_method_id", paymentMethodID, SE_DEFINIDO);
    m.Dinheiro("transaction_amount", transactionAmount, SE_DEFINIDO);
    m.Dinheiro("transaction_amount_refunded", transactionAmountRefunded);
    m.Objeto(payer);
    m.Objeto(pointOfInteraction);
    m.Lista(refunds);
}

void TMercadoPagoConsultedPaymentsPaging::Membros(TKvMembros& m)
{
    m.Inteiro("total", total, SE_DEFINIDO);
    m.Inteiro("limit", limit, SE_DEFINIDO);
    m.Inteiro("offset", offset, SE_DEFINIDO);
}

void TMercadoPagoConsultedPayments::Membros(TKvMembros& m)
{
    m.Objeto(paging);
    m.Lista(results);
}

void TMercadoPagoRefundRequest::Membros(TKvMembros& m) { m.Dinheiro("amount", amount, SE_DEFINIDO); }

void TMercadoPagoPaymentUpdate::Membros(TKvMembros& m)
{
    m.DataHora("date_of_expiration", dateExpiration);
    m.Codigo("status", status, MercadoPagoPaymentStatusLista(), SE_DEFINIDO);
    m.Dinheiro("transaction_amount", transactionAmount, SE_DEFINIDO);
}
