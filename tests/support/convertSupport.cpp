/*
 * Gathers the percentages that a tool's running rows report, and asks command-line programs about
 * finished files. ProgressLog listens to the tool's update signal and files each new value under
 * the row's input path; risesTo100() then judges such a list.
 */
#include "support/convertSupport.h"

#include "modules/programs/process.h"

#include <QMutexLocker>

#include <utility>

namespace convertSupport {

ProgressLog::ProgressLog(BaseView& tool) {
    // The direct connection runs this on the thread that emits, so the lock guards seen_ against a
    // concurrent of(). The lambda holds this, which is why the destructor disconnects.
    connection_ = QObject::connect(
        &tool, &BaseView::signalUpdateUI, &tool,
        [this, &tool] {
            // The signal also follows each result; only a new value is a report.
            QMutexLocker locker(&lock_);
            for (const FileItemPtr& record : std::as_const(tool.items)) {
                if (record->status() != ToolViewStatus::running) continue;
                QList<double>& values = seen_[record->inPath()];
                const double now = record->progress();
                // Progress read as 0, 10, 10, 35 is kept as 10, 35. A fall is kept as well, so
                // that risesTo100() can reject it.
                if (now > 0 && (values.isEmpty() || values.last() != now)) values << now;
            }
        },
        Qt::DirectConnection);
}

ProgressLog::~ProgressLog() { QObject::disconnect(connection_); }

QList<double> ProgressLog::of(const QString& inPath) const {
    QMutexLocker locker(&lock_);
    return seen_.value(inPath);
}

bool risesTo100(const QList<double>& values) {
    // Equal neighbours pass: 1, 50, 50, 100 is accepted, while an empty list or 0.5, 100 is not.
    if (values.isEmpty() || values.last() != 100) return false;
    for (qsizetype i = 0; i < values.size(); ++i) {
        if (values[i] < 1 || values[i] > 100) return false;
        if (i > 0 && values[i] < values[i - 1]) return false;
    }
    return true;
}

QStringList codecs(const QString& path) {
    ProcessRun run;
    run.program = "/usr/bin/ffprobe";
    run.args = {"-v", "error", "-show_entries", "stream=codec_name", "-of", "csv=p=0", path};
    run.out = ProcessRun::Output::Collect;
    const ProcessResult result = runProcess(run);
    QStringList names = splitOutputLines(result.out);
    names.removeAll(QString());
    return names;
}

QString labelled(const QString& program, const QStringList& args, const QString& label) {
    ProcessRun run;
    run.program = program;
    run.args = args;
    run.out = ProcessRun::Output::Collect;
    // The first matching line wins, and only its first colon splits: "Title: A: B" with the label
    // "Title" gives "A: B".
    for (const QString& line : splitOutputLines(runProcess(run).out))
        if (line.startsWith(label) && line.contains(':')) return line.section(':', 1).trimmed();
    return QString();
}

}  // namespace convertSupport
