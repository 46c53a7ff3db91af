#pragma once
// A map that keeps its keys in the order they were first inserted. Inserting an existing key
// replaces the value and the entry keeps its place. Facts and tag maps use it wherever the order
// of the entries is part of what they say.
#include <QHash>
#include <QList>

#include <initializer_list>
#include <utility>

template <typename K, typename V>
class OrderedMap {
public:
    using Entry = std::pair<K, V>;
    using const_iterator = typename QList<Entry>::const_iterator;

    OrderedMap() = default;
    OrderedMap(std::initializer_list<Entry> entries) {
        for (const Entry& entry : entries) insert(entry.first, entry.second);
    }

    void insert(const K& key, const V& value) {
        const auto found = index_.constFind(key);
        if (found != index_.constEnd()) {
            entries_[*found].second = value;
            return;
        }
        index_.insert(key, entries_.size());
        entries_.append({key, value});
    }

    // The value under key; inserted at the end, default-constructed, when missing.
    V& operator[](const K& key) {
        const auto found = index_.constFind(key);
        if (found != index_.constEnd()) return entries_[*found].second;
        index_.insert(key, entries_.size());
        entries_.append({key, V()});
        return entries_.last().second;
    }

    bool contains(const K& key) const { return index_.contains(key); }

    V value(const K& key, const V& fallback = V()) const {
        const auto found = index_.constFind(key);
        return found == index_.constEnd() ? fallback : entries_[*found].second;
    }

    // nullptr when missing; valid until the map changes.
    const V* find(const K& key) const {
        const auto found = index_.constFind(key);
        return found == index_.constEnd() ? nullptr : &entries_[*found].second;
    }

    bool remove(const K& key) {
        const auto found = index_.constFind(key);
        if (found == index_.constEnd()) return false;
        entries_.removeAt(*found);
        reindex();
        return true;
    }

    void clear() {
        entries_.clear();
        index_.clear();
    }

    QList<K> keys() const {
        QList<K> result;
        result.reserve(entries_.size());
        for (const Entry& entry : entries_) result.append(entry.first);
        return result;
    }

    QList<V> values() const {
        QList<V> result;
        result.reserve(entries_.size());
        for (const Entry& entry : entries_) result.append(entry.second);
        return result;
    }

    const QList<Entry>& entries() const { return entries_; }
    qsizetype size() const { return entries_.size(); }
    bool isEmpty() const { return entries_.isEmpty(); }
    const_iterator begin() const { return entries_.cbegin(); }
    const_iterator end() const { return entries_.cend(); }

    // Equal when the same entries stand in the same order.
    bool operator==(const OrderedMap& other) const { return entries_ == other.entries_; }
    bool operator!=(const OrderedMap& other) const { return !(*this == other); }

private:
    void reindex() {
        index_.clear();
        for (qsizetype i = 0; i < entries_.size(); ++i) index_.insert(entries_[i].first, i);
    }

    QList<Entry> entries_;
    QHash<K, qsizetype> index_;
};
