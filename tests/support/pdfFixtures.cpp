#include "support/pdfFixtures.h"

#include "support/testSupport.h"

#include <QImage>
#include <QProcess>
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
    cairo_surface_finish(surface);
    cairo_surface_destroy(surface);
}

QColor pageColour(const QString& pdfPath, int page) {
    QTemporaryDir dir;
    const QString root = dir.filePath("page");
    QProcess::execute(testSupport::binaryDir() + "/plugins/poppler/pdftoppm",
                      {"-png", "-r", "10", "-singlefile", "-f", QString::number(page), "-l", QString::number(page),
                       pdfPath, root});
    const QImage image(root + ".png");
    if (image.isNull()) return QColor();
    return image.pixelColor(image.width() / 2, image.height() / 2);
}

bool near(const QColor& a, const QColor& b, int tolerance) {
    return a.isValid() && b.isValid() && std::abs(a.red() - b.red()) <= tolerance &&
           std::abs(a.green() - b.green()) <= tolerance && std::abs(a.blue() - b.blue()) <= tolerance;
}
}  // namespace pdfFixtures
