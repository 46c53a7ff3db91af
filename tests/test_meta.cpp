// Image metadata through ExifTool: reading tags in order, the panel's flags, writing in place,
// refused writes, and a program that is missing, hangs, crashes or prints garbage.
#include "modules/functions.h"
#include "modules/ground/ending.h"
#include "modules/modules.h"
#include "modules/outputs/outputFile.h"
#include "modules/programs/process.h"
#include "support/coreSupport.h"
#include "support/metaFixtures.h"
#include "support/testSupport.h"

#include <QFile>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using TagMap = OrderedMap<QString, QString>;
Q_DECLARE_METATYPE(TagMap)

namespace {
const QString nonAscii = QString::fromUtf8("Zoë Ångström — 東京 ✓");
}

class TestMeta : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    QString photo;  // Artist, Image Description and a non-ASCII Copyright

    QString realRoot() const { return testSupport::binaryDir() + "/plugins"; }

    // A fake exiftool under its own plugins root; the body is a shell script.
    void useFakeExifTool(const QString& name, const QString& body) {
        const QString root = dir.filePath("fake-" + name);
        testSupport::writeScript(root + "/exiftool/exiftool", body);
        setPluginsRoot(root);
    }

    static QByteArray readBytes(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Hidden files and ExifTool's temporary files beside path: what a write may have left.
    static QStringList hiddenBeside(const QString& path) {
        QStringList left;
        for (const QString& name : QDir(QFileInfo(path).path()).entryList(QDir::Files | QDir::Hidden | QDir::System))
            if (name.startsWith('.') || name.endsWith("_exiftool_tmp")) left << name;
        return left;
    }

    QString copyOfPhoto(const QString& name) {
        const QString path = dir.filePath(name);
        QFile::remove(path);
        QFile::copy(photo, path);
        return path;
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(dir.isValid());
        QVERIFY2(QFile::exists(metaFixtures::realExifTool()), "the build lays out plugins/exiftool");
        photo = dir.filePath("photo.jpg");
        metaFixtures::writeTaggedJpeg(photo, {{"Artist", "Me"},
                                              {"ImageDescription", "harbour: dusk at 20:15"},
                                              {"Copyright", nonAscii}});
        QCOMPARE(metaFixtures::readTag(photo, "Artist"), QString("Me"));
    }

    void init() {
        setPluginsRoot(realRoot());
        setTimeLimitCap(0);
        // ExifTool's writes have a limit of seconds, which a loaded machine passes.
        setTimeLimitFloor(testSupport::UNHURRIED_LIMIT_MS);
        startLogCapture();
    }

    void cleanup() { takeLogCapture(); }

    void cleanupTestCase() {
        setPluginsRoot(QString());
        setTimeLimitFloor(0);
    }

    void orderedMapKeepsFirstPlaces() {
        TagMap map{{"b", "1"}, {"a", "2"}, {"c", "3"}};
        map.insert("a", "4");
        QVERIFY(map.remove("b"));
        map["d"] = "5";
        QCOMPARE(map.keys(), QStringList({"a", "c", "d"}));
        QCOMPARE(map.value("c"), QString("3"));  // places are right after a removal
        QCOMPARE(map.value("a"), QString("4"));
        QVERIFY(!map.contains("b"));
    }

    void readsEveryTagInListingOrder() {
        const TagMap meta = getFileMeta(photo);
        QCOMPARE(meta.value("Artist"), QString("Me"));
        QCOMPARE(meta.value("Image Description"), QString("harbour: dusk at 20:15"));
        QCOMPARE(meta.value("Copyright"), nonAscii);
        QCOMPARE(meta.value("File Name"), QString("photo.jpg"));
        QCOMPARE(meta.keys(), metaFixtures::listedDescriptions(photo));
        QCOMPARE(meta.keys().first(), QString("ExifTool Version Number"));
        QVERIFY(takeLogCapture().filter("ERROR").isEmpty());
    }

    void parsesTheListing_data() {
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<TagMap>("expected");
        QTest::newRow("several colons stay in the value")
            << QByteArray("Create Date                     : 2024:05:01 10:20:30\nTitle: a: b : c\n")
            << TagMap{{"Create Date", "2024:05:01 10:20:30"}, {"Title", "a: b : c"}};
        QTest::newRow("blank, CR-only and colon-less lines add nothing")
            << QByteArray("\nA: 1\n\r\nno colon here\n   \nB: 2\n")
            << TagMap{{"A", "1"}, {"B", "2"}};
        QTest::newRow("CR LF and lone CR end lines")
            << QByteArray("A : 1\r\nB : 2\rC : 3")
            << TagMap{{"A", "1"}, {"B", "2"}, {"C", "3"}};
        QTest::newRow("a leading colon gives the empty key")
            << QByteArray(": orphan\n")
            << TagMap{{"", "orphan"}};
        QTest::newRow("a repeated description keeps its first place")
            << QByteArray("A: 1\nB: 2\nA: 3\n")
            << TagMap{{"A", "3"}, {"B", "2"}};
        QTest::newRow("undecodable bytes are replaced, the rest still reads")
            << QByteArray("Artist: caf\xe9\nTitle: fine\n")
            << TagMap{{"Artist", QString("caf") + QChar(0xFFFD)}, {"Title", "fine"}};
        QTest::newRow("C escapes stand for the characters")
            << QByteArray("A: one\\ntwo\\r\\n\\tthree\nB: bell\\x07\\x00, not a break: \\\\n\n")
            << TagMap{{"A", "one\ntwo\r\n\tthree"}, {"B", "bell\x07, not a break: \\n"}};
        QTest::newRow("nothing printed, status 0")
            << QByteArray()
            << TagMap{};
    }

    void parsesTheListing() {
        QFETCH(QByteArray, output);
        QFETCH(TagMap, expected);
        const QString data = dir.filePath("listing.bin");
        QFile file(data);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(output);
        file.close();
        // Exit status 1 too: whatever was printed is parsed (nothing printed beside it is a failure).
        useFakeExifTool("listing", QString("cat '%1'; [ -s '%1' ] && exit 1; exit 0").arg(data));
        QCOMPARE(getFileMeta(photo), expected);
        QVERIFY(takeLogCapture().filter("ERROR").isEmpty());
    }

    void panelFlagsFollowTheWritableList() {
        const OrderedMap<QString, MetaValue> meta = getImageUIMeta(photo);
        QCOMPARE(meta.keys(), getFileMeta(photo).keys());
        const MetaValue artist = meta.value("Artist");
        QCOMPARE(artist, (MetaValue{.value = "Me", .writable = true, .visible = true}));
        QVERIFY(meta.value("Image Description").writable);
        QVERIFY(meta.value("Copyright").writable);
        // ExifTool can write these, but they are never offered.
        for (const char* readOnly : {"File Permissions", "File Name", "X Resolution", "Image Width"}) {
            QVERIFY2(meta.contains(readOnly), readOnly);
            QVERIFY2(!meta.value(readOnly).writable, readOnly);
            QVERIFY(meta.value(readOnly).visible);
        }
        for (const char* hidden : {"ExifTool Version Number", "Directory"}) {
            QVERIFY2(meta.contains(hidden), hidden);
            QVERIFY(!meta.value(hidden).visible);
        }
    }

    void writableListDropsReadOnlyTags() {
        QCOMPARE(IMG_READONLY_TAGS.size(), 88);
        const QSet<QString> tags = getWritableTags();
        QVERIFY(tags.contains("Artist"));
        QVERIFY(tags.contains("ImageDescription"));
        QVERIFY(tags.contains("AF-CPriority"));  // names keep their inner hyphen
        for (const char* readOnly : {"FilePermissions", "FileName", "XResolution", "Orientation", "ISO"})
            QVERIFY2(!tags.contains(readOnly), readOnly);
    }

    void flagsCompareExactly() {
        useFakeExifTool("flags", "if [ \"$1\" = -listw ]; then printf 'Writable tags:\\n  imagedescription Artist\\377 Make\\n';"
                                 " else printf 'Image Description: a\\nMake: b\\ndirectory: c\\nDirectory: d\\n'; fi");
        const OrderedMap<QString, MetaValue> meta = getImageUIMeta(photo);
        QCOMPARE(meta.keys(), QStringList({"Image Description", "Make", "directory", "Directory"}));
        QVERIFY(!meta.value("Image Description").writable);  // the list has it only in lower case
        QVERIFY(meta.value("Make").writable);                // garbage elsewhere in the list spoils nothing
        QVERIFY(meta.value("directory").visible);
        QVERIFY(!meta.value("Directory").visible);
    }

    // ExifTool can write a thumbnail, but its listing holds only a placeholder for the bytes:
    // written back, the placeholder's text would replace the picture.
    void binaryValuesAreReadOnly() {
        const QString path = dir.filePath("thumbnail.jpg");
        metaFixtures::writeJpegWithThumbnail(path, {{"Artist", "Me"}, {"Make", "Pictexa Camera"}});
        QVERIFY(getWritableTags().contains("ThumbnailImage"));
        const OrderedMap<QString, MetaValue> meta = getImageUIMeta(path);
        const MetaValue thumbnail = meta.value("Thumbnail Image");
        QVERIFY2(thumbnail.value.startsWith("(Binary data "), qPrintable(thumbnail.value));
        QVERIFY(!thumbnail.writable);
        QVERIFY(thumbnail.visible);
        QVERIFY(meta.value("Make").writable);
        QVERIFY(meta.value("Artist").writable);
    }

    // A listing past the cap is read up to its last whole line there, and says so; ExifTool is
    // stopped rather than read to its end. A compressed text that inflates past the cap is not
    // given to ExifTool at all (it would inflate it whole first): the texts around it are read,
    // and what was left out is said.
    void listingIsReadUpToACap_data() {
        QTest::addColumn<QByteArray>("chunk");
        QTest::addColumn<int>("bigTextBytes");
        QTest::addColumn<bool>("cut");
        QTest::addColumn<QString>("unread");
        const QString past = "the compressed text \"Comment\", which inflates to more than 4.0 MB";
        const int big = int(META_LISTING_CAP_BYTES + 1024 * 1024);
        QTest::newRow("a listing well under the cap") << QByteArray("zTXt") << 1000 << false << "";
        QTest::newRow("one text of more than the cap") << QByteArray("tEXt") << big << true << "";
        QTest::newRow("a compressed text inflating past the cap") << QByteArray("zTXt") << big << false << past;
        QTest::newRow("an international one") << QByteArray("iTXt") << big << false << past;
    }
    void listingIsReadUpToACap() {
        QFETCH(QByteArray, chunk);
        QFETCH(int, bigTextBytes);
        QFETCH(bool, cut);
        QFETCH(QString, unread);
        const QString path = dir.filePath(QString("text-%1-%2.png").arg(QString(chunk)).arg(bigTextBytes));
        // The big text between two small ones.
        metaFixtures::writeTextPng(path, {{"Author", "first"}});
        metaFixtures::insertTextChunk(path, chunk, "Comment", QByteArray(bigTextBytes, 'x'));
        metaFixtures::insertTextChunk(path, "tEXt", "Title", "last");
        bool wasCut = !cut;
        QString wasUnread = "not told";
        const TagMap meta = getFileMeta(path, &wasCut, &wasUnread);
        QCOMPARE(wasCut, cut);
        QCOMPARE(wasUnread, unread);
        QCOMPARE(meta.value("File Name"), QFileInfo(path).fileName());
        QCOMPARE(meta.value("Directory"), QFileInfo(path).absolutePath());
        QCOMPARE(meta.value("File Type"), QString("PNG"));
        QCOMPARE(meta.value("Author"), QString("first"));
        QCOMPARE(meta.contains("Comment"), !cut && unread.isEmpty());  // a line cut short is no value
        QCOMPARE(meta.contains("Title"), !cut);
        const QStringList warnings = takeLogCapture().filter("WARNING - Get file meta: ");
        QCOMPARE(warnings.size(), cut || !unread.isEmpty() ? 1 : 0);
        if (cut) QVERIFY2(warnings.first().contains(path) && warnings.first().contains("4.0 MB"), qPrintable(warnings.first()));
        if (!unread.isEmpty()) QVERIFY2(warnings.first().contains(path) && warnings.first().contains(unread), qPrintable(warnings.first()));
        bool panelCut = !cut;
        QCOMPARE(getImageUIMeta(path, &panelCut).keys(), meta.keys());
        QCOMPARE(panelCut, cut);
    }

    // A compressed text that the file's end cuts short counts as far as the file holds it: half of
    // one that inflates to 64 MB is still past a cap of 1 MB, and the chunk is told as its header
    // gives it.
    void aTextCutShortCountsAsFarAsTheFileHoldsIt() {
        const QString path = dir.filePath("cut-text.png");
        metaFixtures::writeTextPng(path, {{"Author", "first"}});
        metaFixtures::insertTextChunk(path, "zTXt", "Comment", "", qint64(64) << 20);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        const QByteArray bytes = file.readAll();
        const qint64 at = bytes.indexOf("zTXt") - 4;
        const qint64 length = qFromBigEndian<quint32>(bytes.constData() + at);
        QVERIFY(at > 8 && length > 1024);
        QVERIFY(file.resize(at + 8 + length / 2));
        file.close();
        const QList<PngTextChunk> found = pngTextsInflatingPast(path, 1 << 20);
        QCOMPARE(found.size(), 1);
        QCOMPARE(found[0].keyword, QString("Comment"));
        QCOMPARE(found[0].offset, at);
        QCOMPARE(found[0].size, 12 + length);
        QVERIFY(found[0].alone);
    }

    void writesTagsInPlace() {
        const QString path = copyOfPhoto("write.jpg");
        const TagMap writes{{"Artist", "New Artist"},
                            {"Image Description", "pier: 8:30 -o x"},
                            {"Copyright", nonAscii + " 2"}};
        QVERIFY(setMeta(path, writes));
        QCOMPARE(metaFixtures::readTag(path, "Artist"), QString("New Artist"));
        QCOMPARE(metaFixtures::readTag(path, "ImageDescription"), QString("pier: 8:30 -o x"));
        QCOMPARE(metaFixtures::readTag(path, "Copyright"), nonAscii + " 2");
        QVERIFY(!QFile::exists(path + "_original"));
        const QStringList log = takeLogCapture();
        QCOMPARE(testSupport::linesStartingWith(log, "INFO - Set meta return code: "), QStringList{"INFO - Set meta return code: 0"});
        QVERIFY(log.filter("ERROR").isEmpty());
    }

    // Line breaks, tabs and backslashes are written as given and read back as written, not as the
    // dots of ExifTool's listing.
    void controlCharactersReadBackAsWritten_data() {
        QTest::addColumn<QString>("value");
        QTest::newRow("a line break") << "line one\nline two";
        QTest::newRow("CR LF and a tab") << "first\r\nsecond\tcolumn";
        QTest::newRow("backslashes") << "C:\\photos\\new \\n is no line break";
        QTest::newRow("a break at the end") << nonAscii + "\n";
    }
    void controlCharactersReadBackAsWritten() {
        QFETCH(QString, value);
        const QString path = copyOfPhoto("lines.jpg");
        QVERIFY(setMeta(path, {{"Image Description", value}}));
        QCOMPARE(metaFixtures::rawTag(path, "ImageDescription"), value.toUtf8());
        const TagMap meta = getFileMeta(path);
        QCOMPARE(meta.value("Image Description"), value);
        QCOMPARE(meta.value("Artist"), QString("Me"));
    }

    void emptyTextDeletesTheTag() {
        const QString path = copyOfPhoto("delete.jpg");
        QVERIFY(setMeta(path, {{"Artist", ""}}));
        QVERIFY(!getFileMeta(path).contains("Artist"));
        QVERIFY(getFileMeta(path).contains("Image Description"));
    }

    void refusedValueIsAFailure_data() {
        QTest::addColumn<TagMap>("writes");
        // ExifTool leaves the value out with a warning and still exits with 0 (writing a copy, it
        // copies the file unchanged where nothing else is left to write).
        QTest::newRow("refused beside an accepted value") << TagMap{{"Artist", "Someone"}, {"F Number", "not a number"}};
        QTest::newRow("refused, nothing else changed") << TagMap{{"Software", ""}, {"F Number", "not a number"}};
        QTest::newRow("only value refused") << TagMap{{"Orientation", "sideways"}};
        QTest::newRow("unknown tag") << TagMap{{"No Such Tag Here", "x"}};
    }

    void refusedValueIsAFailure() {
        QFETCH(TagMap, writes);
        const QString path = copyOfPhoto("refused.jpg");
        const QByteArray before = readBytes(path);
        QVERIFY(!setMeta(path, writes));
        const QStringList log = takeLogCapture();
        QCOMPARE(testSupport::linesStartingWith(log, "INFO - Set meta return code: "), QStringList{"INFO - Set meta return code: 0"});
        QVERIFY(!testSupport::linesStartingWith(log, "ERROR - Set meta: Warning: ").isEmpty());
        QCOMPARE(readBytes(path), before);
        QCOMPARE(hiddenBeside(path), QStringList());
    }

    void tagNameMustStayATagName_data() {
        QTest::addColumn<QString>("description");
        QTest::newRow("read from a file") << "Artist<";
        QTest::newRow("add to a list") << "Keywords+";
        QTest::newRow("group prefix") << "XMP:Artist";
        QTest::newRow("trailing hyphen") << "Artist-";
        QTest::newRow("empty") << "";
    }

    void tagNameMustStayATagName() {
        QFETCH(QString, description);
        const QString marker = dir.filePath("exiftool-started");
        QFile::remove(marker);
        useFakeExifTool("marker", QString("touch '%1'").arg(marker));
        QVERIFY(!setMeta(photo, {{"Artist", "ok"}, {description, dir.filePath("secret.txt")}}));
        QVERIFY(!QFile::exists(marker));
        QCOMPARE(testSupport::linesStartingWith(takeLogCapture(), "ERROR - Set meta: ").size(), 1);
    }

    // The file by its absolute path, the copy's name as ExifTool's pattern of the file's folder
    // ("%d", which may hold a "%" itself) and extension ("%e"), then one argument per tag.
    void writeArgumentsStayWhole() {
        const QString folder = dir.filePath("100%done");
        QDir().mkpath(folder);
        const QString argsFile = dir.filePath("args.txt");
        useFakeExifTool("args", QString("for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '%1'\n"
                                        "copy=$3; copy=\"$(dirname \"$1\")/${copy#%d}\"; echo copy > \"${copy%.%e}.jpg\"\n"
                                        "echo '    1 image files created'")
                                    .arg(argsFile));
        const QString saved = QDir::currentPath();
        QDir::setCurrent(folder);
        const Outcome written = setMeta("relative name.jpg", {{"Make", "test make"}, {"Image Description", "harbour: dusk"}});
        QDir::setCurrent(saved);
        QVERIFY(written);
        QFile file(argsFile);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QStringList args = QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
        QCOMPARE(args.size(), 5);
        const QString pattern = args.takeAt(2);
        const QRegularExpression copyName("^%d\\.relative name\\.part-[0-9]+-[0-9a-f]{16}\\.%e$");
        QVERIFY2(copyName.match(pattern).hasMatch(), qPrintable(pattern));
        QCOMPARE(args, QStringList({folder + "/relative name.jpg", "-o", "-Make=test make", "-ImageDescription=harbour: dusk"}));
        QCOMPARE(readBytes(folder + "/relative name.jpg"), QByteArray("copy\n"));  // the copy took the file's place
        QCOMPARE(hiddenBeside(folder + "/relative name.jpg"), QStringList());
    }

    // Names that are more than a tag: "all" would wipe every tag, the file system's pseudo-tags
    // would rename, move or link the file. Refused before ExifTool runs; the real one would obey.
    void fileAndWholeSetTagsAreRefused_data() {
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("text");
        QTest::newRow("all") << "all" << "";
        QTest::newRow("All, another case") << "All" << "";
        QTest::newRow("rename") << "File Name" << "renamed.jpg";
        QTest::newRow("move") << "Directory" << "moved-away";
        QTest::newRow("move, lower case") << "directory" << "moved-away";
        QTest::newRow("move, with a language") << "Directory-en" << "moved-away";
        QTest::newRow("hard link") << "HardLink" << "linked.jpg";
        QTest::newRow("symbolic link") << "SymLink" << "linked.jpg";
        QTest::newRow("test rename") << "TestName" << "renamed.jpg";
    }
    void fileAndWholeSetTagsAreRefused() {
        QFETCH(QString, description);
        QFETCH(QString, text);
        const QString path = copyOfPhoto("kept.jpg");
        const QString target = text.isEmpty() ? QString() : dir.filePath(text);
        QVERIFY(!setMeta(path, {{"Artist", "Changed"}, {description, target}}));
        QVERIFY(QFile::exists(path));
        QVERIFY(target.isEmpty() || !QFileInfo::exists(target));
        QCOMPARE(metaFixtures::readTag(path, "Artist"), QString("Me"));
        const QStringList log = takeLogCapture();
        QCOMPARE(testSupport::linesStartingWith(log, "ERROR - Set meta: ").size(), 1);
        QVERIFY(testSupport::linesStartingWith(log, "INFO - Set meta return code: ").isEmpty());  // never started
    }

    void nothingUpdatedIsAFailure() {
        // A language suffix ExifTool does not know: it exits with 0 and copies the file unchanged.
        const QString path = copyOfPhoto("unchanged.jpg");
        QVERIFY(!setMeta(path, {{"Artist-x", "1"}}));
        QCOMPARE(metaFixtures::readTag(path, "Artist"), QString("Me"));
        const QStringList log = takeLogCapture();
        QCOMPARE(testSupport::linesStartingWith(log, "INFO - Set meta return code: "), QStringList{"INFO - Set meta return code: 0"});
        QCOMPARE(testSupport::linesStartingWith(log, "ERROR - Set meta: ").size(), 1);
    }

    void missingExifTool() {
        setPluginsRoot(dir.filePath("no-plugins"));
        QVERIFY(getImageUIMeta(photo).isEmpty());
        QVERIFY(!setMeta(photo, {{"Artist", "x"}}));
        const QStringList log = takeLogCapture();
        QCOMPARE(testSupport::linesStartingWith(log, "ERROR - Get file meta: ").size(), 1);
        QCOMPARE(testSupport::linesStartingWith(log, "ERROR - Get writable tags: ").size(), 1);
        QCOMPARE(testSupport::linesStartingWith(log, "ERROR - Set meta: ").size(), 1);
        QVERIFY(testSupport::linesStartingWith(log, "INFO - Set meta return code: ").isEmpty());
    }

    // ExifTool that fails on a file and lists nothing says why only in its exit status and error
    // line: the listing is empty and says what was not read and why, in the panel's words. A
    // failure status beside a listing (an empty file, whose error ExifTool lists) keeps it.
    void aFailedListingSaysWhy_data() {
        QTest::addColumn<QString>("body");  // the fake exiftool; "" for the real one
        QTest::addColumn<QString>("file");  // the name under the test's folder
        QTest::addColumn<QString>("unread");  // its start; "" when all was read
        QTest::newRow("the file is gone since it was chosen")
            << "" << "gone.jpg" << "the tags of the file: exiftool: exit status 1: Error: File not found - ";
        QTest::newRow("a failure status, nothing listed")
            << "echo 'Error: cannot read the file' >&2; exit 1" << "photo.jpg"
            << "the tags of the file: exiftool: exit status 1: Error: cannot read the file";
        QTest::newRow("a failure status beside a listing") << "" << "empty.png" << "";
    }
    void aFailedListingSaysWhy() {
        QFETCH(QString, body);
        QFETCH(QString, file);
        QFETCH(QString, unread);
        if (!body.isEmpty()) useFakeExifTool(QTest::currentDataTag(), body);
        const QString path = dir.filePath(file);
        if (file == "empty.png") QVERIFY(QFile(path).open(QIODevice::WriteOnly));
        QString said;
        const TagMap meta = getFileMeta(path, nullptr, &said);
        QVERIFY2(unread.isEmpty() ? said.isEmpty() : said.startsWith(unread), qPrintable(said));
        QCOMPARE(meta.isEmpty(), !unread.isEmpty());
        const QStringList failures = testSupport::linesStartingWith(takeLogCapture(), "ERROR - Get file meta: ");
        QCOMPARE(failures.size(), unread.isEmpty() ? 0 : 1);
        if (unread.isEmpty()) QCOMPARE(meta.value("Error"), QString("File is empty"));
    }

    // A write that hangs or crashes after writing half its copy: the file stays as it was, the
    // half copy goes, and the next write (the real ExifTool) is not blocked by anything.
    void hangOrCrashIsAFailure_data() {
        QTest::addColumn<QString>("body");
        const QString halfCopy =
            "[ \"$2\" = -o ] && { copy=$3; copy=\"$(dirname \"$1\")/${copy#%d}\"; echo half > \"${copy%.%e}.jpg\"; }; ";
        QTest::newRow("hang") << "printf 'Artist: early\\n'; " + halfCopy + "exec sleep 30";
        QTest::newRow("crash") << "printf 'Artist: early\\n'; " + halfCopy + "kill -SEGV $$";
    }

    void hangOrCrashIsAFailure() {
        QFETCH(QString, body);
        QDir().mkpath(dir.filePath("hang"));
        const QString path = dir.filePath("hang/hang.jpg");
        QFile::remove(path);
        QVERIFY(QFile::copy(photo, path));
        const QByteArray before = readBytes(path);
        useFakeExifTool(QTest::currentDataTag(), body);
        // Only the fake that hangs meets the cap: one that crashes must crash, however slow the machine.
        if (QTest::currentDataTag() == QLatin1String("hang")) setTimeLimitCap(500);
        // Were the cap not kept, the fake that hangs would end by itself and give its "Artist" line.
        QString unread;
        QVERIFY(getFileMeta(path, nullptr, &unread).isEmpty());
        QVERIFY2(unread.startsWith("the tags of the file: "), qPrintable(unread));
        QVERIFY(getWritableTags().isEmpty());
        QVERIFY(!setMeta(path, {{"Artist", "x"}}));
        QCOMPARE(readBytes(path), before);
        QCOMPARE(hiddenBeside(path), QStringList());
        const QStringList log = takeLogCapture();
        QCOMPARE(testSupport::linesStartingWith(log, "ERROR - Get file meta: ").size(), 1);
        QCOMPARE(testSupport::linesStartingWith(log, "ERROR - Get writable tags: ").size(), 1);
        QCOMPARE(testSupport::linesStartingWith(log, "ERROR - Set meta: ").size(), 1);
        QVERIFY(testSupport::linesStartingWith(log, "INFO - Set meta return code: ").isEmpty());
        setPluginsRoot(realRoot());
        setTimeLimitCap(0);
        QVERIFY(setMeta(path, {{"Artist", "After"}}));
        QCOMPARE(metaFixtures::readTag(path, "Artist"), QString("After"));
    }

    // What a read of the tags puts in the system's temporary folder (a copy of a PNG without a text
    // that inflates past the cap, for ExifTool to read) is a folder that this process's end removes
    // however it ends: named by this process's id, as the end at once of a second signal and the
    // sweep after a kill find them. A read that needs no copy makes none.
    void aReadLeavesNothingTheEndCannotRemove_data() {
        QTest::addColumn<bool>("copied");
        QTest::newRow("a JPEG") << false;
        QTest::newRow("a PNG whose text inflates past the cap") << true;
    }
    void aReadLeavesNothingTheEndCannotRemove() {
        QFETCH(bool, copied);
        const QString temp = dir.filePath(QString("temporary-%1").arg(copied));
        QVERIFY(QDir().mkpath(temp));
        const QByteArray systemTemp = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(temp));
        const auto restoreTemp = qScopeGuard([&] { qputenv("TMPDIR", systemTemp); });
        QString input = photo;
        if (copied) {
            input = dir.filePath("inflating.png");
            QVERIFY(QImage(8, 8, QImage::Format_RGB32).save(input));
            metaFixtures::insertTextChunk(input, "zTXt", "Comment", "", qint64(64) << 20);
        }
        // The first run of ExifTool holds until it is killed; any later one fails at once.
        const QString reading = dir.filePath(QString("reading-%1").arg(copied));
        useFakeExifTool(QString("holds-%1").arg(copied), QString("[ -e '%1' ] && exit 1; touch '%1'; exec sleep 60").arg(reading));
        // The sweep begins the end, which the next row's read must not meet.
        const auto reset = qScopeGuard([] { resetEndingForTests(); });
        std::thread read([input] { getFileMeta(input); });
        const auto endRead = qScopeGuard([&] {
            endRunningPrograms();
            read.join();
        });
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(reading), 60000);
        removeThisProcessLeftovers();
        QCOMPARE(QDir(temp).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
    }

    // Deleting tags the file does not have changes nothing and is done: ExifTool copies the file
    // unchanged ("1 image files copied"), and the file is left as it was. A value ExifTool does
    // not write beside such a deletion still fails.
    void deletingAbsentTags_data() {
        QTest::addColumn<TagMap>("writes");
        QTest::addColumn<bool>("done");
        QTest::newRow("one absent tag") << TagMap{{"Software", ""}} << true;
        QTest::newRow("two absent tags") << TagMap{{"Software", ""}, {"Make", ""}} << true;
        QTest::newRow("an absent tag in a language") << TagMap{{"Artist-de", ""}} << true;
        QTest::newRow("beside a value that is not written") << TagMap{{"Software", ""}, {"Artist-x", "1"}} << false;
    }
    void deletingAbsentTags() {
        QFETCH(TagMap, writes);
        QFETCH(bool, done);
        const QString path = copyOfPhoto("absent.jpg");
        const QByteArray before = readBytes(path);
        QCOMPARE(bool(setMeta(path, writes)), done);
        QCOMPARE(readBytes(path), before);
        QCOMPARE(hiddenBeside(path), QStringList());
        QCOMPARE(testSupport::linesStartingWith(takeLogCapture(), "ERROR - Set meta: ").size(), done ? 0 : 1);
    }

    // What earlier writes left beside the picture blocks nothing: ExifTool's own temporary file
    // (from a killed in-place write, which made ExifTool refuse every later one, "Temporary file
    // already exists") stays, since it is not ours; a copy of ours that a killed run left goes.
    void leftoversBesideThePictureBlockNothing() {
        const QString folder = dir.filePath("leftovers");
        QDir().mkpath(folder);
        const QString path = folder + "/photo.jpg";
        QVERIFY(QFile::copy(photo, path));
        QFile exiftoolTemporary(path + "_exiftool_tmp");
        QVERIFY(exiftoolTemporary.open(QIODevice::WriteOnly));
        exiftoolTemporary.write("left by a killed write");
        exiftoolTemporary.close();
        const QString ours = coreSupport::temporaryName("photo", coreSupport::endedProcessId(), ".jpg");
        QVERIFY(QFile::copy(photo, folder + "/" + ours));
        QVERIFY(setMeta(path, {{"Artist", "Written"}}));
        QCOMPARE(metaFixtures::readTag(path, "Artist"), QString("Written"));
        QCOMPARE(hiddenBeside(path), QStringList{"photo.jpg_exiftool_tmp"});
        QCOMPARE(readBytes(path + "_exiftool_tmp"), QByteArray("left by a killed write"));
    }

    // The written picture keeps the file's permissions.
    void permissionsAreKept() {
        const QString path = copyOfPhoto("private.jpg");
        const QFile::Permissions mine = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup;
        QVERIFY(QFile::setPermissions(path, mine));
        QVERIFY(setMeta(path, {{"Artist", "Private"}}));
        QCOMPARE(QFile::permissions(path) & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser), mine);
        QCOMPARE(metaFixtures::readTag(path, "Artist"), QString("Private"));
    }

    // Permissions asked for are the file's after the write, alone or beside another tag; the
    // file's own permissions are kept only where none were asked for.
    void writesThePermissionsAskedFor_data() {
        QTest::addColumn<TagMap>("writes");
        QTest::addColumn<int>("mode");
        QTest::newRow("alone") << TagMap{{"File Permissions", "rw-------"}} << 0600;
        QTest::newRow("beside a tag") << TagMap{{"Artist", "Keeper"}, {"FilePermissions", "rw-r-----"}} << 0640;
    }
    void writesThePermissionsAskedFor() {
        QFETCH(TagMap, writes);
        QFETCH(int, mode);
        const QString path = copyOfPhoto("permissions.jpg");
        QVERIFY(::chmod(QFile::encodeName(path).constData(), 0664) == 0);
        QVERIFY(setMeta(path, writes));
        struct stat written;
        QVERIFY(::stat(QFile::encodeName(path).constData(), &written) == 0);
        QCOMPARE(int(written.st_mode & 07777), mode);
        if (writes.contains("Artist")) QCOMPARE(metaFixtures::readTag(path, "Artist"), QString("Keeper"));
        QCOMPARE(hiddenBeside(path), QStringList());
        QVERIFY(takeLogCapture().filter("ERROR").isEmpty());
    }

    // A picture reached through a symbolic link is edited where it is, and the link stays a link
    // to it: beside it, in another folder, or through a chain of links. Nothing is left beside the
    // link or the picture.
    void writesThroughASymbolicLink_data() {
        QTest::addColumn<QString>("linkFolder");  // relative to the test's folder
        QTest::addColumn<QString>("target");      // what the link holds
        QTest::addColumn<bool>("chain");          // a link to a link to the picture
        QTest::newRow("beside the picture") << "pictures" << "real.jpg" << false;
        QTest::newRow("in another folder, relative") << "links" << "../pictures/real.jpg" << false;
        QTest::newRow("in another folder, absolute") << "links" << "{pictures}/real.jpg" << false;
        QTest::newRow("a chain of links") << "links" << "../pictures/real.jpg" << true;
    }
    void writesThroughASymbolicLink() {
        QFETCH(QString, linkFolder);
        QFETCH(QString, target);
        QFETCH(bool, chain);
        QTemporaryDir here(dir.filePath("symlink-XXXXXX"));
        const QString pictures = here.filePath("pictures"), links = here.filePath(linkFolder);
        QVERIFY(QDir().mkpath(pictures) && QDir().mkpath(links));
        const QString picture = pictures + "/real.jpg";
        QVERIFY(QFile::copy(photo, picture));
        target.replace("{pictures}", pictures);
        QString link = links + "/photo.jpg";
        QCOMPARE(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()), 0);
        if (chain) {
            const QString first = link;
            link = links + "/again.jpg";
            QCOMPARE(::symlink("photo.jpg", QFile::encodeName(link).constData()), 0);
            QVERIFY(QFileInfo(first).isSymLink());
        }
        QVERIFY(setMeta(link, {{"Artist", "Through the link"}}));
        QVERIFY(QFileInfo(link).isSymLink());
        QCOMPARE(QFileInfo(link).canonicalFilePath(), QFileInfo(picture).canonicalFilePath());
        QCOMPARE(metaFixtures::readTag(picture, "Artist"), QString("Through the link"));
        QCOMPARE(hiddenBeside(picture), QStringList());
        QCOMPARE(hiddenBeside(link), QStringList());
        QVERIFY(takeLogCapture().filter("ERROR").isEmpty());
    }

    // A picture with other names (hard links): the copy that replaces it would take one name and
    // leave the others with the old picture, so nothing is written and the log says why.
    void aPictureWithOtherNamesIsNotSplit() {
        QTemporaryDir here(dir.filePath("hardlink-XXXXXX"));
        const QString picture = here.filePath("photo.jpg"), other = here.filePath("same photo.jpg");
        QVERIFY(QFile::copy(photo, picture));
        QCOMPARE(::link(QFile::encodeName(picture).constData(), QFile::encodeName(other).constData()), 0);
        const QByteArray before = readBytes(picture);
        struct stat was;
        QCOMPARE(::stat(QFile::encodeName(picture).constData(), &was), 0);
        QVERIFY(!setMeta(picture, {{"Artist", "Split"}}));
        struct stat now;
        QCOMPARE(::stat(QFile::encodeName(other).constData(), &now), 0);
        QCOMPARE(now.st_ino, was.st_ino);
        QCOMPARE(now.st_nlink, nlink_t(2));
        QCOMPARE(readBytes(picture), before);
        QCOMPARE(hiddenBeside(picture), QStringList());
        const QStringList log = takeLogCapture();
        QCOMPARE(testSupport::linesStartingWith(log, "ERROR - Set meta: "),
                 QStringList{"ERROR - Set meta: " + picture + " has 2 names (hard links): written, it would " +
                             "keep one of them and leave the others with the old picture"});
        QVERIFY(testSupport::linesStartingWith(log, "INFO - Set meta return code: ").isEmpty());  // never started
    }

    // On a full disk (the real ExifTool under a file-size limit) the write fails and the picture
    // stays as it was: a copy that failed never takes its place.
    void fullDiskLeavesThePicture() {
        const QString path = dir.filePath("large.jpg");
        QImage noise(400, 300, QImage::Format_RGB32);
        for (int y = 0; y < noise.height(); ++y)
            for (int x = 0; x < noise.width(); ++x) noise.setPixel(x, y, qRgb(x * 7 % 256, y * 13 % 256, (x * y) % 256));
        QVERIFY(noise.save(path, "JPEG", 95));
        const QByteArray before = readBytes(path);
        QVERIFY(before.size() > 4096);
        useFakeExifTool("full", QString("trap '' XFSZ; ulimit -f %1; exec '%2' \"$@\"")
                                    .arg(before.size() / 1024)
                                    .arg(metaFixtures::realExifTool()));
        QVERIFY(!setMeta(path, {{"Artist", "Someone"}}));
        QCOMPARE(readBytes(path), before);
        QCOMPARE(hiddenBeside(path), QStringList());
        const QStringList lines = testSupport::linesStartingWith(takeLogCapture(), "ERROR - Set meta: ");
        QCOMPARE(lines.size(), 1);
        QVERIFY2(!lines.first().contains(".part-"), qPrintable(lines.first()));
    }

    // A folder whose device refuses the changed copy (a read-only file system, a full one): the
    // line names the picture and says why in the system's words, never the hidden name of the
    // copy that ExifTool could not make; the picture stays as it was.
    void aDeviceThatRefusesTheWrite_data() {
        QTest::addColumn<QString>("device");
        QTest::addColumn<QString>("reason");
        QTest::newRow("read-only") << "read-only" << "Read-only file system";
        QTest::newRow("full") << "full" << "No space left on device";
    }
    void aDeviceThatRefusesTheWrite() {
        QFETCH(QString, device);
        QFETCH(QString, reason);
        const QString folder = dir.filePath("refusing-" + device);
        QDir(folder).removeRecursively();
        QVERIFY(QDir().mkpath(folder));
        const QString picture = folder + "/ro.jpg";
        QVERIFY(QFile::copy(photo, picture));
        const QByteArray before = readBytes(picture);
        const testSupport::MountedFolder mounted = device == "read-only"
                                                       ? testSupport::MountedFolder::readOnly(folder)
                                                       : testSupport::MountedFolder::small(folder, 1 << 20);
        REQUIRE_MOUNTED(mounted);
        if (device == "full") {
            QVERIFY(QFile::copy(photo, picture));
            QVERIFY(mounted.fillLeaving("filler", 0));
        }
        QVERIFY(!setMeta(picture, {{"Artist", "Someone"}}));
        QCOMPARE(readBytes(picture), before);
        QCOMPARE(hiddenBeside(picture), QStringList());
        QCOMPARE(testSupport::linesStartingWith(takeLogCapture(), "ERROR - Set meta: "),
                 QStringList{"ERROR - Set meta: cannot write \"" + picture + "\": " + reason});
    }
};

QTEST_GUILESS_MAIN(TestMeta)
#include "test_meta.moc"
