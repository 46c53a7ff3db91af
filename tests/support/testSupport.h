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
// A time limit that no run of a real program reaches on a loaded machine, for the tests that are
// not about a limit (setTimeLimitFloor).
constexpr int UNHURRIED_LIMIT_MS = 600000;
// The most memory this process has held so far, in KiB (its resident high-water mark).
long long peakMemoryKb();
// The live processes whose command line holds text, the calling process excepted, and those that
// run the program file skippedProgram when one is given (a starter that names the same paths).
QList<qint64> processesNaming(const QString& text, const QString& skippedProgram = QString());
// From a test's initMain, before the application exists: the offscreen platform with the screens
// of a configuration (JSON: "screens", each with name, x, y, width and height; the first is the
// primary) in place of its one 800 x 800 screen.
void useOffscreenScreens(const QByteArray& config);
// A folder that is a file system of its own, for what only a real device shows: a small one in
// memory, full once its bytes are used ("No space left on device"), or a read-only view of a folder
// ("Read-only file system"; as root a folder's permissions stop no write). Mounting needs the right
// to (root, as in CI): without it mounted() is false, and REQUIRE_MOUNTED skips the test, except
// where CI runs, which has that right: there a refused mount fails the test, so that a test which
// cannot run never passes unseen. Unmounted when it goes.
class MountedFolder {
public:
    // A memory file system of the given size at path (made when missing).
    static MountedFolder small(const QString& path, qint64 bytes);
    // path itself, read-only from now on.
    static MountedFolder readOnly(const QString& path);
    MountedFolder(MountedFolder&& other) noexcept;
    MountedFolder(const MountedFolder&) = delete;
    MountedFolder& operator=(const MountedFolder&) = delete;
    MountedFolder& operator=(MountedFolder&&) = delete;
    ~MountedFolder();

    bool mounted() const { return !path_.isEmpty(); }
    // Why it could not be mounted.
    const QString& refusal() const { return refusal_; }
    // Fills the file system with one file named name until only room bytes (rounded to its pages)
    // are left; false when it cannot.
    bool fillLeaving(const QString& name, qint64 room) const;

private:
    MountedFolder() = default;
    QString path_;
    QString refusal_;
};

// True where CI runs (CI set and not "false" or "0"): what a test needs of the machine there (a
// mount, root's rights) is a requirement, not a reason to skip.
bool ciRuns();

// One 1920 x 1080 screen and no window frames: room for the main window at its own size.
extern const char* const desktopScreen;
}  // namespace testSupport

// In a test function: goes on when folder is mounted; otherwise skips with the refusal, or fails
// with it where CI runs.
#define REQUIRE_MOUNTED(folder)                                                       \
    do {                                                                              \
        if (!(folder).mounted()) {                                                    \
            if (testSupport::ciRuns()) QFAIL(qPrintable((folder).refusal()));         \
            QSKIP(qPrintable((folder).refusal()));                                    \
        }                                                                             \
    } while (false)
