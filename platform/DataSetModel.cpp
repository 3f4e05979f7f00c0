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
    if (role == Qt::DisplayRole)
        return ds_->text(index.row(), f->index());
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
