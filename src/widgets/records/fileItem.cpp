/*
 * Builds and guards the key/value records that carry one input file's state through a tool. A
 * template map is extended, then copied into a record; after that, reads and writes pass through a
 * few locked map operations. The typed getters and setters sit on value() and set(), so each call
 * is atomic by itself, but a read followed by a write is two separate steps another thread can
 * come between.
 */
#include "widgets/records/fileItem.h"

#include "widgets/style.h"

#include <QMutexLocker>

FileItem::Map FileItem::baseTemplate() {
    return {
        {"inPath", QString()},
        {"outPath", QString()},
        {"size", qint64(0)},
        {"status", QVariant::fromValue(ToolViewStatus::normal)},
        {"display", QStringList()},
        {"hasProgress", false},
        {"progress", 0.0},
        {"coverSize", QSize(0, 0)},
        {"cover", QString()},
        {"hasThumbnail", false},
        {"thumbnail", QString()},
    };
}

// base is taken by value, so the caller's template stays unchanged. For PDFToImage, hasThumbnail
// turns true in its tenth place and resolution becomes the twelfth key.
FileItem::Map FileItem::overTemplate(Map base, const Map& entries) {
    for (const auto& [key, value] : entries) base.insert(key, value);
    return base;
}

// QVariant copies its value (lists and strings detach on write), so the record shares nothing
// with the template it came from.
FileItemPtr FileItem::make(const Map& templ) { return std::make_shared<FileItem>(templ); }

// The values stay plain strings because PDFMerge's getDisplay reads them with toString();
// PDFToImage wraps its facts in MetaValue instead.
FileItem::Map FileItem::fromTexts(const OrderedMap<QString, QString>& texts) {
    Map map;
    for (const auto& [key, text] : texts) map.insert(key, text);
    return map;
}

FileItem::FileItem(Map entries) : entries_(std::move(entries)) {}

QVariant FileItem::value(const QString& key) const {
    QMutexLocker locker(&lock_);
    return entries_.value(key);
}

bool FileItem::contains(const QString& key) const {
    QMutexLocker locker(&lock_);
    return entries_.contains(key);
}

void FileItem::set(const QString& key, const QVariant& value) {
    QMutexLocker locker(&lock_);
    entries_.insert(key, value);
}

// One lock spans the loop, so entries() sees a merge whole or not at all. Calling set() here would
// deadlock, since lock_ is not recursive.
void FileItem::merge(const Map& map) {
    QMutexLocker locker(&lock_);
    for (const auto& [key, value] : map) entries_.insert(key, value);
}

FileItem::Map FileItem::entries() const {
    QMutexLocker locker(&lock_);
    return entries_;
}

QStringList FileItem::keys() const {
    QMutexLocker locker(&lock_);
    return entries_.keys();
}

QString FileItem::inPath() const { return value("inPath").toString(); }
QString FileItem::outPath() const { return value("outPath").toString(); }
void FileItem::setOutPath(const QString& path) { set("outPath", path); }
qint64 FileItem::size() const { return value("size").toLongLong(); }

ToolViewStatus FileItem::status() const {
    const QVariant status = value("status");
    // A value that cannot convert, such as an invalid QVariant, reads as waiting.
    return status.canConvert<ToolViewStatus>() ? status.value<ToolViewStatus>() : ToolViewStatus::normal;
}

void FileItem::setStatus(ToolViewStatus status) { set("status", QVariant::fromValue(status)); }
double FileItem::progress() const { return value("progress").toDouble(); }
void FileItem::setProgress(double progress) { set("progress", progress); }
QString FileItem::reason() const { return value("reason").toString(); }
void FileItem::setReason(const QString& reason) { set("reason", reason); }
bool FileItem::hasProgress() const { return value("hasProgress").toBool(); }
bool FileItem::hasThumbnail() const { return value("hasThumbnail").toBool(); }
QString FileItem::cover() const { return value("cover").toString(); }
QString FileItem::thumbnail() const {
    // A placeholder is stored as its theme had it when the file came; it follows the theme shown.
    const QString path = value("thumbnail").toString();
    // A ":/light/cover.svg" stored earlier comes back as the dark theme's cover once that theme is
    // on; other paths pass unchanged.
    return Icons::isCover(path) ? Icons::cover() : path;
}
QSize FileItem::coverSize() const { return value("coverSize").toSize(); }

QStringList FileItem::displayTexts() const {
    const QVariant display = value("display");
    // A lone caption becomes a one-element list, so displayText() can take the first text in both
    // forms.
    if (display.typeId() == QMetaType::QString) return {display.toString()};
    return display.toStringList();
}

QString FileItem::displayText() const {
    const QStringList texts = displayTexts();
    return texts.isEmpty() ? QString() : texts.first();
}

QString FileItem::hash() const { return value("hash").toString(); }
