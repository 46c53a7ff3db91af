#include "support/testSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>
#include <csignal>

namespace testSupport {
QString binaryDir() { return QString::fromUtf8(PICTEXA_BINARY_DIR); }
QString sourceDir() { return QString::fromUtf8(PICTEXA_SOURCE_DIR); }

void writeScript(const QString& path, const QString& body) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(("#!/bin/sh\n" + body + "\n").toUtf8());
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup);
}

QStringList filesIn(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

QStringList linesStartingWith(const QStringList& lines, const QString& prefix) {
    QStringList found;
    for (const QString& line : lines)
        if (line.startsWith(prefix)) found << line;
    return found;
}

const char* const desktopScreen =
    R"({"windowFrameMargins": false, "screens": [{"name": "desktop", "x": 0, "y": 0, "width": 1920, "height": 1080}]})";

void useOffscreenScreens(const QByteArray& config) {
    static QTemporaryDir folder;  // read when the platform starts, kept for the run
    // Each call overwrites the same file, so the last configuration written before the platform
    // starts is the one used.
    const QString path = folder.filePath("screens.json");
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(config);
    file.close();
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(path));
}

namespace {
// Reads errno, so it has to be called before anything else that may change it.
QString systemError() { return QString::fromLocal8Bit(std::strerror(errno)); }
}  // namespace

MountedFolder MountedFolder::small(const QString& path, qint64 bytes) {
    MountedFolder folder;
    QDir().mkpath(path);
    const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0755";
    // path_ is set only on success: a non-empty path is what mounted() and the destructor take as
    // a mount to undo.
    if (::mount("tmpfs", QFile::encodeName(path).constData(), "tmpfs", MS_NOSUID | MS_NODEV, options.constData()) == 0)
        folder.path_ = path;
    else
        folder.refusal_ = "cannot mount a memory file system at " + path + ": " + systemError();
    return folder;
}

MountedFolder MountedFolder::readOnly(const QString& path) {
    MountedFolder folder;
    const QByteArray local = QFile::encodeName(path);
    // Linux ignores the read-only flag while making a bind mount, so this takes two steps: bind
    // the folder onto itself, then remount that bind read-only. The file system underneath stays
    // writable elsewhere.
    if (::mount(local.constData(), local.constData(), nullptr, MS_BIND, nullptr) != 0) {
        folder.refusal_ = "cannot bind " + path + " onto itself: " + systemError();
        return folder;
    }
    folder.path_ = path;  // unmounted again when the remount fails too
    if (::mount(nullptr, local.constData(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
        // The message is built before umount2 can change errno. Clearing the path afterwards keeps
        // the destructor from unmounting a second time.
        folder.refusal_ = "cannot make " + path + " read-only: " + systemError();
        ::umount2(local.constData(), MNT_DETACH);
        folder.path_.clear();
    }
    return folder;
}

// The emptied path makes the source report mounted() as false, so its destructor does nothing and
// the folder is unmounted once.
MountedFolder::MountedFolder(MountedFolder&& other) noexcept : path_(std::move(other.path_)), refusal_(other.refusal_) {
    other.path_.clear();
}

MountedFolder::~MountedFolder() {
    // MNT_DETACH takes the folder out of the tree even while files in it are still open.
    if (mounted()) ::umount2(QFile::encodeName(path_).constData(), MNT_DETACH);
}

// Writes blocks until the device is full, then cuts room bytes off the end: 65536 bytes written
// with room 8192 leave a file of 57344. A room larger than the file cuts it to 0.
bool MountedFolder::fillLeaving(const QString& name, qint64 room) const {
    const QByteArray local = QFile::encodeName(path_ + "/" + name);
    const int fd = ::open(local.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    static const char block[4096] = {};
    qint64 size = 0;
    for (;;) {
        const ssize_t n = ::write(fd, block, sizeof block);
        if (n <= 0) break;
        size += n;
    }
    // Read before ftruncate can change errno. A write stopped by another error, such as an I/O
    // error, makes the result false.
    const bool full = errno == ENOSPC;
    const bool ok = full && ::ftruncate(fd, std::max<qint64>(0, size - room)) == 0;
    ::close(fd);
    return ok;
}

bool ciRuns() {
    const QByteArray value = qgetenv("CI").trimmed().toLower();
    return !value.isEmpty() && value != "false" && value != "0";
}

bool processIsGone(qint64 pid) {
    // Signal 0 only tests whether the process exists. A refusal for lack of rights means it does,
    // so only ESRCH counts as gone.
    if (::kill(pid_t(pid), 0) != 0 && errno == ESRCH) return true;
    QFile stat(QString("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return true;
    const QByteArray text = stat.readAll();
    // The program name stands in parentheses and may itself hold spaces or ')', so the last ')' is
    // sought; the state letter is two characters on. In "12 (a) b) Z 1" that gives "Z", a dead
    // process not yet reaped.
    return text.mid(text.lastIndexOf(')') + 2, 1) == "Z";
}

long long peakMemoryKb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

QList<qint64> processesNaming(const QString& text, const QString& skippedProgram) {
    QList<qint64> found;
    // Arguments in /proc/<pid>/cmdline are separated by zero bytes, so the text must lie within a
    // single argument to be found.
    const QByteArray wanted = text.toLocal8Bit();
    // Both sides are resolved through symbolic links before comparing. A program file that does
    // not exist resolves to an empty path, and then nothing is skipped.
    const QString skipped = skippedProgram.isEmpty() ? QString() : QFileInfo(skippedProgram).canonicalFilePath();
    for (const QString& entry : QDir("/proc").entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number || pid == QCoreApplication::applicationPid()) continue;
        QFile cmdline("/proc/" + entry + "/cmdline");
        // A process can end between the listing and this line; it is then left out, either because
        // its file no longer opens or by the last check.
        if (!cmdline.open(QIODevice::ReadOnly) || !cmdline.readAll().contains(wanted) || processIsGone(pid)) continue;
        if (!skipped.isEmpty() && QFileInfo("/proc/" + entry + "/exe").canonicalFilePath() == skipped) continue;
        found << pid;
    }
    return found;
}
}  // namespace testSupport
