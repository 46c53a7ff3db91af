#pragma once
// Files written into place. Every writer writes under a temporary name in the output's own folder
// and the file takes its final name only when the write succeeded, so a crash or a kill never
// leaves half a file under the final name, and a failed run never removes a file that was there.
//
//     OutputFile file(outPath);                // or OutputFile(coverPath, WhenTaken::KeepExisting)
//     writeSomething(file.temp());
//     const QString written = file.commit();  // the temporary file is removed if this is never reached
//
// The temporary name is hidden, carries the writing process's id and keeps the extension, since
// programs choose formats by it: ".stem.part-<pid>-<random>.ext". No tool takes such a name for an
// output, and it is never a free name. The move into place never replaces anything (a no-replace
// rename, or a hard link and unlink). What a killed run leaves is removed by a later one
// (sweepLeftovers): the id tells whether its writer still lives.
#include <QString>

#include <functional>
#include <memory>

class QTemporaryDir;

// Proves a written file whole before it takes its name, or throws std::runtime_error with the
// reason (the checks are in wholeFiles.h). A program's exit status alone proves nothing of the kind.
using WholeCheck = std::function<void(const QString& path)>;

enum class WhenTaken {
    // An output: when something took the final name meanwhile, the file takes the next free name
    // beside it, claimed like every output name (claimUniqueFileName) until the file stands there.
    NextFreeName,
    // The same for an output folder, whose number goes after its whole name ("a.b - 1",
    // claimUniqueFolderName).
    NextFreeFolderName,
    // A cache file (preview, cover): what is already there is equally valid and is kept; the
    // temporary file is dropped.
    KeepExisting,
};

class OutputFile {
public:
    // whole, when given, is run on the written file before it moves into place (not on a folder).
    explicit OutputFile(const QString& finalPath, WhenTaken whenTaken = WhenTaken::NextFreeName, WholeCheck whole = {});
    ~OutputFile();  // removes the temporary file unless it was moved into place
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Where the writer writes: an absolute path beside the final one.
    const QString& temp() const { return temp_; }
    const QString& finalPath() const { return final_; }

    // Runs write, which writes temp(): the one way a writer, or a program, writes the output. A
    // failure it throws whose words name the temporary file (a writer's, a program's) is thrown
    // again as std::runtime_error naming the final path in its place, as commit's failures do:
    // the hidden name is no name a user asked for. Any other failure goes on as it was. Once the
    // end has begun, no write starts (ProgramEnding).
    void write(const std::function<void(const QString& temp)>& write);
    // words (a program's, say) naming the final path where they name the temporary file.
    QString named(const QString& words) const;

    // Moves the written file into place and returns the path it has now (the final path, the next
    // free name, or for a cache file the one that was already there). A missing or empty file, one
    // that fails its check, or a move the system refuses, removes the temporary file and throws
    // std::runtime_error with the reason. A folder counts as written only when allowFolder is set (programs that write folders).
    QString commit(bool allowFolder = false);
    // The same, and the path goes to writtenPath when one is given (the operations' out-argument).
    void commitTo(QString* writtenPath, bool allowFolder = false);
    // Drops what was written (also what the destructor does).
    void discard();

private:
    QString final_;
    QString temp_;
    WhenTaken whenTaken_;
    WholeCheck whole_;
    bool done_ = false;
};

// The same two steps for writers that cannot use the object itself (a program that names its
// files from a root): a temporary name beside path, and the move of such a file into place.
QString temporaryPathBeside(const QString& path);
QString moveIntoPlace(const QString& temp, const QString& finalPath, WhenTaken whenTaken, bool allowFolder = false,
                      const WholeCheck& whole = {});


// ---- Why a write failed ----------------------------------------------------------------------
// Learnt where the write fails, from the system call that failed, and carried in the failure: a
// look at the device afterwards would find room that came free meanwhile.

// Why a write failed: the system's words for error, an errno ("No space left on device",
// "Read-only file system"), or, when the system refused nothing (0), that writer failed ("the
// image library's PNG writer failed").
QString writeFault(int error, const QString& writer);

// Why the file system of path takes no more bytes, in the system's words ("No space left on
// device", "Read-only file system"), or "" when it takes them: asked by writing a little to path
// (made when missing), which is then cut back to what it held, or removed. Only for what a program
// wrote, when the program does not say why its write failed (qpdf ends with 0 on a full disk,
// ExifTool names only the file it could not make): this program's own writers keep the reason of
// the call that failed (FileWriter), which a look afterwards may miss once room came free.
QString writesRefusedAt(const QString& path);

// Writes bytes to path through a FileWriter: "" when they are all there, else why (writeFault),
// with what was written removed.
QString writeAll(const QString& path, const QByteArray& bytes);

// A file written through the system's own calls, which keeps the error of the first one that
// failed (its creation, a write, the close): every writer of this program that writes a file
// itself writes through one, so the failure can say why in the system's words.
class FileWriter {
public:
    // Creates path, or empties the file there, for writing and reading back (libtiff reads what
    // it wrote). Once the end has begun it makes nothing and throws ProgramEnding
    // (makeTemporaryName).
    explicit FileWriter(const QString& path);
    ~FileWriter();  // closes the file
    FileWriter(const FileWriter&) = delete;
    FileWriter& operator=(const FileWriter&) = delete;

    // Writes all of data; false once any call of this file failed (the file is no output then).
    bool write(const char* data, qint64 length);
    // Closes the file; false when any call of this file failed, the close too.
    bool close();
    // The open file, for reading back and moving about in it (-1 when it could not be made).
    int descriptor() const { return fd_; }
    // Notes error, the errno of a call on descriptor() made elsewhere, unless one came first.
    void failed(int error);
    // The errno of the first call that failed, 0 while none did.
    int error() const { return error_; }

private:
    int fd_ = -1;
    int error_ = 0;
};

// A private folder in the system's temporary folder for what one run needs beside its output
// (frames, drawn inputs), removed with the object. Its name carries the purpose and this process's
// id: "pictexa-<purpose>-<pid>-XXXXXX".
class TemporaryFolder {
public:
    // Throws std::runtime_error with the system's reason when the folder cannot be made, and
    // ProgramEnding once the end has begun (makeTemporaryName).
    explicit TemporaryFolder(const QString& purpose);
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    QString path() const;
    QString filePath(const QString& name) const;

private:
    std::unique_ptr<QTemporaryDir> dir_;
};

// ---- What killed runs left -------------------------------------------------------------------
// A run that is killed (or loses its power) leaves its temporary files and folders behind. These
// remove them, and only them: a name of the form above whose process no longer exists, or one of
// the older form without an id (".stem.part-<random>.ext", "pictexa-<purpose>-XXXXXX") that nothing
// has touched for longer than any run may last. A live process's names are never touched (another
// instance of this program may be writing them), nor anything that is a link, belongs to another
// user or merely looks similar. Errors are ignored: the next sweep tries again.

// The temporary files and folders in folder (not below it).
void sweepLeftovers(const QString& folder);
// The same, the first time this process asks for the folder; later calls return at once.
void sweepLeftoversOnce(const QString& folder);
// The TemporaryFolder folders in the system's temporary folder.
void sweepTemporaryFolders();
// At the end of the program, once its threads had their time: this process's own temporary files
// in every folder it wrote into (as sweepLeftoversOnce was asked for them) and its own temporary
// folders, what a thread still working, or a program killed at the end, had not finished. The end
// begins here if it had not (beginEnding), and the sweep waits for the names being made
// (makeTemporaryName): what it leaves stays so, since no thread makes another after it.
void removeThisProcessLeftovers();

// Runs make, which gives one of this process's temporary files or folders its name (creates it,
// or renames another to it), unless the end has begun: then make does not run and ProgramEnding
// is thrown. The sweep at the end waits for a make under way, so each name made is there when it
// looks, and none comes after it: a thread still working when the process ends leaves nothing.
// FileWriter and TemporaryFolder make theirs through it; so does any writer that names its file.
void makeTemporaryName(const std::function<void()>& make);
