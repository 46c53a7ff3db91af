#pragma once
// Image operations: previews, sizes, conversion, compression, exact resizes, images as PDF pages,
// animations (through ImageMagick) and multi-size icons. Every operation catches its own failures,
// logs one error line and answers false or an empty map; all may run on several threads at once.
#include "modules/options.h"

#include <QSize>
#include <QString>
#include <QStringList>
#include <QVariantMap>

// Starts the image library; start-up calls it before any thread runs. Each operation also calls it,
// so a test or tool that skips start-up still works.
void initImageLibrary();
// A worker thread that used these operations calls this when it ends (frees the image library's
// per-thread buffers).
void endImageWorkerThread();

bool createThumbnail(const QString& inPath, const QString& outPath, const QSize& maxSize = QSize(200, 200));
// {"resolution": QSize}; (-1, -1) when neither reader knows the file, empty only on a Qt error.
QVariantMap getImgMeta(const QString& inPath);
bool convImage(const QString& inPath, const QString& outPath);
// option: "quality" (whole number, 75 when missing).
bool compressImage(const QString& inPath, const QString& outPath, const Options& option = {});
bool imageToPDF(const QStringList& inPaths, const QString& outPath);
bool resizeImage(const QString& inPath, const QString& outPath, int width, int height);
// option: "width", "height", "delay" (hundredths of a second), "loop" ("0": endless), all texts.
bool images2animation(const QStringList& inPaths, const QString& outPath, const Options& option);
// option: "sizes" (list of QSize), "dpi" (text, "72" when missing), "outExt" ("ico" or "icns").
// Logs the options first, in the option log line's form.
bool image2icon(const QString& inPath, const QString& outPath, const Options& option);
