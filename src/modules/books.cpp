#include "modules/books.h"

#include "modules/functions.h"
#include "modules/process.h"
#include "modules/programs.h"

#include <QFile>
#include <QFileInfo>
#include <QPair>
#include <QRegularExpression>

#include <stdexcept>

namespace {
// Large books take minutes; three hours end only a program that is stuck.
constexpr int conversionLimitMs = 3 * 3600 * 1000;

// The text after the first colon of the first line that begins with label; later colons belong to
// the value. A line with the label but no colon is passed over.
QString findLabel(const QString& label, const QStringList& lines) {
    for (const QString& line : lines) {
        if (!line.startsWith(label)) continue;
        const qsizetype colon = line.indexOf(':');
        if (colon < 0) continue;
        return line.mid(colon + 1).trimmed();
    }
    return QString();
}
}  // namespace

BookFacts getBookMeta(const QString& inPath, const QString& cover) {
    const QString coverPath = absolutePath(cover);
    // ebook-meta writes the picture under a temporary name; it takes the cover's place only when whole.
    const QString temp = coverPath.isEmpty() ? QString() : tempPathBeside(coverPath);
    ProcessRun run;
    run.program = BOOK_META();
    run.args = {absolutePath(inPath), "--get-cover=" + temp};
    run.out = ProcessRun::Output::Collect;
    run.timeLimitMs = 120000;
    run.partialOutput = temp;

    QStringList lines;
    try {
        // A crashed run is still read for what it printed before it died.
        const ProcessResult result = runCoverReader(run, temp, coverPath);
        lines = splitOutputLines(result.out);
    } catch (const std::exception& e) {
        logError("Run utility to get book meta: " + QString::fromUtf8(e.what()));
        lines.clear();
    }

    static const QList<QPair<QString, QString>> labels = {
        {"title", "Title"},          {"author", "Author(s)"},     {"publisher", "Publisher"},
        {"languages", "Languages"},  {"published", "Published"}, {"identifiers", "Identifiers"},
        {"comments", "Comments"}};
    BookFacts facts;
    for (const auto& [key, label] : labels) facts.insert(key, findLabel(label, lines));
    return facts;
}

bool detail::convertBookReporting(const QString& inPath, const QString& outPath,
                                  const std::function<void(int)>& report) {
    const QString output = absolutePath(outPath);
    // Only a file this run created is ever removed: the output may name something already there.
    const bool outputExisted = QFileInfo::exists(output);
    ProcessRun run;
    run.program = BOOK_CONVERT();
    run.args = {absolutePath(inPath), output};
    run.timeLimitMs = conversionLimitMs;
    run.out = ProcessRun::Output::Lines;
    run.environment.insert("PYTHONUNBUFFERED", "1");  // progress lines as they happen, not at the end
    if (!outputExisted) run.partialOutput = output;

    // The whole number before "%", decimals allowed after it ("45.5%" is 45).
    const QRegularExpression percentRe(QStringLiteral("[0-9]+(?=(\\.[0-9]+)?%)"));
    run.onLine = [&](const QString& line) {
        if (line.isEmpty()) return;
        const QRegularExpressionMatch m = percentRe.match(line);
        if (!m.hasMatch()) return;
        const QString digits = m.captured(0);
        report(digits.size() > 3 ? 100 : std::min(100, digits.toInt()));
    };

    auto fail = [&](const QString& why) {
        logError("Convert book that run command: " + why);
        if (!outputExisted && QFileInfo(output).isFile()) QFile::remove(output);
        return false;
    };
    try {
        const ProcessResult result = runProcess(run);
        checkRun(result);
        const QFileInfo written(output);
        if (result.exitCode == 0 && (written.isDir() || (written.isFile() && written.size() > 0))) return true;
        if (!outputExisted && written.isFile()) QFile::remove(output);
        return false;
    } catch (const std::exception& e) {
        return fail(QString::fromUtf8(e.what()));
    } catch (...) {
        return fail("unknown error");
    }
}
