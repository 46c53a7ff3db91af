#pragma once
// The steps the window shots take as a user does: pictures made to add, a tool opened from the
// catalogue, files added through its Add button, Start pressed, the focus brought as Tab does.
#include <QColor>
#include <QSize>
#include <QString>
#include <QStringList>

class BaseTool;
class Main;
class QWidget;
struct ToolClass;

namespace shotSteps {

// A picture with a gradient and a disc, so thumbnails show something; returns its path.
QString picture(const QString& path, const QSize& size, const QColor& color);
// A PNG whose picture data is damaged halfway (its header whole, so it is listed with its size):
// reading it fails. Returns its path.
QString damagedPicture(const QString& path);
// The tool opened as its card opens it, or nullptr.
BaseTool* open(Main& controller, const ToolClass& descriptor);
// Presses the page's Add button, the file dialog answering with files; returns once they are in.
void add(BaseTool& tool, const QStringList& files);
// Presses Start and waits for the task's end.
void run(BaseTool& tool);
// The same from the keyboard: Start focused as Tab brings it there, then Space.
void runFromTheKeyboard(BaseTool& tool);
// The focus goes to widget as Tab would bring it there, its window active first (a dialog may
// just have closed).
bool focus(QWidget* widget);

}  // namespace shotSteps
