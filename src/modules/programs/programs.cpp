// Running external programs: the helpers shared by the units that hand files to one (programs.h);
// a run itself is process.h's, a conversion that prints a percentage conversion.h's.
#include "modules/programs/programs.h"

#include "modules/programs/process.h"

#include "modules/functions.h"
#include "modules/outputs/outputFile.h"

#include <QFile>
#include <QFileInfo>

#include <stdexcept>

void checkRun(const ProcessResult& result) {
    if (!result.started || result.timedOut || result.crashed) throw std::runtime_error(result.errorText.toStdString());
}

void checkSuccess(const ProcessResult& result) {
    if (!result.exitedWith(0)) throw std::runtime_error(result.failureText().toStdString());
}

ProcessResult runCoverReader(const ProcessRun& run, OutputFile* cover,
                             const std::function<QString(const ProcessResult&)>& why) {
    const ProcessResult result = runProcess(run);
    if (cover) {
        if (result.exitedWith(0)) {
            // No picture at all is no failure: many files have none.
            if (QFileInfo(cover->temp()).size() > 0) {
                try {
                    cover->commit();
                } catch (const std::exception& error) {
                    logError("Save cover: " + QString::fromUtf8(error.what()));
                }
            } else {
                cover->discard();
            }
        } else {
            // A file without a picture fails before one is begun; a program that failed once it
            // had begun one could not write it (a full disk), which is said. A run cut off at its
            // limit is reported by the caller, and a crashed one is read for what it printed.
            if (!result.timedOut && !result.crashed && QFileInfo::exists(cover->temp()))
                logError("Save cover: cannot write " + cover->finalPath() + ": " +
                         cover->named(why ? why(result) : result.failureText()));
            cover->discard();
        }
    }
    if (!result.started || result.timedOut) throw std::runtime_error(result.errorText.toStdString());
    return result;
}
