/*
 * Keeps rows in memory, one typed column per field, and shows them through view_, a list of
 * storage row numbers chosen by the filter and ordered by the sort keys. Loads build a Storage and
 * its fields apart, and adopt swaps both in between the reset signals. Edits collect in buffer_
 * and reach the columns in post, which also places the row in the view; the navigation methods
 * post first. openLazily shows the head of a result while a thread reads the whole, and waitLoaded
 * joins that thread wherever all rows are needed. The same columns can be saved to a checksummed
 * local file.
 */
#include "platform/DataSet.h"
#include "platform/AtomicFile.h"

#include "platform/BrNumbers.h"
#include "platform/Database.h"

#include <QBuffer>
#include <QDataStream>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QMetaObject>
#include <algorithm>
#include <cstdlib>
#include <new>
#include <type_traits>
#include <thread>
#include <utility>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

namespace kv {

namespace {

constexpr qint64 kMsPerDay = 86400000;
constexpr char kMagic[4] = {'K', 'V', 'D', 'S'};
constexpr quint16 kVersion = 1;
// 4 bytes of magic, 2 of version, 2 of zero, 8 of payload length, 4 of payload checksum and 4 of
// header checksum.
constexpr int kHeaderSize = 24;

// How a column stores its values; several field types share one kind. Int holds integers as they
// are, booleans as 0 or 1, dates as a Julian day and date-times as packDateTime packs them, so
// integer order is also date order.
enum class Kind { Int, Real, Text, Bytes };

Kind kindOf(FieldType t)
{
    switch (t) {
    case FieldType::String: return Kind::Text;
    case FieldType::Float:
    case FieldType::Currency: return Kind::Real;
    case FieldType::Blob: return Kind::Bytes;
    case FieldType::Integer:
    case FieldType::Boolean:
    case FieldType::Date:
    case FieldType::DateTime: return Kind::Int;
    }
    return Kind::Text;
}

// Depends on String having the lowest value of the enum and Blob the highest. The numbers are
// written to saved files, so renumbering the types would change what existing files mean.
bool validType(int t) { return t >= int(FieldType::String) && t <= int(FieldType::Blob); }

// Currency is never chosen here: a money column arrives as Float until setType changes it. A
// driver type not listed is kept as text.
FieldType typeOfDriver(QMetaType t)
{
    switch (t.id()) {
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong: return FieldType::Integer;
    case QMetaType::Double:
    case QMetaType::Float: return FieldType::Float;
    case QMetaType::QDate: return FieldType::Date;
    case QMetaType::QDateTime: return FieldType::DateTime;
    case QMetaType::Bool: return FieldType::Boolean;
    case QMetaType::QByteArray: return FieldType::Blob;
    default: return FieldType::String;
    }
}

// Dates arrive as QDate/QDateTime, or as text from engines that keep them so
// (ISO) and from the operator (day first).
QDateTime parseDateTime(const QString& text)
{
    const QString s = text.trimmed();
    QDateTime d = QDateTime::fromString(s, Qt::ISODateWithMs);
    if (d.isValid())
        return d;
    // Each format must match the whole text, so their order only matters for speed. Day-first text
    // such as "05/03/2024 14:30" is read as 5 March.
    for (const char* f : {"yyyy-MM-dd hh:mm:ss.zzz", "yyyy-MM-dd hh:mm:ss", "yyyy-MM-dd hh:mm", "dd/MM/yyyy hh:mm:ss",
                          "dd/MM/yyyy hh:mm"}) {
        d = QDateTime::fromString(s, QString::fromLatin1(f));
        if (d.isValid())
            return d;
    }
    for (const char* f : {"yyyy-MM-dd", "dd/MM/yyyy"}) {
        const QDate dt = QDate::fromString(s, QString::fromLatin1(f));
        if (dt.isValid())
            return QDateTime(dt, QTime(0, 0));
    }
    // An invalid date-time tells convert to refuse the value.
    return {};
}

// Packs the date and time as they read on the clock and drops the zone; unpackDateTime gives them
// back as local time. Julian day 1 at one second past midnight packs to 86401000.
qint64 packDateTime(const QDateTime& d)
{
    return d.date().toJulianDay() * kMsPerDay + d.time().msecsSinceStartOfDay();
}

QDateTime unpackDateTime(qint64 v)
{
    qint64 jd = v / kMsPerDay;
    qint64 ms = v % kMsPerDay;
    // Division truncates toward zero, so a value before day 0 leaves a negative remainder. -1
    // gives day 0 and -1 ms, corrected to day -1 and 86399999 ms.
    if (ms < 0) {
        ms += kMsPerDay;
        --jd;
    }
    return QDateTime(QDate::fromJulianDay(jd), QTime::fromMSecsSinceStartOfDay(int(ms)));
}

// A QVariant that holds a null QString is not itself null in Qt 6, so such a text passes as a
// value and TextColumn marks it as kNullText.
bool isNullValue(const QVariant& v) { return !v.isValid() || v.isNull(); }

// A vector of plain values that grows with realloc. A long read grows its
// columns many times; realloc extends a block in place or lets the kernel
// move a large one, where std::vector copies into a new block and leaves
// the old one resident in the heap. Only what the columns use is here.
template <typename T>
class PodVector {
    // realloc, memcpy and memmove move the elements as bytes, without running any constructor or
    // destructor.
    static_assert(std::is_trivially_copyable_v<T>);

public:
    using iterator = T*;
    using const_iterator = const T*;

    PodVector() = default;
    PodVector(const PodVector& o) { append(o.p_, o.n_); }
    PodVector(PodVector&& o) noexcept
        : p_(std::exchange(o.p_, nullptr)), n_(std::exchange(o.n_, 0)), cap_(std::exchange(o.cap_, 0))
    {
    }
    // Taking the argument by value serves both copy and move assignment; the old block is freed
    // along with the parameter.
    PodVector& operator=(PodVector o) noexcept
    {
        std::swap(p_, o.p_);
        std::swap(n_, o.n_);
        std::swap(cap_, o.cap_);
        return *this;
    }
    ~PodVector() { std::free(p_); }

    std::size_t size() const { return n_; }
    bool empty() const { return n_ == 0; }
    T* data() { return p_; }
    const T* data() const { return p_; }
    T* begin() { return p_; }
    T* end() { return p_ + n_; }
    const T* begin() const { return p_; }
    const T* end() const { return p_ + n_; }
    T& operator[](std::size_t k) { return p_[k]; }
    const T& operator[](std::size_t k) const { return p_[k]; }
    T& back() { return p_[n_ - 1]; }
    const T& back() const { return p_[n_ - 1]; }

    // Allocates exactly what is asked, for callers that know the final size, while resize,
    // push_back and append add slack to spare later moves.
    void reserve(std::size_t n)
    {
        if (n > cap_)
            regrow(n);
    }
    // New values are zero, as std::vector's value-initialised ones.
    void resize(std::size_t n)
    {
        if (n > cap_)
            regrow(std::max(n, cap_ + cap_ / 2));
        if (n > n_)
            std::memset(static_cast<void*>(p_ + n_), 0, (n - n_) * sizeof(T));
        n_ = n;
    }
    void push_back(const T& v)
    {
        // The capacity starts at 16 and grows by half: 16, 24, 36, 54. The cost of moving is
        // thereby spread over many insertions.
        if (n_ == cap_)
            regrow(std::max<std::size_t>(16, cap_ + cap_ / 2));
        p_[n_++] = v;
    }
    void append(const T* first, std::size_t count)
    {
        // An empty source may have a null pointer, which memcpy must not be given; the copy
        // constructor of an empty vector comes through here.
        if (count == 0)
            return;
        if (n_ + count > cap_)
            regrow(std::max(n_ + count, cap_ + cap_ / 2));
        std::memcpy(static_cast<void*>(p_ + n_), first, count * sizeof(T));
        n_ += count;
    }
    // Closes the gap by moving the tail one place down and keeps the capacity. The returned
    // pointer is the element that followed, or end().
    T* erase(T* at)
    {
        std::memmove(static_cast<void*>(at), at + 1, std::size_t(end() - at - 1) * sizeof(T));
        --n_;
        return at;
    }
    void clear() { n_ = 0; }

private:
    void regrow(std::size_t cap)
    {
        void* p = std::realloc(p_, cap * sizeof(T));
        // A failed realloc leaves the old block allocated, and p_ and cap_ are not yet changed, so
        // the vector is still whole when this throws.
        if (!p)
            throw std::bad_alloc();
        p_ = static_cast<T*>(p);
        cap_ = cap;
    }

    T* p_ = nullptr;
    std::size_t n_ = 0;
    std::size_t cap_ = 0;
};

} // namespace

// Text values packed one after the other: Latin-1 (the store's texts are
// Portuguese) in one buffer, a value with a character beyond it kept as a
// QString aside. A QString per value would hold three to five times the
// text's own size (its header, UTF-16, the allocation).
// An empty text reads back empty, never null (a null text goes to the store
// as NULL); a null QString given as a value reads back null, as it was given.
namespace {
class TextColumn {
    // Two lengths no real text may reach serve as marks. With kWide, pos is an index into wide_
    // instead of a byte offset in latin_; with kNullText, pos has no meaning.
    static constexpr quint32 kWide = 0xFFFFFFFFu;
    static constexpr quint32 kNullText = 0xFFFFFFFEu;
    struct Slot {
        quint32 pos = 0;
        quint32 len = 0;
    };

public:
    // f gets a QLatin1StringView or a QStringView of the value.
    template <typename F>
    decltype(auto) visit(std::size_t r, F&& f) const
    {
        // f is compiled for both view types and must return the same type for each, because the
        // return type is deduced from all the branches. A view points into this column and ends
        // with the next change to it.
        const Slot& s = slots_[r];
        if (s.len == kWide)
            return f(QStringView(wide_[s.pos]));
        if (s.len == kNullText)
            return f(QLatin1StringView());
        // Never a null pointer for an empty text: the view would read as null.
        return f(s.len == 0 ? QLatin1StringView("") : QLatin1StringView(latin_.data() + s.pos, qsizetype(s.len)));
    }
    // Reserves slots only; the bytes of the texts are not known in advance.
    void reserve(std::size_t n) { slots_.reserve(n); }
    // A new slot is an empty text. Whether the row is null is kept in Column::null, not here.
    void emplace_back() { slots_.push_back({}); }
    void erase(std::size_t r)
    {
        // The old text is counted as garbage while its slot still describes it, so this must come
        // before the slot goes.
        release(r);
        slots_.erase(slots_.begin() + std::ptrdiff_t(r));
    }
    void clear(std::size_t r)
    {
        release(r);
        slots_[r] = {};
    }
    QString get(std::size_t r) const
    {
        return visit(r, [](auto v) { return v.toString(); });
    }
    void set(std::size_t r, QStringView v)
    {
        // May compact the buffers and so move their contents; the new position is taken only
        // afterwards.
        release(r);
        Slot& s = slots_[r];
        if (v.isNull()) {
            s.len = kNullText;
            return;
        }
        // Latin-1 codes equal the first 256 Unicode code points, so one byte per character loses
        // nothing. "ção" fits; a text with the euro sign, U+20AC, goes to wide_.
        const bool latin = std::all_of(v.begin(), v.end(), [](QChar c) { return c.unicode() < 0x100; });
        if (!latin) {
            s.pos = quint32(wide_.size());
            s.len = kWide;
            wide_.push_back(v.toString());
            return;
        }
        s.pos = quint32(latin_.size());
        s.len = quint32(v.size());
        latin_.resize(latin_.size() + std::size_t(v.size()));
        char* out = latin_.data() + s.pos;
        for (QChar c : v)
            *out++ = char(c.unicode());
    }
    // A UTF-8 text straight from the store, decoded into the Latin-1 buffer
    // while it fits there (Portuguese does); anything else is decoded whole.
    void setUtf8(std::size_t r, QByteArrayView v)
    {
        release(r);
        const std::size_t start = latin_.size();
        // The UTF-8 length is an upper bound, since a Latin-1 text never needs more bytes than its
        // UTF-8 form. The surplus is cut off after the loop.
        latin_.resize(start + std::size_t(v.size()));
        char* out = latin_.data() + start;
        const auto* p = reinterpret_cast<const uchar*>(v.data());
        const auto* end = p + v.size();
        while (p < end) {
            if (*p < 0x80) {
                *out++ = char(*p++);
            } else if ((*p == 0xC2 || *p == 0xC3) && p + 1 < end && (p[1] & 0xC0) == 0x80) {
                *out++ = char(((p[0] & 0x1F) << 6) | (p[1] & 0x3F));
                p += 2;
            } else {
                // Takes back the bytes decoded so far. The slot is emptied because release has
                // already counted the old value, and set calls release again, which would count it
                // twice.
                latin_.resize(start);
                slots_[r] = {};
                set(r, db::textFromSqlite(v));
                return;
            }
        }
        // Each two-byte sequence left one spare byte at the end.
        latin_.resize(std::size_t(out - latin_.data()));
        slots_[r] = {quint32(start), quint32(latin_.size() - start)};
    }
    // Expects a slot with no value of its own, since nothing is released here.
    void appendLatin(Slot& s, const char* p, quint32 n)
    {
        s.pos = quint32(latin_.size());
        s.len = n;
        latin_.append(p, n);
    }
    int compare(std::size_t a, std::size_t b, Qt::CaseSensitivity cs = Qt::CaseSensitive) const
    {
        // The nested visits cover each pairing of narrow and wide texts without building a
        // QString. Order is by character code, not by language rules, so "é" sorts after "z".
        return visit(a, [&](auto x) { return visit(b, [&](auto y) { return x.compare(y, cs); }); });
    }
    bool equals(std::size_t r, const TextColumn& o, std::size_t ro) const
    {
        return visit(r, [&](auto x) { return o.visit(ro, [&](auto y) { return x.compare(y) == 0; }); });
    }
    // A value of another column appended, as it is kept there.
    void pushFrom(const TextColumn& o, std::size_t r)
    {
        // Positions count within their own column's buffers, so a narrow or wide text must be
        // stored anew; only the null mark can be copied as a slot.
        emplace_back();
        const Slot& s = o.slots_[r];
        if (s.len == kWide)
            set(slots_.size() - 1, o.wide_[s.pos]);
        else if (s.len == kNullText)
            slots_.back() = s;
        else
            appendLatin(slots_.back(), o.latin_.data() + s.pos, s.len);
    }
    // The value as a QString: the one kept aside, or the Latin-1 text
    // written into a buffer of this thread that the next call reuses (no
    // allocation per value for filters scanning many rows).
    const QString* text(std::size_t r) const
    {
        const Slot& s = slots_[r];
        if (s.len == kWide)
            return &wide_[s.pos];
        static const QString nullText;
        if (s.len == kNullText)
            return &nullText;
        // One buffer serves the TextColumns of the whole thread, so a second call, even for
        // another column, can overwrite the first result. Comparing two fields this way needs a
        // copy of the first.
        thread_local QString buffer;
        // While latin_ has no block yet, its data pointer is null and the assigned text would be
        // null too; the check after it turns that into an empty text.
        buffer = QLatin1StringView(latin_.data() + s.pos, qsizetype(s.len));
        if (buffer.isNull())
            buffer = QLatin1StringView("");
        return &buffer;
    }

private:
    void release(std::size_t r)
    {
        // Space of a replaced value is taken back once it is most of the buffer.
        const Slot& s = slots_[r];
        if (s.len == kNullText)
            return;
        if (s.len == kWide) {
            // The text is freed at once, but the entry stays, because removing it would shift the
            // indexes held by other slots.
            wide_[s.pos] = QString();
            ++wideGarbage_;
        } else {
            garbage_ += s.len;
        }
        // Both tests must hold, so small columns are left alone and a large one is not rebuilt for
        // every change. With 70000 garbage bytes a buffer of 120000 is compacted, one of 200000 is
        // not.
        if ((garbage_ > 65536 && garbage_ > latin_.size() / 2) ||
            (wideGarbage_ > 4096 && wideGarbage_ > wide_.size() / 2))
            compact(r);
    }
    // Rewrites both buffers with the live texts alone and points each slot at its new place. skip
    // is the slot being replaced: its text is already counted as garbage, so it is emptied rather
    // than carried over.
    void compact(std::size_t skip)
    {
        PodVector<char> novo;
        // What is not garbage is live, so one allocation is enough.
        novo.reserve(latin_.size() - garbage_);
        std::vector<QString> largos;
        for (std::size_t k = 0; k < slots_.size(); ++k) {
            Slot& s = slots_[k];
            if (k == skip) {
                s = {};
                continue;
            }
            if (s.len == kNullText)
                continue;
            if (s.len == kWide) {
                largos.push_back(std::move(wide_[s.pos]));
                s.pos = quint32(largos.size() - 1);
                continue;
            }
            const quint32 pos = quint32(novo.size());
            novo.append(latin_.data() + s.pos, s.len);
            s.pos = pos;
        }
        latin_ = std::move(novo);
        wide_ = std::move(largos);
        garbage_ = 0;
        wideGarbage_ = 0;
    }

    PodVector<Slot> slots_;
    PodVector<char> latin_;
    std::vector<QString> wide_;
    // Bytes of latin_ that no slot uses any more; wideGarbage_ counts the emptied entries of wide_
    // in the same way.
    std::size_t garbage_ = 0;
    std::size_t wideGarbage_ = 0;
};
} // namespace

// Only the vector that matches kind is filled, and it has the same length as null. A null row
// keeps a zero or empty value there, so one row number indexes both.
struct DataSet::Column {
    Kind kind = Kind::Text;
    PodVector<qint64> i;
    PodVector<double> d;
    TextColumn s;
    std::vector<QByteArray> b;
    std::vector<bool> null;

    explicit Column(Kind k = Kind::Text) : kind(k) {}

    // Each row starts null in each column; whoever fills it stores the value and clears the flag.
    void pushNull()
    {
        null.push_back(true);
        switch (kind) {
        case Kind::Int: i.push_back(0); break;
        case Kind::Real: d.push_back(0); break;
        case Kind::Text: s.emplace_back(); break;
        case Kind::Bytes: b.emplace_back(); break;
        }
    }
    void erase(int row)
    {
        // The flag and the value must go together, or later rows would pair with a neighbour's
        // flag.
        null.erase(null.begin() + row);
        switch (kind) {
        case Kind::Int: i.erase(i.begin() + row); break;
        case Kind::Real: d.erase(d.begin() + row); break;
        case Kind::Text: s.erase(std::size_t(row)); break;
        case Kind::Bytes: b.erase(b.begin() + row); break;
        }
    }
    void reserve(std::size_t n)
    {
        null.reserve(n);
        switch (kind) {
        case Kind::Int: i.reserve(n); break;
        case Kind::Real: d.reserve(n); break;
        case Kind::Text: s.reserve(n); break;
        case Kind::Bytes: b.reserve(n); break;
        }
    }
};

// ids runs parallel to the columns. A row keeps its id when rows before it are removed and its
// number changes, which is what lets a bookmark find it again.
struct DataSet::Storage {
    std::vector<Column> cols;
    PodVector<Bookmark> ids;
    // Starts at 1 because a bookmark of 0 means no row.
    Bookmark nextId = 1;

    int rows() const { return int(ids.size()); }
    void pushRow()
    {
        for (Column& c : cols)
            c.pushNull();
        ids.push_back(nextId++);
    }
};

// The background half of openLazily. The worker writes storage, defs and
// error and touches nothing else; the owner reads them after joining.
struct DataSet::Loader {
    std::thread thread;
    // Set by the owner and read by the worker between rows.
    std::atomic<bool> cancel{false};
    // Tells a queued delivery whether the loader it was sent for is still the current one.
    quint64 generation = 0;
    // The caller's connection, not owned. takeLoaded reads through it when the worker failed, so
    // it must stay usable until the load has been taken or dropped.
    db::Connection* main = nullptr;
    QString sql;
    QVariantMap params;
    Storage storage;
    QVector<FieldDef> defs;
    QString error;
};

namespace {
// Also gives each worker's database connection a name that no other load in the process uses.
std::atomic<quint64> g_loaderSerial{0};
}

// ---- Field -----------------------------------------------------------------

QVariant Field::value() const { return ds_->value(index_); }

void Field::setValue(const QVariant& v) { ds_->setValue(index_, v); }

QString Field::text() const
{
    if (ds_->editing()) {
        // Display of a buffer value: same rules as stored ones.
        const QVariant v = ds_->value(index_);
        if (isNullValue(v))
            return {};
        if (type_ == FieldType::Float || type_ == FieldType::Currency)
            return displayFormat.isEmpty() ? floatToStrBr(v.toDouble()) : formatFloat(displayFormat, v.toDouble());
        if (type_ == FieldType::Date)
            return v.toDate().toString(QStringLiteral("dd/MM/yyyy"));
        if (type_ == FieldType::DateTime)
            return v.toDateTime().toString(QStringLiteral("dd/MM/yyyy hh:mm:ss"));
        return v.toString();
    }
    return ds_->recNo() < 0 ? QString() : ds_->text(ds_->recNo(), index_);
}

void Field::setType(FieldType t)
{
    if (t == type_)
        return;
    DataSet& ds = *ds_;
    // Rows still on their way carry the driver's type, so they have to be in before the column is
    // converted.
    ds.waitLoaded();
    // The buffer holds values converted for the old type.
    if (ds.editing())
        ds.cancel();
    const FieldType antigo = type_;
    DataSet::Column novo(kindOf(t));
    novo.reserve(std::size_t(ds.rowCount_));
    // The old values are read out before type_ changes, because stored() decodes a column by the
    // field's type.
    std::vector<QVariant> valores;
    valores.reserve(std::size_t(ds.rowCount_));
    for (int r = 0; r < ds.rowCount_; ++r)
        valores.push_back(ds.stored(r, index_));
    // convert() looks at type_, so the new type must be in place during the loop; the catch puts
    // the old one back.
    type_ = t;
    try {
        for (const QVariant& v : valores) {
            novo.pushNull();
            const QVariant c = ds.convert(index_, v);
            if (isNullValue(c))
                continue;
            const std::size_t r = novo.null.size() - 1;
            novo.null[r] = false;
            switch (novo.kind) {
            case Kind::Int:
                // Must encode as setStored does, since stored() decodes both.
                novo.i[r] = t == FieldType::Date       ? c.toDate().toJulianDay()
                            : t == FieldType::DateTime ? packDateTime(c.toDateTime())
                                                       : c.toLongLong();
                break;
            case Kind::Real: novo.d[r] = c.toDouble(); break;
            case Kind::Text: novo.s.set(r, c.toString()); break;
            case Kind::Bytes: novo.b[r] = c.toByteArray(); break;
            }
        }
    } catch (...) {
        type_ = antigo;
        throw;
    }
    emit ds.aboutToReset();
    // The column is exchanged only after every value converted, so a value the new type refuses
    // leaves the data as it was.
    ds.data_->cols[std::size_t(index_)] = std::move(novo);
    emit ds.resetDone();
}

// ---- DataSet ---------------------------------------------------------------

DataSet::DataSet(const QString& name, QObject* parent)
    : QObject(parent)
    , name_(name)
    , data_(std::make_unique<Storage>())
{
}

// The worker uses this object and the loader through plain pointers, so it has to end first.
DataSet::~DataSet() { dropLoader(); }

void DataSet::dropLoader()
{
    if (!loader_)
        return;
    // The worker looks at the flag once per row, so the join waits for what it is doing now, not
    // for the rest of the result.
    loader_->cancel = true;
    if (loader_->thread.joinable())
        loader_->thread.join();
    loader_.reset();
}

QString DataSet::prefix() const { return name_.isEmpty() ? QString() : name_ + QStringLiteral(": "); }

// A field's index is its position here and also the number of its column in Storage. Loads run
// this on a temporary DataSet, so the current fields stay until adopt.
void DataSet::resetFields(const QVector<FieldDef>& defs)
{
    fields_.clear();
    for (const FieldDef& d : defs) {
        auto f = std::make_unique<Field>();
        f->ds_ = this;
        f->name_ = d.name;
        f->type_ = d.type;
        f->size_ = d.size;
        f->displayFormat = d.displayFormat;
        f->index_ = int(fields_.size());
        fields_.push_back(std::move(f));
    }
}

// The single place where loaded data replaces the old. The callers build s and fields completely
// beforehand, so a failed read or conversion never reaches this point.
void DataSet::adopt(Storage&& s, std::vector<std::unique_ptr<Field>>&& fields)
{
    emit aboutToReset();
    // A pending edit belongs to the old rows and is dropped without being posted.
    buffer_.clear();
    fields_ = std::move(fields);
    // The fields were built by a temporary DataSet and still point to it.
    for (auto& f : fields_)
        f->ds_ = this;
    *data_ = std::move(s);
    rowCount_ = data_->rows();
    state_ = State::Browse;
    // Sort keys that the new fields no longer have are dropped.
    sortFields_.clear();
    QStringList kept;
    for (const QString& n : indexNames_.split(u';', Qt::SkipEmptyParts))
        if (const Field* f = findField(n.trimmed())) {
            sortFields_.push_back(f->index());
            kept << f->name();
        }
    indexNames_ = kept.join(u';');
    view_.clear();
    // Filter and sort are applied to the new rows before resetDone, so a listener never sees an
    // unfiltered state.
    view_.reserve(std::size_t(rowCount_));
    for (int r = 0; r < rowCount_; ++r)
        if (passes(r))
            view_.push_back(r);
    if (!sortFields_.empty())
        std::sort(view_.begin(), view_.end(), [this](int a, int b) { return compareRows(a, b) < 0; });
    cur_ = view_.empty() ? -1 : 0;
    eof_ = bof_ = false;
    emit resetDone();
    // Sent even when the number is unchanged, since the record under it is another one.
    emit currentChanged(cur_);
}

void DataSet::createDataSet(const QVector<FieldDef>& defs)
{
    dropLoader();
    loadError_.clear();
    // The temporary serves only to build the fields; the current table is untouched until adopt.
    DataSet tmp;
    tmp.resetFields(defs);
    Storage s;
    for (const auto& f : tmp.fields_)
        s.cols.emplace_back(kindOf(f->type()));
    adopt(std::move(s), std::move(tmp.fields_));
}

void DataSet::close()
{
    dropLoader();
    loadError_.clear();
    emit aboutToReset();
    buffer_.clear();
    fields_.clear();
    *data_ = Storage();
    rowCount_ = 0;
    view_.clear();
    // indexNames_ and the filter are kept, so a later load sorts by the same names again where the
    // new fields have them.
    sortFields_.clear();
    cur_ = -1;
    eof_ = bof_ = false;
    state_ = State::Inactive;
    emit resetDone();
    emit currentChanged(cur_);
}

void DataSet::emptyDataSet()
{
    if (!active())
        return;
    dropLoader();
    loadError_.clear();
    emit aboutToReset();
    buffer_.clear();
    state_ = State::Browse;
    // A fresh column of the same kind also gives back the memory of the old values.
    for (Column& c : data_->cols)
        c = Column(c.kind);
    // nextId is not reset, so a bookmark from before cannot match a row added later.
    data_->ids.clear();
    rowCount_ = 0;
    view_.clear();
    cur_ = -1;
    eof_ = bof_ = false;
    emit resetDone();
    emit currentChanged(cur_);
}

Field* DataSet::findField(const QString& name) const
{
    // Names compare without regard to case, and the first match wins if two columns share a name.
    for (const auto& f : fields_)
        if (f->name().compare(name, Qt::CaseInsensitive) == 0)
            return f.get();
    return nullptr;
}

Field& DataSet::fieldByName(const QString& name) const
{
    if (Field* f = findField(name))
        return *f;
    throw DataSetError(prefix() + QStringLiteral("Campo '") + name + QStringLiteral("' não encontrado"));
}

int DataSet::indexOrThrow(const QString& name) const { return fieldByName(name).index(); }

QStringList DataSet::fieldNames() const
{
    QStringList r;
    for (const auto& f : fields_)
        r << f->name();
    return r;
}

QVector<FieldDef> DataSet::fieldDefs() const
{
    QVector<FieldDef> r;
    for (const auto& f : fields_)
        r.append(FieldDef(f->name(), f->type(), f->size(), f->displayFormat));
    return r;
}

// ---- loading ----------------------------------------------------------------

void DataSet::open(db::Connection& c, const QString& sql, const QVariantMap& params)
{
    dropLoader();
    loadError_.clear();
    // Walked straight from the driver: no copy of the whole result first.
    db::Cursor cur = c.cursor(sql, params);
    // Read into a separate Storage: if the query or a row fails, the rows shown before are still
    // in place.
    Storage s;
    const QVector<FieldDef> defs = readCursor(cur, s, nullptr);
    DataSet tmp(name_);
    tmp.resetFields(defs);
    adopt(std::move(s), std::move(tmp.fields_));
}

// Fields from the driver's column types, then each row straight into the
// columns: one conversion per value, no row kept anywhere else on the way.
// 'raw' may store a value itself (true) and spare the QVariant.
template <typename Next, typename Value, typename Raw>
QVector<FieldDef> DataSet::readRows(const QVector<FieldDef>& defs, int sizeHint, Next next, Value value, Raw raw,
                                    Storage& s, const std::atomic<bool>* cancel)
{
    s = Storage();
    for (const FieldDef& d : defs)
        s.cols.emplace_back(kindOf(d.type));
    // A hint of 0 or less means the size is unknown, and the columns grow as they fill.
    if (sizeHint > 0)
        for (Column& c : s.cols)
            c.reserve(std::size_t(sizeHint));
    const int nf = int(defs.size());
    while (next()) {
        if (cancel && *cancel)
            break;
        // The row is added as all nulls, so a null value needs no more than being skipped below.
        s.pushRow();
        const std::size_t r = s.ids.size() - 1;
        for (int i = 0; i < nf; ++i) {
            Column& c = s.cols[std::size_t(i)];
            // True means the value is settled, whether it was stored or left null.
            if (raw(i, c, r, defs[i].type))
                continue;
            const QVariant v = value(i);
            if (isNullValue(v))
                continue;
            // The encodings here must match those in setStored and stored().
            switch (defs[i].type) {
            case FieldType::String: c.s.set(r, v.toString()); break;
            case FieldType::Integer: c.i[r] = v.toLongLong(); break;
            case FieldType::Boolean: c.i[r] = v.toBool() ? 1 : 0; break;
            case FieldType::Float:
            case FieldType::Currency: c.d[r] = v.toDouble(); break;
            case FieldType::Date: c.i[r] = v.toDate().toJulianDay(); break;
            case FieldType::DateTime: c.i[r] = packDateTime(v.toDateTime()); break;
            case FieldType::Blob: c.b[r] = v.toByteArray(); break;
            }
            c.null[r] = false;
        }
    }
    return defs;
}

QVector<FieldDef> DataSet::readQuery(QSqlQuery& q, Storage& s, const std::atomic<bool>* cancel)
{
    const QSqlRecord rec = q.record();
    QVector<FieldDef> defs;
    for (int i = 0; i < rec.count(); ++i)
        defs.append(FieldDef(rec.fieldName(i), typeOfDriver(rec.field(i).metaType())));
    // QSqlQuery::size() is -1 when the driver cannot tell, which readRows takes as no hint. The
    // raw function always declines, so each value goes through QVariant.
    return readRows(
        defs, q.size(), [&] { return q.next(); }, [&](int i) { return q.value(i); },
        [](int, Column&, std::size_t, FieldType) { return false; }, s, cancel);
}

QVector<FieldDef> DataSet::readCursor(db::Cursor& cur, Storage& s, const std::atomic<bool>* cancel)
{
    QVector<FieldDef> defs;
    for (int i = 0; i < cur.columnCount(); ++i)
        defs.append(FieldDef(cur.columnName(i), typeOfDriver(cur.columnType(i))));
    // Values the engine hands over as they are kept (SQLite) skip the
    // QVariant and, for texts, the detour through UTF-16.
    auto raw = [&cur](int i, Column& c, std::size_t r, FieldType t) {
        using K = db::Cursor::Raw::Kind;
        // Returning false sends the value down the QVariant way in readRows, which handles each
        // pairing of value and field type not taken here.
        const db::Cursor::Raw v = cur.raw(i);
        switch (v.kind) {
        case K::Driver: return false;
        // Handled: the row was added as null and stays so.
        case K::Null: return true;
        case K::Text:
            // A date kept as text, for example, needs conversion and is left to the QVariant.
            if (t != FieldType::String)
                return false;
            c.s.setUtf8(r, v.bytes);
            break;
        // SQLite types each value rather than the column, so an integer can turn up in a Float
        // field and is widened here.
        case K::Integer:
            if (t == FieldType::Integer)
                c.i[r] = v.i;
            else if (t == FieldType::Boolean)
                c.i[r] = v.i != 0 ? 1 : 0;
            else if (t == FieldType::Float || t == FieldType::Currency)
                c.d[r] = double(v.i);
            else
                return false;
            break;
        case K::Real:
            if (t != FieldType::Float && t != FieldType::Currency)
                return false;
            c.d[r] = v.d;
            break;
        case K::Blob:
            if (t != FieldType::Blob)
                return false;
            // Copies the bytes, so the column does not depend on the cursor once it moves on.
            c.b[r] = QByteArray(v.bytes.data(), v.bytes.size());
            break;
        }
        // Cleared only after a value was stored; the declined cases above leave the flag for
        // readRows.
        c.null[r] = false;
        return true;
    };
    defs = readRows(
        defs, 0, [&] { return cur.next(); }, [&](int i) { return cur.value(i); }, raw, s, cancel);
    cur.close(); // a cancelled read lets the connection go at once
    return defs;
}

void DataSet::loadFromQuery(QSqlQuery& q)
{
    dropLoader();
    loadError_.clear();
    Storage s;
    const QVector<FieldDef> defs = readQuery(q, s, nullptr);
    DataSet tmp(name_);
    tmp.resetFields(defs);
    adopt(std::move(s), std::move(tmp.fields_));
}

void DataSet::openLazily(db::Connection& c, const QString& sql, const QVariantMap& params, int firstRows)
{
    dropLoader();
    loadError_.clear();
    // A second connection to ":memory:" would open another, empty database, so such a result is
    // read whole on this one.
    const bool semSegunda = c.engine() == db::Engine::SQLite && c.settings().database == QLatin1String(":memory:");
    if (semSegunda || firstRows <= 0) {
        open(c, sql, params);
        return;
    }
    open(c, c.top(sql, firstRows), params);
    // Asking for 100 rows and getting 40 means the result is complete. Exactly 100 may have more
    // behind them, so the worker is started.
    if (rowCount_ < firstRows)
        return; // that was all of it

    auto ld = std::make_shared<Loader>();
    ld->generation = ++g_loaderSerial;
    ld->main = &c;
    // The worker reads the full query from its beginning, not just the remainder; takeLoaded
    // compares the heads and decides how to join them.
    ld->sql = sql;
    ld->params = params;
    loader_ = ld;
    // Copied so that the worker never touches the caller's connection object.
    const db::ConnectionSettings settings = c.settings();
    const quint64 geracao = ld->generation;
    // A plain pointer is enough: dropLoader and takeLoaded both join the thread before they let
    // the loader go.
    Loader* l = ld.get();
    ld->thread = std::thread([this, l, settings, geracao] {
        // An exception that left the thread function would end the program, so the text is kept
        // for takeLoaded.
        try {
            // Opened, used and closed inside the thread, as Qt allows a database connection only
            // in the thread that created it.
            db::Connection conn;
            conn.open(settings, QStringLiteral("kv-dataset-%1").arg(geracao));
            db::Cursor cur = conn.cursor(l->sql, l->params);
            l->defs = readCursor(cur, l->storage, &l->cancel);
        } catch (const std::exception& e) {
            l->error = QString::fromUtf8(e.what());
        }
        if (l->cancel)
            return;
        // Delivered on the dataset's thread; dropped when the dataset is gone
        // or has opened something else since.
        QMetaObject::invokeMethod(
            this,
            [this, geracao] {
                // Nothing is left to do when waitLoaded has already taken the result before this
                // call was delivered.
                if (loader_ && loader_->generation == geracao)
                    takeLoaded();
            },
            Qt::QueuedConnection);
    });
}

void DataSet::waitLoaded()
{
    takeLoaded();
    // The error stays set, so each later call throws it again until another open clears it.
    if (!loadError_.isEmpty())
        throw DataSetError(loadError_);
}

void DataSet::takeLoaded()
{
    if (!loader_)
        return;
    // loader_ is emptied before any signal is sent, so a listener that ends up in waitLoaded
    // returns at once instead of taking the load a second time.
    std::shared_ptr<Loader> ld = std::move(loader_);
    loader_.reset();
    if (ld->thread.joinable())
        ld->thread.join();
    if (!ld->error.isEmpty()) {
        // No second connection (or it failed): read on the caller's.
        try {
            // Blocks this thread for the whole read. Rows the worker had stored before failing do
            // no harm, as readRows starts with an empty Storage.
            db::Cursor cur = ld->main->cursor(ld->sql, ld->params);
            ld->defs = readCursor(cur, ld->storage, nullptr);
        } catch (const std::exception& e) {
            // Kept rather than thrown, because this also runs as a queued call with no caller to
            // catch it; waitLoaded throws it later.
            loadError_ = prefix() + QStringLiteral("Falha ao ler os dados: ") + QString::fromUtf8(e.what());
            return;
        }
    }
    Storage& s = ld->storage;
    // Rows can be appended column by column only if names and types agree; otherwise the full
    // result replaces everything.
    bool mesmosCampos = ld->defs.size() == fieldCount();
    for (int i = 0; mesmosCampos && i < fieldCount(); ++i)
        mesmosCampos = ld->defs[i].name == field(i)->name() && ld->defs[i].type == field(i)->type();
    if (!mesmosCampos) {
        DataSet tmp(name_);
        tmp.resetFields(ld->defs);
        adopt(std::move(s), std::move(tmp.fields_));
        return;
    }
    // The rows already shown are the head of the whole result when the
    // order is fixed; then the rest is one insert and the grid keeps its place.
    const int n0 = rowCount_;
    bool mesmaCabeca = s.rows() >= n0;
    for (int i = 0; mesmaCabeca && i < fieldCount(); ++i) {
        const Column& a = data_->cols[std::size_t(i)];
        const Column& b = s.cols[std::size_t(i)];
        for (int r = 0; mesmaCabeca && r < n0; ++r) {
            const auto k = std::size_t(r);
            // Null flags are compared first, and values only where neither is null. One difference
            // is enough to give up the append.
            mesmaCabeca = a.null[k] == b.null[k] &&
                          (a.null[k] || (a.kind == Kind::Int    ? a.i[k] == b.i[k]
                                         : a.kind == Kind::Real ? a.d[k] == b.d[k]
                                         : a.kind == Kind::Text ? a.s.equals(k, b.s, k)
                                                                : a.b[k] == b.b[k]));
        }
    }
    // With sort keys the new rows belong among the old ones, so this also takes the full rebuild.
    if (!mesmaCabeca || !sortFields_.empty()) {
        emit aboutToReset();
        // Only the record number is kept, so another row may be current afterwards.
        const int antes = cur_;
        data_->cols = std::move(s.cols);
        data_->ids.clear();
        // s.rows() counts ids, which were not moved out with the columns. Every row gets a new id,
        // so bookmarks set on the first rows stop being valid.
        for (int r = 0; r < s.rows(); ++r)
            data_->ids.push_back(data_->nextId++);
        rowCount_ = s.rows();
        view_.clear();
        for (int r = 0; r < rowCount_; ++r)
            if (passes(r))
                view_.push_back(r);
        if (!sortFields_.empty())
            std::sort(view_.begin(), view_.end(), [this](int a, int b) { return compareRows(a, b) < 0; });
        emit resetDone();
        // -2 is no record number, so setCurrent sees a change and sends currentChanged even for
        // the same position.
        cur_ = -2;
        setCurrent(std::max(antes, 0));
        return;
    }
    const int total = s.rows();
    for (int i = 0; i < fieldCount(); ++i) {
        Column& a = data_->cols[std::size_t(i)];
        Column& b = s.cols[std::size_t(i)];
        a.reserve(std::size_t(total));
        // With 100 rows shown and 2500 in the result, rows 100 to 2499 are copied and the first
        // 100 stay untouched.
        for (int r = n0; r < total; ++r) {
            const auto k = std::size_t(r);
            a.null.push_back(b.null[k]);
            switch (a.kind) {
            case Kind::Int: a.i.push_back(b.i[k]); break;
            case Kind::Real: a.d.push_back(b.d[k]); break;
            case Kind::Text: a.s.pushFrom(b.s, k); break;
            case Kind::Bytes: a.b.push_back(std::move(b.b[k])); break;
            }
        }
    }
    for (int r = n0; r < total; ++r)
        data_->ids.push_back(data_->nextId++);
    rowCount_ = total;
    std::vector<int> novas;
    for (int r = n0; r < total; ++r)
        if (passes(r))
            novas.push_back(r);
    // The filter hides all of them: storage has grown but the view has not, so there is nothing to
    // announce.
    if (novas.empty())
        return;
    // Without sort keys the view follows storage order, so new rows go at its end and cur_ stays
    // right. The signals take an inclusive last position: 2400 rows after 100 are 100 to 2499.
    const int primeira = int(view_.size());
    emit rowsAboutToBeInserted(primeira, primeira + int(novas.size()) - 1);
    view_.insert(view_.end(), novas.begin(), novas.end());
    emit rowsInserted(primeira, primeira + int(novas.size()) - 1);
}

// ---- stored values -------------------------------------------------------------

QVariant DataSet::stored(int row, int field) const
{
    // Takes a storage row, not a record number. Anything out of range reads as null instead of
    // failing.
    if (row < 0 || row >= rowCount_ || field < 0 || field >= fieldCount())
        return {};
    const Column& c = data_->cols[std::size_t(field)];
    const auto r = std::size_t(row);
    if (c.null[r])
        return {};
    // Decoding follows the field's type, as Int alone does not say whether a number is a date, a
    // boolean or an integer.
    switch (fields_[std::size_t(field)]->type()) {
    case FieldType::String: return c.s.get(r);
    case FieldType::Integer: return c.i[r];
    case FieldType::Boolean: return c.i[r] != 0;
    case FieldType::Float:
    case FieldType::Currency: return c.d[r];
    case FieldType::Date: return QDate::fromJulianDay(c.i[r]);
    case FieldType::DateTime: return unpackDateTime(c.i[r]);
    case FieldType::Blob: return c.b[r];
    }
    return {};
}

void DataSet::setStored(int row, int field, const QVariant& v)
{
    Column& c = data_->cols[std::size_t(field)];
    const auto r = std::size_t(row);
    // The old value is cleared along with the flag, which releases its text or bytes. Row and
    // field must be in range, and v must already have passed convert.
    if (isNullValue(v)) {
        c.null[r] = true;
        switch (c.kind) {
        case Kind::Int: c.i[r] = 0; break;
        case Kind::Real: c.d[r] = 0; break;
        case Kind::Text: c.s.clear(r); break;
        case Kind::Bytes: c.b[r].clear(); break;
        }
        return;
    }
    c.null[r] = false;
    switch (fields_[std::size_t(field)]->type()) {
    case FieldType::String: c.s.set(r, v.toString()); break;
    case FieldType::Integer: c.i[r] = v.toLongLong(); break;
    case FieldType::Boolean: c.i[r] = v.toBool() ? 1 : 0; break;
    case FieldType::Float:
    case FieldType::Currency: c.d[r] = v.toDouble(); break;
    case FieldType::Date: c.i[r] = v.toDate().toJulianDay(); break;
    case FieldType::DateTime: c.i[r] = packDateTime(v.toDateTime()); break;
    case FieldType::Blob: c.b[r] = v.toByteArray(); break;
    }
}

// Gives the value in the field's own type or throws; null stays null. Everything that enters
// through setValue or appendRecord passes here, so setStored can store without checking.
QVariant DataSet::convert(int field, const QVariant& v) const
{
    if (isNullValue(v))
        return {};
    const Field& f = *fields_[std::size_t(field)];
    const auto invalido = [&] {
        return DataSetError(prefix() + QStringLiteral("Valor inválido para o campo ") + f.name() + QStringLiteral(": ") +
                            v.toString());
    };
    const bool texto = v.typeId() == QMetaType::QString || v.typeId() == QMetaType::QByteArray;
    // Blank text in a field that is neither text nor blob means an emptied input, so it becomes
    // null instead of an error.
    if (texto && f.type() != FieldType::String && f.type() != FieldType::Blob && v.toString().trimmed().isEmpty())
        return {};
    switch (f.type()) {
    case FieldType::String: {
        // The ISO form keeps the milliseconds, and parseDateTime can read it back. Text longer
        // than the field's size is cut without notice; size 0 sets no limit.
        const QString s = v.typeId() == QMetaType::QDateTime ? v.toDateTime().toString(Qt::ISODateWithMs) : v.toString();
        return f.size() > 0 && s.size() > f.size() ? s.left(f.size()) : s;
    }
    case FieldType::Integer: {
        bool ok = false;
        // toLongLong would round a double without complaint, so real numbers skip it and go to the
        // whole-number test: 2.0 is accepted, 2.5 is refused.
        const bool real = v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float;
        qint64 n = real ? 0 : v.toLongLong(&ok);
        if (!ok) {
            // Also reached by text that is no plain integer, so "12.0" still gives 12.
            const double d = v.toDouble(&ok);
            if (!ok || !std::isfinite(d) || d != std::floor(d))
                throw invalido();
            n = qint64(d);
        }
        return n;
    }
    case FieldType::Float:
    case FieldType::Currency: {
        bool ok = false;
        const double d = v.toDouble(&ok);
        if (!ok)
            throw invalido();
        return d;
    }
    case FieldType::Boolean: {
        if (texto) {
            // Text must be one of these words in either case; anything else is refused rather than
            // taken as true or false.
            const QString s = v.toString().trimmed().toUpper();
            if (s == QLatin1String("S") || s == QLatin1String("TRUE") || s == QLatin1String("1"))
                return true;
            if (s == QLatin1String("N") || s == QLatin1String("FALSE") || s == QLatin1String("0"))
                return false;
            throw invalido();
        }
        return v.toBool();
    }
    case FieldType::Date:
    case FieldType::DateTime: {
        QDateTime d;
        if (v.typeId() == QMetaType::QDate)
            d = QDateTime(v.toDate(), QTime(0, 0));
        else if (v.typeId() == QMetaType::QDateTime)
            d = v.toDateTime();
        else if (texto)
            d = parseDateTime(v.toString());
        // Covers unreadable text and also plain numbers, which are not taken as dates.
        if (!d.isValid())
            throw invalido();
        // The time of day is dropped, so equal dates compare equal whatever time came with them.
        if (f.type() == FieldType::Date)
            return d.date();
        return d;
    }
    case FieldType::Blob: return v.toByteArray();
    }
    return v;
}

QVariant DataSet::rowValue(int row, int field) const { return stored(row, field); }

// The pointer holds until the next call on this thread.
const QString* DataSet::rowString(int row, int field) const
{
    if (row < 0 || row >= rowCount_ || field < 0 || field >= fieldCount())
        return nullptr;
    const Column& c = data_->cols[std::size_t(field)];
    // A null pointer stands for null, for a field not stored as text and for a number out of
    // range, so the caller has to test for it.
    if (c.kind != Kind::Text || c.null[std::size_t(row)])
        return nullptr;
    return c.s.text(std::size_t(row));
}

// ---- navigation ---------------------------------------------------------------

void DataSet::setCurrent(int recNo)
{
    const int antes = cur_;
    // A number past the end becomes the last record, which remove() relies on after taking the
    // last row; an empty view gives -1.
    cur_ = view_.empty() ? -1 : std::clamp(recNo, 0, int(view_.size()) - 1);
    eof_ = bof_ = false;
    if (cur_ != antes)
        emit currentChanged(cur_);
}

void DataSet::setRecNo(int recNo)
{
    // The pending edit belongs to the record being left. If beforePost refuses it by throwing, the
    // cursor does not move.
    post();
    setCurrent(recNo);
}

void DataSet::first()
{
    post();
    setCurrent(0);
    // Set after setCurrent, which clears both flags.
    bof_ = true;
}

void DataSet::last()
{
    // The last record is known only once all rows are in.
    waitLoaded();
    post();
    setCurrent(int(view_.size()) - 1);
    eof_ = true;
}

void DataSet::next()
{
    post();
    // At the end of the rows loaded so far the rest is awaited, so that a loop over the records
    // does not stop at the head of a lazy load.
    if (cur_ + 1 >= int(view_.size()) && loading())
        waitLoaded();
    // eof_ is set only by a step beyond the last record, and the cursor stays on it.
    if (cur_ + 1 < int(view_.size()))
        setCurrent(cur_ + 1);
    else
        eof_ = true;
}

void DataSet::prior()
{
    post();
    if (cur_ > 0)
        setCurrent(cur_ - 1);
    else
        bof_ = true;
}

// ---- the current row --------------------------------------------------------------

QVariant DataSet::value(int field) const
{
    if (field < 0 || field >= fieldCount())
        throw DataSetError(prefix() + QStringLiteral("Campo %1 não encontrado").arg(field));
    // While editing, reads see the unsaved values. The overloads that take a record number always
    // read the stored ones.
    if (editing())
        return buffer_[field];
    return cur_ < 0 ? QVariant() : stored(view_[std::size_t(cur_)], field);
}

QVariant DataSet::value(const QString& field) const { return value(indexOrThrow(field)); }

void DataSet::requireEditing(const char* what) const
{
    if (!editing())
        throw DataSetError(prefix() + QString::fromUtf8(what));
}

void DataSet::setValue(int field, const QVariant& v)
{
    if (field < 0 || field >= fieldCount())
        throw DataSetError(prefix() + QStringLiteral("Campo %1 não encontrado").arg(field));
    requireEditing("Tabela não está em edição");
    // Converted on entry, so a refused value throws here and leaves the buffer as it was.
    buffer_[field] = convert(field, v);
}

void DataSet::setValue(const QString& field, const QVariant& v) { setValue(indexOrThrow(field), v); }

QString DataSet::text(const QString& field) const { return fieldByName(field).text(); }

QVariant DataSet::value(int recNo, int field) const
{
    // recNo counts in the view; view_ turns it into a storage row.
    if (recNo < 0 || recNo >= int(view_.size()))
        return {};
    return stored(view_[std::size_t(recNo)], field);
}

QVariant DataSet::value(int recNo, const QString& field) const { return value(recNo, indexOrThrow(field)); }

QString DataSet::text(int recNo, int field) const
{
    const QVariant v = value(recNo, field);
    // A field number out of range also gives null above, so the lookup below always finds its
    // field.
    if (isNullValue(v))
        return {};
    const Field& f = *fields_[std::size_t(field)];
    switch (f.type()) {
    case FieldType::Float:
    case FieldType::Currency:
        return f.displayFormat.isEmpty() ? floatToStrBr(v.toDouble()) : formatFloat(f.displayFormat, v.toDouble());
    case FieldType::Date: return v.toDate().toString(QStringLiteral("dd/MM/yyyy"));
    case FieldType::DateTime: return v.toDateTime().toString(QStringLiteral("dd/MM/yyyy hh:mm:ss"));
    default: return v.toString();
    }
}

// ---- editing -------------------------------------------------------------------

void DataSet::append()
{
    // The new row is stored after all others, so the lazy load has to be finished first.
    waitLoaded();
    if (!active())
        throw DataSetError(prefix() + QStringLiteral("Tabela fechada"));
    post();
    // One null per field. The row exists only in the buffer until post, and cur_ still names the
    // record that was current.
    buffer_ = QVariantList(fieldCount());
    state_ = State::Insert;
    // The hook may fill in defaults through setValue. If it throws, the insertion is withdrawn
    // before the exception goes on.
    if (afterInsert) {
        try {
            afterInsert(*this);
        } catch (...) {
            cancel();
            throw;
        }
    }
}

void DataSet::edit()
{
    // Also returns during an insertion, whose buffer must not be overwritten by the current
    // record.
    if (editing())
        return;
    if (!active())
        throw DataSetError(prefix() + QStringLiteral("Tabela fechada"));
    // The arriving rows can replace the view, so cur_ is read only afterwards.
    waitLoaded();
    if (cur_ < 0)
        throw DataSetError(prefix() + QStringLiteral("Nenhum registro"));
    const int row = view_[std::size_t(cur_)];
    buffer_ = QVariantList();
    buffer_.reserve(fieldCount());
    for (int i = 0; i < fieldCount(); ++i)
        buffer_.append(stored(row, i));
    state_ = State::Edit;
}

void DataSet::cancel()
{
    if (!editing())
        return;
    buffer_.clear();
    state_ = State::Browse;
}

void DataSet::post()
{
    if (!editing())
        return;
    if (beforePost)
        beforePost(*this); // a refusal leaves the buffer and the state
    if (state_ == State::Insert) {
        // The number the new row gets, as rows are added at the end of storage.
        const int row = rowCount_;
        data_->pushRow();
        ++rowCount_;
        for (int i = 0; i < fieldCount(); ++i)
            setStored(row, i, buffer_[i]);
        buffer_.clear();
        state_ = State::Browse;
        // A row the filter hides is stored all the same; the view and the cursor then stay as they
        // are.
        if (passes(row)) {
            // Found while the view does not yet hold the row, as the signal has to announce the
            // place before the insertion.
            const int pos = insertPos(row);
            emit rowsAboutToBeInserted(pos, pos);
            view_.insert(view_.begin() + pos, row);
            emit rowsInserted(pos, pos);
            cur_ = -2; // the new row becomes current even at the same position
            setCurrent(pos);
        }
    } else {
        const int pos = cur_;
        const int row = view_[std::size_t(pos)];
        for (int i = 0; i < fieldCount(); ++i)
            setStored(row, i, buffer_[i]);
        buffer_.clear();
        state_ = State::Browse;
        bool ficou = passes(row);
        if (ficou && !sortFields_.empty()) {
            // The rest of the view is still in order, so the two neighbours decide. With keys 10,
            // 20, 30, changing 20 to 25 leaves the row in place and 35 moves it to the end.
            const bool antesOk = pos == 0 || compareRows(view_[std::size_t(pos - 1)], row) < 0;
            const bool depoisOk = pos + 1 >= int(view_.size()) || compareRows(row, view_[std::size_t(pos + 1)]) < 0;
            ficou = antesOk && depoisOk;
        }
        if (ficou) {
            emit rowChanged(pos);
        } else {
            emit rowsAboutToBeRemoved(pos, pos);
            // Taken out before insertPos runs, because the binary search needs a view that is
            // sorted throughout.
            view_.erase(view_.begin() + pos);
            emit rowsRemoved(pos, pos);
            // When the filter no longer accepts the row, the record that followed it moves up and
            // becomes current.
            int destino = pos;
            if (passes(row)) {
                destino = insertPos(row);
                emit rowsAboutToBeInserted(destino, destino);
                view_.insert(view_.begin() + destino, row);
                emit rowsInserted(destino, destino);
            }
            cur_ = -2; // force the notice
            setCurrent(destino);
        }
    }
    // Runs with the edit finished and the view settled, so the hook can start another edit.
    if (afterPost)
        afterPost(*this);
}

void DataSet::remove()
{
    // The row being inserted is not in storage, so dropping the buffer is all there is to remove.
    if (state_ == State::Insert) {
        cancel();
        return;
    }
    cancel();
    waitLoaded();
    if (cur_ < 0)
        return;
    const int pos = cur_;
    const int row = view_[std::size_t(pos)];
    emit rowsAboutToBeRemoved(pos, pos);
    view_.erase(view_.begin() + pos);
    // Every column and ids lose the same row, which keeps them parallel.
    for (Column& c : data_->cols)
        c.erase(row);
    data_->ids.erase(data_->ids.begin() + row);
    --rowCount_;
    // Rows behind the removed one moved down by one in storage. Removing row 1 from a view of 4,
    // 1, 3 leaves 4, 3, which becomes 3, 2.
    for (int& r : view_)
        if (r > row)
            --r;
    // Sent only now, when the view and storage agree again and a listener can read values.
    emit rowsRemoved(pos, pos);
    cur_ = -2;
    // The following record takes the freed position; after the last one was removed, the new last
    // record is current.
    setCurrent(pos);
}

void DataSet::appendRecord(const QVariantList& values)
{
    append();
    try {
        // Values beyond the field count are ignored, and fields without a value keep null or what
        // afterInsert put there.
        for (int i = 0; i < fieldCount() && i < values.size(); ++i)
            buffer_[i] = convert(i, values[i]);
    } catch (...) {
        cancel();
        throw;
    }
    post();
}

// ---- filter and sort --------------------------------------------------------------

bool DataSet::passes(int row) const { return !filtered_ || !filter_ || filter_(*this, row); }

int DataSet::compareRows(int a, int b) const
{
    for (int f : sortFields_) {
        const Column& c = data_->cols[std::size_t(f)];
        const bool na = c.null[std::size_t(a)];
        const bool nb = c.null[std::size_t(b)];
        if (na || nb) {
            // Null sorts before any value; two nulls are equal and the next key decides.
            if (na != nb)
                return na ? -1 : 1;
            continue;
        }
        int r = 0;
        switch (c.kind) {
        case Kind::Int: {
            const qint64 x = c.i[std::size_t(a)], y = c.i[std::size_t(b)];
            r = x < y ? -1 : (x > y ? 1 : 0);
            break;
        }
        case Kind::Real: {
            const double x = c.d[std::size_t(a)], y = c.d[std::size_t(b)];
            r = x < y ? -1 : (x > y ? 1 : 0);
            break;
        }
        case Kind::Text: r = c.s.compare(std::size_t(a), std::size_t(b)); break;
        case Kind::Bytes: r = c.b[std::size_t(a)].compare(c.b[std::size_t(b)]); break;
        }
        if (r != 0)
            return r;
    }
    // Two different rows never compare as equal, so the order is the same on every sort, and post
    // and insertPos have one place for each row.
    return a < b ? -1 : (a > b ? 1 : 0); // storage order among equals
}

int DataSet::insertPos(int row) const
{
    // An unsorted view holds ascending row numbers, so the number itself is the key.
    if (sortFields_.empty())
        return int(std::lower_bound(view_.begin(), view_.end(), row) - view_.begin());
    return int(std::lower_bound(view_.begin(), view_.end(), row,
                                [this](int a, int b) { return compareRows(a, b) < 0; }) -
               view_.begin());
}

void DataSet::rebuildView()
{
    // Both may change the rows or the view, so they come before the reset is announced.
    waitLoaded();
    post();
    emit aboutToReset();
    view_.clear();
    for (int r = 0; r < rowCount_; ++r)
        if (passes(r))
            view_.push_back(r);
    if (!sortFields_.empty())
        std::sort(view_.begin(), view_.end(), [this](int a, int b) { return compareRows(a, b) < 0; });
    emit resetDone();
    cur_ = -2;
    setCurrent(0);
}

void DataSet::setFilter(Filter f)
{
    filter_ = std::move(f);
    // While filtering is off the new filter is only kept, and setFiltered applies it later.
    if (filtered_)
        rebuildView();
}

void DataSet::narrowFilter(Filter f)
{
    filter_ = std::move(f);
    if (!filtered_)
        return;
    waitLoaded(); // rows still arriving meet the new filter
    post();
    emit aboutToReset();
    // Tests only the rows now shown, so f must accept nothing the filter before it refused: a row
    // hidden earlier does not come back. Removing rows keeps the order, so no sort is needed.
    std::erase_if(view_, [this](int r) { return !passes(r); });
    emit resetDone();
    cur_ = -2;
    setCurrent(0);
}

void DataSet::setFiltered(bool on)
{
    if (!on && !filtered_)
        return; // nothing to undo; a lazy load goes on
    filtered_ = on;
    // Switching on a filter that is already on runs it again, which picks up changes in whatever
    // the filter depends on.
    rebuildView();
}

void DataSet::setIndexFieldNames(const QString& names)
{
    // Collected apart, because fieldByName throws on an unknown name and the present order must
    // then stay. An empty list brings back storage order.
    std::vector<int> campos;
    QStringList nomes;
    for (const QString& n : names.split(u';', Qt::SkipEmptyParts)) {
        const Field& f = fieldByName(n.trimmed());
        campos.push_back(f.index());
        nomes << f.name();
    }
    sortFields_ = std::move(campos);
    indexNames_ = nomes.join(u';');
    rebuildView();
}

bool DataSet::locate(const QString& fields, const QVariantList& values, int options)
{
    waitLoaded();
    post();
    std::vector<int> campos;
    for (const QString& n : fields.split(u';', Qt::SkipEmptyParts))
        campos.push_back(indexOrThrow(n.trimmed()));
    if (campos.empty() || int(campos.size()) != values.size())
        throw DataSetError(prefix() + QStringLiteral("Locate com %1 campos e %2 valores").arg(campos.size()).arg(values.size()));
    std::vector<QVariant> alvo;
    for (std::size_t k = 0; k < campos.size(); ++k) {
        try {
            // With the target in the field's own type, the text "12" finds the integer 12.
            alvo.push_back(convert(campos[k], values[int(k)]));
        } catch (const DataSetError&) {
            return false; // a value the field cannot hold matches no row
        }
    }
    const Qt::CaseSensitivity cs = (options & CaseInsensitive) ? Qt::CaseInsensitive : Qt::CaseSensitive;
    // Searches from the first record shown, whatever the current one is; rows hidden by the filter
    // are not found.
    for (int pos = 0; pos < int(view_.size()); ++pos) {
        const int row = view_[std::size_t(pos)];
        bool ok = true;
        for (std::size_t k = 0; k < campos.size() && ok; ++k) {
            const int f = campos[k];
            const QVariant& a = alvo[k];
            const Column& c = data_->cols[std::size_t(f)];
            const bool nulo = c.null[std::size_t(row)];
            // A null target matches null alone, and a null row matches no other target.
            if (isNullValue(a)) {
                ok = nulo;
                continue;
            }
            if (nulo) {
                ok = false;
                continue;
            }
            switch (c.kind) {
            case Kind::Text: {
                const QString t = a.toString();
                // Compares with the text where it is stored, so no QString is built for each row.
                ok = c.s.visit(std::size_t(row), [&](auto s) {
                    return (options & PartialKey) ? s.startsWith(t, cs) : s.compare(t, cs) == 0;
                });
                break;
            }
            // The case and partial-key options have no effect on fields that are not text.
            default: ok = stored(row, f) == a;
            }
        }
        if (ok) {
            setCurrent(pos);
            return true;
        }
    }
    // The cursor has not moved when nothing matches.
    return false;
}

// ---- bookmarks -------------------------------------------------------------------

DataSet::Bookmark DataSet::bookmark() const { return cur_ < 0 ? 0 : data_->ids[std::size_t(view_[std::size_t(cur_)])]; }

bool DataSet::bookmarkValid(Bookmark b) const
{
    // Looks in storage, so a row the filter hides still has a valid bookmark, although
    // gotoBookmark cannot go there.
    return b != 0 && std::find(data_->ids.begin(), data_->ids.end(), b) != data_->ids.end();
}

bool DataSet::gotoBookmark(Bookmark b)
{
    waitLoaded();
    post();
    const auto it = std::find(data_->ids.begin(), data_->ids.end(), b);
    if (b == 0 || it == data_->ids.end())
        return false;
    // ids runs parallel to the rows, so the place found is the storage row, which must then be
    // found in the view.
    const int row = int(it - data_->ids.begin());
    const auto p = std::find(view_.begin(), view_.end(), row);
    if (p == view_.end())
        return false;
    setCurrent(int(p - view_.begin()));
    return true;
}

// ---- local file ----------------------------------------------------------------

QByteArray DataSet::saveToBytes() const
{
    // A file written in the middle of a lazy load would hold only its head. Waiting changes the
    // object, hence the cast.
    const_cast<DataSet*>(this)->waitLoaded();
    QByteArray payload;
    {
        QDataStream out(&payload, QIODevice::WriteOnly);
        // Fixes how the stream encodes its values, so files stay readable whichever Qt version
        // wrote them.
        out.setVersion(QDataStream::Qt_6_0);
        out.setByteOrder(QDataStream::LittleEndian);
        // The layout is the field count, then name, type and size of each field, the row count and
        // the values row by row. Every stored row is written, also those the filter hides; display
        // formats, sort keys and a pending edit are not.
        out << quint32(fields_.size());
        for (const auto& f : fields_)
            out << f->name() << quint8(f->type()) << qint32(f->size());
        out << quint32(rowCount_);
        for (int r = 0; r < rowCount_; ++r)
            for (std::size_t i = 0; i < fields_.size(); ++i) {
                const Column& c = data_->cols[i];
                const auto k = std::size_t(r);
                if (c.null[k]) {
                    out << quint8(0);
                    continue;
                }
                // A flag byte precedes each value, so an integer takes 9 bytes and a null 1.
                out << quint8(1);
                switch (c.kind) {
                case Kind::Int: out << qint64(c.i[k]); break;
                case Kind::Real: out << c.d[k]; break;
                case Kind::Text: out << c.s.get(k); break;
                case Kind::Bytes: out << c.b[k]; break;
                }
            }
    }
    QByteArray head;
    {
        QDataStream h(&head, QIODevice::WriteOnly);
        h.setByteOrder(QDataStream::LittleEndian);
        h.writeRawData(kMagic, 4);
        h << kVersion << quint16(0) << quint64(payload.size())
          << quint32(crc32(0L, reinterpret_cast<const Bytef*>(payload.constData()), uInt(payload.size())));
    }
    // Covers the 20 bytes written so far; the append below brings the header to kHeaderSize.
    const quint32 crcHead = quint32(crc32(0L, reinterpret_cast<const Bytef*>(head.constData()), uInt(head.size())));
    {
        QDataStream h(&head, QIODevice::Append);
        h.setByteOrder(QDataStream::LittleEndian);
        h << crcHead;
    }
    return head + payload;
}

void DataSet::loadFromBytes(const QByteArray& data, const QString& origin)
{
    const QString nome = origin.isEmpty() ? QStringLiteral("dados") : origin;
    const auto estranho = [&] {
        return DataSetError(QStringLiteral("O arquivo %1 não é um arquivo de dados do sistema").arg(nome));
    };
    const auto danificado = [&] {
        return DataSetError(QStringLiteral("O arquivo %1 está incompleto ou danificado").arg(nome));
    };
    // Tested first, so that a file of another kind gets its own message instead of being called
    // damaged.
    if (data.size() < 4 || std::memcmp(data.constData(), kMagic, 4) != 0)
        throw estranho();
    if (data.size() < kHeaderSize)
        throw danificado();
    QDataStream h(data.left(kHeaderSize));
    h.setByteOrder(QDataStream::LittleEndian);
    h.skipRawData(4);
    quint16 versao = 0, reservado = 0;
    quint64 tamanho = 0;
    quint32 crcDados = 0, crcCabecalho = 0;
    h >> versao >> reservado >> tamanho >> crcDados >> crcCabecalho;
    // Checked before the version and the length are used, so a damaged version number is reported
    // as damage and not as an unknown version.
    if (crcCabecalho != quint32(crc32(0L, reinterpret_cast<const Bytef*>(data.constData()), kHeaderSize - 4)))
        throw danificado();
    if (versao != kVersion)
        throw DataSetError(QStringLiteral("O arquivo %1 tem a versão %2, que este programa não lê").arg(nome).arg(versao));
    // Finds a file that was cut short or has something added: one of 100 bytes must announce 76.
    if (tamanho != quint64(data.size() - kHeaderSize))
        throw danificado();
    const char* payload = data.constData() + kHeaderSize;
    if (crcDados != quint32(crc32(0L, reinterpret_cast<const Bytef*>(payload), uInt(tamanho))))
        throw danificado();

    // Reads the caller's bytes in place without a copy, so data has to outlive the stream.
    QDataStream in(QByteArray::fromRawData(payload, qsizetype(tamanho)));
    in.setVersion(QDataStream::Qt_6_0);
    in.setByteOrder(QDataStream::LittleEndian);
    quint32 nCampos = 0;
    in >> nCampos;
    // Each field description takes more than one byte, so a count above the payload size cannot be
    // right and is refused before the loop.
    if (in.status() != QDataStream::Ok || nCampos > tamanho)
        throw danificado();
    QVector<FieldDef> defs;
    for (quint32 i = 0; i < nCampos; ++i) {
        QString n;
        quint8 t = 0;
        qint32 s = 0;
        in >> n >> t >> s;
        if (in.status() != QDataStream::Ok || !validType(t) || n.isEmpty())
            throw danificado();
        defs.append(FieldDef(n, FieldType(t), s));
    }
    quint32 nLinhas = 0;
    in >> nLinhas;
    // Every value takes at least its one-byte null flag.
    if (in.status() != QDataStream::Ok || quint64(nLinhas) * nCampos > tamanho)
        throw danificado();
    DataSet tmp(name_);
    tmp.resetFields(defs);
    Storage s;
    for (const FieldDef& d : defs) {
        s.cols.emplace_back(kindOf(d.type));
        // Reserved from the stored row count, since the columns grow by one row at a time below.
        s.cols.back().reserve(nLinhas);
    }
    for (quint32 r = 0; r < nLinhas; ++r) {
        s.pushRow();
        for (quint32 i = 0; i < nCampos; ++i) {
            quint8 tem = 0;
            in >> tem;
            // pushRow has already made the value null.
            if (tem == 0)
                continue;
            if (tem != 1)
                throw danificado();
            Column& c = s.cols[i];
            c.null[r] = false;
            switch (c.kind) {
            case Kind::Int: in >> c.i[r]; break;
            case Kind::Real: in >> c.d[r]; break;
            case Kind::Text: {
                QString t;
                in >> t;
                c.s.set(r, t);
                break;
            }
            case Kind::Bytes: in >> c.b[r]; break;
            }
        }
        // Checked once per row: after a failed read the stream keeps its error status, so nothing
        // slips past.
        if (in.status() != QDataStream::Ok)
            throw danificado();
    }
    // Bytes left over mean the content does not agree with its own counts.
    if (in.status() != QDataStream::Ok || !in.atEnd())
        throw danificado();
    // Nothing of this dataset has changed until here, so a refused file leaves the table as it
    // was.
    adopt(std::move(s), std::move(tmp.fields_));
}

void DataSet::saveToFile(const QString& path) const
{
    QString motivo;
    // The temporary always has the same name, so a later save overwrites one that an interrupted
    // save left behind.
    if (!writeFileAtomic(path, saveToBytes(), &motivo, path + QStringLiteral(".tmp")))
        throw DataSetError(QStringLiteral("Não foi possível gravar o arquivo %1: %2").arg(path, motivo));
}

void DataSet::loadFromFile(const QString& path)
{
    QFile f(path);
    if (!f.exists())
        throw DataSetError(QStringLiteral("Arquivo não encontrado: %1").arg(path));
    if (!f.open(QIODevice::ReadOnly))
        throw DataSetError(QStringLiteral("Não foi possível ler o arquivo %1: %2").arg(path, f.errorString()));
    const QByteArray bytes = f.readAll();
    // readAll returns what it could read and reports no failure itself, so the error state is
    // asked.
    if (f.error() != QFileDevice::NoError)
        throw DataSetError(QStringLiteral("Não foi possível ler o arquivo %1: %2").arg(path, f.errorString()));
    loadFromBytes(bytes, path);
}

void DataSet::loadRowsFromFile(const QString& path)
{
    // Read into a table of its own, so an unreadable file stops this before the present rows are
    // touched.
    DataSet lido;
    lido.loadFromFile(path);
    waitLoaded();
    if (!active())
        throw DataSetError(prefix() + QStringLiteral("Tabela fechada"));
    QVector<int> origem;
    for (int i = 0; i < fieldCount(); ++i) {
        // Columns are matched by name, whatever their order. A field the file lacks gets -1 and
        // then null in each row; extra columns in the file are ignored.
        const Field* f = lido.findField(field(i)->name());
        origem.append(f ? f->index() : -1);
    }
    // Every value is converted before anything changes, so a file that does
    // not fit leaves the rows as they were.
    std::vector<QVariantList> linhas;
    linhas.reserve(std::size_t(lido.storedCount()));
    for (int r = 0; r < lido.storedCount(); ++r) {
        QVariantList valores;
        valores.reserve(fieldCount());
        for (int i = 0; i < fieldCount(); ++i) {
            try {
                valores.append(origem[i] >= 0 ? convert(i, lido.rowValue(r, origem[i])) : QVariant());
            } catch (const DataSetError& e) {
                throw DataSetError(QStringLiteral("O arquivo %1 não serve a esta tabela: %2").arg(path, e.message()));
            }
        }
        linhas.push_back(std::move(valores));
    }
    emptyDataSet();
    // The hooks are taken off so that saved rows go in as they are, without defaults, refusals or
    // follow-up work.
    const auto antes = std::exchange(beforePost, nullptr);
    const auto depois = std::exchange(afterPost, nullptr);
    const auto novo = std::exchange(afterInsert, nullptr);
    // Puts the hooks back when the function ends, also when append or post throws.
    struct Volta {
        DataSet& ds;
        std::function<void(DataSet&)> antes, depois, novo;
        ~Volta()
        {
            ds.beforePost = std::move(antes);
            ds.afterPost = std::move(depois);
            ds.afterInsert = std::move(novo);
        }
    } volta{*this, antes, depois, novo};
    for (QVariantList& valores : linhas) {
        append();
        // Replaces the empty buffer whole; the values have been through convert already, so
        // setValue is not needed.
        buffer_ = std::move(valores);
        post();
    }
    first();
}

} // namespace kv
