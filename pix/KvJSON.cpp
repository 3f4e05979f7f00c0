/*
 * Builds and reads JSON messages through object and array wrappers over nlohmann trees. Text comes
 * in through one parser that limits the nesting and turns library errors into EKvJSONException,
 * and goes out through one compact writer. A wrapper either owns its tree or points at a node
 * inside another one, and it deletes the child wrappers it has handed out or taken over. Writers
 * copy content into the tree, while readers treat a missing member and a null one alike and differ
 * in what they do with a value of the wrong kind.
 */
#include "pix/KvJSON.h"

#include <QLocale>
#include <cmath>
#include <nlohmann/json.hpp>

namespace {

// nlohmann keeps keys and texts as UTF-8 std::string, which is what toStdString gives.
std::string K(const QString& s) { return s.toStdString(); }

// No provider's answer comes near this; a deeper document would only serve
// to exhaust the stack in the recursive copies and destruction of the tree.
constexpr int kProfundidadeMaxima = 64;

// Scans the raw text once, without recursion, before a tree exists. Brackets inside strings do not
// count: {"a":"[["} has depth 1. The 64th open level passes and the 65th throws. Unbalanced
// brackets are left for the parser to refuse.
void verificarProfundidade(const std::string& text)
{
    int profundidade = 0;
    bool emTexto = false, escape = false;
    for (char c : text) {
        if (emTexto) {
            // The character after a backslash is skipped, so an escaped quote does not end the
            // string and an escaped backslash does not escape the quote that follows it.
            if (escape)
                escape = false;
            else if (c == '\\')
                escape = true;
            else if (c == '"')
                emTexto = false;
        } else if (c == '"') {
            emTexto = true;
        } else if (c == '{' || c == '[') {
            if (++profundidade > kProfundidadeMaxima)
                throw EKvJSONException(
                    QStringLiteral("JSON nested deeper than %1 levels").arg(kProfundidadeMaxima));
        } else if (c == '}' || c == ']') {
            --profundidade;
        }
    }
}

// The depth check has to come first, as the parse already builds the tree. Callers see one
// exception type for both failures, and an empty text is a failure here too.
TKvJSONValue parseText(const QString& text)
{
    const std::string utf8 = text.toStdString();
    verificarProfundidade(utf8);
    try {
        return TKvJSONValue::parse(utf8);
    } catch (const nlohmann::json::exception& e) {
        throw EKvJSONException(QString::fromUtf8(e.what()));
    }
}

QString dumpValue(const TKvJSONValue& v)
{
    // Bad UTF-8 in a value must not abort the whole message.
    return QString::fromStdString(v.dump(-1, ' ', false, TKvJSONValue::error_handler_t::replace));
}

// Reads a number at a fixed place. A text that ends too early gives a shorter part and so fails,
// with 0 as the result; passing nullptr for ok means the caller accepts that 0.
int digitsAt(const QString& s, int pos, int len, bool* ok)
{
    const QString part = s.mid(pos, len);
    bool good = part.size() == len;
    int v = good ? part.toInt(&good) : 0;
    if (ok)
        *ok = good;
    return good ? v : 0;
}

} // namespace

// Scales, rounds halves away from zero and scales back: 1.23456 becomes 12345.6, then 12346, then
// 1.2346.
double KvArredondarCurrency(double v) { return std::round(v * 10000.0) / 10000.0; }

// Expects the layout yyyy-MM-ddThh:mm:ss.zzz by position; the separators themselves are not
// checked. The date part is required, but a missing or unreadable time part counts as 0, so a bare
// "2024-03-05" reads as midnight of that day.
QDateTime KvLerISODateTime(const QString& s)
{
    bool okY, okM, okD;
    const int y = digitsAt(s, 0, 4, &okY), mo = digitsAt(s, 5, 2, &okM), d = digitsAt(s, 8, 2, &okD);
    if (!okY || !okM || !okD)
        throw EKvJSONException(QStringLiteral("'%1' is not a valid date and time").arg(s));
    const int h = digitsAt(s, 11, 2, nullptr), mi = digitsAt(s, 14, 2, nullptr), se = digitsAt(s, 17, 2, nullptr);
    QString msDigits;
    for (const QChar c : s.mid(20, 3)) {
        if (c.isDigit())
            msDigits += c;
        else
            break;
    }
    // The digits are a fraction of a second, so they are padded on the right: ".5" means 500 ms,
    // not 5.
    int ms = msDigits.isEmpty() ? 0 : msDigits.leftJustified(3, '0').toInt();
    const QDate date(y, mo, d);
    const QTime time(h, mi, se, ms);
    if (!date.isValid())
        throw EKvJSONException(QStringLiteral("'%1' is not a valid date and time").arg(s));
    // An impossible time such as 25:00:00 falls back to midnight, while an impossible date has
    // already thrown.
    return QDateTime(date, time.isValid() ? time : QTime(0, 0));
}

// ---------------------------------------------------------------- object

TKvJSONObject::TKvJSONObject() : fJSON(new TKvJSONValue(TKvJSONValue::object())), fOwner(true) {}

// Wraps a node that belongs to someone else, which must outlive this wrapper. With a null pointer
// it makes an empty object of its own, so fJSON is never null.
TKvJSONObject::TKvJSONObject(TKvJSONValue* AJSONObject) : fJSON(AJSONObject), fOwner(false)
{
    if (!fJSON) {
        fJSON = new TKvJSONValue(TKvJSONValue::object());
        fOwner = true;
    }
}

// Children go first, newest to oldest, because some of them point into the tree deleted after
// them.
TKvJSONObject::~TKvJSONObject()
{
    for (auto it = fChildren.rbegin(); it != fChildren.rend(); ++it)
        delete *it;
    if (fOwner)
        delete fJSON;
}

// The caller owns the result. Blank text gives an empty object, whereas the array version throws
// on it. The wrapper is created after the checks, so a failure leaves nothing to free.
TKvJSONObject* TKvJSONObject::Parse(const QString& AJSONString)
{
    if (AJSONString.trimmed().isEmpty())
        return new TKvJSONObject();
    TKvJSONValue v = parseText(AJSONString);
    if (!v.is_object())
        throw EKvJSONException(QStringLiteral("JSON text is not an object"));
    auto* o = new TKvJSONObject();
    *o->fJSON = std::move(v);
    return o;
}

QString TKvJSONObject::ToJSON() const { return dumpValue(*fJSON); }

// As in the other overloads, a name already present keeps its place and gets the new value; a new
// name goes to the end.
TKvJSONObject& TKvJSONObject::AddPair(const QString& AName, bool AValue)
{
    (*fJSON)[K(AName)] = AValue;
    return *this;
}

TKvJSONObject& TKvJSONObject::AddPair(const QString& AName, const QString& AValue, bool AddEmpty)
{
    if (!AValue.isEmpty() || AddEmpty)
        (*fJSON)[K(AName)] = AValue.toStdString();
    return *this;
}

// Without this overload a string literal would pick the bool version, since a pointer converts to
// bool before it converts to QString.
TKvJSONObject& TKvJSONObject::AddPair(const QString& AName, const char* AValue, bool AddEmpty)
{
    return AddPair(AName, QString::fromUtf8(AValue), AddEmpty);
}

// For numbers, "empty" means 0: with AddEmpty false a 0 is not written, and an earlier value under
// that name stays.
TKvJSONObject& TKvJSONObject::AddPair(const QString& AName, int AValue, bool AddEmpty)
{
    if (AValue != 0 || AddEmpty)
        (*fJSON)[K(AName)] = AValue;
    return *this;
}

TKvJSONObject& TKvJSONObject::AddPair(const QString& AName, qint64 AValue, bool AddEmpty)
{
    if (AValue != 0 || AddEmpty)
        (*fJSON)[K(AName)] = static_cast<std::int64_t>(AValue);
    return *this;
}

TKvJSONObject& TKvJSONObject::AddPair(const QString& AName, double AValue, bool AddEmpty)
{
    // NaN counts as a value, not as empty; nlohmann writes it out as null.
    if (AValue != 0 || std::isnan(AValue) || AddEmpty)
        (*fJSON)[K(AName)] = AValue;
    return *this;
}

TKvJSONObject& TKvJSONObject::AddPair(const QString& AName, const QStringList& AValue)
{
    TKvJSONValue arr = TKvJSONValue::array();
    for (const QString& s : AValue)
        arr.push_back(s.toStdString());
    (*fJSON)[K(AName)] = std::move(arr);
    return *this;
}

// AValue must be a heap object that owns its tree and belongs to no other wrapper, because this
// object deletes it from now on. The tree gets a copy, so later changes made through AValue do not
// show up in this message.
TKvJSONObject& TKvJSONObject::AddPair(const QString& AName, TKvJSONArray* AValue, bool AddEmpty)
{
    if (!AValue)
        return *this;
    if (AValue->Count() == 0 && !AddEmpty)
        return *this; // nothing written: the caller keeps the wrapper
    // Copying comes before the takeover: if it throws, AValue still belongs to the caller.
    TKvJSONValue copy = parseText(AValue->ToJSON());
    (*fJSON)[K(AName)] = std::move(copy);
    AValue->SetOwnerJSON(true);
    Adopt(AValue);
    return *this;
}

// Same terms as for an array, but an empty object is always written, as {}.
TKvJSONObject& TKvJSONObject::AddPair(const QString& AName, TKvJSONObject* AValue)
{
    if (!AValue)
        return *this;
    TKvJSONValue copy = parseText(AValue->ToJSON());
    (*fJSON)[K(AName)] = std::move(copy);
    AValue->SetOwnerJSON(true);
    Adopt(AValue);
    return *this;
}

// Noon at UTC-3 is written as 15:00:00.000Z. An invalid value becomes an empty text, or no member
// at all with AddEmpty false.
TKvJSONObject& TKvJSONObject::AddPairISODateTime(const QString& AName, const QDateTime& AValue, bool AddEmpty)
{
    QString s;
    if (AValue.isValid())
        s = AValue.toUTC().toString(QStringLiteral("yyyy-MM-ddThh:mm:ss.zzz")) + QLatin1Char('Z');
    return AddPair(AName, s, AddEmpty);
}

TKvJSONObject& TKvJSONObject::AddPairISODate(const QString& AName, const QDate& AValue, bool AddEmpty)
{
    return AddPair(AName, AValue.isValid() ? AValue.toString(QStringLiteral("yyyy-MM-dd")) : QString(), AddEmpty);
}

// Midnight counts as not set, just like an invalid time, so 00:00:00 is never written.
TKvJSONObject& TKvJSONObject::AddPairISOTime(const QString& AName, const QTime& AValue, bool AddEmpty)
{
    const bool set = AValue.isValid() && AValue != QTime(0, 0);
    return AddPair(AName, set ? AValue.toString(QStringLiteral("hh:mm:ss")) : QString(), AddEmpty);
}

// The text is an object that holds the member under the same name, and only that member is taken:
// with the name "a", the text {"a":{"b":1}} writes {"b":1} under "a". Blank text, or an object
// without that name, writes {}.
TKvJSONObject& TKvJSONObject::AddPairJSONObject(const QString& AName, const QString& AJSONText)
{
    TKvJSONValue v = AJSONText.trimmed().isEmpty() ? TKvJSONValue::object() : parseText(AJSONText);
    if (!v.is_object())
        throw EKvJSONException(QStringLiteral("JSON text is not an object"));
    auto it = v.find(K(AName));
    (*fJSON)[K(AName)] = (it != v.end()) ? *it : TKvJSONValue::object();
    return *this;
}

// Unlike the object version, the whole text is the value, and blank text throws.
TKvJSONObject& TKvJSONObject::AddPairJSONArray(const QString& AName, const QString& AJSONText)
{
    TKvJSONValue v = parseText(AJSONText);
    if (!v.is_array())
        throw EKvJSONException(QStringLiteral("JSON text is not an array"));
    (*fJSON)[K(AName)] = std::move(v);
    return *this;
}

// The lookup the scalar readers share. The pointer leads into the tree, so use it before members
// are added: the ordered form keeps them in a vector that can move.
const TKvJSONValue* TKvJSONObject::GetAsValue(const QString& AName) const
{
    auto it = fJSON->find(K(AName));
    if (it == fJSON->end() || it->is_null())
        return nullptr;
    return &*it;
}

bool TKvJSONObject::ValueExists(const QString& AName) const { return GetAsValue(AName) != nullptr; }

bool TKvJSONObject::IsJSONArray(const QString& AName) const
{
    const auto* v = GetAsValue(AName);
    return v && v->is_array();
}

bool TKvJSONObject::IsJSONObject(const QString& AName) const
{
    const auto* v = GetAsValue(AName);
    return v && v->is_object();
}

// A value that is not a string comes back as its JSON text: 12 gives "12" and an object gives its
// compact form.
QString TKvJSONObject::GetAsString(const QString& AName) const
{
    const auto* v = GetAsValue(AName);
    if (!v)
        return {};
    if (v->is_string())
        return QString::fromStdString(v->get<std::string>());
    return dumpValue(*v);
}

// A number is true unless it is 0, but a string is true only if it reads "true" in any case, so
// the text "1" is false.
bool TKvJSONObject::GetAsBoolean(const QString& AName) const
{
    const auto* v = GetAsValue(AName);
    if (!v)
        return false;
    if (v->is_boolean())
        return v->get<bool>();
    if (v->is_number())
        return v->get<double>() != 0;
    if (v->is_string())
        return QString::fromStdString(v->get<std::string>()).trimmed().compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
    return false;
}

// Never throws for a value of the wrong kind. Fractions are cut towards zero, so 3.9 gives 3, but
// the text "3.9" is no whole number and gives 0.
qint64 TKvJSONObject::GetAsInt64(const QString& AName) const
{
    const auto* v = GetAsValue(AName);
    if (!v)
        return 0;
    if (v->is_number_integer())
        return v->get<std::int64_t>();
    if (v->is_number()) {
        // A figure no integer holds (or NaN) reads as 0, as a bad text does.
        const double d = std::trunc(v->get<double>());
        // The bounds lie just inside the 64-bit range, where the cast is defined; NaN fails both
        // comparisons.
        return d >= -9.2e18 && d <= 9.2e18 ? static_cast<qint64>(d) : 0;
    }
    if (v->is_string()) {
        bool ok = false;
        const qint64 r = QString::fromStdString(v->get<std::string>()).trimmed().toLongLong(&ok);
        return ok ? r : 0;
    }
    if (v->is_boolean())
        return v->get<bool>() ? 1 : 0;
    return 0;
}

int TKvJSONObject::GetAsInteger(const QString& AName) const { return static_cast<int>(GetAsInt64(AName)); }

// Stricter than the integer reader: a text that is not a number throws instead of giving 0, though
// a blank one still gives 0.
double TKvJSONObject::GetAsFloat(const QString& AName) const
{
    const auto* v = GetAsValue(AName);
    if (!v)
        return 0;
    if (v->is_number())
        return v->get<double>();
    if (v->is_string()) {
        const QString s = QString::fromStdString(v->get<std::string>()).trimmed();
        if (s.isEmpty())
            return 0;
        bool ok = false;
        // The C locale keeps the point as decimal mark whatever the station's settings, so "10.50"
        // gives 10.5.
        const double r = QLocale::c().toDouble(s, &ok);
        if (!ok)
            throw EKvJSONException(QStringLiteral("'%1' is not a valid floating point value").arg(s));
        return r;
    }
    return 0;
}

double TKvJSONObject::GetAsCurrency(const QString& AName) const { return KvArredondarCurrency(GetAsFloat(AName)); }

QDateTime TKvJSONObject::GetAsISODateTime(const QString& AName) const
{
    const QString s = GetAsString(AName);
    if (s.isEmpty())
        return {};
    return KvLerISODateTime(s);
}

// The whole text must be the date; one followed by a time throws. A missing or empty member gives
// an invalid QDate, so callers have to test for it.
QDate TKvJSONObject::GetAsISODate(const QString& AName) const
{
    const QString s = GetAsString(AName);
    if (s.isEmpty())
        return {};
    const QDate d = QDate::fromString(s, QStringLiteral("yyyy-MM-dd"));
    if (!d.isValid())
        throw EKvJSONException(QStringLiteral("'%1' is not a valid date").arg(s));
    return d;
}

QTime TKvJSONObject::GetAsISOTime(const QString& AName) const
{
    const QString s = GetAsString(AName);
    if (s.isEmpty())
        return {};
    // Cutting to eight characters drops a fraction or zone: "10:20:30.123Z" reads as 10:20:30.
    const QTime t = QTime::fromString(s.left(8), QStringLiteral("hh:mm:ss"));
    if (!t.isValid())
        throw EKvJSONException(QStringLiteral("'%1' is not a valid time").arg(s));
    return t;
}

// Day first and with dashes: "05-03-2024" is 5 March.
QDate TKvJSONObject::GetAsDateTimeBr(const QString& AName) const
{
    const QString s = GetAsString(AName);
    if (s.isEmpty())
        return {};
    const QDate d = QDate::fromString(s, QStringLiteral("dd-MM-yyyy"));
    if (!d.isValid())
        throw EKvJSONException(QStringLiteral("'%1' is not a valid date").arg(s));
    return d;
}

// A member that is not an array, even a single string, gives an empty list. Elements that are not
// strings come as JSON text, so a null becomes "null".
QStringList TKvJSONObject::GetAsSplitResult(const QString& AName) const
{
    const auto* v = GetAsValue(AName);
    QStringList r;
    if (!v || !v->is_array())
        return r;
    for (const auto& e : *v)
        r << (e.is_string() ? QString::fromStdString(e.get<std::string>()) : dumpValue(e));
    return r;
}

// The wrapper works on the node in this tree, so changes through it appear in this object's
// ToJSON. This object deletes it, so the caller must not. Finish with it before adding members
// here, as that can move the node.
TKvJSONObject* TKvJSONObject::GetAsJSONObject(const QString& AName)
{
    auto it = fJSON->find(K(AName));
    if (it == fJSON->end() || it->is_null())
        return nullptr;
    if (!it->is_object())
        throw EKvJSONException(QStringLiteral("Member %1 is not an object").arg(AName));
    auto* child = new TKvJSONObject(&*it);
    Adopt(child);
    return child;
}

// Reading can change the message: a missing or null member becomes an empty array, so the caller
// can add elements straight away. The object version returns nullptr there. The wrapper follows
// the same lifetime rules.
TKvJSONArray* TKvJSONObject::GetAsJSONArray(const QString& AName)
{
    auto it = fJSON->find(K(AName));
    if (it == fJSON->end() || it->is_null()) {
        (*fJSON)[K(AName)] = TKvJSONValue::array();
        // The insertion can move the members, so the old iterator is no longer usable.
        it = fJSON->find(K(AName));
    } else if (!it->is_array()) {
        throw EKvJSONException(QStringLiteral("Member %1 is not an array").arg(AName));
    }
    auto* child = new TKvJSONArray(&*it);
    Adopt(child);
    return child;
}

// ---------------------------------------------------------------- array

TKvJSONArray::TKvJSONArray() : fJSON(new TKvJSONValue(TKvJSONValue::array())), fOwner(true) {}

// Same ownership rule as for objects: a given node is borrowed, and a null pointer gives an empty
// array of its own.
TKvJSONArray::TKvJSONArray(TKvJSONValue* AJSONArray) : fJSON(AJSONArray), fOwner(false)
{
    if (!fJSON) {
        fJSON = new TKvJSONValue(TKvJSONValue::array());
        fOwner = true;
    }
}

TKvJSONArray::~TKvJSONArray()
{
    for (auto it = fChildren.rbegin(); it != fChildren.rend(); ++it)
        delete *it;
    if (fOwner)
        delete fJSON;
}

TKvJSONArray* TKvJSONArray::Parse(const QString& AJSONString)
{
    TKvJSONValue v = parseText(AJSONString);
    if (!v.is_array())
        throw EKvJSONException(QStringLiteral("JSON text is not an array"));
    auto* a = new TKvJSONArray();
    *a->fJSON = std::move(v);
    return a;
}

QString TKvJSONArray::ToJSON() const { return dumpValue(*fJSON); }

void TKvJSONArray::AddElement(const QString& AValue) { fJSON->push_back(AValue.toStdString()); }

// Blank text adds an empty object, so the count still grows by one.
void TKvJSONArray::AddElementJSONString(const QString& AValue)
{
    TKvJSONValue v = AValue.trimmed().isEmpty() ? TKvJSONValue::object() : parseText(AValue);
    if (!v.is_object())
        throw EKvJSONException(QStringLiteral("JSON text is not an object"));
    fJSON->push_back(std::move(v));
}

// Copies first, then takes AValue over, on the same terms as AddPair. A null pointer adds nothing.
void TKvJSONArray::AddElementJSON(TKvJSONObject* AValue)
{
    if (!AValue)
        return;
    fJSON->push_back(parseText(AValue->ToJSON()));
    AValue->SetOwnerJSON(true);
    fChildren.push_back(AValue);
}

// Empties the tree, not the child wrappers: those hold their own data and stay usable until this
// array is destroyed.
void TKvJSONArray::Clear() { fJSON->clear(); }

int TKvJSONArray::Count() const { return static_cast<int>(fJSON->size()); }

// Needed before each access, because nlohmann's operator[] on an array that can change does not
// refuse an index past the end but fills up with nulls.
void TKvJSONArray::CheckIndex(int AIndex) const
{
    if (AIndex < 0 || AIndex >= Count())
        throw EKvJSONException(QStringLiteral("List index out of bounds (%1)").arg(AIndex));
}

QString TKvJSONArray::GetItems(int AIndex) const
{
    CheckIndex(AIndex);
    const auto& e = (*fJSON)[static_cast<size_t>(AIndex)];
    return e.is_string() ? QString::fromStdString(e.get<std::string>()) : dumpValue(e);
}

// Gives a copy of the element, unlike GetAsJSONObject: changes to it do not reach the array, and
// it stays valid when the array grows. The array deletes it, and each call makes another one.
TKvJSONObject* TKvJSONArray::GetItemAsJSONObject(int AIndex)
{
    CheckIndex(AIndex);
    const auto& e = (*fJSON)[static_cast<size_t>(AIndex)];
    if (!e.is_object())
        throw EKvJSONException(QStringLiteral("Element %1 is not an object").arg(AIndex));
    auto* child = new TKvJSONObject();
    child->Json() = e;
    fChildren.push_back(child);
    return child;
}
