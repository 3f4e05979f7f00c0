/*
 * Converts the wallet, item, buyer, order and order-answer schemas of the Shipay Pix service to
 * and from JSON. For each schema DoWriteToJSon and DoReadFromJSon share the same key names, so a
 * key changed in one must change in the other. Composite schemas hand the same JSON object on to
 * their parts and lists, and derived ones run the base version before handling their own fields.
 * Status text goes through one table indexed by the enum. Date text, apart from discount dates, is
 * read by ShipayLerDataHora, which turns blank text into an invalid date and throws when no format
 * matches.
 */
#include "pix/KvShipaySchemas.h"

#include "pix/KvJSON.h"
#include "services/KvValidador.h"

namespace {

// Indexed directly by TShipayOrderStatus, so the order must follow the enum, with
// spsPartial_Refunded last. A status added to the enum needs its text at the same position here.
const char* const kStatus[] = {"", "pending", "pendingv", "approved", "cancelled", "expired", "refunded", "refund_pending",
                               "partial_refunded"};

// Date-only form used when writing due dates and discount dates, e.g. 2024-03-05.
const QString kFormaData = QStringLiteral("yyyy-MM-dd");

// Formats the clock fields the value already holds, with milliseconds, and adds the Z as plain
// text, e.g. 2024-03-05T14:30:00.000Z.
QString isoZ(const QDateTime& d) { return d.toString(QStringLiteral("yyyy-MM-ddThh:mm:ss.zzz")) + QLatin1Char('Z'); }

// Leaves the key out altogether when the date is invalid, which is how an unset date is
// represented in these schemas.
void dataSeDefinida(TKvJSONObject& js, const char* nome, const QDateTime& d)
{
    if (d.isValid())
        js.AddPair(QLatin1String(nome), isoZ(d));
}

// Lets the AssignSchema methods accept the general schema type and find out whether it is really a
// T.
template <class T>
const T* como(const TKvPIXSchema& s)
{
    // The pointer form of dynamic_cast yields null on a type mismatch instead of throwing, so
    // callers can test the result in an if and skip the copy.
    return dynamic_cast<const T*>(&s);
}

} // namespace

// The value is used as an array index with no range test, so s must be one of the statuses that
// kStatus covers.
QString ShipayOrderStatusToString(TShipayOrderStatus s) { return QLatin1String(kStatus[s]); }

// Reverse lookup in kStatus, ignoring case and surrounding spaces: " Approved " becomes "approved"
// and matches index 3. Blank and unknown texts both give spsNone, so a caller cannot tell them
// apart.
TShipayOrderStatus StringToShipayOrderStatus(const QString& s)
{
    const QString t = s.trimmed().toLower();
    if (t.isEmpty())
        return spsNone;
    // Starts at 1 because entry 0 is the empty text, already dealt with above.
    for (int i = 1; i <= spsPartial_Refunded; ++i)
        if (t == QLatin1String(kStatus[i]))
            return static_cast<TShipayOrderStatus>(i);
    return spsNone;
}

// Accepts either year-first text, passed to the ISO reader, or day-first text with slashes. The
// first four characters decide which path is taken.
QDateTime ShipayLerDataHora(const QString& s)
{
    const QString t = s.trimmed();
    // Blank text is not an error: callers get an invalid QDateTime, which they treat as "not set".
    if (t.isEmpty())
        return {};
    // A leading four-digit year selects the ISO reader: "2024-03-05" gives 2024, while
    // "05/03/2024" starts with "05/0", which toInt turns into 0. The digit tests are still needed
    // because toInt would also accept a sign, as in "+123".
    if (t.size() >= 4 && t.left(4).toInt() > 0 && t[0].isDigit() && t[1].isDigit() && t[2].isDigit() && t[3].isDigit())
        return KvLerISODateTime(t);
    // Day comes before month, so "05/03/2024 14:30" is 5 March and matches the third format.
    // fromString needs the whole text to fit, so a format without seconds does not accept text
    // that has them.
    for (const char* f : {"dd/MM/yyyy hh:mm:ss.zzz", "dd/MM/yyyy hh:mm:ss", "dd/MM/yyyy hh:mm", "dd/MM/yyyy", "dd/MM/yy"}) {
        const QDateTime d = QDateTime::fromString(t, QLatin1String(f));
        if (d.isValid())
            return d;
    }
    // Reached only by non-blank text that did not start with a year and fitted none of the formats
    // above.
    throw EKvPixException(QStringLiteral("'%1' is not a valid date and time").arg(t));
}

// ---------------------------------------------------------------- wallet

void TShipayWallet::Clear()
{
    Active = false;
    friendly_name.clear();
    logo.clear();
    minimum_payment = 0;
    pix_dict_key.clear();
    pix_psp.clear();
    wallet.clear();
    wallet_setting_id.clear();
    wallet_setting_name.clear();
}

bool TShipayWallet::IsEmpty() const
{
    // Active takes no part in the test, so a wallet where only that flag is set still counts as
    // empty.
    return friendly_name.isEmpty() && logo.isEmpty() && minimum_payment == 0 && pix_dict_key.isEmpty() && pix_psp.isEmpty() &&
           wallet.isEmpty() && wallet_setting_id.isEmpty() && wallet_setting_name.isEmpty();
}

// Copies field by field when s is a TShipayWallet; any other schema type leaves this object
// unchanged without an error. A new field has to be added here as well as in Clear, IsEmpty and
// the two JSON methods.
void TShipayWallet::AssignSchema(const TKvPIXSchema& s)
{
    if (auto* o = como<TShipayWallet>(s)) {
        Active = o->Active;
        friendly_name = o->friendly_name;
        logo = o->logo;
        minimum_payment = o->minimum_payment;
        pix_dict_key = o->pix_dict_key;
        pix_psp = o->pix_psp;
        wallet = o->wallet;
        wallet_setting_id = o->wallet_setting_id;
        wallet_setting_name = o->wallet_setting_name;
    }
}

void TShipayWallet::DoWriteToJSon(TKvJSONObject& js) const
{
    js.AddPair("Active", Active)
        .AddPair("friendly_name", friendly_name)
        .AddPair("logo", logo)
        .AddPair("minimum_payment", minimum_payment)
        .AddPair("pix_dict_key", pix_dict_key)
        .AddPair("pix_psp", pix_psp)
        .AddPair("wallet", wallet)
        .AddPair("wallet_setting_id", wallet_setting_id)
        .AddPair("wallet_setting_name", wallet_setting_name);
}

void TShipayWallet::DoReadFromJSon(TKvJSONObject& js)
{
    Active = js.GetAsBoolean("Active");
    friendly_name = js.GetAsString("friendly_name");
    logo = js.GetAsString("logo");
    // Money is read with GetAsCurrency here and in the other schemas, whereas plain quantities use
    // GetAsFloat.
    minimum_payment = js.GetAsCurrency("minimum_payment");
    pix_dict_key = js.GetAsString("pix_dict_key");
    pix_psp = js.GetAsString("pix_psp");
    wallet = js.GetAsString("wallet");
    wallet_setting_id = js.GetAsString("wallet_setting_id");
    wallet_setting_name = js.GetAsString("wallet_setting_name");
}

// ---------------------------------------------------------------- item

void TShipayItem::Clear()
{
    ean.clear();
    item_title.clear();
    quantity = 0;
    sku.clear();
    unit_price = 0;
    name.clear();
}

bool TShipayItem::IsEmpty() const
{
    return ean.isEmpty() && item_title.isEmpty() && quantity == 0 && sku.isEmpty() && unit_price == 0 && name.isEmpty();
}

// As with the wallet, a source of another type is ignored and the current item is kept.
void TShipayItem::AssignSchema(const TKvPIXSchema& s)
{
    if (auto* o = como<TShipayItem>(s)) {
        ean = o->ean;
        item_title = o->item_title;
        quantity = o->quantity;
        sku = o->sku;
        unit_price = o->unit_price;
        name = o->name;
    }
}

void TShipayItem::DoWriteToJSon(TKvJSONObject& js) const
{
    js.AddPair("ean", ean)
        .AddPair("item_title", item_title)
        .AddPair("quantity", quantity)
        .AddPair("sku", sku)
        .AddPair("unit_price", unit_price)
        .AddPair("name", name, false);
}

void TShipayItem::DoReadFromJSon(TKvJSONObject& js)
{
    ean = js.GetAsString("ean");
    item_title = js.GetAsString("item_title");
    // Quantity is a decimal number, not a count, so fractional amounts such as 0.5 are possible.
    quantity = js.GetAsFloat("quantity");
    sku = js.GetAsString("sku");
    unit_price = js.GetAsCurrency("unit_price");
    name = js.GetAsString("name");
}

// ---------------------------------------------------------------- buyer

void TShipayBuyer::Setcpf_cnpj(const QString& v)
{
    if (v == fCpfCnpj)
        return;
    // What gets checked and stored is the result of KvPixSoDigitos, not the text passed in, so the
    // getter may return something different from what the caller supplied.
    const QString d = KvPixSoDigitos(v);
    // An empty result skips validation, which lets a caller clear the document number. Otherwise
    // ValidarCNPJouCPF returns an error message, with empty meaning accepted.
    if (!d.isEmpty()) {
        const QString msg = ValidarCNPJouCPF(d);
        if (!msg.isEmpty())
            throw EKvPixException(msg);
    }
    // Assigned only after the check, so a rejected number throws and leaves the previous one in
    // place.
    fCpfCnpj = d;
}

// Follows the same pattern as Setcpf_cnpj: trim, validate unless blank, then store. A rejected
// address throws EKvPixException and the old value stays.
void TShipayBuyer::Setemail(const QString& v)
{
    if (v == fEmail)
        return;
    const QString t = v.trimmed();
    if (!t.isEmpty()) {
        const QString msg = ValidarEmail(t);
        if (!msg.isEmpty())
            throw EKvPixException(msg);
    }
    fEmail = t;
}

void TShipayBuyer::AssignSchema(const TKvPIXSchema& s)
{
    if (auto* o = como<TShipayBuyer>(s)) {
        // Copies the private fields directly, so the setters and their validation do not run
        // again.
        fCpfCnpj = o->fCpfCnpj;
        fEmail = o->fEmail;
        name = o->name;
        phone = o->phone;
    }
}

void TShipayBuyer::DoWriteToJSon(TKvJSONObject& js) const
{
    js.AddPair("cpf_cnpj", fCpfCnpj, false).AddPair("email", fEmail, false).AddPair("name", name).AddPair("phone", phone, false);
}

void TShipayBuyer::DoReadFromJSon(TKvJSONObject& js)
{
    // Fills the fields without going through the setters, so a document number or e-mail from JSON
    // is kept exactly as GetAsString returns it, with no validation or trimming.
    fCpfCnpj = js.GetAsString("cpf_cnpj");
    fEmail = js.GetAsString("email");
    name = js.GetAsString("name");
    phone = js.GetAsString("phone");
}

void TShipayOrderError::DoWriteToJSon(TKvJSONObject& js) const { js.AddPair("code", code).AddPair("message", message); }

void TShipayOrderError::DoReadFromJSon(TKvJSONObject& js)
{
    code = js.GetAsInteger("code");
    message = js.GetAsString("message");
}

// ---------------------------------------------------------------- order

void TShipayOrder::Clear()
{
    // The nested buyer and item list are emptied in place; they are members of the order and live
    // as long as it does.
    buyer.Clear();
    items.Clear();
    callback_url.clear();
    expiration = 0;
    order_ref.clear();
    fPixDictKey.clear();
    total = 0;
    fWallet.clear();
}

bool TShipayOrder::IsEmpty() const
{
    // An order counts as filled as soon as one part has content, including the nested buyer or a
    // single item.
    return buyer.IsEmpty() && items.IsEmpty() && callback_url.isEmpty() && expiration == 0 && order_ref.isEmpty() &&
           fPixDictKey.isEmpty() && total == 0 && fWallet.isEmpty();
}

// Besides a TShipayOrder itself this accepts classes derived from it, since dynamic_cast succeeds
// for those too. TShipayOrderDueDate relies on that to copy its order part.
void TShipayOrder::AssignSchema(const TKvPIXSchema& s)
{
    if (auto* o = como<TShipayOrder>(s)) {
        buyer.AssignSchema(o->buyer);
        items.Assign(o->items);
        callback_url = o->callback_url;
        expiration = o->expiration;
        order_ref = o->order_ref;
        fPixDictKey = o->fPixDictKey;
        total = o->total;
        fWallet = o->fWallet;
    }
}

void TShipayOrder::DoWriteToJSon(TKvJSONObject& js) const
{
    // The buyer and the items receive the same JSON object as the order's own pairs, through their
    // WriteToJSon rather than the Do method directly.
    buyer.WriteToJSon(js);
    items.WriteToJSon(js);
    js.AddPair("callback_url", callback_url, false);
    js.AddPair("expiration", expiration, false);
    js.AddPair("order_ref", order_ref);
    js.AddPair("pix_dict_key", fPixDictKey, false);
    js.AddPair("total", total);
    js.AddPair("wallet", fWallet);
}

void TShipayOrder::DoReadFromJSon(TKvJSONObject& js)
{
    buyer.ReadFromJSon(js);
    items.ReadFromJSon(js);
    callback_url = js.GetAsString("callback_url");
    expiration = js.GetAsInteger("expiration");
    order_ref = js.GetAsString("order_ref");
    fPixDictKey = js.GetAsString("pix_dict_key");
    total = js.GetAsCurrency("total");
    fWallet = js.GetAsString("wallet");
}

// ---------------------------------------------------------------- due date

void TShipayCalendar::DoWriteToJSon(TKvJSONObject& js) const
{
    // An unset due date is left out rather than written as empty text. The number of valid days
    // that follows does not depend on it.
    if (fVencimento.isValid())
        js.AddPair("due_date", fVencimento.toString(kFormaData));
    js.AddPair("days_valid_after_due", validadeAposVencimento);
}

void TShipayCalendar::DoReadFromJSon(TKvJSONObject& js)
{
    // Goes through the date-time reader so day-first text is accepted too; the time part is then
    // dropped. Blank text gives a null QDate, and unparseable day-first text throws before the
    // valid days are read.
    const QDateTime d = ShipayLerDataHora(js.GetAsString("due_date"));
    fVencimento = d.isValid() ? d.date() : QDate();
    validadeAposVencimento = js.GetAsInteger("days_valid_after_due");
}

void TShipayAmountDetailsValue::DoWriteToJSon(TKvJSONObject& js) const
{
    // With no modality chosen neither key is added, so a value left in valorPerc is not sent.
    if (modalidade == pvmNenhum)
        return;
    // The enum's integer value is what goes into the JSON and what the read method casts back.
    // Renumbering the enum would therefore change the message format.
    js.AddPair("modality", static_cast<int>(modalidade)).AddPair("value", valorPerc);
}

void TShipayAmountDetailsValue::DoReadFromJSon(TKvJSONObject& js)
{
    modalidade = static_cast<TKvPIXValoresModalidade>(js.GetAsInteger("modality"));
    valorPerc = js.GetAsCurrency("value");
}

// Same layout as TShipayAmountDetailsValue, but with the separate interest enum, whose numeric
// values are likewise the codes in the JSON.
void TShipayAmountDetailsInterest::DoWriteToJSon(TKvJSONObject& js) const
{
    if (modalidade == pjmNenhum)
        return;
    js.AddPair("modality", static_cast<int>(modalidade)).AddPair("value", valorPerc);
}

void TShipayAmountDetailsInterest::DoReadFromJSon(TKvJSONObject& js)
{
    modalidade = static_cast<TKvPIXJurosModalidade>(js.GetAsInteger("modality"));
    valorPerc = js.GetAsCurrency("value");
}

void TShipayAmountDiscountDate::DoWriteToJSon(TKvJSONObject& js) const
{
    js.AddPair("date", data.toString(kFormaData));
    js.AddPair("value", valorPerc, false);
}

void TShipayAmountDiscountDate::DoReadFromJSon(TKvJSONObject& js)
{
    // Discount dates use GetAsISODate instead of ShipayLerDataHora, so the day-first formats tried
    // there do not apply here.
    data = js.GetAsISODate("date");
    valorPerc = js.GetAsCurrency("value");
}

// Creates an entry of the Shipay type, hands it to the list and returns it for filling. Throws
// once Count() has reached Limite(); with a limit of 3, the fourth call fails and the list is
// unchanged.
TKvPIXSchema* TShipayAmountDiscountList::NewSchema()
{
    if (Count() >= Limite())
        throw EKvPixException(MensagemLimite());
    auto item = std::make_unique<TShipayAmountDiscountDate>();
    // The raw pointer must be taken before the move, because item is null afterwards. The list
    // owns the entry, so callers must not delete the returned pointer.
    TKvPIXSchema* p = item.get();
    AddSchema(std::move(item));
    return p;
}

TShipayAmountDetailsDiscount::TShipayAmountDetailsDiscount(const QString& ObjectName) : TKvPIXDesconto(ObjectName)
{
    // Swaps the list held by the base class for one that creates TShipayAmountDiscountDate
    // entries. NovaData and the JSON methods depend on this replacement.
    TrocarLista(std::make_unique<TShipayAmountDiscountList>());
}

TShipayAmountDiscountDate* TShipayAmountDetailsDiscount::NovaData()
{
    // The static_cast is valid only because the constructor installed a TShipayAmountDiscountList,
    // whose NewSchema creates exactly this type. Putting in another kind of list would break it.
    // The limit exception passes through to the caller.
    return static_cast<TShipayAmountDiscountDate*>(fLista->NewSchema());
}

void TShipayAmountDetailsDiscount::DoWriteToJSon(TKvJSONObject& js) const
{
    if (modalidade == pdmNenhum)
        return;
    js.AddPair("modality", static_cast<int>(modalidade));
    // Modalities above pdmPercentual carry one value; those up to it carry the list of dated
    // discounts. The test compares enum positions, so a new modality must be placed on the correct
    // side of pdmPercentual.
    if (modalidade > pdmPercentual)
        js.AddPair("value", valorPerc);
    else
        fLista->WriteToJSon(js);
}

void TShipayAmountDetailsDiscount::DoReadFromJSon(TKvJSONObject& js)
{
    // Modality has to be read first, since it decides whether the value or the list is taken from
    // the JSON. The part not chosen keeps whatever it held before.
    modalidade = static_cast<TKvPIXDescontoModalidade>(js.GetAsInteger("modality"));
    if (modalidade > pdmPercentual)
        valorPerc = js.GetAsCurrency("value");
    else
        fLista->ReadFromJSon(js);
}

void TShipayAmountDetails::AssignSchema(const TKvPIXSchema& s)
{
    // Each of the four parts does its own copy; a source of another type leaves them all as they
    // were.
    if (auto* o = como<TShipayAmountDetails>(s)) {
        discount.AssignSchema(o->discount);
        fine.AssignSchema(o->fine);
        interest.AssignSchema(o->interest);
        rebate.AssignSchema(o->rebate);
    }
}

void TShipayAmountDetails::DoWriteToJSon(TKvJSONObject& js) const
{
    discount.WriteToJSon(js);
    fine.WriteToJSon(js);
    interest.WriteToJSon(js);
    rebate.WriteToJSon(js);
}

void TShipayAmountDetails::DoReadFromJSon(TKvJSONObject& js)
{
    discount.ReadFromJSon(js);
    fine.ReadFromJSon(js);
    interest.ReadFromJSon(js);
    rebate.ReadFromJSon(js);
}

void TShipayOrderDueDate::Clear()
{
    TShipayOrder::Clear();
    amount_details.Clear();
    calendar.Clear();
}

// Extends the order's own test, so amount details or a calendar alone are enough to make it
// non-empty.
bool TShipayOrderDueDate::IsEmpty() const { return TShipayOrder::IsEmpty() && amount_details.IsEmpty() && calendar.IsEmpty(); }

void TShipayOrderDueDate::AssignSchema(const TKvPIXSchema& s)
{
    // The order part is copied first and has its own type check. If s is a plain TShipayOrder,
    // those fields are still taken over, while amount_details and calendar keep their present
    // contents.
    TShipayOrder::AssignSchema(s);
    if (auto* o = como<TShipayOrderDueDate>(s)) {
        amount_details.AssignSchema(o->amount_details);
        calendar.AssignSchema(o->calendar);
    }
}

void TShipayOrderDueDate::DoWriteToJSon(TKvJSONObject& js) const
{
    // The due-date parts are added to the same JSON object as the ordinary order fields, so this
    // message is the plain order plus its extra parts.
    TShipayOrder::DoWriteToJSon(js);
    amount_details.WriteToJSon(js);
    calendar.WriteToJSon(js);
}

void TShipayOrderDueDate::DoReadFromJSon(TKvJSONObject& js)
{
    TShipayOrder::DoReadFromJSon(js);
    amount_details.ReadFromJSon(js);
    calendar.ReadFromJSon(js);
}

// ---------------------------------------------------------------- answers

void TShipayOrderBase::DoWriteToJSon(TKvJSONObject& js) const
{
    js.AddPair("order_id", order_id).AddPair("status", ShipayOrderStatusToString(status));
}

void TShipayOrderBase::DoReadFromJSon(TKvJSONObject& js)
{
    order_id = js.GetAsString("order_id");
    // An unrecognised status does not stop the read; it becomes spsNone and the original text is
    // not kept.
    status = StringToShipayOrderStatus(js.GetAsString("status"));
}

void TShipayOrderCreated::Clear()
{
    TShipayOrderBase::Clear();
    deep_link.clear();
    expiration_date = QDateTime();
    pix_dict_key.clear();
    pix_psp.clear();
    qr_code.clear();
    qr_code_text.clear();
    wallet.clear();
}

bool TShipayOrderCreated::IsEmpty() const
{
    // Dates count as empty when they are invalid, matching the default QDateTime that Clear
    // assigns.
    return TShipayOrderBase::IsEmpty() && deep_link.isEmpty() && !expiration_date.isValid() && pix_dict_key.isEmpty() &&
           pix_psp.isEmpty() && qr_code.isEmpty() && qr_code_text.isEmpty() && wallet.isEmpty();
}

void TShipayOrderCreated::DoWriteToJSon(TKvJSONObject& js) const
{
    TShipayOrderBase::DoWriteToJSon(js);
    js.AddPair("deep_link", deep_link, false);
    js.AddPairISODateTime("expiration_date", expiration_date);
    js.AddPair("pix_dict_key", pix_dict_key, false)
        .AddPair("pix_psp", pix_psp, false)
        .AddPair("qr_code", qr_code)
        .AddPair("qr_code_text", qr_code_text)
        .AddPair("wallet", wallet);
}

void TShipayOrderCreated::DoReadFromJSon(TKvJSONObject& js)
{
    TShipayOrderBase::DoReadFromJSon(js);
    deep_link = js.GetAsString("deep_link");
    QString exp = js.GetAsString("expiration_date");
    // Brings both separators to one form: "2024-03-05T14:30:00" and "2024-03-05 14:30:00" each end
    // up with a T at index 10. A date alone has exactly 10 characters, so the length test below
    // leaves it untouched.
    exp.replace(QLatin1Char('T'), QLatin1Char(' '));
    exp = exp.trimmed();
    // "yyyy-mm-dd hh:nn:ss" back to the ISO reader, which takes either separator.
    if (exp.size() > 10)
        exp[10] = QLatin1Char('T');
    expiration_date = ShipayLerDataHora(exp);
    pix_dict_key = js.GetAsString("pix_dict_key");
    pix_psp = js.GetAsString("pix_psp");
    qr_code = js.GetAsString("qr_code");
    qr_code_text = js.GetAsString("qr_code_text");
    wallet = js.GetAsString("wallet");
}

void TShipayOrderInfo::Clear()
{
    TShipayOrderBase::Clear();
    items.Clear();
    // The chained assignment resets the three amounts together, as the last line does for the four
    // dates.
    balance = paid_amount = total_order = 0;
    external_id.clear();
    pix_psp.clear();
    wallet.clear();
    wallet_payment_id.clear();
    message.clear();
    created_at = expiration_date = payment_date = updated_at = QDateTime();
}

bool TShipayOrderInfo::IsEmpty() const
{
    return TShipayOrderBase::IsEmpty() && items.IsEmpty() && balance == 0 && external_id.isEmpty() && paid_amount == 0 &&
           pix_psp.isEmpty() && total_order == 0 && wallet.isEmpty() && wallet_payment_id.isEmpty() && message.isEmpty() &&
           !created_at.isValid() && !expiration_date.isValid() && !payment_date.isValid() && !updated_at.isValid();
}

void TShipayOrderInfo::DoWriteToJSon(TKvJSONObject& js) const
{
    TShipayOrderBase::DoWriteToJSon(js);
    items.WriteToJSon(js);
    // Balance is held in whole currency units but travels in hundredths, so 12.34 is written as
    // 1234. The paid amount and order total are written without scaling.
    js.AddPair("balance", balance * 100, false);
    js.AddPair("external_id", external_id, false);
    js.AddPair("paid_amount", paid_amount, false);
    js.AddPair("pix_psp", pix_psp, false);
    js.AddPair("total_order", total_order, false);
    js.AddPair("wallet", wallet);
    js.AddPair("wallet_payment_id", wallet_payment_id, false);
    js.AddPair("message", message, false);
    // The four dates use the millisecond form with a trailing Z, and unset ones are omitted.
    dataSeDefinida(js, "created_at", created_at);
    dataSeDefinida(js, "expiration_date", expiration_date);
    dataSeDefinida(js, "payment_date", payment_date);
    dataSeDefinida(js, "updated_at", updated_at);
}

void TShipayOrderInfo::DoReadFromJSon(TKvJSONObject& js)
{
    TShipayOrderBase::DoReadFromJSon(js);
    items.ReadFromJSon(js);
    // Undoes the scaling done on writing: 1234 becomes 12.34. The division is done on the float
    // value, then rounded by KvArredondarCurrency before being stored.
    balance = KvArredondarCurrency(js.GetAsFloat("balance") / 100);
    external_id = js.GetAsString("external_id");
    paid_amount = js.GetAsCurrency("paid_amount");
    pix_psp = js.GetAsString("pix_psp");
    total_order = js.GetAsCurrency("total_order");
    wallet = js.GetAsString("wallet");
    wallet_payment_id = js.GetAsString("wallet_payment_id");
    message = js.GetAsString("message");
    // Blank texts leave these dates invalid. A text that cannot be parsed throws, and the dates
    // after it are then not read, although the fields above already hold new values.
    created_at = ShipayLerDataHora(js.GetAsString("created_at"));
    expiration_date = ShipayLerDataHora(js.GetAsString("expiration_date"));
    payment_date = ShipayLerDataHora(js.GetAsString("payment_date"));
    updated_at = ShipayLerDataHora(js.GetAsString("updated_at"));
}

void TShipayOrderData::Clear()
{
    TShipayOrderBase::Clear();
    customer_id.clear();
    customer_name.clear();
    order_created_at = order_expiration_date = order_payment_date = order_updated_at = QDateTime();
    store_id.clear();
    store_name.clear();
    store_pos_id.clear();
    store_pos_name.clear();
    total_order = 0;
    wallet_payment_id.clear();
}

bool TShipayOrderData::IsEmpty() const
{
    return TShipayOrderBase::IsEmpty() && customer_id.isEmpty() && customer_name.isEmpty() && !order_created_at.isValid() &&
           !order_expiration_date.isValid() && !order_payment_date.isValid() && !order_updated_at.isValid() &&
           store_id.isEmpty() && store_name.isEmpty() && store_pos_id.isEmpty() && store_pos_name.isEmpty() &&
           total_order == 0 && wallet_payment_id.isEmpty();
}

void TShipayOrderData::AssignSchema(const TKvPIXSchema& s)
{
    if (auto* o = como<TShipayOrderData>(s)) {
        // The base fields order_id and status are copied here by hand, as the base version is not
        // called. A field added to TShipayOrderBase must be added here too.
        order_id = o->order_id;
        status = o->status;
        customer_id = o->customer_id;
        customer_name = o->customer_name;
        order_created_at = o->order_created_at;
        order_expiration_date = o->order_expiration_date;
        order_payment_date = o->order_payment_date;
        order_updated_at = o->order_updated_at;
        store_id = o->store_id;
        store_name = o->store_name;
        store_pos_id = o->store_pos_id;
        store_pos_name = o->store_pos_name;
        total_order = o->total_order;
        wallet_payment_id = o->wallet_payment_id;
    }
}

void TShipayOrderData::DoWriteToJSon(TKvJSONObject& js) const
{
    TShipayOrderBase::DoWriteToJSon(js);
    js.AddPair("customer_id", customer_id).AddPair("customer_name", customer_name);
    // Unset dates are omitted by explicit tests here, since these are written with
    // AddPairISODateTime and not through dataSeDefinida.
    if (order_created_at.isValid())
        js.AddPairISODateTime("order_created_at", order_created_at);
    if (order_expiration_date.isValid())
        js.AddPairISODateTime("order_expiration_date", order_expiration_date);
    if (order_payment_date.isValid())
        js.AddPairISODateTime("order_payment_date", order_payment_date);
    if (order_updated_at.isValid())
        js.AddPairISODateTime("order_updated_at", order_updated_at);
    js.AddPair("store_id", store_id)
        .AddPair("store_name", store_name)
        .AddPair("store_pos_id", store_pos_id)
        .AddPair("store_pos_name", store_pos_name)
        .AddPair("total_order", total_order)
        .AddPair("wallet_payment_id", wallet_payment_id);
}

void TShipayOrderData::DoReadFromJSon(TKvJSONObject& js)
{
    TShipayOrderBase::DoReadFromJSon(js);
    customer_id = js.GetAsString("customer_id");
    customer_name = js.GetAsString("customer_name");
    // Accepts the same formats as the other answers, so year-first and day-first texts may be
    // mixed within one record.
    order_created_at = ShipayLerDataHora(js.GetAsString("order_created_at"));
    order_expiration_date = ShipayLerDataHora(js.GetAsString("order_expiration_date"));
    order_payment_date = ShipayLerDataHora(js.GetAsString("order_payment_date"));
    order_updated_at = ShipayLerDataHora(js.GetAsString("order_updated_at"));
    store_id = js.GetAsString("store_id");
    store_name = js.GetAsString("store_name");
    store_pos_id = js.GetAsString("store_pos_id");
    store_pos_name = js.GetAsString("store_pos_name");
    total_order = js.GetAsCurrency("total_order");
    wallet_payment_id = js.GetAsString("wallet_payment_id");
}

void TShipayOrdersList::DoWriteToJSon(TKvJSONObject& js) const
{
    // These three are integers describing the result page; total is a number of records here, not
    // money as in TShipayOrder.
    js.AddPair("count", count).AddPair("offset", offset).AddPair("total", total);
    data.WriteToJSon(js);
}

void TShipayOrdersList::DoReadFromJSon(TKvJSONObject& js)
{
    count = js.GetAsInteger("count");
    offset = js.GetAsInteger("offset");
    total = js.GetAsInteger("total");
    // The list creates and fills its own entries from the same JSON object that held the counters.
    data.ReadFromJSon(js);
}
