// PDF facts, cover, pages and merging through Poppler's pdfinfo and pdftoppm and through qpdf (pdfs.h).
#include "modules/pdfs.h"

#include "modules/functions.h"
#include "modules/outputs/outputFile.h"
#include "modules/programs/process.h"
#include "modules/programs/programs.h"
#include "modules/checks/wholeFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <stdexcept>

namespace {
constexpr int readLimitMs = 120 * 1000;
constexpr int coverLimitMs = 10 * 1000;
constexpr int mergeLimitMs = 10800 * 1000;
// No limit is named for the page export; it gets the merge's three hours, like the other long
// PDF job, so a stuck pdftoppm cannot hold a worker for ever.
constexpr int exportLimitMs = 10800 * 1000;


// The absolute path without its last extension.
QString withoutExtension(const QString& path) { return QFileInfo(path).absolutePath() + "/" + fileStem(path); }

QString errorText(const std::exception& error) { return QString::fromUtf8(error.what()); }

// Why a Poppler program failed on the PDF at pdf, naming it: in plain words when the PDF needs a
// password (Poppler, given none, calls it incorrect), else in the program's own.
QString popplerFailure(const QString& pdf, const ProcessResult& result) {
    const QString shown = "\"" + absolutePath(pdf) + "\"";
    if (result.exitedWith(1) && result.lastErrorLine.contains(QLatin1String("Incorrect password")))
        return shown + " needs a password: it is encrypted, and no password is given to open it (" + result.failureText() + ")";
    return shown + ": " + result.failureText();
}

// Throws the program's failure on pdf unless it ended with status 0.
void checkPopplerSuccess(const QString& pdf, const ProcessResult& result) {
    checkRun(result);
    if (!result.exitedWith(0)) throw std::runtime_error(popplerFailure(pdf, result).toStdString());
}

// Reads a whole number the way the option texts are meant: blanks around, an optional sign, digits.
int wholeNumber(const QString& text, const char* what) {
    const QRegularExpression pattern(QStringLiteral("^\\s*[+-]?[0-9]+\\s*$"));
    bool ok = false;
    const int value = pattern.match(text).hasMatch() ? text.trimmed().toInt(&ok) : 0;
    if (!ok) throw std::invalid_argument(std::string(what) + " is not a whole number: '" + text.toStdString() + "'");
    return value;
}
}  // namespace

OrderedMap<QString, QString> pdfMeta(const QString& inPath, QString* unread) {
    OrderedMap<QString, QString> facts;
    ProcessRun run;
    run.program = PDFINFO();
    run.args = {absolutePath(inPath)};
    run.timeLimitMs = readLimitMs;
    run.out = ProcessRun::Output::Collect;
    QStringList lines;
    QString failure;
    if (unread) unread->clear();
    try {
        const ProcessResult result = runProcess(run);
        checkRun(result);
        if (result.exitCode != 0) {
            failure = popplerFailure(inPath, result);
            logError("Get pdf meta data: " + failure);
        }
        lines = splitOutputLines(result.out);
    } catch (const std::exception& error) {
        failure = "\"" + absolutePath(inPath) + "\": " + errorText(error);
        logError("Get pdf meta data: " + failure);
        if (unread) *unread = failure;
        facts.insert("title", fileStem(inPath));
        return facts;
    }
    if (lines.isEmpty()) {
        if (unread) *unread = failure;
        return facts;
    }
    auto search = [&lines](const QString& label) {
        for (const QString& line : lines)
            if (line.startsWith(label)) return line.mid(label.size()).trimmed();
        return QString();
    };
    static const std::pair<const char*, const char*> labels[] = {
        {"title", "Title:"},         {"author", "Author:"},       {"creator", "Creator:"},
        {"producer", "Producer:"},   {"date", "CreationDate:"},   {"pages", "Pages:"},
        {"encrypted", "Encrypted:"}, {"pageSize", "Page size:"},  {"pdfVersion", "PDF version:"},
    };
    for (const auto& [key, label] : labels) facts.insert(QString::fromLatin1(key), search(QString::fromLatin1(label)));
    return facts;
}

void getPDFCover(const QString& inPath, const QString& cover) {
    if (!nameIsFree(cover)) return;
    // pdftoppm adds ".jpg" to the root it is given; a temporary name of our own keeps concurrent
    // loaders of the same content apart and never shows a reader half a picture.
    OutputFile picture(cover, WhenTaken::KeepExisting, checkPictureWhole);
    ProcessRun run;
    run.program = PDFTOPPM();
    run.timeLimitMs = coverLimitMs;
    try {
        picture.write([&](const QString& temp) {
            run.args = {"-singlefile", "-jpeg", "-cropbox", absolutePath(inPath), withoutExtension(temp)};
            checkPopplerSuccess(inPath, runProcess(run));
        });
        picture.commit();
    } catch (const std::exception& error) {
        logError("Get pdf cover: " + errorText(error));
    }
}

namespace {
// The pages a merge of the list gives: each list's length, or every page its file has now.
int pagesOfMerge(const PdfMergeList& inPaths) {
    int pages = 0;
    for (const auto& [source, numbers] : inPaths)
        pages += numbers.isEmpty() ? pdfPageCount(source, true) : int(numbers.size());
    return pages;
}
}  // namespace

Outcome mergePdf(const PdfMergeList& inPaths, const QString& outPath, QString* writtenPath) {
    // qpdf exits with 0 when the disk fills, leaving half a PDF: the output must read and have
    // every page asked for.
    OutputFile output(outPath, WhenTaken::NextFreeName,
                      [&inPaths](const QString& written) { checkPdfWhole(written, pagesOfMerge(inPaths)); });
    ProcessRun run;
    run.program = QPDF();
    run.args = {"--empty", "--pages"};
    for (const auto& [source, pages] : inPaths) {
        QStringList numbers;
        for (int page : pages) numbers << QString::number(page);
        // No pages named: every page the file has when qpdf reads it.
        run.args << absolutePath(source) << (numbers.isEmpty() ? QStringLiteral("1-z") : numbers.join(QLatin1Char(',')));
    }
    run.timeLimitMs = mergeLimitMs;
    try {
        output.write([&](const QString& temp) {
            run.args << "--" << temp;
            const ProcessResult result = runProcess(run);
            checkRun(result);
            // Status 3: qpdf warned (a damaged source it could read anyway) and wrote the output.
            if (result.exitCode != 0 && result.exitCode != 3) throw std::runtime_error(result.failureText().toStdString());
        });
        output.commitTo(writtenPath);
        return {};
    } catch (const std::exception& error) {
        return logFailure("Mege pdf: " + errorText(error));
    }
}

namespace {
// A resolution pdftoppm can render: a positive number of dots per inch at which no page of the
// range (pdfinfo's page sizes, in points) becomes more pixels than IMAGE_PIXEL_LIMIT.
void checkResolution(const QString& text, const QString& inPath, long long first, long long last) {
    static const QRegularExpression number(QStringLiteral("^\\s*[0-9]+(\\.[0-9]+)?\\s*$"));
    const double dpi = number.match(text).hasMatch() ? text.trimmed().toDouble() : 0;
    if (!(dpi > 0)) throw std::invalid_argument("the resolution is not a positive number of dots per inch: '" +
                                                text.toStdString() + "'");
    ProcessRun run;
    run.program = PDFINFO();
    run.args = {"-f", QString::number(first), "-l", QString::number(last), absolutePath(inPath)};
    run.timeLimitMs = readLimitMs;
    run.out = ProcessRun::Output::Collect;
    const ProcessResult result = runProcess(run);
    if (!result.exitedWith(0)) return;  // pdftoppm reports what is wrong with the file
    static const QRegularExpression pageSize(QStringLiteral("^Page +([0-9]+) size: *([0-9.]+) x ([0-9.]+) pts"));
    for (const QString& line : splitOutputLines(result.out)) {
        const QRegularExpressionMatch m = pageSize.match(line);
        if (!m.hasMatch()) continue;
        // A side past any real page (a resolution of many digits) counts as that many pixels.
        const auto pixels = [dpi](const QString& points) {
            return qint64(std::min(std::ceil(points.toDouble() * dpi / 72.0), 1e15));
        };
        const QString refusal =
            pixelLimitRefusal(QString("page %1 of \"%2\" at %3 dpi").arg(m.captured(1), absolutePath(inPath), text.trimmed()),
                              pixels(m.captured(2)), pixels(m.captured(3)));
        if (!refusal.isEmpty()) throw std::invalid_argument(refusal.toStdString());
    }
}

// Why an export that pdftoppm ended with status 0 is not done: it wrote fewer pages than first to
// last (none at all, or the real one stopping at a PDF's end without a word), "" when it wrote
// them all. With no last page the count is unknown, and at least one page must come out.
QString missingPages(long long written, long long first, const std::optional<long long>& last) {
    const long long asked = last ? *last - first + 1 : 1;
    if (written > 0 && written >= asked) return {};
    if (!last) return QStringLiteral("pdftoppm wrote no page");
    const QString range = asked == 1 ? QString("page %1").arg(first) : QString("pages %1 to %2").arg(first).arg(*last);
    if (written == 0) return "pdftoppm wrote no page (" + range + (asked == 1 ? " was" : " were") + " asked for)";
    return QString("pdftoppm wrote %1 of the %2 pages asked for (%3)").arg(written).arg(asked).arg(range);
}
}  // namespace

Outcome pdf2Image(const QString& inPath, const QString& outPath, const Options& option,
                  const std::function<void(int)>& func) {
    static const QSet<QString> formats = {"png", "jpeg", "jpegcmyk", "tiff"};
    if (!option.contains("prefix")) throw std::invalid_argument("the option 'prefix' is missing");
    const QString prefix = option.value("prefix").toString();
    // The prefix names files inside the folder; a path in it would write elsewhere.
    if (prefix.isEmpty() || prefix.contains(QLatin1Char('/')) || prefix == QLatin1String(".") ||
        prefix == QLatin1String(".."))
        throw std::invalid_argument("not a file-name prefix: '" + prefix.toStdString() + "'");
    long long first = 1, last = 1;
    std::optional<long long> lastAsked;  // none: pdftoppm goes on to the PDF's end
    const QString folder = absolutePath(outPath);
    ProcessRun run;
    run.program = PDFTOPPM();
    if (option.contains("outExt")) {
        const QString outExt = option.value("outExt").toString();
        if (!formats.contains(outExt))
            throw std::invalid_argument("not an image format of pdftoppm: '" + outExt.toStdString() + "'");
        run.args << "-" + outExt;
    }
    if (option.contains("first")) {
        const QString text = option.value("first").toString();
        first = wholeNumber(text, "first page");
        run.args << "-f" << text;
    }
    if (option.contains("last")) {
        const QString text = option.value("last").toString();
        last = wholeNumber(text, "last page");
        lastAsked = last;
        run.args << "-l" << text;
    }
    if (option.contains("resolution")) {
        const QString text = option.value("resolution").toString();
        checkResolution(text, inPath, option.contains("first") ? first : 1,
                        option.contains("last") ? last : std::numeric_limits<int>::max());
        run.args << "-r" << text;
    }
    // The pages are written under a temporary root of our own and each takes its name (the
    // prefix, then what pdftoppm put after the root) once pdftoppm reports it done, so a cut-off
    // run leaves no half page under a page name and never replaces a file that was there.
    OutputFile pages(folder + "/" + prefix);  // for the root's temporary name, which no page keeps
    const QString tempRoot = pages.temp();
    const QString tempName = QFileInfo(tempRoot).fileName();
    run.args << "-progress" << absolutePath(inPath) << tempRoot;
    const long long pageCount = last - first + 1;

    long long written = 0;  // pages that took their names
    auto moveIntoItsPlace = [&](const QString& name) {
        if (!name.startsWith(tempName) || name.contains(QLatin1Char('/'))) return;  // not one of this run's pages
        const QString page = folder + "/" + name;
        if (!QFileInfo::exists(page)) return;
        // pdftoppm exits with 0 when the last bytes of a PNG page could not be written.
        moveIntoPlace(page, folder + "/" + prefix + name.mid(tempName.size()), WhenTaken::NextFreeName, false,
                      checkPictureWhole);
        ++written;
    };
    auto leftPages = [&] {
        QStringList names;
        for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name))
            if (name.startsWith(tempName)) names << name;
        return names;
    };
    auto removeLeftPages = [&] {
        for (const QString& name : leftPages()) QFile::remove(folder + "/" + name);
    };

    // Each run has its own patterns: calls may overlap on several threads.
    const QRegularExpression blanks(QStringLiteral("\\s+"));
    const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
    run.err = ProcessRun::Output::Lines;
    run.onLine = [&](const QString& line) {
        const QStringList words = line.split(blanks, Qt::SkipEmptyParts);
        if (words.isEmpty() || !digits.match(words[0]).hasMatch()) return;  // warnings, errors
        // "page last path": the page file is done; its name follows the last slash.
        if (words.size() >= 3) moveIntoItsPlace(line.mid(line.lastIndexOf(QLatin1Char('/')) + 1));
        bool ok = false;
        const long long page = words[0].toLongLong(&ok);
        if (!ok) throw std::runtime_error("page number out of range: " + words[0].toStdString());
        if (pageCount == 0) throw std::runtime_error("division by zero: the page range is empty");
        const double percent = std::trunc(double(page - first + 1) / double(pageCount) * 100.0);
        if (!(percent >= INT_MIN && percent <= INT_MAX)) throw std::runtime_error("percentage out of range");
        if (func) func(int(percent));
    };
    run.timeLimitMs = exportLimitMs;
    // The lines name the PDF, and its pages by their own names: the folder may be the hidden one
    // that an output folder is filled under (writeOutputFolder), which is no name a user asked for.
    const auto failure = [&](const QString& why) {
        removeLeftPages();
        QString text = why;
        text.replace(folder + "/", QString());
        if (!text.contains(absolutePath(inPath))) text = "\"" + absolutePath(inPath) + "\": " + text;
        return logFailure("Convert PDF to image: " + text);
    };
    try {
        pages.write([&](const QString&) {
            const ProcessResult result = runProcess(run);
            // pdftoppm says little of a device that takes no more, or crashes on it: the device says why.
            if (!result.exitedWith(0) && !result.timedOut)
                if (const QString refusal = writesRefusedAt(tempRoot); !refusal.isEmpty())
                    throw std::runtime_error(("cannot write its pages: " + refusal).toStdString());
            checkRun(result);
            logInfo("Convert pdf to image return code: " + QString::number(result.exitCode));
            checkPopplerSuccess(inPath, result);
            for (const QString& name : leftPages()) moveIntoItsPlace(name);  // pages no line reported
            // Status 0 proves no page: pdftoppm may have written fewer than asked for, or none.
            if (const QString missing = missingPages(written, first, lastAsked); !missing.isEmpty())
                throw std::runtime_error(missing.toStdString());
        });
        return {};
    } catch (const std::exception& error) {
        return failure(errorText(error));
    } catch (...) {
        return failure("unknown error");
    }
}
