// The back ends' package unit: image metadata through ExifTool, tags read, the writable ones asked for and
// edited tags written back (modules.h). The other operations stand beside it, the rooms they stand on in the
// folders below (listed lowest first at their libraries in CMakeLists.txt).
#include "modules/modules.h"

#include "modules/codecs/pngFile.h"
#include "modules/functions.h"
#include "modules/outputs/outputFile.h"
#include "modules/programs/process.h"
#include "modules/programs/programs.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

const QStringList IMG_READONLY_TAGS = {
    "file name", "file size", "file type", "file type extension", "mime type", "jfif version",
    "exif byte order", "orientation", "x resolution", "y resolution", "resolution unit",
    "exposure time", "f number", "exposure program", "iso", "sensitivity type", "exif version",
    "components configuration", "shutter speed value", "aperture value", "exposure compensation",
    "max aperture value", "metering mode", "flash", "focal length", "sub sec time original",
    "sub sec time digitized", "flashpix version", "color space", "exif image width",
    "exif image height", "focal plane x resolution", "focal plane y resolution", "custom rendered",
    "exposure mode", "scene capture type", "saturation", "sharpness", "serial number", "lens info",
    "xmp toolkit", "camera profile", "version", "perspective scale", "parametric shadow split",
    "override look vignette", "parametric midtone split", "parametric highlight split", "texture",
    "has settings", "lens", "original document id", "instance id", "document id", "format",
    "look name", "derived from original document id", "derived from document id", "rights",
    "current iptc digest", "coded character set", "application record version", "object name",
    "digital creation time", "time created", "iptc digest", "image width", "image height",
    "encoding process", "bits per sample", "color components", "y cb cr sub sampling", "aperture",
    "image size", "megapixels", "scale factor35efl", "shutter speed", "date time created",
    "digital creation date time", "circle of confusion", "dof", "fov", "focal length35efl",
    "hyperfocal distance", "light value", "lens id", "category", "File Permissions",
};

namespace {
constexpr int readLimitMs = 120 * 1000;
constexpr int writeLimitMs = 5 * 1000;

// Names ExifTool takes for more than a tag, in lower case: "all" deletes every tag, and the file
// system's pseudo-tags rename, move or link the file itself (or only pretend to, "TestName").
const QSet<QString> REFUSED_TAGS = {"all", "filename", "directory", "hardlink", "symlink", "testname"};

QString withoutSpaces(QString text) { return text.remove(QLatin1Char(' ')); }

// An ExifTool run killed at the time limit of a read; what() is the run's own reason, for the log.
class NotAnswered : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    // The reason in the panel's words.
    static QString shown() { return QString("ExifTool did not answer within its limit of %1 s").arg(readLimitMs / 1000); }
};

// One read of a file's facts, however many ExifTool runs it makes, has one time limit: a run gets
// what the runs before it left of it, and once a run was killed at it no other is started.
class ReadBound {
public:
    ReadBound() { clock_.start(); }
    bool spent() const { return spent_.has_value(); }
    // The limit of the next run; throws NotAnswered when nothing is left of the bound.
    int nextLimitMs() {
        const qint64 left = readLimitMs - clock_.elapsed();  // 0 would be no limit at all
        if (!spent_ && left <= 0) spent_.emplace("ExifTool: the read's limit has passed");
        if (spent_) throw *spent_;
        return int(left);
    }
    // Throws NotAnswered, and keeps it for every later run, when the run was killed at its limit.
    void checkAnswered(const ProcessResult& result) {
        if (!result.timedOut) return;
        spent_.emplace(result.errorText.toStdString());
        throw *spent_;
    }

private:
    QElapsedTimer clock_;
    std::optional<NotAnswered> spent_;
};

// The reason a step of a read gives the panel: the panel's words for a run that did not answer,
// else the error's own.
QString shownFailure(const std::exception& error) {
    return dynamic_cast<const NotAnswered*>(&error) ? NotAnswered::shown() : QString::fromUtf8(error.what());
}

// Runs ExifTool within what is left of bound and returns its standard output as lines; throws with
// the reason when it could not be started, ran past its limit (NotAnswered) or crashed, or failed
// listing nothing (a file it cannot read is told only by its exit status and error line). An
// output past META_LISTING_CAP_BYTES is cut there, with the line it cut, and *cut says so.
QStringList readExifTool(const QStringList& args, ReadBound& bound, bool* cut = nullptr) {
    ProcessRun run;
    run.program = EXIFTOOL();
    run.args = args;
    run.timeLimitMs = bound.nextLimitMs();
    run.out = ProcessRun::Output::Collect;
    run.outputCapBytes = META_LISTING_CAP_BYTES;
    ProcessResult result = runProcess(run);
    bound.checkAnswered(result);
    checkRun(result);
    if (cut) *cut = result.outputCut;
    if (result.outputCut) result.out.truncate(result.out.lastIndexOf('\n') + 1);
    if (!result.outputCut && !result.exitedWith(0) && result.out.trimmed().isEmpty())
        throw std::runtime_error(result.failureText().toStdString());
    return splitOutputLines(result.out);
}

// ExifTool's text for a value it did not print: the bytes of a picture, a profile, a blob.
bool isBinaryPlaceholder(const QString& value) {
    static const QRegularExpression placeholder(QStringLiteral("^\\(Binary data [0-9]+ bytes, use -b option to extract\\)$"));
    return placeholder.match(value).hasMatch();
}

// A value of ExifTool's listing with C escapes (-ec) as the file holds it: "\xHH" stands for a
// control character, "\n", "\r" and "\t" for theirs, a backslash before anything else for that.
// NULs are dropped, as the plain listing drops them: no argument could write them back.
QString unescapedValue(const QString& text) {
    const QRegularExpression escape(QStringLiteral("\\\\(x[0-9a-fA-F]{2}|.)"));
    QString value;
    qsizetype done = 0;
    for (auto it = escape.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        value += QStringView(text).mid(done, m.capturedStart() - done);
        const QString code = m.captured(1);
        if (code.size() == 3) {
            if (const ushort control = code.mid(1).toUShort(nullptr, 16)) value += QChar(control);
        } else if (code == QLatin1String("n")) value += QLatin1Char('\n');
        else if (code == QLatin1String("r")) value += QLatin1Char('\r');
        else if (code == QLatin1String("t")) value += QLatin1Char('\t');
        else value += code;
        done = m.capturedEnd();
    }
    value += QStringView(text).mid(done);
    return value;
}

// Value warnings are printed while ExifTool sets up the new values, before it touches a file,
// as "Warning: <text>"; warnings about the file itself end in " - <file>" and refuse nothing.
QStringList refusedValues(const QByteArray& err, const QString& fileArg) {
    QStringList refused;
    for (const QString& line : splitOutputLines(err)) {
        const bool isWarning = line.startsWith(QLatin1String("Warning: ")) || line.startsWith(QLatin1String("Error: "));
        if (isWarning && !line.endsWith(QLatin1String(" - ") + fileArg)) refused << line;
    }
    return refused;
}
}  // namespace

namespace {
// Copies the file to copy without the chunks given (in file order).
bool writeWithout(const QString& path, const QList<PngTextChunk>& chunks, const QString& copy) {
    QFile in(path), out(copy);
    if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly)) return false;
    qint64 at = 0;
    const auto copyUpTo = [&](qint64 end) {
        while (at < end) {
            const QByteArray piece = in.read(std::min<qint64>(end - at, 1024 * 1024));
            if (piece.isEmpty() || out.write(piece) != piece.size()) return false;
            at += piece.size();
        }
        return true;
    };
    for (const PngTextChunk& chunk : chunks) {
        if (!copyUpTo(chunk.offset) || !in.seek(chunk.offset + chunk.size)) return false;
        at = chunk.offset + chunk.size;
    }
    return copyUpTo(in.size()) && out.flush();
}

// A text of a chunk from where the file stands, up to a NUL, within the left bytes of the chunk.
QString readText(QFile& file, qint64& left) {
    QByteArray text;
    char c = 0;
    while (left > 0 && file.getChar(&c)) {
        --left;
        if (c == 0) break;
        text += c;
    }
    return QString::fromLatin1(text);
}

// What length bytes of deflated data, from where the file stands, inflate to, inflated no further
// than past most; -1 when zlib cannot start.
qint64 inflatedBytes(QFile& file, qint64 length, qint64 most) {
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) return -1;
    QByteArray in(64 * 1024, Qt::Uninitialized), out(64 * 1024, Qt::Uninitialized);
    qint64 inflated = 0;
    int status = Z_OK;
    for (qint64 left = length; status == Z_OK && inflated <= most && left > 0;) {
        const qint64 got = file.read(in.data(), std::min<qint64>(left, in.size()));
        if (got <= 0) break;
        left -= got;
        stream.next_in = reinterpret_cast<Bytef*>(in.data());
        stream.avail_in = uInt(got);
        while (status == Z_OK && stream.avail_in > 0 && inflated <= most) {
            stream.next_out = reinterpret_cast<Bytef*>(out.data());
            stream.avail_out = uInt(out.size());
            status = inflate(&stream, Z_NO_FLUSH);
            inflated += out.size() - stream.avail_out;
        }
    }
    inflateEnd(&stream);
    return inflated;
}
}  // namespace

QList<PngTextChunk> pngTextsInflatingPast(const QString& path, qint64 limit) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    QList<PngTextChunk> found;
    qint64 room = limit;  // what the texts kept so far leave of the limit
    // A text that the file's end cuts short counts too, as far as the file holds it: the safe side.
    vimage::forEachPngChunkIn(file, [&](const vimage::PngChunkPlace& chunk) {
        const QByteArray& type = chunk.type;
        qint64 left = chunk.length;
        bool compressed = false;
        QString keyword;
        if (type == "zTXt" || type == "iTXt") {
            keyword = readText(file, left);
            char flag = 0, method = 0;
            if (type == "iTXt") {
                compressed = left >= 2 && file.getChar(&flag) && file.getChar(&method) && flag != 0;
                left -= 2;
                readText(file, left);  // the language
                readText(file, left);  // the translated keyword
            } else {
                compressed = left >= 1 && file.getChar(&method);
                left -= 1;
            }
            compressed = compressed && method == 0;
        }
        if (compressed && left > 0) {
            const qint64 inflated = inflatedBytes(file, left, room);
            if (inflated < 0) return false;
            if (inflated > room) found.append({keyword, chunk.at, 12 + chunk.length, room == limit});
            else room -= inflated;
        }
        return true;
    }, vimage::CutChunk::Given);
    return found;
}

namespace {
// The texts' keywords quoted, the first few of many and how many more.
QString textNames(const QList<PngTextChunk>& texts) {
    constexpr int NAMED = 3;
    QStringList names;
    for (qsizetype i = 0; i < std::min<qsizetype>(texts.size(), NAMED); ++i) names << "\"" + texts[i].keyword + "\"";
    if (texts.size() > NAMED) return names.join(QStringLiteral(", ")) + " and " + QString::number(texts.size() - NAMED) + " more";
    return names.join(QStringLiteral(", "));
}
}  // namespace

namespace {
// getFileMeta's read, its ExifTool runs within bound.
OrderedMap<QString, QString> fileMeta(const QString& inPath, ReadBound& bound, bool* cut, QString* unread) {
    OrderedMap<QString, QString> meta;
    QStringList lines;
    const QString path = absolutePath(inPath);
    if (cut) *cut = false;
    if (unread) unread->clear();
    const QList<PngTextChunk> bombs = pngTextsInflatingPast(path, META_LISTING_CAP_BYTES);
    std::optional<TemporaryFolder> copyFolder;  // only for a copy without those texts
    QString listed = path;
    if (!bombs.isEmpty()) {
        QList<PngTextChunk> alone, together;
        for (const PngTextChunk& chunk : bombs) (chunk.alone ? alone : together) << chunk;
        QStringList why;
        if (!alone.isEmpty())
            why << (alone.size() == 1 ? QString("the compressed text %1, which inflates to more than %2")
                                      : QString("the compressed texts %1, which inflate to more than %2 each"))
                       .arg(textNames(alone), formatBytes(META_LISTING_CAP_BYTES));
        if (!together.isEmpty())
            why << (together.size() == 1 ? QString("the compressed text %1, which inflates past %2 with the texts before it")
                                         : QString("the compressed texts %1, which inflate past %2 with the texts before them"))
                       .arg(textNames(together), formatBytes(META_LISTING_CAP_BYTES));
        logWarning("Get file meta: " + path + ": " + why.join("; ") + ": not read");
        if (unread) *unread = why.join("; ");
        try {
            listed = copyFolder.emplace("meta").filePath(QFileInfo(path).fileName());
            if (!writeWithout(path, bombs, listed)) listed.clear();
        } catch (const std::runtime_error&) {
            listed.clear();  // no copy: the file's own facts alone are read
        }
    }
    try {
        // Escaped, control characters read as themselves; ExifTool's plain listing turns them into dots.
        if (listed == path) {
            lines = readExifTool({"-ec", path}, bound, cut);
        } else {
            // The file's own facts and type from the file itself, read no further (-fast3); the
            // rest from the copy.
            lines = readExifTool({"-ec", "-fast3", path}, bound);
            if (!listed.isEmpty())
                lines += readExifTool({"-ec", "--ExifTool:all", "--System:all", "--File:all", listed}, bound, cut);
        }
        if (cut && *cut)
            logWarning("Get file meta: ExifTool's listing of " + path + " is longer than " +
                       formatBytes(META_LISTING_CAP_BYTES) + ": the tags after that are not read");
    } catch (const std::exception& error) {
        logError("Get file meta: " + QString::fromUtf8(error.what()));
        if (unread) *unread = "the tags of the file: " + shownFailure(error);
        lines.clear();
    }
    for (const QString& line : lines) {
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        if (colon < 0) continue;
        meta.insert(line.left(colon).trimmed(), unescapedValue(line.mid(colon + 1).trimmed()));
    }
    return meta;
}

// The writable tag names ExifTool lists within bound; empty when it cannot ("Get writable tags: " is
// logged), and then *unread (when given) says so when ExifTool did not answer.
QSet<QString> writableTags(ReadBound& bound, QString* unread) {
    QSet<QString> tags;
    QStringList lines;
    try {
        lines = readExifTool({"-listw"}, bound);
    } catch (const std::exception& error) {
        logError("Get writable tags: " + QString::fromUtf8(error.what()));
        if (unread && bound.spent()) {
            if (!unread->isEmpty()) *unread += "; ";
            *unread += "editing the tags: " + NotAnswered::shown();
        }
        return tags;
    }
    QSet<QString> readOnly;
    for (const QString& row : IMG_READONLY_TAGS) readOnly.insert(withoutSpaces(row.toLower()));
    const QRegularExpression blanks(QStringLiteral("\\s+"));
    for (const QString& line : lines)
        for (const QString& word : line.split(blanks, Qt::SkipEmptyParts))
            if (!readOnly.contains(word.toLower())) tags.insert(word);
    return tags;
}
}  // namespace

OrderedMap<QString, QString> getFileMeta(const QString& inPath, bool* cut, QString* unread) {
    ReadBound bound;
    return fileMeta(inPath, bound, cut, unread);
}

QSet<QString> getWritableTags() {
    ReadBound bound;
    return writableTags(bound, nullptr);
}

OrderedMap<QString, MetaValue> getImageUIMeta(const QString& inPath, bool* cut, QString* unread) {
    ReadBound bound;
    const OrderedMap<QString, QString> tags = fileMeta(inPath, bound, cut, unread);
    // An ExifTool that did not answer for the file is asked nothing more.
    const QSet<QString> writable = bound.spent() ? QSet<QString>() : writableTags(bound, unread);
    OrderedMap<QString, MetaValue> result;
    for (const auto& [key, value] : tags) {
        const bool hidden = key == QLatin1String("ExifTool Version Number") || key == QLatin1String("Directory");
        // A binary value is not in its text: written back, the placeholder would replace the data.
        const bool editable = writable.contains(withoutSpaces(key)) && !isBinaryPlaceholder(value);
        result.insert(key, MetaValue{.value = value, .writable = editable, .visible = !hidden});
    }
    return result;
}

namespace {
// What ExifTool did with the copy it was asked to write (-o): "1 image files created" when it
// changed something, "1 image files copied" when nothing needed to change.
enum class CopyOutcome { Changed, Unchanged, Nothing };

CopyOutcome outcomeOf(const QByteArray& out) {
    const QRegularExpression counted(QStringLiteral("^\\s*([0-9]+) image files? (created|updated|copied|unchanged)"));
    CopyOutcome outcome = CopyOutcome::Nothing;
    for (const QString& line : splitOutputLines(out)) {
        const QRegularExpressionMatch m = counted.match(line);
        if (!m.hasMatch() || m.captured(1).toInt() == 0) continue;
        const QString what = m.captured(2);
        if (what == QLatin1String("created") || what == QLatin1String("updated")) return CopyOutcome::Changed;
        outcome = CopyOutcome::Unchanged;
    }
    return outcome;
}

// ExifTool's -o takes a name pattern in which "%d" stands for the file's folder and "%e" for its
// extension; the folder may hold a "%" of its own, which must not reach the pattern. The rest of
// the name is the copy's own (no "%": plainStem, digits and hex).
QString copyPattern(const QString& file, const QString& copy) {
    const QString suffix = QFileInfo(file).suffix();
    QString name = QFileInfo(copy).fileName();
    if (!suffix.isEmpty()) name = name.left(name.size() - suffix.size()) + "%e";
    return "%d" + name;
}

// The copy takes the file's place, with the file's permissions (ExifTool keeps them too) unless
// the write set new ones on the copy, on the disk before the rename, so a power cut leaves the old
// picture or the new one.
void replaceWithCopy(const QString& copy, const QString& file, bool copyHasNewPermissions) {
    const QByteArray from = QFile::encodeName(copy), to = QFile::encodeName(file);
    struct stat original;
    if (!copyHasNewPermissions && ::stat(to.constData(), &original) == 0)
        ::chmod(from.constData(), original.st_mode & 07777);
    auto fail = [&file](int error) {
        throw std::runtime_error(("cannot put the written copy in place of " + file + ": " +
                                  QString::fromLocal8Bit(std::strerror(error))).toStdString());
    };
    const int fd = ::open(from.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) fail(errno);
    const int synced = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    if (synced != 0) fail(synced);
    if (::rename(from.constData(), to.constData()) != 0) fail(errno);
}
// Runs ExifTool, which writes the changed copy at copy, and puts the copy in the picture's place
// when something changed; throws when ExifTool could not run or failed.
Outcome writeThroughCopy(const ProcessRun& run, const QString& copy, const QString& picture, bool onlyDeletions,
                         bool setsPermissions) {
    const ProcessResult result = runProcess(run);
    checkRun(result);
    logInfo("Set meta return code: " + QString::number(result.exitCode));
    checkSuccess(result);
    const QStringList refused = refusedValues(result.err, picture);
    for (const QString& line : refused) logError("Set meta: " + line);
    if (!refused.isEmpty()) return Outcome::failure("Set meta: " + refused.join("; "));
    switch (outcomeOf(result.out)) {
    case CopyOutcome::Changed:
        if (!QFileInfo(copy).isFile() || QFileInfo(copy).size() == 0)
            throw std::runtime_error("ExifTool wrote no copy of " + picture.toStdString());
        replaceWithCopy(copy, picture, setsPermissions);
        return {};
    case CopyOutcome::Unchanged:
        // Deleting tags the file does not have changes nothing, and is done; a value that
        // ExifTool did not write is not.
        if (onlyDeletions) return {};
        break;
    case CopyOutcome::Nothing:
        break;
    }
    return logFailure("Set meta: ExifTool updated nothing in " + picture);
}
}  // namespace

Outcome setMeta(const QString& inPath, const OrderedMap<QString, QString>& writes) {
    // A name must stay a plain tag name: "<", "+", a trailing "-" or a group would change what the
    // assignment does (read a file, add, delete, write elsewhere).
    const QRegularExpression tagName(QStringLiteral("^[A-Za-z0-9_]+(-[A-Za-z0-9_]+)*$"));
    const QString fileArg = absolutePath(inPath);
    QStringList assignments;
    bool onlyDeletions = true;
    bool setsPermissions = false;
    for (const auto& [description, text] : writes) {
        const QString name = withoutSpaces(description);
        if (!tagName.match(name).hasMatch()) {
            return logFailure("Set meta: not a tag name: " + description);
        }
        // ExifTool reads tag names in any case; "Title-de" is the tag Title in one language.
        if (REFUSED_TAGS.contains(name.section(QLatin1Char('-'), 0, 0).toLower())) {
            return logFailure("Set meta: the tag " + description + " is not metadata of the image and is not written");
        }
        assignments << "-" + name + "=" + text;
        onlyDeletions = onlyDeletions && text.isEmpty();
        setsPermissions = setsPermissions || name.compare(QLatin1String("FilePermissions"), Qt::CaseInsensitive) == 0;
    }
    // The picture itself, not a link to it: the copy takes the place of the file the link names,
    // and the link stays. A name that resolves to nothing is handed on, for ExifTool's reason.
    const QString canonical = QFileInfo(fileArg).canonicalFilePath();
    const QString picture = canonical.isEmpty() ? fileArg : canonical;
    // A picture with other names (hard links) keeps them only when its own bytes change, which
    // a write cut off halfway would leave broken: refused, with the reason.
    struct stat names;
    if (::stat(QFile::encodeName(picture).constData(), &names) == 0 && S_ISREG(names.st_mode) && names.st_nlink > 1) {
        return logFailure("Set meta: " + picture + " has " + QString::number(names.st_nlink) +
                          " names (hard links): written, it would keep one of them and leave the others with the old picture");
    }
    // ExifTool writes a changed copy under a temporary name of ours beside the file, which then
    // takes the file's place. Its own way (a "<file>_exiftool_tmp" renamed over the file) leaves
    // that name when a run is killed, and then refuses every later write to the file; a copy of
    // ours that a killed run leaves blocks nothing and is removed by a later run.
    sweepLeftoversOnce(QFileInfo(picture).absolutePath());
    OutputFile copy(picture);  // for its name and its removal; it never moves into place itself
    ProcessRun run;
    run.program = EXIFTOOL();
    run.args = QStringList{picture, "-o", copyPattern(picture, copy.temp())} + assignments;
    run.timeLimitMs = writeLimitMs;
    run.out = ProcessRun::Output::Collect;
    run.err = ProcessRun::Output::Collect;
    run.partialOutput = copy.temp();
    try {
        Outcome outcome;
        copy.write([&](const QString& temp) { outcome = writeThroughCopy(run, temp, picture, onlyDeletions, setsPermissions); });
        return outcome;
    } catch (const std::exception& error) {
        // ExifTool names the copy it could not make, not why: the device says why.
        const QString refusal = writesRefusedAt(copy.temp());
        return logFailure("Set meta: " + (refusal.isEmpty() ? QString::fromUtf8(error.what())
                                                            : "cannot write \"" + picture + "\": " + refusal));
    }
}
