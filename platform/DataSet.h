#pragma once
// In-memory dataset: typed fields, rows held column by column, a current row
// with an edit buffer, a filter, a sort order, locate and bookmarks, loading
// from a query and a local file written crash-safely.
//
// Rows are addressed two ways:
//  - recNo: position among the visible rows (filtered and sorted), 0-based;
//    the grids and the navigation use it;
//  - row: position in storage (the order rows were added), stable while no
//    row is removed; filters receive it.
//
// Local file format (all integers little-endian):
//   header, 24 bytes:
//     "KVDS"              4 bytes, magic
//     version             u16 (1)
//     reserved            u16 (0)
//     payload length      u64, bytes that follow the header
//     payload CRC-32      u32 (zlib's), over the payload
//     header CRC-32       u32, over the 20 bytes before it
//   payload (QDataStream, version Qt_6_0, little-endian):
//     field count         u32, then per field: name (QString), type (u8,
//                         FieldType), size (i32)
//     row count           u32
//     rows, field by field within each row: a u8 (0 null, 1 value), then the
//     value when present: String QString, Integer/Boolean/Date/DateTime i64
//     (Date: Julian day; DateTime: Julian day * 86400000 + ms of the day, the
//     station's local time), Float/Currency f64, Blob QByteArray.
// A file whose magic, version, length or checksums do not match is refused
// as a whole; the dataset keeps what it held.
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>
#include <atomic>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

class QSqlQuery;

namespace kv::db {
class Connection;
class Cursor;
}

namespace kv {

enum class FieldType : quint8 { String = 1, Integer, Float, Currency, Boolean, Date, DateTime, Blob };

// A refusal of the dataset (unknown field, not in edit, bad value, bad file)
// or of a BeforePost hook; the message is for the operator.
class DataSetError : public std::runtime_error {
public:
    explicit DataSetError(const QString& msg) : std::runtime_error(msg.toStdString()), message_(msg) {}
    const QString& message() const { return message_; }

private:
    QString message_;
};

struct FieldDef {
    FieldDef() = default;
    FieldDef(const char* n, FieldType t = FieldType::String, int s = 0, const QString& fmt = {})
        : name(QString::fromLatin1(n)), type(t), size(s), displayFormat(fmt) {}
    FieldDef(const QString& n, FieldType t = FieldType::String, int s = 0, const QString& fmt = {})
        : name(n), type(t), size(s), displayFormat(fmt) {}
    QString name;
    FieldType type = FieldType::String;
    int size = 0;          // text: longest value kept (longer is cut); 0 = no limit
    QString displayFormat; // number mask for display, e.g. "###,###,##0.00"
};

class DataSet;

class Field {
public:
    const QString& name() const { return name_; }
    FieldType type() const { return type_; }
    int size() const { return size_; }
    int index() const { return index_; }
    DataSet* dataSet() const { return ds_; }

    // Shown in grid titles and messages; empty: the field name.
    QString displayLabel;
    int displayWidth = 0;  // characters; 0 = as wide as needed
    QString displayFormat; // number mask for Float/Currency
    QString displayName() const { return displayLabel.isEmpty() ? name_ : displayLabel; }

    // The current row (the edit buffer while editing).
    QVariant value() const;
    void setValue(const QVariant& v);
    bool isNull() const { return value().isNull(); }
    QString asString() const { return value().toString(); }
    qint64 asInteger() const { return value().toLongLong(); }
    double asFloat() const { return value().toDouble(); }
    // As shown: numbers through their mask, dates day first.
    QString text() const;

    // Changes the type; the values held are converted (text read as ISO
    // dates, numbers...). Throws DataSetError when one does not convert.
    void setType(FieldType t);

private:
    friend class DataSet;
    DataSet* ds_ = nullptr;
    QString name_;
    FieldType type_ = FieldType::String;
    int size_ = 0;
    int index_ = 0;
};

class DataSet : public QObject {
    Q_OBJECT
public:
    enum class State { Inactive, Browse, Edit, Insert };
    enum LocateOption { CaseInsensitive = 1, PartialKey = 2 };
    using Bookmark = quint64; // 0: none
    // Called with the dataset and a storage row; read it with rowValue().
    using Filter = std::function<bool(const DataSet&, int row)>;

    explicit DataSet(const QString& name = {}, QObject* parent = nullptr);
    ~DataSet() override;
    DataSet(const DataSet&) = delete;
    DataSet& operator=(const DataSet&) = delete;

    QString name() const { return name_; }
    void setName(const QString& n) { name_ = n; }

    // ---- structure and state --------------------------------------------
    // Drops fields and rows and creates these fields, empty and browsing.
    void createDataSet(const QVector<FieldDef>& fields);
    // Drops rows and fields.
    void close();
    // Drops the rows, keeps the fields.
    void emptyDataSet();
    bool active() const { return state_ != State::Inactive; }
    State state() const { return state_; }
    bool editing() const { return state_ == State::Edit || state_ == State::Insert; }

    int fieldCount() const { return int(fields_.size()); }
    Field* field(int i) const { return fields_[std::size_t(i)].get(); }
    Field* findField(const QString& name) const; // case-insensitive; nullptr when absent
    Field& fieldByName(const QString& name) const; // throws DataSetError when absent
    QStringList fieldNames() const;
    QVector<FieldDef> fieldDefs() const;

    // ---- loading ----------------------------------------------------------
    // Runs the query and holds its fields (types from the driver; change them
    // with Field::setType) and rows.
    void open(db::Connection& c, const QString& sql, const QVariantMap& params = {});
    // Takes the fields and the remaining rows of an executed query.
    void loadFromQuery(QSqlQuery& q);
    // For long lists that the operator browses (searches): the first rows
    // are read at once, the whole result on a connection of its own in the
    // background (it sees what is committed). The rows arrive as one insert
    // when the event loop next runs, or at once when something needs them
    // all (filter, sort, locate, last, editing, saving, waitLoaded). Without
    // a second connection (an in-memory store) it reads everything now.
    // The connection must outlive the load.
    void openLazily(db::Connection& c, const QString& sql, const QVariantMap& params = {}, int firstRows = 200);
    bool loading() const { return loader_ != nullptr; }
    // Takes in the rest of a lazy open; throws DataSetError when it failed.
    void waitLoaded();

    // ---- navigation over the visible rows --------------------------------
    int recordCount() const { return int(view_.size()); }
    bool isEmpty() const { return view_.empty(); }
    int recNo() const { return cur_; } // -1 when there is no current row
    void setRecNo(int recNo);
    void first();
    void last();
    void next();  // at the last row: stays there and sets eof()
    void prior(); // at the first row: stays there and sets bof()
    bool eof() const { return eof_ || view_.empty(); }
    bool bof() const { return bof_ || view_.empty(); }

    // ---- the current row -------------------------------------------------
    // Unknown names throw DataSetError; values of the edit buffer while
    // editing.
    QVariant value(const QString& field) const;
    QVariant value(int field) const;
    void setValue(const QString& field, const QVariant& v);
    void setValue(int field, const QVariant& v);
    QString asString(const QString& field) const { return value(field).toString(); }
    qint64 asInteger(const QString& field) const { return value(field).toLongLong(); }
    double asFloat(const QString& field) const { return value(field).toDouble(); }
    QString text(const QString& field) const;

    // Any visible row, without moving.
    QVariant value(int recNo, int field) const;
    QVariant value(int recNo, const QString& field) const;
    QString text(int recNo, int field) const;
    // A storage row (filters).
    QVariant rowValue(int row, int field) const;
    // The text of a String field of a storage row (nullptr when null or
    // another type), for filters that scan many rows without a copy each.
    // Texts are kept packed, so the pointer is mostly to a buffer of this
    // thread that the next call, on any dataset, writes over: read it
    // before calling again (two texts at once need a copy of the first).
    const QString* rowString(int row, int field) const;
    int storedCount() const { return rowCount_; }
    int rowOf(int recNo) const { return view_[std::size_t(recNo)]; }

    // ---- editing -----------------------------------------------------------
    // Runs before each post with the buffer in place; may change it, or throw
    // DataSetError to refuse the post (the buffer and state stay).
    std::function<void(DataSet&)> beforePost;
    // Runs after each post, on the posted row.
    std::function<void(DataSet&)> afterPost;
    // Runs when append() has made the new buffer, to give it its defaults.
    std::function<void(DataSet&)> afterInsert;

    void append();                                // new empty buffer, Insert state
    void edit();                                  // buffer of the current row
    void post();                                  // no-op when browsing
    void cancel();
    void remove();                                // the current row
    void appendRecord(const QVariantList& values); // append, values in field order, post

    // ---- filter, sort, locate, bookmarks ---------------------------------
    void setFilter(Filter f); // re-applied at once when filtering is on
    // For a filter that keeps no row the one in force drops (a search value
    // typed further): only the visible rows are tested again.
    void narrowFilter(Filter f);
    void setFiltered(bool on);
    bool filtered() const { return filtered_; }
    // Sort keys "A;B" (ascending, nulls first); empty: storage order.
    void setIndexFieldNames(const QString& names);
    QString indexFieldNames() const { return indexNames_; }
    // Makes current the first visible row whose fields ("A;B") equal the
    // values; false (and no move) when none does.
    bool locate(const QString& fields, const QVariantList& values, int options = 0);
    bool locate(const QString& field, const QVariant& value, int options = 0)
    {
        return locate(field, QVariantList{value}, options);
    }
    Bookmark bookmark() const;
    bool bookmarkValid(Bookmark b) const;
    bool gotoBookmark(Bookmark b); // false when the row is gone or filtered out

    // ---- local file --------------------------------------------------------
    // Writes a temporary file beside it, flushes it to disk and renames it
    // over the old one: a crash leaves the old file or the new, never a mix.
    // Throws DataSetError naming the file on failure (the old file stays).
    // A pending edit is not saved.
    void saveToFile(const QString& path) const;
    // Replaces fields and rows with the file's; throws DataSetError naming the
    // file when it is missing, torn or not a dataset (the dataset is then
    // left as it was).
    void loadFromFile(const QString& path);
    // Replaces only the rows with the file's and keeps this dataset's fields,
    // sort and events: a column the file lacks comes back empty, one only the
    // file has is dropped, and no event runs for the loaded rows. Throws like
    // loadFromFile, or when a value does not fit its field; the dataset is
    // then left as it was.
    void loadRowsFromFile(const QString& path);
    QByteArray saveToBytes() const;
    void loadFromBytes(const QByteArray& data, const QString& origin = {});

signals:
    // Fine-grained changes of the visible rows, for item models.
    void rowsAboutToBeInserted(int first, int last);
    void rowsInserted(int first, int last);
    void rowsAboutToBeRemoved(int first, int last);
    void rowsRemoved(int first, int last);
    void rowChanged(int recNo);
    void aboutToReset();
    void resetDone(); // structure, filter, sort or the whole row set changed
    void currentChanged(int recNo);

private:
    friend class Field;
    struct Column;
    struct Storage;
    struct Loader;
    template <typename Next, typename Value, typename Raw>
    static QVector<FieldDef> readRows(const QVector<FieldDef>& defs, int sizeHint, Next next, Value value, Raw raw,
                                      Storage& s, const std::atomic<bool>* cancel);
    static QVector<FieldDef> readQuery(QSqlQuery& q, Storage& s, const std::atomic<bool>* cancel);
    static QVector<FieldDef> readCursor(db::Cursor& cur, Storage& s, const std::atomic<bool>* cancel);
    void takeLoaded();
    void dropLoader();

    int indexOrThrow(const QString& name) const;
    QVariant stored(int row, int field) const;
    QVariant convert(int field, const QVariant& v) const;
    void setStored(int row, int field, const QVariant& converted);
    int compareRows(int a, int b) const;
    bool passes(int row) const;
    int insertPos(int row) const;
    void rebuildView();
    void setCurrent(int recNo);
    void resetFields(const QVector<FieldDef>& defs);
    void adopt(Storage&& s, std::vector<std::unique_ptr<Field>>&& fields);
    void requireEditing(const char* what) const;
    QString prefix() const;

    QString name_;
    State state_ = State::Inactive;
    std::vector<std::unique_ptr<Field>> fields_;
    std::unique_ptr<Storage> data_;
    int rowCount_ = 0;
    std::vector<int> view_; // storage rows in visible order
    int cur_ = -1;
    bool eof_ = false;
    bool bof_ = false;
    QVariantList buffer_;
    bool filtered_ = false;
    Filter filter_;
    QString indexNames_;
    std::vector<int> sortFields_;
    std::shared_ptr<Loader> loader_;
    QString loadError_;
};

} // namespace kv
