#pragma once
// Build flags, folders, program locations, the log and the small helpers every unit calls.
#include <QByteArray>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <tuple>
#include <utility>

// ---- Build flags -----------------------------------------------------------------------------
inline constexpr bool PACKAGE = true;
inline constexpr bool WIN = false;
inline constexpr bool MAC = false;
inline constexpr bool LINUX = true;
inline constexpr bool WIN11 = false;

// ---- Folders ---------------------------------------------------------------------------------
QString USERPATH();     // the user's home folder
QString PROFILEPATH();  // the root of the per-user data folders
// The user's Documents folder, asked afresh on every call; "" and an error line when the system
// names none.
QString doc_path();

// ---- Limits of the image work ----------------------------------------------------------------
// An image whose header gives more pixels than this is refused before anything is decoded, since
// a file of a few hundred bytes can claim gigapixels (a decompression bomb); its size can still be
// read from the header. Page images of a PDF export are bounded by it too.
inline constexpr long long IMAGE_PIXEL_LIMIT = 200'000'000;
// The one check of that limit: true when frames pictures of width x height pixels keep within it.
bool withinPixelLimit(long long width, long long height, long long frames = 1);
// The same check with its one wording: "" within the limit, else the refusal of subject (a quoted
// path, "to write" and one, a page of a PDF at its resolution): refused "a.png": 60000 x 60000
// pixels, more than the limit of 200000000 pixels ("3 frames of 9000 x 9000 pixels" for frames).
QString pixelLimitRefusal(const QString& subject, long long width, long long height, long long frames = 1);
// The longest pause after an animation frame that every animation format holds: GIF counts
// 65,535 hundredths of a second at most (WebP and APNG hold longer).
inline constexpr int ANIMATION_DELAY_LIMIT_MS = 655'350;
// The longest an SVG drawing may take: librsvg draws some drawings (large blurs) for many minutes,
// and a drawing runs in a process of its own that is ended then, failing with this limit.
inline constexpr int SVG_DRAWING_LIMIT_MS = 30'000;
// Threads the image library gives each image: the tools work on up to three images at once, and
// two workers each keep the cores busy without crowding them.
inline constexpr int IMAGE_LIBRARY_WORKERS = 2;

// ---- External programs -----------------------------------------------------------------------
// Programs are looked up under the plugins folder beside the executable, never relative to the
// working directory. Tests point the root elsewhere.
QString pluginsRoot();
void setPluginsRoot(const QString& root);  // "" restores the folder beside the executable
QString FFMPEG();
QString BOOK_CONVERT();
QString BOOK_META();
QString PDFINFO();
QString PDFTOPPM();
QString QPDF();
QString EXIFTOOL();
QString MAGICK();
// The program's own SVG drawer (pictexa-svg), beside the executable: it is part of this program, not
// a program of the plugins folder that tests replace.
QString SVG_DRAWER();

// ---- Log -------------------------------------------------------------------------------------
// One process-wide log: standard error and, after initLog, the month's file "%Y%m.log".
void initLog(const QString& logPath);
void logInfo(const QString& message);
void logWarning(const QString& message);
void logError(const QString& message);

// Seconds as the shortest text that reads back as the same number ("12.5", "3.0", "4e-05"): the
// form of a duration in the log lines.
QString secondsText(double seconds);

// Tests read what was logged: each entry is "LEVEL - message".
void startLogCapture();
QStringList takeLogCapture();

// ---- Helpers ---------------------------------------------------------------------------------
// The translation hook: every user-visible text passes through it. Its name differs from
// QObject::tr, which would hide a free tr() inside every QObject subclass.
QString trText(const QString& msg);
QString formatBytes(qint64 fileSize);
// XXH32 (seed 0) of the file's content as eight lower-case hex digits; "" on failure. A buffer size
// of 0 or below means the default.
QString fileHash(const QString& inPath, qint64 bufferSize = 65536);
QSize adjustSize(const QSizeF& inSize, const QSizeF& outSize);
QString genFilter(const QStringList& filter);
// "h:m:s" to seconds; "" gives 0; throws std::invalid_argument on any other malformed text and on
// numbers whose seconds do not fit in a long long.
long long time2second(const QString& val);
std::tuple<long long, long long, long long> second2time(long long seconds);

// ---- File names ------------------------------------------------------------------------------
// The file name without its last extension; a leading dot does not start an extension
// ("live.set.mp3" gives "live.set", ".hidden" stays ".hidden"). Outputs are named after it.
QString fileStem(const QString& path);
// The extension of a path's last component, its last dot included: "photo.JPG" gives ".JPG",
// "archive.tar.gz" ".gz", "name." a lone ".". Leading dots begin no extension, so "notes" and
// ".png" have none.
QString fileExtension(const QString& path);
// The absolute form of path: programs are given absolute paths so that their working folder
// never changes which file they read or write. "" stays "".
QString absolutePath(const QString& path);

// ---- Free output names -----------------------------------------------------------------------
// Tools name and write their outputs through modules/outputs/taskOutputs.h, every writer writes into place
// through modules/outputs/outputFile.h; these are the rules of a free name both follow.
//
// True when nothing at all stands at path: no file, no folder, not even a dangling symbolic link
// (a link would send what is written there somewhere else). A path that cannot be looked at (its
// folder is a file) is free too: no number mends it, and the write fails with the reason.
bool nameIsFree(const QString& path);
// The path itself when its name is free, else the first free "stem - n.suffix" beside it; the stem
// is shortened, whole characters at a time, when the name, numbered or not, would pass the longest
// name the folder's file system takes (255 bytes here).
QString genUniqueFileName(const QString& filePath);
// Like genUniqueFileName, but also skips names claimed by other writers of this process and claims
// the answer, in one step under one lock. Release the name once the write is over.
QString claimUniqueFileName(const QString& filePath);
// The same for a folder: its whole name is the stem, so "a.b" is followed by "a.b - 1".
QString claimUniqueFolderName(const QString& folderPath);
void releaseFileName(const QString& claimedPath);

// ---- Profile key -----------------------------------------------------------------------------
// (key, iv): SHA-256 of pid, plat and the build's pass phrase; the IV from the reversed text.
std::pair<QByteArray, QByteArray> key_iv(int pid, int plat);

// ---- Desktop ---------------------------------------------------------------------------------
// One existing folder opens that folder; otherwise the entries of the first path's folder that
// match the given file names are shown selected. Errors are logged, never passed on.
void openPaths(const QStringList& files);
// The folder picker and the font metrics of a widget are in widgets/desktop.h.
