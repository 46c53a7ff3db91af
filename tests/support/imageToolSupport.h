#pragma once
// Driving an image tool the way a user does, offscreen: its page shown, files added through the
// Add button's dialog or dropped on the tool stack, Start pressed, and what the page then shows.
// Outputs are read back by other programs (identify, pdfinfo, exiftool, ffprobe) and Qt's readers.
#include "support/toolSupport.h"
#include "widgets/imageTools/imageTools.h"

#include <QColor>
#include <QSize>
#include <QString>
#include <QStringList>

#include <memory>

class QLineEdit;

namespace imageToolSupport {

// The tool environment (toolSupport::Environment, of that edition) with the real programs under
// plugins/.
class ImageEnvironment : public toolSupport::Environment {
public:
    explicit ImageEnvironment(const QString& editionName = QString());
    ~ImageEnvironment();
};

// The tool made through its descriptor, as the catalogue makes it, with its page shown.
template <typename T>
std::unique_ptr<T> openTool() {
    std::unique_ptr<T> tool(static_cast<T*>(T::descriptor.create(nullptr)));
    tool->pageTool->resize(1100, 700);
    tool->pageTool->show();
    return tool;
}

// Presses the page's Add button (the start page's, or the status area's once files are listed);
// the file dialog answers with files. Returns when they are loaded, with the dialog's filter.
QString addThroughDialog(BaseTool& tool, const QStringList& files);
// Presses Add and closes the add dialog at once, as a user who does not wait for it; returns
// while the files still load.
void addClosingTheDialog(BaseTool& tool, const QStringList& files);
// Clicks the page's Add button with the mouse (which leaves the keyboard where it was); the file
// dialog answers with files. Returns when they are loaded.
void addByMouse(BaseTool& tool, const QStringList& files);
// Drops the files on the tool stack as a file manager does; returns when they are loaded.
void dropOnStack(BaseTool& tool, const QStringList& files);
// Clicks Start. True when a task ran and its finish signal came; false when Start did nothing.
bool pressStart(BaseTool& tool);
// Clicks Start and returns at once with whether a task began.
bool startRunning(BaseTool& tool);

// Types into the edit as a user does: the window active, the edit focused (for real), its text
// replaced key by key.
void typeInto(QLineEdit* edit, const QString& text);

// The metadata panel's field of a tag, found by the name screen readers get; nullptr when the tag
// has no row.
QLineEdit* metaField(const ImageMeta& tool, const QString& description);

// The status area's result text ("Task accomplished", "Task fail"), or "" on another page.
QString resultText(const BaseTool& tool);
// The rows' marks, in row order: "success", "failure", "running" or "normal".
QStringList marks(const BaseView& tool);

// A picture written by Qt; the format follows the extension.
QString writePicture(const QString& path, const QSize& size, const QColor& color = Qt::darkCyan);
// The standard output of a program run to its end.
QString runProgram(const QString& program, const QStringList& args);

}  // namespace imageToolSupport
