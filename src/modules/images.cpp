// The image operations the tools call, each catching its own failures (images.h).
#include "modules/imaging/vimage.h"  // vips before Qt

#include "modules/images.h"

#include "modules/imaging/apngFiles.h"
#include "modules/imaging/containers.h"
#include "modules/imaging/iconFiles.h"
#include "modules/functions.h"
#include "modules/ground/ending.h"
#include "modules/outputs/outputFile.h"
#include "modules/pdfWriter.h"
#include "modules/imaging/previews.h"
#include "modules/checks/wholeFiles.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QPainter>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

using vips::VImage;
using vimage::Image;
using vimage::ImageError;

namespace {

// Icon files go to their writers, animations and every GIF to the writer that keeps their frames,
// every other format to the image layer.
void saveImage(const VImage& pixels, const QString& format, const QString& path, const vimage::SaveOptions& options = {}) {
    const QString upper = format.toUpper();
    if (upper == "ICO" || upper == "ICNS") vimage::saveIcon(pixels, upper, path);
    else if (vimage::frameCount(pixels) > 1 || upper == "GIF") vimage::saveFrames(pixels, upper, path, options);
    else vimage::save(pixels, format, path, options);
}

// The format an output path's extension names; refused when no writer exists for it.
QString extensionFormat(const QString& path) {
    const QString format = vimage::formatForExtension(path);
    if (format.isEmpty()) throw ImageError(QString("unknown file extension of \"%1\"").arg(path));
    return format;
}

// A HEIF whose pictures differ in size, which one strip of frames cannot hold, going into a HEIF:
// each picture at its own size (picturesOfTheirSizes).
bool picturesDifferInSize(const Image& image, const QString& format) {
    return image.format == "HEIF" && format == "HEIF" && vimage::frameCount(image.pixels) < image.pages;
}

// Every picture of such a HEIF, changed by change, one at a time as the writer takes them.
std::vector<VImage> picturesOfTheirSizes(const Image& image, const std::function<VImage(const VImage&)>& change = {}) {
    std::vector<VImage> pictures = vimage::heifPictures(image);
    if (change)
        for (VImage& picture : pictures) picture = change(picture);
    return pictures;
}

// The frames a target format keeps: every frame of an animation for GIF, WebP and APNG, every
// picture of a HEIF for HEIF (pictures of differing sizes go by picturesOfTheirSizes), else the
// first, with one line that says so.
VImage framesKept(const Image& image, const QString& format, const QString& operation) {
    const int frames = vimage::frameCount(image.pixels);
    if (image.format == "HEIF") {
        const int pictures = std::max(frames, image.pages);
        if (pictures == 1 || format == "HEIF") return image.pixels;
        warnFirstFrameOnly(operation, image.path, image.format, pictures, format);
        return vimage::firstFrame(image.pixels);
    }
    // An APNG's first frame, read alone for an output of one picture (firstApngFrame).
    if (image.format == "PNG" && frames < image.pages) {
        warnFirstFrameOnly(operation, image.path, image.format, image.pages, format);
        return image.pixels;
    }
    if (frames == 1 || vimage::holdsFrames(format)) return image.pixels;
    warnFirstFrameOnly(operation, image.path, image.format, frames, format);
    return vimage::firstFrame(image.pixels);
}

// An animated PNG written as PNG stays one (compress and resize keep the input's format).
QString animationKept(const Image& image, const QString& format) {
    return format == "PNG" && image.format == "PNG" && vimage::frameCount(image.pixels) > 1 ? "APNG" : format;
}

QList<QSize> sizeList(const QVariant& value) {
    if (value.typeId() == qMetaTypeId<QList<QSize>>()) return value.value<QList<QSize>>();
    QList<QSize> sizes;
    for (const QVariant& item : value.toList()) {
        if (item.typeId() != QMetaType::QSize) throw ImageError("an icon size is not a pair of numbers");
        sizes << item.toSize();
    }
    return sizes;
}

// The sizes an ICO holds, with one line that names those asked for beyond ICO's largest side
// (ICNS holds them) and the output that leaves them out.
QList<QSize> withinIcoLimit(const QList<QSize>& sizes, const QString& outPath) {
    QList<QSize> held;
    QStringList over;
    for (const QSize& size : sizes) {
        if (size.width() <= vimage::ICO_LARGEST_SIDE && size.height() <= vimage::ICO_LARGEST_SIDE) held << size;
        else over << QString("%1 x %2").arg(size.width()).arg(size.height());
    }
    if (!over.isEmpty())
        logWarning(QString("Convert image to icon: ICO holds sizes up to %1 x %1 (ICNS up to 1024 x 1024); %2 %3 left "
                           "out of \"%4\"")
                       .arg(vimage::ICO_LARGEST_SIDE)
                       .arg(over.join(", "), over.size() == 1 ? "is" : "are", outPath));
    return held;
}

// Compressing hands back the smaller of the result at temp and the input's own coded picture
// without the metadata that no output carries (its kept copy, written beside the result, which it
// then replaces when it is smaller), and never more bytes than the input: a result larger than an input whose kept copy cannot be made (writeWithoutMetadata
// says why) fails the file with that reason, as does a kept copy larger than its input still.
void keepTheSmaller(const QString& inPath, const QString& temp, const QString& format) {
    const qint64 inSize = QFileInfo(inPath).size(), resultSize = QFileInfo(temp).size();
    OutputFile kept(temp);  // for its name beside the result and its removal; it never moves into place itself
    QString why;
    kept.write([&](const QString& copy) { why = vimage::writeWithoutMetadata(inPath, format, copy); });
    if (!why.isEmpty()) {
        why.replace(kept.temp(), inPath);
        if (resultSize > inSize)
            throw ImageError(QString("cannot compress \"%1\": the result (%2 bytes) is larger than the input (%3 bytes), whose "
                                     "metadata cannot be taken out of its own bytes (%4)")
                                 .arg(inPath)
                                 .arg(resultSize)
                                 .arg(inSize)
                                 .arg(why));
        logInfo(QString("Compress image: the input's own bytes are not weighed against the result, their metadata cannot be "
                        "taken out (%1): %2")
                    .arg(why, inPath));
        return;
    }
    const qint64 keptSize = QFileInfo(kept.temp()).size();
    if (std::min(keptSize, resultSize) > inSize)
        throw ImageError(QString("cannot compress \"%1\": the result (%2 bytes) and its own picture without its metadata (%3 "
                                 "bytes) are both larger than the input (%4 bytes)")
                             .arg(inPath)
                             .arg(resultSize)
                             .arg(keptSize)
                             .arg(inSize));
    if (keptSize >= resultSize) return;
    int error = 0;
    makeTemporaryName([&] {
        if (::rename(QFile::encodeName(kept.temp()).constData(), QFile::encodeName(temp).constData()) != 0) error = errno;
    });
    if (error != 0) {
        throw vimage::WriteError(temp, QString("cannot write \"%1\": %2").arg(temp, writeFault(error, "the rename")));
    }
    logInfo(QString("Compress image: the input's bytes are kept%1, smaller than the result: %2 (%3 bytes, the result %4)")
                .arg(keptSize == inSize ? "" : " without their metadata", inPath)
                .arg(keptSize)
                .arg(resultSize));
}

// What proves a written picture readable before it takes its name: a HEIF decoded by libheif,
// which every reader of it is built on and which refuses some files that its coder wrote.
WholeCheck readableAs(const QString& format) { return format == "HEIF" ? WholeCheck(checkPictureWhole) : WholeCheck(); }
// Whether the frames of this APNG go into the format one at a time (writeFrameByFrame): it has
// several, and the format holds them. An animated PNG written as PNG stays one (animationKept).
bool goesFrameByFrame(const vimage::ApngFrames& source, const QString& format) {
    return source.count() > 1 && vimage::holdsFrames(format);
}

// The frames of such an APNG written into the format a frame at a time, from its file into the
// writer, each changed by change (none: as they are), so that they are never all in memory: a long
// APNG of large frames would not fit. finish takes the written file before it takes its name.
void writeFrameByFrame(vimage::ApngFrames& source, const QString& outPath, const QString& format,
                       const std::function<VImage(const VImage&)>& change, const vimage::SaveOptions& save,
                       QString* writtenPath, const std::function<void(const QString& temp)>& finish = {}) {
    const vimage::FrameSequence frames{source.count(), source.delays(), source.plays(), [&](int) {
                                           return change ? change(source.next()) : source.next();
                                       }};
    OutputFile file(outPath);
    file.write([&](const QString& temp) {
        vimage::saveFrameSequence(frames, format, temp, save);
        if (finish) finish(temp);
    });
    file.commitTo(writtenPath);
}

// The picture that an output of one picture takes from an APNG: its first frame as openAnimation
// gives it, read from the file without the others; pages counts the file's frames (framesKept).
Image firstApngFrame(vimage::ApngFrames& source, const QString& inPath) {
    Image image;
    image.path = inPath;
    image.format = "PNG";
    image.pages = source.count();
    image.pixels = source.next();
    return image;
}

// An APNG's frames as the operations read them, from its file (a file of another kind: none).
std::unique_ptr<vimage::ApngFrames> apngFrames(const QString& inPath) {
    return vimage::isApng(inPath) ? std::make_unique<vimage::ApngFrames>(inPath) : nullptr;
}

// Qt's SVG renderer follows <image href> to local files and drops what SVG Tiny lacks: SVG files are
// drawn by vimage::drawSvg alone, never by a Qt attempt.
bool qtWouldDrawSvg(const QString& path) {
    const QByteArray format = QImageReader::imageFormat(path);
    return format == "svg" || format == "svgz";
}

}  // namespace

void warnFirstFrameOnly(const QString& operation, const QString& path, const QString& inputFormat, int count,
                        const QString& holder) {
    logWarning(QString("%1: \"%2\" has %3 %4; %5 holds one, only the first is written")
                   .arg(operation, path)
                   .arg(count)
                   .arg(inputFormat == "HEIF" ? "pictures" : "frames", holder));
}

void initImageLibrary() { vimage::init(); }

void endImageWorkerThread() {
    // Before the library is set up there is no per-thread state, and the call would crash.
    if (vimage::initialised()) vips_thread_shutdown();
}

bool createThumbnail(const QString& inPath, const QString& outPath, const QSize& maxSize) {
    initImageLibrary();
    bool damaged = false;  // the data does not decode
    try {
        try {
            const vimage::Preview preview = vimage::preview(inPath, maxSize);
            // A preview that another loader wrote meanwhile is just as good.
            OutputFile file(outPath, WhenTaken::KeepExisting);
            file.write([&](const QString& temp) { vimage::writeBytes(temp, vimage::encodePreview(preview)); });
            file.commit();
            return true;
        } catch (const std::exception&) {
            damaged = true;
            vimage::requireWholeData(inPath);  // an input that does not decode fails as such (lazily, in the encode)
            damaged = false;
            throw;
        }
    } catch (const std::exception& error) {
        logError("Create thumbnail with vips: " + vimage::errorText(error, inPath));
    }
    // Qt's JPEG reader shows what a damaged JPEG holds; its PNG reader is the library's libpng,
    // which makes no more of damaged PNG data, in a minute and gigabytes over a chunk whose length
    // runs past the file's end.
    if ((damaged && QImageReader::imageFormat(inPath) == "png") || qtWouldDrawSvg(inPath)) return false;
    try {
        const QImage image(inPath);
        if (image.isNull()) return false;
        const QSize target = adjustSize(QSizeF(image.size()), QSizeF(maxSize));
        QImage scaled = image.scaled(target, Qt::KeepAspectRatio);
        const QString ext = QFileInfo(outPath).suffix().toLower();
        if (scaled.hasAlphaChannel() && (ext == "jpg" || ext == "jpeg")) {
            // JPEG keeps no alpha: transparent parts go white, not black.
            QImage flat(scaled.size(), QImage::Format_RGB32);
            flat.fill(Qt::white);
            QPainter(&flat).drawImage(0, 0, scaled);
            scaled = flat;
        }
        // Coded by the writer the extension names, and written as every output is.
        const auto coded = [&scaled](const QByteArray& format) {
            QBuffer bytes;
            bytes.open(QIODevice::WriteOnly);
            return scaled.save(&bytes, format.constData()) ? bytes.data() : QByteArray();
        };
        QByteArray bytes = coded(QFileInfo(outPath).suffix().toLower().toLatin1());
        if (bytes.isEmpty()) bytes = coded("PNG");
        if (bytes.isEmpty()) return false;
        OutputFile file(outPath, WhenTaken::KeepExisting);
        file.write([&](const QString& temp) { vimage::writeBytes(temp, bytes); });
        file.commit();
        return true;
    } catch (const std::exception& error) {
        logError("Create thumbnail with qt: " + vimage::errorText(error, inPath));
        return false;
    }
}

QVariantMap getImgMeta(const QString& inPath) {
    initImageLibrary();
    try {
        return {{"resolution", vimage::header(inPath).size}};
    } catch (const std::exception& error) {
        logError("Get image meta with vips: " + vimage::errorText(error, inPath));
    }
    if (qtWouldDrawSvg(inPath)) return {{"resolution", QSize(-1, -1)}};  // as Qt says of a file it cannot read
    try {
        QImageReader reader(inPath);
        return {{"resolution", reader.size()}};
    } catch (const std::exception& error) {
        logError("Get image meta with qt: " + vimage::errorText(error, inPath));
        return {};
    }
}

Outcome convImage(const QString& inPath, const QString& outPath, QString* writtenPath) {
    initImageLibrary();
    const StoppedLine stopped("Convert image: " + vimage::errorText(ProgramEnding(), inPath));
    try {
        const QString format = extensionFormat(outPath);
        vimage::runUnderJpegRule([&] {
            const std::unique_ptr<vimage::ApngFrames> apng = apngFrames(inPath);
            if (apng && goesFrameByFrame(*apng, format)) return writeFrameByFrame(*apng, outPath, format, {}, {}, writtenPath);
            const Image image = apng ? firstApngFrame(*apng, inPath) : vimage::openAnimation(inPath);
            VImage pixels = framesKept(image, format, "Convert image");
            if (format == "JPEG" && vimage::layout(pixels) != "RGB") pixels = vimage::toRGB(pixels);
            OutputFile file(outPath, WhenTaken::NextFreeName, readableAs(format));
            file.write([&](const QString& temp) {
                if (picturesDifferInSize(image, format)) return vimage::saveHeifPictures(picturesOfTheirSizes(image), temp);
                // A palette PNG or a GIF keeps its own palette and indices: a save of its pixels would
                // quantise them again, or number them anew.
                if (format != "PNG" || !vimage::savePaletteAsItStands(image, pixels, temp)) saveImage(pixels, format, temp);
            });
            file.commitTo(writtenPath);
        });
        return {};
    } catch (const std::exception& error) {
        return logFailure("Convert image: " + vimage::errorText(error, inPath));
    }
}

Outcome compressImage(const QString& inPath, const QString& outPath, const Options& option, QString* writtenPath) {
    initImageLibrary();
    const StoppedLine stopped("Compress image: " + vimage::errorText(ProgramEnding(), inPath));
    try {
        int quality = 75;
        if (option.contains("quality")) {
            bool ok = false;
            quality = option.value("quality").toInt(&ok);
            if (!ok) throw ImageError("the quality \"" + option.value("quality").toString() + "\" is not a whole number");
        }
        vimage::runUnderJpegRule([&] {
            vimage::SaveOptions save;
            save.optimize = true;
            save.quality = quality;
            // An animated PNG stays one, in full colour: its frames share one header, which a palette
            // of each frame's own would break.
            if (const std::unique_ptr<vimage::ApngFrames> apng = apngFrames(inPath); apng && goesFrameByFrame(*apng, "APNG"))
                return writeFrameByFrame(*apng, outPath, "APNG", {}, save, writtenPath,
                                         [&](const QString& temp) { keepTheSmaller(inPath, temp, "APNG"); });
            const Image image = vimage::openAnimation(inPath);
            QString format = image.format.toUpper();
            if (format.isEmpty()) format = QFileInfo(inPath).suffix().toUpper();
            format = animationKept(image, format);
            VImage pixels = framesKept(image, format, "Compress image");
            const QString layout = vimage::layout(pixels);
            if (format == "PNG") {
                // Transparency stays: full RGBA at 70 and above, a palette with transparency below.
                if (layout == "RGBA" || layout == "LA") {
                    pixels = vimage::toRGBA(pixels);
                    if (quality < 70) pixels = vimage::asPalette(pixels);
                } else if (layout == "RGB" && quality < 70) {
                    pixels = vimage::asPalette(pixels);
                }
            } else if (format == "WEBP") {
                save.webpEffort6 = true;
                if (layout == "P") pixels = vimage::toRGB(pixels);
            } else if (format == "JPG" || format == "JPEG") {
                if (layout == "RGBA" || layout == "P" || layout == "LA") pixels = vimage::toRGB(pixels);
            }
            OutputFile file(outPath, WhenTaken::NextFreeName, readableAs(format));
            file.write([&](const QString& temp) {
                // An icon keeps its own entries, each at its size.
                if (format == "ICO") vimage::saveIcoEntries(vimage::iconEntries(inPath), temp);
                else if (picturesDifferInSize(image, format)) vimage::saveHeifPictures(picturesOfTheirSizes(image), temp, save);
                else saveImage(pixels, format.isEmpty() ? extensionFormat(outPath) : format, temp, save);
                keepTheSmaller(inPath, temp, format);
            });
            file.commitTo(writtenPath);
        });
        return {};
    } catch (const std::exception& error) {
        return logFailure("Compress image: " + vimage::errorText(error, inPath));
    }
}

Outcome imageToPDF(const QStringList& inPaths, const QString& outPath, QString* writtenPath) {
    initImageLibrary();
    const StoppedLine stopped("Images to PDF: " + vimage::errorText(ProgramEnding(), outPath));
    try {
        vimage::runUnderJpegRule([&] {
            OutputFile file(outPath);
            file.write([&](const QString& temp) { vimage::writeImagesPdf(inPaths, temp); });
            file.commitTo(writtenPath);
        });
        return {};
    } catch (const std::exception& error) {
        return logFailure("Images to PDF: " + vimage::errorText(error, outPath));
    }
}

Outcome resizeImage(const QString& inPath, const QString& outPath, int width, int height, QString* writtenPath) {
    initImageLibrary();
    const StoppedLine stopped("Resize image: " + vimage::errorText(ProgramEnding(), inPath));
    try {
        if (width < 1 || height < 1)
            throw ImageError(QString("cannot resize to %1 x %2: both sides must be at least 1 pixel").arg(width).arg(height));
        vimage::checkOutputPixelLimit(outPath, width, height);  // at once, before the input is read
        const QString outFormat = extensionFormat(outPath);
        vimage::runUnderJpegRule([&] {
            const auto resize = [&](const VImage& frame) { return vimage::resizeExact(frame, width, height); };
            const std::unique_ptr<vimage::ApngFrames> apng = apngFrames(inPath);
            if (const QString format = outFormat == "PNG" ? "APNG" : outFormat; apng && goesFrameByFrame(*apng, format)) {
                vimage::checkOutputPixelLimit(outPath, width, height, apng->count());
                return writeFrameByFrame(*apng, outPath, format, resize, {}, writtenPath);
            }
            const Image image = apng ? firstApngFrame(*apng, inPath) : vimage::openAnimation(inPath);
            const QString format = animationKept(image, outFormat);
            const VImage frames = framesKept(image, format, "Resize image");
            const bool ownSizes = picturesDifferInSize(image, format);
            vimage::checkOutputPixelLimit(outPath, width, height, ownSizes ? image.pages : vimage::frameCount(frames));
            const VImage resized = vimage::eachFrame(frames, resize);
            OutputFile file(outPath, WhenTaken::NextFreeName, readableAs(format));
            file.write([&](const QString& temp) {
                if (ownSizes) return vimage::saveHeifPictures(picturesOfTheirSizes(image, resize), temp);
                saveImage(resized, format, temp);
            });
            file.commitTo(writtenPath);
        });
        return {};
    } catch (const std::exception& error) {
        return logFailure("Resize image: " + vimage::errorText(error, inPath));
    }
}

Outcome image2icon(const QString& inPath, const QString& outPath, const Options& option, QString* writtenPath) {
    logInfo("Start to convert image to icon: " + inPath + ", out path: " + outPath + ", option: " + optionsText(option));
    initImageLibrary();
    const StoppedLine stopped("Convert image to icon: " + vimage::errorText(ProgramEnding(), inPath));
    try {
        // Every copy reads the source again: keep it in memory once. An icon holds one picture: the
        // first frame of an animation (of an APNG too, whose PNG picture may lie outside it).
        VImage rgba;
        int frames = 1;
        QString inFormat;
        vimage::runUnderJpegRule([&] {
            const std::unique_ptr<vimage::ApngFrames> apng = apngFrames(inPath);
            const Image image = apng ? firstApngFrame(*apng, inPath) : vimage::open(inPath);
            frames = std::max(image.pages, vimage::frameCount(image.pixels));
            inFormat = image.format;
            rgba = vimage::toRGBA(vimage::firstFrame(image.pixels)).copy_memory();
        });
        const QString format = option.value("outExt").toString().toUpper();
        if (frames > 1 && (format == "ICO" || format == "ICNS"))
            warnFirstFrameOnly("Convert image to icon", inPath, inFormat, frames, format);
        const QList<QSize> sizes = format == "ICO" ? withinIcoLimit(sizeList(option.value("sizes")), outPath)
                                                   : sizeList(option.value("sizes"));
        QList<VImage> copies;
        for (const QSize& size : sizes) copies << vimage::resizeExact(rgba, size.width(), size.height());
        std::reverse(copies.begin(), copies.end());
        const QString dpiText = option.contains("dpi") ? option.value("dpi").toString() : QString("72");
        bool ok = false;
        dpiText.toInt(&ok, 10);
        if (!ok) throw ImageError("invalid literal for the resolution: '" + dpiText + "'");
        const QString ext = option.value("outExt").toString().toLower();
        // No such icon format: nothing is written.
        if (ext != "ico" && ext != "icns") return Outcome::failure("Convert image to icon: no icon format \"" + ext + "\"");
        if (copies.isEmpty()) throw ImageError("no icon sizes were given");
        OutputFile file(outPath);
        file.write([&](const QString& temp) {
            if (ext == "ico") vimage::writeIco(temp, copies, sizes);
            else vimage::writeIcns(temp, copies);
        });
        file.commitTo(writtenPath);
        return {};
    } catch (const std::exception& error) {
        return logFailure("Convert image to icon: " + vimage::errorText(error, inPath));
    }
}
