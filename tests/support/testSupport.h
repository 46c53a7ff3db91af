#pragma once
// Small helpers shared by the test programs.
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
}  // namespace testSupport
