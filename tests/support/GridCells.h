#pragma once
// Grid cells as the operator meets them: the text shown, and typing into a
// cell (refused, as by the view, where the column is not editable).
#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QString>

namespace kvtest {

inline QString cellText(const QAbstractItemView* v, int row, int column)
{
    return v->model()->index(row, column).data().toString();
}

inline int gridRows(const QAbstractItemView* v)
{
    return v->model()->rowCount();
}

inline bool typeInCell(QAbstractItemView* v, int row, int column, const QString& text)
{
    QAbstractItemModel* m = v->model();
    const QModelIndex i = m->index(row, column);
    if (!(m->flags(i) & Qt::ItemIsEditable))
        return false;
    return m->setData(i, text, Qt::EditRole);
}

} // namespace kvtest
