// Files written under a temporary name and moved into place, and why a write failed (outputFile.h).
#include "modules/outputs/outputFile.h"

#include "modules/ground/ending.h"
#include "modules/functions.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <limits>
#include <optional>
#include <mutex>
#include <shared_mutex>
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

// text, words that name temp, naming finalPath in its place: the one place a hidden temporary
// name gives way to the name asked for. The whole path first; a program may also have put the
// bare file name into its words.
QString withFinalName(QString text, const QString& temp, const QString& finalPath) {
    text.replace(temp, finalPath);
    const QString tempName = QFileInfo(temp).fileName();
    if (!tempName.isEmpty()) text.replace(tempName, QFileInfo(finalPath).fileName());
    return text;
}

// Enough for any write a program failed in to have needed: a device with this much room is not
// what stopped it.
constexpr size_t PROBE_BYTES = 64 * 1024;

// What a program wrote at temp is not the output: the device's refusal when it takes no more (a
// full disk, which the program may not have noticed), else why.
[[noreturn]] void failWrite(const QString& temp, const QString& target, const QString& why) {
    const QString refusal = QFileInfo(temp).isDir() ? QString() : writesRefusedAt(temp);
    failMove(temp, refusal.isEmpty() ? why : "cannot write \"" + target + "\": " + refusal);
}

// Held shared while a temporary name is made and alone by the end's sweep (makeTemporaryName).
// Never destroyed: a thread may make a name while exit() runs.
std::shared_mutex& namingGate() {
    static auto* gate = new std::shared_mutex;
    return *gate;
}

bool written(const QString& temp, bool allowFolder) {
    const QFileInfo info(temp);
    if (info.isSymLink()) return false;
    if (info.isDir()) return allowFolder;
    return info.isFile() && info.size() > 0;
}
}  // namespace

void makeTemporaryName(const std::function<void()>& make) {
    const std::shared_lock making(namingGate());
    stopIfEnding();
    make();
}

QString temporaryPathBeside(const QString& path) {
    const QFileInfo info(QFileInfo(path).absoluteFilePath());
    const QString suffix = info.suffix().isEmpty() ? QString() : "." + info.suffix();
    const QString stem = info.suffix().isEmpty() ? info.fileName() : info.completeBaseName();
    // Sixteen hex digits always: a name that a user would give a file rarely has them.
    const QString random = QString("%1").arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'));
    return info.absolutePath() + "/." + plainStem(stem) + ".part-" + QString::number(::getpid()) + "-" + random +
           suffix;
}

QString writeFault(int error, const QString& writer) {
    return error != 0 ? systemError(error) : writer + " failed";
}

QString writesRefusedAt(const QString& path) {
    const QByteArray local = QFile::encodeName(path);
    struct stat before;
    const bool existed = ::lstat(local.constData(), &before) == 0;
    if (existed && !S_ISREG(before.st_mode)) return {};
    int fd = -1, opened = 0;
    makeTemporaryName([&] {
        fd = ::open(local.constData(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
        opened = fd < 0 ? errno : 0;
    });
    if (fd < 0) return systemError(opened);
    static const char zeros[PROBE_BYTES] = {};
    int error = 0;
    for (size_t left = sizeof zeros; left > 0 && error == 0;) {
        const ssize_t n = ::write(fd, zeros + (sizeof zeros - left), left);
        if (n > 0) left -= size_t(n);
        else if (n == 0 || errno != EINTR) error = n == 0 ? ENOSPC : errno;
    }
    if (existed) (void)::ftruncate(fd, before.st_size);
    ::close(fd);
    if (!existed) ::unlink(local.constData());
    return error == 0 ? QString() : systemError(error);
}

QString writeAll(const QString& path, const QByteArray& bytes) {
    FileWriter file(path);
    const bool created = file.descriptor() >= 0;
    if (file.write(bytes.constData(), bytes.size()) && file.close()) return {};
    file.close();
    if (created) QFile::remove(path);
    return writeFault(file.error(), "the write");
}

FileWriter::FileWriter(const QString& path) {
    const QByteArray local = QFile::encodeName(path);
    makeTemporaryName([&] {
        fd_ = ::open(local.constData(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd_ < 0) error_ = errno;
    });
}

FileWriter::~FileWriter() { close(); }

bool FileWriter::write(const char* data, qint64 length) {
    while (error_ == 0 && length > 0) {
        const ssize_t n = ::write(fd_, data, size_t(length));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) failed(n < 0 ? errno : ENOSPC);
        else {
            data += n;
            length -= n;
        }
    }
    return error_ == 0;
}

bool FileWriter::close() {
    if (fd_ >= 0) {
        if (::close(fd_) != 0) failed(errno);
        fd_ = -1;
    }
    return error_ == 0;
}

void FileWriter::failed(int error) {
    if (error_ == 0) error_ = error;
}

QString moveIntoPlace(const QString& temp, const QString& finalPath, WhenTaken whenTaken, bool allowFolder,
                      const WholeCheck& whole) {
    const QString target = QFileInfo(finalPath).absoluteFilePath();
    if (!written(temp, allowFolder)) failWrite(temp, target, "nothing was written to \"" + target + "\"");
    const bool folder = QFileInfo(temp).isDir();
    if (whole && !folder) {
        try {
            whole(temp);
        } catch (const std::exception& error) {
            failWrite(temp, target, "the file written for \"" + target + "\" is not whole: " +
                                        withFinalName(QString::fromUtf8(error.what()), temp, target));
        }
    }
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
        candidate = whenTaken == WhenTaken::NextFreeFolderName ? claimUniqueFolderName(target) : claimUniqueFileName(target);
        claimedHere = true;
    }
}

OutputFile::OutputFile(const QString& finalPath, WhenTaken whenTaken, WholeCheck whole)
    : final_(QFileInfo(finalPath).absoluteFilePath()),
      temp_(temporaryPathBeside(finalPath)),
      whenTaken_(whenTaken),
      whole_(std::move(whole)) {}

OutputFile::~OutputFile() {
    if (!done_) discard();
}

void OutputFile::discard() {
    done_ = true;
    removeTemporary(temp_);
}

void OutputFile::write(const std::function<void(const QString& temp)>& write) {
    // What the end removes on its way out must not be made again after it.
    stopIfEnding();
    try {
        write(temp_);
    } catch (const std::runtime_error& error) {
        const QString words = QString::fromUtf8(error.what());
        const QString asAsked = named(words);
        if (asAsked == words) throw;
        throw std::runtime_error(asAsked.toStdString());
    }
}

QString OutputFile::named(const QString& words) const { return withFinalName(words, temp_, final_); }

QString OutputFile::commit(bool allowFolder) {
    done_ = true;
    return moveIntoPlace(temp_, final_, whenTaken_, allowFolder, whole_);
}

void OutputFile::commitTo(QString* writtenPath, bool allowFolder) {
    const QString written = commit(allowFolder);
    if (writtenPath) *writtenPath = written;
}

TemporaryFolder::TemporaryFolder(const QString& purpose) {
    makeTemporaryName([&] {
        dir_ = std::make_unique<QTemporaryDir>(QDir::tempPath() + "/pictexa-" + purpose + "-" +
                                               QString::number(::getpid()) + "-XXXXXX");
    });
    if (!dir_->isValid())
        throw std::runtime_error(("cannot make a temporary folder: " + dir_->errorString()).toStdString());
}

TemporaryFolder::~TemporaryFolder() = default;

QString TemporaryFolder::path() const { return dir_->path(); }

QString TemporaryFolder::filePath(const QString& name) const { return dir_->filePath(name); }

namespace {
// Older builds named their temporary files and folders without the writer's id. Such a name is
// left once nothing has touched it for longer than the longest run (a media conversion, a day)
// with a day to spare: no live run leaves its file alone that long.
constexpr std::time_t OLD_FORM_AGE_SECONDS = 2 * 24 * 3600;

// True only when no process has this id: a process of another user (EPERM) is alive too.
bool processIsGone(qint64 pid) {
    if (pid <= 0 || pid > std::numeric_limits<pid_t>::max()) return false;
    return ::kill(pid_t(pid), 0) == -1 && errno == ESRCH;
}

// The writer's id in a leftover's name: a number, 0 for a name of the old form, or no value for a
// name that is not one of ours.
using WriterOf = std::optional<qint64> (*)(const QString& name);

// ".stem.part-<pid>-<16 hex digits>" and the extension, or what a program put after the root it
// was given (pdftoppm's "-07.png"); the stem holds no dot (plainStem). The old form had no id and
// 64 random bits in hex without leading zeros.
std::optional<qint64> writerOfTemporaryFile(const QString& name) {
    static const QString tail = QStringLiteral("([.-][^/]*)?$");
    const QRegularExpression current("^\\.[^./]*\\.part-([1-9][0-9]{0,9})-[0-9a-f]{16}" + tail);
    const QRegularExpression old("^\\.[^./]*\\.part-[0-9a-f]{12,16}" + tail);
    if (const QRegularExpressionMatch m = current.match(name); m.hasMatch()) return m.captured(1).toLongLong();
    if (old.match(name).hasMatch()) return 0;
    return std::nullopt;
}

// "pictexa-<purpose>-<pid>-XXXXXX" (QTemporaryDir's six letters and digits); formerly without the id.
std::optional<qint64> writerOfTemporaryFolder(const QString& name) {
    const QRegularExpression current(QStringLiteral("^pictexa-[A-Za-z0-9_-]+-([1-9][0-9]{0,9})-[A-Za-z0-9]{6}$"));
    const QRegularExpression old(QStringLiteral("^pictexa-[a-z]+-[A-Za-z0-9]{6}$"));
    if (const QRegularExpressionMatch m = current.match(name); m.hasMatch()) return m.captured(1).toLongLong();
    if (old.match(name).hasMatch()) return 0;
    return std::nullopt;
}

// Whose names a sweep removes: those of writers that are gone, or at this process's end its own.
enum class Writers { Gone, ThisProcess };

// Removes path when it is this user's own file or folder (never a link) and its writer is one of
// those asked for.
void removeWhenLeft(const QString& path, qint64 writer, bool foldersOnly, Writers whose) {
    const QByteArray local = QFile::encodeName(path);
    struct stat entry;
    if (::lstat(local.constData(), &entry) != 0 || entry.st_uid != ::getuid()) return;
    const bool folder = S_ISDIR(entry.st_mode);
    if (!folder && (foldersOnly || !S_ISREG(entry.st_mode))) return;
    const bool left = whose == Writers::ThisProcess ? writer == ::getpid()
                      : writer > 0 ? processIsGone(writer)
                                   : std::time(nullptr) - entry.st_mtime > OLD_FORM_AGE_SECONDS;
    if (!left) return;
    if (folder) QDir(path).removeRecursively();  // removes links inside, never what they point to
    else ::unlink(local.constData());
}

void sweep(const QString& folder, const QString& nameFilter, WriterOf writerOf, bool foldersOnly,
           Writers whose = Writers::Gone) {
    if (folder.isEmpty()) return;
    QDirIterator it(folder, {nameFilter}, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        const QString path = it.next();
        if (const std::optional<qint64> writer = writerOf(it.fileName()))
            removeWhenLeft(path, *writer, foldersOnly, whose);
    }
}

QString temporaryFiles() { return QStringLiteral(".*.part-*"); }
QString temporaryFolders() { return QStringLiteral("pictexa-*"); }

// The folders this process has written into, as sweepLeftoversOnce was asked for them. Never
// destroyed: the start-up sweep runs on a background thread that may outlive the bounded wait at
// exit, and must not meet a set that the exit has already torn down.
struct WrittenFolders {
    QMutex lock;
    QSet<QString> folders;
};
WrittenFolders& writtenFolders() {
    static auto* written = new WrittenFolders;
    return *written;
}
}  // namespace

void sweepLeftovers(const QString& folder) { sweep(folder, temporaryFiles(), &writerOfTemporaryFile, false); }

void sweepLeftoversOnce(const QString& folder) {
    WrittenFolders& written = writtenFolders();
    const QString key = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    {
        QMutexLocker locker(&written.lock);
        if (written.folders.contains(key)) return;
        written.folders.insert(key);
    }
    sweepLeftovers(key);
}

void sweepTemporaryFolders() { sweep(QDir::tempPath(), temporaryFolders(), &writerOfTemporaryFolder, true); }

namespace {
// libvips decodes a picture over its disc threshold into a file of its own in the system's
// temporary folder, "vips-<serial>-<random>.v", which it removes once the picture is written:
// those that this process holds open (another process's may be in use) are an unfinished decode's.
void removeOpenLibraryFiles() {
    static const QRegularExpression libraryName(QStringLiteral("^vips-[0-9]+-[0-9]+\\.v$"));
    const QString temp = QFileInfo(QDir::tempPath()).canonicalFilePath();
    QDirIterator descriptors(QStringLiteral("/proc/self/fd"), QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    while (descriptors.hasNext()) {
        const QFileInfo open(QFile::symLinkTarget(descriptors.next()));
        if (open.path() == temp && libraryName.match(open.fileName()).hasMatch())
            ::unlink(QFile::encodeName(open.filePath()).constData());
    }
}
}  // namespace

void removeThisProcessLeftovers() {
    beginEnding();
    {
        // The names being made are there once this is held; every later one is refused.
        const std::unique_lock sweeping(namingGate());
    }
    WrittenFolders& written = writtenFolders();
    QSet<QString> folders;
    {
        QMutexLocker locker(&written.lock);
        folders = written.folders;
    }
    for (const QString& folder : std::as_const(folders))
        sweep(folder, temporaryFiles(), &writerOfTemporaryFile, false, Writers::ThisProcess);
    sweep(QDir::tempPath(), temporaryFolders(), &writerOfTemporaryFolder, true, Writers::ThisProcess);
    removeOpenLibraryFiles();
}
