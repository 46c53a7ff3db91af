#include "widgets/views/rowRemovals.h"

#include "modules/functions.h"
#include "widgets/accessible.h"

#include <QItemSelectionModel>
#include <QListView>

#include <utility>

QModelIndex RowRemovals::rowAfterRemoval(int start, int end) const {
    const QAbstractItemModel* model = view_.model();
    const QModelIndex root = view_.rootIndex();
    const int rows = model->rowCount(root);
    for (int row = end + 1; row < rows; ++row)
        if (!view_.isRowHidden(row)) return model->index(row, 0, root);
    for (int row = start - 1; row >= 0; --row)
        if (!view_.isRowHidden(row)) return model->index(row, 0, root);
    return {};
}

void RowRemovals::aboutToRemove(const QModelIndex& parent, int start, int end) {
    Removal removal;
    for (int row = start; row <= end; ++row)
        removal.names << view_.model()->index(row, 0, parent).data(Qt::AccessibleTextRole).toString();
    const QModelIndex current = view_.currentIndex();
    if (current.isValid() && current.row() >= start && current.row() <= end) {
        removal.currentRemoved = true;
        removal.next = rowAfterRemoval(start, end);
        // Told once the rows are gone, so that its focus event counts the rows that are left.
        view_.selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
    }
    removal_ = removal;
}

void RowRemovals::removed() {
    const std::optional<Removal> removal = std::exchange(removal_, std::nullopt);
    if (!removal) return;
    const QModelIndex row = removal->currentRemoved ? QModelIndex(removal->next) : view_.currentIndex();
    if (!row.isValid()) return;
    // Said only to a user who is in the list (also while a popup of the window, a tile's menu
    // say, has just closed), on the row the keyboard is on.
    const bool heard = view_.window()->focusWidget() == &view_;
    if (heard) note_ = {trText("%1 removed.").arg(removal->names.join(QStringLiteral(", "))), row};
    if (removal->currentRemoved) {
        // The focus event reads the note with the row.
        view_.selectionModel()->setCurrentIndex(row, QItemSelectionModel::NoUpdate);
        view_.scrollTo(row);
    } else if (heard) {
        accessible::rowDescriptionChanged(&view_, row);
    }
}

void RowRemovals::currentChanged(const QModelIndex& current) {
    if (current != note_.row) note_ = {};
}

void RowRemovals::keyboardLeft() { note_ = {}; }

QString RowRemovals::note(const QModelIndex& index) const {
    return index.isValid() && index == note_.row && index == view_.currentIndex() ? note_.text : QString();
}
