#include "busRuns.h"

#include "main.h"
#include "products.h"
#include "shotSteps.h"
#include "widgets/imageTools/imageTools.h"
#include "widgets/pdfTools/pdfTools.h"
#include "widgets/toolSet.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPainter>
#include <QPdfWriter>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <cstdio>
#include <functional>

using namespace shotSteps;

namespace {
// A PDF of two pages, each with a line of text.
QString twoPagePdf(const QString& path) {
    QPdfWriter writer(path);
    QPainter painter(&writer);
    for (int page = 1; page <= 2; ++page) {
        if (page > 1) writer.newPage();
        painter.drawText(QPointF(500, 500), QString("Page %1").arg(page));
    }
    return path;
}

// A JPEG whose Exif block names its artist, a value the metadata panel lets the user write: the
// block (a TIFF header and one directory of one entry) spliced in after the start of the image.
QString artistJpeg(const QString& path, const QByteArray& artist) {
    picture(path, QSize(400, 500), QColor(120, 90, 170));
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite)) return path;
    QByteArray jpeg = file.readAll();
    const QByteArray text = artist + '\0';
    const auto le16 = [](QByteArray& to, int value) { to.append(char(value & 0xff)).append(char(value >> 8 & 0xff)); };
    const auto le32 = [&](QByteArray& to, int value) { le16(to, value & 0xffff);
        le16(to, value >> 16); };
    QByteArray tiff("II*\0", 4);
    le32(tiff, 8);   // the directory, right after the header
    le16(tiff, 1);   // one entry: Artist, ASCII, its text after the directory
    le16(tiff, 0x013b);
    le16(tiff, 2);
    le32(tiff, int(text.size()));
    le32(tiff, 8 + 2 + 12 + 4);
    le32(tiff, 0);   // no next directory
    tiff += text;
    const QByteArray exif = QByteArray("Exif\0\0", 6) + tiff;
    QByteArray segment("\xff\xe1", 2);
    segment.append(char((exif.size() + 2) >> 8)).append(char((exif.size() + 2) & 0xff));
    jpeg.insert(2, segment + exif);
    file.seek(0);
    file.write(jpeg);
    return path;
}

struct Run {
    const ToolClass* descriptor;
    QStringList files;
    // Between the add and Start: what makes the run fail (a file damaged or taken away).
    std::function<bool(BaseTool&)> beforeStart;
};

// The recorder reads the description after the event, from the window: the window stays a while
// with it, for a mark that comes right before the next (the last run's end, then "done").
void say(Main& controller, const QString& text) {
    controller.wMainWindow->setAccessibleDescription("bus-record: " + text);
    QTest::qWait(1000);
}

bool fail(const QString& why) {
    std::fprintf(stderr, "bus runs: %s\n", qUtf8Printable(why));
    return false;
}

// Image metadata writes only a changed value: the first field that can be written, once the panel
// has read the file, typed into.
bool editAValue(BaseTool& tool) {
    QLineEdit* writable = nullptr;
    const bool shown = QTest::qWaitFor(
        [&] {
            for (QLineEdit* field : tool.pageTool->findChildren<QLineEdit*>())
                if (!field->isReadOnly() && field->isVisible()) writable = field;
            return writable != nullptr;
        },
        30000);
    if (!shown || !focus(writable)) return false;
    QTest::keyClicks(writable, " (edited)");
    return true;
}

bool run(Main& controller, const Run& run) {
    BaseTool* tool = open(controller, *run.descriptor);
    if (!tool) return fail("no tool " + run.descriptor->name);
    if (tool->hasItem) tool->wStatusArea->btnClear->click();
    add(*tool, run.files);
    if (run.beforeStart && !run.beforeStart(*tool)) return fail(run.descriptor->name + ": the step before Start failed");
    QPushButton* start = tool->pageTool->btnStart;
    if (!start->isEnabled() || !focus(start)) return fail(run.descriptor->name + ": Start takes no keyboard");
    QSignalSpy finished(tool, &BaseTool::signalFinish);
    say(controller, "ready " + run.descriptor->name);
    // The recorder presses Space; the task runs to its end.
    if (!QTest::qWaitFor([&] { return !finished.isEmpty(); }, 120000)) return fail(run.descriptor->name + ": no end");
    QTest::qWait(300);  // what the end queued for the screen reader
    say(controller, "ended " + run.descriptor->name);
    return true;
}
}  // namespace

bool busRuns(Main& controller, const QString& inDir) {
    QDir().mkpath(inDir);
    QDir().mkpath(outputFolder());
    const QString harbour = picture(inDir + "/Harbour at dawn.jpg", QSize(640, 427), QColor(40, 110, 190));
    const QString pier = picture(inDir + "/Pier.jpg", QSize(480, 320), QColor(190, 120, 40));
    const QString lighthouse = picture(inDir + "/Lighthouse.png", QSize(300, 400), QColor(60, 150, 90));
    const QString scan2 = damagedPicture(inDir + "/Scan 2.png");
    const QString scan3 = damagedPicture(inDir + "/Scan 3.png");
    const QStringList five = {harbour, pier, lighthouse, scan3, scan2};
    const QString portrait = artistJpeg(inDir + "/Portrait.jpg", "Ann Lee");
    const QString report = twoPagePdf(inDir + "/Report.pdf");
    // Gone from its folder between the add and Start, as a file moved meanwhile.
    const auto takeAway = [](const QString& path) { return [path](BaseTool&) { return QFile::remove(path); }; };
    const QList<Run> runs = {
        {&ImageConv::descriptor, five, {}},
        {&ImageCompression::descriptor, five, {}},
        {&ImageToPDF::descriptor, {harbour, scan2, pier}, {}},
        {&ImageResize::descriptor, five, {}},
        {&ImageMeta::descriptor, {portrait}, [takeAway, portrait](BaseTool& tool) { return editAValue(tool) && takeAway(portrait)(tool); }},
        {&PDFToImage::descriptor, {report}, takeAway(report)},
        {&ImageToAnimation::descriptor, {harbour, scan2, pier}, {}},
        {&ImageToIcon::descriptor, five, {}},
    };
    for (const Run& each : runs)
        if (!run(controller, each)) return false;
    say(controller, "done");
    return true;
}
