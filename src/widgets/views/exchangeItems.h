#pragma once
// Moving a set of list elements, as one block, to a new place in the same list.
#include <QList>

#include <algorithm>
#include <utility>

// Moves the elements at the indexes `selects` so that they stand together, in the order of
// `selects`, in the gap before the element at `pos` (`pos` == size: the end). The new list is
// the unselected elements before `pos`, the block, then the unselected elements from `pos` on.
// Elements are moved as themselves, so two records with equal contents stay two records.
// Indexes outside the list and repeated indexes are passed over and `pos` is kept inside
// [0, size], so every element stays in the list exactly once whatever the input.
template <typename T>
void exchangeItems(QList<T>& source, const QList<int>& selects, qsizetype pos) {
    const qsizetype count = source.size();
    pos = std::clamp<qsizetype>(pos, 0, count);
    QList<bool> selected(count, false);
    QList<int> block;
    for (const int index : selects) {
        if (index < 0 || index >= count || selected.at(index)) continue;
        selected[index] = true;
        block.append(index);
    }
    if (block.isEmpty()) return;

    QList<T> result;
    result.reserve(count);
    for (qsizetype index = 0; index < pos; ++index)
        if (!selected.at(index)) result.append(std::move(source[index]));
    for (const int index : block) result.append(std::move(source[index]));
    for (qsizetype index = pos; index < count; ++index)
        if (!selected.at(index)) result.append(std::move(source[index]));
    source = std::move(result);
}
