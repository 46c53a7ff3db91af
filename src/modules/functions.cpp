// The common helpers: build flags, folders, program locations, the log, free output names (functions.h).
#include "modules/functions.h"

#include "modules/ground/options.h"
#include "modules/ground/platform.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSet>

#include "buildSettings.h"

#include <openssl/sha.h>
#include <xxhash.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <stdexcept>

// ---- Folders ---------------------------------------------------------------------------------

QString USERPATH() { return QDir::homePath(); }

QString PROFILEPATH() { return Platform::instance().profileRoot(); }

// Without a home folder the answer is an empty string and a logged error, so a caller must check
// for it before joining a file name to it.
QString doc_path() {
    if (const std::optional<QString> documents = Platform::instance().documentsFolder()) return *documents;
    logError("ERR: get doc path from registey: the system names no home folder, so no Documents folder");
    return QString();
}

// ---- Limits of the image work ----------------------------------------------------------------

bool withinPixelLimit(long long width, long long height, long long frames) {
    // Sizes that are zero or negative hold no pixels and pass. Below, the second test runs only
    // when the first has passed, so width * height is by then known to be within the limit and
    // cannot overflow. Whole-number division loses nothing: with a limit of 100 and a height of
    // 30, 100 / 30 is 3, so a width of 3 (90 pixels) passes and 4 (120) does not.
    if (width <= 0 || height <= 0 || frames <= 0) return true;
    // Divisions, not products: a header's numbers may be anything.
    return width <= IMAGE_PIXEL_LIMIT / height && width * height <= IMAGE_PIXEL_LIMIT / frames;
}

// An empty answer means the size is allowed; otherwise it is the whole sentence to show. Frames
// are named only when there is more than one.
QString pixelLimitRefusal(const QString& subject, long long width, long long height, long long frames) {
    if (withinPixelLimit(width, height, frames)) return {};
    const QString size = QString("%1 x %2 pixels").arg(width).arg(height);
    // The three texts go in with one arg call, which fills all the places at once: a "%2" inside
    // subject, such as a file's name, stays as it is. Chained calls would replace it.
    return QString("refused %1: %2, more than the limit of %3 pixels")
        .arg(subject, frames > 1 ? QString("%1 frames of %2").arg(frames).arg(size) : size,
             QString::number(IMAGE_PIXEL_LIMIT));
}

// ---- External programs -----------------------------------------------------------------------

namespace {
// Guards pluginsOverride, which one thread may set while others build program paths.
QMutex pluginsLock;
QString pluginsOverride;

// Worked out once, on the first call, and kept. canonicalFilePath follows the link to the binary,
// so starting the program through a symbolic link still gives the binary's own folder.
QString executableDir() {
    // Resolved from the running binary itself, so it works before any Qt application exists.
    static const QString dir = QFileInfo(QFileInfo("/proc/self/exe").canonicalFilePath()).absolutePath();
    return dir;
}

// Only builds the path; whether the program is there shows when it is run.
QString plugin(const char* relative) { return pluginsRoot() + "/" + QString::fromLatin1(relative); }
}  // namespace

QString pluginsRoot() {
    QMutexLocker lock(&pluginsLock);
    return pluginsOverride.isEmpty() ? executableDir() + "/plugins" : pluginsOverride;
}

void setPluginsRoot(const QString& root) {
    QMutexLocker lock(&pluginsLock);
    // An empty root brings back the folder beside the executable. A relative one is made absolute
    // now, so that a later change of the working directory does not move it.
    pluginsOverride = root.isEmpty() ? QString() : QFileInfo(root).absoluteFilePath();
}

QString FFMPEG() { return plugin("ffmpeg"); }
QString BOOK_CONVERT() { return plugin("book/ebook-convert"); }
QString BOOK_META() { return plugin("book/ebook-meta"); }
QString PDFINFO() { return plugin("poppler/pdfinfo"); }
QString PDFTOPPM() { return plugin("poppler/pdftoppm"); }
QString QPDF() { return plugin("qpdf/qpdf"); }
QString EXIFTOOL() { return plugin("exiftool/exiftool"); }
QString MAGICK() { return plugin("magick"); }
// Lies beside the executable and not among the plugins, so setPluginsRoot does not move it.
QString SVG_DRAWER() { return executableDir() + "/pictexa-svg"; }

// ---- Log -------------------------------------------------------------------------------------

namespace {
// lock guards the other three fields; each function that touches them holds it.
struct Log {
    QMutex lock;
    QFile* file = nullptr;  // never closed: threads may log until the process ends
    bool capturing = false;
    QStringList captured;
};

Log& theLog() {
    static auto* log = new Log();  // outlives every thread that may still log at exit
    return *log;
}

// The line is built before the lock is taken, to hold the lock only for the writing. Two threads'
// lines stay whole but may land slightly out of the order of their stamps.
void writeLine(const char* level, const QString& message) {
    const QString stamp = QDateTime::currentDateTime().toString("yyyy-MM-dd HH:mm:ss,zzz");
    const QByteArray line = (stamp + " - " + level + " - " + message + "\n").toUtf8();
    Log& log = theLog();
    QMutexLocker lock(&log.lock);
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    // Flushed line by line, here and for the file, so that a crash does not lose lines already
    // logged.
    std::fflush(stderr);
    if (log.file) {
        log.file->write(line);
        log.file->flush();
    }
    // Captured without the stamp, as "ERROR - text", so the text does not change from run to run.
    if (log.capturing) log.captured << QString::fromLatin1(level) + " - " + message;
}
}  // namespace

void initLog(const QString& logPath) {
    // The name holds the year and month of the set-up; a run that lasts into the next month keeps
    // writing to the same file, and later runs in one month append to it.
    const QString name = QDateTime::currentDateTime().toString("yyyyMM") + ".log";
    auto* file = new QFile(QDir(logPath).filePath(name));
    const bool opened = file->open(QIODevice::WriteOnly | QIODevice::Append);
    // Copied now, since the file object is deleted below when it did not open.
    const QString reason = file->errorString();
    if (!opened) {
        delete file;
        file = nullptr;
    }
    {
        // The block ends the lock before logError is called: writeLine takes the same mutex, which
        // is not recursive, and would wait for itself for ever.
        Log& log = theLog();
        QMutexLocker lock(&log.lock);
        delete log.file;  // only a second set-up (tests) replaces a file
        log.file = file;
    }
    // Without a log file the program still runs; standard error keeps the log.
    if (!opened) logError("ERR - open log file: " + reason);
}

void logInfo(const QString& message) { writeLine("INFO", message); }
void logWarning(const QString& message) { writeLine("WARNING", message); }
void logError(const QString& message) { writeLine("ERROR", message); }

// The option log line writes floating-point numbers the same way.
QString secondsText(double seconds) { return optionText(QVariant(seconds)); }

void startLogCapture() {
    Log& log = theLog();
    QMutexLocker lock(&log.lock);
    log.capturing = true;
    log.captured.clear();
}

QStringList takeLogCapture() {
    Log& log = theLog();
    QMutexLocker lock(&log.lock);
    // The swap empties the capture but leaves it on, so a second take gets only the lines logged
    // since the first.
    QStringList lines;
    lines.swap(log.captured);
    return lines;
}

// ---- Helpers ---------------------------------------------------------------------------------

QString trText(const QString& msg) { return msg; }

namespace {
// "%1.1f" and the unit. Qt's own formatting rounds an exact half up (1.25 to "1.3"); to_chars
// rounds the exact value to nearest, ties to even, like printf, and ignores the locale.
QString oneDecimal(double value, const char* unit) {
    char text[64];
    // to_chars writes no closing zero byte, so the text's length comes from the end pointer it
    // returns.
    const auto end = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 1).ptr;
    return QString::fromLatin1(text, end - text) + ' ' + QLatin1String(unit);
}
}  // namespace

// The unit is chosen before rounding, each step being 1024 of the last. 1280 bytes are 1.25 KB and
// show as "1.2 KB"; 1048575 bytes are still below one MB and show as "1024.0 KB". Below 1024 the
// number is given whole, without a decimal.
QString formatBytes(qint64 fileSize) {
    const double kb = 1024.0, mb = kb * 1024, gb = mb * 1024, tb = gb * 1024;
    const double size = double(fileSize);
    if (size < kb) return QString::number(fileSize) + " Btyes";
    if (size < mb) return oneDecimal(size / kb, "KB");
    if (size < gb) return oneDecimal(size / mb, "MB");
    if (size < tb) return oneDecimal(size / gb, "GB");
    return oneDecimal(size / tb, "TB");
}

// The file's XXH32 with seed 0, as eight hexadecimal digits. A path that is no regular file or
// cannot be read gives an empty string and a logged error, so two empty answers do not mean equal
// files.
QString fileHash(const QString& inPath, qint64 bufferSize) {
    if (bufferSize <= 0) bufferSize = 65536;
    QFile file(inPath);
    XXH32_state_t* state = XXH32_createState();
    XXH32_reset(state, 0);
    QString result;
    try {
        const QFileInfo info(inPath);
        if (!info.isFile()) throw std::runtime_error("No such file: " + inPath.toStdString());
        if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error(file.errorString().toStdString());
        // A small file is read in one go, a larger one piece by piece. The hash depends only on
        // the bytes and not on how they are split, so neither this limit nor bufferSize changes
        // the answer.
        if (info.size() < 4096) {
            const QByteArray all = file.readAll();
            XXH32_update(state, all.constData(), size_t(all.size()));
        } else {
            QByteArray piece(qsizetype(bufferSize), Qt::Uninitialized);
            for (;;) {
                const qint64 got = file.read(piece.data(), bufferSize);
                // A negative count is a read error, which must not pass for the end of the file:
                // the hash of a part would look like a valid one.
                if (got < 0) throw std::runtime_error(file.errorString().toStdString());
                if (got == 0) break;
                XXH32_update(state, piece.constData(), size_t(got));
            }
        }
        result = QString::asprintf("%08x", XXH32_digest(state));
    } catch (const std::exception& e) {
        logError("ERR - calculate file hash: " + QString::fromUtf8(e.what()));
    }
    // Reached after success and after a caught error alike; the state is a plain C object that
    // nothing else frees.
    XXH32_freeState(state);
    return result;
}

QSize adjustSize(const QSizeF& inSize, const QSizeF& outSize) {
    const double iw = inSize.width(), ih = inSize.height(), ow = outSize.width(), oh = outSize.height();
    // A zero on either side leaves no ratio to compute, and the box itself is the answer.
    if (iw == 0 || ih == 0 || ow == 0 || oh == 0) return {int(ow), int(oh)};
    // A picture smaller than the box both ways keeps its size. Otherwise at least one side reaches
    // the box, so for positive sizes the ratio below is at most 1 and nothing is enlarged.
    if (iw < ow && ih < oh) return {int(iw), int(ih)};
    // The smaller ratio makes both sides fit and keeps the proportions: 2000 x 1000 into 500 x 500
    // gives min(0.25, 0.5) = 0.25, so 500 x 250. Fractions of a pixel are dropped.
    const double ratio = std::min(ow / iw, oh / ih);
    return {int(iw * ratio), int(ih * ratio)};
}

// Builds the filter text of a Qt file dialog from extensions that carry their dot. ".png" and
// ".jpg" give "All files(*.png *.jpg);;PNG files(*.png);;JPG files(*.jpg)"; mid(1) takes the dot
// off for the label.
QString genFilter(const QStringList& filter) {
    QStringList all;
    for (const QString& ext : filter) all << "*" + ext;
    QString text = "All files(" + all.join(" ") + ");;";
    for (const QString& ext : filter) text += ext.mid(1).toUpper() + " files(*" + ext + ");;";
    if (text.endsWith(";;")) text.chop(2);
    return text;
}

long long time2second(const QString& val) {
    // No text counts as no time; any other text that is not three whole numbers throws
    // std::invalid_argument, so callers must be ready for it.
    if (val.isEmpty()) return 0;
    const QStringList parts = val.split(':');
    if (parts.size() != 3) throw std::invalid_argument("time text needs three fields: " + val.toStdString());
    long long fields[3];
    for (int i = 0; i < 3; ++i) {
        bool ok = false;
        fields[i] = parts[i].trimmed().toLongLong(&ok);
        if (!ok) throw std::invalid_argument("not a whole number: " + parts[i].toStdString());
    }
    long long hours, minutes, total;
    // The built-ins answer true on overflow, which makes an enormous field an error and not a
    // wrong time. "01:02:03" gives 3600 + 120 + 3 = 3723. Fields are not held to 59: "0:90:0" is
    // 5400.
    if (__builtin_mul_overflow(fields[0], 3600LL, &hours) || __builtin_mul_overflow(fields[1], 60LL, &minutes) ||
        __builtin_add_overflow(hours, minutes, &total) || __builtin_add_overflow(total, fields[2], &total))
        throw std::invalid_argument("time out of range: " + val.toStdString());
    return total;
}

// Hours, minutes and seconds with floor division, so minutes and seconds stay from 0 to 59 and
// only the hours carry a sign: 3723 gives 1, 2, 3 and -1 gives -1, 59, 59.
std::tuple<long long, long long, long long> second2time(long long seconds) {
    // C++ division rounds towards zero; one is taken off when there is a remainder and the signs
    // differ, so -1 by 60 gives -1 and not 0.
    auto floorDiv = [](long long a, long long b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); };
    auto floorMod = [&](long long a, long long b) { return a - floorDiv(a, b) * b; };
    return {floorDiv(floorDiv(seconds, 60), 60), floorMod(floorDiv(seconds, 60), 60), floorMod(seconds, 60)};
}

// ---- File names ------------------------------------------------------------------------------

QString fileStem(const QString& path) {
    // Dots at the start belong to the name and begin no extension: ".bashrc" stays whole,
    // "a.tar.gz" gives "a.tar" and "..a.b" gives "..a".
    const QString name = QFileInfo(path).fileName();
    qsizetype leading = 0;
    while (leading < name.size() && name[leading] == QLatin1Char('.')) ++leading;
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > leading ? name.left(dot) : name;
}

QString fileExtension(const QString& path) {
    // Both kinds of slash end a folder here, so a dot in a folder's name is not taken for the
    // file's: "dir.x/name" has no extension. With no slash the search gives -1 and the name starts
    // at 0.
    const qsizetype slash = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    qsizetype start = slash + 1;
    while (start < path.size() && path.at(start) == QLatin1Char('.')) ++start;
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    // The answer keeps its dot: "a.tar.gz" gives ".gz", and "name." gives "." alone.
    return dot >= start ? path.mid(dot) : QString();
}

QString absolutePath(const QString& path) { return path.isEmpty() ? path : QFileInfo(path).absoluteFilePath(); }

// ---- Free output names -----------------------------------------------------------------------

bool nameIsFree(const QString& path) {
    struct stat entry;
    // lstat looks at the entry itself, so a symbolic link whose target is gone still takes the
    // name. Any failure of the call counts as free, a missing folder included.
    return ::lstat(QFile::encodeName(path).constData(), &entry) != 0;
}

namespace {
bool taken(const QString& path) { return !nameIsFree(path); }

// The longest name, in bytes, the file system under folder takes.
long nameMaxIn(const QString& folder) {
    const QByteArray path = QFile::encodeName(folder.isEmpty() ? QStringLiteral(".") : folder);
    const long max = ::pathconf(path.constData(), _PC_NAME_MAX);
    // pathconf answers -1 for a folder that is not there yet or a file system without a limit; 255
    // stands in for both.
    return max > 0 ? max : 255;
}

// stem + tail, the stem cut at a character boundary so that the name takes at most max bytes in
// the file system's encoding; a tail that does not fit on its own is left to fail with its reason.
QString fittedName(const QString& stem, const QString& tail, long max) {
    // The bytes left for the stem: with max 255 and the tail " - 1.txt" of 8 bytes, 247.
    const qsizetype room = max - QFile::encodeName(tail).size();
    qsizetype bytes = QFile::encodeName(stem).size();
    if (bytes <= room || room <= 0) return stem + tail;
    qsizetype end = stem.size();
    while (end > 0 && bytes > room) {
        // A surrogate pair is one character: it goes whole.
        const qsizetype width = end >= 2 && stem.at(end - 1).isLowSurrogate() && stem.at(end - 2).isHighSurrogate() ? 2 : 1;
        // Counted in encoded bytes, not in QChars, since one character may take several: each one
        // dropped gives back its own size until the stem fits.
        bytes -= QFile::encodeName(stem.mid(end - width, width)).size();
        end -= width;
    }
    return stem.left(end) + tail;
}

// " - n" of a numbered name; nothing for the name itself (n 0).
QString numberText(long long n) { return n > 0 ? " - " + QString::number(n) : QString(); }

// The n-th numbered sibling of a file path: "stem - n.suffix" (n 0: the name itself), the stem
// shortened when the name would pass the longest name the folder takes (max bytes).
QString numberedFileName(const QString& filePath, long long n, long max) {
    const QFileInfo info(filePath);
    const QString name = info.fileName();
    const qsizetype dot = name.lastIndexOf('.');
    // A dot that is first or last makes no suffix, so ".bashrc" and "name." are numbered at their
    // end. Otherwise the number goes before the last dot: "a.tar.gz" with n 2 becomes "a.tar -
    // 2.gz".
    const bool hasSuffix = dot > 0 && dot < name.size() - 1;
    const QString stem = hasSuffix ? name.left(dot) : name;
    const QString suffix = hasSuffix ? name.mid(dot) : QString();
    // Cut from the text as given, so a relative path stays relative and the folder keeps its
    // spelling.
    const QString dir = filePath.left(filePath.size() - name.size());
    return dir + fittedName(stem, numberText(n) + suffix, max);
}

// The same for a folder, whose whole name is the stem.
QString numberedFolderName(const QString& folderPath, long long n, long max) {
    // A dot in a folder's name starts no suffix: "photos.2" becomes "photos.2 - 1".
    const QString name = QFileInfo(folderPath).fileName();
    const QString dir = folderPath.left(folderPath.size() - name.size());
    return dir + fittedName(name, numberText(n), max);
}

QString folderOf(const QString& path) { return QFileInfo(path).absolutePath(); }

// Guards claimed, which holds absolute paths so that a relative and an absolute spelling of one
// file meet in the same entry.
QMutex claimLock;
QSet<QString> claimed;
}  // namespace

// Looks at the disk alone and reserves nothing. Tasks that run side by side and create their files
// later need claimUniqueFileName, which also sees the names others hold.
QString genUniqueFileName(const QString& filePath) {
    const long max = nameMaxIn(folderOf(filePath));
    for (long long n = 0;; ++n) {
        const QString candidate = numberedFileName(filePath, n, max);
        if (!taken(candidate)) return candidate;
    }
}

namespace {
// The first of path, numbered(path, 1), numbered(path, 2), … that is neither on disk nor claimed by
// a task of this process, claimed in the same step.
template <typename Numbered>
QString claimFirstFree(const QString& path, Numbered numbered) {
    // Held from the first look to the insert: between the two, another thread could otherwise pick
    // the same name. The claim stays until releaseFileName, whether or not the file is ever made.
    QMutexLocker lock(&claimLock);
    auto free = [](const QString& p) { return !taken(p) && !claimed.contains(QFileInfo(p).absoluteFilePath()); };
    const long max = nameMaxIn(folderOf(path));
    QString answer = numbered(path, 0, max);
    for (long long n = 1; !free(answer); ++n) answer = numbered(path, n, max);
    claimed.insert(QFileInfo(answer).absoluteFilePath());
    return answer;
}
}  // namespace

QString claimUniqueFileName(const QString& filePath) { return claimFirstFree(filePath, numberedFileName); }

QString claimUniqueFolderName(const QString& folderPath) { return claimFirstFree(folderPath, numberedFolderName); }

void releaseFileName(const QString& claimedPath) {
    QMutexLocker lock(&claimLock);
    // Made absolute just as in claimFirstFree, so a relative path must be released under the
    // working directory it was claimed in. A path that is not claimed changes nothing.
    claimed.remove(QFileInfo(claimedPath).absoluteFilePath());
}

// ---- Profile key -----------------------------------------------------------------------------

std::pair<QByteArray, QByteArray> key_iv(int pid, int plat) {
    // The first of the pair is the 32-byte SHA-256 of this text, the second the first 16 bytes of
    // the SHA-256 of the text reversed. The same pid, plat and passphrase give the same pair every
    // time; a change to the text's order or make-up changes both, and data kept under the old pair
    // no longer opens.
    const QString text = QString::number(pid) + QString::number(plat) + QString::fromLatin1(PICTEXA_PASSPHRASE);
    QString reversed = text;
    std::reverse(reversed.begin(), reversed.end());
    auto sha = [](const QByteArray& bytes) {
        QByteArray digest(SHA256_DIGEST_LENGTH, Qt::Uninitialized);
        SHA256(reinterpret_cast<const unsigned char*>(bytes.constData()), size_t(bytes.size()),
               reinterpret_cast<unsigned char*>(digest.data()));
        return digest;
    };
    return {sha(text.toUtf8()), sha(reversed.toUtf8()).left(16)};
}

// ---- Desktop ---------------------------------------------------------------------------------

void openPaths(const QStringList& files) {
    try {
        // A single folder is opened itself; a folder among several paths is selected in its parent
        // like a file.
        if (files.size() == 1 && QFileInfo(files.first()).isDir()) {
            Platform::instance().openFolder(files.first());
            return;
        }
        if (files.isEmpty()) return;
        // Cleaned before the parent is taken: with a closing slash, "/a/b/" would give "/a/b" as
        // its own parent, where "/a" is wanted.
        const QString folder = QFileInfo(QDir::cleanPath(QFileInfo(files.first()).absoluteFilePath())).absolutePath();
        if (!QFileInfo(folder).isDir()) throw std::runtime_error("No such folder: " + folder.toStdString());
        // Every path is looked up by its file name in the first path's folder; names that are
        // not there are skipped.
        QStringList selection;
        for (const QString& f : files) {
            const QString candidate = QDir(folder).filePath(QFileInfo(f).fileName());
            const QFileInfo entry(candidate);
            // exists() follows a link to its target, so a link whose target is gone needs the
            // second test to be selected. Paths of the same file name meet in one candidate, which
            // is kept once.
            if ((entry.exists() || entry.isSymLink()) && !selection.contains(candidate)) selection << candidate;
        }
        if (selection.isEmpty())
            Platform::instance().openFolder(folder);
        else
            Platform::instance().revealFiles(selection);
    } catch (const std::exception& e) {
        // The failure ends here in the log; the caller gets no sign of it.
        logError("ERR - select files failed: " + QString::fromUtf8(e.what()));
    }
}
