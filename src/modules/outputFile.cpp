#include "modules/outputFile.h"

#include "modules/functions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Longest stem carried into a temporary name: the name must stay within the system's 255 bytes
// even where the final name nearly fills them.
constexpr int STEM_CHARS = 60;

// Letters, digits, blanks, "-" and "_" stay; everything else becomes "_", so no program reads
// the temporary name as an option, a pattern or a frame number ("%d", "[1]", "*").
QString plainStem(const QString& stem) {
    QString plain;
    for (const QChar c : stem.left(STEM_CHARS))
        plain += c.isLetterOrNumber() || c == ' ' || c == '-' || c == '_' ? c : QChar('_');
    return plain;
}

QString systemError(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

void removeTemporary(const QString& temp) {
    const QFileInfo info(temp);
    if (info.isDir() && !info.isSymLink()) QDir(temp).removeRecursively();  // a folder a program wrote
    else QFile::remove(temp);
}

[[noreturn]] void failMove(const QString& temp, const QString& why) {
    removeTemporary(temp);
    throw std::runtime_error(why.toStdString());
}

// Moves temp to path unless something stands there: 0, or the errno of the failure (EEXIST when
// the name is taken).
int moveWithoutReplacing(const QByteArray& temp, const QByteArray& path, bool folder) {
    if (::renameat2(AT_FDCWD, temp.constData(), AT_FDCWD, path.constData(), RENAME_NOREPLACE) == 0) return 0;
    const int error = errno;
    if (error != EINVAL && error != ENOSYS && error != ENOTSUP) return error;
    // The file system cannot rename without replacing: a hard link never replaces either.
    if (!folder) {
        if (::link(temp.constData(), path.constData()) == 0) {
            ::unlink(temp.constData());
            return 0;
        }
        if (errno == EEXIST) return EEXIST;
        if (errno != EPERM && errno != ENOTSUP && errno != EOPNOTSUPP) return errno;
    }
    // Neither (folders, file systems without links): look, then rename; the window is small.
    struct stat entry;
    if (::lstat(path.constData(), &entry) == 0) return EEXIST;
    return std::rename(temp.constData(), path.constData()) == 0 ? 0 : errno;
}

bool written(const QString& temp, bool allowFolder) {
    const QFileInfo info(temp);
    if (info.isSymLink()) return false;
    if (info.isDir()) return allowFolder;
    return info.isFile() && info.size() > 0;
}
}  // namespace

QString temporaryPathBeside(const QString& path) {
    const QFileInfo info(QFileInfo(path).absoluteFilePath());
    const QString suffix = info.suffix().isEmpty() ? QString() : "." + info.suffix();
    const QString stem = info.suffix().isEmpty() ? info.fileName() : info.completeBaseName();
    return info.absolutePath() + "/." + plainStem(stem) + ".part-" +
           QString::number(QRandomGenerator::global()->generate64(), 16) + suffix;
}

QString moveIntoPlace(const QString& temp, const QString& finalPath, WhenTaken whenTaken, bool allowFolder) {
    const QString target = QFileInfo(finalPath).absoluteFilePath();
    if (!written(temp, allowFolder)) failMove(temp, "nothing was written to \"" + target + "\"");
    const bool folder = QFileInfo(temp).isDir();
    const QByteArray from = QFile::encodeName(temp);
    QString candidate = target;
    bool claimedHere = false;
    for (;;) {
        const int error = moveWithoutReplacing(from, QFile::encodeName(candidate), folder);
        if (error == 0) {
            if (claimedHere) releaseFileName(candidate);  // the file stands there now, which keeps the name
            return candidate;
        }
        if (error != EEXIST) {
            if (claimedHere) releaseFileName(candidate);
            failMove(temp, "cannot move the written file to \"" + candidate + "\": " + systemError(error));
        }
        if (whenTaken == WhenTaken::KeepExisting) {
            removeTemporary(temp);
            return target;
        }
        // Taken meanwhile (by another process, or a file that appeared): the next free name.
        if (claimedHere) releaseFileName(candidate);
        candidate = claimUniqueFileName(target);
        claimedHere = true;
    }
}

OutputFile::OutputFile(const QString& finalPath, WhenTaken whenTaken)
    : final_(QFileInfo(finalPath).absoluteFilePath()), temp_(temporaryPathBeside(finalPath)), whenTaken_(whenTaken) {}

OutputFile::~OutputFile() {
    if (!done_) discard();
}

void OutputFile::discard() {
    done_ = true;
    removeTemporary(temp_);
}

QString OutputFile::commit(bool allowFolder) {
    done_ = true;
    return moveIntoPlace(temp_, final_, whenTaken_, allowFolder);
}

void OutputFile::commitTo(QString* writtenPath, bool allowFolder) {
    const QString written = commit(allowFolder);
    if (writtenPath) *writtenPath = written;
}

TemporaryFolder::TemporaryFolder(const QString& purpose)
    : dir_(std::make_unique<QTemporaryDir>(QDir::tempPath() + "/pictexa-" + purpose + "-" +
                                           QString::number(::getpid()) + "-XXXXXX")) {
    if (!dir_->isValid())
        throw std::runtime_error(("cannot make a temporary folder: " + dir_->errorString()).toStdString());
}

TemporaryFolder::~TemporaryFolder() = default;

QString TemporaryFolder::path() const { return dir_->path(); }

QString TemporaryFolder::filePath(const QString& name) const { return dir_->filePath(name); }
