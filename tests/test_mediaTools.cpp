// The audio and video converters end to end on files made by the real FFmpeg: rows with their
// facts and covers, percentages rising to 100, outputs probed by ffprobe, free output names, at
// most three FFmpeg runs at once, and conversions cut short by a fake FFmpeg.
#include "modules/threads/backgroundThreads.h"
#include "modules/functions.h"
#include "modules/programs/process.h"
#include "support/convertSupport.h"
#include "support/coreSupport.h"
#include "support/imageToolSupport.h"
#include "support/mediaSupport.h"
#include "support/testSupport.h"
#include "support/toolSupport.h"
#include "widgets/converters/audioTools.h"
#include "widgets/converters/videoTools.h"
#include "widgets/style.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

using namespace toolSupport;
using namespace convertSupport;
using imageToolSupport::ImageEnvironment;
using mediaSupport::realPlugins;
using mediaSupport::runReal;
using mediaSupport::writeFake;
using testSupport::filesIn;

class TestMediaTools : public QObject {
    Q_OBJECT
    QTemporaryDir sources;  // made once per program
    std::unique_ptr<ImageEnvironment> env;
    QString tagged, withCover, untagged, clip;

    QString source(const QString& name) const { return sources.filePath(name); }
    QString fakeRoot() const { return env->path("fake-plugins"); }

    // A fake FFmpeg at the test plugins root: runs body when its input (the argument after "-i")
    // is a file named bad.mp3 and hands every other run to the real FFmpeg. The trigger is the
    // input's whole name, never a piece of the arguments: the temporary output names carry random
    // hex and the test folders random letters, either of which can spell "bad".
    void fakeForBadInputs(const QString& body) {
        writeFake(fakeRoot(), "ffmpeg",
                  QString("input=; previous=\n"
                          "for a; do [ \"$previous\" = -i ] && input=$a; previous=$a; done\n"
                          "case \"$input\" in */bad.mp3) %1 ;; esac\n"
                          "exec '%2/ffmpeg' \"$@\"")
                      .arg(body, realPlugins()));
        setPluginsRoot(fakeRoot());
    }

    template <typename Tool>
    std::unique_ptr<Tool> toolWith(const QStringList& files) {
        auto tool = make<Tool>();
        addAndWait(*tool, files);
        return tool;
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(sources.isValid());
        tagged = source("tone.mp3");
        withCover = source("tone cover.mp3");
        untagged = source("live.set.mp3");
        clip = source("clip.mp4");
        const QString picture = source("picture.jpg");
        const QList<QStringList> steps = {
            {"-f", "lavfi", "-i", "sine=frequency=440:duration=3", "-b:a", "64k", "-metadata", "title=Concert",
             "-metadata", "artist=Ann Singer", tagged},
            {"-f", "lavfi", "-i", "sine=frequency=440:duration=3", "-map_metadata", "-1", untagged},
            {"-f", "lavfi", "-i", "color=c=red:s=64x48", "-frames:v", "1", picture},
            {"-i", tagged, "-i", picture, "-map", "0", "-map", "1", "-c", "copy", "-disposition:v", "attached_pic",
             withCover},
            {"-f", "lavfi", "-i", "testsrc=duration=2:size=160x120:rate=10", "-f", "lavfi", "-i", "sine=duration=2",
             "-c:v", "mpeg4", "-pix_fmt", "yuv420p", "-shortest", clip},
        };
        for (const QStringList& step : steps) {
            const QString failure = runReal("ffmpeg", QStringList{"-nostdin", "-v", "error", "-y"} + step);
            QVERIFY2(failure.isEmpty(), qPrintable(failure));
        }
    }

    void init() {
        env = std::make_unique<ImageEnvironment>("Omnexa");
        setTimeLimitCap(0);
    }

    void cleanup() {
        env.reset();
        setTimeLimitCap(0);
        QTRY_COMPARE(backgroundThreads::running(), 0);
    }

    // Rows show title, author, duration and size; an attached picture becomes the thumbnail, a
    // file without one shows the generic cover, and adding logs no error for it (a sound need not
    // have a picture). Each row's percentage rises to 100 and the WAV files are PCM; a second
    // start begins every row at 0 again.
    void audioRowsConvertToWav() {
        takeLogCapture();
        auto tool = toolWith<AudioConv>({withCover, untagged});
        QCOMPARE(testSupport::linesStartingWith(takeLogCapture(), "ERROR"), QStringList());
        QCOMPARE(tool->items.size(), 2);
        const FileItemPtr first = tool->items[0], second = tool->items[1];
        QCOMPARE(first->displayTexts(),
                 QStringList({"Concert", "Ann Singer", "00:00:03", formatBytes(QFileInfo(withCover).size())}));
        QCOMPARE(second->displayTexts(), QStringList({"live.set", "", "00:00:03", formatBytes(QFileInfo(untagged).size())}));
        QVERIFY(QFileInfo::exists(first->cover()));
        QVERIFY(first->thumbnail() != Icons::cover());
        QVERIFY(!QFileInfo::exists(second->cover()));
        QCOMPARE(second->thumbnail(), Icons::cover());

        ProgressLog log(*tool);
        QVERIFY(startAndWait(*tool));
        QCOMPARE(statuses(tool->items), QList<ToolViewStatus>({ToolViewStatus::success, ToolViewStatus::success}));
        for (const FileItemPtr& record : tool->items) {
            QVERIFY2(risesTo100(log.of(record->inPath())), qPrintable(record->inPath()));
            QCOMPARE(record->progress(), 100.0);
        }
        QCOMPARE(first->outPath(), QDir(env->outputFolder()).filePath("tone cover.wav"));
        QCOMPARE(second->outPath(), QDir(env->outputFolder()).filePath("live.set.wav"));
        QCOMPARE(codecs(first->outPath()), QStringList{"pcm_s16le"});

        // FFmpeg held back until the rows have been seen.
        const QString gate = env->path("gate");
        writeFake(fakeRoot(), "ffmpeg",
                  QString("while [ ! -e '%1' ]; do sleep 0.05; done\nexec '%2/ffmpeg' \"$@\"").arg(gate, realPlugins()));
        setPluginsRoot(fakeRoot());
        QSignalSpy finished(tool.get(), &BaseTool::signalFinish);
        QVERIFY(tool->startTask());
        for (const FileItemPtr& record : tool->items) {
            QCOMPARE(record->status(), ToolViewStatus::running);
            QCOMPARE(record->progress(), 0.0);
        }
        testSupport::writeScript(gate, "");
        QVERIFY(finished.wait(30000));
        // Taken names are never overwritten.
        QCOMPARE(first->outPath(), QDir(env->outputFolder()).filePath("tone cover - 1.wav"));
    }

    // Another output folder chosen in the settings while a run goes on: the files that start after
    // the choice are converted into it, those that started before stay in the first folder.
    void outputFolderChosenDuringARun() {
        auto tool = make<HeldTool<AudioConv>>();
        Gate gate;
        tool->gate = &gate;
        QStringList inputs;
        for (int i = 0; i < 5; ++i) {
            inputs << env->path(QString("in/song%1.mp3").arg(i));
            QVERIFY(QDir().mkpath(env->path("in")) && QFile::copy(untagged, inputs.last()));
        }
        addAndWait(*tool, inputs);
        const QString elsewhere = env->path("elsewhere");
        QVERIFY(QDir().mkpath(elsewhere));
        runChoosingAnotherFolder(*tool, gate, tool->done, 3, elsewhere);
        QCOMPARE(statuses(tool->items), QList<ToolViewStatus>(5, ToolViewStatus::success));
        for (int row = 0; row < 5; ++row)
            QCOMPARE(tool->items[row]->outPath(),
                     QDir(row < 3 ? env->outputFolder() : elsewhere).filePath(QString("song%1.wav").arg(row)));
        QCOMPARE(filesIn(env->outputFolder()), (QStringList{"song0.wav", "song1.wav", "song2.wav"}));
        QCOMPARE(filesIn(elsewhere), (QStringList{"song3.wav", "song4.wav"}));
    }

    // A film in the audio converter: its sound converts, its frames are no cover (the generic one
    // shows), and no line calls the missing picture an error.
    void filmSoundConvertsWithoutACover() {
        takeLogCapture();
        auto tool = toolWith<AudioConv>({clip});
        const FileItemPtr record = tool->items[0];
        QVERIFY(!QFileInfo::exists(record->cover()));
        QCOMPARE(record->thumbnail(), Icons::cover());
        QVERIFY(startAndWait(*tool));
        QCOMPARE(record->status(), ToolViewStatus::success);
        QCOMPARE(codecs(record->outPath()), QStringList{"pcm_s16le"});
        QCOMPARE(testSupport::linesStartingWith(takeLogCapture(), "ERROR"), QStringList());
    }

    // The first frame is the thumbnail; the WebM holds VP9 and Opus; the search looks at the
    // title alone.
    void videoRowConvertsToWebm() {
        auto tool = toolWith<VideoConv>({clip});
        const FileItemPtr record = tool->items[0];
        QCOMPARE(record->displayTexts(), QStringList({"clip", "", "00:00:02", formatBytes(QFileInfo(clip).size())}));
        QVERIFY(record->thumbnail() != Icons::cover());
        ProgressLog log(*tool);
        QVERIFY(startAndWait(*tool));
        QCOMPARE(record->status(), ToolViewStatus::success);
        QVERIFY(risesTo100(log.of(clip)));
        QCOMPARE(record->outPath(), QDir(env->outputFolder()).filePath("clip.webm"));
        QCOMPARE(codecs(record->outPath()), QStringList({"vp9", "opus"}));
        QCOMPARE(tool->searchList(*record), QStringList{"clip"});
    }

    // The audio search matches any part of the title or the author, whatever the case, blanks
    // around the text left out.
    void audioSearchLooksAtTitleAndAuthor_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<bool>>("hidden");
        QTest::newRow("title") << "conc" << QList<bool>{false, true};
        QTest::newRow("author, blanks around") << "  SINGER " << QList<bool>{false, true};
        QTest::newRow("file-name title") << "live" << QList<bool>{true, false};
        QTest::newRow("duration is not searched") << "00:00" << QList<bool>{true, true};
        QTest::newRow("empty shows all") << "" << QList<bool>{false, false};
    }
    void audioSearchLooksAtTitleAndAuthor() {
        QFETCH(QString, text);
        QFETCH(QList<bool>, hidden);
        auto tool = toolWith<AudioConv>({tagged, untagged});
        tool->search(text);
        for (int row = 0; row < 2; ++row) QCOMPARE(tool->viewList->isRowHidden(row), hidden[row]);
    }

    // Two inputs of one stem from two folders, with that name already in the output folder:
    // three distinct files, nothing overwritten.
    void sameStemsGetDistinctNames() {
        QDir().mkpath(env->path("a"));
        QDir().mkpath(env->path("b"));
        QFile::copy(untagged, env->path("a/song.mp3"));
        QFile::copy(tagged, env->path("b/song.mp3"));
        writeBytes(QDir(env->outputFolder()).filePath("song.wav"), "keep");
        auto tool = toolWith<AudioConv>({env->path("a/song.mp3"), env->path("b/song.mp3")});
        QVERIFY(startAndWait(*tool));
        QCOMPARE(filesIn(env->outputFolder()), QStringList({"song - 1.wav", "song - 2.wav", "song.wav"}));
        QCOMPARE(coreSupport::readFile(QDir(env->outputFolder()).filePath("song.wav")), QByteArray("keep"));
        QVERIFY(tool->items[0]->outPath() != tool->items[1]->outPath());
    }

    // Four files: three FFmpeg runs at once at most, the fourth when one has ended. A wrapper
    // counts the runs that are alive.
    void atMostThreeConversionsAtOnce() {
        const QStringList files = {env->path("in/1.mp3"), env->path("in/2.mp3"), env->path("in/3.mp3"),
                                   env->path("in/4.mp3")};
        QDir().mkpath(env->path("in"));
        for (const QString& file : files) QVERIFY(QFile::copy(untagged, file));
        auto tool = toolWith<AudioConv>(files);
        writeFake(fakeRoot(), "ffmpeg",
                  QString("cd '%1'\n"
                          "( flock 9; n=$(( $(cat alive 2>/dev/null || echo 0) + 1 )); echo $n > alive; echo $n >> seen ) 9> lock\n"
                          "sleep 0.4\n"
                          "'%2/ffmpeg' \"$@\"; rc=$?\n"
                          "( flock 9; echo $(( $(cat alive) - 1 )) > alive ) 9> lock\n"
                          "exit $rc")
                      .arg(env->path(), realPlugins()));
        setPluginsRoot(fakeRoot());
        QVERIFY(startAndWait(*tool));
        QCOMPARE(statuses(tool->items), QList<ToolViewStatus>(4, ToolViewStatus::success));
        QStringList seen = QString::fromUtf8(coreSupport::readFile(env->path("seen"))).split('\n', Qt::SkipEmptyParts);
        QCOMPARE(seen.size(), 4);
        int most = 0;
        for (const QString& n : seen) most = std::max(most, n.toInt());
        QCOMPARE(most, 3);
    }

    // A conversion cut short fails its row and leaves no output; the other rows finish.
    void conversionCutShort_data() {
        QTest::addColumn<QString>("body");
        QTest::addColumn<int>("limitMs");
        // The cap reaches the good files' real runs too: one that no loaded machine's real run
        // reaches, and that the fake outlasts.
        QTest::newRow("hangs past its limit")
            << "for a; do out=$a; done; echo partial > \"$out\"; exec sleep 300" << 20000;
        QTest::newRow("dies") << "for a; do out=$a; done; echo partial > \"$out\"; kill -KILL $$" << 0;
        QTest::newRow("fails") << "for a; do out=$a; done; echo partial > \"$out\"; exit 1" << 0;
    }
    void conversionCutShort() {
        QFETCH(QString, body);
        QFETCH(int, limitMs);
        QDir().mkpath(env->path("in"));
        QVERIFY(QFile::copy(untagged, env->path("in/good.mp3")));
        QVERIFY(QFile::copy(tagged, env->path("in/bad.mp3")));
        QVERIFY(QFile::copy(tagged, env->path("in/fine.mp3")));
        auto tool = toolWith<AudioConv>({env->path("in/good.mp3"), env->path("in/bad.mp3"), env->path("in/fine.mp3")});
        fakeForBadInputs(body);
        setTimeLimitCap(limitMs);
        QVERIFY(startAndWait(*tool));
        QCOMPARE(statuses(tool->items),
                 QList<ToolViewStatus>({ToolViewStatus::success, ToolViewStatus::failure, ToolViewStatus::success}));
        QCOMPARE(filesIn(env->outputFolder()), QStringList({"fine.wav", "good.wav"}));
        QCOMPARE(tool->items[1]->outPath(), QDir(env->outputFolder()).filePath("bad.wav"));
    }

    // An output folder removed while the program runs is made again when a row names its output
    // there, and the rows are written into it; one that cannot be made (a file stands at its
    // name) fails every row with the reason, and nothing is made elsewhere.
    void outputFolderThatIsGone() {
        auto tool = toolWith<AudioConv>({tagged, untagged});
        const QString gone = env->path("gone");
        QVERIFY(QDir().mkpath(gone));
        PROFILE->set("outputPath", gone);
        QVERIFY(startAndWait(*tool));
        QVERIFY(QDir(gone).removeRecursively());
        QVERIFY(startAndWait(*tool));
        QCOMPARE(statuses(tool->items), QList<ToolViewStatus>(2, ToolViewStatus::success));
        QCOMPARE(filesIn(gone), (QStringList{"live.set.wav", "tone.wav"}));

        toolSupport::writeBytes(env->path("blocked"), "a file");
        PROFILE->set("outputPath", env->path("blocked"));
        takeLogCapture();
        QVERIFY(startAndWait(*tool));
        QCOMPARE(statuses(tool->items), QList<ToolViewStatus>(2, ToolViewStatus::failure));
        // Each row's line names its own output.
        const QString blocked = env->path("blocked");
        QStringList lines = testSupport::linesStartingWith(takeLogCapture(), "ERROR - Write " + blocked + "/");
        lines.sort();
        QCOMPARE(lines, QStringList({"ERROR - Write " + blocked + "/live.set.wav: cannot create the output folder " + blocked +
                                         ": Not a directory",
                                     "ERROR - Write " + blocked + "/tone.wav: cannot create the output folder " + blocked +
                                         ": Not a directory"}));
    }

    // Reading a file's facts is cut off at its limit: the add ends, the row shows the file name as
    // its title and the generic cover.
    void factsReadingHasATimeLimit() {
        QDir().mkpath(env->path("in"));
        QVERIFY(QFile::copy(tagged, env->path("in/bad.mp3")));
        fakeForBadInputs("exec sleep 300");
        // The cap reaches the good file's real run too: one that no loaded machine's real run
        // reaches, and that the fake outlasts.
        setTimeLimitCap(20000);
        auto tool = toolWith<AudioConv>({env->path("in/bad.mp3"), untagged});
        QCOMPARE(tool->items.size(), 2);
        QCOMPARE(tool->items[0]->displayTexts().mid(0, 3), QStringList({"bad", "", ""}));
        QCOMPARE(tool->items[0]->thumbnail(), Icons::cover());
        QCOMPARE(tool->items[1]->displayTexts().mid(0, 3), QStringList({"live.set", "", "00:00:03"}));
    }
};

QTEST_MAIN(TestMediaTools)
#include "test_mediaTools.moc"
