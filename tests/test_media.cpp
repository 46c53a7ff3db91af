// Audio and video through FFmpeg: facts and covers from real files, conversions with progress, the
// report patterns, and failures the real FFmpeg cannot be made to show (fakes).
#include "modules/functions.h"
#include "modules/media.h"
#include "modules/programs/process.h"
#include "support/mediaSupport.h"
#include "support/testSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

using namespace mediaSupport;

namespace {
// Tests compare facts.keys() with this whole list, so both its contents and its order count. A
// fact that FFmpeg does not report must still be present, with its default.
const QStringList factKeys = {"title",     "author", "description", "album",    "date",
                              "copyright", "genre",  "duration",    "chapters", "bitrate"};

// A missing key and an empty value both read as an empty string here, so tests that care about the
// difference also compare the keys.
QString text(const MediaFacts& facts, const QString& key) { return facts.value(key).toString(); }

// A variant that holds something else, such as the plain empty string search() returns when no
// chapter matches, comes out as an empty list.
MediaChapters chaptersOf(const MediaFacts& facts) { return facts.value("chapters").value<MediaChapters>(); }

// The start of a JPEG file. It shows that a picture was written, not which one;
// audioCoverIsTheAttachedPicture compares the whole bytes.
const QByteArray jpegMagic("\xFF\xD8\xFF", 3);

// The report of a file with two titled chapters, listed once for the input and once for the output.
const QString twoChapters = QStringLiteral(
    "  Chapters:\n"
    "    Chapter #0:0: start 0.000000, end 1.500000\n"
    "      Metadata:\n"
    "        title           : Intro  \n"
    "    Chapter #0:1: start 1.500000, end 3.000000\n"
    "      Metadata:\n"
    "        title           : Main\n");
}  // namespace

// Qt Test calls the private slots by itself: initTestCase once, init before each test and each
// data row, and an X_data slot to feed X. The tests share one temporary folder and the sample
// files in it, so each clears or names apart the outputs it checks for.
class TestMedia : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    // The one plugins folder for all the fakes; useFake writes its script there under the same
    // program name each time.
    QString fakeRoot;
    // Sample files made by initTestCase. Tests read them and must not change them, as later tests
    // use them again.
    QString tone, toneCover, untagged, clip, chapters;
    QString wav;  // a whole WAV, for fakes that write a conversion

    // Only builds the name: neither the file nor its folder is created, so tests call mkpath
    // before a subfolder is written to.
    QString path(const QString& name) const { return dir.filePath(name); }

    // The body is shell code run in place of FFmpeg, with the same arguments. The switch lasts
    // until init() sets the real plugins root again before the next test or row.
    void useFake(const QString& body) {
        writeFake(fakeRoot, "ffmpeg", body);
        setPluginsRoot(fakeRoot);
    }

    // A fake FFmpeg that prints the report file to its error stream.
    void useFakeReport(const QString& report) {
        // The report goes through a file and not into the script, so quotes, backslashes and CR
        // characters in it reach the reader unchanged by the shell.
        writeBytes(path("report.txt"), report.toUtf8());
        useFake("cat '" + path("report.txt") + "' >&2");
    }

private Q_SLOTS:
    // Makes the samples with the real FFmpeg from its built-in generators, so no media files need
    // to be kept with the tests. A failed check here stops the whole run, since the tests have
    // nothing to read without them.
    void initTestCase() {
        QVERIFY(dir.isValid());
        fakeRoot = path("fake-plugins");
        setPluginsRoot(realPlugins());
        tone = path("tone.mp3");
        toneCover = path("tone cover.mp3");
        untagged = path("live.set.mp3");
        clip = path("clip.mp4");
        chapters = path("chapters.mkv");
        const QString picture = path("picture.jpg");
        const QString meta = path("chapters.txt");
        // A time base of 1/1000 makes START and END milliseconds: the chapters run from 0 to 1 s
        // and from 1 to 2 s, which fills the two-second clip and gives the "1.000000" expected in
        // readsVideoFactsAndFirstFrame.
        writeBytes(meta, ";FFMETADATA1\ntitle=Show\n"
                         "[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=1000\ntitle=Intro\n"
                         "[CHAPTER]\nTIMEBASE=1/1000\nSTART=1000\nEND=2000\ntitle=Main\n");
        // The order matters, as later steps read what earlier ones wrote: the tone with a cover
        // needs the tone and the picture, and the file with chapters needs the clip. The tone and
        // the clip are 3 and 2 seconds long, which the duration checks rely on.
        const QList<QStringList> steps = {
            {"-f", "lavfi", "-i", "sine=frequency=440:duration=3", "-b:a", "128k", "-metadata", "title=Concert",
             "-metadata", "artist=Ann", tone},
            {"-f", "lavfi", "-i", "sine=frequency=440:duration=3", "-map_metadata", "-1", untagged},
            {"-f", "lavfi", "-i", "color=c=red:s=32x32", "-frames:v", "1", picture},
            {"-i", tone, "-i", picture, "-map", "0", "-map", "1", "-c", "copy", "-disposition:v", "attached_pic",
             toneCover},
            {"-f", "lavfi", "-i", "testsrc=duration=2:size=160x120:rate=10", "-f", "lavfi", "-i",
             "sine=duration=2", "-c:v", "mpeg4", "-pix_fmt", "yuv420p", "-shortest", clip},
            {"-i", clip, "-i", meta, "-map", "0", "-map_metadata", "1", "-map_chapters", "1", "-c", "copy",
             chapters},
            {"-i", clip, "-i", picture, "-map", "0", "-map", "1", "-c", "copy", "-disposition:v:1", "attached_pic",
             path("clip cover.mp4")},
        };
        wav = path("whole.wav");
        // The WAV comes last because it is converted from the tone. The loop stops at the first
        // failure, so the message shown is the cause and not a later step missing its input.
        for (const QStringList& step : steps + QList<QStringList>{{"-i", tone, wav}}) {
            // The result is the failure text, empty on success. -nostdin keeps FFmpeg from reading
            // the terminal and -y from asking before it overwrites.
            const QString failure = runReal("ffmpeg", QStringList{"-nostdin", "-v", "error", "-y"} + step);
            QVERIFY2(failure.isEmpty(), qPrintable(failure));
        }
    }

    // Undoes what the test before may have left: a fake FFmpeg, the short limit of
    // hangIsKilledAtTheLimit, or lines in the log. Without it the result of a test would depend on
    // which one ran before.
    void init() {
        setPluginsRoot(realPlugins());
        setTimeLimitCap(0);
        startLogCapture();
    }

    // ---- Facts from real files ------------------------------------------------------------------

    void readsAudioFacts_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("author");
        QTest::addColumn<bool>("hasCover");
        QTest::newRow("tagged, no picture") << "tone.mp3" << "Concert" << "Ann" << false;
        QTest::newRow("tagged, attached picture") << "tone cover.mp3" << "Concert" << "Ann" << true;
        // Only the last suffix is cut from the file name: "live.set.mp3" gives "live.set", not
        // "live".
        QTest::newRow("untagged: title from the file name") << "live.set.mp3" << "live.set" << "" << false;
    }
    void readsAudioFacts() {
        QFETCH(QString, file);
        QFETCH(QString, title);
        QFETCH(QString, author);
        QFETCH(bool, hasCover);
        // The cover is named after the row's file, so a picture from another row cannot be taken
        // for this one's.
        const QString cover = path("covers/" + file + ".jpg");
        QDir().mkpath(path("covers"));
        const MediaFacts facts = getAudioMeta(path(file), cover);
        QCOMPARE(facts.keys(), factKeys);
        QCOMPARE(text(facts, "title"), title);
        QCOMPARE(text(facts, "author"), author);
        // Only whole seconds are kept, so the fraction that MP3 frames may add to the three
        // seconds does not show.
        QCOMPARE(text(facts, "duration"), QString("00:00:03"));
        QVERIFY(chaptersOf(facts).isEmpty());
        QCOMPARE(QFileInfo::exists(cover), hasCover);
        if (hasCover) QCOMPARE(head(cover, 3), jpegMagic);
        QVERIFY2(hiddenFiles(path("covers")).isEmpty(), "a temporary picture was left behind");
        // A file without a picture is a normal case: the reader was asked for a cover, found none
        // and must not log that.
        QVERIFY(takeLogCapture().isEmpty());
    }

    // The audio reader's cover is the file's attached picture, as it was stored; a film's frames
    // are no cover of its sound, and a file without a picture logs nothing.
    void audioCoverIsTheAttachedPicture_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("hasCover");
        QTest::newRow("MP3 with a picture") << "tone cover.mp3" << true;
        QTest::newRow("MP4 film, no picture") << "clip.mp4" << false;
        QTest::newRow("MP4 film with a picture") << "clip cover.mp4" << true;
    }
    void audioCoverIsTheAttachedPicture() {
        QFETCH(QString, file);
        QFETCH(bool, hasCover);
        const QString folder = path("audio-covers");
        // The rows share this folder and the name cover.jpg. A cover left by the row before would
        // make the check for "no picture" fail.
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        const QString cover = folder + "/cover.jpg";
        const MediaFacts facts = getAudioMeta(path(file), cover);
        // The MP4 samples come from the two-second clip, the MP3 ones from the three-second tone.
        QCOMPARE(text(facts, "duration"), QString(file.endsWith(".mp4") ? "00:00:02" : "00:00:03"));
        QCOMPARE(QFileInfo::exists(cover), hasCover);
        // Equal bytes show that the picture was copied and not encoded again. The 1 MiB bound is
        // far above the size of a 32x32 picture, so whole files are compared.
        if (hasCover) QCOMPARE(head(cover, 1 << 20), head(path("picture.jpg"), 1 << 20));
        QVERIFY(hiddenFiles(folder).isEmpty());
        // Only error lines count here; the whole log is shown if one is found.
        const QStringList log = takeLogCapture();
        QVERIFY2(log.filter("ERROR").isEmpty(), qPrintable(log.join('\n')));
    }

    // The tone was encoded at 128k, but the container's figure also counts headers and tags, so
    // the check allows a band around it and not one exact number.
    void audioBitrateIsTheContainers() {
        const int bitrate = text(getAudioMeta(tone), "bitrate").toInt();
        QVERIFY2(bitrate >= 120 && bitrate <= 140, qPrintable(QString::number(bitrate)));
    }

    void readsVideoFactsAndFirstFrame_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("title");
        QTest::addColumn<MediaChapters>("expectedChapters");
        // FFmpeg's closing statistics contain "subtitle:", which holds the text "title:". A loose
        // match would make the rest of that line the title, where the file name is wanted.
        QTest::newRow("no tags: the statistics line is no title") << "clip.mp4" << "clip" << MediaChapters{};
        // FFmpeg lists the chapters for the input and again for the output: each is kept once.
        QTest::newRow("two chapters") << "chapters.mkv" << "Show"
                                      << MediaChapters{{"0.000000", "1.000000", "Intro"},
                                                       {"1.000000", "2.000000", "Main"}};
    }
    // Unlike the audio reader, the video reader makes a cover from a film that has no attached
    // picture, by taking a frame. Both samples must therefore give a JPEG.
    void readsVideoFactsAndFirstFrame() {
        QFETCH(QString, file);
        QFETCH(QString, title);
        QFETCH(MediaChapters, expectedChapters);
        const QString folder = path("frames-" + file);
        QDir().mkpath(folder);
        const QString cover = folder + "/cover.jpg";
        QFile::remove(cover);
        const MediaFacts facts = getVideoMeta(path(file), cover);
        QCOMPARE(facts.keys(), factKeys);
        QCOMPARE(text(facts, "title"), title);
        QCOMPARE(text(facts, "duration"), QString("00:00:02"));
        QCOMPARE(chaptersOf(facts), expectedChapters);
        QCOMPARE(head(cover, 3), jpegMagic);
        // A cover that another loader wrote meanwhile is as good as this one: it stays.
        writeBytes(cover, "other loader's");
        // The second call finds a cover already in place. It must still return the facts, leave
        // that file alone and remove its own temporary picture.
        QCOMPARE(text(getVideoMeta(path(file), cover), "title"), title);
        QCOMPARE(head(cover, 5), QByteArray("other"));
        QVERIFY(hiddenFiles(folder).isEmpty());
    }

    // ---- The report patterns --------------------------------------------------------------------

    void searchFindsTheFirstMatch_data() {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("expected");
        // The repeated group keeps only its last round, "03:" for 00:03:25. That is why a pattern
        // with a single group must give the whole match and not the group.
        const QString duration = "(?<=Duration: )([0-9]+:){2}[0-9]{2}";
        // Two groups, the space and the digits, so the last one gives the bare number; "kb" must
        // follow but is not part of the result.
        const QString bitrate = "(?<=bitrate:)( )([0-9]+) kb";
        const QString title = "(title *: *)(.*)";
        // The spaces at the end stay: search() does not trim the text it finds. Where a fact must
        // be trimmed, the reader does it, as the "all tags" row of factsFromReports shows for the
        // title.
        QTest::newRow("several groups: the last") << title << "x\n    title   : Concert  \ny\n" << "Concert  ";
        QTest::newRow("first match counts") << title << "title: A\ntitle: B\n" << "A";
        QTest::newRow("one group: the whole match, fraction left out")
            << duration << "  Duration: 00:03:25.47, start: 0" << "00:03:25";
        QTest::newRow("look-behind") << bitrate << "Duration: 01:02:03.45, bitrate: 320 kb/s" << "320";
        QTest::newRow("duration N/A") << duration << "  Duration: N/A, bitrate: N/A" << "";
        // The pattern does match here, with an empty last group: neither the spaces after the
        // colon nor the dot can cross the line end, so "Concert" is not taken.
        QTest::newRow("dot stops at the line end") << title << "title :\nConcert\n" << "";
        QTest::newRow("case-sensitive") << title << "Title : Concert\n" << "";
        QTest::newRow("no match") << bitrate << "nothing here" << "";
        // The open bracket makes the expression invalid. The result is the same empty string as
        // for no match.
        QTest::newRow("a broken pattern gives nothing") << "(title" << "title: A" << "";
    }
    void searchFindsTheFirstMatch() {
        QFETCH(QString, pattern);
        QFETCH(QString, content);
        QFETCH(QString, expected);
        const QVariant found = search(pattern, content);
        // The type is checked too: even without a match the result must be an empty QString and
        // not an invalid variant, which toString() alone would not tell apart.
        QCOMPARE(found.metaType(), QMetaType::fromType<QString>());
        QCOMPARE(found.toString(), expected);
    }

    // With the third argument set, search() collects all matches, each as start, end and title
    // from groups 3, 5 and 6 of this pattern. Titles are trimmed in this mode: "Intro  " in the
    // report is expected as "Intro".
    void searchInChapterMode() {
        const QString pattern =
            "(Chapter *#[0-9]+:[0-9]+: *)(start *)([0-9]+\\.[0-9]{6})(, *end *)([0-9]+\\.[0-9]{6})\\r*\\n"
            " +Metadata:\\r*\\n +title +: +?(.*)?\\n";
        const QVariant found = search(pattern, twoChapters + twoChapters, true);
        const MediaChapters expected = {{"0.000000", "1.500000", "Intro"}, {"1.500000", "3.000000", "Main"}};
        QCOMPARE(found.value<MediaChapters>(), expected + expected);  // repeats are the readers' business

        // A chapter without a Metadata block does not match the pattern. With no match at all, the
        // result is an empty string, not an empty list, and chaptersOf turns that into no
        // chapters.
        const QString untitled = "    Chapter #0:0: start 0.000000, end 1.500000\n  Stream #0:0: Audio\n";
        const QVariant none = search(pattern, untitled, true);
        QCOMPARE(none.metaType(), QMetaType::fromType<QString>());
        QCOMPARE(none.toString(), QString());
    }

    // The facts rules over fixed reports (a fake FFmpeg prints them).
    void factsFromReports_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("report");
        QTest::addColumn<QStringList>("expected");  // "key=value"
        QTest::addColumn<MediaChapters>("expectedChapters");
        // The title loses its spaces on both sides while the album keeps the one at its end. With
        // both tags present, artist wins over author.
        QTest::newRow("all tags")
            << "x.mp3"
            << "Input #0, mp3, from 'x.mp3':\n  Metadata:\n    title           :   Concert  \n"
               "    artist          : A\n    author          : B\n    album           : Live \n"
               "    date            : 2020\n    copyright       : (c) me\n    genre           : Rock\n"
               "    comment         : nice\n  Duration: 01:02:03.45, start: 0.000000, bitrate: 320 kb/s\n"
            << QStringList{"title=Concert", "author=A", "description=nice", "album=Live ", "date=2020",
                           "copyright=(c) me", "genre=Rock", "duration=01:02:03", "bitrate=320"}
            << MediaChapters{};
        // The last report line holds "subtitle:0kB", which must not become a title. A duration or
        // bit rate of N/A gives the defaults 00:00:00 and 32.
        QTest::newRow("nothing known: defaults")
            << "live.set.mp3"
            << "Input #0, mp3:\n  Duration: N/A, bitrate: N/A\n"
               "video:0kB audio:1kB subtitle:0kB other streams:0kB global headers:0kB muxing overhead: unknown\n"
            << QStringList{"title=live.set", "author=", "description=", "album=", "duration=00:00:00",
                           "bitrate=32"}
            << MediaChapters{};
        // "album_artist" contains "artist", yet it must not be taken for that tag: the author has
        // to come from the author line, B and not AA.
        QTest::newRow("author and description fall back")
            << "x.mp3" << "    author          : B\n    comment         : C\n    album_artist    : AA\n"
            << QStringList{"author=B", "description=C"} << MediaChapters{};
        // The comment stands first in the report, so the choice goes by the tag's rank and not by
        // its position.
        QTest::newRow("description before comment")
            << "x.mp3" << "    comment         : C\n    description     : D\n"
            << QStringList{"description=D"} << MediaChapters{};
        // The file has no title of its own, so the first title line found is that of the first
        // chapter, and it is used. The chapters are printed twice but kept once.
        QTest::newRow("chapters twice, first chapter title")
            << "x.mkv" << "Input #0, matroska:\n" + twoChapters + "Output #0, image2:\n" + twoChapters
            << QStringList{"title=Intro"}
            << MediaChapters{{"0.000000", "1.500000", "Intro"}, {"1.500000", "3.000000", "Main"}};
        // The CR before the line end must not stay on the title: "T" is expected, not "T" with a
        // CR after it.
        QTest::newRow("CR LF line ends") << "x.mp3"
                                         << "    title : T\r\n  Duration: 00:00:07.10, start: 0.0, bitrate: 9 kb/s\r\n"
                                         << QStringList{"title=T", "duration=00:00:07", "bitrate=9"}
                                         << MediaChapters{};
    }
    // Both readers get the same report and must give the same facts. The files x.mp3 and x.mkv are
    // never made, since the fake ignores its arguments and prints the same text for each call.
    void factsFromReports() {
        QFETCH(QString, file);
        QFETCH(QString, report);
        QFETCH(QStringList, expected);
        QFETCH(MediaChapters, expectedChapters);
        useFakeReport(report);
        for (const MediaFacts& facts : {getAudioMeta(path(file)), getVideoMeta(path(file))}) {
            QCOMPARE(facts.keys(), factKeys);
            // Only the facts listed in the row are compared. The key is put back in front of the
            // value, so a mismatch shows which fact is wrong.
            for (const QString& entry : expected)
                QCOMPARE(entry.section('=', 0, 0) + "=" + text(facts, entry.section('=', 0, 0)), entry);
            QCOMPARE(chaptersOf(facts), expectedChapters);
        }
    }

    // FFmpeg ran but printed nothing: the map is empty, without even a title from the file name,
    // and nothing is logged. In missingProgram, where it cannot start, the title is given and an
    // error is logged.
    void emptyReportGivesAnEmptyMap() {
        useFake("exit 1");
        QVERIFY(getAudioMeta(tone).isEmpty());
        QVERIFY(takeLogCapture().isEmpty());
    }

    // ---- Conversions ----------------------------------------------------------------------------

    void convertsWithRisingProgress_data() {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("outName");
        QTest::addColumn<QByteArray>("magic");
        QTest::newRow("audio to WAV") << "tone.mp3" << "tone.wav" << QByteArray("RIFF");
        // These four bytes open an EBML file, the format that WebM and Matroska share.
        QTest::newRow("video to WebM") << "clip.mp4" << "clip.webm" << QByteArray("\x1A\x45\xDF\xA3", 4);
    }
    void convertsWithRisingProgress() {
        QFETCH(QString, source);
        QFETCH(QString, outName);
        QFETCH(QByteArray, magic);
        const QString outPath = path("out/" + outName);
        QDir().mkpath(path("out"));
        QList<int> values;
        const QThread* caller = QThread::currentThread();
        // Callbacks must come on the thread that called convertMedia, so a caller may touch its
        // own data in them without a lock. The flag remembers a single call from elsewhere.
        bool onCaller = true;
        const QString key = "record";
        // The key is handed back to the callback as it was given. Here it is a string, in other
        // tests the number 0.
        const Outcome ok = convertMedia(path(source), outPath, key, [&](const QString& k, int percent) {
            // On a mismatch QCOMPARE returns from the lambda only. The test is marked as failed,
            // but the conversion runs on to its end.
            QCOMPARE(k, key);
            onCaller = onCaller && QThread::currentThread() == caller;
            values << percent;
        });
        QVERIFY(ok);
        QCOMPARE(head(outPath, magic.size()), magic);
        QVERIFY(onCaller);
        QVERIFY(!values.isEmpty());
        // Each value must be higher than the one before, so a caller never sees the same
        // percentage twice or a step back.
        for (qsizetype i = 1; i < values.size(); ++i) QVERIFY(values[i] > values[i - 1]);
        QVERIFY(values.first() >= 1);
        QCOMPARE(values.last(), 100);  // the last report lines are read after FFmpeg ended
        QVERIFY(takeLogCapture().isEmpty());
    }

    // Progress rules over fixed progress lines (a fake FFmpeg prints them and writes the output).
    void progressRules_data() {
        QTest::addColumn<QString>("lines");  // printf format
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<bool>("writes");
        QTest::addColumn<QList<int>>("expected");
        QTest::addColumn<bool>("result");
        // FFmpeg redraws its progress in place, so these lines end in CR without LF and the reader
        // must split at both. The doubled backslash leaves the escape for the shell's printf to
        // turn into a CR.
        const QString tick = "size=    %1kB time=%2 bitrate= 1.0kbits/s speed=1x    \\r";
        // Only whole seconds count. Of 10 s, 0.50 gives 0 and is not reported, 1.00 gives 10, 1.90
        // gives 10 again, 3.00 gives 30, and 2.00 gives 20, which is lower than the value before.
        // That leaves 10 and 30.
        QTest::newRow("equal and falling values are not reported")
            << "  Duration: 00:00:10.00, start: 0.000000\\n" + tick.arg(1).arg("00:00:00.50") +
                   tick.arg(2).arg("00:00:01.00") + tick.arg(2).arg("00:00:01.90") +
                   tick.arg(3).arg("00:00:03.00") + tick.arg(3).arg("00:00:02.00")
            << 0 << true << QList<int>{10, 30} << true;
        QTest::newRow("no duration: progress lines are skipped")
            << tick.arg(1).arg("00:00:01.00") + tick.arg(2).arg("00:00:02.00") << 0 << true << QList<int>{}
            << true;
        // 0.40 s is zero whole seconds, so there is nothing to divide by; the conversion still
        // succeeds, without progress.
        QTest::newRow("duration of zero") << "  Duration: 00:00:00.40\\n" + tick.arg(1).arg("00:00:01.00") << 0
                                          << true << QList<int>{} << true;
        // The first time comes before any duration and is dropped, not kept for later. After the
        // duration of 4 s, 2 s gives 50.
        QTest::newRow("progress before the duration is skipped")
            << tick.arg(1).arg("00:00:01.00") + "\\n  Duration: 00:00:04.00\\n" + tick.arg(2).arg("00:00:02.00")
            << 0 << true << QList<int>{50} << true;
        // 3 of 2 seconds would be 150 and is held at 100. The next one, 200, also becomes 100 and
        // is left out as a repeat.
        QTest::newRow("past the duration stays at 100")
            << "  Duration: 00:00:02.00\\n" + tick.arg(1).arg("00:00:01.00") + tick.arg(2).arg("00:00:03.00") +
                   tick.arg(3).arg("00:00:04.00")
            << 0 << true << QList<int>{50, 100} << true;
        // 100 per cent is no promise of success: the exit status decides, even when the output was
        // written.
        QTest::newRow("failing status") << "  Duration: 00:00:02.00\\n" + tick.arg(1).arg("00:00:02.00") << 1
                                        << true << QList<int>{100} << false;
        // Status 0 is not enough either; without an output file the conversion has failed.
        QTest::newRow("no output file") << "  Duration: 00:00:02.00\\n" << 0 << false << QList<int>{} << false;
    }
    void progressRules() {
        QFETCH(QString, lines);
        QFETCH(int, exitCode);
        QFETCH(bool, writes);
        QFETCH(QList<int>, expected);
        QFETCH(bool, result);
        const QString outPath = path("fake-out.wav");
        // The rows share this name, so a file from the row before must go, or the last row would
        // find an output it never wrote.
        QFile::remove(outPath);
        // The loop leaves the last argument, the output name, in $out. The fake exits with 9
        // unless -nostdin comes first, so that option is tested as well. All three values go into
        // one arg() call, which does not search text already put in for further place marks.
        useFake(QString("for out; do :; done\n[ \"$1\" = -nostdin ] || exit 9\nprintf '%1' >&2\n%2exit %3")
                    .arg(lines, writes ? "cp '" + wav + "' \"$out\"\n" : "", QString::number(exitCode)));
        QList<int> values;
        QCOMPARE(bool(convertMedia(tone, outPath, 0, [&](int, int percent) { values << percent; })), result);
        QCOMPARE(values, expected);
        QCOMPARE(QFileInfo::exists(outPath), result);  // a failed conversion leaves nothing
        QVERIFY(hiddenFiles(QFileInfo(outPath).path()).isEmpty());
        // A failure says why, in one line.
        QCOMPARE(testSupport::linesStartingWith(takeLogCapture(), "ERROR - Convert media: ").size(), result ? 0 : 1);
    }

    // ---- Failures -------------------------------------------------------------------------------

    void missingProgram() {
        // This folder is never created, so there is no FFmpeg to start.
        setPluginsRoot(path("no-plugins"));
        const MediaFacts audio = getAudioMeta(path("live.set.mp3"), path("missing.jpg"));
        const MediaFacts video = getVideoMeta(clip);
        QCOMPARE(audio, (MediaFacts{{"title", "live.set"}}));
        QCOMPARE(video, (MediaFacts{{"title", "clip"}}));
        // Both readers log under the same words, the video reader too, so two lines are expected
        // from the two calls.
        QCOMPARE(testSupport::linesStartingWith(takeLogCapture(), "ERROR - Get audio meta data: ").size(), 2);

        bool called = false;
        QVERIFY(!convertMedia(tone, path("missing.wav"), 0, [&](int, int) { called = true; }));
        QVERIFY(!called);
        const QStringList log = takeLogCapture();
        // Taking the log also empties it, so the two lines from the readers are not counted again
        // here.
        QCOMPARE(log.size(), 1);
        QVERIFY(log.first().startsWith("ERROR - Convert media: "));
    }

    // FFmpeg's words about the file it could not write (a hidden name beside the output) name the
    // output asked for in the line.
    void failedConversionNamesTheOutput() {
        // The fake repeats the output name it was given, which is the hidden temporary one with
        // ".part-" in it. The log must show the name the caller asked for instead.
        useFake("for out; do :; done\necho \"$out: Permission denied\" >&2\nexit 1");
        const QString outPath = path("named/out.wav");
        QDir().mkpath(path("named"));
        QVERIFY(!convertMedia(tone, outPath, 0, [](int, int) {}));
        const QStringList lines = testSupport::linesStartingWith(takeLogCapture(), "ERROR - Convert media: ");
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().contains(outPath + ": Permission denied") && !lines.first().contains(".part-"),
                 qPrintable(lines.first()));
    }

    // The script ends in exec, so sleep takes the place of the shell and the kill reaches it
    // directly. Otherwise a child could live on and hold the error stream open.
    void hangIsKilledAtTheLimit() {
        // Writes half a picture or output, then never ends.
        // It never ends by itself: each run's end is the kill at the limit, which its line tells.
        useFake("for out; do :; done\necho partial > \"$out\"\nprintf '  Duration: 00:00:09.00\\n' >&2\nexec sleep 1000000");
        // The cap is in milliseconds: 500 appears in the log as a limit of 0.5 s.
        setTimeLimitCap(500);
        QDir().mkpath(path("hang"));
        const QString cover = path("hang/cover.jpg");
        const QString killed = "killed after running past its limit of 0.5 s";
        // The fake did print a duration, but after a kill at the limit the report is not used:
        // only the title from the file name is returned.
        QCOMPARE(getVideoMeta(clip, cover), (MediaFacts{{"title", "clip"}}));
        QVERIFY(!QFileInfo::exists(cover));
        QVERIFY(hiddenFiles(path("hang")).isEmpty());
        const QStringList metaLines = testSupport::linesStartingWith(takeLogCapture(), "ERROR - Get audio meta data: ");
        QCOMPARE(metaLines.size(), 1);
        QVERIFY2(metaLines[0].contains(killed), qPrintable(metaLines[0]));

        const QString outPath = path("hang/out.wav");
        QVERIFY(!convertMedia(tone, outPath, 0, [](int, int) {}));
        QVERIFY(!QFileInfo::exists(outPath));
        const QStringList convertLines = testSupport::linesStartingWith(takeLogCapture(), "ERROR - Convert media: ");
        QCOMPARE(convertLines.size(), 1);
        QVERIFY2(convertLines[0].contains(killed), qPrintable(convertLines[0]));
    }

    // The shell sends the signal to itself, so the program ends by a crash and not with a status.
    // Unlike after a kill at the limit, the facts printed so far are used, but neither the
    // half-written cover nor the output is kept.
    void crashParsesWhatWasPrintedButFailsAConversion() {
        useFake("for out; do :; done\necho partial > \"$out\"\n"
                "printf '    title : Crashed\\n  Duration: 00:00:02.00\\nsize=1kB time=00:00:01.00\\r' >&2\n"
                "kill -SEGV $$");
        QDir().mkpath(path("crash"));
        const QString cover = path("crash/cover.jpg");
        const MediaFacts facts = getAudioMeta(tone, cover);
        QCOMPARE(text(facts, "title"), QString("Crashed"));
        QVERIFY(takeLogCapture().isEmpty());
        QVERIFY2(!QFileInfo::exists(cover), "the picture of a crashed run became the cover");
        QVERIFY(hiddenFiles(path("crash")).isEmpty());

        const QString outPath = path("crash.wav");
        QList<int> values;
        QVERIFY(!convertMedia(tone, outPath, 0, [&](int, int percent) { values << percent; }));
        // 1 of 2 seconds was reported before the crash, and that value had already reached the
        // callback.
        QCOMPARE(values, QList<int>{50});
        QVERIFY(!QFileInfo::exists(outPath));
        QCOMPARE(testSupport::linesStartingWith(takeLogCapture(), "ERROR - Convert media: ").size(), 1);
    }

    // On a full disk FFmpeg cuts a WebM short, or a WAV by its last bytes, says "Error closing
    // file" and exits with 0: the real FFmpeg under a file-size limit, its writes failing as they
    // would there. The conversion fails and leaves nothing.
    void conversionCutShortOnAFullDisk_data() {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("outName");
        QTest::addColumn<int>("shareOfWhole");  // the limit, in per cent of a whole conversion
        // A share of 100 still cuts the end: the limit is rounded down to whole blocks below the
        // full size, so between 1 and 512 bytes are lost.
        QTest::newRow("WAV, the last bytes lost") << "tone.mp3" << "tone.wav" << 100;
        QTest::newRow("WebM, cut in the middle") << "clip.mp4" << "clip.webm" << 50;
    }
    void conversionCutShortOnAFullDisk() {
        QFETCH(QString, source);
        QFETCH(QString, outName);
        QFETCH(int, shareOfWhole);
        const QString whole = path("full-disk/whole-" + outName);
        QDir().mkpath(path("full-disk"));
        QFile::remove(whole);
        // A conversion with the real FFmpeg comes first, to learn how large the whole output is;
        // the limit is worked out from that.
        QVERIFY(convertMedia(path(source), whole, 0, [](int, int) {}));
        const qint64 size = QFileInfo(whole).size();
        // ulimit -f counts in blocks of 512 bytes. For 1000 bytes and a share of 100, 999 / 512
        // gives 1 block, so writing stops at 512. Without the -1, a size of exactly 1024 would
        // give 2 blocks and nothing would be cut.
        const qint64 blocks = (size * shareOfWhole / 100 - 1) / 512;  // just below that share
        QVERIFY(blocks > 0);
        // Writing past the limit normally kills the process with XFSZ. With that signal ignored,
        // which exec passes on to FFmpeg, the write returns an error instead, as on a full disk.
        useFake(QString("trap '' XFSZ; ulimit -f %1; exec '%2/ffmpeg' \"$@\"").arg(blocks).arg(realPlugins()));
        const QString outPath = path("full-disk/" + outName);
        QVERIFY(!convertMedia(path(source), outPath, 0, [](int, int) {}));
        QVERIFY(!QFileInfo::exists(outPath));
        QVERIFY(hiddenFiles(path("full-disk")).isEmpty());
        const QStringList lines = testSupport::linesStartingWith(takeLogCapture(), "ERROR - Convert media: ");
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().contains("is not whole"), qPrintable(lines.first()));
    }

    // A cover that cannot be written for a full disk (the real FFmpeg under a file-size limit
    // below the picture's size, its writes failing as they would there): the facts are still read,
    // no picture is left, and the log names the cover and the reason.
    void coverOnAFullDisk_data() {
        QTest::addColumn<QString>("source");
        QTest::addColumn<bool>("video");
        QTest::newRow("a video's first frame") << "clip.mp4" << true;
        QTest::newRow("an audio file's picture") << "tone cover.mp3" << false;
    }
    void coverOnAFullDisk() {
        QFETCH(QString, source);
        QFETCH(bool, video);
        const QString folder = path("full-disk-cover");
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        const QString whole = folder + "/whole.jpg";
        // A first run without the limit gives the facts to compare with and the size of the
        // picture.
        const MediaFacts expected = video ? getVideoMeta(path(source), whole) : getAudioMeta(path(source), whole);
        const qint64 size = QFileInfo(whole).size();
        QVERIFY(size > 0);
        QVERIFY(QFile::remove(whole));
        // Drops what the first run logged, so the count of error lines below is for the limited
        // run alone.
        takeLogCapture();
        // The limit is the largest number of whole blocks below the picture's size: 1 block for
        // 600 bytes. For up to 512 bytes it is 0, and then no byte can be written, which suits
        // this test too.
        useFake(QString("trap '' XFSZ; ulimit -f %1; exec '%2/ffmpeg' \"$@\"").arg((size - 1) / 512).arg(realPlugins()));
        const QString cover = folder + "/cover.jpg";
        const MediaFacts facts = video ? getVideoMeta(path(source), cover) : getAudioMeta(path(source), cover);
        QCOMPARE(text(facts, "title"), text(expected, "title"));
        QCOMPARE(text(facts, "duration"), text(expected, "duration"));
        QVERIFY(!QFileInfo::exists(cover));
        QVERIFY(hiddenFiles(folder).isEmpty());
        const QStringList log = takeLogCapture();
        const QStringList lines = testSupport::linesStartingWith(log, "ERROR - Save cover: cannot write " + cover + ": ");
        QCOMPARE(lines.size(), 1);
        // "File too large" is the system's text for a write past the limit. The line must name the
        // cover asked for and not the hidden file that was really being written.
        QVERIFY2(lines.first().contains("File too large") && !lines.first().contains(".part-"), qPrintable(lines.first()));
        QCOMPARE(log.filter("ERROR").size(), 1);
    }

    // A picture cut short with status 0 (which the real FFmpeg cannot be made to show) is no
    // cover: the facts are read, the cut picture goes and says why.
    void coverCutShortIsNoCover() {
        // The fake copies half of a real picture, so the start of the file is that of a proper
        // JPEG and only its missing end gives it away.
        const QString half = QString::number(QFileInfo(path("picture.jpg")).size() / 2);
        useFake("for out; do :; done\nhead -c " + half + " '" + path("picture.jpg") + "' > \"$out\"\n"
                "printf '    title : Cut\\n  Duration: 00:00:02.00\\n' >&2");
        QDir().mkpath(path("cut-cover"));
        const QString cover = path("cut-cover/cover.jpg");
        // The script ends with a printf that succeeds, so the status is 0 and the facts are read
        // as usual; only the cover is refused.
        QCOMPARE(text(getVideoMeta(clip, cover), "title"), QString("Cut"));
        QVERIFY(!QFileInfo::exists(cover));
        QVERIFY(hiddenFiles(path("cut-cover")).isEmpty());
        const QStringList lines = testSupport::linesStartingWith(takeLogCapture(), "ERROR - Save cover: ");
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().contains("is not whole"), qPrintable(lines.first()));
    }

    // The octal byte 351 is an accented e in Latin-1 but not valid UTF-8 by itself. It becomes one
    // replacement character, and the text around it and the facts after it survive.
    void oddBytesKeepTheFacts() {
        useFake("printf '    title           : Caf\\351 Noir\\n  Duration: 00:00:05.00, start: 0.0, bitrate: 99 kb/s\\n"
                "    artist          : \\377\\376\\n' >&2");
        const MediaFacts facts = getAudioMeta(tone);
        QCOMPARE(text(facts, "title"), QString("Caf") + QChar(0xFFFD) + " Noir");
        QCOMPARE(text(facts, "duration"), QString("00:00:05"));
        QCOMPARE(text(facts, "bitrate"), QString("99"));
        QVERIFY(takeLogCapture().isEmpty());
    }

    void garbageOutputIsNoProgress() {
        // Random bytes around the real report lines: only those give percentages.
        useFake("for out; do :; done\nhead -c 100000 /dev/urandom >&2\n"
                "printf '\\n  Duration: 00:00:10.00, start: 0.0\\n' >&2\nhead -c 100000 /dev/urandom >&2\n"
                "printf '\\nsize=1kB time=00:00:04.00 bitrate=1\\r' >&2\nhead -c 100000 /dev/urandom >&2\n"
                "printf '\\nsize=2kB time=00:00:08.00 bitrate=1\\n' >&2\ncp '" + wav + "' \"$out\"");
        // Of 10 s, 4 and 8 give 40 and 80. No closing 100 is added when the report itself does not
        // get that far.
        QList<int> values;
        QVERIFY(convertMedia(tone, path("garbage.wav"), 0, [&](int, int percent) { values << percent; }));
        QCOMPARE(values, QList<int>({40, 80}));
        QVERIFY(takeLogCapture().isEmpty());
    }

    // The callback belongs to the caller and may throw. convertMedia must catch the error, remove
    // the output and return a failure whose log line carries the exception's text.
    void failingCallbackIsAFailedConversion() {
        const QString outPath = path("callback.wav");
        // Declared outside the try block because the checks after it still need the value.
        Outcome ok;
        try {
            ok = convertMedia(tone, outPath, 0, [](int, int) { throw std::runtime_error("record gone"); });
        } catch (...) {
            QFAIL("an error of the callback reached the caller");
        }
        QVERIFY(!ok);
        QVERIFY(!QFileInfo::exists(outPath));
        const QStringList log = takeLogCapture();
        QCOMPARE(log, QStringList{"ERROR - Convert media: record gone"});
    }

    // init() runs before tests and not after them, so what the last test set is undone here.
    void cleanupTestCase() {
        setPluginsRoot(QString());
        setTimeLimitCap(0);
    }
};

// Runs the tests without a GUI application, so no display is needed.
QTEST_GUILESS_MAIN(TestMedia)
#include "test_media.moc"
