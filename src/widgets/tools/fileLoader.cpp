#include "widgets/tools/fileLoader.h"

#include "modules/threads/backgroundThreads.h"
#include "modules/ground/ending.h"
#include "modules/functions.h"
#include "modules/images.h"
#include "widgets/style.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>

#include <mutex>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

namespace {
QSize pictureSize(const QString& path) { return QImageReader(path).size(); }

// The thumbnail of the record's cover in the cache, made when missing; the cover picture when
// there is no hash to name it by or it cannot be made.
QString thumbnailFor(const FileItem& record, const QString& folder) {
    const QString hash = record.hash();
    if (hash.isEmpty()) return Icons::cover();
    const QString thumbnail = QDir(folder).filePath(hash + ".thumbnail" + fileExtension(record.cover()));
    if (QFileInfo::exists(thumbnail)) return thumbnail;
    // A sound or a book without a picture has no cover file: nothing to make, and no error.
    if (!QFileInfo::exists(record.cover())) return Icons::cover();
    // Written into place; one that another loader wrote meanwhile is kept.
    if (createThumbnail(record.cover(), thumbnail)) return thumbnail;
    return Icons::cover();
}

void showThumbnail(FileItem& record, QString thumbnail, const LoadRecipe& recipe) {
    QSize size = pictureSize(thumbnail);
    if (!size.isValid()) {
        // A cached picture that cannot be read: the cover picture, at its own size.
        thumbnail = Icons::cover();
        size = pictureSize(thumbnail);
    }
    record.set("thumbnail", thumbnail);
    record.set("coverSize", size.isValid() ? adjustSize(QSizeF(size), QSizeF(recipe.coverBox)) : recipe.coverBox);
}

const QString refusedKey = QStringLiteral("refused");

// Looked at before anything opens the file; a missing file is not refused but fails to load.
std::optional<QString> reasonToRefuse(const QFileInfo& info) {
    if (info.exists()) {
        if (info.isFile()) return std::nullopt;
        return trText("not a regular file");
    }
    if (info.filePath().contains(QChar::ReplacementCharacter)) return trText("the file name is not valid UTF-8");
    return std::nullopt;
}

FileItemPtr refusedRecord(const QString& path, const QString& reason, const LoadRecipe& recipe) {
    FileItemPtr record = FileItem::make(recipe.initItem);
    record->set("inPath", path);
    record->set(refusedKey, reason);
    record->setReason(reason);
    record->setStatus(ToolViewStatus::failure);
    if (recipe.makeThumbnail && record->hasThumbnail()) showThumbnail(*record, Icons::cover(), recipe);
    record->set("display", QStringList{QFileInfo(path).fileName(), trText("Refused: %1").arg(reason)});
    return record;
}
}  // namespace

QString refusalOf(const FileItem& record) { return record.value(refusedKey).toString(); }

FileItemPtr buildRecord(const QString& path, const LoadRecipe& recipe) {
    const QFileInfo info(path);
    if (const std::optional<QString> reason = reasonToRefuse(info)) return refusedRecord(path, *reason, recipe);
    if (!info.exists()) throw std::runtime_error("no such file");
    FileItemPtr record = FileItem::make(recipe.initItem);
    record->set("inPath", path);
    record->set("size", qint64(info.size()));
    const QString hash = fileHash(path);
    record->set("hash", hash);
    record->set("cover", QDir(recipe.thumbnailFolder).filePath(hash + ".jpg"));
    const FileItem::Map meta = recipe.getMeta ? recipe.getMeta(*record) : FileItem::Map();
    // Read before the facts are merged: a fact of that name does not decide it.
    if (recipe.makeThumbnail && record->hasThumbnail())
        showThumbnail(*record, thumbnailFor(*record, recipe.thumbnailFolder), recipe);
    record->merge(meta);
    if (recipe.getDisplay) record->set("display", recipe.getDisplay(*record));
    return record;
}

void loadFiles(const QStringList& files, const LoadRecipe& recipe, int threads,
               const std::function<void(qsizetype, const FileItemPtr&)>& deliver) {
    const qsizetype count = files.size();
    std::mutex lock;
    // Records built ahead of their turn wait here; an engaged null is a file that failed.
    std::vector<std::optional<FileItemPtr>> built(static_cast<size_t>(count));
    qsizetype nextToBuild = 0;
    qsizetype nextToDeliver = 0;

    auto work = [&] {
        for (;;) {
            qsizetype index;
            {
                std::lock_guard locker(lock);
                if (nextToBuild >= count || ending()) return;
                index = nextToBuild++;
            }
            FileItemPtr record;
            try {
                record = buildRecord(files.at(index), recipe);
                if (const QString refusal = refusalOf(*record); !refusal.isEmpty())
                    logError("ERR - add file " + files.at(index) + ": " + refusal);
            } catch (const std::exception& error) {
                logError("ERR - add file " + files.at(index) + ": " + QString::fromUtf8(error.what()));
            } catch (...) {
                logError("ERR - add file " + files.at(index) + ": unknown error");
            }
            std::lock_guard locker(lock);
            built[size_t(index)] = record;
            for (; nextToDeliver < count && built[size_t(nextToDeliver)]; ++nextToDeliver) {
                deliver(nextToDeliver, *built[size_t(nextToDeliver)]);
                built[size_t(nextToDeliver)].reset();
            }
        }
    };

    std::vector<std::thread> helpers;
    const qsizetype helperCount = std::min<qsizetype>(std::max(threads, 1), count) - 1;
    for (qsizetype i = 0; i < helperCount; ++i) {
        try {
            helpers.emplace_back([&] {
                work();
                endImageWorkerThread();
            });
        } catch (const std::system_error& error) {
            logError("ERR - start a loader thread: " + QString::fromUtf8(error.what()));
            break;
        }
    }
    work();
    for (std::thread& helper : helpers) helper.join();
}
