#pragma once
// A small layer over libvips: opening a file (format name, layout, orientation and colour profile
// settled), the layout conversions the image operations need, exact resizes and saving the formats
// libvips writes (the icon and animation containers are written by containers.h, on top of this).
// Every failure throws ImageError with a message built from the operation and the path, and a reason
// of this call's own: a decoder's (libjpeg, libpng), the system's, or plain words. Never text from
// libvips' process-wide error buffer, which every thread shares and libvips' own worker threads
// write to: nothing in it can be told to be this job's.
#include <vips/vips8>

#include "modules/codecs/imageErrors.h"
#include "modules/outputs/outcome.h"

#include <QSize>
#include <QString>

#include <functional>
#include <stdexcept>
#include <vector>

namespace vimage {

// Starts libvips once for the process (idempotent, thread-safe), with IMAGE_LIBRARY_WORKERS
// threads per image.
void init();
// True once init has set the library up (its per-thread state exists only then).
bool initialised();

// Refuses (ImageError, the limit's one refusal: pixelLimitRefusal) an image of path that has more
// than IMAGE_PIXEL_LIMIT pixels (as its header gives them, or as a decode would make them), every
// frame counted.
void checkPixelLimit(const QString& path, long long width, long long height, long long frames = 1);
// The same limit for what an operation would write to path: frames of width x height, all counted.
void checkOutputPixelLimit(const QString& path, long long width, long long height, long long frames = 1);

struct Image {
    vips::VImage pixels;  // one frame, or every frame of an animation as a strip (see frameCount)
    QString format;  // "JPEG", "PNG", "WEBP", "GIF", "BMP", "TIFF", "ICO", "ICNS", "HEIF", "SVG" (drawn)
    QString path;
    int pages = 1;   // frames in the file
    bool rotated = false;  // EXIF orientation was applied to the pixels
};

// Format name by content: the ICO, ICNS and BMP magic bytes, else the loader libvips picks ("SVG" for
// a drawing, plain or gzipped); "" when neither knows the file.
QString detectFormat(const QString& path);

// Opens one frame of the file, EXIF orientation applied, an embedded profile converted to sRGB
// (CMYK keeps its profile). Pixels are decoded lazily; truncated data fails when they are read,
// and a JPEG whose data is damaged (the rule of jpegDecoder.h) fails here, or inside
// runUnderJpegRule when its pixels are read. A frame of more than IMAGE_PIXEL_LIMIT pixels is
// refused before anything is decoded.
Image open(const QString& path, int page = 0);
// Every entry of an ICO or ICNS file as Qt's readers decode it, 8-bit RGBA in memory, largest
// first, one per size (the deepest where several share one); each refused over IMAGE_PIXEL_LIMIT.
std::vector<vips::VImage> iconEntries(const QString& path);
// Runs work, which opens its inputs with the functions above, with the rule of jpegDecoder.h for
// JPEG inputs at no cost on healthy files: libvips decodes them failing on every libjpeg warning,
// and only when work then fails is each file it opened through libvips checked (requireWholeData).
// Damaged data fails with that file's own reason, whatever failed first (libvips decodes lazily,
// so a damaged input usually fails the write); when a JPEG had only harmless warnings work runs
// again with those JPEGs decoded leniently, failing only when the file ends early; when every input
// is whole the failure is work's own. work must be safe to repeat: it writes its output into place.
// Outside such a run, open() checks each JPEG before libvips decodes it (a decode at an eighth of
// the size).
// Throws ImageError naming the file and libjpeg's reason when its pixel data is missing or corrupt
// by the rule of jpegDecoder.h: a decode at an eighth of the size, which reads all of the data at a
// fraction of a full decode's cost (a multi-scan file over the pixel limit is refused: it keeps all
// of its coefficients while it decodes, at any scale).
void requireWholeJpegData(const QString& path);
void runUnderJpegRule(const std::function<void()>& work);
// Throws ImageError naming the file and why its data does not decode, in this call's own words:
// JPEG by the rule of jpegDecoder.h, PNG with libpng's reason, GIF, WebP, TIFF and HEIF decoded by
// libvips on this thread (with plain words: libvips' reason goes to the shared buffer); files read
// through Qt, drawings, unknown files and files over the pixel limit are not looked at. For failure
// paths: it decodes the file.
void requireWholeData(const QString& path);
// A page number that stands for every page (every frame) of a file that has pages.
constexpr int ALL_PAGES = -1;
// True when libvips decodes the page (ALL_PAGES: every page) of a file in format ("" when unknown)
// to its last row on the calling thread, strip by strip, failing where the data ends early: the
// answer is this call's own, where libvips' thread pool sometimes reports success for a JPEG cut
// short (its reason is not: that goes to the shared buffer, which this clears).
bool decodesOnThisThread(const QString& path, const QString& format, int page = 0);
// As open, and an SVG drawn by drawSvg: for the operations where an SVG is an accepted input.
Image openOrDraw(const QString& path);
// Every frame of an animated GIF or WebP as one strip, frames stacked top to bottom as libvips keeps
// an animation: "page-height" (a frame's height), "delay" (milliseconds per frame) and "loop" (plays,
// 0 endless), which its GIF and WebP writers write back; every top-level picture of a HEIF in the
// same way when they share one size (else its first, with pages saying how many it holds). The
// pixel limit counts every frame. Any other file as openOrDraw (containers.h reads an APNG's frames).
Image openAllPages(const QString& path);

// Every top-level picture of a HEIF that openAllPages opened, each at its own size (the first
// as image holds it, the others opened as open does, lazily).
std::vector<vips::VImage> heifPictures(const Image& image);

// Animation strips: frames in the image (1 for a picture), one frame (or the first) as a picture
// of its own, each frame's delay in milliseconds (DEFAULT_FRAME_DELAY where the strip names none),
// and a change made to each frame on its own (a resize, a turn), the strip rebuilt in memory.
constexpr int DEFAULT_FRAME_DELAY = 100;
int frameCount(const vips::VImage& image);
vips::VImage frameAt(const vips::VImage& image, int index);
vips::VImage firstFrame(const vips::VImage& image);
std::vector<int> frameDelays(const vips::VImage& image);
vips::VImage eachFrame(const vips::VImage& image, const std::function<vips::VImage(const vips::VImage&)>& change);
// A delay of ticks / perSecond seconds as GIF stores it: the nearest hundredth of a second, at
// least one for a delay that is not 0 (players show 0 as 100 ms); more than GIF's 65,535 is the
// caller's to refuse.
quint64 gifHundredths(quint64 ticks, quint64 perSecond);
// The formats whose writers keep every frame of an animation: "GIF" (save, below), "WEBP" and
// "APNG" (containers.h: saveFrames).
bool holdsFrames(const QString& format);
// The one way an SVG is drawn: by librsvg from the file's bytes in memory, so no external resource
// (another local picture, a URL) is ever read; at the size the file gives, or as its preview within
// box when that is valid (drawn at the preview's own size, previewFit), 8-bit sRGB with alpha, its
// size read in the same run. A drawing of more than
// IMAGE_PIXEL_LIMIT pixels is refused before it is drawn. The drawing is made before this returns,
// whole in one call, by the program's SVG drawer (SVG_DRAWER) in a process of its own, into memory
// shared with it (no file): one that runs past SVG_DRAWING_LIMIT_MS is ended and fails saying so,
// and the program's end ends it too (ProgramEnding). The failures give librsvg's own words.
vips::VImage drawSvg(const QString& path, const QSize& box = {});
struct Header {
    QString format;
    QSize size;            // as open() would give it, orientation applied
    bool cmyk = false;
    bool profile = false;  // an embedded colour profile
    int orientation = 1;   // EXIF orientation, 1 to 8
};
// Format, size and colour facts from one read of the header; no pixels are decoded (an SVG is not
// drawn: its size is read by the SVG drawer, within the drawing's time limit).
Header header(const QString& path);
// True when the file's colour numbers are sRGB as they stand: it embeds no colour profile, or an
// RGB one that maps colours onto themselves (an sRGB profile by whatever name).
bool coloursAreSrgb(const QString& path);

// An embedded colour profile turned into sRGB numbers and dropped (grey stays grey, a broken profile
// leaves the numbers as they are); CMYK keeps its profile.
vips::VImage profileApplied(const vips::VImage& image);

// "RGB", "RGBA", "L", "LA", "P", "CMYK" or "other".
QString layout(const vips::VImage& image);
bool hasAlpha(const vips::VImage& image);

// 8-bit sRGB, alpha flattened onto white.
vips::VImage toRGB(const vips::VImage& image);
// 8-bit sRGB with an alpha channel (opaque where the image had none).
vips::VImage toRGBA(const vips::VImage& image);
// Alpha composed onto white; keeps grey as grey.
vips::VImage flattenWhite(const vips::VImage& image);
// The image marked as a palette image, so that PNG saves quantise it to at most 256 colours.
vips::VImage asPalette(const vips::VImage& image);
// Exactly width x height with the Lanczos (or bicubic) kernel, premultiplied when there is alpha.
vips::VImage resizeExact(const vips::VImage& image, int width, int height,
                         VipsKernel kernel = VIPS_KERNEL_LANCZOS3);
// The largest size of the same proportions inside the box, never enlarged, at least 1 x 1.
vips::VImage shrinkToFit(const vips::VImage& image, int boxWidth, int boxHeight);

struct SaveOptions {
    // The smallest encoding: optimised entropy coding for JPEG, the strongest deflate for PNG.
    // Without it PNG is deflated at the level that keeps close to Pillow's bytes (both with
    // adaptive row filters), the other writers take the library's defaults.
    bool optimize = false;
    int quality = -1;  // -1: the writer's default
    bool webpEffort6 = false;
};

// Format name from an output extension ("" when no writer exists for it; "ICO" and "ICNS" are
// written by the container writers).
QString formatForExtension(const QString& path);
// Writes the image in one of the formats libvips writes ("JPEG", "PNG", "WEBP", "HEIF", "TIFF",
// "BMP"); on failure removes what was written and throws WriteError with the system's reason where
// it has one (a missing folder, a full device). Succeeds only with a non-empty file at path. An
// animation strip of several frames is refused as WebP, and GIF is refused: every GIF, of one
// picture or many, goes through the one GIF writer (containers.h: saveFrames).
void save(const vips::VImage& image, const QString& format, const QString& path,
          const SaveOptions& options = {});
// Writes pictures (of any sizes) as the top-level pictures of a HEIF through libheif, which keeps
// each at its own size, coded as save() codes a HEIF (options.quality); the same promise as save.
void saveHeifPictures(const std::vector<vips::VImage>& pictures, const QString& path, const SaveOptions& options = {});
// Refuses (WriteError naming path) a picture of width x height that no WebP file holds: WebP's
// sides are at most 16383 pixels.
void checkWebpSize(const QString& path, long long width, long long height);
// The longest side of a HEIF picture that libheif reads: its security limit, which every reader
// built on it keeps (the coder writes larger ones that nothing opens).
constexpr int HEIF_MAX_SIDE = 16384;
// Refuses (WriteError naming path and the limit) a HEIF picture of width x height beyond it.
void checkHeifSize(const QString& path, long long width, long long height);
// WebP bytes without their EXIF and XMP chunks (the same bytes when they have none); "" when
// libwebp does not read them as WebP.
QByteArray webpWithoutMetadata(const QByteArray& webp);
// Runs write, which writes path in format (a writer of this layer or of containers.h): a library
// failure becomes a WriteError whose reason is the system's where it has one (a folder missing or
// closed, a full device), never libvips' shared error buffer; any failure removes what was
// written; success needs a non-empty file at path.
void writeOrRemove(const QString& path, const QString& format, const std::function<void()>& write);

struct PalettePng;
// The colours of an 8-bit RGB or RGBA picture in memory as a palette record (pngFile.h), when it
// has at most 256 of them, every fully transparent pixel counting as one (of colour 0): the entries
// with transparency first, each kind in the order of its first pixel, at the least depth that holds
// them; false when it has more.
bool exactPalette(const vips::VImage& pixels, PalettePng& png);

// The pixels of image (one frame of it, unchanged) written to path as a PNG with the file's own
// palette, transparency and indices, which a save of its pixels would number or quantise anew: a
// palette PNG opened as it stands (one frame, not turned, no colour profile), or a GIF's first
// picture where a PNG holds it so. False, with nothing written, for any other image.
bool savePaletteAsItStands(const Image& image, const vips::VImage& pixels, const QString& path);

// A small image ("JPEG" or "PNG" as save() writes it, no metadata) as bytes: previews, icon entries
// and animation frames, which a write to memory makes several milliseconds faster than one to a
// file. Of the options only optimize is read (PNG's strongest deflate).
QByteArray encode(const vips::VImage& image, const QString& format, const SaveOptions& options = {});
// PNG bytes of an 8-bit image for icon entries (no pHYs chunk, no metadata).
QByteArray pngBytes(const vips::VImage& image);
// Writes bytes to a file; on failure removes what was written and throws WriteError with the
// system's reason.
void writeBytes(const QString& path, const QByteArray& bytes);
// Drops every chunk of the given type from PNG bytes.
QByteArray dropPngChunks(const QByteArray& png, const char type[4]);

// Checks that a written file exists and is not empty; removes it and throws WriteError otherwise.
void requireOutput(const QString& path, const QString& what);

}  // namespace vimage
