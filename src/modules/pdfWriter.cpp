// Images as the pages of one PDF through cairo's PDF surface (pdfWriter.h).
#include "modules/imaging/vimage.h"  // vips before Qt

#include "modules/pdfWriter.h"

#include "modules/imaging/apngFiles.h"
#include "modules/imaging/containers.h"
#include "modules/ground/ending.h"
#include "modules/functions.h"
#include "modules/codecs/jpegDecoder.h"
#include "modules/outputs/outputFile.h"

#include <QFile>

#include <cairo-pdf.h>
#include <cairo.h>

#include <cstring>
#include <memory>
#include <optional>

using vips::VImage;

namespace vimage {

namespace {
struct SurfaceDeleter {
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct ContextDeleter {
    void operator()(cairo_t* c) const { cairo_destroy(c); }
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;
using Context = std::unique_ptr<cairo_t, ContextDeleter>;

// A one-pixel surface that carries the JPEG file itself. The PDF image takes its size from the
// JPEG; the caller scales the pixel to the page. A full-size surface would be copied by cairo
// for nothing, since its pixels are never read.
Surface jpegSurface(const QByteArray& bytes, const QString& path) {
    Surface surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1, 1));
    auto* data = static_cast<unsigned char*>(malloc(size_t(bytes.size())));
    if (!data) throw ImageError("out of memory");
    std::memcpy(data, bytes.constData(), size_t(bytes.size()));
    if (cairo_surface_set_mime_data(surface.get(), CAIRO_MIME_TYPE_JPEG, data, (unsigned long)bytes.size(), free, data) !=
        CAIRO_STATUS_SUCCESS) {
        free(data);
        throw ImageError(QString("cannot embed \"%1\"").arg(path));
    }
    return surface;
}

// Where the one pixel of a JPEG surface goes on a w x h page: onto the whole page, turned or
// mirrored as EXIF orientation 2 to 8 asks of the stored picture, so that the page shows what a
// viewer shows and the JPEG data stays as it is.
cairo_matrix_t jpegPlacement(int orientation, int w, int h) {
    cairo_matrix_t m;
    switch (orientation) {
        case 2: cairo_matrix_init(&m, -w, 0, 0, h, w, 0); break;   // mirrored left to right
        case 3: cairo_matrix_init(&m, -w, 0, 0, -h, w, h); break;  // turned half round
        case 4: cairo_matrix_init(&m, w, 0, 0, -h, 0, h); break;   // mirrored top to bottom
        case 5: cairo_matrix_init(&m, 0, h, w, 0, 0, 0); break;    // rows become columns
        case 6: cairo_matrix_init(&m, 0, h, -w, 0, w, 0); break;   // turned clockwise
        case 7: cairo_matrix_init(&m, 0, -h, -w, 0, w, h); break;  // rows become columns, turned half round
        case 8: cairo_matrix_init(&m, 0, -h, w, 0, 0, h); break;   // turned anticlockwise
        default: cairo_matrix_init_scale(&m, w, h);
    }
    return m;
}

// The PDF's file, which cairo writes through write(): cairo's own file writer drops the system's
// reason of a failed write ("error while writing to output stream"), which the file keeps
// (FileWriter). Buffered as the library's own is: the PDF comes in many small pieces.
class PdfFile {
public:
    explicit PdfFile(const QString& path) : path_(path) {}
    PdfFile(const PdfFile&) = delete;
    PdfFile& operator=(const PdfFile&) = delete;

    bool open() {
        file_.emplace(path_);
        return file_->error() == 0;
    }
    // True once open made the file.
    bool created() const { return file_ && file_->descriptor() >= 0; }
    // Writes what is buffered and closes the file; false when any write failed.
    bool close() {
        if (!file_) return true;
        flush();
        return file_->close();
    }
    static cairo_status_t write(void* closure, const unsigned char* data, unsigned int length) {
        auto* file = static_cast<PdfFile*>(closure);
        file->buffer_.append(reinterpret_cast<const char*>(data), qsizetype(length));
        if (file->buffer_.size() >= BUFFER_BYTES) file->flush();
        return file->failed() ? CAIRO_STATUS_WRITE_ERROR : CAIRO_STATUS_SUCCESS;
    }
    // A failed write, in the system's words.
    WriteError failure() const {
        return WriteError(path_, QString("cannot write \"%1\": %2").arg(path_, writeFault(file_ ? file_->error() : 0, "cairo's PDF writer")));
    }
    bool failed() const { return file_ && file_->error() != 0; }

private:
    static constexpr qsizetype BUFFER_BYTES = 64 * 1024;

    void flush() {
        file_->write(buffer_.constData(), buffer_.size());
        buffer_.resize(0);  // keeps its room
    }

    QString path_;
    QByteArray buffer_;
    std::optional<FileWriter> file_;
};

Surface pixelSurface(const VImage& frame) {
    const bool alpha = hasAlpha(frame);
    const VImage image = alpha ? toRGBA(frame) : toRGB(frame);
    const int w = image.width(), h = image.height(), bands = image.bands();
    size_t size = 0;
    auto* pixels = static_cast<unsigned char*>(image.write_to_memory(&size));
    Surface surface(cairo_image_surface_create(alpha ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24, w, h));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) {
        g_free(pixels);
        throw ImageError(QString("cannot make a %1 x %2 page").arg(w).arg(h));
    }
    cairo_surface_flush(surface.get());
    unsigned char* target = cairo_image_surface_get_data(surface.get());
    const int stride = cairo_image_surface_get_stride(surface.get());
    for (int y = 0; y < h; ++y) {
        const unsigned char* src = pixels + size_t(y) * w * bands;
        auto* dst = reinterpret_cast<uint32_t*>(target + size_t(y) * stride);
        for (int x = 0; x < w; ++x, src += bands) {
            uint32_t r = src[0], g = src[1], b = src[2], a = alpha ? src[3] : 255;
            if (alpha && a != 255) {  // cairo keeps premultiplied colour
                r = (r * a + 127) / 255;
                g = (g * a + 127) / 255;
                b = (b * a + 127) / 255;
            }
            dst[x] = (a << 24) | (r << 16) | (g << 8) | b;
        }
    }
    g_free(pixels);
    cairo_surface_mark_dirty(surface.get());
    return surface;
}
}  // namespace

void writeImagesPdf(const QStringList& inPaths, const QString& outPath) {
    if (inPaths.isEmpty()) throw ImageError("no images to write");
    PdfFile output(outPath);
    Surface pdf;
    Context cr;
    auto removeOutput = [&] {
        cr.reset();
        if (pdf) cairo_surface_finish(pdf.get());
        pdf.reset();
        output.close();
        if (output.created()) QFile::remove(outPath);
    };
    auto fail = [&](const QString& message) {
        removeOutput();
        throw ImageError(message);
    };
    // A write the system refused is the output's failure, not a page's.
    auto failWrite = [&] {
        removeOutput();
        throw output.failure();
    };
    QString reading;  // the input whose pixels are decoded, for the library's failures
    try {
        for (const QString& path : inPaths) {
            reading = path;
            // One page per frame of every animation; libvips' PNG loader sees only an APNG's picture.
            const bool apng = isApng(path);
            const Image first = apng ? openAnimation(path) : open(path);
            const int pages = apng ? frameCount(first.pixels) : first.pages;
            if (pages > 1) logInfo(QString("Images to PDF: \"%1\" has %2 frames, one page each").arg(path).arg(pages));
            for (int page = 0; page < pages; ++page) {
                stopIfEnding();
                const VImage pixels =
                    apng ? frameAt(first.pixels, page) : (page == 0 ? first.pixels : open(path, page).pixels);
                const int w = pixels.width(), h = pixels.height();
                QByteArray jpeg;
                int orientation = 1;
                // The JPEG itself when its numbers mean what they say: no CMYK, no other colour space
                // than sRGB (a PDF viewer reads them as plain RGB); its data must decode whole, and
                // libvips never decodes it here. A turn is the page's drawing.
                if (first.format == "JPEG" && pages == 1 && layout(pixels) != "CMYK" && coloursAreSrgb(path)) {
                    requireWholeJpegData(path);
                    QFile file(path);
                    if (file.open(QIODevice::ReadOnly)) jpeg = file.readAll();
                    if (first.rotated) orientation = header(path).orientation;
                }
                const bool passThrough = !jpeg.isEmpty();
                Surface source = passThrough ? jpegSurface(jpeg, path) : pixelSurface(pixels);
                if (!pdf) {
                    if (!output.open()) failWrite();
                    pdf.reset(cairo_pdf_surface_create_for_stream(&PdfFile::write, &output, w, h));
                    if (output.failed()) failWrite();
                    if (cairo_surface_status(pdf.get()) != CAIRO_STATUS_SUCCESS)
                        fail(QString("cannot create \"%1\"").arg(outPath));
                    cr.reset(cairo_create(pdf.get()));
                } else {
                    cairo_pdf_surface_set_size(pdf.get(), w, h);
                }
                cairo_save(cr.get());
                if (passThrough) {
                    const cairo_matrix_t placement = jpegPlacement(orientation, w, h);
                    cairo_transform(cr.get(), &placement);
                }
                cairo_set_source_surface(cr.get(), source.get(), 0, 0);
                cairo_paint(cr.get());
                cairo_restore(cr.get());
                cairo_show_page(cr.get());
                if (output.failed()) failWrite();
                if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS)
                    fail(QString("cannot write the page of \"%1\": %2").arg(path, cairo_status_to_string(cairo_status(cr.get()))));
            }
        }
    } catch (const ImageError&) {
        removeOutput();
        throw;
    } catch (const ProgramEnding&) {
        removeOutput();
        throw;
    } catch (const vips::VError&) {
        // A damaged input is named by the run's check of its inputs (runUnderJpegRule).
        fail(QString("cannot read the pixels of \"%1\" for \"%2\"").arg(reading, outPath));
    }
    cr.reset();
    cairo_surface_finish(pdf.get());
    const cairo_status_t status = cairo_surface_status(pdf.get());
    pdf.reset();
    if (!output.close()) failWrite();
    if (status != CAIRO_STATUS_SUCCESS)
        fail(QString("cannot write \"%1\": %2").arg(outPath, cairo_status_to_string(status)));
    requireOutput(outPath, "cannot write PDF");
}

}  // namespace vimage
