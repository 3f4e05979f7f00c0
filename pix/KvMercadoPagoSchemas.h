/*
 * Declares the messages as classes with public fields over TKvPIXSchemaTabela, where the Membros
 * override of a class ties those fields to JSON. KV_MP_LISTA declares an enumeration with its text
 * list and conversions, and KV_MP_CLASSE declares the constructor and Membros for messages that
 * need nothing special. Messages used as a fixed child spell out their constructor instead, to
 * give the object name a default, so a parent can hold them as plain members. Arrays get their
 * JSON name where the parent declares them.
 */
#pragma once
// Messages of the Mercado Pago payments API: payment request and reply with
// payer, point of interaction and refunds, payment search, payment update,
// refund request and reply, and the error reply.
#include "pix/KvPIXSchemaTabela.h"

// The enumerations live in their own namespace: some of their value names
// are also Matera's. Code that uses them opens the namespace.
#define KV_MP_LISTA(Tipo, ...)                                                                                         \
    namespace MercadoPago {                                                                                            \
    enum T##Tipo : int { __VA_ARGS__ };                                                                                \
    }                                                                                                                  \
    using MercadoPago::T##Tipo;                                                                                        \
    const TKvListaCodigos& Tipo##Lista();                                                                              \
    QString Tipo##ToString(T##Tipo v);                                                                                 \
    T##Tipo StringTo##Tipo(const QString& s);

// The enumerators are numbered from 0 without gaps and index the text table built in the source
// file, so a new one must go at the same place in both. The using declaration in the macro brings
// out the type name alone; the values are reached through the type, as in
// TMercadoPagoPaymentStatus::mpsNone, or by opening the namespace.
KV_MP_LISTA(MercadoPagoPaymentStatus, mpsNone, mpsPending, mpsApproved, mpsAuthorized, mpsInProcess, mpsInMediation,
            mpsRejected, mpsCancelled, mpsRefunded, mpsChargedBack)
KV_MP_LISTA(MercadoPagoPayerIdentificationType, mitNone, mitCPF, mitCNPJ, mitCUIT, mitCUIL, mitDNI, mitCURP, mitRFC,
            mitCC, mitRUT, mitCI)
KV_MP_LISTA(MercadoPagoPayerEntityType, metNone, metIndividual, metAssociation)
KV_MP_LISTA(MercadoPagoPayerType, mptNone, mptCustomer, mptGuest)
KV_MP_LISTA(MercadoPagoRefundSourceType, mrtNone, mrtAdmin, mrtCollector, mrtBPP, mrtMarketplace)
KV_MP_LISTA(MercadoPagoRefundStatus, mrsNone, mrsApproved, mrsInProcess, mrsRejected, mrsCancelled, mrsAuthorized)

#undef KV_MP_LISTA

#define KV_MP_CLASSE(Nome)                                                                                             \
    KV_SCHEMA_CLASSE(Nome)                                                                                             \
    KV_SCHEMA_CONSTRUTOR(Nome, TKvPIXSchemaTabela)                                                                     \
protected:                                                                                                             \
    void Membros(TKvMembros& m) override;                                                                              \
                                                                                                                       \
public:

class TMercadoPagoErrorCause : public TKvPIXSchemaTabela {
    // The macro ends with a public label, so the fields that follow it are public although Membros
    // is protected.
    KV_MP_CLASSE(TMercadoPagoErrorCause)
    int code = 0;
    QString description, data;
};
using TMercadoPagoErrorCauseArray = TKvPIXSchemaTabelaArray<TMercadoPagoErrorCause>;

// Reply of a failed call: a general message and status, with the single causes in an array.
class TMercadoPagoError : public TKvPIXSchemaTabela {
    KV_MP_CLASSE(TMercadoPagoError)
    QString message, error;
    int status = 0;
    // The text is the JSON key of the array; Membros passes no other name for it.
    TMercadoPagoErrorCauseArray cause{QStringLiteral("cause")};
    // An error reply counts as present even when its fields are blank or zero, so code that tests
    // for emptiness does not pass over it.
    bool IsEmpty() const override { return false; }
};

// Document of the payer: a kind taken from a fixed list and its number as text, which keeps
// leading zeros.
class TMercadoPagoPaymentPayerIdentification : public TKvPIXSchemaTabela {
    KV_SCHEMA_CLASSE(TMercadoPagoPaymentPayerIdentification)
    explicit TMercadoPagoPaymentPayerIdentification(const QString& aObjectName = QStringLiteral("identification"))
        : TKvPIXSchemaTabela(aObjectName)
    {
        // Runs in this constructor and not in the base one, because only from here on do virtual
        // calls reach the overrides of this class. The field initialisers have already run by
        // then.
        Clear();
    }
    TMercadoPagoPayerIdentificationType type_ = TMercadoPagoPayerIdentificationType::mitNone;
    QString number;

protected:
    void Membros(TKvMembros& m) override;
};

// Payer shared by the request and by the payment reply; both hold it by value under the default
// name "payer".
class TMercadoPagoPaymentPayer : public TKvPIXSchemaTabela {
    KV_SCHEMA_CLASSE(TMercadoPagoPaymentPayer)
    explicit TMercadoPagoPaymentPayer(const QString& aObjectName = QStringLiteral("payer")) : TKvPIXSchemaTabela(aObjectName)
    {
        Clear();
    }
    QString email;
    TMercadoPagoPayerEntityType entity_type = TMercadoPagoPayerEntityType::metNone;
    TMercadoPagoPayerType type_ = TMercadoPagoPayerType::mptNone;
    QString id, firstName, lastName;
    // Default constructed, so it takes the object name "identification".
    TMercadoPagoPaymentPayerIdentification identification;

protected:
    void Membros(TKvMembros& m) override;
};

// Body of a payment; the method goes out as "pix" while none is given.
class TMercadoPagoPaymentRequest : public TKvPIXSchemaTabela {
    KV_MP_CLASSE(TMercadoPagoPaymentRequest)
    double transactionAmount = 0;
    QString description;
    // Falls back to "pix" while the field is empty, so setting an empty text restores the default
    // instead of clearing the method.
    QString paymentMethodID() const { return fPaymentMethodID.isEmpty() ? QStringLiteral("pix") : fPaymentMethodID; }
    void SetpaymentMethodID(const QString& v) { fPaymentMethodID = v; }
    // The expiration is text here and goes into the JSON as given, so the caller supplies it
    // already formatted; the payment and update messages use QDateTime for the same key.
    QString dateExpiration, authorizationCode;
    TMercadoPagoPaymentPayer payer;
    void DoWriteToJSon(TKvJSONObject& AJSon) const override;
    // Overridden because the method lives in a private field with a default, which the copy takes
    // over through the getter.
    void AssignSchema(const TKvPIXSchema& ASource) override;

private:
    // Holds what was set, empty meaning none; read it through paymentMethodID() to get the
    // default.
    QString fPaymentMethodID;
};

// The data a payer needs to pay: the code as text, the same as a base64 image, and a page address.
class TMercadoPagoPaymentTransactionData : public TKvPIXSchemaTabela {
    KV_SCHEMA_CLASSE(TMercadoPagoPaymentTransactionData)
    explicit TMercadoPagoPaymentTransactionData(const QString& aObjectName = QStringLiteral("transaction_data"))
        : TKvPIXSchemaTabela(aObjectName)
    {
        Clear();
    }
    QString qrcode, qrcodeBase64, ticketURL;

protected:
    void Membros(TKvMembros& m) override;
};

class TMercadoPagoPointOfInteraction : public TKvPIXSchemaTabela {
    KV_SCHEMA_CLASSE(TMercadoPagoPointOfInteraction)
    explicit TMercadoPagoPointOfInteraction(const QString& aObjectName = QStringLiteral("point_of_interaction"))
        : TKvPIXSchemaTabela(aObjectName)
    {
        Clear();
    }
    QString type_;
    // One level further down: the code text is reached as
    // pointOfInteraction.transactionData.qrcode from a payment.
    TMercadoPagoPaymentTransactionData transactionData;

protected:
    void Membros(TKvMembros& m) override;
};

// Who started the refund, with the kind taken from the refund source list.
class TMercadoPagoRefundSource : public TKvPIXSchemaTabela {
    KV_SCHEMA_CLASSE(TMercadoPagoRefundSource)
    explicit TMercadoPagoRefundSource(const QString& aObjectName = QStringLiteral("source")) : TKvPIXSchemaTabela(aObjectName)
    {
        Clear();
    }
    QString id, name;
    TMercadoPagoRefundSourceType type_ = TMercadoPagoRefundSourceType::mrtNone;

protected:
    void Membros(TKvMembros& m) override;
};

// One refund of a payment. It serves as an element of the refunds array in TMercadoPagoPayment,
// and paymentId refers back to the payment.
class TMercadoPagoRefund : public TKvPIXSchemaTabela {
    KV_MP_CLASSE(TMercadoPagoRefund)
    qint64 id = 0, paymentId = 0;
    double amount = 0;
    QDateTime dataCreated;
    QString uniqueSequenceNumber, refundMode;
    double adjustmentAmount = 0;
    TMercadoPagoRefundStatus status = TMercadoPagoRefundStatus::mrsNone;
    QString reason;
    TMercadoPagoRefundSource source;
};
using TMercadoPagoRefundArray = TKvPIXSchemaTabelaArray<TMercadoPagoRefund>;

// A payment as the API reports it, also used as the element of a search result.
class TMercadoPagoPayment : public TKvPIXSchemaTabela {
    KV_MP_CLASSE(TMercadoPagoPayment)
    QString id;
    QDateTime dateCreated, dateApproved, dateLastUpdate, dateExpiration;
    // mpsNone is 0 and has the empty text, so it stands for a status not given.
    TMercadoPagoPaymentStatus status = TMercadoPagoPaymentStatus::mpsNone;
    QString statusDetail, currencyId, paymentMethodID;
    double transactionAmount = 0, transactionAmountRefunded = 0;
    TMercadoPagoPaymentPayer payer;
    TMercadoPagoPointOfInteraction pointOfInteraction;
    // Starts empty; the element type must be declared above, since the array is held by value.
    TMercadoPagoRefundArray refunds{QStringLiteral("refunds")};
};
using TMercadoPagoPaymentArray = TKvPIXSchemaTabelaArray<TMercadoPagoPayment>;

// Position of a search result page: with total 45, limit 20 and offset 40, the page holds the last
// 5 payments.
class TMercadoPagoConsultedPaymentsPaging : public TKvPIXSchemaTabela {
    KV_SCHEMA_CLASSE(TMercadoPagoConsultedPaymentsPaging)
    explicit TMercadoPagoConsultedPaymentsPaging(const QString& aObjectName = QStringLiteral("paging"))
        : TKvPIXSchemaTabela(aObjectName)
    {
        Clear();
    }
    int total = 0, limit = 0, offset = 0;

protected:
    void Membros(TKvMembros& m) override;
};

// Search reply: the page position and the payments of that page, not of the whole search.
class TMercadoPagoConsultedPayments : public TKvPIXSchemaTabela {
    KV_MP_CLASSE(TMercadoPagoConsultedPayments)
    TMercadoPagoConsultedPaymentsPaging paging;
    TMercadoPagoPaymentArray results{QStringLiteral("results")};
};

class TMercadoPagoRefundRequest : public TKvPIXSchemaTabela {
    KV_MP_CLASSE(TMercadoPagoRefundRequest)
    double amount = 0;
};

// Carries the fields that an update may change; the three initial values stand for not given.
class TMercadoPagoPaymentUpdate : public TKvPIXSchemaTabela {
    KV_MP_CLASSE(TMercadoPagoPaymentUpdate)
    QDateTime dateExpiration;
    TMercadoPagoPaymentStatus status = TMercadoPagoPaymentStatus::mpsNone;
    double transactionAmount = 0;
};
