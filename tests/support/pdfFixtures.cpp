/*
 * Draws PDF files with cairo and turns a page back into one colour by rendering it with pdftoppm,
 * so that a test can compare what was drawn with what a reader of the file sees. Pages are painted
 * one after another on a single context, each ended by cairo_show_page. Rendering may shift a
 * colour a little or fail, so colours are compared with a tolerance and a failed render is an
 * invalid colour.
 */
#include "support/pdfFixtures.h"

#include "support/testSupport.h"

#include <QImage>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <cairo-pdf.h>
#include <cairo.h>

#include <cstdlib>

namespace pdfFixtures {
void writePdf(const QString& path, const QList<QColor>& pages, const QString& title) {
    cairo_surface_t* surface = cairo_pdf_surface_create(path.toUtf8().constData(), 72, 72);
    if (!title.isEmpty()) cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_TITLE, title.toUtf8().constData());
    cairo_t* cr = cairo_create(surface);
    for (const QColor& colour : pages) {
        cairo_set_source_rgb(cr, colour.redF(), colour.greenF(), colour.blueF());
        cairo_paint(cr);
        cairo_show_page(cr);
    }
    cairo_destroy(cr);
    // Finishing the surface writes the end of the PDF; the file is not complete before this.
    cairo_surface_finish(surface);
    cairo_surface_destroy(surface);
}

void writeNoisyPdf(const QString& path, int count) {
    constexpr double A4_WIDTH = 595, A4_HEIGHT = 842;
    cairo_surface_t* noise = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 600, 850);
    unsigned char* pixels = cairo_image_surface_get_data(noise);
    const int stride = cairo_image_surface_get_stride(noise);
    // The fixed seed gives the same noise in each run.
    QRandomGenerator random(7);
    for (int y = 0; y < 850; ++y) {
        // Rows are stride bytes apart, which cairo may make more than the 600 * 4 bytes of pixels.
        auto* line = reinterpret_cast<quint32*>(pixels + y * stride);
        for (int x = 0; x < 600; ++x) line[x] = random.generate();
    }
    // cairo must be told that the pixels were changed behind its back.
    cairo_surface_mark_dirty(noise);
    cairo_surface_t* surface = cairo_pdf_surface_create(path.toUtf8().constData(), A4_WIDTH, A4_HEIGHT);
    cairo_t* cr = cairo_create(surface);
    // Shrinks the 600 x 850 picture to exactly one page. Set once, since the scale outlasts
    // cairo_show_page.
    cairo_scale(cr, A4_WIDTH / 600, A4_HEIGHT / 850);
    for (int page = 0; page < count; ++page) {
        cairo_set_source_surface(cr, noise, 0, 0);
        cairo_paint(cr);
        cairo_show_page(cr);
    }
    cairo_destroy(cr);
    cairo_surface_finish(surface);
    cairo_surface_destroy(surface);
    cairo_surface_destroy(noise);
}

QColor pageColour(const QString& pdfPath, int page) {
    QTemporaryDir dir;
    const QString root = dir.filePath("page");
    // With -singlefile the output is named root.png with no page number. At 10 dpi a 72 point page
    // is 10 x 10 pixels, and its pixel (5, 5) is read.
    QProcess::execute(testSupport::binaryDir() + "/plugins/poppler/pdftoppm",
                      {"-png", "-r", "10", "-singlefile", "-f", QString::number(page), "-l", QString::number(page),
                       pdfPath, root});
    const QImage image(root + ".png");
    if (image.isNull()) return QColor();
    return image.pixelColor(image.width() / 2, image.height() / 2);
}

// Each channel is compared by itself: with tolerance 24, red 200 matches 224 but not 225. An
// invalid colour is near nothing, so two failed renders do not count as equal.
bool near(const QColor& a, const QColor& b, int tolerance) {
    return a.isValid() && b.isValid() && std::abs(a.red() - b.red()) <= tolerance &&
           std::abs(a.green() - b.green()) <= tolerance && std::abs(a.blue() - b.blue()) <= tolerance;
}
}  // namespace pdfFixtures
