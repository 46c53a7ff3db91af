#pragma once
// Fixtures for the media and book tests: made with the real FFmpeg and calibre of the build's
// plugins folder, and fake programs under a plugins root of their own.
#include <QByteArray>
#include <QString>
#include <QStringList>

namespace mediaSupport {
// The build's plugins folder, laid out as links to the installed programs.
QString realPlugins();
// Runs an installed program from the build's plugins folder (relative name such as "ffmpeg").
// Returns "" when it exited with 0, else what went wrong, with the end of its error output.
QString runReal(const QString& relativeProgram, const QStringList& args);
// Writes a fake program at root/relativeProgram running the given shell body.
void writeFake(const QString& root, const QString& relativeProgram, const QString& body);
// Writes bytes to a file, creating its folder.
void writeBytes(const QString& path, const QByteArray& bytes);
// The first bytes of a file ("" when it cannot be read).
QByteArray head(const QString& path, int count);
// Files in folder whose names start with a dot (temporary pictures left behind).
QStringList hiddenFiles(const QString& folder);
}  // namespace mediaSupport
