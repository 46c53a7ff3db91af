#pragma once
// Image operations: previews, sizes, conversion, compression, exact resizes, images as PDF pages,
// animations (through ImageMagick) and multi-size icons. Every operation catches its own failures,
// logs one error line with the reason and answers false or an empty map; all may run on several
// threads at once. An image of more than IMAGE_PIXEL_LIMIT pixels is refused before decoding
// (only its size is read), every frame of an animation counted; a resize refuses an output of more.
//
// Convert, compress and resize keep every frame of an animation (GIF, WebP, APNG), each frame's
// delay and the loop count, where the output format holds one (GIF, to the nearest hundredth of a
// second and never 0 for a delay that is not; WebP; APNG where compress or resize keeps the input's
// format; a resize scales each frame); every top-level picture of a HEIF into HEIF (each at its own
// size where they differ; a resize scales each); into any other format, and into an icon, the first frame or picture is written
// and a warning line says so (warnFirstFrameOnly). Image to PDF makes a page of every frame, and one
// line says so.
//
// Every output is written into place (modules/outputs/outputFile.h): a failure leaves nothing under the
// output path and never touches a file that was there. An output whose name was taken meanwhile
// gets the next free name (see OutputFile); writtenPath, when given, receives the path actually
// written. A preview is a cache
// file: one that another loader wrote meanwhile is kept.
#include "modules/ground/options.h"
#include "modules/outputs/outcome.h"

#include <QSize>
#include <QString>
#include <QStringList>
#include <QVariantMap>

// The warning line of an operation that writes the first of the count frames (of a HEIF: pictures)
// of the input at path, in inputFormat ("GIF", "HEIF", ...), since holder (a format, "a frame")
// holds one.
void warnFirstFrameOnly(const QString& operation, const QString& path, const QString& inputFormat, int count,
                        const QString& holder);
// Starts the image library; start-up calls it before any thread runs. Each operation also calls it,
// so a test or tool that skips start-up still works.
void initImageLibrary();
// A worker thread that used these operations calls this when it ends (frees the image library's
// per-thread buffers).
void endImageWorkerThread();

bool createThumbnail(const QString& inPath, const QString& outPath, const QSize& maxSize = QSize(200, 200));
// {"resolution": QSize}; (-1, -1) when neither reader knows the file, empty only on a Qt error.
QVariantMap getImgMeta(const QString& inPath);
Outcome convImage(const QString& inPath, const QString& outPath, QString* writtenPath = nullptr);
// option: "quality" (whole number, 75 when missing). The result is the smaller of the new encode
// and the input's own coded picture without its metadata (one line says when that is written), and
// never has more bytes than the input: when neither is within them, the compress fails saying why.
Outcome compressImage(const QString& inPath, const QString& outPath, const Options& option = {},
                      QString* writtenPath = nullptr);
Outcome imageToPDF(const QStringList& inPaths, const QString& outPath, QString* writtenPath = nullptr);
Outcome resizeImage(const QString& inPath, const QString& outPath, int width, int height,
                    QString* writtenPath = nullptr);
// One frame per input (its first), fitted to the frame size on a transparent ground; the output's
// extension chooses GIF, WebP or APNG. option: "width", "height", "delay" (ticks of 1/100 s, or
// "ticks x ticks-per-second"), "loop" ("0": endless), all texts. A picture or a frame size beyond
// the limits of ImageMagick's own policy (which draws the frames) is refused before it runs, naming
// the picture and the limit.
Outcome images2animation(const QStringList& inPaths, const QString& outPath, const Options& option,
                         QString* writtenPath = nullptr);
// option: "sizes" (list of QSize), "dpi" (text, "72" when missing), "outExt" ("ico" or "icns").
// Logs the options first, in the option log line's form.
Outcome image2icon(const QString& inPath, const QString& outPath, const Options& option,
                   QString* writtenPath = nullptr);
