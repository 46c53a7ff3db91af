// "Image metadata" end to end with the real ExifTool, offscreen: a tagged JPEG loaded through the
// Add dialog, writable rows edited by typing, Start, and the file read back by ExifTool; the panel
// shows the file as it now is. Also refused starts, a failed write, another file, Clear.
#include "modules/threads/backgroundThreads.h"
#include "modules/functions.h"
#include "modules/modules.h"
#include "modules/programs/process.h"
#include "support/accessibleEvents.h"
#include "support/imageToolSupport.h"
#include "support/metaFixtures.h"
#include "support/testSupport.h"
#include "widgets/wProgress.h"

#include <QAccessible>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QListView>
#include <QRegularExpression>
#include <QLineEdit>
#include <QScopeGuard>
#include <QtTest>

#include <algorithm>

using namespace imageToolSupport;
using metaFixtures::readTag;

namespace {
// The panel's read-only facts as a screen reader reads them.
QStringList factsOf(const ImageMeta& tool) {
    QStringList texts;
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(tool.wMeta->factsView());
    for (int i = 0; i < list->childCount(); ++i) texts << list->child(i)->text(QAccessible::Name);
    return texts;
}

// Notes a window's title each time it shows.
class TitleWatch : public QObject {
public:
    TitleWatch(QWidget* window, QStringList& titles) : titles_(titles) { window->installEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show) titles_ << static_cast<QWidget*>(watched)->windowTitle();
        return false;
    }

private:
    QStringList& titles_;
};
}  // namespace

class TestImageMeta : public QObject {
    Q_OBJECT
    std::unique_ptr<ImageEnvironment> env;

    QString tagged(const QString& name, const QString& artist) {
        const QString path = env->path(name);
        metaFixtures::writeTaggedJpeg(path, {{"Artist", artist}, {"ModifyDate", "2020:01:01 10:00:00"},
                                             {"ImageDescription", "first"}});
        return path;
    }

private Q_SLOTS:
    void init() { env = std::make_unique<ImageEnvironment>(); }
    void cleanup() {
        env.reset();
        QTRY_COMPARE(backgroundThreads::running(), 0);
    }

    // Rows for the visible tags, editable where ExifTool can write; the cover is the image itself.
    void panelRows() {
        auto tool = openTool<ImageMeta>();
        const QString photo = tagged("photo.jpg", "Ann");
        const QString filter = addThroughDialog(*tool, {photo});
        QVERIFY(filter.contains("*.svg") && filter.contains("*.heic"));
        QCOMPARE(tool->pageTool->stackTool->currentWidget(), tool->pageTool->pageTask);
        // The cover is a picture of the cover's size made off the GUI thread, not the file itself.
        const QString cover = tool->wMeta->item()->cover();
        QVERIFY(cover != photo);
        QCOMPARE(QImage(cover).size(), QImage(photo).size());  // smaller than 350 x 300: its own size
        QCOMPARE(tool->wMeta->labCover->pixmap().size(), QImage(photo).size());
        QVERIFY(metaField(*tool, "Artist") && !metaField(*tool, "Artist")->isReadOnly());
        QCOMPARE(metaField(*tool, "Artist")->text(), QString("Ann"));
        QVERIFY(!metaField(*tool, "File Name"));
        QVERIFY(factsOf(*tool).contains("File Name: photo.jpg"));
        QVERIFY(!metaField(*tool, "ExifTool Version Number"));
        QVERIFY(!metaField(*tool, "Directory"));
        // No edit pending: Start does nothing, and says so, told once.
        QVERIFY(tool->pageTool->btnStart->isEnabled());
        takeLogCapture();
        const QString nothing = "Nothing to write: change a value first.";
        const auto timesTold = [&nothing](accessibleEvents::Recorder& recorder) {
            int told = 0;
            for (const accessibleEvents::Event& event : recorder.take(QAccessible::NameChanged)) told += event.name == nothing;
            return told;
        };
        accessibleEvents::Recorder recorder;
        QVERIFY(!pressStart(*tool));
        QCOMPARE(timesTold(recorder), 1);
        QCOMPARE(resultText(*tool), QString());
        QVERIFY(tool->pageTool->labRefusal->isVisible());
        QCOMPARE(tool->pageTool->labRefusal->text(), nothing);
        QCOMPARE(takeLogCapture(), QStringList{"WARNING - Image metadata: the start is refused: " + nothing});
        // Typing a value back leaves nothing pending.
        typeInto(metaField(*tool, "Artist"), "Annie");
        typeInto(metaField(*tool, "Artist"), "Ann");
        QVERIFY(tool->wMeta->writes().isEmpty());
        recorder.take();
        QVERIFY(!pressStart(*tool));
        QCOMPARE(timesTold(recorder), 1);
    }

    // A camera's JPEG: its read-only tags, the thumbnail's bytes among them, are one list of
    // facts and one Tab stop; each writable tag is a field of its own; nothing else in the panel
    // takes the focus.
    void cameraJpegFactsAndFields() {
        auto tool = openTool<ImageMeta>();
        const QString photo = env->path("camera.jpg");
        metaFixtures::writeJpegWithThumbnail(photo, {{"Make", "Pictexa"}, {"Model", "P-1"}, {"Artist", "Ann"},
                                                     {"ExposureTime", "1/125"}, {"FNumber", "5.6"}, {"ISO", "200"}});
        addThroughDialog(*tool, {photo});
        const QStringList facts = factsOf(*tool);
        QVERIFY2(facts.filter(QRegularExpression("^Thumbnail Image: \\(Binary data [0-9]+ bytes")).size() == 1,
                 qPrintable(facts.join('\n')));
        QVERIFY(facts.contains("ISO: 200"));
        QVERIFY(facts.contains("File Name: camera.jpg"));
        QVERIFY(!metaField(*tool, "Thumbnail Image"));
        QVERIFY(metaField(*tool, "Make") && !metaField(*tool, "Make")->isReadOnly());
        QStringList stops, fields;
        for (QWidget* stop : tabStopsIn(tool->wMeta)) stops << QAccessible::queryAccessibleInterface(stop)->text(QAccessible::Name);
        for (QLineEdit* field : tool->wMeta->findChildren<QLineEdit*>()) {
            QVERIFY2(!field->isReadOnly(), qPrintable(field->accessibleName()));
            fields << field->accessibleName();
        }
        QCOMPARE(stops, QStringList{"Read-only metadata"} + fields);
        QVERIFY(tool->wMeta->leftOutLabel()->text().isEmpty());
    }

    // A large picture's cover is made at the cover's size, off the GUI thread, and shown as made.
    void coverOfALargePicture() {
        auto tool = openTool<ImageMeta>();
        const QString photo = env->path("large.jpg");
        QImage large(1200, 900, QImage::Format_RGB32);
        large.fill(QColor(90, 140, 200));
        QVERIFY(large.save(photo, "JPEG", 90));
        addThroughDialog(*tool, {photo});
        const QSize cover = QImage(tool->wMeta->item()->cover()).size();
        // Within 350 x 300, aspect kept (the image library may round a pixel down).
        QVERIFY2(cover.width() <= 350 && cover.width() >= 348 && std::abs(cover.height() - 262) <= 1, qPrintable(QString("%1 x %2").arg(cover.width()).arg(cover.height())));
        QCOMPARE(tool->wMeta->labCover->pixmap().size(), cover);
    }

    // A PNG of more text chunks than the panel lists: the first ones are listed, one line says
    // how many more there are, and the page takes keys meanwhile.
    void pngOfManyTextChunks() {
        auto tool = openTool<ImageMeta>();
        const QString png = env->path("texts.png");
        QList<QPair<QString, QString>> texts;
        for (int i = 0; i < WMeta::MAX_ENTRIES + 200; ++i) texts.append({QString("note%1").arg(i, 5, 10, QChar('0')), QString("text %1").arg(i)});
        metaFixtures::writeTextPng(png, texts);
        addThroughDialog(*tool, {png});
        int visible = 0;
        for (const auto& [key, value] : tool->item()->entries())
            if (WMeta::isValid(value) && value.value<MetaValue>().visible) ++visible;
        QVERIFY(visible > WMeta::MAX_ENTRIES + 200);
        QCOMPARE(tool->wMeta->factsView()->model()->rowCount() + int(tool->wMeta->findChildren<QLineEdit*>().size()),
                 int(WMeta::MAX_ENTRIES));
        QVERIFY(factsOf(*tool).contains("Note 00000: text 0"));
        QCOMPARE(tool->wMeta->leftOutLabel()->text(),
                 QString("Left out: %1 more tags (only the first %2 are listed).").arg(visible - WMeta::MAX_ENTRIES).arg(WMeta::MAX_ENTRIES));
    }

    // A compressed text that inflates to 1 GB (zTXt, and iTXt): the panel lists the file's own
    // facts and says which text it could not read, and why, instead of an empty panel after
    // ExifTool's minutes of inflating it.
    void pngOfACompressedTextBomb_data() {
        QTest::addColumn<bool>("international");
        QTest::newRow("zTXt") << false;
        QTest::newRow("iTXt") << true;
    }
    void pngOfACompressedTextBomb() {
        QFETCH(bool, international);
        auto tool = openTool<ImageMeta>();
        const QString png = env->path("bomb.png");
        metaFixtures::writeTextPng(png, {{"Author", "first"}});
        metaFixtures::insertTextChunk(png, international ? "iTXt" : "zTXt", "Comment", "", qint64(1) << 30);
        metaFixtures::insertTextChunk(png, "tEXt", "Title", "last");
        addThroughDialog(*tool, {png});
        QCOMPARE(tool->pageTool->stackTool->currentWidget(), tool->pageTool->pageTask);
        QVERIFY(factsOf(*tool).contains("File Name: bomb.png"));
        QVERIFY(factsOf(*tool).contains("File Type: PNG"));
        // The other texts are read, before the big one and after it.
        QVERIFY(metaField(*tool, "Author") && metaField(*tool, "Author")->text() == "first");
        QVERIFY(metaField(*tool, "Title") && metaField(*tool, "Title")->text() == "last");
        QVERIFY(tool->wMeta->leftOutLabel()->isVisible());
        QCOMPARE(tool->wMeta->leftOutLabel()->text(),
                 QString("Left out: the compressed text \"Comment\", which inflates to more than %1.")
                     .arg(formatBytes(META_LISTING_CAP_BYTES)));
    }

    // ExifTool fails on the file, listing nothing (an exit status and an error line alone): the
    // panel is never empty without a word, it says what it could not read and why.
    void aFailedListingIsTold() {
        auto tool = openTool<ImageMeta>();
        const QString photo = tagged("photo.jpg", "Ann");
        const QString fakes = env->path("fake-plugins");
        testSupport::writeScript(fakes + "/exiftool/exiftool",
                                 "[ \"$1\" = -listw ] && exec '" + testSupport::binaryDir() + "/plugins/exiftool/exiftool' \"$@\"\n"
                                 "echo 'Error: cannot read the file' >&2; exit 1");
        setPluginsRoot(fakes);
        takeLogCapture();
        addThroughDialog(*tool, {photo});
        QCOMPARE(testSupport::linesStartingWith(takeLogCapture(), "ERROR - Get file meta: exiftool: exit status 1: Error: cannot read the file").size(), 1);
        QCOMPARE(tool->pageTool->stackTool->currentWidget(), tool->pageTool->pageTask);
        QCOMPARE(factsOf(*tool), QStringList());
        QVERIFY(!metaField(*tool, "Artist"));
        const QString told = "Left out: the tags of the file: exiftool: exit status 1: Error: cannot read the file.";
        QVERIFY(tool->wMeta->leftOutLabel()->isVisible());
        QCOMPARE(tool->wMeta->leftOutLabel()->text(), told);
        QCOMPARE(tool->wMeta->factsView()->accessibleDescription(), told);
        // With no list to carry it, the line is where the keyboard stops on the panel.
        QVERIFY(tool->wMeta->leftOutLabel()->focusPolicy() & Qt::TabFocus);
    }

    // An ExifTool that hangs costs the read of a file one time limit, however many runs the read
    // would make: once a run is killed at the limit, no other is started, and the panel says why.
    void aHungExifToolIsWaitedForOnce_data() {
        QTest::addColumn<QString>("file");     // "photo.jpg", or "bomb.png": a PNG whose text inflates past the cap
        QTest::addColumn<QString>("hangsOn");  // the argument of the runs that hang; the others list one tag
        QTest::addColumn<int>("capMs");
        QTest::addColumn<int>("runs");
        QTest::addColumn<QString>("leftOut");
        const QString notAnswered = "ExifTool did not answer within its limit of 120 s";
        QTest::newRow("the listing of a photo") << "photo.jpg" << "-ec" << 500 << 1 << "the tags of the file: " + notAnswered;
        QTest::newRow("the file's own facts, beside a text left out")
            << "bomb.png" << "-fast3" << 500 << 1 << "the tags of the file: " + notAnswered;
        // The cap reaches the runs that answer too, at once: a cap that no loaded machine's fake reaches.
        QTest::newRow("the listing of the copy without that text")
            << "bomb.png" << "--ExifTool:all" << 5000 << 2 << "the tags of the file: " + notAnswered;
        QTest::newRow("the list of writable tags") << "photo.jpg" << "-listw" << 5000 << 2 << "editing the tags: " + notAnswered;
    }
    void aHungExifToolIsWaitedForOnce() {
        QFETCH(QString, file);
        QFETCH(QString, hangsOn);
        QFETCH(int, capMs);
        QFETCH(int, runs);
        QFETCH(QString, leftOut);
        auto tool = openTool<ImageMeta>();
        QString path = env->path(file);
        if (file == "bomb.png") {
            metaFixtures::writeTextPng(path, {{"Author", "first"}});
            metaFixtures::insertTextChunk(path, "zTXt", "Comment", "", qint64(64) << 20);
        } else {
            path = tagged(file, "Ann");
        }
        const QString starts = env->path("exiftool-starts");
        const QString fakes = env->path("fake-plugins");
        testSupport::writeScript(fakes + "/exiftool/exiftool", QString("echo \"$*\" >> '%1'\n"
                                                                        "case \" $* \" in *' %2 '*) exec sleep 60;; esac\n"
                                                                        "printf 'Artist: Ann\\n'")
                                                                    .arg(starts, hangsOn));
        setPluginsRoot(fakes);
        setTimeLimitCap(capMs);
        const auto uncap = qScopeGuard([] { setTimeLimitCap(0); });
        takeLogCapture();
        addThroughDialog(*tool, {path});
        QFile started(starts);
        QVERIFY(started.open(QIODevice::ReadOnly));
        const QStringList runsMade = QString::fromUtf8(started.readAll()).split('\n', Qt::SkipEmptyParts);
        QVERIFY2(runsMade.size() == runs, qPrintable(runsMade.join('\n')));
        const bool listed = hangsOn == "-listw";
        const QStringList log = takeLogCapture();
        QCOMPARE(testSupport::linesStartingWith(log, "ERROR - Get file meta: ").size(), listed ? 0 : 1);
        QCOMPARE(testSupport::linesStartingWith(log, "ERROR - Get writable tags: ").size(), listed ? 1 : 0);
        QCOMPARE(tool->pageTool->stackTool->currentWidget(), tool->pageTool->pageTask);
        QCOMPARE(factsOf(*tool), listed ? QStringList{"Artist: Ann"} : QStringList());
        QVERIFY(!metaField(*tool, "Artist"));
        QVERIFY(tool->wMeta->leftOutLabel()->isVisible());
        QCOMPARE(tool->wMeta->leftOutLabel()->text(), "Left out: " + leftOut + ".");
    }

    // Many compressed texts of 3 MB, which ExifTool would inflate one after another (600 MB for 200
    // of them) for a listing cut at its cap: the texts up to the cap are listed, the uncompressed
    // one after them too, and the panel names the texts past it and says why.
    void pngOfManyCompressedTexts() {
        auto tool = openTool<ImageMeta>();
        const QString png = env->path("many-texts.png");
        metaFixtures::writeTextPng(png, {{"Author", "first"}});
        for (int i = 0; i < 12; ++i) metaFixtures::insertTextChunk(png, "zTXt", QString("Note%1").arg(i), QByteArray(3 << 20, 'a'));
        metaFixtures::insertTextChunk(png, "tEXt", "Title", "last");
        addThroughDialog(*tool, {png});
        QVERIFY(factsOf(*tool).contains("File Type: PNG"));
        QVERIFY(metaField(*tool, "Author") && metaField(*tool, "Author")->text() == "first");
        QVERIFY(metaField(*tool, "Title") && metaField(*tool, "Title")->text() == "last");
        const QString leftOut = tool->wMeta->leftOutLabel()->text();
        QVERIFY2(leftOut.contains(QString("the compressed texts \"Note1\", \"Note2\", \"Note3\" and 8 more, which inflate past "
                                          "%1 with the texts before them")
                                      .arg(formatBytes(META_LISTING_CAP_BYTES))),
                 qPrintable(leftOut));
    }

    // A text chunk whose length, damaged, runs 2 GB past the file's end: the panel lists the
    // file's facts at once, where the image library and Qt's PNG reader would pass over the
    // missing bytes in every open (minutes, gigabytes); the log says why there is no cover, and the
    // window does not try the file itself as one.
    void pngOfAChunkPastItsEnd() {
        auto tool = openTool<ImageMeta>();
        const QString png = env->path("past-its-end.png");
        metaFixtures::writeTextPng(png, {{"Author", "first"}});
        QFile file(png);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QByteArray bytes = file.readAll();
        const qsizetype pictureData = bytes.indexOf("IDAT") - 4;
        QVERIFY(pictureData > 8);
        static const char chunkHead[] = "\x7f\xff\xff\x00zTXtComment\0\0";
        bytes.insert(pictureData, QByteArray(chunkHead, sizeof chunkHead - 1));
        QVERIFY(file.seek(0) && file.write(bytes) == bytes.size());
        file.close();
        takeLogCapture();
        addThroughDialog(*tool, {png});
        QCOMPARE(tool->pageTool->stackTool->currentWidget(), tool->pageTool->pageTask);
        QVERIFY(factsOf(*tool).contains("File Type: PNG"));
        const QStringList failures = testSupport::linesStartingWith(takeLogCapture(), "ERROR - Create thumbnail with vips: ");
        QVERIFY(!failures.isEmpty());
        QVERIFY2(failures[0].endsWith("as PNG: the file ends early"), qPrintable(failures[0]));
        QVERIFY(tool->wMeta->item()->cover() != png);
    }

    // Written, read back, and shown as the file now holds it: ExifTool's own form of a date.
    void writeReadBackAndReload() {
        auto tool = openTool<ImageMeta>();
        const QString photo = tagged("photo.jpg", "Ann");
        dropOnStack(*tool, {photo, tagged("second.jpg", "Zed")});  // only the first is taken
        QCOMPARE(tool->item()->inPath(), photo);
        typeInto(metaField(*tool, "Artist"), "Bob");
        typeInto(metaField(*tool, "Modify Date"), "2021:2:3 4:5:6");
        typeInto(metaField(*tool, "Image Description"), "");
        QVERIFY(pressStart(*tool));
        QCOMPARE(resultText(*tool), QString("Task accomplished"));
        QVERIFY(tool->outPaths.isEmpty());
        QCOMPARE(readTag(photo, "Artist"), QString("Bob"));
        QCOMPARE(readTag(photo, "ModifyDate"), QString("2021:02:03 04:05:06"));
        QCOMPARE(readTag(photo, "ImageDescription"), QString());
        // The panel is the file's now: the normalised date, no row for the removed tag, nothing pending.
        QCOMPARE(metaField(*tool, "Modify Date")->text(), QString("2021:02:03 04:05:06"));
        QVERIFY(!metaField(*tool, "Image Description"));
        QVERIFY(tool->wMeta->writes().isEmpty());
        QVERIFY(!pressStart(*tool));  // the same values are not written again
        typeInto(metaField(*tool, "Artist"), "Cy");
        QVERIFY(pressStart(*tool));
        QCOMPARE(readTag(photo, "Artist"), QString("Cy"));
    }

    // A value of several lines shows its line breaks, not dots, and an edit of another tag leaves
    // it as it was; the panel read back shows it so again.
    void valueOfSeveralLines() {
        auto tool = openTool<ImageMeta>();
        const QString photo = env->path("lines.jpg");
        const QString lines = "harbour\nat dusk\r\n\tfrom the pier";
        metaFixtures::writeTaggedJpeg(photo, {{"Artist", "Ann"}, {"ImageDescription", lines}});
        addThroughDialog(*tool, {photo});
        QCOMPARE(metaField(*tool, "Image Description")->text(), lines);
        typeInto(metaField(*tool, "Artist"), "Bob");
        QCOMPARE(tool->wMeta->writes().keys(), QStringList{"Artist"});
        QVERIFY(pressStart(*tool));
        QCOMPARE(resultText(*tool), QString("Task accomplished"));
        QCOMPARE(readTag(photo, "Artist"), QString("Bob"));
        QCOMPARE(metaFixtures::rawTag(photo, "ImageDescription"), lines.toUtf8());
        QCOMPARE(metaField(*tool, "Image Description")->text(), lines);
        QVERIFY(tool->wMeta->writes().isEmpty());
    }

    // What is typed while the write runs is not part of it and stays pending.
    void editsDuringAWrite() {
        auto tool = openTool<ImageMeta>();
        const QString photo = tagged("photo.jpg", "Ann");
        addThroughDialog(*tool, {photo});
        typeInto(metaField(*tool, "Artist"), "Bob");
        QSignalSpy finished(tool.get(), &BaseTool::signalFinish);
        QVERIFY(startRunning(*tool));
        typeInto(metaField(*tool, "Artist"), "Carl");
        QVERIFY(finished.wait(30000));
        QCoreApplication::processEvents();
        QCOMPARE(readTag(photo, "Artist"), QString("Bob"));
        QCOMPARE(metaField(*tool, "Artist")->text(), QString("Carl"));
        QCOMPARE(tool->wMeta->writes().value("Artist"), QString("Carl"));
        QVERIFY(pressStart(*tool));
        QCOMPARE(readTag(photo, "Artist"), QString("Carl"));
    }

    // A value ExifTool refuses: "Task fail", the file unchanged, the edits still pending for a retry.
    void failedWrite() {
        auto tool = openTool<ImageMeta>();
        const QString photo = tagged("photo.jpg", "Ann");
        addThroughDialog(*tool, {photo});
        typeInto(metaField(*tool, "Modify Date"), "yesterday");
        QVERIFY(pressStart(*tool));
        QCOMPARE(resultText(*tool), QString("Task fail"));
        QCOMPARE(readTag(photo, "ModifyDate"), QString("2020:01:01 10:00:00"));
        QCOMPARE(tool->wMeta->writes().value("Modify Date"), QString("yesterday"));
        QVERIFY(pressStart(*tool));
        QCOMPARE(resultText(*tool), QString("Task fail"));
    }

    // Another file drops the pending edits; Clear brings the start page back.
    void anotherFileAndClear() {
        auto tool = openTool<ImageMeta>();
        const QString first = tagged("first.jpg", "Ann");
        addThroughDialog(*tool, {first});
        typeInto(metaField(*tool, "Artist"), "Bob");
        const QString second = tagged("second.jpg", "Zed");
        addThroughDialog(*tool, {second});
        QCOMPARE(metaField(*tool, "Artist")->text(), QString("Zed"));
        QVERIFY(tool->wMeta->writes().isEmpty());
        QCOMPARE(readTag(first, "Artist"), QString("Ann"));
        tool->wStatusArea->btnClear->click();
        QCOMPARE(tool->pageTool->stackTool->currentWidget(), tool->pageStart);
        QVERIFY(!metaField(*tool, "Artist"));
        QVERIFY(!tool->pageTool->btnStart->isEnabled());
        addThroughDialog(*tool, {second});  // the same file loads again after Clear
        QCOMPARE(metaField(*tool, "Artist")->text(), QString("Zed"));
    }

    // A refused start's message lasts as long as what it was about: a value changed, another file
    // and Clear take it away. The add dialog names the file it reads from the moment it opens.
    void messagesFollowTheFile() {
        auto tool = openTool<ImageMeta>();
        const QString first = tagged("first.jpg", "Ann");
        addThroughDialog(*tool, {first});
        QLabel* refusal = tool->pageTool->labRefusal;
        QVERIFY(!pressStart(*tool));
        QVERIFY(refusal->isVisible());
        QTest::keyClicks(metaField(*tool, "Artist"), "s");
        QVERIFY(!refusal->isVisible());
        QTest::keyClick(metaField(*tool, "Artist"), Qt::Key_Backspace);  // as it was: nothing to write
        QVERIFY(!pressStart(*tool));
        QVERIFY(refusal->isVisible());
        QStringList titles;  // the dialog's title as it shows
        const TitleWatch shows(tool->wProgress, titles);
        const QString second = tagged("second.jpg", "Zed");
        addThroughDialog(*tool, {second});
        QCOMPARE(titles, QStringList{second});
        QVERIFY(!refusal->isVisible());
        QVERIFY(!pressStart(*tool));
        QVERIFY(refusal->isVisible());
        tool->wStatusArea->btnClear->click();
        QVERIFY(!refusal->isVisible());
        addThroughDialog(*tool, {first});
        QVERIFY(!refusal->isVisible());
    }

    // Tab goes down the panel as it is drawn: the read-only list, then each field below it, also
    // for the fields of another file, after Clear too; Shift+Tab comes back up.
    void tabFollowsThePanel_data() {
        QTest::addColumn<bool>("clearFirst");
        QTest::newRow("another file") << false;
        QTest::newRow("another file after Clear") << true;
    }
    void tabFollowsThePanel() {
        QFETCH(bool, clearFirst);
        auto tool = openTool<ImageMeta>();
        addThroughDialog(*tool, {tagged("first.jpg", "Ann")});
        if (clearFirst) tool->wStatusArea->btnClear->click();
        addThroughDialog(*tool, {tagged("second.jpg", "Zed")});
        QWidget* list = tool->wMeta->factsView();
        QList<QWidget*> fields;
        for (QLineEdit* edit : tool->wMeta->findChildren<QLineEdit*>()) fields << edit;
        std::sort(fields.begin(), fields.end(), [&](QWidget* a, QWidget* b) {
            return a->mapTo(tool->wMeta, QPoint()).y() < b->mapTo(tool->wMeta, QPoint()).y();
        });
        QVERIFY(fields.size() >= 2);
        QVERIFY(list->mapTo(tool->wMeta, QPoint()).y() < fields.first()->mapTo(tool->wMeta, QPoint()).y());
        const auto visit = [&](QWidget* from, Qt::Key key, Qt::KeyboardModifiers modifiers, int steps) {
            from->window()->activateWindow();
            from->setFocus(Qt::TabFocusReason);
            QList<QWidget*> visited;
            for (int i = 0; i < steps; ++i) {
                QTest::keyClick(QApplication::focusWidget(), key, modifiers);
                visited << QApplication::focusWidget();
            }
            return visited;
        };
        list->window()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(list->window()));
        QCOMPARE(visit(list, Qt::Key_Tab, Qt::NoModifier, int(fields.size())), fields);
        QList<QWidget*> upwards = fields.mid(0, fields.size() - 1);
        std::reverse(upwards.begin(), upwards.end());
        upwards << list;
        QCOMPARE(visit(fields.last(), Qt::Key_Backtab, Qt::ShiftModifier, int(fields.size())), upwards);
    }

    // Start while another file loads (the add dialog closed early) is disabled, and a click
    // starts nothing: neither file is written, then or once the load is in.
    void startWhileAnotherFileLoads() {
        auto tool = openTool<ImageMeta>();
        const QString first = tagged("first.jpg", "Ann");
        const QString second = tagged("second.jpg", "Zed");
        addThroughDialog(*tool, {first});
        typeInto(metaField(*tool, "Artist"), "Bob");
        addClosingTheDialog(*tool, {second});
        QVERIFY2(tool->loading(), "the load ended before Start could be pressed");
        QVERIFY(!tool->pageTool->btnStart->isEnabled());
        QVERIFY(!startRunning(*tool));
        QTRY_VERIFY_WITH_TIMEOUT(!tool->loading(), 30000);
        QCoreApplication::processEvents();
        QVERIFY(!tool->running);
        QCOMPARE(tool->item()->inPath(), second);
        QCOMPARE(metaField(*tool, "Artist")->text(), QString("Zed"));
        QCOMPARE(resultText(*tool), QString());
        QVERIFY(!takeLogCapture().contains("INFO - Start multiple task."));
        QCOMPARE(readTag(first, "Artist"), QString("Ann"));
        QCOMPARE(readTag(second, "Artist"), QString("Zed"));
        // The file shown is the one written.
        typeInto(metaField(*tool, "Artist"), "Cy");
        QVERIFY(pressStart(*tool));
        QCOMPARE(readTag(second, "Artist"), QString("Cy"));
        QCOMPARE(readTag(first, "Artist"), QString("Ann"));
    }

    // Clear while the write runs: the write ends on the file it started with.
    void clearDuringAWrite() {
        auto tool = openTool<ImageMeta>();
        const QString photo = tagged("photo.jpg", "Ann");
        addThroughDialog(*tool, {photo});
        typeInto(metaField(*tool, "Artist"), "Bob");
        QSignalSpy finished(tool.get(), &BaseTool::signalFinish);
        QVERIFY(startRunning(*tool));
        tool->wStatusArea->btnClear->click();
        QVERIFY(finished.wait(30000));
        QCoreApplication::processEvents();
        QCOMPARE(resultText(*tool), QString("Task accomplished"));
        QCOMPARE(readTag(photo, "Artist"), QString("Bob"));
        QCOMPARE(tool->pageTool->stackTool->currentWidget(), tool->pageStart);
        QVERIFY(!metaField(*tool, "Artist"));
    }
};

QTEST_MAIN(TestImageMeta)
#include "test_imageMeta.moc"
