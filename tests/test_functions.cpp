// The common helpers: file names, size texts, free output names and their claims, content hashes,
// size fitting, dialog filters, time and duration texts and revealing files.
#include "modules/functions.h"
#include "support/coreSupport.h"
#include "support/testSupport.h"

#include <QTemporaryDir>
#include <QtTest>

#include <xxhash.h>

#include <mutex>
#include <thread>

using namespace coreSupport;

// Most tests come in pairs: a `_data` slot fills a table and the slot of the same name runs once
// for each row, comparing one helper's answer with the row's. Tests that touch the disk work below
// one temporary directory, which goes when the object does, and take a fresh subfolder from
// makeEntries so that files of one row cannot change the answers of another. Name claims outlive a
// single call, so tests release them once checked. Log capture is started before the call under
// test and taken right after it.
class TestFunctions : public QObject {
    Q_OBJECT
    QTemporaryDir dir;

    // Creates the entries named in `entries` ("name" a file, "name/" a folder) under a fresh folder.
    QString makeEntries(const QStringList& entries) {
        // The counter is shared by all rows and tests, so the folders are case1, case2 and so on.
        // Restarting it would let a row find the files an earlier one left.
        static int n = 0;
        const QString root = dir.filePath("case" + QString::number(++n));
        QDir().mkpath(root);
        for (const QString& entry : entries) {
            if (entry.endsWith('/'))
                QDir().mkpath(root + "/" + entry);
            else
                writeFile(root + "/" + entry, "x");
        }
        return root;
    }

private Q_SLOTS:
    // ---- File names ---------------------------------------------------------------------------

    void fileStemDropsTheLastExtension_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("stem");
        QTest::newRow("plain") << "/a/clip.mp4" << "clip";
        QTest::newRow("only the last extension") << "live.set.mp3" << "live.set";
        QTest::newRow("no extension") << "/a/README" << "README";
        QTest::newRow("leading dot is no extension") << "/a/.hidden" << ".hidden";
        // Leading dots are passed over before a dot is looked for: "..cfg.txt" still has the dot
        // before "txt" to split at, while ".hidden" has none left and stays whole.
        QTest::newRow("leading dots, then one") << "..cfg.txt" << "..cfg";
        QTest::newRow("dot in a folder name") << "/a.b/name" << "name";
        QTest::newRow("empty") << "" << "";
    }
    void fileStemDropsTheLastExtension() {
        QFETCH(QString, path);
        QFETCH(QString, stem);
        QCOMPARE(fileStem(path), stem);
    }

    void absolutePathLeavesEmptyAlone() {
        // An empty path must stay empty: resolved like any other relative path it would become the
        // current directory, and a caller could no longer tell that nothing was given.
        QCOMPARE(absolutePath(QString()), QString());
        QCOMPARE(absolutePath("in dir/a.pdf"), QDir::current().absoluteFilePath("in dir/a.pdf"));
        // The ".." is resolved in the text alone, so the answer does not depend on a folder /x
        // being there.
        QCOMPARE(absolutePath("/x/../y.pdf"), QString("/y.pdf"));
    }

    void fileExtensionIsTheLastDotsPart_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("extension");
        QTest::newRow("upper case kept") << "/x/photo.JPG" << ".JPG";
        QTest::newRow("last dot only") << "archive.tar.gz" << ".gz";
        // A trailing dot counts as an extension here, though the unique-name helper below treats
        // "name." as having none and puts its number after the dot.
        QTest::newRow("trailing dot") << "name." << ".";
        QTest::newRow("dot file") << ".png" << "";
        QTest::newRow("dot file in folder") << "/x/y/.png" << "";
        // Both dots lead the name, so neither starts an extension. In "a..b" further down, the
        // dots come after a letter and the last one does.
        QTest::newRow("leading dots") << "..png" << "";
        QTest::newRow("dots only") << "..." << "";
        QTest::newRow("hidden file with extension") << "/x/.hidden.png" << ".png";
        QTest::newRow("double dot inside") << "a..b" << ".b";
        QTest::newRow("no dot") << "notes" << "";
        QTest::newRow("dot in a folder only") << "/x/a.b/notes" << "";
        QTest::newRow("empty") << "" << "";
    }
    void fileExtensionIsTheLastDotsPart() {
        QFETCH(QString, path);
        QFETCH(QString, extension);
        QCOMPARE(fileExtension(path), extension);
    }

    void formatBytes_data() {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << qint64(0) << "0 Btyes";
        QTest::newRow("512") << qint64(512) << "512 Btyes";
        QTest::newRow("1023") << qint64(1023) << "1023 Btyes";
        QTest::newRow("1024") << qint64(1024) << "1.0 KB";
        QTest::newRow("1536") << qint64(1536) << "1.5 KB";
        // An exact half rounds to the even digit, as "%1.1f" does.
        QTest::newRow("1280 half to even") << qint64(1280) << "1.2 KB";
        // 1792 / 1024 is exactly 1.75, and here the even digit is the upper one. Together with
        // 1.25 giving 1.2, this row tells half-to-even from both always-up and always-down
        // rounding.
        QTest::newRow("1792 half to even") << qint64(1792) << "1.8 KB";
        QTest::newRow("2304 half to even") << qint64(2304) << "2.2 KB";
        QTest::newRow("1310720 half to even") << qint64(1310720) << "1.2 MB";
        // The unit is chosen from the byte count before rounding: 1048575 is below 1024 * 1024, so
        // it stays in KB although 1023.999 rounds to 1024.0.
        QTest::newRow("1048575") << qint64(1048575) << "1024.0 KB";
        QTest::newRow("1048576") << qint64(1048576) << "1.0 MB";
        QTest::newRow("1073741824") << qint64(1073741824) << "1.0 GB";
        QTest::newRow("1099511627776") << qint64(1099511627776) << "1.0 TB";
        // TB is the last unit, so 1024 of them are not carried into a larger one and the number
        // simply grows.
        QTest::newRow("1125899906842624") << qint64(1125899906842624) << "1024.0 TB";
    }
    void formatBytes() {
        QFETCH(qint64, size);
        QFETCH(QString, text);
        // The leading :: is needed because this slot has the helper's name and hides it inside the
        // class. The same holds for the other slots named after their helper.
        QCOMPARE(::formatBytes(size), text);
    }

    void genUniqueFileName_data() {
        QTest::addColumn<QStringList>("existing");
        QTest::addColumn<QString>("wanted");
        QTest::addColumn<QString>("answer");
        QTest::newRow("free") << QStringList() << "photo.png" << "photo.png";
        QTest::newRow("taken") << QStringList{"photo.png"} << "photo.png" << "photo - 1.png";
        QTest::newRow("two taken") << QStringList{"photo.png", "photo - 1.png"} << "photo.png" << "photo - 2.png";
        QTest::newRow("last suffix only") << QStringList{"archive.tar.gz"} << "archive.tar.gz" << "archive.tar - 1.gz";
        // A name is taken by whatever exists under it, so the folder "photo - 1.png" makes the
        // search go on to 2.
        QTest::newRow("folder takes a candidate") << QStringList{"photo.png", "photo - 1.png/"} << "photo.png"
                                                  << "photo - 2.png";
        QTest::newRow("no suffix") << QStringList{"notes"} << "notes" << "notes - 1";
        QTest::newRow("leading dot") << QStringList{".config"} << ".config" << ".config - 1";
        QTest::newRow("leading dot and suffix") << QStringList{".hidden.png"} << ".hidden.png" << ".hidden - 1.png";
        QTest::newRow("trailing dot") << QStringList{"name."} << "name." << "name. - 1";
        // The wanted name is read as a file's even when a folder holds it, so the number goes
        // before ".pdf". The folder variant tested further down numbers the whole name instead.
        QTest::newRow("folder itself") << QStringList{"out.pdf/"} << "out.pdf" << "out - 1.pdf";
    }
    void genUniqueFileName() {
        QFETCH(QStringList, existing);
        QFETCH(QString, wanted);
        QFETCH(QString, answer);
        const QString root = makeEntries(existing);
        QCOMPARE(::genUniqueFileName(root + "/" + wanted), root + "/" + answer);
        // The plain query reserves nothing, so the claim made right after it must get the same
        // answer. No file is written, so only the claim holds the name until it is released.
        QCOMPARE(claimUniqueFileName(root + "/" + wanted), root + "/" + answer);
        releaseFileName(root + "/" + answer);
    }

    // A numbered name that would pass the file system's 255 bytes shortens its stem, at a
    // character boundary, and keeps the number and the extension; so does a folder's.
    void longTakenNamesStillFit_data() {
        QTest::addColumn<QString>("stem");
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<QString>("shortened");  // the stem the second name keeps
        const QString ascii(250, 'a');
        // 250 + 4 bytes fit as they are, but " - 1" would make 258. The number and ".png" take 8
        // of the 255 bytes, which leaves 247 for the stem.
        QTest::newRow("250 bytes") << ascii << ".png" << QString(247, 'a');
        QTest::newRow("no suffix") << QString(255, 'b') << "" << QString(251, 'b');
        // Two bytes a letter: 123 letters leave one byte unused, never half a letter.
        QTest::newRow("two-byte letters") << QString(125, QChar(0x00E9)) << ".jpg" << QString(123, QChar(0x00E9));
        // Four bytes a character (a surrogate pair in the text): whole characters only.
        QString emoji;
        for (int i = 0; i < 62; ++i) emoji += QString::fromUcs4(U"\U0001F600", 1);
        // 247 bytes hold 61 characters of four bytes each, 244 in all. The text stores each as two
        // QChars, hence left(2 * 61); an odd count would cut a pair in half.
        QTest::newRow("four-byte characters") << emoji << ".gif" << emoji.left(2 * 61);
    }
    void longTakenNamesStillFit() {
        QFETCH(QString, stem);
        QFETCH(QString, suffix);
        QFETCH(QString, shortened);
        const QString root = makeEntries({});
        const QString wanted = root + "/" + stem + suffix;
        // The limit counts encoded bytes, not QChars: the two-byte row has only 129 QChars but 254
        // bytes. The unnumbered name has to fit, or the file that makes it taken could not be
        // created.
        QVERIFY(QFile::encodeName(stem + suffix).size() <= 255);
        writeFile(wanted, "x");
        QVERIFY(QFileInfo::exists(wanted));
        const QString expected = root + "/" + shortened + " - 1" + suffix;
        QCOMPARE(::genUniqueFileName(wanted), expected);
        const QString claimed = claimUniqueFileName(wanted);
        QCOMPARE(claimed, expected);
        // The file is written before the claim is released, so the name stays taken throughout,
        // first by the claim and then by the file. That is why the last check gets number 2, which
        // is as long as 1 and needs the same stem.
        writeFile(claimed, "y");
        QVERIFY(QFileInfo::exists(claimed));  // the file system takes it
        releaseFileName(claimed);
        QCOMPARE(QFileInfo(::genUniqueFileName(wanted)).fileName(), shortened + " - 2" + suffix);
    }

    // An output named after a long input with a longer extension (a 252-byte stem, ".jpg" to
    // ".webp") is too long before any number: its stem is shortened the same way.
    void longFirstNamesFit() {
        const QString root = makeEntries({});
        const QString wanted = root + "/" + QString(252, 'c') + ".webp";
        // 252 + 5 bytes are 257, two too many, so the stem drops to 250. Once that file exists, "
        // - 1" costs four more bytes and the next stem is 246.
        const QString fitted = root + "/" + QString(250, 'c') + ".webp";
        QCOMPARE(::genUniqueFileName(wanted), fitted);
        const QString claimed = claimUniqueFileName(wanted);
        QCOMPARE(claimed, fitted);
        writeFile(claimed, "x");
        QVERIFY(QFileInfo::exists(claimed));  // the file system takes it
        releaseFileName(claimed);
        QCOMPARE(::genUniqueFileName(wanted), root + "/" + QString(246, 'c') + " - 1.webp");
        // A folder name has no extension to keep, so it is simply cut from 260 to the full 255
        // bytes.
        const QString folder = claimUniqueFolderName(root + "/" + QString(260, 'd'));
        QCOMPARE(folder, root + "/" + QString(255, 'd'));
        releaseFileName(folder);
    }

    void longTakenFolderNamesStillFit() {
        const QString root = makeEntries({});
        const QString folder = root + "/" + QString(253, 'f');
        QVERIFY(QDir().mkdir(folder));
        const QString numbered = claimUniqueFolderName(folder);
        // 253 bytes are fine for the folder itself, but 253 + 4 would be 257, so two letters go:
        // 251 + 4 = 255.
        QCOMPARE(numbered, root + "/" + QString(251, 'f') + " - 1");
        QVERIFY(QDir().mkdir(numbered));
        releaseFileName(numbered);
    }

    void claimsNeverRepeat() {
        const QString root = makeEntries({"photo.png"});
        constexpr int threads = 8, perThread = 25;
        std::mutex lock;
        QStringList answers;
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t)
            workers.emplace_back([&] {
                for (int i = 0; i < perThread; ++i) {
                    // The claim is made outside the lock, which guards only the list of answers.
                    // Moving it under the lock would make the threads take turns, and the test
                    // would no longer show that claiming works from several threads at once.
                    const QString name = claimUniqueFileName(root + "/photo.png");
                    std::lock_guard guard(lock);
                    answers << name;
                }
            });
        // All workers must be joined before the answers are read, since they append to this
        // function's own list by reference.
        for (auto& w : workers) w.join();
        // The set drops duplicates, so its size reaches 8 * 25 = 200 only if no two threads were
        // given the same name.
        QCOMPARE(QSet<QString>(answers.begin(), answers.end()).size(), threads * perThread);
        QVERIFY(!answers.contains(root + "/photo.png"));
        QVERIFY(answers.contains(root + "/photo - 1.png"));
        QVERIFY(answers.contains(root + "/photo - 200.png"));
        // Nothing was created on disk, and a released name is offered again.
        QCOMPARE(QDir(root).entryList(QDir::Files), QStringList({"photo.png"}));
        releaseFileName(root + "/photo - 7.png");
        // The lowest free number is offered, 7 and not 201. This new claim on 7 is also covered by
        // the loop below, as that name is already among the answers.
        QCOMPARE(claimUniqueFileName(root + "/photo.png"), root + "/photo - 7.png");
        for (const QString& name : answers) releaseFileName(name);
        QCOMPARE(claimUniqueFileName(root + "/photo.png"), root + "/photo - 1.png");
    }

    // A folder's free name: the whole name numbered; folders and files alike take a name.
    void folderNamesAndSecond2time() {
        const QString root = makeEntries({"album/", "album - 1/", "album - 2"});
        // "album" and "album - 1" are folders and "album - 2" is a file; all three block a
        // folder's name, so 3 is the first free number.
        for (const auto& [name, expected] : {std::pair{"free", "free"}, std::pair{"album", "album - 3"}}) {
            const QString claimed = claimUniqueFolderName(root + "/" + name);
            QCOMPARE(claimed, root + "/" + expected);
            releaseFileName(claimed);
        }
        QCOMPARE(second2time(3723), std::make_tuple(1LL, 2LL, 3LL));
        QCOMPARE(second2time(59), std::make_tuple(0LL, 0LL, 59LL));
        // Negative times round down rather than toward zero: -1 hour, 59 minutes and 59 seconds
        // are -3600 + 3540 + 59 = -1. Minutes and seconds thus stay within 0 to 59.
        QCOMPARE(second2time(-1), std::make_tuple(-1LL, 59LL, 59LL));
    }

    void secondsTextIsShortestRoundTrip_data() {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("half") << 12.5 << "12.5";
        QTest::newRow("three quarters") << 0.75 << "0.75";
        // A whole number keeps its ".0", and very small values switch to an exponent of at least
        // two digits, as in the last row.
        QTest::newRow("whole") << 3.0 << "3.0";
        QTest::newRow("zero") << 0.0 << "0.0";
        QTest::newRow("tenth") << 0.1 << "0.1";
        // These sixteen digits are the fewest that read back as the same double; fewer would give
        // a neighbouring value.
        QTest::newRow("long") << 1.0 / 3 << "0.3333333333333333";
        QTest::newRow("tiny") << 0.00004 << "4e-05";
    }
    void secondsTextIsShortestRoundTrip() {
        QFETCH(double, seconds);
        QFETCH(QString, text);
        QCOMPARE(secondsText(seconds), text);
    }

    void fileHash_data() {
        QTest::addColumn<int>("size");
        QTest::addColumn<qint64>("bufferSize");
        QTest::newRow("empty") << 0 << qint64(65536);
        QTest::newRow("4095 in one read") << 4095 << qint64(65536);
        QTest::newRow("4096 in pieces") << 4096 << qint64(65536);
        // 200001 bytes are three full reads of 65536 and a rest of 3393, so the hash has to carry
        // its state across reads and take in a short last one.
        QTest::newRow("several pieces") << 200001 << qint64(65536);
        // 10000 is an exact multiple of 1000, so the file ends just where the tenth read does and
        // there is no short piece to mark the end.
        QTest::newRow("small pieces") << 10000 << qint64(1000);
        QTest::newRow("buffer size 0: the default") << 10000 << qint64(0);
        QTest::newRow("negative buffer size: the default") << 10000 << qint64(-1);
    }
    void fileHash() {
        QFETCH(int, size);
        QFETCH(qint64, bufferSize);
        QByteArray content(size, Qt::Uninitialized);
        // The i / 7 term keeps the bytes from repeating every 256. Without it all full pieces of
        // 65536 bytes would be alike, and hashing one twice in place of the next would go
        // unnoticed.
        for (int i = 0; i < size; ++i) content[i] = char((i * 131 + i / 7) & 0xff);
        const QString path = dir.filePath(QString("hash%1.bin").arg(size));
        writeFile(path, content);
        // The whole content is hashed in one call with seed 0, as a reference for the helper's
        // piecewise result. %08x keeps leading zeros, so the text always has eight digits.
        const QString expected = QString::asprintf("%08x", XXH32(content.constData(), size_t(content.size()), 0));
        QCOMPARE(::fileHash(path, bufferSize), expected);
        // The empty input has a known XXH32 value, which ties the reference itself to a constant.
        // It also starts with a zero, so it shows that the padding works.
        if (size == 0) QCOMPARE(expected, QString("02cc5d05"));
    }

    void fileHashOfMissingFile() {
        startLogCapture();
        QCOMPARE(::fileHash(dir.filePath("missing.bin")), QString());
        QCOMPARE(::fileHash(dir.path()), QString());  // a folder is no file either
        const QStringList lines = takeLogCapture();
        // Each of the two failing calls logs one line of its own and returns an empty text instead
        // of throwing.
        QCOMPARE(lines.size(), 2);
        for (const QString& line : lines) QVERIFY(line.startsWith("ERROR - ERR - calculate file hash: "));
    }

    void adjustSize_data() {
        QTest::addColumn<QSizeF>("in");
        QTest::addColumn<QSizeF>("out");
        QTest::addColumn<QSize>("result");
        // The height needs the stronger reduction: 200 / 700 is less than 100 / 300. The width
        // becomes 300 * 200 / 700 = 85.7, and the fraction is cut off, not rounded.
        QTest::newRow("tall") << QSizeF(300, 700) << QSizeF(100, 200) << QSize(85, 200);
        QTest::newRow("wide") << QSizeF(300, 100) << QSizeF(100, 200) << QSize(100, 33);
        QTest::newRow("narrow") << QSizeF(50, 700) << QSizeF(100, 200) << QSize(14, 200);
        // A size that already fits is returned as it is; nothing is enlarged to fill the box.
        QTest::newRow("smaller") << QSizeF(50, 90) << QSizeF(100, 200) << QSize(50, 90);
        QTest::newRow("one side equal") << QSizeF(50, 200) << QSizeF(100, 200) << QSize(50, 200);
        QTest::newRow("equal") << QSizeF(100, 200) << QSizeF(100, 200) << QSize(100, 200);
        // A zero side gives no usable ratio, so the answer is the box itself. A zero in the box
        // does the same: the rows below give 0 x 200 and 100 x 0, not 0 x 0.
        QTest::newRow("zero in width") << QSizeF(0, 700) << QSizeF(100, 200) << QSize(100, 200);
        QTest::newRow("zero in height") << QSizeF(300, 0) << QSizeF(100, 200) << QSize(100, 200);
        QTest::newRow("zero out width") << QSizeF(300, 700) << QSizeF(0, 200) << QSize(0, 200);
        QTest::newRow("zero out height") << QSizeF(300, 700) << QSizeF(100, 0) << QSize(100, 0);
    }
    void adjustSize() {
        QFETCH(QSizeF, in);
        QFETCH(QSizeF, out);
        QFETCH(QSize, result);
        QCOMPARE(::adjustSize(in, out), result);
    }

    void genFilter_data() {
        QTest::addColumn<QStringList>("exts");
        QTest::addColumn<QString>("filter");
        // Without extensions the pattern is empty and no ";;" follows, as a separator is only
        // written before a further entry.
        QTest::newRow("empty") << QStringList() << "All files()";
        QTest::newRow("one") << QStringList{".png"} << "All files(*.png);;PNG files(*.png)";
        QTest::newRow("two") << QStringList{".mp4", ".docx"} << "All files(*.mp4 *.docx);;MP4 files(*.mp4);;DOCX files(*.docx)";
    }
    void genFilter() {
        QFETCH(QStringList, exts);
        QFETCH(QString, filter);
        QCOMPARE(::genFilter(exts), filter);
    }

    void time2second_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("seconds");  // -1: an error for the caller
        QTest::newRow("empty") << "" << qint64(0);
        QTest::newRow("padded") << "00:03:25" << qint64(205);
        QTest::newRow("hours") << "01:02:03" << qint64(3723);
        // The parts are not limited to 59: 0 hours, 75 minutes and 90 seconds are 4500 + 90 =
        // 4590.
        QTest::newRow("unchecked ranges") << "0:75:90" << qint64(4590);
        QTest::newRow("two parts") << "1:2" << qint64(-1);
        QTest::newRow("four parts") << "1:2:3:4" << qint64(-1);
        QTest::newRow("fraction") << "00:00:01.5" << qint64(-1);
        QTest::newRow("words") << "a:b:c" << qint64(-1);
        // 2562047788015215 * 3600 is 9223372036854774000, and 1807 more is exactly the largest
        // qint64. The next row adds one second and must be refused instead of wrapping round to a
        // negative time.
        QTest::newRow("largest that fits") << "2562047788015215:0:1807" << qint64(9223372036854775807LL);
        QTest::newRow("one second more") << "2562047788015215:0:1808" << qint64(-1);
        QTest::newRow("hours overflow") << "9999999999999999:00:00" << qint64(-1);
        QTest::newRow("negative hours overflow") << "-9999999999999999:00:00" << qint64(-1);
        QTest::newRow("minutes overflow") << "0:999999999999999999:0" << qint64(-1);
    }
    void time2second() {
        QFETCH(QString, text);
        QFETCH(qint64, seconds);
        // -1 in the table is only a mark for "throws", so no row can expect a negative result. The
        // exception has to be a std::invalid_argument; another type fails the row.
        if (seconds < 0)
            QVERIFY_THROWS_EXCEPTION(std::invalid_argument, ::time2second(text));
        else
            QCOMPARE(::time2second(text), seconds);
    }

    void trLeavesTextAlone() { QCOMPARE(trText("Select directory"), QString("Select directory")); }

    void openPaths_data() {
        QTest::addColumn<QStringList>("existing");
        QTest::addColumn<QStringList>("paths");     // relative to the case folder; "/..." absolute
        QTest::addColumn<QStringList>("revealed");  // one reveal call with these, or none
        QTest::addColumn<QStringList>("opened");    // folders opened
        QTest::addColumn<bool>("logged");
        QTest::newRow("one folder") << QStringList{"sub/"} << QStringList{"sub"} << QStringList() << QStringList{"sub"}
                                    << false;
        QTest::newRow("one file") << QStringList{"a.png"} << QStringList{"a.png"} << QStringList{"a.png"}
                                  << QStringList() << false;
        QTest::newRow("two files") << QStringList{"a.png", "b.png"} << QStringList{"a.png", "b.png"}
                                   << QStringList{"a.png", "b.png"} << QStringList() << false;
        // With the file gone but its folder there, that folder is opened instead; "." stands for
        // the case folder itself.
        QTest::newRow("file gone") << QStringList() << QStringList{"gone.png"} << QStringList() << QStringList{"."}
                                   << false;
        QTest::newRow("one of two gone") << QStringList{"b.png"} << QStringList{"gone.png", "b.png"}
                                         << QStringList{"b.png"} << QStringList() << false;
        QTest::newRow("sibling folders") << QStringList{"x/", "y/"} << QStringList{"x", "y"} << QStringList{"x", "y"}
                                         << QStringList() << false;
        // Only the first path's folder is shown, and the later paths count by file name alone.
        // "other/b.png" therefore selects the b.png beside a.png, while "other/c.png" is dropped
        // because that folder has no c.png.
        QTest::newRow("matched by name in the first folder")
            << QStringList{"a.png", "other/b.png", "b.png", "other/c.png"} << QStringList{"a.png", "other/b.png", "other/c.png"}
            << QStringList{"a.png", "b.png"} << QStringList() << false;
        // Here the parent folder is missing too, so there is nothing to fall back on: one error is
        // logged and nothing is opened.
        QTest::newRow("folder missing") << QStringList() << QStringList{"nowhere/a.png"} << QStringList()
                                        << QStringList() << true;
        QTest::newRow("empty list") << QStringList() << QStringList() << QStringList() << QStringList() << false;
    }
    void openPaths() {
        QFETCH(QStringList, existing);
        QFETCH(QStringList, paths);
        QFETCH(QStringList, revealed);
        QFETCH(QStringList, opened);
        QFETCH(bool, logged);
        const QString root = makeEntries(existing);
        // The fake has to be in place before the call, as it records what would be revealed or
        // opened. Each row compares with complete lists, so its records must start empty.
        auto fake = installFake(dir.path());
        startLogCapture();
        QStringList given;
        for (const QString& p : paths) given << root + "/" + p;
        ::openPaths(given);
        const QStringList lines = takeLogCapture();
        QCOMPARE(lines.size(), logged ? 1 : 0);
        if (logged) QVERIFY(lines.first().startsWith("ERROR - ERR - select files failed: "));
        // A list of calls, each with its own paths: two files must arrive in one call, not in two,
        // and an empty list means that no call was made.
        QList<QStringList> expectedReveal;
        if (!revealed.isEmpty()) {
            QStringList absolute;
            for (const QString& p : revealed) absolute << root + "/" + p;
            expectedReveal << absolute;
        }
        QCOMPARE(fake->revealed(), expectedReveal);
        QStringList expectedOpen;
        // "." is turned into the bare root because the paths are compared as text, and root + "/."
        // would not match.
        for (const QString& p : opened) expectedOpen << (p == "." ? root : root + "/" + p);
        QCOMPARE(fake->openedFolders(), expectedOpen);
    }
};

// The class with Q_OBJECT is defined in this .cpp file, so its generated moc code has to be
// included here, after the class, for the program to link.
QTEST_MAIN(TestFunctions)
#include "test_functions.moc"
