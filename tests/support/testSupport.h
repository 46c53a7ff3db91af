#pragma once
// Small helpers shared by the test programs.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace testSupport {
// Folder of the build tree (where the real plugins/ folder is laid out).
QString binaryDir();
// Folder of the source tree.
QString sourceDir();
// Writes an executable shell script (a fake program) at path.
void writeScript(const QString& path, const QString& body);
// The names of the files in a folder, hidden ones too, sorted.
QStringList filesIn(const QString& folder);
// The captured log entries ("LEVEL - message") that start with the given text.
QStringList linesStartingWith(const QStringList& lines, const QString& prefix);
// A process that is gone, or dead and not yet reaped.
bool processIsGone(qint64 pid);
// The live processes whose command line holds text, the calling process excepted, and those that
// run the program file skippedProgram when one is given (a starter that names the same paths).
QList<qint64> processesNaming(const QString& text, const QString& skippedProgram = QString());
// From a test's initMain, before the application exists: the offscreen platform with the screens
// of a configuration (JSON: "screens", each with name, x, y, width and height; the first is the
// primary) in place of its one 800 x 800 screen.
void useOffscreenScreens(const QByteArray& config);
// One 1920 x 1080 screen and no window frames: room for the main window at its own size.
extern const char* const desktopScreen;
}  // namespace testSupport
