// Image operations for pictexa-bench.
#include "bench.h"

#include "modules/functions.h"
#include "modules/images.h"

#include <QDir>
#include <QFileInfo>

namespace {
// completeBaseName drops only the last extension, so photo.v2.png with the suffix .jpg becomes
// photo.v2.jpg. A unique name is requested at each call because inputs from different folders can
// share a base name while several workers run.
QString outName(const BenchJob& job, const QString& file, const QString& suffix) {
    return claimUniqueFileName(QDir(job.outDir).filePath(QFileInfo(file).completeBaseName() + suffix));
}

// runAll stays empty, as main calls only runOne while perFile keeps its default of true. threadEnd
// runs once per worker, after its last file, not after each file.
BenchOp perFile(std::function<BenchOutcome(const BenchJob&, const QString&)> run) {
    BenchOp op;
    op.runOne = std::move(run);
    op.threadEnd = endImageWorkerThread;
    return op;
}

// main gives such an operation a single worker and calls threadEnd only on the per-file branch, so
// none is set here.
BenchOp forAll(std::function<BenchOutcome(const BenchJob&)> run) {
    BenchOp op;
    op.perFile = false;
    op.runAll = std::move(run);
    return op;
}

QString allFiles(const BenchJob& job) { return QString::number(job.files.size()) + " files"; }
}  // namespace

void registerImageOps() {
    initImageLibrary();

    registerBenchOp("thumbnail", perFile([](const BenchJob& job, const QString& file) {
        const QString out = outName(job, file, ".jpg");
        return BenchOutcome{createThumbnail(file, out), file, out};
    }));
    registerBenchOp("meta", perFile([](const BenchJob&, const QString& file) {
        // A variant that holds no size converts to QSize(-1, -1), so such a file is reported as
        // failed with the text -1x-1.
        const QSize size = getImgMeta(file).value("resolution").toSize();
        return BenchOutcome{size.width() > 0, file, QString("%1x%2").arg(size.width()).arg(size.height())};
    }));
    // convert:.EXT
    registerBenchOp("convert", perFile([](const BenchJob& job, const QString& file) {
        const QString out = outName(job, file, job.argument);
        return BenchOutcome{bool(convImage(file, out)), file, out};
    }));
    // compress:QUALITY
    registerBenchOp("compress", perFile([](const BenchJob& job, const QString& file) {
        const QString out = outName(job, file, "." + QFileInfo(file).suffix());
        Options option;
        // Without an argument the key is left out, so compressImage gets no quality. compress:80
        // passes 80; text that is not a number passes 0.
        if (!job.argument.isEmpty()) option.insert("quality", job.argument.toInt());
        return BenchOutcome{bool(compressImage(file, out, option)), file, out};
    }));
    // resize:WxH
    registerBenchOp("resize", perFile([](const BenchJob& job, const QString& file) {
        const QString out = outName(job, file, "." + QFileInfo(file).suffix());
        // 800x600 gives w = 800 and h = 600. A missing side is an empty section, which toInt turns
        // into 0.
        const int w = job.argument.section('x', 0, 0).toInt(), h = job.argument.section('x', 1, 1).toInt();
        return BenchOutcome{bool(resizeImage(file, out, w, h)), file, out};
    }));
    // icon:ico:SIZE or icon:icns:SIZE
    registerBenchOp("icon", perFile([](const BenchJob& job, const QString& file) {
        const QString ext = job.argument.section(':', 0, 0);
        const int largest = job.argument.section(':', 1, 1).toInt();
        QVariantList sizes;
        // Sides up to the limit are kept: icon:ico:100 gives 16, 32, 48 and 64. A missing limit
        // reads as 0 and leaves the list empty.
        for (int n : {16, 32, 48, 64, 128, 256, 512, 1024})
            if (n <= largest) sizes << QSize(n, n);
        const Options option{{"sizes", sizes}, {"dpi", "72"}, {"outExt", ext}};
        const QString out = outName(job, file, "." + ext);
        return BenchOutcome{bool(image2icon(file, out, option)), file, out};
    }));
    registerBenchOp("pdf", forAll([](const BenchJob& job) {
        const QString out = claimUniqueFileName(QDir(job.outDir).filePath("Images-to-pdf.pdf"));
        return BenchOutcome{bool(imageToPDF(job.files, out)), allFiles(job), out};
    }));
    // animation:FORMAT:W:H:DELAY:LOOP
    registerBenchOp("animation", forAll([](const BenchJob& job) {
        const QStringList parts = job.argument.split(':');
        // value() returns an empty string past the end of the list, so animation:gif:320 passes
        // width 320 and empty height, delay and loop.
        const Options option{{"outExt", parts.value(0)}, {"width", parts.value(1)}, {"height", parts.value(2)},
                                 {"delay", parts.value(3)}, {"loop", parts.value(4)}};
        const QString out = claimUniqueFileName(QDir(job.outDir).filePath("animation." + parts.value(0)));
        return BenchOutcome{bool(images2animation(job.files, out, option)), allFiles(job), out};
    }));
}
