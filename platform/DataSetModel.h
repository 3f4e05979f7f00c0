#pragma once
// Table model of a dataset for the grids: the chosen fields as columns over
// the visible rows. Follows the dataset's row inserts and removals one by one
// (an append does not reset the grid) and resets only when the dataset does.
// Read-only unless columns are made editable: an edit is posted to the
// dataset's row at once, so a grid needs no item widgets of its own. In
// row-buffered mode the edits of a row are held in the dataset's edit buffer
// until the screen commits the row (as it leaves it) or reverts it; the
// dataset's beforePost saves the row and refuses it with a DataSetError.
#include <QAbstractTableModel>
#include <QHash>
#include <QSet>
#include <QStringList>
#include <functional>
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

    // Turns the text the operator typed into the value to store; throws
    // DataSetError (its message for the operator) to refuse it.
    using Parser = std::function<QVariant(const QString& typed)>;
    // Shows a value in a column in place of the field's own text.
    using Formatter = std::function<QString(const QVariant& value)>;
    // Lets the operator edit this field's column; without a parser the text
    // goes to the field as typed (the dataset converts it).
    void setEditable(const QString& field, Parser parse = {});
    void setFormatter(const QString& field, Formatter format);
    // Rows whose editable columns may be typed in (default: every row).
    void setEditableRows(std::function<bool(int recNo)> can) { editableRow_ = std::move(can); }
    // Shows this field as a tick box the operator may tick: ticked for true,
    // a non-zero integer or the text "S"; a tick is written as the field
    // holds it (true/false, 1/0, "S"/"N").
    void setCheckable(const QString& field);
    // Titles the rows with this field's text (a record shown field by field).
    void setRowTitleField(const QString& field) { rowTitle_ = field; }

    // ---- row-buffered editing ---------------------------------------------
    void setRowBuffered(bool on) { buffered_ = on; }
    bool rowBuffered() const { return buffered_; }
    // The row whose edits are held; -1 when none.
    int pendingRow() const;
    // Starts a new row after the last one, held as a pending row.
    void appendRow();
    // Posts the pending row; false when refused: the row and its typed
    // values stay and editRefused says why.
    bool commitRow();
    // Drops the pending row's edits (a new row goes away).
    void revertRow();

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation o, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // Edits the row (Qt::CheckStateRole for a tick box) and posts it, or in
    // row-buffered mode holds it; false (the row as it was) when the column
    // is read-only, another row is being edited, or the value is refused.
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

signals:
    // An edit the dataset or the column's parser refused, for the operator.
    void editRefused(const QString& message);

private:
    void resolve();
    QString shown(int row, const Field& f) const;
    QVariant valueAt(int row, const Field& f) const;
    bool isCurrentEdit(int row) const;
    bool writable(int row, const Field& f) const;
    bool write(int row, const Field& f, const std::function<QVariant()>& value);
    void rowRepaint(int row);

    DataSet* ds_;
    QStringList names_;
    std::vector<int> columns_; // field index per column, -1 when missing
    QHash<QString, Parser> editable_;      // by upper-case field name
    QHash<QString, Formatter> formatters_; // by upper-case field name
    std::function<bool(int recNo)> editableRow_;
    QSet<QString> checkable_; // by upper-case field name
    QString rowTitle_;
    bool buffered_ = false;
    bool newRow_ = false;     // a row appended through appendRow() not yet posted
    bool insertKept_ = false; // that row posted in its own place
};

} // namespace kv
