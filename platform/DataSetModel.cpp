#include "platform/DataSetModel.h"

#include "platform/DataSet.h"

namespace kv {

DataSetModel::DataSetModel(DataSet* ds, const QStringList& fields, QObject* parent)
    : QAbstractTableModel(parent)
    , ds_(ds)
    , names_(fields)
{
    resolve();
    connect(ds_, &DataSet::rowsAboutToBeInserted, this, [this](int a, int b) { beginInsertRows({}, a, b); });
    connect(ds_, &DataSet::rowsInserted, this, [this] { endInsertRows(); });
    connect(ds_, &DataSet::rowsAboutToBeRemoved, this, [this](int a, int b) { beginRemoveRows({}, a, b); });
    connect(ds_, &DataSet::rowsRemoved, this, [this] { endRemoveRows(); });
    connect(ds_, &DataSet::rowChanged, this, [this](int r) {
        if (!columns_.empty())
            emit dataChanged(index(r, 0), index(r, int(columns_.size()) - 1));
    });
    connect(ds_, &DataSet::aboutToReset, this, [this] { beginResetModel(); });
    connect(ds_, &DataSet::resetDone, this, [this] {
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

int DataSetModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ds_->recordCount(); }

int DataSetModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(columns_.size()); }

QVariant DataSetModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    const Field* f = fieldAt(index.column());
    if (!f)
        return {};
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

QString DataSetModel::shown(int row, const Field& f) const
{
    const auto fmt = formatters_.constFind(f.name().toUpper());
    if (fmt != formatters_.cend())
        return (*fmt)(ds_->value(row, f.index()));
    return ds_->text(row, f.index());
}

void DataSetModel::setEditable(const QString& field, Parser parse)
{
    editable_.insert(field.toUpper(), std::move(parse));
}

void DataSetModel::setFormatter(const QString& field, Formatter format)
{
    formatters_.insert(field.toUpper(), std::move(format));
    if (rowCount() > 0 && columnCount() > 0)
        emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
}

Qt::ItemFlags DataSetModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags fl = QAbstractTableModel::flags(index);
    if (const Field* f = index.isValid() ? fieldAt(index.column()) : nullptr)
        if (editable_.contains(f->name().toUpper()) && (!editableRow_ || editableRow_(index.row())))
            fl |= Qt::ItemIsEditable;
    return fl;
}

bool DataSetModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role != Qt::EditRole || !index.isValid() || index.row() >= ds_->recordCount())
        return false;
    const Field* f = fieldAt(index.column());
    if (!f)
        return false;
    const auto parse = editable_.constFind(f->name().toUpper());
    if (parse == editable_.cend() || (editableRow_ && !editableRow_(index.row())))
        return false;
    // A pending edit of another row belongs to someone else: do not post it.
    if (ds_->editing() && ds_->recNo() != index.row())
        return false;
    const int campo = f->index();
    try {
        const QVariant v = *parse ? (*parse)(value.toString()) : value;
        ds_->setRecNo(index.row());
        ds_->edit();
        ds_->setValue(campo, v);
        ds_->post(); // the dataset's row notice repaints the row
    } catch (const DataSetError& e) {
        ds_->cancel();
        emit editRefused(e.message());
        return false;
    }
    return true;
}

QVariant DataSetModel::headerData(int section, Qt::Orientation o, int role) const
{
    if (role == Qt::DisplayRole && o == Qt::Horizontal) {
        if (const Field* f = fieldAt(section))
            return f->displayName();
        return section < names_.size() ? names_[section] : QVariant();
    }
    return QAbstractTableModel::headerData(section, o, role);
}

} // namespace kv
