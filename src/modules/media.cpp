// Audio and video through FFmpeg: facts, cover pictures and conversion (media.h).
#include "modules/media.h"

#include "modules/programs/conversion.h"
#include "modules/functions.h"
#include "modules/outputs/outputFile.h"
#include "modules/programs/process.h"
#include "modules/programs/programs.h"
#include "modules/checks/wholeFiles.h"

#include <QRegularExpression>

#include <algorithm>
#include <optional>
#include <cstdio>
#include <stdexcept>

namespace {
// Long films take hours to encode; a day ends only a program that is stuck.
constexpr int conversionLimitMs = 24 * 3600 * 1000;
const QString durationPattern = QStringLiteral("(?<=Duration: )([0-9]+:){2}[0-9]{2}");
const QString progressPattern = QStringLiteral("(size=.*)(time=)([0-9]{2,}:[0-9]{2}:[0-9]{2})");
const QString chapterPattern = QStringLiteral(
    "(Chapter *#[0-9]+:[0-9]+: *)(start *)([0-9]+\\.[0-9]{6})(, *end *)([0-9]+\\.[0-9]{6})\\r*\\n"
    " +Metadata:\\r*\\n +title +: +?(.*)?\\n");

// A tag line "key : value". The key must start a word: FFmpeg's closing statistics hold
// "subtitle:0kB", which must not read as a title.
QString tagPattern(const QString& key) { return "(\\b" + key + " *: *)(.*)"; }

MediaChapters rmRepeat(const QVariant& found) {
    MediaChapters kept;
    if (found.metaType() != QMetaType::fromType<MediaChapters>()) return kept;  // "": none found
    for (const MediaChapter& entry : found.value<MediaChapters>())
        if (!kept.contains(entry)) kept << entry;
    return kept;
}

// Why FFmpeg failed: the last error it printed ("av_interleaved_write_frame(): No space left on
// device"), which its closing lines ("Conversion failed!") follow; else the exit status.
QString ffmpegFailure(const ProcessResult& result) {
    const QRegularExpression error(QStringLiteral("^(\\S+\\(\\)|Error\\b.*): \\S"));
    const QStringList lines = splitOutputLines(result.err);
    for (auto line = lines.crbegin(); line != lines.crend(); ++line)
        if (error.match(*line).hasMatch()) return result.program + ": " + line->trimmed();
    return result.failureText();
}

MediaFacts readMeta(const QString& inPath, const QString& cover, const QStringList& coverArgs) {
    // FFmpeg writes the picture under a temporary name; it takes the cover's place only when whole.
    std::optional<OutputFile> picture;
    if (!cover.isEmpty()) picture.emplace(cover, WhenTaken::KeepExisting, checkPictureWhole);
    const QString temp = picture ? picture->temp() : QString();
    ProcessRun run;
    run.program = FFMPEG();
    run.args = QStringList{"-y", "-i", absolutePath(inPath), "-hide_banner"} + coverArgs + QStringList{temp};
    run.err = ProcessRun::Output::Collect;
    run.timeLimitMs = 120000;

    MediaFacts facts;
    QByteArray errBytes;
    try {
        // A crashed run is still read for what it printed before it died.
        const ProcessResult result = runCoverReader(run, picture ? &*picture : nullptr, ffmpegFailure);
        errBytes = result.err;
    } catch (const std::exception& e) {
        logError("Get audio meta data: " + QString::fromUtf8(e.what()));
        facts.insert("title", fileStem(inPath));
        return facts;
    }
    if (errBytes.isEmpty()) return facts;

    const QStringList lines = splitOutputLines(errBytes);
    const QString report = lines.join('\n') + '\n';
    auto find = [&](const QString& pattern) { return search(pattern, report).toString(); };
    auto firstOf = [&](const QString& first, const QString& second) {
        const QString value = find(first);
        return value.isEmpty() ? find(second) : value;
    };
    auto orDefault = [](const QString& value, const QString& fallback) { return value.isEmpty() ? fallback : value; };

    QString title = find(tagPattern("title"));
    title.remove('\r');
    facts.insert("title", orDefault(title.trimmed(), fileStem(inPath)));
    facts.insert("author", firstOf(tagPattern("artist"), tagPattern("author")));
    facts.insert("description", firstOf(tagPattern("description"), tagPattern("comment")));
    facts.insert("album", find(tagPattern("album")));
    facts.insert("date", find(tagPattern("date")));
    facts.insert("copyright", find(tagPattern("copyright")));
    facts.insert("genre", find(tagPattern("genre")));
    facts.insert("duration", orDefault(find(durationPattern), "00:00:00"));
    facts.insert("chapters", QVariant::fromValue(rmRepeat(search(chapterPattern, report, true))));
    facts.insert("bitrate", orDefault(find("(?<=bitrate:)( )([0-9]+) kb"), "32"));
    return facts;
}
}  // namespace

QVariant search(const QString& pattern, const QString& content, bool chapter) {
    const QRegularExpression re(pattern);
    if (!re.isValid()) {
        std::fputs(("search: " + re.errorString() + " in " + pattern + "\n").toUtf8().constData(), stdout);
        return QString();
    }
    if (chapter) {
        MediaChapters found;
        for (auto it = re.globalMatch(content); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            found << MediaChapter(m.captured(3), m.captured(5), m.captured(6).trimmed());
        }
        if (found.isEmpty()) return QString();
        return QVariant::fromValue(found);
    }
    const QRegularExpressionMatch m = re.match(content);
    if (!m.hasMatch()) return QString();
    return re.captureCount() > 1 ? m.captured(re.captureCount()) : m.captured(0);
}

MediaFacts getVideoMeta(const QString& inPath, const QString& cover) {
    return readMeta(inPath, cover, {"-frames:v", "1"});
}

MediaFacts getAudioMeta(const QString& inPath, const QString& cover) {
    // The attached picture alone: every video stream less those that are not attached pictures
    // (FFmpeg's "V"). A film's frames copied to one picture file fail at the second frame.
    return readMeta(inPath, cover, {"-an", "-map", "0:v?", "-map", "-0:V?", "-vcodec", "copy"});
}

Outcome detail::convertMediaReporting(const QString& inPath, const QString& outPath,
                                      const std::function<void(int)>& report, QString* writtenPath) {
    PercentConversion conversion;
    conversion.output = absolutePath(outPath);
    conversion.whole = mediaCheckFor(outPath);
    conversion.logLabel = "Convert media: ";
    conversion.run.program = FFMPEG();
    conversion.run.args = {"-nostdin", "-y", "-i", absolutePath(inPath)};
    conversion.run.timeLimitMs = conversionLimitMs;
    conversion.run.err = ProcessRun::Output::Lines;

    // The position in the report against the duration it printed first; only a rise is reported.
    const QRegularExpression durationRe(durationPattern);
    const QRegularExpression progressRe(progressPattern);
    long long duration = 0;
    int lastPercent = 0;
    conversion.percentOf = [&](const QString& line) -> std::optional<int> {
        if (duration == 0) {
            const QRegularExpressionMatch m = durationRe.match(line);
            if (m.hasMatch()) duration = time2second(m.captured(0));
        }
        if (line.isEmpty() || duration <= 0) return std::nullopt;  // nothing to measure a position against yet
        const QRegularExpressionMatch m = progressRe.match(line);
        if (!m.hasMatch()) return std::nullopt;
        const double share = double(time2second(m.captured(3))) / double(duration);
        const int percent = int(std::min(100.0, share * 100.0));
        if (percent <= lastPercent) return std::nullopt;
        lastPercent = percent;
        return percent;
    };
    return runPercentConversion(std::move(conversion), report, writtenPath);
}
