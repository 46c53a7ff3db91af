#pragma once
// The rows of a list that a model's owner keeps and the model holds by reference: one row per
// entry, no row made by the model, and rows taken off the list between the begin and end
// notifications, so a view never sees a row count its model did not announce.
#include <QAbstractListModel>

template <typename List>
class ListModel : public QAbstractListModel {
public:
    int rowCount(const QModelIndex& parent = QModelIndex()) const override {
        return parent.isValid() ? 0 : int(items_.size());
    }
    // A model cannot make entries: they come only from its owner.
    bool insertRows(int, int, const QModelIndex& = QModelIndex()) override { return false; }
    // Takes the rows' entries off the list; false (and no change) for rows outside it.
    bool removeRows(int row, int count, const QModelIndex& parent = QModelIndex()) override {
        if (parent.isValid() || row < 0 || count < 1 || qsizetype(row) + count > items_.size()) return false;
        beginRemoveRows(QModelIndex(), row, row + count - 1);
        items_.remove(row, count);
        endRemoveRows();
        return true;
    }

protected:
    ListModel(List& items, QObject* parent) : QAbstractListModel(parent), items_(items) {}

    List& items_;
};
