/*
 * Presents a dataset as a Qt table, with optional check boxes, formatters and cell editing. Reads
 * go from a column to a field index, then to the edit buffer for the row being edited or to the
 * stored row for the others. Writes run through the dataset's edit and post, and its row signals
 * come back as model notifications. A row under construction exists here only as an extra last
 * row, counted by rowCount() while newRow_ is set. The dataset is held by plain pointer and used
 * unchecked, so it must be non-null and outlive its use here.
 */
#include "platform/DataSetModel.h"

#include "platform/DataSet.h"

namespace kv {

DataSetModel::DataSetModel(DataSet* ds, const QStringList& fields, QObject* parent)
    : QAbstractTableModel(parent)
    , ds_(ds)
    , names_(fields)
{
    resolve();
    // A new row held by appendRow() is shown after the last one; when it is
    // posted into that same place it simply stays.
    connect(ds_, &DataSet::rowsAboutToBeInserted, this, [this](int a, int b) {
        if (newRow_) {
            newRow_ = false;
            // With 5 records the held row is row 5. A post landing at 5 keeps it; under a sort
            // that places it at 2, row 5 is first taken away and then row 2 is inserted.
            if (a == b && a == ds_->recordCount()) {
                insertKept_ = true;
                return;
            }
            beginRemoveRows({}, ds_->recordCount(), ds_->recordCount());
            endRemoveRows();
        }
        beginInsertRows({}, a, b);
    });
    connect(ds_, &DataSet::rowsInserted, this, [this](int a) {
        // The view already counts this row, so no insert was begun and endInsertRows() must not
        // run; the cells only need repainting with the posted values.
        if (insertKept_) {
            insertKept_ = false;
            rowRepaint(a);
            return;
        }
        endInsertRows();
    });
    connect(ds_, &DataSet::rowsAboutToBeRemoved, this, [this](int a, int b) { beginRemoveRows({}, a, b); });
    connect(ds_, &DataSet::rowsRemoved, this, [this] { endRemoveRows(); });
    connect(ds_, &DataSet::rowChanged, this, [this](int r) { rowRepaint(r); });
    connect(ds_, &DataSet::aboutToReset, this, [this] { beginResetModel(); });
    connect(ds_, &DataSet::resetDone, this, [this] {
        newRow_ = false;
        // Must come before endResetModel(), after which views ask for the columns again.
        resolve(); // fields may have been recreated
        endResetModel();
    });
}

void DataSetModel::setFields(const QStringList& fields)
{
    beginResetModel();
    names_ = fields;
    resolve();
    endResetModel();
}

// Keeps field indexes rather than Field pointers. A name the dataset lacks still takes a column,
// as -1, so columns_ stays in step with names_; with no names given, the fields appear in dataset
// order.
void DataSetModel::resolve()
{
    columns_.clear();
    if (names_.isEmpty()) {
        for (int i = 0; i < ds_->fieldCount(); ++i)
            columns_.push_back(i);
        return;
    }
    for (const QString& n : names_) {
        const Field* f = ds_->findField(n);
        columns_.push_back(f ? f->index() : -1);
    }
}

Field* DataSetModel::fieldAt(int column) const
{
    if (column < 0 || column >= int(columns_.size()) || columns_[std::size_t(column)] < 0)
        return nullptr;
    return ds_->field(columns_[std::size_t(column)]);
}

void DataSetModel::rowRepaint(int row)
{
    // Callers may pass the -1 of pendingRow(), which is ignored; without columns there would be no
    // valid last index to report.
    if (!columns_.empty() && row >= 0)
        emit dataChanged(index(row, 0), index(row, int(columns_.size()) - 1));
}

int DataSetModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ds_->recordCount() + (newRow_ ? 1 : 0);
}

int DataSetModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(columns_.size()); }

QVariant DataSetModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    const Field* f = fieldAt(index.column());
    if (!f)
        return {};
    // The sets and maps of field names are keyed in upper case, which makes their lookup
    // case-insensitive.
    const bool caixa = checkable_.contains(f->name().toUpper());
    if (caixa && role == Qt::CheckStateRole) {
        const QVariant v = valueAt(index.row(), *f);
        bool marcado = false;
        // Null is unchecked. Types other than Boolean and Integer go by their text: " s " is
        // checked, "N" or an empty text is not.
        if (v.isNull())
            marcado = false;
        else if (f->type() == FieldType::Boolean)
            marcado = v.toBool();
        else if (f->type() == FieldType::Integer)
            marcado = v.toLongLong() != 0;
        else
            marcado = v.toString().trimmed().compare(QLatin1String("S"), Qt::CaseInsensitive) == 0;
        return marcado ? Qt::Checked : Qt::Unchecked;
    }
    if (caixa && role == Qt::DisplayRole)
        return QString(); // the box is the cell
    if (role == Qt::DisplayRole || role == Qt::EditRole)
        return shown(index.row(), *f);
    if (role == Qt::TextAlignmentRole) {
        switch (f->type()) {
        case FieldType::Integer:
        case FieldType::Float:
        case FieldType::Currency: return int(Qt::AlignRight | Qt::AlignVCenter);
        default: return {};
        }
    }
    return {};
}

// The row being edited shows its buffer, the others what is stored.
bool DataSetModel::isCurrentEdit(int row) const
{
    return ds_->editing() && row == pendingRow();
}

// The model row whose values live in the edit buffer, or -1. An insert not begun through
// appendRow() has no row here, so it gives -1 and write() refuses cells until it ends.
int DataSetModel::pendingRow() const
{
    if (!ds_->editing())
        return -1;
    return ds_->state() == DataSet::State::Insert ? (newRow_ ? ds_->recordCount() : -1) : ds_->recNo();
}

QVariant DataSetModel::valueAt(int row, const Field& f) const
{
    return isCurrentEdit(row) ? f.value() : ds_->value(row, f.index());
}

QString DataSetModel::shown(int row, const Field& f) const
{
    // A formatter takes precedence over the field's own display mask and gets the raw value, from
    // the buffer when the row is being edited.
    const auto fmt = formatters_.constFind(f.name().toUpper());
    if (fmt != formatters_.cend())
        return (*fmt)(valueAt(row, f));
    return isCurrentEdit(row) ? f.text() : ds_->text(row, f.index());
}

void DataSetModel::setEditable(const QString& field, Parser parse)
{
    editable_.insert(field.toUpper(), std::move(parse));
}

void DataSetModel::setCheckable(const QString& field)
{
    checkable_.insert(field.toUpper());
}

void DataSetModel::setFormatter(const QString& field, Formatter format)
{
    formatters_.insert(field.toUpper(), std::move(format));
    if (rowCount() > 0 && columnCount() > 0)
        emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
}

// The field must be registered as editable or checkable, and the row must pass editableRow_ when
// one is set.
bool DataSetModel::writable(int row, const Field& f) const
{
    const QString nome = f.name().toUpper();
    return (editable_.contains(nome) || checkable_.contains(nome)) && (!editableRow_ || editableRow_(row));
}

Qt::ItemFlags DataSetModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags fl = QAbstractTableModel::flags(index);
    if (const Field* f = index.isValid() ? fieldAt(index.column()) : nullptr)
        if (writable(index.row(), *f))
            fl |= checkable_.contains(f->name().toUpper()) ? Qt::ItemIsUserCheckable : Qt::ItemIsEditable;
    return fl;
}

bool DataSetModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || index.row() >= rowCount())
        return false;
    const Field* f = fieldAt(index.column());
    if (!f || !writable(index.row(), *f))
        return false;
    const QString nome = f->name().toUpper();
    if (checkable_.contains(nome)) {
        if (role != Qt::CheckStateRole)
            return false;
        // Only the full check counts: Qt::PartiallyChecked (1) is written as unchecked.
        const bool marcado = value.toInt() == Qt::Checked;
        const FieldType tipo = f->type();
        return write(index.row(), *f, [marcado, tipo] {
            if (tipo == FieldType::Boolean)
                return QVariant(marcado);
            if (tipo == FieldType::Integer)
                return QVariant(marcado ? 1 : 0);
            return QVariant(QString::fromLatin1(marcado ? "S" : "N"));
        });
    }
    if (role != Qt::EditRole)
        return false;
    // The lookup cannot miss: writable() passed and the field is not checkable, so it is in
    // editable_. An empty parser passes the value through unconverted.
    const Parser& parse = *editable_.constFind(nome);
    return write(index.row(), *f, [&parse, &value] { return parse ? parse(value.toString()) : value; });
}

bool DataSetModel::write(int row, const Field& f, const std::function<QVariant()>& value)
{
    // A pending edit of another row belongs to someone else (or to the row
    // the operator is leaving): do not post it.
    if (ds_->editing() && row != pendingRow())
        return false;
    const bool comecou = !ds_->editing();
    try {
        // Computed before the dataset moves or enters edit, so a parser that throws DataSetError
        // leaves the current row where it was.
        const QVariant v = value();
        if (comecou) {
            ds_->setRecNo(row);
            ds_->edit();
        }
        ds_->setValue(f.index(), v);
        if (!buffered_)
            ds_->post(); // the dataset's row notice repaints the row
    } catch (const DataSetError& e) {
        // Unbuffered, or the first value of a row: the row as it was. A row
        // already held keeps its other typed values.
        if (!buffered_ || comecou)
            ds_->cancel();
        emit editRefused(e.message());
        return false;
    }
    if (buffered_)
        rowRepaint(row);
    return true;
}

// Posts a pending row first; if that is refused, the row stays in edit and no new one is started.
void DataSetModel::appendRow()
{
    if (ds_->editing() && !commitRow())
        return;
    try {
        ds_->append(); // the dataset shows no row until it is posted
    } catch (const DataSetError& e) {
        emit editRefused(e.message());
        return;
    }
    // Read after append(), which first takes in the rest of a lazy open and so can raise the
    // count.
    const int r = ds_->recordCount();
    beginInsertRows({}, r, r);
    newRow_ = true;
    endInsertRows();
}

// True also when nothing was pending. On refusal the buffer, and a new row if shown, stay for
// correction.
bool DataSetModel::commitRow()
{
    if (!ds_->editing())
        return true;
    try {
        ds_->post();
    } catch (const DataSetError& e) {
        emit editRefused(e.message());
        return false;
    }
    return true;
}

void DataSetModel::revertRow()
{
    if (!ds_->editing())
        return;
    // The extra row and the dataset's insert state end together, inside the removal notice, so
    // rowCount() has dropped by one when endRemoveRows() runs.
    if (newRow_) {
        const int r = ds_->recordCount();
        beginRemoveRows({}, r, r);
        ds_->cancel();
        newRow_ = false;
        endRemoveRows();
        return;
    }
    // Taken before cancel(), after which pendingRow() would give -1 and nothing would be
    // repainted.
    const int r = pendingRow();
    ds_->cancel();
    rowRepaint(r);
}

QVariant DataSetModel::headerData(int section, Qt::Orientation o, int role) const
{
    if (role == Qt::DisplayRole && o == Qt::Horizontal) {
        if (const Field* f = fieldAt(section))
            return f->displayName();
        // A column whose field is absent is titled with the requested name.
        return section < names_.size() ? names_[section] : QVariant();
    }
    if (role == Qt::DisplayRole && o == Qt::Vertical && !rowTitle_.isEmpty()) {
        // A new row has no stored text yet, so its title is blank. If the title field is absent,
        // Qt's default header is used.
        if (const Field* f = ds_->findField(rowTitle_))
            return section < ds_->recordCount() ? ds_->text(section, f->index()) : QString();
    }
    return QAbstractTableModel::headerData(section, o, role);
}

} // namespace kv
