// mediainfo, media:.EXT, bookinfo and book:.EXT: facts with covers, and conversions with progress.
#include "bench.h"

#include "modules/books.h"
#include "modules/functions.h"
#include "modules/media.h"

#include <QFileInfo>
#include <QStringList>

namespace {
// Lower case and without the dot, because the lookup compares a lowered suffix(). A file whose
// extension is not listed goes to getVideoMeta.
const QStringList audioExts = {"mp3", "wav", "flac", "m4a", "aac", "ogg", "oga", "opus", "wma", "ape", "aiff"};

QString outName(const BenchJob& job, const QString& file, const QString& suffix) {
    return claimUniqueFileName(job.outDir + "/" + fileStem(file) + suffix);
}

// QFileInfo gives size 0 for a file that does not exist, so a cover that was not written and an
// empty one both read as none.
QString coverText(const QString& cover) { return QFileInfo(cover).size() > 0 ? cover : QString("none"); }

QString factsText(const MediaFacts& facts) {
    QStringList parts;
    for (const auto& [key, value] : facts) {
        // A chapter list is written out entry by entry, such as key=[0-10 Intro; 10-25 Talk].
        // Other values go through toString, which yields an empty string for a type it cannot
        // convert.
        if (value.metaType() == QMetaType::fromType<MediaChapters>()) {
            QStringList chapters;
            for (const auto& [start, end, title] : value.value<MediaChapters>())
                chapters << start + "-" + end + " " + title;
            parts << key + "=[" + chapters.join("; ") + "]";
        } else {
            parts << key + "=" + value.toString();
        }
    }
    return parts.join(", ");
}

QString progressText(const QString& outPath, const QList<int>& values) {
    QStringList texts;
    for (int value : values) texts << QString::number(value);
    return outPath + " progress: " + texts.join(" ");
}
}  // namespace

void registerMediaOps() {
    // The braces fill BenchOp in field order: perFile, runOne, then an empty runAll, with
    // threadEnd left at its default. Reordering those fields would break the registrations here.
    registerBenchOp("mediainfo", {true, [](const BenchJob& job, const QString& file) {
        const QString cover = outName(job, file, ".jpg");
        const bool audio = audioExts.contains(QFileInfo(file).suffix().toLower());
        const MediaFacts facts = audio ? getAudioMeta(file, cover) : getVideoMeta(file, cover);
        // Pairs with the claim made in outName; a return added between the two would skip it.
        releaseFileName(cover);
        return BenchOutcome{facts.size() > 1, file, factsText(facts) + ", cover=" + coverText(cover)};
    }, {}});

    registerBenchOp("media", {true, [](const BenchJob& job, const QString& file) {
        const QString outPath = outName(job, file, job.argument);
        QList<int> values;
        // The callback holds values by reference, so it must not be called after this lambda
        // returns. The percentages are printed in the order they arrived.
        const bool ok = bool(convertMedia(file, outPath, 0, [&](int, int percent) { values << percent; }));
        releaseFileName(outPath);
        return BenchOutcome{ok, file, progressText(outPath, values)};
    }, {}});

    registerBenchOp("bookinfo", {true, [](const BenchJob& job, const QString& file) {
        const QString cover = outName(job, file, ".jpg");
        const BookFacts facts = getBookMeta(file, cover);
        releaseFileName(cover);
        QStringList parts;
        for (const auto& [key, value] : facts) parts << key + "=" + value;
        // The title alone decides success: a book with other facts but no title is reported as
        // failed, with those facts still printed.
        return BenchOutcome{!facts.value("title").isEmpty(), file,
                            parts.join(", ") + ", cover=" + coverText(cover)};
    }, {}});

    registerBenchOp("book", {true, [](const BenchJob& job, const QString& file) {
        const QString outPath = outName(job, file, job.argument);
        QList<int> values;
        const bool ok = bool(convertBook(file, outPath, 0, [&](int, int percent) { values << percent; }));
        releaseFileName(outPath);
        return BenchOutcome{ok, file, progressText(outPath, values)};
    }, {}});
}
