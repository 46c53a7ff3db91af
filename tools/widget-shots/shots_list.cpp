// File rows in each state and a few catalogue cards.
#include "shots.h"

#include "modules/functions.h"
#include "widgets/style.h"
#include "widgets/views/viewList.h"
#include "widgets/views/viewToolSet.h"

#include <QApplication>
#include <QLinearGradient>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QTemporaryDir>

namespace {

// A small picture file standing in for a thumbnail of the cache.
QString makeThumbnail(const QTemporaryDir& dir, const QString& name, QSize size, QColor from, QColor to) {
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, size.width(), size.height());
    gradient.setColorAt(0, from);
    gradient.setColorAt(1, to);
    painter.fillRect(image.rect(), gradient);
    painter.end();
    const QString path = dir.filePath(name);
    image.save(path);
    return path;
}

FileItemPtr makeRow(const QStringList& texts, const QString& thumbnail, QSize pictureSize, ToolViewStatus status,
                    bool hasProgress = false, double progress = 0) {
    FileItemPtr record = FileItem::make(FileItem::baseTemplate());
    record->set("display", texts);
    record->set("hasThumbnail", !thumbnail.isEmpty());
    record->set("thumbnail", thumbnail);
    record->set("coverSize", adjustSize(pictureSize, ViewList::CoverSize));
    record->set("hasProgress", hasProgress);
    record->set("progress", progress);
    record->setStatus(status);
    return record;
}

// A move without a button over the viewport, as the pointer makes it.
void movePointer(QWidget* viewport, const QPoint& pos) {
    QMouseEvent move(QEvent::MouseMove, pos, viewport->mapToGlobal(pos), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &move);
}

void shootRows() {
    QTemporaryDir dir;
    const QString landscape = makeThumbnail(dir, "1a2b3c4d.thumbnail.png", {160, 90}, "#3A7BD5", "#00D2FF");
    const QString portrait = makeThumbnail(dir, "5e6f7a8b.thumbnail.png", {60, 90}, "#F7971E", "#FFD200");
    FileItems items;
    ModelList model(items);
    DelegateList delegate(items);
    model.appendItem(makeRow({"holiday", "JPG", "2.4 MB", "4032 * 3024"}, landscape, {160, 90}, ToolViewStatus::normal));
    model.appendItem(makeRow({"portrait", "PNG", "812.0 KB", "1200 * 1800"}, portrait, {60, 90}, ToolViewStatus::running));
    model.appendItem(makeRow({"a-very-long-file-name-that-does-not-fit-its-column", "HEIC", "3.1 MB", "3024 * 4032"},
                             landscape, {160, 90}, ToolViewStatus::running, true, 62.5));
    model.appendItem(makeRow({"scan", "TIFF", "18.7 MB", "2480 * 3508"}, portrait, {60, 90}, ToolViewStatus::success));
    model.appendItem(makeRow({"broken", "WEBP", "0 B", "0 * 0"}, Icons::cover(), {64, 64}, ToolViewStatus::failure));
    model.appendItem(makeRow({"track.mp3", "4.2 MB"}, QString(), {}, ToolViewStatus::running, true, 100));

    ViewList view;
    view.setModel(&model);
    view.setItemDelegate(&delegate);
    view.setStyleSheet(StyleSheet::viewList());
    view.resize(800, 6 * 140);
    view.show();
    QCoreApplication::processEvents();
    // The pointer rests on the first row's remove button.
    const QRect first = view.visualRect(model.index(0));
    QStyleOptionViewItem option;
    option.rect = first;
    movePointer(view.viewport(), DelegateList::getRect(option, DelegateList::RectItem::remove).center());
    saveShot(view, "list-rows");
}

void shootCards() {
    ToolClass convert{"ImageConv", {}, true, "Convert image", "Convert images between JPEG, PNG, WebP, HEIC, GIF, TIFF and BMP.",
                      Icons::pictexa, {}, {}, {}, nullptr};
    ToolClass pdf{"ImageToPDF", {}, true, "Image to PDF", "Combine images into one PDF document, one page per image.",
                  Icons::pagexa, {}, {}, {}, nullptr};
    ToolClass audio{"AudioConv", {}, true, "Audio Converter", "Convert audio files.", ":audio_conv.svg", {}, {}, {}, nullptr};
    ToolClass icon{"ImageToIcon", {}, true, "Image to icon",
                   QString("Make ICO and ICNS icons from an image, with every size an application needs. ").repeated(4),
                   Icons::utilexa, {}, {}, {}, nullptr};
    pdf.favorited = true;
    ToolClasses items{&convert, &pdf, &audio, &icon};
    ModelToolSet model(items);
    DelegateToolSet delegate(items);

    QListView view;
    view.setFrameShape(QFrame::NoFrame);
    view.setFlow(QListView::LeftToRight);
    view.setWrapping(true);
    view.setResizeMode(QListView::Adjust);
    view.setMouseTracking(true);
    view.setStyleSheet(StyleSheet::viewSetIcon());
    view.setModel(&model);
    view.setItemDelegate(&delegate);
    view.resize(4 * 230 + 20, 200);
    view.show();
    QCoreApplication::processEvents();
    // The pointer rests on the last card, whose star then shows.
    const QRect last = view.visualRect(model.index(3));
    QHoverEvent hover(QEvent::HoverMove, last.center(), last.center(), QPointF());
    QCoreApplication::sendEvent(view.viewport(), &hover);
    saveShot(view, "catalogue-cards");
}

}  // namespace

void shotsList() {
    shootRows();
    shootCards();
}
