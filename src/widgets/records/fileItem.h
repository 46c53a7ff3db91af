#pragma once
// The record of one input file of a tool: a string-keyed map that keeps its keys in the order they
// were first added. One record is shared (FileItemPtr) by the tool, its list, model, delegate and
// view and its worker threads; nobody copies a record after it is made. Every read and write takes
// the record's own lock, so workers may write status, progress and outPath while the GUI paints.
// Equality is identity: two records with equal contents are still two records.
#include "modules/ground/orderedMap.h"

#include <QList>
#include <QMetaType>
#include <QMutex>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>

// A record's state, as the file rows paint it.
enum class ToolViewStatus {
    normal = 1,  // waiting: no per-file task has started since the file was added
    running,     // queued for, or being worked on by, a per-file task
    success,     // the per-file task ended well
    failure,     // the per-file task failed
};

class FileItem;
using FileItemPtr = std::shared_ptr<FileItem>;
// A tool's record list: changed only on the GUI thread, by the model that shows it.
using FileItems = QList<FileItemPtr>;

class FileItem {
public:
    using Map = OrderedMap<QString, QVariant>;

    // The eleven keys every record starts with, in this order, with their template values.
    static Map baseTemplate();
    // A template with entries put over it: an existing key keeps its place, a new key is appended.
    static Map overTemplate(Map base, const Map& entries);
    // A new record holding a copy of the template.
    static FileItemPtr make(const Map& templ);
    // Facts read as texts (a program's key/value output), each as a string value, in their order.
    static Map fromTexts(const OrderedMap<QString, QString>& texts);

    explicit FileItem(Map entries = {});
    FileItem(const FileItem&) = delete;
    FileItem& operator=(const FileItem&) = delete;

    QVariant value(const QString& key) const;
    bool contains(const QString& key) const;
    // Replaces the value in place, or appends the key.
    void set(const QString& key, const QVariant& value);
    // Each key of the map, in the map's order, as set() does.
    void merge(const Map& map);
    // A copy of every entry in key order, taken under one lock.
    Map entries() const;
    QStringList keys() const;

    // Typed views of the framework's keys.
    QString inPath() const;
    QString outPath() const;
    void setOutPath(const QString& path);
    qint64 size() const;
    ToolViewStatus status() const;
    void setStatus(ToolViewStatus status);
    double progress() const;
    void setProgress(double progress);
    // Why the file failed, in a user's words; "" when nothing said why. Read with a failure only.
    QString reason() const;
    void setReason(const QString& reason);
    bool hasProgress() const;
    bool hasThumbnail() const;
    QString cover() const;
    // The picture shown for the file; the placeholder is the current theme's.
    QString thumbnail() const;
    QSize coverSize() const;
    // The row's column texts (list tools) or the tile's caption (icon-grid tools).
    QStringList displayTexts() const;
    QString displayText() const;  // the first column text, or the caption
    QString hash() const;

private:
    mutable QMutex lock_;
    Map entries_;
};

Q_DECLARE_METATYPE(FileItemPtr)
