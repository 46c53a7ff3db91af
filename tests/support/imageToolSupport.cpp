/*
 * Works an image tool's page through clicks, key presses and drop events, then reads what the page
 * shows. The functions that press Add first set what the open-files dialog answers and clear that
 * answer before they return, so it does not reach a later step. They wait for loading to end,
 * except addClosingTheDialog, which returns while files may still load. pressStart builds on
 * startRunning and adds the wait for the finish signal.
 */
#include "support/imageToolSupport.h"

#include "modules/functions.h"
#include "support/testSupport.h"
#include "widgets/tools/wStatusArea.h"
#include "widgets/ui.h"
#include "widgets/wProgress.h"

#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QImage>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QUrl>

namespace imageToolSupport {

ImageEnvironment::ImageEnvironment(const QString& editionName) : Environment(editionName) {
    // The base constructor has already run, so this root replaces one it may have set.
    setPluginsRoot(testSupport::binaryDir() + "/plugins");
}

ImageEnvironment::~ImageEnvironment() { setPluginsRoot(QString()); }

namespace {
// On a timeout the macro records the failure and returns from this helper alone; the caller goes
// on and still clears its dialog answer.
void waitForLoading(BaseTool& tool) {
    // The add returns once its dialog has closed; the last report may still be queued.
    QTRY_VERIFY_WITH_TIMEOUT(!tool.loading(), 30000);
    QCoreApplication::processEvents();
}

// The Add button the page shows: the start page's, or the status area's once files are in.
QToolButton* addButton(BaseTool& tool) {
    const bool onStart = tool.pageTool->stackTool->currentWidget() == tool.pageStart;
    return onStart ? tool.pageStart->btnAdd : tool.wStatusArea->btnAdd;
}
}  // namespace

QString addThroughDialog(BaseTool& tool, const QStringList& files) {
    QString filter;
    // Captures by reference, which holds only because the answer is cleared before this function
    // returns. If no dialog is asked for, the filter stays empty.
    setOpenFilesDialog([&](const QString&, const QString&, const QString& asked) {
        filter = asked;
        return files;
    });
    addButton(tool)->click();
    waitForLoading(tool);
    setOpenFilesDialog({});
    return filter;
}

void addByMouse(BaseTool& tool, const QStringList& files) {
    setOpenFilesDialog([files](const QString&, const QString&, const QString&) { return files; });
    QTest::mouseClick(addButton(tool), Qt::LeftButton);
    waitForLoading(tool);
    setOpenFilesDialog({});
}

void addClosingTheDialog(BaseTool& tool, const QStringList& files) {
    setOpenFilesDialog([files](const QString&, const QString&, const QString&) { return files; });
    // Posted before the click, so the dialog's event loop handles it before any report of the load.
    QTimer::singleShot(0, &tool, [&tool] {
        if (tool.wProgress) tool.wProgress->close();
    });
    addButton(tool)->click();
    setOpenFilesDialog({});
}

void dropOnStack(BaseTool& tool, const QStringList& files) {
    StackTool* stack = tool.pageTool->stackTool;
    auto* mime = new QMimeData();
    QList<QUrl> urls;
    for (const QString& file : files) urls << QUrl::fromLocalFile(file);
    mime->setUrls(urls);
    const QPoint at = stack->rect().center();
    // Enter, move and drop follow the order of a real drag. sendEvent returns after delivery and
    // the events do not own the mime data, so it is deleted here once all three are done.
    QDragEnterEvent enter(at, Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(stack, &enter);
    QDragMoveEvent move(at, Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(stack, &move);
    QDropEvent drop(QPointF(at), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(stack, &drop);
    delete mime;
    waitForLoading(tool);
}

bool startRunning(BaseTool& tool) {
    tool.pageTool->btnStart->click();
    return tool.running;
}

bool pressStart(BaseTool& tool) {
    // The spy exists before the click, so a finish signal sent during the click is recorded too.
    QSignalSpy finished(&tool, &BaseTool::signalFinish);
    if (!startRunning(tool)) return false;
    // wait notices only signals that arrive after it begins; isEmpty covers one recorded earlier.
    if (!finished.wait(60000) && finished.isEmpty()) return false;
    QCoreApplication::processEvents();  // what the job posted before its end
    return true;
}

void typeInto(QLineEdit* edit, const QString& text) {
    edit->window()->activateWindow();
    edit->setFocus(Qt::OtherFocusReason);
    // If the focus does not come, the macro fails the test and returns, so no keys go to another
    // widget.
    QTRY_VERIFY(edit->hasFocus());
    // Clearing by key press makes the edit report user editing, which setText would not.
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, text);
}

QLineEdit* metaField(const ImageMeta& tool, const QString& description) {
    for (QLineEdit* edit : tool.wMeta->findChildren<QLineEdit*>())
        if (edit->accessibleName() == description) return edit;
    return nullptr;
}

QString resultText(const BaseTool& tool) {
    const WStatusArea* area = tool.wStatusArea;
    return area->stackStatus->currentWidget() == area->pageIconText ? area->btnResult->text() : QString();
}

QStringList marks(const BaseView& tool) {
    QStringList texts;
    for (const FileItemPtr& record : tool.items) {
        switch (record->status()) {
        case ToolViewStatus::normal: texts << "normal"; break;
        case ToolViewStatus::running: texts << "running"; break;
        case ToolViewStatus::success: texts << "success"; break;
        case ToolViewStatus::failure: texts << "failure"; break;
        }
    }
    return texts;
}

QString writePicture(const QString& path, const QSize& size, const QColor& color) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QImage image(size, QImage::Format_ARGB32);
    image.fill(color);
    QPainter painter(&image);
    // The width is halved in integers: 101 gives a yellow part of 50 columns.
    painter.fillRect(0, 0, size.width() / 2, size.height(), Qt::yellow);  // a left half of its own
    painter.end();
    // A failed save only warns; the path is returned either way.
    if (!image.save(path)) qWarning("cannot write %s", qPrintable(path));
    return path;
}

// Only standard output is returned: a program that cannot start gives "", and the exit code is not
// looked at.
QString runProgram(const QString& program, const QStringList& args) {
    QProcess process;
    process.start(program, args);
    process.waitForFinished(-1);  // however long a loaded machine takes
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

}  // namespace imageToolSupport
