#include "modules/pdfs.h"

#include "modules/functions.h"
#include "modules/process.h"
#include "modules/programs.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <atomic>
#include <climits>
#include <cmath>
#include <cstdio>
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

// Reads a whole number the way the option texts are meant: blanks around, an optional sign, digits.
int wholeNumber(const QString& text, const char* what) {
    const QRegularExpression pattern(QStringLiteral("^\\s*[+-]?[0-9]+\\s*$"));
    bool ok = false;
    const int value = pattern.match(text).hasMatch() ? text.trimmed().toInt(&ok) : 0;
    if (!ok) throw std::invalid_argument(std::string(what) + " is not a whole number: '" + text.toStdString() + "'");
    return value;
}
}  // namespace

OrderedMap<QString, QString> pdfMeta(const QString& inPath) {
    OrderedMap<QString, QString> facts;
    ProcessRun run;
    run.program = PDFINFO();
    run.args = {absolutePath(inPath)};
    run.timeLimitMs = readLimitMs;
    run.out = ProcessRun::Output::Collect;
    QStringList lines;
    try {
        const ProcessResult result = runProcess(run);
        checkRun(result);
        lines = splitOutputLines(result.out);
    } catch (const std::exception& error) {
        logError("Get pdf meta data: " + errorText(error));
        facts.insert("title", fileStem(inPath));
        return facts;
    }
    if (lines.isEmpty()) return facts;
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
    const QFileInfo coverInfo(cover);
    if (coverInfo.exists() || coverInfo.isSymLink()) return;
    // pdftoppm adds ".jpg" to the root it is given; a temporary name of our own keeps concurrent
    // loaders of the same content apart and never shows a reader half a picture.
    const QString temporary = tempPathBeside(absolutePath(cover));
    const QString root = withoutExtension(temporary);
    ProcessRun run;
    run.program = PDFTOPPM();
    run.args = {"-singlefile", "-jpeg", "-cropbox", absolutePath(inPath), root};
    run.timeLimitMs = coverLimitMs;
    run.partialOutput = temporary;
    try {
        const ProcessResult result = runProcess(run);
        checkRun(result);
        if (result.exitCode == 0) replaceWithTemp(temporary, absolutePath(cover));
        else QFile::remove(temporary);
    } catch (const std::exception& error) {
        QFile::remove(temporary);
        logError("Get pdf cover: " + errorText(error));
    }
}

bool mergePdf(const PdfMergeList& inPaths, const QString& outPath) {
    const QString target = absolutePath(outPath);
    ProcessRun run;
    run.program = QPDF();
    run.args = {"--empty", "--pages"};
    for (const auto& [source, pages] : inPaths) {
        QStringList numbers;
        for (int page : pages) numbers << QString::number(page);
        // No pages named: every page the file has when qpdf reads it.
        run.args << absolutePath(source) << (numbers.isEmpty() ? QStringLiteral("1-z") : numbers.join(QLatin1Char(',')));
    }
    run.args << "--" << target;
    run.timeLimitMs = mergeLimitMs;
    // Only what this run wrote is ours to remove.
    const bool existedBefore = QFileInfo::exists(target);
    if (!existedBefore) run.partialOutput = target;
    try {
        const ProcessResult result = runProcess(run);
        checkRun(result);
        // Status 3: qpdf warned (a damaged source it could read anyway) and wrote the output.
        const bool ok = (result.exitCode == 0 || result.exitCode == 3) && QFileInfo(target).size() > 0;
        if (!ok && !existedBefore) QFile::remove(target);
        return ok;
    } catch (const std::exception& error) {
        if (!existedBefore) QFile::remove(target);
        logError("Mege pdf: " + errorText(error));
        return false;
    }
}

bool pdf2Image(const QString& inPath, const QString& outPath, const Options& option,
               const std::function<void(int)>& func) {
    static const QSet<QString> formats = {"png", "jpeg", "jpegcmyk", "tiff"};
    if (!option.contains("prefix")) throw std::invalid_argument("the option 'prefix' is missing");
    const QString prefix = option.value("prefix").toString();
    // The prefix names files inside the folder; a path in it would write elsewhere.
    if (prefix.isEmpty() || prefix.contains(QLatin1Char('/')) || prefix == QLatin1String(".") ||
        prefix == QLatin1String(".."))
        throw std::invalid_argument("not a file-name prefix: '" + prefix.toStdString() + "'");
    long long first = 1, last = 1;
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
        run.args << "-l" << text;
    }
    if (option.contains("resolution")) run.args << "-r" << option.value("resolution").toString();
    run.args << "-progress" << absolutePath(inPath) << folder + "/" + prefix;
    const long long pageCount = last - first + 1;

    // Page files this run may leave half written: new names under the prefix that no page line
    // has reported as done.
    const QString pagePrefix = prefix + "-";
    auto pageFiles = [&] {
        QSet<QString> names;
        for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden))
            if (name.startsWith(pagePrefix)) names.insert(name);
        return names;
    };
    const QSet<QString> before = pageFiles();
    QSet<QString> written;
    auto removePartialPages = [&] {
        for (const QString& name : pageFiles())
            if (!before.contains(name) && !written.contains(name)) QFile::remove(folder + "/" + name);
    };

    // Each run has its own patterns: calls may overlap on several threads.
    const QRegularExpression blanks(QStringLiteral("\\s+"));
    const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
    run.err = ProcessRun::Output::Lines;
    run.onLine = [&](const QString& line) {
        const QStringList words = line.split(blanks, Qt::SkipEmptyParts);
        if (words.isEmpty() || !digits.match(words[0]).hasMatch()) return;  // warnings, errors
        // "page last path": the page file is done; its name follows the last slash.
        if (words.size() >= 3) written.insert(line.mid(line.lastIndexOf(QLatin1Char('/')) + 1));
        bool ok = false;
        const long long page = words[0].toLongLong(&ok);
        if (!ok) throw std::runtime_error("page number out of range: " + words[0].toStdString());
        if (pageCount == 0) throw std::runtime_error("division by zero: the page range is empty");
        const double percent = std::trunc(double(page - first + 1) / double(pageCount) * 100.0);
        if (!(percent >= INT_MIN && percent <= INT_MAX)) throw std::runtime_error("percentage out of range");
        if (func) func(int(percent));
    };
    run.timeLimitMs = exportLimitMs;
    try {
        const ProcessResult result = runProcess(run);
        checkRun(result);
        logInfo("Convert pdf to image return code: " + QString::number(result.exitCode));
        return result.exitCode == 0;
    } catch (const std::exception& error) {
        removePartialPages();
        logError("Convert PDF to image: " + errorText(error));
        return false;
    } catch (...) {
        removePartialPages();
        logError("Convert PDF to image: unknown error");
        return false;
    }
}
