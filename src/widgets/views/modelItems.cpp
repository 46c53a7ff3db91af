/*
 * Serves shared file records as list rows and announces each change of the owner's list, so
 * attached views and persistent indexes follow it.
 */
#include "widgets/views/modelItems.h"

ModelItems::ModelItems(FileItems& items, QObject* parent) : ListModel(items, parent) {}

QVariant ModelItems::data(const QModelIndex& index, int role) const {
    if (role != Qt::AccessibleTextRole) return {};
    const FileItemPtr record = item(index.row());
    return record ? QVariant(record->displayText()) : QVariant();
}

FileItemPtr ModelItems::item(int row) const {
    if (row < 0 || row >= items_.size()) return nullptr;
    return items_.at(row);
}

int ModelItems::rowOf(const FileItem* record) const {
    // Compares addresses, so records with equal contents stay distinct.
    for (qsizetype row = 0; row < items_.size(); ++row)
        if (items_.at(row).get() == record) return int(row);
    return -1;
}

void ModelItems::appendItem(const FileItemPtr& record) {
    const int row = int(items_.size());
    beginInsertRows(QModelIndex(), row, row);
    items_.append(record);
    endInsertRows();
}

void ModelItems::clearItems() {
    if (items_.isEmpty()) return;
    beginResetModel();
    items_.clear();
    endResetModel();
}

void ModelItems::reorderItems(const FileItems& newOrder) {
    Q_ASSERT(newOrder.size() == items_.size());
    Q_EMIT layoutAboutToBeChanged();
    const QModelIndexList before = persistentIndexList();
    QList<FileItem*> records;
    // Records are noted before the list is replaced, because the saved rows count in the old
    // order.
    for (const QModelIndex& index : before) records.append(items_.value(index.row()).get());
    items_ = newOrder;
    QModelIndexList after;
    for (FileItem* record : records) {
        const int row = rowOf(record);
        // A persistent index follows its record: one at row 2 whose record moves to row 0 becomes
        // index(0), and one whose record is gone becomes invalid.
        after.append(row < 0 ? QModelIndex() : index(row));
    }
    changePersistentIndexList(before, after);
    Q_EMIT layoutChanged();
}
