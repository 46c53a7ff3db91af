#pragma once
// PDF fixtures: pages of plain colours made with cairo, and their colours read back through the
// real pdftoppm.
#include <QColor>
#include <QList>
#include <QString>

namespace pdfFixtures {
// One 72 x 72 point page per colour, filled with it; the Title set when given.
void writePdf(const QString& path, const QList<QColor>& pages, const QString& title = QString());
// count A4 pages of noise (a photograph as far as rendering and compression are concerned): a
// page export of seconds at 200 dpi.
void writeNoisyPdf(const QString& path, int count);
// The colour in the middle of the page (1-based), rendered by Poppler's pdftoppm.
QColor pageColour(const QString& pdfPath, int page);
// Whether two colours are equal within the rounding of a JPEG or a render.
bool near(const QColor& a, const QColor& b, int tolerance = 24);
}  // namespace pdfFixtures
