/*
 * Makes sample pictures and drives a tool's page through its own buttons. The steps build on each
 * other: open yields the tool, add fills its list, then a run step starts it. Adding and running
 * wait with events processed, until the work ends or a timeout passes.
 */
#include "shotSteps.h"

#include "main.h"
#include "widgets/tools/tools.h"
#include "widgets/tools/wStatusArea.h"
#include "widgets/ui.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>

namespace shotSteps {

QString picture(const QString& path, const QSize& size, const QColor& color) {
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, size.width(), size.height());
    gradient.setColorAt(0, color);
    gradient.setColorAt(1, color.darker(250));
    // A new QImage holds uninitialised pixels, so this fill has to cover the whole of it.
    painter.fillRect(image.rect(), gradient);
    painter.setBrush(QColor(255, 255, 255, 160));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(image.rect().adjusted(size.width() / 4, size.height() / 4, -size.width() / 4, -size.height() / 4));
    painter.end();
    image.save(path);
    return path;
}

QString damagedPicture(const QString& path) {
    picture(path, QSize(320, 240), QColor(150, 60, 160));
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite)) return path;
    QByteArray bytes = file.readAll();
    // Inverts up to 64 bytes from the middle on: in a 1000-byte file, bytes 500 to 563. The length
    // stays the same.
    for (qsizetype at = bytes.size() / 2; at < bytes.size() / 2 + 64 && at < bytes.size(); ++at) bytes[at] = char(~bytes[at]);
    // readAll left the position at the end; without the seek the bytes would be appended.
    file.seek(0);
    file.write(bytes);
    return path;
}

BaseTool* open(Main& controller, const ToolClass& descriptor) {
    controller.slotOpenTool(&descriptor);
    for (BaseTool* tool : controller.openedTools)
        if (&tool->toolClass() == &descriptor) return tool;
    return nullptr;
}

void add(BaseTool& tool, const QStringList& files) {
    setOpenFilesDialog([files](const QString&, const QString&, const QString&) { return files; });
    if (tool.pageTool->stackTool->currentWidget() == tool.pageStart)
        tool.pageStart->btnAdd->click();
    else
        tool.wStatusArea->btnAdd->click();
    // The answer is dropped as soon as the click returns, before loading ends.
    setOpenFilesDialog({});
    QTRY_VERIFY_WITH_TIMEOUT(!tool.loading(), 30000);
}

void run(BaseTool& tool) {
    QSignalSpy finished(&tool, &BaseTool::signalFinish);
    tool.pageTool->btnStart->click();
    // wait() counts only signals still to come, so a task that ended within the click must skip
    // it.
    if (tool.running) finished.wait(60000);
    QTest::qWait(200);
}

void runFromTheKeyboard(BaseTool& tool) {
    QSignalSpy finished(&tool, &BaseTool::signalFinish);
    if (!focus(tool.pageTool->btnStart)) return;
    QTest::keyClick(tool.pageTool->btnStart, Qt::Key_Space);
    if (tool.running) finished.wait(60000);
    QTest::qWait(200);
}

bool focus(QWidget* widget) {
    // Asks again on each poll, since window activation may take effect later.
    return QTest::qWaitFor([widget] {
        widget->window()->activateWindow();
        widget->setFocus(Qt::TabFocusReason);
        return QApplication::focusWidget() == widget;
    });
}

}  // namespace shotSteps
