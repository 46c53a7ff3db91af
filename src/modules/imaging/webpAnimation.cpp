// Animated WebP files written through libwebp's animation encoder (webpAnimation.h).
#include "modules/imaging/vimage.h"  // vips before Qt

#include "modules/imaging/webpAnimation.h"
#include "modules/imaging/rgbaFrames.h"
#include "modules/ground/ending.h"

#include <webp/encode.h>
#include <webp/mux.h>

#include <functional>
#include <limits>
#include <memory>

using vips::VImage;

namespace vimage {

namespace {
// An animated WebP through libwebp's animation encoder: frame(i) gives frame i of count (8-bit
// RGBA, all of one size), shown for delays[i] milliseconds; name(i) names it in a failure.
void encodeWebpAnimation(const QString& outPath, int count, const std::function<RgbaFrame(int)>& frame,
                         const std::function<QString(int)>& name, const std::vector<int>& delays, quint32 plays,
                         const SaveOptions& settings) {
    if (count < 1) throw ImageError("no frames to write to \"" + outPath + "\"");
    if (plays > 65535) throw ImageError("no WebP animation has that loop count");
    // libwebp counts the time in an int of milliseconds.
    qint64 total = 0;
    for (const int delay : delays) total += delay;
    if (total > std::numeric_limits<int>::max()) throw ImageError("the animation runs longer than a WebP file can hold");
    WebPAnimEncoderOptions options;
    WebPConfig config;
    if (!WebPAnimEncoderOptionsInit(&options) || !WebPConfigInit(&config))
        throw ImageError("the WebP library is not the version this program was built with");
    if (settings.quality > 100) throw ImageError(QString("no WebP quality is %1: 0 to 100").arg(settings.quality));
    if (settings.quality >= 0) config.quality = float(settings.quality);
    if (settings.webpEffort6) config.method = 6;
    options.anim_params.loop_count = int(plays);
    options.anim_params.bgcolor = 0;  // the transparent ground the frames are cleared to
    std::unique_ptr<WebPAnimEncoder, void (*)(WebPAnimEncoder*)> encoder(nullptr, WebPAnimEncoderDelete);
    QSize size;
    int timestamp = 0;
    bool alpha = false;
    for (int i = 0; i < count; ++i) {
        const RgbaFrame pixels = frame(i);
        alpha = alpha || hasTransparentPixel(pixels);
        if (!encoder) {
            size = pixels.size;
            checkWebpSize(outPath, size.width(), size.height());
            encoder.reset(WebPAnimEncoderNew(size.width(), size.height(), &options));
            if (!encoder) throw ImageError("the WebP encoder cannot start (out of memory)");
        }
        if (pixels.size != size) throw ImageError("the frames differ in size");
        WebPPicture picture;
        WebPPictureInit(&picture);
        picture.use_argb = 1;
        picture.width = size.width();
        picture.height = size.height();
        // The end stops the coding of a frame, which is one call.
        picture.progress_hook = [](int, const WebPPicture*) { return ending() ? 0 : 1; };
        const bool imported = WebPPictureImportRGBA(
            &picture, static_cast<const uint8_t*>(pixels.pixels.get()), 4 * size.width());
        const bool added = imported && WebPAnimEncoderAdd(encoder.get(), &picture, timestamp, &config);
        WebPPictureFree(&picture);
        if (picture.error_code == VP8_ENC_ERROR_USER_ABORT) stopIfEnding();
        if (!added)
            throw ImageError("cannot encode " + name(i) + " as WebP: " +
                             (imported ? QString::fromUtf8(WebPAnimEncoderGetError(encoder.get())) : "out of memory"));
        timestamp += delays[size_t(i)];
    }
    WebPData data;
    WebPDataInit(&data);
    const std::unique_ptr<WebPData, void (*)(WebPData*)> clear(&data, WebPDataClear);
    if (!WebPAnimEncoderAdd(encoder.get(), nullptr, timestamp, nullptr) || !WebPAnimEncoderAssemble(encoder.get(), &data))
        throw ImageError("cannot assemble the WebP animation: " + QString::fromUtf8(WebPAnimEncoderGetError(encoder.get())));
    QByteArray bytes(reinterpret_cast<const char*>(data.bytes), qsizetype(data.size));
    // The library sets the alpha flag from the frames it stores, and it may store the later frames
    // of an opaque start without alpha, clearing the area under them instead: readers that trust
    // the flag (Pillow) then show that area black.
    constexpr int VP8X_FLAGS = 20;  // after "RIFF", the size, "WEBP", "VP8X" and the chunk's size
    if (alpha && bytes.mid(12, 4) == "VP8X" && bytes.size() > VP8X_FLAGS) bytes[VP8X_FLAGS] = char(bytes[VP8X_FLAGS] | ALPHA_FLAG);
    writeBytes(outPath, bytes);
}
}  // namespace

void writeWebpAnimation(const QStringList& framePaths, const QString& outPath, quint32 delayNum, quint32 delayDen,
                        quint32 plays) {
    if (delayDen == 0) throw ImageError("no WebP animation has that delay");
    const qint64 delayMs = (qint64(delayNum) * 1000 + delayDen / 2) / delayDen;
    if (delayMs * framePaths.size() > std::numeric_limits<int>::max())
        throw ImageError("the animation runs longer than a WebP file can hold");
    encodeWebpAnimation(
        outPath, int(framePaths.size()), [&](int i) { return rgbaFrame(framePaths[i]); },
        [&](int i) { return "the frame " + framePaths[i]; }, std::vector<int>(size_t(framePaths.size()), int(delayMs)),
        plays, {});
}

void writeWebpAnimation(const FrameSequence& frames, const QString& outPath, const SaveOptions& options) {
    encodeWebpAnimation(
        outPath, frames.count, [&](int i) { return rgbaPixels(frames.frame(i)); },
        [&](int i) { return QString("frame %1 of \"%2\"").arg(i + 1).arg(outPath); }, frames.delays, frames.plays,
        options);
}

}  // namespace vimage
