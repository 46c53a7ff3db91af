#pragma once
// Small helpers shared by the units that hand files to an external program.
#include <QString>

#include <functional>

class OutputFile;
struct ProcessResult;
struct ProcessRun;

// Throws std::runtime_error with the reason when the program did not start, ran past its time
// limit or crashed.
void checkRun(const ProcessResult& result);

// Throws std::runtime_error with ProcessResult::failureText unless the program ran to its end
// with status 0.
void checkSuccess(const ProcessResult& result);

// Runs a reader that also writes a picture at cover->temp() (cover may be null): the picture takes
// its place only when the program exited with 0, since a crashed run may have cut it off, and
// passes the cover's own check (OutputFile's); a cover that is already there stays. A program
// that exited with a failure once it had begun the picture (a full disk) logs "Save cover: cannot
// write <cover>: " and why it failed: why(result) when given, else ProcessResult::failureText. Throws like checkRun,
// except that a crashed run is returned, to be read for what it printed.
ProcessResult runCoverReader(const ProcessRun& run, OutputFile* cover,
                             const std::function<QString(const ProcessResult&)>& why = {});
