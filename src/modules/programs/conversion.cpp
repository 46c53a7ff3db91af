// The one runner of the conversions that print a percentage (conversion.h).
#include "modules/programs/conversion.h"

#include "modules/functions.h"
#include "modules/outputs/outputFile.h"
#include "modules/programs/programs.h"

#include <QFile>
#include <QFileInfo>

#include <stdexcept>

// conversion is taken by value because the runner sets onLine and appends an argument to it.
Outcome runPercentConversion(PercentConversion conversion, const std::function<void(int)>& report,
                             QString* writtenPath) {
    OutputFile output(conversion.output, WhenTaken::NextFreeName, conversion.whole);
    ProcessRun& run = conversion.run;
    run.onLine = [&](const QString& line) {
        // An exception from report passes through runProcess, which kills the program, and is
        // logged as a failure below.
        if (const std::optional<int> percent = conversion.percentOf(line)) report(*percent);
    };
    try {
        output.write([&](const QString& temp) {
            run.args << temp;
            checkSuccess(runProcess(run));
        });
        // Inside the try as well, so an exception from the commit is logged like one from the run.
        output.commitTo(writtenPath, conversion.folderCounts);
        return {};
    } catch (const std::exception& e) {
        return logFailure(conversion.logLabel + QString::fromUtf8(e.what()));
    } catch (...) {
        return logFailure(conversion.logLabel + "unknown error");
    }
}
