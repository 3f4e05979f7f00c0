/*
 * Declares value objects for the gateway's JSON messages, which share one pattern: clear, test for
 * emptiness, read from and write to a TKvJSONObject. An order to be sent nests a buyer and an item
 * list, and its due-date form derives from it to add a calendar and amount details. Replies about
 * an order start from a common base holding the id and status, which the created, information and
 * list-row forms extend. Nested parts are held by value, so they live and die with the outer
 * object, and its Clear and IsEmpty have to take them in. The calendar and amount types reuse the
 * CobV schemas as storage and replace their JSON steps.
 */
#pragma once
// Messages of the Shipay wallet gateway: wallets, orders (with and without a
// due date), order information, order lists and errors.
#include "pix/KvPIXSchemasCobV.h"

// spsNone stands for "no status": TShipayOrderBase starts with it, Clear goes back to it and
// IsEmpty tests for it. A value added to this list also needs handling in both text conversions
// below.
enum TShipayOrderStatus { spsNone, spsPending, spsPendingV, spsApproved, spsCancelled, spsExpired, spsRefunded,
                          spsRefundPending, spsPartial_Refunded };

QString ShipayOrderStatusToString(TShipayOrderStatus s);
TShipayOrderStatus StringToShipayOrderStatus(const QString& s);
// ISO text when it starts with a year, else the lenient forms (dd/mm/yyyy...).
QDateTime ShipayLerDataHora(const QString& s);

// The object name defaults to empty here, unlike types that sit under a fixed key, such as
// TShipayBuyer with "buyer".
class TShipayWallet : public TKvPIXSchema {
public:
    explicit TShipayWallet(const QString& ObjectName = {}) : TKvPIXSchema(ObjectName) {}
    bool Active = false;
    QString friendly_name, logo;
    double minimum_payment = 0;
    QString pix_dict_key, pix_psp, wallet, wallet_setting_id, wallet_setting_name;
    void Clear() override;
    bool IsEmpty() const override;
    void AssignSchema(const TKvPIXSchema& s) override;
    void DoWriteToJSon(TKvJSONObject& js) const override;
    void DoReadFromJSon(TKvJSONObject& js) override;
    const char* ClassName() const override { return "TShipayWallet"; }
};
class TShipayWalletArray : public TKvPIXSchemaList<TShipayWallet> {
public:
    explicit TShipayWalletArray(const QString& ArrayName = QStringLiteral("wallets")) : TKvPIXSchemaList(ArrayName) {}
};

// quantity is a double, so a line can hold a fraction, such as 1.5 units at a unit_price of 10.00.
class TShipayItem : public TKvPIXSchema {
public:
    explicit TShipayItem(const QString& ObjectName = {}) : TKvPIXSchema(ObjectName) {}
    QString ean, item_title;
    double quantity = 0;
    QString sku;
    double unit_price = 0;
    QString name;
    void Clear() override;
    bool IsEmpty() const override;
    void AssignSchema(const TKvPIXSchema& s) override;
    void DoWriteToJSon(TKvJSONObject& js) const override;
    void DoReadFromJSon(TKvJSONObject& js) override;
    const char* ClassName() const override { return "TShipayItem"; }
};
class TShipayItemArray : public TKvPIXSchemaList<TShipayItem> {
public:
    explicit TShipayItemArray(const QString& ArrayName = QStringLiteral("items")) : TKvPIXSchemaList(ArrayName) {}
};

// cpf_cnpj and email are private and can be changed from outside only through their setters or by
// reading JSON, copying or clearing, while name and phone are plain fields. A buyer counts as
// filled as soon as one of the four has text.
class TShipayBuyer : public TKvPIXSchema {
public:
    explicit TShipayBuyer(const QString& ObjectName = QStringLiteral("buyer")) : TKvPIXSchema(ObjectName) {}
    QString cpf_cnpj() const { return fCpfCnpj; }
    void Setcpf_cnpj(const QString& v);
    QString email() const { return fEmail; }
    void Setemail(const QString& v);
    QString name, phone;
    void Clear() override { fCpfCnpj.clear(); fEmail.clear(); name.clear(); phone.clear(); }
    bool IsEmpty() const override { return fCpfCnpj.isEmpty() && fEmail.isEmpty() && name.isEmpty() && phone.isEmpty(); }
    void AssignSchema(const TKvPIXSchema& s) override;
    void DoWriteToJSon(TKvJSONObject& js) const override;
    void DoReadFromJSon(TKvJSONObject& js) override;
    const char* ClassName() const override { return "TShipayBuyer"; }

private:
    QString fCpfCnpj, fEmail;
};

// Either part is enough to make an error: code 0 with a message is not empty, and neither is a
// code without a message. Code that looks for an error should therefore ask IsEmpty instead of
// testing code alone.
class TShipayOrderError : public TKvPIXSchema {
public:
    explicit TShipayOrderError(const QString& ObjectName = {}) : TKvPIXSchema(ObjectName) {}
    int code = 0;
    QString message;
    void Clear() override { code = 0; message.clear(); }
    bool IsEmpty() const override { return code == 0 && message.isEmpty(); }
    void DoWriteToJSon(TKvJSONObject& js) const override;
    void DoReadFromJSon(TKvJSONObject& js) override;
    const char* ClassName() const override { return "TShipayOrderError"; }
};

class TShipayOrder : public TKvPIXSchema {
public:
    explicit TShipayOrder(const QString& ObjectName = {}) : TKvPIXSchema(ObjectName) {}
    TShipayBuyer buyer;
    TShipayItemArray items;
    QString callback_url;
    int expiration = 0;
    QString order_ref;
    QString pix_dict_key() const { return fPixDictKey; }
    // The key is kept exactly as given, with no trimming or change of case, unlike the wallet name
    // below. The comparison just skips an assignment that would change nothing.
    void Setpix_dict_key(const QString& v)
    {
        if (v != fPixDictKey)
            fPixDictKey = v;
    }
    double total = 0;
    QString wallet() const { return fWallet; }
    // The name is normalised on the way in, so " PIX " is stored as "pix". Compare wallet() with
    // lower-case text, or the match fails.
    void Setwallet(const QString& v) { fWallet = v.trimmed().toLower(); }
    void Clear() override;
    bool IsEmpty() const override;
    void AssignSchema(const TKvPIXSchema& s) override;
    void DoWriteToJSon(TKvJSONObject& js) const override;
    void DoReadFromJSon(TKvJSONObject& js) override;
    const char* ClassName() const override { return "TShipayOrder"; }

private:
    QString fPixDictKey, fWallet;
};

// Dates and their rules come from the CobV calendar base; the overrides here concern the JSON form
// alone, so Clear and IsEmpty remain the inherited ones.
class TShipayCalendar : public TKvPIXCalendarioCobVBase {
public:
    explicit TShipayCalendar(const QString& ObjectName = QStringLiteral("calendar")) : TKvPIXCalendarioCobVBase(ObjectName) {}
    void DoWriteToJSon(TKvJSONObject& js) const override;
    void DoReadFromJSon(TKvJSONObject& js) override;
};

// The object name has no default because one type serves two keys: TShipayAmountDetails creates it
// once as "fine" and once as "rebate".
class TShipayAmountDetailsValue : public TKvPIXModalidadeValor {
public:
    explicit TShipayAmountDetailsValue(const QString& ObjectName) : TKvPIXModalidadeValor(ObjectName) {}
    void DoWriteToJSon(TKvJSONObject& js) const override;
    void DoReadFromJSon(TKvJSONObject& js) override;
};
class TShipayAmountDetailsInterest : public TKvPIXJuros {
public:
    explicit TShipayAmountDetailsInterest(const QString& ObjectName = QStringLiteral("interest")) : TKvPIXJuros(ObjectName) {}
    void DoWriteToJSon(TKvJSONObject& js) const override;
    void DoReadFromJSon(TKvJSONObject& js) override;
};
// An entry is empty only if its date is invalid and its value is 0. A valid date with value 0 is
// thus kept as filled, and so is a value of 5 without a date.
class TShipayAmountDiscountDate : public TKvPIXDescontoDataFixa {
public:
    using TKvPIXDescontoDataFixa::TKvPIXDescontoDataFixa;
    // The value is optional here: a date alone is an entry.
    bool IsEmpty() const override { return !data.isValid() && valorPerc == 0; }
    void DoWriteToJSon(TKvJSONObject& js) const override;
    void DoReadFromJSon(TKvJSONObject& js) override;
};
// Holds TShipayAmountDiscountDate items under "fixed_date".
class TShipayAmountDiscountList : public TKvPIXDescontosDataFixa {
public:
    explicit TShipayAmountDiscountList(const QString& ArrayName = QStringLiteral("fixed_date")) : TKvPIXDescontosDataFixa(ArrayName) {}
    // Has to create the Shipay entry type: entries of the base type would bring the CobV JSON form
    // and its stricter rule for emptiness into this list.
    TKvPIXSchema* NewSchema() override;
};
class TShipayAmountDetailsDiscount : public TKvPIXDesconto {
public:
    explicit TShipayAmountDetailsDiscount(const QString& ObjectName = QStringLiteral("discount"));
    // A new fixed-date entry of the Shipay form.
    TShipayAmountDiscountDate* NovaData();
    void DoWriteToJSon(TKvJSONObject& js) const override;
    void DoReadFromJSon(TKvJSONObject& js) override;
};

// Groups the four adjustments to the amount of a due-date order. A part added here must also join
// Clear and IsEmpty, or old data survives a reuse and an object holding just that part passes for
// empty.
class TShipayAmountDetails : public TKvPIXSchema {
public:
    explicit TShipayAmountDetails(const QString& ObjectName = QStringLiteral("amount_details")) : TKvPIXSchema(ObjectName) {}
    TShipayAmountDetailsDiscount discount;
    TShipayAmountDetailsValue fine{QStringLiteral("fine")};
    TShipayAmountDetailsInterest interest;
    TShipayAmountDetailsValue rebate{QStringLiteral("rebate")};
    void Clear() override { discount.Clear(); fine.Clear(); interest.Clear(); rebate.Clear(); }
    bool IsEmpty() const override { return discount.IsEmpty() && fine.IsEmpty() && interest.IsEmpty() && rebate.IsEmpty(); }
    void AssignSchema(const TKvPIXSchema& s) override;
    void DoWriteToJSon(TKvJSONObject& js) const override;
    void DoReadFromJSon(TKvJSONObject& js) override;
    const char* ClassName() const override { return "TShipayAmountDetails"; }
};

// Buyer, items and the other order fields are inherited, so this can stand wherever a TShipayOrder
// reference is taken. The schema methods are overridden again because amount_details and calendar
// exist only at this level.
class TShipayOrderDueDate : public TShipayOrder {
public:
    explicit TShipayOrderDueDate(const QString& ObjectName = {}) : TShipayOrder(ObjectName) {}
    TShipayAmountDetails amount_details;
    TShipayCalendar calendar;
    void Clear() override;
    bool IsEmpty() const override;
    void AssignSchema(const TKvPIXSchema& s) override;
    void DoWriteToJSon(TKvJSONObject& js) const override;
    void DoReadFromJSon(TKvJSONObject& js) override;
    const char* ClassName() const override { return "TShipayOrderDueDate"; }
};

// Common part of the replies about one order. An id alone or a status alone makes it non-empty;
// derived types override both Clear and IsEmpty to account for their extra fields as well.
class TShipayOrderBase : public TKvPIXSchema {
public:
    explicit TShipayOrderBase(const QString& ObjectName = {}) : TKvPIXSchema(ObjectName) {}
    QString order_id;
    TShipayOrderStatus status = spsNone;
    void Clear() override { order_id.clear(); status = spsNone; }
    bool IsEmpty() const override { return order_id.isEmpty() && status == spsNone; }
    void DoWriteToJSon(TKvJSONObject& js) const override;
    void DoReadFromJSon(TKvJSONObject& js) override;
};

class TShipayOrderCreated : public TShipayOrderBase {
public:
    using TShipayOrderBase::TShipayOrderBase;
    QString deep_link;
    // A default QDateTime is invalid, which is how a missing date shows; test isValid() before
    // using it.
    QDateTime expiration_date;
    QString pix_dict_key, pix_psp, qr_code, qr_code_text, wallet;
    void Clear() override;
    bool IsEmpty() const override;
    void DoWriteToJSon(TKvJSONObject& js) const override;
    void DoReadFromJSon(TKvJSONObject& js) override;
    const char* ClassName() const override { return "TShipayOrderCreated"; }
};

// Amounts default to 0 and so cannot tell "absent" from a real zero, whereas the four dates can,
// since they start out invalid.
class TShipayOrderInfo : public TShipayOrderBase {
public:
    using TShipayOrderBase::TShipayOrderBase;
    TShipayItemArray items;
    double balance = 0;
    QString external_id;
    double paid_amount = 0;
    QString pix_psp;
    double total_order = 0;
    QString wallet, wallet_payment_id, message;
    QDateTime created_at, expiration_date, payment_date, updated_at;
    void Clear() override;
    bool IsEmpty() const override;
    void DoWriteToJSon(TKvJSONObject& js) const override;
    void DoReadFromJSon(TKvJSONObject& js) override;
    const char* ClassName() const override { return "TShipayOrderInfo"; }
};

// One row of TShipayOrdersList. It carries the same base as TShipayOrderInfo, but its date fields
// have an order_ prefix and it has no items, so the two are not interchangeable.
class TShipayOrderData : public TShipayOrderBase {
public:
    using TShipayOrderBase::TShipayOrderBase;
    QString customer_id, customer_name;
    QDateTime order_created_at, order_expiration_date, order_payment_date, order_updated_at;
    QString store_id, store_name, store_pos_id, store_pos_name;
    double total_order = 0;
    QString wallet_payment_id;
    void Clear() override;
    bool IsEmpty() const override;
    void AssignSchema(const TKvPIXSchema& s) override;
    void DoWriteToJSon(TKvJSONObject& js) const override;
    void DoReadFromJSon(TKvJSONObject& js) override;
    const char* ClassName() const override { return "TShipayOrderData"; }
};
class TShipayOrderDataArray : public TKvPIXSchemaList<TShipayOrderData> {
public:
    explicit TShipayOrderDataArray(const QString& ArrayName = QStringLiteral("data")) : TKvPIXSchemaList(ArrayName) {}
};

class TShipayOrdersList : public TKvPIXSchema {
public:
    explicit TShipayOrdersList(const QString& ObjectName = {}) : TKvPIXSchema(ObjectName) {}
    // These are stored figures, not computed from data: adding a row does not change count. An
    // offset beyond the last order can leave data without rows while total is 40, and the list is
    // then still not empty.
    int count = 0, offset = 0, total = 0;
    TShipayOrderDataArray data;
    void Clear() override { count = offset = total = 0; data.Clear(); }
    bool IsEmpty() const override { return count == 0 && offset == 0 && total == 0 && data.IsEmpty(); }
    void DoWriteToJSon(TKvJSONObject& js) const override;
    void DoReadFromJSon(TKvJSONObject& js) override;
    const char* ClassName() const override { return "TShipayOrdersList"; }
};
