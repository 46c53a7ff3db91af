// A tool's outputs named, written and released in the output folder (taskOutputs.h).
#include "modules/outputs/taskOutputs.h"

#include "modules/functions.h"
#include "modules/outputs/outputFile.h"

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
// program runs), as start-up makes it. A failure, with the system's reason logged for the output
// named there (every output its own line), when it cannot be.
Outcome outputFolderIsThere(const QString& folder, const QString& name) {
    if (QFileInfo(folder).isDir()) return {};
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(QFile::encodeName(folder).toStdString()), error);
    if (!error) return {};
    return logFailure("Write " + QDir(folder).absoluteFilePath(name) + ": cannot create the output folder " + folder +
                      ": " + QString::fromLocal8Bit(error.message().c_str()));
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
Outcome guarded(const QString& path, const Body& body) {
    try {
        return body();
    } catch (const std::exception& error) {
        return logFailure("Write " + path + ": " + QString::fromUtf8(error.what()));
    } catch (...) {
        return logFailure("Write " + path + ": unknown error");
    }
}
}  // namespace

WrittenOutput writeOutputFile(const QString& folder, const QString& fileName, const OutputWrite& write,
                              const OutputNamed& named) {
    if (const Outcome there = outputFolderIsThere(folder, fileName); !there) return there;
    const Claim claim(folder, fileName, claimUniqueFileName);
    tell(named, claim.path());
    QString written;
    if (const Outcome wrote = guarded(claim.path(), [&] { return write(claim.path(), &written); }); !wrote) return wrote;
    if (written.isEmpty()) written = claim.path();
    tell(named, written);
    return WrittenOutput(written);
}

WrittenOutput writeOutputFolder(const QString& folder, const QString& folderName, const OutputFill& fill,
                                const OutputNamed& named) {
    if (const Outcome there = outputFolderIsThere(folder, folderName); !there) return there;
    const Claim claim(folder, folderName, claimUniqueFolderName);
    const QString& path = claim.path();
    tell(named, path);
    // Filled under a hidden temporary name beside its own, which it takes once the fill is over,
    // as every file does: a killed run leaves nothing under the name, and what it left is swept
    // away like a file's leftovers.
    const QString temp = temporaryPathBeside(path);
    // The hidden name is the program's own: the folder asked for is the one that failed.
    if (::mkdir(QFile::encodeName(temp).constData(), 0777) != 0)
        return logFailure("Write " + path + ": cannot create the folder: " + QString::fromLocal8Bit(std::strerror(errno)));
    const Outcome filled = guarded(path, [&] { return fill(temp); });
    // A fill that did not finish (a page that failed, a full device, the program's end) is no
    // output, whatever it had written: nothing takes the name.
    if (!filled) {
        QDir(temp).removeRecursively();
        return filled;
    }
    QString written;
    const Outcome moved = guarded(path, [&] {
        written = moveIntoPlace(temp, path, WhenTaken::NextFreeFolderName, true);
        return Outcome();
    });
    if (!moved) return moved;
    tell(named, written);
    return WrittenOutput(written);
}
