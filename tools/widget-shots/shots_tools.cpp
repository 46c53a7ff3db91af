// Tool pages: a list tool with rows, one whose start was refused, an icon-grid tool during its task, a one-file tool on its
// result page, a single-page tool, and a tool that holds no file yet.
#include "shots.h"

#include "modules/functions.h"
#include "widgets/style.h"
#include "widgets/tools/tools.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QPainter>
#include <QTemporaryDir>
#include <QVBoxLayout>

namespace {
// Writes a sample picture into dir and returns its path. The upper left quarter is darker: for 160
// x 100 that is the 80 x 50 block at the origin. The painter is a temporary, so it has let go of
// the image by the end of its statement, before the save.
QString picture(const QTemporaryDir& dir, const QString& name, QSize size, QColor colour) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QPainter(&image).fillRect(QRect(QPoint(0, 0), size / 2), colour.darker(150));
    const QString path = dir.filePath(name);
    image.save(path);
    return path;
}

// Builds a finished record by hand, with the values that a load would otherwise have to supply.
// The 160 x 100 given to adjustSize is the size of the sample pictures made in shotsTools; change
// both together. The box is the tool's own cover size.
FileItemPtr record(const FileItem::Map& templ, const QVariant& display, const QString& thumbnail, QSize box,
                   ToolViewStatus status = ToolViewStatus::normal) {
    FileItemPtr item = FileItem::make(templ);
    item->set("display", display);
    item->set("thumbnail", thumbnail);
    item->set("coverSize", adjustSize(QSizeF(160, 100), QSizeF(box)));
    item->setStatus(status);
    return item;
}

// The descriptors below call this while they are initialised, before main has created the
// QApplication, so nothing here may need one.
FileItem::Map pictureTemplate() { return FileItem::overTemplate(FileItem::baseTemplate(), {{"hasThumbnail", true}}); }

class ShotList : public BaseViewList {
public:
    static const ToolClass descriptor;
    explicit ShotList(QObject* parent) : BaseViewList(descriptor, parent) {
        auto* format = new QComboBox();
        format->addItems({"PNG", "JPEG", "WEBP"});
        format->setAccessibleName(trText("Output format"));
        layArea->addWidget(new QLabel(trText("Output format")));
        layArea->addWidget(format);
        layArea->addWidget(new QCheckBox(trText("Keep metadata")));
    }
    Outcome doTask(Job&) override { return {}; }
    FileItem::Map getMeta(FileItem&) override { return {}; }
    QVariant getDisplay(const FileItem&) override { return {}; }
};
const ToolClass ShotList::descriptor{"ShotList", {}, true, "Convert image",
                                     "Convert images between JPEG, PNG, WebP, HEIC, GIF, TIFF and BMP.", "",
                                     {".png"}, {}, pictureTemplate(), &createTool<ShotList>};

// A list tool whose start is refused, so its page says why under Start.
class ShotRefusing : public ShotList {
public:
    using ShotList::ShotList;
    // The inherited constructor passes on ShotList's descriptor, whose factory makes a plain
    // ShotList. To get this override, the tool has to be made with createTool<ShotRefusing>, as
    // shotsTools does.
    bool condition() override { return refuse(trText("The width must be a whole number of at least 1 pixel.")); }
};

class ShotIcon : public BaseViewIcon {
public:
    static const ToolClass descriptor;
    explicit ShotIcon(QObject* parent) : BaseViewIcon(descriptor, parent) {}
    Outcome doTask(Job&) override { return {}; }
    FileItem::Map getMeta(FileItem&) override { return {}; }
    QVariant getDisplay(const FileItem&) override { return {}; }
};
const ToolClass ShotIcon::descriptor{"ShotIcon", {}, true, "Image to PDF",
                                     "Combine images into one PDF document, one page per image, in the order shown.",
                                     "", {".png"}, {}, pictureTemplate(), &createTool<ShotIcon>};

class ShotOne : public BaseMultiplePage {
public:
    static const ToolClass descriptor;
    explicit ShotOne(QObject* parent) : BaseMultiplePage(descriptor, parent) {}
    Outcome doTask(Job&) override { return {}; }
    FileItem::Map getMeta(FileItem&) override { return {}; }
};
const ToolClass ShotOne::descriptor{"ShotOne", {}, true, "PDF to image", "Save the pages of a PDF as pictures.", "",
                                    {".pdf"}, {}, pictureTemplate(), &createTool<ShotOne>};

// Takes no files, so its descriptor has an empty extension list and an empty template, and there
// is no metadata to override.
class ShotSingle : public BaseSinglePage {
public:
    static const ToolClass descriptor;
    explicit ShotSingle(QObject* parent) : BaseSinglePage(descriptor, parent) {}
    Outcome doTask(Job&) override { return {}; }
};
const ToolClass ShotSingle::descriptor{"ShotSingle", {}, true, "Switch Windows 10/11 menu",
                                       "Choose which context menu the desktop shows.", "", {}, {}, {},
                                       &createTool<ShotSingle>};

// The page on the window's background, as the main window holds it.
void shoot(BaseTool& tool, const QString& name) {
    // The host exists for one shot only. Its object name has to match the selector in the style
    // sheet below, or the background is not applied.
    QWidget host;
    host.setObjectName("wMainWindow");
    host.setStyleSheet(StyleSheet::fill(StyleSheet::widget(), {"#wMainWindow"}));
    auto* layout = new QVBoxLayout(&host);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->addWidget(tool.pageTool);
    // With the margins of 20 on each side, the page itself gets 1000 x 620.
    host.resize(1040, 660);
    host.show();
    // Lets the events queued by showing the host run, so that the grab sees the settled page.
    QCoreApplication::processEvents();
    saveShot(host, name);
    // The page has to leave the host before the host goes out of scope, since a widget deletes its
    // children. The tool keeps its page and can be shot again, as the one-file tool is three
    // times.
    layout->removeWidget(tool.pageTool);
    tool.pageTool->setParent(nullptr);
}
}  // namespace

// Each tool is built, put by hand into the state to be shown, and then shot. The directory is
// declared first and so is removed last, after the tools whose records point to the pictures in
// it.
void shotsTools() {
    QTemporaryDir dir;
    const QString blue = picture(dir, "a.thumbnail.png", {160, 100}, QColor("#3A7BD5"));
    const QString orange = picture(dir, "b.thumbnail.png", {160, 100}, QColor("#F7971E"));

    std::unique_ptr<BaseTool> empty(createTool<ShotList>(nullptr));
    shoot(*empty, "tool-start");

    // Three rows, one each for success, running and failure. The casts here and below reach
    // model() and coverSize() through the concrete type, while the unique_ptr keeps ownership, as
    // the tools are made without a parent.
    std::unique_ptr<BaseTool> listTool(createTool<ShotList>(nullptr));
    auto* list = static_cast<ShotList*>(listTool.get());
    list->model()->appendItem(record(pictureTemplate(), QStringList{"holiday", "JPG", "2.4 MB", "4032 * 3024"}, blue,
                                     list->coverSize(), ToolViewStatus::success));
    list->model()->appendItem(record(pictureTemplate(), QStringList{"portrait", "PNG", "812.0 KB", "1200 * 1800"},
                                     orange, list->coverSize(), ToolViewStatus::running));
    list->model()->appendItem(record(pictureTemplate(), QStringList{"scan", "TIFF", "18.7 MB", "2480 * 3508"}, blue,
                                     list->coverSize(), ToolViewStatus::failure));
    // Appending to the model directly skips loading, so the flag and the task page are set here,
    // before setUI brings the controls into line.
    list->hasItem = true;
    list->pageTool->stackTool->setCurrentWidget(list->pageTool->pageTask);
    list->setUI();
    shoot(*list, "tool-list");

    std::unique_ptr<BaseTool> refusingTool(createTool<ShotRefusing>(nullptr));
    auto* refusing = static_cast<ShotRefusing*>(refusingTool.get());
    refusing->model()->appendItem(record(pictureTemplate(), QStringList{"holiday", "JPG", "2.4 MB", "4032 * 3024"},
                                         blue, refusing->coverSize()));
    refusing->hasItem = true;
    refusing->pageTool->stackTool->setCurrentWidget(refusing->pageTool->pageTask);
    refusing->setUI();
    // The refusal comes from trying to start, so this call has to precede the shot; no task is run
    // for it.
    refusing->startTask();
    shoot(*refusing, "tool-start-refused");

    std::unique_ptr<BaseTool> gridTool(createTool<ShotIcon>(nullptr));
    auto* grid = static_cast<ShotIcon*>(gridTool.get());
    // The pictures alternate: pages 1, 3 and 5 are blue, 2 and 4 orange. An icon's display value
    // is a single string, where a list row takes one string per column.
    for (int i = 0; i < 5; ++i)
        grid->model()->appendItem(record(pictureTemplate(), QString("page %1.png").arg(i + 1), i % 2 ? orange : blue,
                                         grid->coverSize()));
    grid->hasItem = true;
    grid->running = true;  // during its task: Start disabled, the busy page
    grid->pageTool->stackTool->setCurrentWidget(grid->pageTool->pageTask);
    grid->setUI();
    grid->wStatusArea->setTaskPage(WStatusArea::StatusPage::Animate);
    shoot(*grid, "tool-grid-running");

    // One tool serves three shots, with only the status area changed in between. No record is
    // added; setting hasItem is enough here.
    std::unique_ptr<BaseTool> one(createTool<ShotOne>(nullptr));
    one->hasItem = true;
    one->pageTool->stackTool->setCurrentWidget(one->pageTool->pageTask);
    one->setUI();
    one->wStatusArea->setTaskPage(WStatusArea::StatusPage::Success);
    // The result path is a sample picture, so it names a file that exists while the shot is taken.
    one->wStatusArea->slotSetOutPaths({blue});
    shoot(*one, "tool-one-file-success");
    one->wStatusArea->setTaskPage(WStatusArea::StatusPage::Fail);
    shoot(*one, "tool-one-file-fail");
    one->wStatusArea->setTaskPage(WStatusArea::StatusPage::Progress);
    one->wStatusArea->slotSetProgress(40);
    shoot(*one, "tool-one-file-progress");

    // Shot just as constructed: with no files to hold, it needs neither hasItem nor a change of
    // page.
    std::unique_ptr<BaseTool> single(createTool<ShotSingle>(nullptr));
    shoot(*single, "tool-single-page");
}
