#pragma once
// Grid cells as the operator meets them: the text shown, typing into a cell
// and ticking a tick box (refused, as by the view, where the operator could
// not).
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

inline bool cellTicked(const QAbstractItemView* v, int row, int column)
{
    return v->model()->index(row, column).data(Qt::CheckStateRole).toInt() == Qt::Checked;
}

inline bool tickCell(QAbstractItemView* v, int row, int column, bool ticked)
{
    QAbstractItemModel* m = v->model();
    const QModelIndex i = m->index(row, column);
    if (!(m->flags(i) & Qt::ItemIsUserCheckable))
        return false;
    return m->setData(i, ticked ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole);
}

} // namespace kvtest
