// Images to an animation through ImageMagick: the frames fitted to one size, with their delays and loops (images.h).
#include "modules/imaging/vimage.h"  // vips before Qt

#include "modules/imaging/apngFiles.h"
#include "modules/imaging/gifWriter.h"
#include "modules/imaging/webpAnimation.h"
#include "modules/ground/ending.h"
#include "modules/functions.h"
#include "modules/images.h"
#include "modules/codecs/jpegDecoder.h"
#include "modules/outputs/outputFile.h"
#include "modules/programs/process.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <mutex>

using vimage::ImageError;

namespace {
constexpr int ANIMATION_LIMIT_MS = 1800 * 1000;

// The frame size as whole numbers; one whose pixels pass the limit is refused before anything runs.
QSize frameSize(const Options& option) {
    const QString width = option.value("width").toString(), height = option.value("height").toString();
    bool wide = false, high = false;
    const long long w = width.toLongLong(&wide), h = height.toLongLong(&high);
    if (!wide || !high || w < 1 || h < 1)
        throw ImageError("the frame size \"" + width + "x" + height + "\" is not two whole numbers of at least 1");
    if (const QString refusal = pixelLimitRefusal("the frame size", w, h); !refusal.isEmpty()) throw ImageError(refusal);
    return QSize(int(w), int(h));
}

// ImageMagick's limits on the pictures it reads and the frames it makes, from its own policy
// (Debian's policy.xml: 16KP a side, 128MP in all); 0 where it sets none.
struct MagickLimits {
    long long width = 0, height = 0, area = 0;
};

// A limit as ImageMagick lists it ("16KP", "128MP", "1GiB", "16000", "unlimited"): a unit of
// pixels or bytes after a decimal or binary prefix. 0 for none.
long long magickLimitValue(const QString& text) {
    QString number = text.trimmed();
    if (number.endsWith('P') || number.endsWith('B')) number.chop(1);
    const bool binary = number.endsWith('i');
    if (binary) number.chop(1);
    const int power = number.isEmpty() ? -1 : QString("KMGTPE").indexOf(number.back()) + 1;  // 0: none
    if (power > 0) number.chop(1);
    bool ok = false;
    const double value = number.toDouble(&ok);
    if (!ok || value < 0) return 0;
    return static_cast<long long>(value * std::pow(binary ? 1024.0 : 1000.0, std::max(power, 0)));
}

// Asked of ImageMagick ("-list resource") once per program, its temporary files in folder; none
// when it does not answer (the run then says what is wrong).
MagickLimits magickLimits(const QString& folder) {
    static std::mutex lock;
    static QMap<QString, MagickLimits> known;  // by program, which tests may point elsewhere
    const QString program = MAGICK();
    const std::lock_guard<std::mutex> guard(lock);
    if (known.contains(program)) return known[program];
    ProcessRun run;
    run.program = program;
    run.args = QStringList{"-list", "resource"};
    run.out = ProcessRun::Output::Collect;
    run.timeLimitMs = 30000;
    run.environment.insert("MAGICK_TEMPORARY_PATH", folder);
    const ProcessResult result = runProcess(run);
    MagickLimits limits;
    if (result.exitedWith(0)) {
        for (const QString& line : QString::fromUtf8(result.out).split('\n')) {
            const QString key = line.section(':', 0, 0).trimmed(), value = line.section(':', 1).trimmed();
            if (key == "Width") limits.width = magickLimitValue(value);
            else if (key == "Height") limits.height = magickLimitValue(value);
            else if (key == "Area") limits.area = magickLimitValue(value);
        }
        known.insert(program, limits);
    }
    return limits;
}

// Refuses what ImageMagick would not read or make (it says only "no images defined" then), naming
// the picture (or the frame size) and the limit.
void checkMagickLimits(const MagickLimits& limits, const QString& what, long long width, long long height) {
    QString limit;
    if (limits.width && width > limits.width) limit = QString("at most %1 pixels wide").arg(limits.width);
    else if (limits.height && height > limits.height) limit = QString("at most %1 pixels high").arg(limits.height);
    else if (limits.area && width * height > limits.area) limit = QString("at most %1 pixels in all").arg(limits.area);
    if (limit.isEmpty()) return;
    throw ImageError(QString("%1 is %2 x %3 pixels: ImageMagick, which draws the frames, handles pictures %4 (its policy)")
                         .arg(what)
                         .arg(width)
                         .arg(height)
                         .arg(limit));
}

// ImageMagick expands "%d" and the like in an output name; "%%" is a plain "%".
QString outputName(const QString& path) { return QString(path).replace("%", "%%"); }

// The extension ImageMagick may take as a hint of the format, when it is a plain word.
QString plainSuffix(const QString& path) {
    static const QRegularExpression word("^[a-z0-9]{1,10}$");
    const QString suffix = QFileInfo(path).suffix().toLower();
    return word.match(suffix).hasMatch() ? "." + suffix : QString();
}

// What ImageMagick is handed for the inputs, in their order: names of our own in the run's folder,
// each read at its first frame. ImageMagick reads "[1]" in a name as a frame range and "*" or "?"
// as a pattern, and draws only the top-left corner of an SVG when "-size" precedes it: pictures
// are linked under a plain name, drawings are drawn here (the one SVG renderer) into PNG files.
// It leaves an orientation tag unread: a picture that the image layer turns goes over as its
// turned pixels, in an uncompressed TIFF file (a PNG of a photograph takes seconds to deflate).
// An animation gives its first frame, with a line that says so.
struct Inputs {
    QStringList names;
    QStringList linkedJpegs;  // decoded by ImageMagick alone
    QList<QSize> sizes;       // as ImageMagick reads them
};

Inputs plainInputs(const QStringList& inPaths, const TemporaryFolder& folder) {
    Inputs inputs;
    for (qsizetype i = 0; i < inPaths.size(); ++i) {
        stopIfEnding();
        const QString path = QFileInfo(inPaths[i]).absoluteFilePath();
        const QString stem = folder.filePath(QString("input-%1").arg(i + 1, 6, 10, QChar('0')));
        QString name;
        QString format;
        int pages = 1;
        // Only the header is read unless the pixels go over from here, decoded under the JPEG rule.
        vimage::runUnderJpegRule([&] {
            const vimage::Image image = vimage::openOrDraw(path);
            format = image.format;
            pages = image.pages;
            inputs.sizes << QSize(image.pixels.width(), image.pixels.height());
            if (format == "SVG") {
                name = stem + ".png";
                vimage::save(image.pixels, "PNG", name);
            } else if (image.rotated) {
                name = stem + ".tif";
                vimage::save(image.pixels, "TIFF", name);
            }
        });
        if (pages > 1) warnFirstFrameOnly("Convert images to animation image", path, format, pages, "a frame");
        if (name.isEmpty()) {
            name = stem + plainSuffix(path);
            QFile input(path);
            if (!input.link(name)) throw ImageError("cannot link \"" + path + "\" for ImageMagick: " + input.errorString());
            if (format == "JPEG") inputs.linkedJpegs << path;
        }
        inputs.names << name + "[0]";
    }
    return inputs;
}

// One frame per picture, each of the frame size.
void requireFrameCount(qsizetype frames, qsizetype pictures, const QString& program) {
    if (frames != pictures)
        throw ImageError(QString("%1 wrote %2 frames for %3 pictures").arg(program).arg(frames).arg(pictures));
}
void requireFrameSize(const QSize& size, const QSize& wanted, const QString& program) {
    if (size != wanted)
        throw ImageError(QString("%1 wrote frames of %2 x %3 pixels, not %4 x %5")
                             .arg(program)
                             .arg(size.width())
                             .arg(size.height())
                             .arg(wanted.width())
                             .arg(wanted.height()));
}

// The PNG frames that the writers join, in their order: the program's exit status does not prove
// a whole file (a full disk can leave one cut off), so there must be one per picture, each decoding
// whole.
QStringList wholeFrames(const QString& folder, qsizetype pictures, const QSize& size, const QString& program) {
    QStringList paths;
    for (const QString& name : QDir(folder).entryList({"frame-*.png"}, QDir::Files, QDir::Name))
        paths << folder + "/" + name;
    requireFrameCount(paths.size(), pictures, program);
    for (qsizetype i = 0; i < paths.size(); ++i) {
        stopIfEnding();
        try {
            const vimage::Image frame = vimage::open(paths[i]);
            requireFrameSize(QSize(frame.pixels.width(), frame.pixels.height()), size, program);
            (void)frame.pixels.avg();
        } catch (const vips::VError&) {
            QString why;  // in this frame's own words
            try {
                vimage::requireWholeData(paths[i]);
            } catch (const ImageError& fault) {
                why = ": " + fault.text();
            }
            throw ImageError(QString("%1 wrote frame %2 that does not decode whole%3").arg(program).arg(i + 1).arg(why));
        }
    }
    return paths;
}
}  // namespace

Outcome images2animation(const QStringList& inPaths, const QString& outPath, const Options& option,
                         QString* writtenPath) {
    const StoppedLine stopped("Convert images to animation image: " + vimage::errorText(ProgramEnding(), outPath));
    try {
        for (const char* key : {"width", "height", "delay", "loop"})
            if (!option.contains(key)) throw ImageError(QString("the option \"%1\" is missing").arg(key));
        if (inPaths.isEmpty()) throw ImageError("no pictures to join");
        const QSize frame = frameSize(option);
        const QString size = QString("%1x%2").arg(frame.width()).arg(frame.height());
        const QString delay = option.value("delay").toString();
        const QString loop = option.value("loop").toString();
        const QString ext = QFileInfo(outPath).suffix().toLower();
        if (ext != "gif" && ext != "apng" && ext != "webp") throw ImageError("no animation format for \"" + outPath + "\"");
        if (ext == "webp") vimage::checkWebpSize(outPath, frame.width(), frame.height());
        // ImageMagick draws the frames, which are joined here: it hands APNG to FFmpeg, which
        // resamples the frames to a fixed rate; its WebP writer has dropped frames (one frame for
        // three pictures at a delay of 1x3); and its GIF writer names no transparent colour for an
        // opaque frame, whose area readers then clear to an opaque background colour.
        bool ok = false;
        const quint32 plays = loop.trimmed().toUInt(&ok);
        if (!ok || plays > 65535) throw ImageError("the loop count \"" + loop + "\" is not a whole number");
        const auto [delayNum, delayDen] = vimage::delayFraction(delay);
        if (ext == "gif") vimage::gifDelay(delayNum, delayDen);  // refused before anything runs

        OutputFile file(outPath);
        const TemporaryFolder folder("animation");
        QStringList args{"-background", "none", "-dispose", "background", "-size", size, "-delay", delay, "-loop", loop};
        const Inputs inputs = plainInputs(inPaths, folder);
        const MagickLimits limits = magickLimits(folder.path());
        checkMagickLimits(limits, "the frame size", frame.width(), frame.height());
        for (qsizetype i = 0; i < inPaths.size(); ++i) {
            try {
                checkMagickLimits(limits, "\"" + inPaths[i] + "\"", inputs.sizes[i].width(), inputs.sizes[i].height());
            } catch (const ImageError&) {
                // A header may claim more than the data holds: then that is what is wrong.
                const QString path = QFileInfo(inPaths[i]).absoluteFilePath();
                if (inputs.linkedJpegs.contains(path)) vimage::requireWholeJpegData(path);
                throw;
            }
        }
        args << inputs.names;
        // Every frame at the chosen size, proportions kept, on a transparent ground.
        args << "-resize" << size << "-gravity" << "center" << "-extent" << size;
        // GIF and WebP frames are only read back: the fastest deflate (IM's default takes three times
        // as long). An APNG keeps the frames' own data.
        if (ext != "apng") args << "-define" << "png:compression-level=1";
        args << "PNG32:" + outputName(folder.path()) + "/frame-%06d.png";

        ProcessRun run;
        run.program = MAGICK();
        run.args = args;
        run.timeLimitMs = ANIMATION_LIMIT_MS;
        // Its own temporary files go with the run's folder, even when it is killed at the limit.
        run.environment.insert("MAGICK_TEMPORARY_PATH", folder.path());
        const ProcessResult result = runProcess(run);
        // ImageMagick decodes damaged JPEG data into grey with a warning and goes on: after any
        // word from it the JPEGs it read take the rule (no cost on healthy files).
        if (!result.exitedWith(0) || !result.lastErrorLine.isEmpty())
            for (const QString& path : inputs.linkedJpegs) vimage::requireWholeJpegData(path);
        if (!result.exitedWith(0)) throw ImageError(result.failureText());
        const QStringList frames = wholeFrames(folder.path(), inPaths.size(), frame, result.program);
        file.write([&](const QString& temp) {
            if (ext == "gif") vimage::writeGifAnimation(frames, temp, delayNum, delayDen, plays);
            else if (ext == "apng") vimage::writeApng(frames, temp, delayNum, delayDen, plays);
            else vimage::writeWebpAnimation(frames, temp, delayNum, delayDen, plays);
        });
        file.commitTo(writtenPath);
        return {};
    } catch (const std::exception& error) {
        return logFailure("Convert images to animation image: " + vimage::errorText(error, outPath));
    }
}
