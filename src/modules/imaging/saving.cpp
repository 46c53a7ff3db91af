// Saving the formats libvips writes (JPEG, PNG, WebP, HEIF, TIFF, BMP), each writer's failure
// with the system's reason, and what a written file must be.
#include "modules/imaging/imageParts.h"

#include "modules/codecs/exifBlocks.h"
#include "modules/codecs/gifFile.h"
#include "modules/codecs/heifFile.h"
#include "modules/codecs/jpegDecoder.h"  // JPEG_MAX_DIMENSION, jpegWithoutMetadata
#include "modules/codecs/tiffFile.h"
#include "modules/ground/ending.h"
#include "modules/ground/handOver.h"
#include "modules/functions.h"  // EXIFTOOL
#include "modules/outputs/outputFile.h"
#include "modules/programs/process.h"
#include "modules/ground/unstoppable.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>

#include <webp/encode.h>
#include <webp/mux.h>

#include <unistd.h>

#include <cerrno>

using vips::VError;
using vips::VImage;

namespace vimage {

namespace {
// Keeps only the colour profile of a CMYK image; everything else a writer might copy is removed.
VImage onlyProfileKept(const VImage& input) {
    VImage image = input.copy();
    gchar** fields = vips_image_get_fields(image.get_image());
    for (gchar** f = fields; *f; ++f) {
        const QByteArray name(*f);
        if (name.startsWith("exif-") || name == VIPS_META_XMP_NAME || name == VIPS_META_IPTC_NAME ||
            name == VIPS_META_PHOTOSHOP_NAME || name == VIPS_META_IMAGEDESCRIPTION || name == VIPS_META_ORIENTATION ||
            name.startsWith("jpeg-thumbnail") || name.startsWith("png-comment"))
            image.remove(name.constData());
    }
    g_strfreev(fields);
    return image;
}
}  // namespace

void saveHeifPictures(const std::vector<VImage>& pictures, const QString& path, const SaveOptions& options) {
    writeOrRemove(path, "HEIF", [&] {
        for (const VImage& picture : pictures) checkHeifSize(path, picture.width(), picture.height());
        HeifPictures heif(options.quality);
        for (const VImage& picture : pictures) {
            // One picture in memory at a time: the writer keeps only what it coded.
            const bool alpha = hasAlpha(picture) && !isCMYK(picture);
            const VImage pixels = (alpha ? toRGBA(picture) : toRGB(picture)).copy_memory();
            QString fault;
            runUnstoppable([&] {
                fault = heif.add(pixels.width(), pixels.height(), alpha, static_cast<const unsigned char*>(pixels.data()));
            });
            if (!fault.isEmpty()) throw WriteError(path, QString("cannot write \"%1\" as HEIF: %2").arg(path, fault));
        }
        FileWriter file(path);
        const QString fault = file.error() == 0 ? heif.writeTo(file) : QString();
        if (!file.close() || !fault.isEmpty())
            throw WriteError(path, QString("cannot write \"%1\" as HEIF: %2")
                                       .arg(path, file.error() != 0 ? writeFault(file.error(), "libheif's writer") : fault));
    });
}

QString formatForExtension(const QString& path) {
    const QString ext = QFileInfo(path).suffix().toLower();
    if (ext == "jpg" || ext == "jpeg" || ext == "jpe" || ext == "jfif") return "JPEG";
    if (ext == "png" || ext == "apng") return "PNG";  // a still: compress and resize keep an APNG animated
    if (ext == "webp") return "WEBP";
    if (ext == "gif") return "GIF";
    if (ext == "tif" || ext == "tiff") return "TIFF";
    if (ext == "bmp") return "BMP";
    if (ext == "heic" || ext == "heif") return "HEIF";
    if (ext == "ico") return "ICO";
    if (ext == "icns") return "ICNS";
    return {};
}

void requireOutput(const QString& path, const QString& what) {
    const QFileInfo info(path);
    if (!info.exists() || info.size() <= 0) {
        QFile::remove(path);
        vips_error_clear();
        throw WriteError(path, QString("%1: nothing was written to \"%2\"").arg(what, path));
    }
}

namespace {
QString libraryWriter(const QString& format) { return QString("the image library's %1 writer").arg(format); }

// A libvips target that writes into a FileWriter, so that a write the system refuses keeps its
// reason (libvips puts its own into the shared error buffer). It reads and moves about in what it
// wrote as well: libtiff does. Its calls may come on libvips' write-behind thread, which takes the
// file over from the thread that saves and hands it back before the save returns. From the end on
// it takes nothing: that thread hands a strip computed before the end to the writer's library in
// one call (libpng's deflate of hundreds of rows), which the kill flag does not reach, and a
// refused write stops it within the next few kilobytes.
class TargetFile {
public:
    explicit TargetFile(FileWriter& file) : file_(file), target_(vips_target_custom_new()) {
        g_signal_connect(target_, "write", G_CALLBACK(&TargetFile::write), &file_);
        g_signal_connect(target_, "read", G_CALLBACK(&TargetFile::read), &file_);
        g_signal_connect(target_, "seek", G_CALLBACK(&TargetFile::seek), &file_);
        g_signal_connect(target_, "end", G_CALLBACK(&TargetFile::end), &file_);
    }
    ~TargetFile() { g_object_unref(target_); }
    TargetFile(const TargetFile&) = delete;
    TargetFile& operator=(const TargetFile&) = delete;

    vips::VTarget target() const { return vips::VTarget(VIPS_TARGET(target_), vips::NOSTEAL); }

private:
    static gint64 write(VipsTargetCustom*, const void* data, gint64 length, FileWriter* file) {
        if (ending()) return -1;
        const TakenOver taken(file);
        return file->write(static_cast<const char*>(data), length) ? length : -1;
    }
    static gint64 read(VipsTargetCustom*, void* buffer, gint64 length, FileWriter* file) {
        const TakenOver taken(file);
        const ssize_t n = ::read(file->descriptor(), buffer, size_t(length));
        if (n < 0) file->failed(errno);
        return n;
    }
    static gint64 seek(VipsTargetCustom*, gint64 offset, int whence, FileWriter* file) {
        const TakenOver taken(file);
        const off_t at = ::lseek(file->descriptor(), off_t(offset), whence);
        if (at < 0) file->failed(errno);
        return at;
    }
    static int end(VipsTargetCustom*, FileWriter*) { return 0; }

    FileWriter& file_;
    VipsTargetCustom* target_;
};

// Runs save, a libvips writer of format, on a target that writes path: a failure names the
// system's reason where a call on the file failed (a full device, a folder missing or closed),
// else says that the writer failed (an input that does not decode fails here too, lazily: the
// run it belongs to finds it).
void saveToFile(const QString& path, const QString& format, const std::function<void(const vips::VTarget&)>& save) {
    FileWriter file(path);
    bool saved = file.error() == 0;
    if (saved) {
        HAND_OVER(&file);  // to the thread libvips writes on
        try {
            save(TargetFile(file).target());
        } catch (const VError&) {
            vips_error_clear();
            saved = false;
        }
        TAKE_OVER(&file);  // libvips joined its writer before the save returned
        if (!saved) stopIfEnding();  // the end refused its writes
    }
    if (!file.close() || !saved)
        throw WriteError(path, QString("cannot write \"%1\" as %2: %3").arg(path, format, writeFault(file.error(), libraryWriter(format))));
}
}  // namespace

void writeOrRemove(const QString& path, const QString& format, const std::function<void()>& write) {
    try {
        write();
    } catch (const VError&) {
        vips_error_clear();
        // Pixels that the library could not compute (the writes themselves say why they fail): an
        // input that does not decode fails here too, lazily, and the run it belongs to finds it.
        QFile::remove(path);
        throw WriteError(path, QString("cannot write \"%1\" as %2: %3").arg(path, format, writeFault(0, libraryWriter(format))));
    } catch (const ImageError&) {
        QFile::remove(path);
        throw;
    } catch (const ProgramEnding&) {
        QFile::remove(path);
        throw;
    }
    requireOutput(path, "cannot write " + format);
}

namespace {
// Refuses (WriteError naming path) a picture of width x height whose side passes what a file of
// format holds.
void checkSides(const QString& path, const QString& format, long long limit, long long width, long long height) {
    if (width <= limit && height <= limit) return;
    throw WriteError(path, QString("cannot write \"%1\" as %2: its sides are at most %3 pixels, the picture is %4 x %5")
                               .arg(path, format, QString::number(limit), QString::number(width), QString::number(height)));
}
}  // namespace

void checkWebpSize(const QString& path, long long width, long long height) {
    checkSides(path, "WebP", WEBP_MAX_DIMENSION, width, height);
}

void checkHeifSize(const QString& path, long long width, long long height) {
    checkSides(path, "HEIF", HEIF_MAX_SIDE, width, height);
}

namespace {
// WebP bytes without their EXIF and XMP chunks, the orientation that the EXIF gave (when not 1) in
// a fresh EXIF chunk that holds nothing else; the same bytes when they have neither; "" when
// libwebp does not read them as WebP.
QByteArray webpWithoutMetadata(const QByteArray& webp) {
    const WebPData data{reinterpret_cast<const uint8_t*>(webp.constData()), size_t(webp.size())};
    const std::unique_ptr<WebPMux, void (*)(WebPMux*)> mux(WebPMuxCreate(&data, 0), WebPMuxDelete);
    if (!mux) return {};
    WebPData chunk;
    const bool exif = WebPMuxGetChunk(mux.get(), "EXIF", &chunk) == WEBP_MUX_OK;
    const QByteArray orientation = exif ? orientationOnlyExif(exifOrientation(chunk.bytes, chunk.size)) : QByteArray();
    const bool xmp = WebPMuxGetChunk(mux.get(), "XMP ", &chunk) == WEBP_MUX_OK;
    if (!exif && !xmp) return webp;
    WebPMuxDeleteChunk(mux.get(), "EXIF");
    WebPMuxDeleteChunk(mux.get(), "XMP ");
    const WebPData fresh{reinterpret_cast<const uint8_t*>(orientation.constData()), size_t(orientation.size())};
    if (!orientation.isEmpty() && WebPMuxSetChunk(mux.get(), "EXIF", &fresh, 1) != WEBP_MUX_OK) return {};
    WebPData assembled;
    WebPDataInit(&assembled);
    if (WebPMuxAssemble(mux.get(), &assembled) != WEBP_MUX_OK) return {};
    const QByteArray bytes(reinterpret_cast<const char*>(assembled.bytes), qsizetype(assembled.size));
    WebPDataClear(&assembled);
    return bytes;
}
}  // namespace

namespace {
// The time ExifTool has to copy a file without its metadata: it reads and writes it once, a minute
// for a TIFF of a gigabyte on a slow disk.
constexpr int DELETING_METADATA_LIMIT_MS = 60 * 1000;

// Whether the TIFF or HEIF at path holds metadata, as its own library reads it.
bool holdsMetadata(const QString& format, const QString& path) {
    return format == "TIFF" ? tiffHoldsMetadata(path) : heifHoldsMetadata(path);
}

// Every tag of the TIFF or HEIF at path (an absolute one) deleted by ExifTool in place, but its
// colour profile: a TIFF's EXIF, GPS, XMP, IPTC and Photoshop blocks and the tags of its first
// directory that tell of its source (which "-all=" leaves, since that directory holds the picture's
// own tags too), a HEIF's EXIF and XMP items (left empty). Its coded picture, a TIFF's orientation
// tag and a HEIF's rotation and mirror boxes stay as they are.
// ExifTool writes "<path>_exiftool_tmp" and renames it over path (no "<path>_original" is kept);
// what a run killed at its limit left of it is removed. "" when done, else why not.
QString deletingMetadata(const QString& format, const QString& path) {
    ProcessRun run;
    run.program = EXIFTOOL();
    run.args = QStringList{"-all=", "--ICC_Profile:all"};
    if (format == "TIFF") run.args << "-CommonIFD0=" << "-HostComputer=" << "-DocumentName=" << "-PageName=";
    run.args << "-overwrite_original" << "--" << path;
    run.timeLimitMs = DELETING_METADATA_LIMIT_MS;
    run.partialOutput = path + "_exiftool_tmp";
    const ProcessResult result = runProcess(run);
    QFile::remove(run.partialOutput);
    if (!result.exitedWith(0)) return "ExifTool failed: " + result.failureText();
    if (holdsMetadata(format, path)) return "ExifTool left some of it";
    return {};
}

// The file at source copied to path as it is, a piece at a time.
void copyFile(const QString& source, const QString& path) {
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) throw ImageError(QString("cannot read \"%1\" again: %2").arg(source, in.errorString()));
    FileWriter out(path);
    const bool copied = copyFilePart(in, 0, in.size(), out);
    if (in.error() != QFileDevice::NoError)
        throw ImageError(QString("cannot read \"%1\" again: %2").arg(source, in.errorString()));
    if (!out.close() || !copied) {
        QFile::remove(path);
        throw WriteError(path, QString("cannot write \"%1\": %2").arg(path, writeFault(out.error(), "the copy")));
    }
}

// The bytes of a JPEG or WebP without their metadata (jpegWithoutMetadata, webpWithoutMetadata)
// written at path; "" when written, else why not.
QString writeStripped(const QString& source, const QString& format, const QString& path) {
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) throw ImageError(QString("cannot read \"%1\" again: %2").arg(source, in.errorString()));
    const QByteArray bytes = format == "WEBP" ? webpWithoutMetadata(in.readAll()) : jpegWithoutMetadata(in.readAll());
    if (in.error() != QFileDevice::NoError)
        throw ImageError(QString("cannot read \"%1\" again: %2").arg(source, in.errorString()));
    if (bytes.isEmpty()) return format == "WEBP" ? "libwebp does not read it" : "libjpeg does not read it";
    writeBytes(path, bytes);
    return {};
}
}  // namespace

QString writeWithoutMetadata(const QString& source, const QString& format, const QString& path) {
    if (format == "JPEG" || format == "JPG" || format == "WEBP") return writeStripped(source, format, path);
    if (format == "PNG" || format == "APNG") return writePngWithoutMetadata(source, path);
    if (format == "GIF") return writeGifWithoutMetadata(source, path);
    const bool picturesAlone = format == "BMP" || format == "ICO" || format == "ICNS";
    if (!picturesAlone && format != "TIFF" && format != "HEIF") return "no way is known for " + format;
    copyFile(source, path);
    if (picturesAlone || !holdsMetadata(format, path)) return {};
    const QString why = deletingMetadata(format, QFileInfo(path).absoluteFilePath());
    if (!why.isEmpty()) QFile::remove(path);
    return why;
}

namespace {
QString webpCoderFault(WebPEncodingError error) {
    switch (error) {
    case VP8_ENC_ERROR_OUT_OF_MEMORY:
    case VP8_ENC_ERROR_BITSTREAM_OUT_OF_MEMORY: return "libwebp is out of memory";
    case VP8_ENC_ERROR_PARTITION0_OVERFLOW:
    case VP8_ENC_ERROR_PARTITION_OVERFLOW: return "the coded picture does not fit WebP's partitions";
    case VP8_ENC_ERROR_FILE_TOO_BIG: return "the file would be larger than a WebP file can be";
    default: return QString("libwebp's coder failed (its error %1)").arg(int(error));
    }
}

int writeWebpBytes(const uint8_t* data, size_t size, const WebPPicture* picture) {
    return static_cast<FileWriter*>(picture->custom_ptr)->write(reinterpret_cast<const char*>(data), qint64(size)) ? 1 : 0;
}

// One picture as WebP through libwebp, coded as libvips' writer codes it (its preset, quality,
// effort and alpha quality, so the same coded bytes) and with no metadata: libvips 8.14's writer
// copies the source's EXIF and XMP whatever strip says, and makes up an EXIF chunk for a picture
// that has none. libwebp's progress hook stops the coding once the end has begun, which libvips'
// kill flag does not reach: the picture's pixels are all there before the coding begins.
void saveWebp(const VImage& image, const QString& path, const SaveOptions& options) {
    if (options.quality > 100) fail(QString("no WebP quality is %1: 0 to 100").arg(options.quality));
    const bool alpha = hasAlpha(image) && !isCMYK(image);
    VImage pixels;
    // libvips' WebP and HEIF loaders decode a picture in one call that its kill flag does not reach.
    runUnstoppable([&] { pixels = (alpha ? toRGBA(image) : toRGB(image)).copy_memory(); });
    WebPConfig config;
    WebPPicture picture;
    if (!WebPConfigPreset(&config, WEBP_PRESET_DEFAULT, float(options.quality >= 0 ? options.quality : 75)) ||
        !WebPPictureInit(&picture))
        fail("the WebP library is not the version this program was built with");
    config.method = options.webpEffort6 ? 6 : 4;
    config.alpha_quality = 100;
    picture.width = pixels.width();
    picture.height = pixels.height();
    const std::unique_ptr<WebPPicture, void (*)(WebPPicture*)> owned(&picture, WebPPictureFree);
    const auto* rows = static_cast<const uint8_t*>(pixels.data());
    if (!(alpha ? WebPPictureImportRGBA(&picture, rows, 4 * pixels.width()) : WebPPictureImportRGB(&picture, rows, 3 * pixels.width())))
        throw WriteError(path, QString("cannot write \"%1\" as WebP: libwebp is out of memory").arg(path));
    FileWriter file(path);
    picture.writer = writeWebpBytes;
    picture.custom_ptr = &file;
    picture.progress_hook = [](int, const WebPPicture*) { return ending() ? 0 : 1; };
    const bool coded = file.error() == 0 && WebPEncode(&config, &picture);
    if (picture.error_code == VP8_ENC_ERROR_USER_ABORT) stopIfEnding();  // the only reason it is stopped
    if (!file.close() || !coded)
        throw WriteError(path, QString("cannot write \"%1\" as WebP: %2")
                                   .arg(path, file.error() != 0 ? writeFault(file.error(), "libwebp's writer")
                                                                : webpCoderFault(picture.error_code)));
}
}  // namespace

void save(const VImage& input, const QString& formatName, const QString& path, const SaveOptions& options) {
    const QString format = formatName.toUpper();
    const bool cmyk = isCMYK(input);
    VImage image = input;
    const auto refuse = [&](const QString& message) {
        vips_error_clear();
        throw WriteError(path, message);
    };
    writeOrRemove(path, format, [&] {
        if (format == "JPEG" || format == "JPG") {
            auto o = VImage::option()->set("Q", options.quality >= 0 ? options.quality : 75);
            if (options.optimize) o->set("optimize_coding", true);
            // libjpeg's writer fails on a longer side, saying nothing of why.
            checkSides(path, "JPEG", JPEG_MAX_DIMENSION, image.width(), image.height());
            if (!cmyk && (hasAlpha(image) || layout(image) == "P")) image = toRGB(image);  // onto white
            if (cmyk) {
                image = onlyProfileKept(image);
                o->set("strip", false);
            } else {
                o->set("strip", true);
            }
            saveToFile(path, format, [&](const vips::VTarget& target) { image.jpegsave_target(target, o); });
        } else if (format == "PNG") {
            if (cmyk) refuse(QString("cannot write mode CMYK as PNG to \"%1\"").arg(path));
            // The strongest deflate costs about five times the time for 3 % less: only for the save
            // that asks for the smallest file.
            const int level = options.optimize ? 9 : PNG_LEVEL;
            if (image.get_typeof(PALETTE_FIELD)) return savePalettePng(image, path, level, options.optimize);
            saveToFile(path, format, [&](const vips::VTarget& target) {
                image.pngsave_target(target, VImage::option()
                                                 ->set("strip", true)
                                                 ->set("filter", VIPS_FOREIGN_PNG_FILTER_ALL)
                                                 ->set("compression", level));
            });
        } else if (format == "WEBP") {
            // libvips' writer turns delays of 10 ms or less into 100 ms.
            if (frameCount(image) > 1)
                fail(QString("cannot write the frames of an animation to \"%1\" here: saveFrames writes them").arg(path));
            checkWebpSize(path, image.width(), image.height());
            saveWebp(image, path, options);
        } else if (format == "HEIF") {
            checkHeifSize(path, image.width(), image.height() / frameCount(image));
            if (cmyk) image = toRGB(image);
            auto o = VImage::option()->set("strip", true)->set("compression", VIPS_FOREIGN_HEIF_COMPRESSION_HEVC);
            if (options.quality >= 0) o->set("Q", options.quality);
            // x265 codes each picture in one call, once libvips has every pixel of it.
            runUnstoppable([&] {
                saveToFile(path, format, [&](const vips::VTarget& target) { withoutPaletteMark(image).heifsave_target(target, o); });
            });
        } else if (format == "GIF") {
            fail(QString("cannot write \"%1\" here: saveFrames writes GIF").arg(path));
        } else if (format == "TIFF") {
            if (cmyk) image = onlyProfileKept(image);
            saveToFile(path, format, [&](const vips::VTarget& target) {
                withoutPaletteMark(image).tiffsave_target(target, VImage::option()->set("strip", !cmyk));
            });
        } else if (format == "BMP") {
            QBuffer bmp;
            bmp.open(QIODevice::WriteOnly);
            if (!toQImage(image).save(&bmp, "BMP")) refuse(QString("cannot encode \"%1\" as BMP").arg(path));
            writeBytes(path, bmp.data());
        } else {
            refuse(QString("no writer for the format \"%1\" of \"%2\"").arg(formatName, path));
        }
    });
}

void writeBytes(const QString& path, const QByteArray& bytes) {
    const QString fault = writeAll(path, bytes);
    if (!fault.isEmpty()) throw WriteError(path, QString("cannot write \"%1\": %2").arg(path, fault));
}

}  // namespace vimage
