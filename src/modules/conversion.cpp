/*
 * Runs one external conversion, passing on the percentages found in its lines, and judges it by
 * its exit code and by what lies at output afterwards. Whether output existed is settled before
 * the start, since that decides what a failure may remove. An exception on the way is logged and
 * becomes false.
 */
#include "modules/conversion.h"

#include "modules/functions.h"
#include "modules/programs.h"

#include <QFile>
#include <QFileInfo>

#include <stdexcept>

bool runPercentConversion(PercentConversion conversion, const std::function<void(int)>& report) {
    const QString& output = conversion.output;
    // Only a file this run created is ever removed: the output may name something already there.
    const bool outputExisted = QFileInfo::exists(output);
    auto removeOutput = [&] {
        if (!outputExisted) QFile::remove(output);  // never a folder
    };
    ProcessRun& run = conversion.run;
    if (!outputExisted) run.partialOutput = output;
    run.onLine = [&](const QString& line) {
        if (const std::optional<int> percent = conversion.percentOf(line)) report(*percent);
    };

    auto fail = [&](const QString& why) {
        logError(conversion.logLabel + why);
        removeOutput();
        return false;
    };
    try {
        const ProcessResult result = runProcess(run);
        checkRun(result);
        // Looked up after the run, so it sees what the program left.
        const QFileInfo written(output);
        const bool wrote = (written.isFile() && written.size() > 0) || (conversion.folderCounts && written.isDir());
        if (result.exitCode == 0 && wrote) return true;
        // The plain unsuccessful end: cleaned up like the others, but not logged here.
        removeOutput();
        return false;
    } catch (const std::exception& e) {
        return fail(QString::fromUtf8(e.what()));
    } catch (...) {
        return fail("unknown error");
    }
}
