// Operations that run the external programs: ExifTool, pdfinfo, pdftoppm and qpdf.
#include "bench.h"

#include "modules/functions.h"
#include "modules/modules.h"
#include "modules/pdfs.h"
#include "modules/outputs/taskOutputs.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <stdexcept>

namespace {
BenchOutcome exif(const BenchJob&, const QString& file) {
    const OrderedMap<QString, MetaValue> meta = getImageUIMeta(file);
    QStringList lines = {QString::number(meta.size()) + " tags"};
    // Key and value go into one arg call, which fills both places at once, so a key that itself
    // contains %4 is not altered by the value.
    for (const auto& [key, record] : meta)
        lines << QString("  writable=%1 visible=%2 %3: %4")
                     .arg(int(record.writable)).arg(int(record.visible)).arg(key, record.value);
    return {!meta.isEmpty(), file, lines.join('\n')};
}

BenchOutcome exifWrite(const BenchJob& job, const QString& file) {
    // The first = splits the argument, so Title=a=b writes a=b to Title. The test below refuses
    // both a missing = (-1) and an empty tag (0), while an empty value passes.
    const qsizetype equals = job.argument.indexOf('=');
    if (equals <= 0) return {false, file, "usage: exif-write:TAG=VALUE"};
    const QString tag = job.argument.left(equals), value = job.argument.mid(equals + 1);
    // setMeta receives the input path itself; outDir plays no part in this operation.
    const bool ok = bool(setMeta(file, {{tag, value}}));
    return {ok, file, ok ? tag + " written" : tag + " not written"};
}

BenchOutcome pdfinfo(const BenchJob&, const QString& file) {
    const OrderedMap<QString, QString> facts = pdfMeta(file);
    QStringList lines = {QString::number(facts.size()) + " facts"};
    for (const auto& [key, value] : facts) lines << "  " + key + ": " + value;
    // Exactly nine facts count as success, so a change in the number of entries pdfMeta returns
    // must be matched here.
    return {facts.size() == 9, file, lines.join('\n')};
}

BenchOutcome pdfcover(const BenchJob& job, const QString& file) {
    // The name comes from fileHash, not from the base name as in the image operations.
    const QString cover = QDir(job.outDir).absoluteFilePath(fileHash(file) + ".jpg");
    getPDFCover(file, cover);
    // The file on disk decides the result, not the call above: a missing or empty cover has size 0
    // and fails.
    return {QFileInfo(cover).size() > 0, file, cover};
}

// pdfpages:FIRST:LAST:RESOLUTION:EXT; an empty field leaves that option out.
BenchOutcome pdfpages(const BenchJob& job, const QString& file) {
    // split keeps empty parts, so 1:3:: yields four fields and sets only first and last. Leaving
    // out the colons as well, as in 1:3, gives two fields and the usage text.
    const QStringList fields = job.argument.split(':');
    if (fields.size() != 4) return {false, file, "usage: pdfpages:FIRST:LAST:RESOLUTION:EXT"};
    Options option{{"prefix", "out"}};
    if (!fields[0].isEmpty()) option["first"] = fields[0];
    if (!fields[1].isEmpty()) option["last"] = fields[1];
    if (!fields[2].isEmpty()) option["resolution"] = fields[2];
    if (!fields[3].isEmpty()) option["outExt"] = fields[3];
    // Two files of the same name may run at once: the folder is claimed as a tool's is.
    QString folder, refusal;
    QStringList progress;
    // An invalid_argument is caught here because one that escaped would end this worker's loop
    // over the files in main. Its text is kept in refusal, since the bool taken from
    // writeOutputFolder below carries no message.
    const auto fill = [&](const QString& pages) {
        try {
            return pdf2Image(file, pages, option, [&](int percent) { progress << QString::number(percent); });
        } catch (const std::invalid_argument& error) {
            refusal = QString::fromUtf8(error.what());
            return Outcome::failure(refusal);
        }
    };
    const bool ok = bool(writeOutputFolder(job.outDir, fileStem(file), fill, [&](const QString& path) { folder = path; }));
    // Checked before the normal result, so a refused option prints its reason instead of a folder
    // and progress.
    if (!refusal.isEmpty()) return {false, file, refusal};
    return {ok, file, folder + "\n  progress: " + progress.join(' ')};
}

// Every page of every file, in the order given.
BenchOutcome merge(const BenchJob& job) {
    PdfMergeList list;
    for (const QString& file : job.files) {
        QList<int> pages;
        // Page numbers start at 1: a count of 3 gives 1, 2, 3. A count that is absent or not a
        // number becomes 0, and the file is still appended, with an empty page list.
        const int count = pdfMeta(file).value("pages").toInt();
        for (int page = 1; page <= count; ++page) pages << page;
        list.append({file, pages});
    }
    const QString out = genUniqueFileName(QDir(job.outDir).absoluteFilePath("merged.pdf"));
    return {bool(mergePdf(list, out)), QString::number(job.files.size()) + " files", out};
}
}  // namespace

void registerProgramOps() {
    registerBenchOp("exif", {.perFile = true, .runOne = exif});
    registerBenchOp("exif-write", {.perFile = true, .runOne = exifWrite});
    registerBenchOp("pdfinfo", {.perFile = true, .runOne = pdfinfo});
    registerBenchOp("pdfcover", {.perFile = true, .runOne = pdfcover});
    registerBenchOp("pdfpages", {.perFile = true, .runOne = pdfpages});
    // Runs once on a single worker, which keeps the files in command-line order; split over
    // workers, each call would see one file.
    registerBenchOp("merge", {.perFile = false, .runAll = merge});
}
