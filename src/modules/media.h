#pragma once
// Audio and video files through FFmpeg: facts and cover pictures, and conversion with progress.
// Every operation runs FFmpeg once and keeps no state; none of them throws.
#include "modules/programs/conversion.h"
#include "modules/ground/orderedMap.h"

#include <QList>
#include <QString>
#include <QVariant>
#include <functional>
#include <tuple>

// One chapter as FFmpeg reports it: (start, end, title); bounds in seconds with six decimals.
using MediaChapter = std::tuple<QString, QString, QString>;
using MediaChapters = QList<MediaChapter>;

// Facts in their fixed order: title, author, description, album, date, copyright, genre,
// duration, chapters, bitrate. All values are QString except chapters (MediaChapters).
using MediaFacts = OrderedMap<QString, QVariant>;

// First match of pattern anywhere in content: the last group when the pattern has more than one,
// else the whole match; "" when nothing matches. In chapter mode every match becomes a chapter
// (groups 3, 5 and 6, the title trimmed) and the result is MediaChapters, or "" when none matched.
QVariant search(const QString& pattern, const QString& content, bool chapter = false);

// Facts of a video file; FFmpeg writes its first frame as a picture at cover.
MediaFacts getVideoMeta(const QString& inPath, const QString& cover = QString());
// Facts of an audio file; FFmpeg copies its attached picture, when it has one, to cover (a
// film's own frames are none).
MediaFacts getAudioMeta(const QString& inPath, const QString& cover = QString());

namespace detail {
// The conversion behind convertMedia; report gets each rising percentage (1 to 100).
Outcome convertMediaReporting(const QString& inPath, const QString& outPath, const std::function<void(int)>& report,
                              QString* writtenPath);
}  // namespace detail

// convertMedia(inPath, outPath, key, func): converts inPath into outPath (the format follows
// outPath's extension). The output takes its name only when it is whole (mediaCheckFor): FFmpeg
// exits with 0 after cutting a WebM or a WAV short on a full disk. Covers too must decode whole.
// func(key, percent) is called on this thread, before the next line of FFmpeg's report is read,
// each time the percentage rises; key is handed back unchanged (see KeyedConversion). Failures, a
// throwing func included, end as a failure whose reason is one "Convert media: " log line.
inline constexpr KeyedConversion<&detail::convertMediaReporting> convertMedia{};
