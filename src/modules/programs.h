#pragma once
// Small helpers shared by the units that hand files to an external program.
#include <QString>

class OutputFile;
struct ProcessResult;
struct ProcessRun;

// The absolute form of path: programs are given absolute paths so that their working folder
// never changes which file they read or write. "" stays "".
QString absolutePath(const QString& path);

// The file name without its last extension; a leading dot does not start an extension
// ("live.set.mp3" gives "live.set", ".hidden" stays ".hidden").
QString fileStem(const QString& path);

// Throws std::runtime_error with the reason when the program did not start, ran past its time
// limit or crashed.
void checkRun(const ProcessResult& result);

// Throws std::runtime_error with ProcessResult::failureText unless the program ran to its end
// with status 0.
void checkSuccess(const ProcessResult& result);

// Runs a reader that also writes a picture at cover->temp() (cover may be null): the picture takes
// its place only when the program exited with 0, since a crashed run may have cut it off, and
// passes the cover's own check (OutputFile's); a cover that is already there stays. Throws like checkRun, except that a crashed run is returned,
// to be read for what it printed.
ProcessResult runCoverReader(const ProcessRun& run, OutputFile* cover);
