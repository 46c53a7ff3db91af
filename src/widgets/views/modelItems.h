#pragma once
// The list model under a tool's file rows and icon tiles. It holds no data of its own: it shows the
// tool's record list, which it holds by reference, and it is the one place that list changes, on
// the GUI thread, between the begin and end notifications, so a view never sees a row count that
// its model did not announce.
#include "widgets/records/fileItem.h"
#include "widgets/views/listModel.h"

class ModelItems : public ListModel<FileItems> {
    Q_OBJECT
public:
    explicit ModelItems(FileItems& items, QObject* parent = nullptr);

    // The record's first display text for the accessibility layer (screen readers name a row or
    // tile by it); nothing for other roles. The views' models add their own roles.
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    // The record of a row, or nullptr for a row outside the list.
    FileItemPtr item(int row) const;
    // The row of this very record (by identity), or -1.
    int rowOf(const FileItem* record) const;

    void appendItem(const FileItemPtr& record);
    // Removes the row's record from the list; false for a row outside it.
    bool removeItemAt(int row) { return removeRows(row, 1); }
    void clearItems();
    // Replaces the order of the records by a permutation of the same records (the icon grid's
    // reordering); persistent indexes follow their records.
    void reorderItems(const FileItems& newOrder);

    const FileItems& items() const { return items_; }
};
