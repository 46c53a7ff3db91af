// The save that keeps an animation, and the opening of one: which writer or reader a format goes to
// (containers.h).
#include "modules/imaging/vimage.h"  // vips before Qt

#include "modules/imaging/containers.h"
#include "modules/imaging/apngFiles.h"
#include "modules/imaging/gifWriter.h"
#include "modules/imaging/webpAnimation.h"

using vips::VImage;

namespace vimage {

namespace {
// The animation in the writer of its format.
void writeFrames(const FrameSequence& frames, const QString& format, const QString& path, const SaveOptions& options) {
    if (format == "APNG") writeApng(frames, path, options);
    else if (format == "WEBP") writeWebpAnimation(frames, path, options);
    else if (format == "GIF") writeGifAnimation(frames, path);
    else throw ImageError(QString("no writer of animations for the format \"%1\" of \"%2\"").arg(format, path));
}
}  // namespace

void saveFrames(const VImage& image, const QString& formatName, const QString& path, const SaveOptions& options) {
    const QString format = formatName.toUpper();
    if (format != "GIF" && (frameCount(image) == 1 || (format != "WEBP" && format != "APNG"))) {
        save(image, format == "APNG" ? "PNG" : format, path, options);
        return;
    }
    writeOrRemove(path, format, [&] { writeFrames(frameSequence(image), format, path, options); });
}

void saveFrameSequence(const FrameSequence& frames, const QString& formatName, const QString& path,
                       const SaveOptions& options) {
    const QString format = formatName.toUpper();
    writeOrRemove(path, format, [&] { writeFrames(frames, format, path, options); });
}

Image openAnimation(const QString& path) {
    if (!isApng(path)) return openAllPages(path);
    Image result;
    result.path = path;
    result.format = "PNG";
    result.pixels = readApng(path);
    result.pages = frameCount(result.pixels);
    return result;
}

}  // namespace vimage
