#include "modules/vimage.h"  // vips before Qt

#include "modules/containers.h"
#include "modules/functions.h"
#include "modules/images.h"
#include "modules/outputFile.h"
#include "modules/process.h"

#include <QDir>
#include <QFileInfo>

#include <memory>

using vimage::ImageError;

namespace {
constexpr int ANIMATION_LIMIT_MS = 1800 * 1000;

// ImageMagick decodes the inputs itself: a file whose header claims too many pixels is refused
// here, before it runs. Files our readers do not know (SVG) are left to it.
void checkAnimationInputs(const QStringList& inPaths) {
    for (const QString& path : inPaths) {
        QSize size;
        try {
            size = vimage::header(path).size;
        } catch (const ImageError&) {
            continue;
        }
        vimage::checkPixelLimit(path, size.width(), size.height());
    }
}
}  // namespace

bool images2animation(const QStringList& inPaths, const QString& outPath, const Options& option,
                      QString* writtenPath) {
    try {
        for (const char* key : {"width", "height", "delay", "loop"})
            if (!option.contains(key)) throw ImageError(QString("the option \"%1\" is missing").arg(key));
        const QString size = option.value("width").toString() + "x" + option.value("height").toString();
        const QString delay = option.value("delay").toString();
        const QString loop = option.value("loop").toString();
        const QString ext = QFileInfo(outPath).suffix().toLower();
        const bool apng = ext == "apng";
        const bool webp = ext == "webp";
        std::pair<quint32, quint32> fraction;
        quint32 plays = 0;
        if (apng || webp) {
            bool ok = false;
            plays = loop.trimmed().toUInt(&ok);
            if (!ok || plays > 65535) throw ImageError("the loop count \"" + loop + "\" is not a whole number");
        }
        if (apng) fraction = vimage::delayFraction(delay);
        checkAnimationInputs(inPaths);

        // Absolute paths: nothing the user named can read as an option or a "format:" prefix.
        QStringList args{"-background", "none", "-dispose", "background", "-size", size, "-delay", delay, "-loop", loop};
        for (const QString& path : inPaths) args << QFileInfo(path).absoluteFilePath();
        // Every frame at the chosen size, proportions kept, on a transparent ground.
        args << "-resize" << size << "-gravity" << "center" << "-extent" << size;

        OutputFile file(outPath);
        std::unique_ptr<TemporaryFolder> frames;
        if (apng) {
            // ImageMagick 6 hands APNG to FFmpeg, which resamples the frames to a fixed rate:
            // it writes full-size PNG frames instead and the animation chunks are written here.
            frames = std::make_unique<TemporaryFolder>("apng");
            args << "PNG32:" + frames->filePath("frame-%06d.png");
        } else {
            // ImageMagick expands "%d" and the like in an output name; "%%" is a plain "%". (The
            // temporary name itself holds none; its folder may.)
            args << QString(file.temp()).replace("%", "%%");
        }

        ProcessRun run;
        run.program = MAGICK();
        run.args = args;
        run.timeLimitMs = ANIMATION_LIMIT_MS;
        const ProcessResult result = runProcess(run);
        if (!result.exitedWith(0)) throw ImageError(result.failureText());
        if (apng) {
            QStringList framePaths;
            for (const QString& name : QDir(frames->path()).entryList({"frame-*.png"}, QDir::Files, QDir::Name))
                framePaths << frames->filePath(name);
            if (framePaths.isEmpty()) throw ImageError(result.program + " wrote no frames");
            vimage::writeApng(framePaths, file.temp(), fraction.first, fraction.second, plays);
        }
        if (webp && QFileInfo(file.temp()).size() > 0) vimage::setWebpLoop(file.temp(), plays);
        file.commitTo(writtenPath);
        return true;
    } catch (const std::exception& error) {
        logError("Convert images to animation image: " + vimage::errorText(error, outPath));
        return false;
    }
}
