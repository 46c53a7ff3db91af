// "Image metadata": the tags of one image as ExifTool reports them, the writable ones editable,
// and the edits written back into the file itself.
#include "modules/functions.h"
#include "modules/ground/handOver.h"
#include "modules/images.h"
#include "modules/modules.h"
#include "products.h"
#include "widgets/imageTools/imageTools.h"
#include "widgets/optionColumn.h"

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMutexLocker>

#include <algorithm>

using namespace optionColumn;

namespace {
QString nothingToWrite() { return trText("Nothing to write: change a value first."); }

// The file's tags as record entries, in ExifTool's order, whether their listing was cut and why
// the file's own tags were not read, if they were not.
FileItem::Map tagsOf(const QString& path) {
    FileItem::Map tags;
    bool cut = false;
    QString unread;
    for (const auto& [description, meta] : getImageUIMeta(path, &cut, &unread))
        tags.insert(description, QVariant::fromValue(meta));
    tags.insert(WMeta::LISTING_CUT_KEY, cut);
    tags.insert(WMeta::LISTING_UNREAD_KEY, unread);
    return tags;
}
}  // namespace

const ToolClass ImageMeta::descriptor = imageToolClass({
    .className = "ImageMeta",
    .name = trText("Image metadata"),
    .description = trText("View or edit various image files metadata, such as jpg/png/webp/heic, etc."),
    .inExts = {".jpg", ".jpeg", ".png", ".webp", ".svg", ".heic"},
    .create = &createTool<ImageMeta>,
});

ImageMeta::ImageMeta(QObject* parent) : BaseMultiplePage(descriptor, parent) {
    setOptions({});
    wMeta = new WMeta(wTaskArea);
    hlayTaskArea->addWidget(wMeta);
    setUI();
}

void ImageMeta::setUI() {
    BaseMultiplePage::setUI();
    wMeta->setUI();
}

void ImageMeta::clearUI() {
    BaseMultiplePage::clearUI();
    wMeta->clearUI();
}

bool ImageMeta::condition() {
    // Taken here, on the GUI thread: what the user types during the write is not part of it.
    WMeta::WriteSet edits = wMeta->snapshotWrites();
    if (edits.writes.isEmpty() || !edits.item) return refuse(nothingToWrite());
    QMutexLocker locker(&writesLock_);
    pendingWrites_ = std::move(edits);
    return true;
}

void ImageMeta::setItem() {
    wMeta->setItem(item());
    // A start refused for want of a change holds no more once a value is edited.
    for (QLineEdit* field : wMeta->findChildren<QLineEdit*>()) {
        if (field->isReadOnly()) continue;
        connect(field, &QLineEdit::textEdited, this, [this] {
            if (pageTool->labRefusal->text() == nothingToWrite()) showRefusal(QString());
        });
    }
}

FileItem::Map ImageMeta::getMeta(FileItem& item) {
    // The cover is a picture of the panel's cover size made here, on the loader's thread, beside
    // the thumbnails: the panel decodes its cover on the GUI thread, where a large file (a
    // photograph of many megapixels, a PNG with a text chunk of 60 MB) would hold the window.
    // None when no picture can be made of it: Qt's readers failed on it too, or must not draw it
    // (an SVG), and the panel shows its placeholder.
    const QString cover = QFileInfo(item.cover()).absoluteDir().filePath(item.value("hash").toString() + ".cover.png");
    item.set("cover", createThumbnail(item.inPath(), cover, QSize(350, 300)) ? cover : QString());
    return tagsOf(item.inPath());
}

Outcome ImageMeta::doTask(Job&) {
    std::optional<WMeta::WriteSet> edits;
    {
        QMutexLocker locker(&writesLock_);
        edits = std::exchange(pendingWrites_, std::nullopt);
    }
    if (!edits || edits->writes.isEmpty()) return Outcome::failure("Set meta: no values to write");
    const QString path = edits->item->inPath();
    if (Outcome written = setMeta(path, edits->writes); !written) return written;
    // The file as ExifTool now reads it: values it normalised show as written.
    callQueued(this, [this, written = *edits, tags = tagsOf(path)] { reload(written, tags); });
    return {};
}

void ImageMeta::reload(const WMeta::WriteSet& written, const FileItem::Map& tags) {
    // Another file shown, or none, since the write started.
    if (!written.item || wMeta->item() != written.item) return;
    // Not read back, or the user went on editing during the write (those edits stay pending): the
    // written texts become the stored values.
    const bool readBack = std::any_of(tags.begin(), tags.end(), [](const auto& entry) { return WMeta::isValid(entry.second); });
    if (!readBack || wMeta->writes() != written.writes) {
        wMeta->updateMeta(written);
        return;
    }
    FileItem::Map entries;
    for (const auto& [key, value] : written.item->entries())
        if (!WMeta::isValid(value)) entries.insert(key, value);
    for (const auto& [key, value] : tags) entries.insert(key, value);
    // A new record: the panel's rows and pending edits start afresh from the file.
    wMeta->setItem(FileItem::make(entries));
}
