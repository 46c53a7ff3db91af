#include "modules/taskOutputs.h"

#include "modules/functions.h"
#include "modules/outputFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>

namespace {
// The output folder, made again with every missing parent when it is gone (removed while the
// program runs), as start-up makes it. False, with the system's reason logged for the output
// named there (every output its own line), when it cannot be.
bool outputFolderIsThere(const QString& folder, const QString& name) {
    if (QFileInfo(folder).isDir()) return true;
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(QFile::encodeName(folder).toStdString()), error);
    if (!error) return true;
    logError("Write " + QDir(folder).absoluteFilePath(name) + ": cannot create the output folder " + folder + ": " +
             QString::fromLocal8Bit(error.message().c_str()));
    return false;
}

// A claimed output name, released when the object goes: after the write, whatever its end.
class Claim {
public:
    Claim(const QString& folder, const QString& name, QString (*claimFirstFree)(const QString&)) {
        sweepLeftoversOnce(folder);
        path_ = claimFirstFree(QDir(folder).absoluteFilePath(name));
    }
    ~Claim() { releaseFileName(path_); }
    Claim(const Claim&) = delete;
    Claim& operator=(const Claim&) = delete;

    const QString& path() const { return path_; }

private:
    QString path_;
};

void tell(const OutputNamed& named, const QString& path) {
    if (named) named(path);
}

// Runs body; an exception is a failure, logged with the output's path.
template <typename Body>
bool guarded(const QString& path, const Body& body) {
    try {
        return body();
    } catch (const std::exception& error) {
        logError("Write " + path + ": " + QString::fromUtf8(error.what()));
    } catch (...) {
        logError("Write " + path + ": unknown error");
    }
    return false;
}
}  // namespace

std::optional<QString> writeOutputFile(const QString& folder, const QString& fileName, const OutputWrite& write,
                                       const OutputNamed& named) {
    if (!outputFolderIsThere(folder, fileName)) return std::nullopt;
    const Claim claim(folder, fileName, claimUniqueFileName);
    tell(named, claim.path());
    QString written;
    if (!guarded(claim.path(), [&] { return write(claim.path(), &written); })) return std::nullopt;
    if (written.isEmpty()) written = claim.path();
    tell(named, written);
    return written;
}

std::optional<QString> writeOutputFolder(const QString& folder, const QString& folderName, const OutputFill& fill,
                                         const OutputNamed& named) {
    if (!outputFolderIsThere(folder, folderName)) return std::nullopt;
    const Claim claim(folder, folderName, claimUniqueFolderName);
    const QString& path = claim.path();
    tell(named, path);
    // Filled under a hidden temporary name beside its own, which it takes once the fill is over,
    // as every file does: a killed run leaves nothing under the name, and what it left is swept
    // away like a file's leftovers.
    const QString temp = temporaryPathBeside(path);
    if (::mkdir(QFile::encodeName(temp).constData(), 0777) != 0) {
        // The hidden name is the program's own: the folder asked for is the one that failed.
        logError("Write " + path + ": cannot create the folder: " + QString::fromLocal8Bit(std::strerror(errno)));
        return std::nullopt;
    }
    const bool filled = guarded(path, [&] { return fill(temp); });
    if (!filled && QDir(temp).isEmpty()) {
        QDir().rmdir(temp);
        return std::nullopt;
    }
    // What a failed fill finished stays, under the folder's name.
    QString written;
    const bool moved = guarded(path, [&] {
        written = moveIntoPlace(temp, path, WhenTaken::NextFreeFolderName, true);
        return true;
    });
    if (!moved) return std::nullopt;
    if (filled || written != path) tell(named, written);
    if (!filled) return std::nullopt;
    return written;
}
