#pragma once
// Fixtures of the application-core tests: the fake platform, the profile cipher recomputed with
// OpenSSL directly, and small file helpers.
#include "support/platformFake.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>

namespace coreSupport {
// Installs a FakePlatform whose Documents folder is dir/Documents and profile root dir/data.
std::shared_ptr<FakePlatform> installFake(const QString& dir);
// The profile key and IV worked out here, independently of the program.
QByteArray testKey(int pid, int plat);
QByteArray testIv(int pid, int plat);
// AES-256-CFB8 with those, OpenSSL directly.
QByteArray cfb8(const QByteArray& data, int pid, int plat, bool encrypt);
QByteArray readFile(const QString& path);
void writeFile(const QString& path, const QByteArray& bytes);
// Every entry under dir, relative to it, sorted.
QStringList entries(const QString& dir);
// The id of a process that has ended (a child that ran and was reaped): no process has it now.
qint64 endedProcessId();
// Sets the modification time of path (a link itself, not its target) to days ago.
void setModifiedDaysAgo(const QString& path, double days);
// A temporary file name of this program's form for the given writer's id:
// ".stem.part-<pid>-<16 hex digits><ending>".
QString temporaryName(const QString& stem, qint64 pid, const QString& ending);
}  // namespace coreSupport
