#include "modules/vimage.h"  // vips before Qt

#include "modules/images.h"

#include "modules/containers.h"
#include "modules/functions.h"
#include "modules/pdfWriter.h"
#include "modules/process.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QTemporaryDir>

#include <algorithm>

using vips::VImage;
using vimage::Image;
using vimage::ImageError;

namespace {
constexpr int ANIMATION_LIMIT_MS = 1800 * 1000;

bool nonEmptyFile(const QString& path) {
    const QFileInfo info(path);
    return info.isFile() && info.size() > 0;
}

// libvips' error buffer is shared by every thread: a VError's text may be another call's.
QString errorText(const std::exception& error, const QString& path) {
    if (const auto* image = dynamic_cast<const ImageError*>(&error)) return image->text();
    if (dynamic_cast<const vips::VError*>(&error)) {
        vips_error_clear();
        return "the image library failed on \"" + path + "\"";
    }
    return QString::fromLocal8Bit(error.what());
}

// Icon files go to their writers, every other format to the image layer.
void saveImage(const VImage& pixels, const QString& format, const QString& path, const vimage::SaveOptions& options = {}) {
    const QString upper = format.toUpper();
    if (upper == "ICO" || upper == "ICNS") vimage::saveIcon(pixels, upper, path);
    else vimage::save(pixels, format, path, options);
}

void saveByExtension(const VImage& pixels, const QString& path, const vimage::SaveOptions& options = {}) {
    const QString format = vimage::formatForExtension(path);
    if (format.isEmpty()) throw ImageError(QString("unknown file extension of \"%1\"").arg(path));
    saveImage(pixels, format, path, options);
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

}  // namespace

void initImageLibrary() { vimage::init(); }

void endImageWorkerThread() {
    // Before the library is set up there is no per-thread state, and the call would crash.
    if (vimage::initialised()) vips_thread_shutdown();
}

bool createThumbnail(const QString& inPath, const QString& outPath, const QSize& maxSize) {
    initImageLibrary();
    try {
        const vimage::Header header = vimage::header(inPath);  // fails for what libvips does not read
        const QString outFormat = header.format == "JPEG" || header.format == "PNG" ? header.format : "PNG";
        const QSize target = adjustSize(QSizeF(header.size), QSizeF(maxSize));
        if (target.width() < 1 || target.height() < 1) throw ImageError("the preview size is empty");
        auto options = [&] {
            return VImage::option()->set("height", target.height())->set("size", VIPS_SIZE_DOWN);
        };
        VImage thumb;
        if (header.format == "ICO" || header.format == "ICNS" || header.format == "BMP") {
            thumb = vimage::open(inPath).pixels.thumbnail_image(target.width(), options());
        } else if (header.cmyk && !header.profile) {
            // libvips would guess a CMYK profile; the plain formula is what every other operation uses.
            thumb = vimage::toRGB(vimage::open(inPath).pixels).thumbnail_image(target.width(), options());
        } else {
            auto o = options()->set("fail_on", VIPS_FAIL_ON_TRUNCATED);
            if (header.profile) o->set("export_profile", "srgb");  // the numbers, not the profile, survive
            thumb = VImage::thumbnail(QFile::encodeName(inPath).constData(), target.width(), o);
        }
        vimage::save(thumb, outFormat, outPath);
        return true;
    } catch (const std::exception& error) {
        QFile::remove(outPath);
        logError("Create thumbnail with vips: " + errorText(error, inPath));
    }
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
        if ((scaled.save(outPath) || scaled.save(outPath, "PNG")) && nonEmptyFile(outPath)) return true;
        QFile::remove(outPath);
        return false;
    } catch (const std::exception& error) {
        logError("Create thumbnail with qt: " + errorText(error, inPath));
        return false;
    }
}

QVariantMap getImgMeta(const QString& inPath) {
    initImageLibrary();
    try {
        return {{"resolution", vimage::header(inPath).size}};
    } catch (const std::exception& error) {
        logError("Get image meta with vips: " + errorText(error, inPath));
    }
    try {
        QImageReader reader(inPath);
        return {{"resolution", reader.size()}};
    } catch (const std::exception& error) {
        logError("Get image meta with qt: " + errorText(error, inPath));
        return {};
    }
}

bool convImage(const QString& inPath, const QString& outPath) {
    initImageLibrary();
    try {
        const Image image = vimage::openOrDraw(inPath);
        VImage pixels = image.pixels;
        if (vimage::formatForExtension(outPath) == "JPEG" && vimage::layout(pixels) != "RGB")
            pixels = vimage::toRGB(pixels);
        saveByExtension(pixels, outPath);
        return true;
    } catch (const std::exception& error) {
        logError("Convert image: " + errorText(error, inPath));
        return false;
    }
}

bool compressImage(const QString& inPath, const QString& outPath, const Options& option) {
    initImageLibrary();
    try {
        int quality = 75;
        if (option.contains("quality")) {
            bool ok = false;
            quality = option.value("quality").toInt(&ok);
            if (!ok) throw ImageError("the quality \"" + option.value("quality").toString() + "\" is not a whole number");
        }
        const Image image = vimage::open(inPath);
        QString format = image.format.toUpper();
        if (format.isEmpty()) format = QFileInfo(inPath).suffix().toUpper();
        vimage::SaveOptions save;
        save.optimize = true;
        save.quality = quality;
        VImage pixels = image.pixels;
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
        if (format.isEmpty()) saveByExtension(pixels, outPath, save);
        else saveImage(pixels, format, outPath, save);
        return true;
    } catch (const std::exception& error) {
        logError("Compress image: " + errorText(error, inPath));
        return false;
    }
}

bool imageToPDF(const QStringList& inPaths, const QString& outPath) {
    initImageLibrary();
    try {
        vimage::writeImagesPdf(inPaths, outPath);
        return true;
    } catch (const std::exception& error) {
        logError("Images to PDF: " + errorText(error, outPath));
        return false;
    }
}

bool resizeImage(const QString& inPath, const QString& outPath, int width, int height) {
    initImageLibrary();
    try {
        if (width < 1 || height < 1)
            throw ImageError(QString("cannot resize to %1 x %2: both sides must be at least 1 pixel").arg(width).arg(height));
        const Image image = vimage::open(inPath);
        saveByExtension(vimage::resizeExact(image.pixels, width, height), outPath);
        return true;
    } catch (const std::exception& error) {
        logError("Resize image: " + errorText(error, inPath));
        return false;
    }
}

bool images2animation(const QStringList& inPaths, const QString& outPath, const Options& option) {
    try {
        for (const char* key : {"width", "height", "delay", "loop"})
            if (!option.contains(key)) throw ImageError(QString("the option \"%1\" is missing").arg(key));
        const QString size = option.value("width").toString() + "x" + option.value("height").toString();
        const QString delay = option.value("delay").toString();
        const QString loop = option.value("loop").toString();
        const QString output = QFileInfo(outPath).absoluteFilePath();
        const bool apng = QFileInfo(outPath).suffix().toLower() == "apng";

        // Absolute paths: nothing the user named can read as an option or a "format:" prefix.
        QStringList args{"-background", "none", "-dispose", "background", "-size", size, "-delay", delay, "-loop", loop};
        for (const QString& path : inPaths) args << QFileInfo(path).absoluteFilePath();
        // Every frame at the chosen size, proportions kept, on a transparent ground.
        args << "-resize" << size << "-gravity" << "center" << "-extent" << size;

        const bool webp = QFileInfo(outPath).suffix().toLower() == "webp";
        std::unique_ptr<QTemporaryDir> frames;
        std::pair<quint32, quint32> fraction;
        quint32 plays = 0;
        if (apng || webp) {
            bool ok = false;
            plays = loop.trimmed().toUInt(&ok);
            if (!ok || plays > 65535) throw ImageError("the loop count \"" + loop + "\" is not a whole number");
        }
        if (apng) {
            // ImageMagick 6 hands APNG to FFmpeg, which resamples the frames to a fixed rate:
            // it writes full-size PNG frames instead and the animation chunks are written here.
            fraction = vimage::delayFraction(delay);
            frames = std::make_unique<QTemporaryDir>(QDir::tempPath() + "/pictexa-apng-XXXXXX");
            if (!frames->isValid()) throw ImageError("cannot make a folder for the frames");
            args << "PNG32:" + frames->filePath("frame-%06d.png");
        } else {
            // ImageMagick expands "%d" and the like in an output name; "%%" is a plain "%".
            args << QString(output).replace("%", "%%");
        }

        ProcessRun run;
        run.program = MAGICK();
        run.args = args;
        run.timeLimitMs = ANIMATION_LIMIT_MS;
        if (!apng) run.partialOutput = output;
        const ProcessResult result = runProcess(run);
        if (!result.exitedWith(0)) {
            QFile::remove(output);  // also what a crashed run left
            if (!result.started || result.timedOut || result.crashed) throw ImageError(result.errorText);
            return false;
        }
        if (apng) {
            QStringList framePaths;
            for (const QString& name : QDir(frames->path()).entryList({"frame-*.png"}, QDir::Files, QDir::Name))
                framePaths << frames->filePath(name);
            if (framePaths.isEmpty()) return false;
            vimage::writeApng(framePaths, output, fraction.first, fraction.second, plays);
        }
        if (!nonEmptyFile(output)) {
            QFile::remove(output);
            return false;
        }
        if (webp) {
            try {
                vimage::setWebpLoop(output, plays);
            } catch (...) {
                QFile::remove(output);
                throw;
            }
        }
        return true;
    } catch (const std::exception& error) {
        logError("Convert images to animation image: " + errorText(error, outPath));
        return false;
    }
}

bool image2icon(const QString& inPath, const QString& outPath, const Options& option) {
    logInfo("Start to convert image to icon: " + inPath + ", out path: " + outPath + ", option: " + optionsText(option));
    initImageLibrary();
    try {
        const Image image = vimage::open(inPath);
        // Every copy reads the source again: keep it in memory once.
        const VImage rgba = vimage::toRGBA(image.pixels).copy_memory();
        const QList<QSize> sizes = sizeList(option.value("sizes"));
        QList<VImage> copies;
        for (const QSize& size : sizes) copies << vimage::resizeExact(rgba, size.width(), size.height());
        std::reverse(copies.begin(), copies.end());
        const QString dpiText = option.contains("dpi") ? option.value("dpi").toString() : QString("72");
        bool ok = false;
        dpiText.toInt(&ok, 10);
        if (!ok) throw ImageError("invalid literal for the resolution: '" + dpiText + "'");
        const QString ext = option.value("outExt").toString().toLower();
        if (ext == "ico" || ext == "icns") {
            if (copies.isEmpty()) throw ImageError("no icon sizes were given");
            if (ext == "ico") vimage::writeIco(outPath, copies, sizes);
            else vimage::writeIcns(outPath, copies);
        }
        return nonEmptyFile(outPath);
    } catch (const std::exception& error) {
        QFile::remove(outPath);
        logError("Convert image to icon: " + errorText(error, inPath));
        return false;
    }
}
