// E-books through calibre: facts and cover through ebook-meta, conversion through ebook-convert (books.h).
#include "modules/books.h"

#include "modules/programs/conversion.h"
#include "modules/functions.h"
#include "modules/outputs/outputFile.h"
#include "modules/programs/process.h"
#include "modules/programs/programs.h"
#include "modules/checks/wholeFiles.h"

#include <QPair>
#include <QRegularExpression>

#include <optional>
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
    // ebook-meta writes the picture under a temporary name; it takes the cover's place only when whole.
    std::optional<OutputFile> picture;
    if (!cover.isEmpty()) picture.emplace(cover, WhenTaken::KeepExisting, checkPictureWhole);
    const QString temp = picture ? picture->temp() : QString();
    ProcessRun run;
    run.program = BOOK_META();
    run.args = {absolutePath(inPath), "--get-cover=" + temp};
    run.out = ProcessRun::Output::Collect;
    run.timeLimitMs = 120000;

    QStringList lines;
    try {
        // A crashed run is still read for what it printed before it died.
        const ProcessResult result = runCoverReader(run, picture ? &*picture : nullptr);
        if (!result.exitedWith(0)) logError("Run utility to get book meta: " + result.failureText());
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

Outcome detail::convertBookReporting(const QString& inPath, const QString& outPath,
                                      const std::function<void(int)>& report, QString* writtenPath) {
    PercentConversion conversion;
    conversion.output = absolutePath(outPath);
    conversion.folderCounts = true;  // some formats are written as a folder
    conversion.whole = bookCheckFor(outPath);
    conversion.logLabel = "Convert book that run command: ";
    conversion.run.program = BOOK_CONVERT();
    conversion.run.args = {absolutePath(inPath)};
    conversion.run.timeLimitMs = conversionLimitMs;
    conversion.run.out = ProcessRun::Output::Lines;
    conversion.run.environment.insert("PYTHONUNBUFFERED", "1");  // progress lines as they happen, not at the end

    // The whole number before "%", decimals allowed after it ("45.5%" is 45).
    const QRegularExpression percentRe(QStringLiteral("[0-9]+(?=(\\.[0-9]+)?%)"));
    conversion.percentOf = [&](const QString& line) -> std::optional<int> {
        if (line.isEmpty()) return std::nullopt;
        const QRegularExpressionMatch m = percentRe.match(line);
        if (!m.hasMatch()) return std::nullopt;
        const QString digits = m.captured(0);
        return digits.size() > 3 ? 100 : std::min(100, digits.toInt());
    };
    return runPercentConversion(std::move(conversion), report, writtenPath);
}
