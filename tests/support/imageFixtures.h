#pragma once
// Real image files for the image tests, made once per test program with libvips, Qt and
// ImageMagick, and the readers that check outputs independently of the writers.
#include <QColor>
#include <QImage>
#include <QMap>
#include <QSize>
#include <QString>
#include <QStringList>

namespace imageFixtures {

// Writes every fixture into dir and returns their paths by name: "jpeg", "jpegGrey", "jpegCmyk",
// "jpegRotated" (60 x 40 stored, orientation 6, left half red), "jpegTruncated", "jpegHollow" (its header
// claims 14000 x 14000 over 64 x 48 pixels of data), "jpegLostRestart" (a restart marker missing),
// "jpegStrayBytes" (64 x 48, two stray bytes before the frame header), "png", "pngRgba"
// (transparent pixels store pure red), "pngGrey", "pngGreyAlpha", "pngPalette", "png16",
// "pngP3" (P3 profile, sRGB colour 200,50,50), "webp", "webpRgba", "webpPalette", "webpAnimated"
// (3 frames), "gif" (3 frames), "tiff" (2 pages), "heic", "bmp", "ico" (16, 32, 48),
// "icns", "svg" (120 x 90), "pngNamedJpg", "big" (600 x 400 PNG), "portrait" (600 x 800 PNG), and
// "gifStill" (one frame), and "pngCut", "gifStillCut", "webpRgbaCut": those files cut short inside
// their pixel data; "pngHeaderCut" (cut inside its header), "pngDamaged" (compressed rows
// overwritten); palette PNGs "pngPaletteAlpha" (256 colours with transparency), "pngPalette4",
// "pngPalette1" (bit depths 4 and 1), "pngPaletteInterlaced"; "gifColours8", "gifColours16",
// "gifColours32", "gifColours64" (GIFs of that many colours, palettes of 3, 4, 5 and 6 bits).
struct Files {
    QString dir;
    QString operator[](const QString& name) const { return dir + "/" + names.value(name); }
    QMap<QString, QString> names;
};
Files make(const QString& dir);

// What ImageMagick's identify says, with a -format text such as "%m %w %h %[channels]".
QString identify(const QString& path, const QString& format, int frame = -1);
// Reads with Qt (format by content).
QImage readQt(const QString& path);
QByteArray readBytes(const QString& path);
// PNG colour type from the IHDR (0 grey, 2 RGB, 3 palette, 4 grey+alpha, 6 RGBA), -1 if not PNG.
int pngColorType(const QString& path);
// Bits per sample (per index in a palette PNG) from the IHDR, -1 if not PNG.
int pngBitDepth(const QString& path);
bool pngHasChunk(const QString& path, const char* type);
// The data of a PNG's first chunk of that type, walked chunk by chunk; empty when it has none.
QByteArray pngChunk(const QString& path, const char* type);
// Components of a JPEG's frame header (1 grey, 3 colour, 4 CMYK), -1 if none.
int jpegComponents(const QString& path);
// Colour of one pixel as read by Qt.
QColor pixelAt(const QString& path, int x, int y);
// Every frame of an animation as Pillow composes it (Debian's python3-pil), 8-bit RGBA, stacked top
// to bottom in a PNG at stripPath; "" when done, else what went wrong.
QString framesByPillow(const QString& path, const QString& stripPath);

}  // namespace imageFixtures
