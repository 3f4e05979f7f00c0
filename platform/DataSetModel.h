#pragma once
// Table model of a dataset for the grids: the chosen fields as columns over
// the visible rows. Follows the dataset's row inserts and removals one by one
// (an append does not reset the grid) and resets only when the dataset does.
#include <QAbstractTableModel>
#include <QStringList>
#include <vector>

namespace kv {

class DataSet;
class Field;

class DataSetModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // Columns by field name; empty: every field, in order.
    explicit DataSetModel(DataSet* ds, const QStringList& fields = {}, QObject* parent = nullptr);

    DataSet* dataSet() const { return ds_; }
    void setFields(const QStringList& fields);
    // The field shown in a column (nullptr when the dataset lacks it).
    Field* fieldAt(int column) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation o, int role = Qt::DisplayRole) const override;

private:
    void resolve();

    DataSet* ds_;
    QStringList names_;
    std::vector<int> columns_; // field index per column, -1 when missing
};

} // namespace kv
