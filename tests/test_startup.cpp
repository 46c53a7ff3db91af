// Start-up on a fake desktop: the edition, its folders, the log lines, the effective theme, the
// main window and the theme listener; and one run of the real program.
#include "main.h"
#include "modules/threads/backgroundThreads.h"
#include "modules/ground/ending.h"
#include "products.h"
#include "profile.h"
#include "startup.h"
#include "support/coreSupport.h"
#include "support/pdfFixtures.h"
#include "support/testSupport.h"
#include "widgets/style.h"
#include "widgets/toolSet.h"

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QMainWindow>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <QColor>
#include <QImage>
#include <QRandomGenerator>

#include <algorithm>
#include <csignal>
#include <sys/stat.h>
#include <unistd.h>
#include <thread>

using namespace coreSupport;

namespace {
QString month() { return QDateTime::currentDateTime().toString("yyyyMM"); }

// The log file's lines as "LEVEL - message", the way the capture shows them.
QStringList messagesOf(const QByteArray& logText) {
    QStringList messages;
    for (const QString& line : QString::fromUtf8(logText).split('\n', Qt::SkipEmptyParts))
        messages << line.section(" - ", 1);
    return messages;
}

// The start-up line that counts the image edition's tools, as many as the tool units offer it.
QString imageToolCountLine() {
    const ToolClasses definitions = toolDefinitions();
    const auto offered = std::count_if(definitions.begin(), definitions.end(), [](const ToolClass* tool) {
        return tool->support && std::find(tool->category.begin(), tool->category.end(), &Pictexa::edition) !=
                                    tool->category.end();
    });
    return QString("INFO - The current product has %1 tools.").arg(offered);
}

// The environment of a run of the program or the bench: its folders under root, offscreen, no
// session bus.
QProcessEnvironment programEnvironment(const QString& root) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_DATA_HOME", root + "/xdgdata");
    env.insert("XDG_CONFIG_HOME", root + "/xdgconfig");
    env.insert("HOME", root + "/home");
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.remove("DBUS_SESSION_BUS_ADDRESS");
    env.remove("DISPLAY");
    QDir().mkpath(root + "/home");
    return env;
}

// Photographs as far as compression is concerned (noise): a few seconds of work each as PNG.
QStringList writeNoisyJpegs(const QString& folder, int count) {
    QDir().mkpath(folder);
    QStringList paths;
    QImage image(4000, 3000, QImage::Format_RGB32);
    for (int i = 0; i < count; ++i) {
        QRandomGenerator random(quint32(i + 1));
        for (int y = 0; y < image.height(); ++y) {
            auto* line = reinterpret_cast<quint32*>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x) line[x] = random.generate() | 0xff000000u;
        }
        paths << QString("%1/noise%2.jpg").arg(folder).arg(i);
        if (!image.save(paths.last(), "JPG", 95)) return {};
    }
    return paths;
}

// Drawings that librsvg takes seconds over: 3000 x 3000 pixels of widely blurred rectangles, few
// enough that a loaded machine draws them within the drawer's time limit (twelve took 19 s each
// at a load of 21, and ran past the limit above 30).
QStringList writeSlowSvgs(const QString& folder, int count) {
    QDir().mkpath(folder);
    QByteArray body = "<defs><filter id=\"b\" x=\"-1\" y=\"-1\" width=\"3\" height=\"3\">"
                      "<feGaussianBlur stdDeviation=\"300\"/></filter></defs>";
    for (int i = 0; i < 4; ++i)
        body += QString("<rect x=\"%1\" y=\"%2\" width=\"700\" height=\"500\" fill=\"#%3\" filter=\"url(#b)\"/>")
                    .arg(i * 397 % 2600)
                    .arg(i * 611 % 2600)
                    .arg(QColor(i * 37 % 256, i * 91 % 256, 192).name().mid(1))
                    .toUtf8();
    QStringList paths;
    for (int i = 0; i < count; ++i) {
        paths << QString("%1/drawing%2.svg").arg(folder).arg(i);
        writeFile(paths.last(), "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"3000\" height=\"3000\">" + body + "</svg>");
    }
    return paths;
}

QStringList temporaryFilesIn(const QString& folder) {
    return QDir(folder).entryList({".*.part-*"}, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

// The files that a run's log says the end stopped, each line in the one wording of a stop, whatever
// the format: "<operation>: "<file>": stopped: the program is ending". A line that tells a stop in
// other words is named among them as it stands.
QStringList filesStoppedIn(const QString& told) {
    static const QRegularExpression oneWording(QString("^ERROR - [A-Za-z ]+: \"([^\"]+)\": ") +
                                               QRegularExpression::escape(ProgramEnding().what()) + "$");
    QStringList files;
    for (const QString& line : messagesOf(told.toUtf8())) {
        if (!line.contains(ProgramEnding().what())) continue;
        const QRegularExpressionMatch named = oneWording.match(line);
        files << (named.hasMatch() ? named.captured(1) : "a line in other words: " + line);
    }
    return files;
}
}  // namespace

class TestStartup : public QObject {
    Q_OBJECT
public:
    // A screen with room for the window at its own size.
    static void initMain() { testSupport::useOffscreenScreens(testSupport::desktopScreen); }

private:
    std::unique_ptr<QTemporaryDir> dir;
    std::shared_ptr<FakePlatform> fake;
    QList<Main*> controllers;

    QString path(const QString& relative) const { return dir->path() + "/" + relative; }
    void saveProfile(const QByteArray& json) { writeFile(path("data/Pictexa/profile"), cfb8(json, 0, 3, true)); }
    Main* launchEdition(const QString& name) {
        Main* controller = launch(*qApp, name);
        if (controller) controllers << controller;
        return controller;
    }

    // One run of the bench on the inputs, signalled twice with signalNumber while its work is
    // under way: the second once the first is heard, as the log says (two of a kind sent before
    // that may be one: the kernel's pending signal, or ThreadSanitizer's, which runs a handler
    // late and drops a signal that comes again before it ran). Sets endedFirst, having checked
    // that the orderly end left nothing, when that end was over before the second signal ended
    // the program.
    void signalTwice(int signalNumber, const QString& signalName, bool drawings, const QStringList& inputs,
                     const QString& attempt, bool* endedFirst) {
        const QString temp = path("tmp" + attempt), out = path("out" + attempt);
        QVERIFY(QDir().mkpath(temp));
        QProcessEnvironment env = programEnvironment(dir->path());
        env.insert("TMPDIR", temp);
        const QString bench = testSupport::binaryDir() + "/pictexa-bench";
        QProcess process;
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(dir->path());
        process.start(bench, QStringList{"--threads", "3", "convert:.png", out} + inputs);
        QVERIFY(process.waitForStarted());
        const auto unfinished = [&] {
            return temporaryFilesIn(out) + QDir(temp).entryList({"pictexa-*"}, QDir::AllEntries | QDir::NoDotAndDotDot);
        };
        // A drawer's command line: "draw", then the drawing's path.
        const auto drawing = [&] { return !testSupport::processesNaming(QString("draw") + QChar(0) + path("in/"), bench).isEmpty(); };
        QTRY_VERIFY_WITH_TIMEOUT((!unfinished().isEmpty() && (!drawings || drawing())) || process.state() == QProcess::NotRunning,
                                 300000);
        QCOMPARE(process.state(), QProcess::Running);
        const pid_t pid = pid_t(process.processId());
        QCOMPARE(::kill(pid, signalNumber), 0);
        QByteArray said;
        process.setReadChannel(QProcess::StandardError);
        const QByteArray heard = ("The software ends on " + signalName + ".").toUtf8();
        QElapsedTimer sinceTheFirst;
        sinceTheFirst.start();
        while (!(said += process.readAllStandardError()).contains(heard) && process.state() == QProcess::Running &&
               sinceTheFirst.elapsed() < 20000)
            process.waitForReadyRead(100);
        QVERIFY2(said.contains(heard), said.constData());
        // A program already gone (reaped, or a zombie not yet reaped) takes no second signal.
        if (process.state() == QProcess::Running) ::kill(pid, signalNumber);
        QVERIFY2(process.waitForFinished(int(EXIT_WAIT.count())), "the second signal left the program running");
        said += process.readAllStandardError();
        const int atOnce = QString::fromUtf8(said).count("The software ends at once on a second " + signalName + ".");
        QVERIFY(atOnce <= 1);
        // The orderly end may also win the race with the end at once that the second signal began.
        if (process.exitStatus() == QProcess::NormalExit) {
            QCOMPARE(process.exitCode(), 128 + signalNumber);  // the orderly end's own status
            QCOMPARE(unfinished(), QStringList());
            *endedFirst = true;
            return;
        }
        QCOMPARE(process.exitStatus(), QProcess::CrashExit);  // the signal's own end, not the orderly one
        QCOMPARE(atOnce, 1);
        QCOMPARE(unfinished(), QStringList());
        QTRY_COMPARE(testSupport::processesNaming(path("in/")), QList<qint64>());  // nothing it started
    }

private Q_SLOTS:
    void init() {
        dir = std::make_unique<QTemporaryDir>();
        fake = installFake(dir->path());
        resetForTests();
        startLogCapture();
    }
    void cleanup() {
        for (Main* controller : controllers) controller->wMainWindow->hide();
        controllers.clear();
    }

    void editionData_data() {
        QTest::addColumn<const Edition*>("edition");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("ver");
        QTest::addColumn<QString>("icon");
        QTest::addColumn<int>("id");
        QTest::addColumn<int>("pidMac");
        QTest::addColumn<QString>("link");
        QTest::newRow("Omnexa") << &Omnexa::edition << "omnexa" << "1.109" << Icons::omnexa << 1 << 1012 << "omn-exa/";
        QTest::newRow("Pictexa") << &Pictexa::edition << "pictexa" << "1.11" << Icons::pictexa << 2 << 1014 << "pict-exa/";
        QTest::newRow("Sonexa") << &Sonexa::edition << "sonexa" << "1.109" << Icons::sonexa << 3 << 1016 << "son-exa/";
        QTest::newRow("Cinexa") << &Cinexa::edition << "cinexa" << "1.109" << Icons::cinexa << 4 << 1018 << "cin-exa/";
        QTest::newRow("Libexa") << &Libexa::edition << "libexa" << "1.109" << Icons::libexa << 5 << 1020 << "lib-exa/";
        QTest::newRow("Pagexa") << &Pagexa::edition << "pagexa" << "1.109" << Icons::pagexa << 6 << 1022 << "pag-exa/";
        QTest::newRow("Utilexa") << &Utilexa::edition << "utilexa" << "1.109" << Icons::utilexa << 7 << 10024 << "util-exa/";
    }
    void editionData() {
        QFETCH(const Edition*, edition);
        QFETCH(QString, name);
        QFETCH(QString, ver);
        QFETCH(QString, icon);
        QFETCH(int, id);
        QFETCH(int, pidMac);
        QFETCH(QString, link);
        const int index = int(std::find(editions().begin(), editions().end(), edition) - editions().begin());
        QCOMPARE(index, id - 1);  // definition order
        QCOMPARE(edition->className(), QString(QTest::currentDataTag()));
        QCOMPARE(QString(edition->ver), ver);
        QCOMPARE(QString(edition->title), "Corvane " + name);
        QCOMPARE(*edition->icon, icon);
        QCOMPARE(int(edition->id), id);
        QCOMPARE(edition->pidMac, pidMac);
        QCOMPARE(edition->pidWindows, 1009 + 2 * id);
        QCOMPARE(edition->pid(), 0);
        QCOMPARE(edition->productLink(), "https://corvane.example/" + link);
    }

    void editionObject() {
        Pictexa pictexa;
        QVERIFY(pictexa.is(Pictexa::edition));
        QVERIFY(!pictexa.is(Omnexa::edition));
        QCOMPARE(&pictexa.type(), &Pictexa::edition);
        QCOMPARE(pictexa.productName(), pictexa.title());
        QCOMPARE(pictexa.title(), QString("Corvane pictexa"));
        QCOMPARE(pictexa.plat, 3);
        QCOMPARE(pictexa.pid(), 0);
        QCOMPARE(pictexa.profilePath(), path("data/Pictexa"));
        QCOMPARE(pictexa.profile(), path("data/Pictexa/profile"));
        QCOMPARE(pictexa.thumbnailPath(), path("data/Pictexa/thumbnails"));
        QCOMPARE(pictexa.logPath(), path("data/Pictexa/log"));
        QCOMPARE(pictexa.outputPath(), path("Documents/Pictexa"));
        // Worked out on every read.
        fake->setDocumentsFolder(path("Moved"));
        QCOMPARE(pictexa.outputPath(), path("Moved/Pictexa"));
        QCOMPARE(Base::website, QString("https://corvane.example/"));
        QCOMPARE(Base::contact, QString("support@corvane.example"));
    }

    void settlesTheTheme_data() {
        QTest::addColumn<QByteArray>("profile");  // "" for a first start
        QTest::addColumn<QString>("system");      // "" when the system gives no answer
        QTest::addColumn<QString>("theme");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("first start, system dark")
            << QByteArray() << "Dark" << "dark"
            << QStringList{"INFO - The software is running...", "INFO - The saved theme in profile is: auto",
                           "INFO - The OS theme is: dark", "INFO - The software theme is: dark",
                           imageToolCountLine(), "INFO - Update software theme to: dark"};
        QTest::newRow("saved auto, system light")
            << QByteArray(R"({"theme": "auto"})") << "Light" << "light"
            << QStringList{"INFO - The software is running...", "INFO - The saved theme in profile is: auto",
                           "INFO - The OS theme is: light", "INFO - The software theme is: light",
                           imageToolCountLine(), "INFO - Update software theme to: light"};
        QTest::newRow("saved dark, system light")
            << QByteArray(R"({"theme": "dark"})") << "Light" << "dark"
            << QStringList{"INFO - The software is running...", "INFO - The saved theme in profile is: dark",
                           "INFO - The software theme is: dark", imageToolCountLine(), "INFO - Update software theme to: dark"};
        QTest::newRow("saved Light, system dark")
            << QByteArray(R"({"theme": "Light"})") << "Dark" << "light"
            << QStringList{"INFO - The software is running...", "INFO - The saved theme in profile is: Light",
                           "INFO - The software theme is: light", imageToolCountLine(), "INFO - Update software theme to: light"};
        QTest::newRow("saved number")
            << QByteArray(R"({"theme": 5})") << "Dark" << "light"
            << QStringList{"INFO - The software is running...", "INFO - The saved theme in profile is: 5",
                           "INFO - The software theme is: light", imageToolCountLine(), "INFO - Update software theme to: light"};
        QTest::newRow("no answer")
            << QByteArray() << "" << "light"
            << QStringList{"INFO - The software is running...", "INFO - The saved theme in profile is: auto",
                           "INFO - The OS theme is: none", "INFO - The software theme is: light",
                           imageToolCountLine(), "INFO - Update software theme to: light"};
    }
    void settlesTheTheme() {
        QFETCH(QByteArray, profile);
        QFETCH(QString, system);
        QFETCH(QString, theme);
        QFETCH(QStringList, lines);
        if (!profile.isEmpty()) saveProfile(profile);
        fake->setSystemTheme(system.isEmpty() ? std::nullopt : std::optional<QString>(system));
        Theme::setTheme(Theme::light);
        Main* controller = launchEdition("Pictexa");
        QVERIFY(controller);
        QCOMPARE(Theme::theme(), theme);
        QCOMPARE(takeLogCapture(), lines);
        QCOMPARE(fake->themeQueries(), lines.contains("INFO - The saved theme in profile is: auto") ? 1 : 0);
        // The log file holds the same lines, from the first one on.
        QCOMPARE(messagesOf(readFile(path("data/Pictexa/log/" + month() + ".log"))), lines);
        QVERIFY(APP && APP->is(Pictexa::edition));
        QVERIFY(PROFILE);
        QMainWindow* window = controller->wMainWindow;
        QVERIFY(window->isVisible());
        QCOMPARE(window->objectName(), QString("wMainWindow"));
        QCOMPARE(window->size(), QSize(1234, 789));
        QCOMPARE(window->windowTitle(), QString("Corvane pictexa"));
        QVERIFY(!window->windowIcon().isNull());
        QVERIFY(QFile::exists(Icons::pictexa));  // the resource tree is registered
        // The listener thread starts once the window is up.
        QTRY_VERIFY(bool(fake->listener()));
    }

    void followsTheSystem_data() {
        QTest::addColumn<QString>("saved");
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("theme");
        QTest::addColumn<bool>("restyled");
        QTest::newRow("auto follows dark") << "auto" << "Dark" << "dark" << true;
        QTest::newRow("auto follows light") << "auto" << "Light" << "light" << true;
        QTest::newRow("fixed dark ignores") << "dark" << "Light" << "dark" << false;
    }
    void followsTheSystem() {
        QFETCH(QString, saved);
        QFETCH(QString, change);
        QFETCH(QString, theme);
        QFETCH(bool, restyled);
        saveProfile(QString(R"({"theme": "%1"})").arg(saved).toUtf8());
        fake->setSystemTheme(change == "Dark" ? "Light" : "Dark");
        QVERIFY(launchEdition("Pictexa"));
        QTRY_VERIFY(bool(fake->listener()));
        takeLogCapture();
        const auto callback = fake->listener();
        std::thread([callback, change] { callback(change); }).join();
        QCOMPARE(Theme::theme(), theme);
        QCOMPARE(takeLogCapture(), QStringList{"INFO - Detect OS change the theme to: " + change});
        // The restyle runs on the GUI thread, once events are processed.
        QTest::qWait(20);
        QCOMPARE(takeLogCapture(), restyled ? QStringList{"INFO - Update software theme to: " + theme} : QStringList());
    }

    void createsFoldersOnce() {
        const QString logName = "data/Pictexa/log/" + month() + ".log";
        const QStringList expected = {"Documents", "Documents/Pictexa", "data", "data/Pictexa", "data/Pictexa/log",
                                      logName, "data/Pictexa/profile", "data/Pictexa/thumbnails"};
        QVERIFY(launchEdition("Pictexa"));
        QCOMPARE(entries(dir->path()), expected);
        QCOMPARE(testSupport::linesStartingWith(takeLogCapture(), "ERROR").size(), 0);
        // A second start creates nothing.
        resetForTests();
        QVERIFY(launchEdition("Pictexa"));
        QCOMPARE(entries(dir->path()), expected);
        QCOMPARE(testSupport::linesStartingWith(takeLogCapture(), "ERROR").size(), 0);
        QCOMPARE(messagesOf(readFile(path(logName))).count("INFO - The software is running..."), 2);
    }

    // A system with no Documents folder (no home folder): an error line at start-up, and the
    // output folder in the edition's data folder; nothing made anywhere else.
    void noDocumentsFolder() {
        fake->setDocumentsFolder(std::nullopt);
        QVERIFY(launchEdition("Pictexa"));
        const QString logName = "data/Pictexa/log/" + month() + ".log";
        QCOMPARE(entries(dir->path()), QStringList({"data", "data/Pictexa", "data/Pictexa/log", logName,
                                                    "data/Pictexa/output", "data/Pictexa/profile",
                                                    "data/Pictexa/thumbnails"}));
        QCOMPARE(PROFILE->get("outputPath").toString(), path("data/Pictexa/output"));
        // The folders' own read comes before the log file, the default setting's after it.
        const QStringList errors = testSupport::linesStartingWith(takeLogCapture(), "ERROR");
        QCOMPARE(errors.size(), 2);
        for (const QString& line : errors) QVERIFY2(line.startsWith("ERROR - ERR: get doc path from registey: "), qPrintable(line));
        const QStringList logged = messagesOf(readFile(path(logName)));
        QVERIFY(logged.size() > 1);
        QCOMPARE(logged[0], errors[1]);
        QCOMPARE(logged[1], QString("INFO - The software is running..."));
    }

    void storedOutputFolderWins() {
        QVERIFY(launchEdition("Pictexa"));
        resetForTests();
        fake->setDocumentsFolder(path("Moved"));
        QVERIFY(launchEdition("Pictexa"));
        QCOMPARE(PROFILE->get("outputPath").toString(), path("Documents/Pictexa"));
        QVERIFY(QFileInfo(path("Moved/Pictexa")).isDir());  // the edition still makes its default folder
    }

    void foldersStopAtTheFirstError() {
        writeFile(path("Documents"), "a file where the Documents folder should be");
        Main* controller = launchEdition("Pictexa");
        QVERIFY(controller);
        QCOMPARE(entries(dir->path()), QStringList({"Documents", "data", "data/Pictexa", "data/Pictexa/profile"}));
        const QStringList lines = takeLogCapture();
        QVERIFY2(lines.size() > 3, qPrintable(lines.join('\n')));
        QVERIFY(lines[0].startsWith("ERROR - Create defaut directories failed - "));
        QVERIFY(lines[1].startsWith("ERROR - ERR - open log file: "));  // no log folder: standard error only
        QCOMPARE(lines[2], QString("INFO - The software is running..."));
        QCOMPARE(testSupport::linesStartingWith(lines, "ERROR").size(), 2);
        QVERIFY(controller->wMainWindow->isVisible());
    }

    // A file where an edition folder should be is the step's error, not a folder.
    void fileNamedLikeAFolderIsTheStepsError() {
        writeFile(path("data/Pictexa/thumbnails"), "a file where the previews folder should be");
        Main* controller = launchEdition("Pictexa");
        QVERIFY(controller);
        const QStringList errors = testSupport::linesStartingWith(takeLogCapture(), "ERROR");
        QVERIFY2(!errors.isEmpty(), "the step failed without a word");
        QVERIFY(errors[0].startsWith("ERROR - Create defaut directories failed - "));
        QVERIFY2(errors[0].contains(path("data/Pictexa/thumbnails")), qPrintable(errors[0]));
        QVERIFY(QFileInfo(path("data/Pictexa/thumbnails")).isFile());  // left as it was
        QVERIFY(controller->wMainWindow->isVisible());
    }

    void unknownNameTouchesNothing_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("empty") << "";
        QTest::newRow("lower case") << "pictexa";
        QTest::newRow("base") << "Base";
    }
    void unknownNameTouchesNothing() {
        QFETCH(QString, name);
        const int windows = int(QApplication::topLevelWidgets().size());
        QCOMPARE(launchEdition(name), nullptr);
        QCOMPARE(entries(dir->path()), QStringList());
        QCOMPARE(takeLogCapture(), QStringList());
        QCOMPARE(APP, nullptr);
        QCOMPARE(PROFILE, nullptr);
        QCOMPARE(fake->themeQueries(), 0);
        QCOMPARE(int(QApplication::topLevelWidgets().size()), windows);
    }

    // The real program with no HOME: the output folder in its data folder, an error line first in
    // the log, and nothing made at the root folder.
    void realProgramWithoutAHome() {
        const bool rootDocuments = QFileInfo::exists("/Documents");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_DATA_HOME", path("xdgdata"));
        env.insert("XDG_CONFIG_HOME", path("xdgconfig"));
        env.remove("HOME");
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.remove("DBUS_SESSION_BUS_ADDRESS");
        env.remove("DISPLAY");
        QProcess process;
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(dir->path());
        process.start(testSupport::binaryDir() + "/pictexa", {});
        QVERIFY(process.waitForStarted());
        const QString logPath = path("xdgdata/Pictexa/log/" + month() + ".log");
        // The last start-up line: the settings are written by then.
        QTRY_VERIFY_WITH_TIMEOUT(messagesOf(readFile(logPath)).contains("INFO - Update software theme to: light"), 20000);
        process.terminate();
        QVERIFY(process.waitForFinished(60000));
        const QStringList logged = messagesOf(readFile(logPath));
        QVERIFY2(logged[0].startsWith("ERROR - ERR: get doc path from registey: "), qPrintable(logged[0]));
        QCOMPARE(logged[1], QString("INFO - The software is running..."));
        QVERIFY(QFileInfo(path("xdgdata/Pictexa/output")).isDir());
        QCOMPARE(cfb8(readFile(path("xdgdata/Pictexa/profile")), 0, 3, false),
                 QString(R"({"outputPath": "%1", "theme": "auto", "favorites": []})").arg(path("xdgdata/Pictexa/output")).toUtf8());
        QCOMPARE(entries(dir->path()).filter(QRegularExpression("^(Documents|Pictexa)")), QStringList());
        if (!rootDocuments) QVERIFY(!QFileInfo::exists("/Documents"));
    }

    // A service stop, Ctrl+C or a logout ends the program, and the bench in the middle of a task,
    // as a close does: with what its threads had not finished removed and nothing it started
    // still running. The program says so in its log and ends with status 0; the bench ends with
    // 128 and the signal's number, as a shell reports a run it cut short. Busy, the bench's work
    // is stopped, not waited out (which the bounded wait would cut short with nothing said): the
    // programs it runs are ended first (FFmpeg or pdftoppm reading a named pipe nobody writes,
    // which never end by themselves), so their runs report their files failed, and its own long
    // work stops at the next picture (Images to PDF over many photographs, one job), page or
    // drawing (the drawer, a program too). The log names each file that the end stopped, in one
    // wording whatever the format; a tool's task also tells its run's end. An output folder cut
    // short (PDF to image, pages done) leaves nothing under its name. libwebp and x265 code a
    // picture in one call: neither holds the end, through a tool's task as through the back end
    // (that the end lets go of a call that never returns is shown in the tools' own tests, and
    // how soon a busy run ends, by bench/stress's end paths).
    void endsOnASignalAsOnAClose_data() {
        QTest::addColumn<int>("signalNumber");
        QTest::addColumn<QString>("signalName");
        QTest::addColumn<QString>("what");
        for (const auto& [number, name] : {std::pair{SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}, {SIGHUP, "SIGHUP"}})
            for (const char* what : {"the program", "a tool's task", "a bench operation"})
                QTest::addRow("%s, %s", what, name) << number << QString(name) << QString(what);
        for (const auto& [number, name] : {std::pair{SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}})
            for (const char* what :
                 {"Images to PDF of many photographs", "FFmpeg's run", "pdftoppm's run", "PDF to image of 40 pages"})
                QTest::addRow("%s, %s", what, name) << number << QString(name) << QString(what);
        for (const char* what : {"a tool's task writing HEIC", "a tool's task writing WebP", "a tool's task drawing SVG",
                                 "a bench operation writing HEIC", "a bench operation writing WebP"})
            QTest::addRow("%s, SIGTERM", what) << SIGTERM << QString("SIGTERM") << QString(what);
    }
    void endsOnASignalAsOnAClose() {
        QFETCH(int, signalNumber);
        QFETCH(QString, signalName);
        QFETCH(QString, what);
        QProcess process;
        process.setProcessEnvironment(programEnvironment(dir->path()));
        process.setWorkingDirectory(dir->path());
        const QString out = path("out");
        QStringList inputs;
        const QString bench = testSupport::binaryDir() + "/pictexa-bench";
        const bool program = what.endsWith("'s run");
        if (what == "the program") {
            process.start(testSupport::binaryDir() + "/pictexa", {});
        } else if (program) {
            const bool ffmpeg = what.startsWith("FFmpeg");
            inputs << path(ffmpeg ? "never-written.wav" : "never-written.pdf");
            QCOMPARE(::mkfifo(QFile::encodeName(inputs[0]).constData(), 0600), 0);
            process.start(bench, QStringList{ffmpeg ? "media:.mp3" : "pdfpages::::png", out} + inputs);
        } else if (what.startsWith("Images to PDF")) {
            // Each picture's data is checked whole before it goes in: seconds for all of them. The
            // same two photographs under many names (hard links).
            for (const QString& photograph : writeNoisyJpegs(path("in"), 2))
                for (int copy = 0; copy < 32; ++copy) {
                    inputs << QString("%1-%2.jpg").arg(photograph.chopped(4)).arg(copy);
                    QCOMPARE(::link(QFile::encodeName(photograph).constData(), QFile::encodeName(inputs.last()).constData()), 0);
                }
            QCOMPARE(inputs.size(), 64);
            process.start(bench, QStringList{"tool:ImageToPDF", out} + inputs);
        } else if (what.startsWith("PDF to image")) {
            inputs << path("forty.pdf");
            pdfFixtures::writeNoisyPdf(inputs[0], 40);
            process.start(bench, {"--option", "resolution=200", "--option", "outExt=png", "tool:PDFToImage", out, inputs[0]});
        } else {
            // Three drawings, one for each of the task's workers.
            inputs = what.endsWith("SVG") ? writeSlowSvgs(path("in"), 3) : writeNoisyJpegs(path("in"), 8);
            QCOMPARE(inputs.size(), what.endsWith("SVG") ? 3 : 8);
            const QString ext = what.endsWith("HEIC") ? ".heic" : what.endsWith("WebP") ? ".webp" : ".png";
            const QStringList run = what.startsWith("a tool's task") ? QStringList{"--option", "outExt=" + ext, "tool:ImageConv", out}
                                                                     : QStringList{"convert:" + ext, out};
            process.start(bench, run + inputs);
        }
        QVERIFY(process.waitForStarted());
        const QString logPath = path("xdgdata/Pictexa/log/" + month() + ".log");
        QString told;  // the run's error output, read as it comes
        const auto toldSoFar = [&] { return told += QString::fromUtf8(process.readAllStandardError()); };
        if (what == "the program")
            QTRY_VERIFY_WITH_TIMEOUT(messagesOf(readFile(logPath)).contains("INFO - Update software theme to: light"), 20000);
        else if (program)
            QTRY_VERIFY_WITH_TIMEOUT(!testSupport::processesNaming(inputs[0], bench).isEmpty(), 20000);
        else if (what.endsWith("SVG"))  // the task's drawer (the add's previews were drawn before it began)
            QTRY_VERIFY_WITH_TIMEOUT((toldSoFar().contains("INFO - Start convert...") &&
                                      !testSupport::processesNaming(QString("draw") + QChar(0) + path("in/"), bench).isEmpty()) ||
                                         process.state() == QProcess::NotRunning,
                                     60000);
        else if (what.startsWith("PDF to image"))  // a few pages are done, in the folder being filled
            QTRY_VERIFY_WITH_TIMEOUT(entries(out).filter(QRegularExpression("/out-[0-9]+\\.png$")).size() >= 3 ||
                                         process.state() == QProcess::NotRunning,
                                     60000);
        else  // a file is being written
            QTRY_VERIFY_WITH_TIMEOUT(!temporaryFilesIn(out).isEmpty() || process.state() == QProcess::NotRunning, 60000);
        // libwebp and x265 begin once the pixels are decoded, a fraction of a second after the
        // file is opened; x265 codes such a photograph for seconds.
        if (what.endsWith("HEIC") || what.endsWith("WebP")) QTest::qWait(1500);
        QCOMPARE(process.state(), QProcess::Running);
        QCOMPARE(::kill(pid_t(process.processId()), signalNumber), 0);
        const auto waitLimit = EXIT_WAIT + std::chrono::seconds(10);
        QVERIFY2(process.waitForFinished(int(waitLimit.count())), "the program did not end");
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        if (what == "the program") {
            QCOMPARE(process.exitCode(), 0);
            const QString ending = "INFO - The software ends on " + signalName + ".";
            QVERIFY2(messagesOf(readFile(logPath)).contains(ending), qPrintable(ending));
            return;
        }
        QCOMPARE(process.exitCode(), 128 + signalNumber);
        toldSoFar();
        const QString reported = QString::fromUtf8(process.readAllStandardOutput());
        if (program) {
            QVERIFY2(reported.contains("fail " + inputs[0] + " "), qPrintable(reported));
        } else {
            // The files it could have stopped: its inputs, or the one output of Images to PDF.
            const QStringList stoppable = what.startsWith("Images to PDF") ? QStringList{out + "/Images-to-pdf.pdf"} : inputs;
            const QStringList stopped = filesStoppedIn(told);
            for (const QString& file : stopped)
                QVERIFY2(stoppable.contains(file) && stopped.count(file) == 1, qPrintable(file + "\n" + told));
            // x265's calls are let go without a word, except in a tool's task, where what stands in
            // for them speaks.
            if (what != "a bench operation writing HEIC") QVERIFY2(!stopped.isEmpty(), "no line names a file that was stopped");
        }
        if (what.startsWith("a tool's task"))
            QVERIFY2(told.contains("INFO - All tasks have been finished"), qPrintable("no line tells the run's end:\n" + told));
        QCOMPARE(temporaryFilesIn(out), QStringList());
        QTRY_COMPARE(testSupport::processesNaming(inputs[0]), QList<qint64>());  // nothing it started
        // An output folder not filled is no output: nothing stands under its name.
        if (what.startsWith("PDF to image")) QCOMPARE(entries(out), QStringList());
        // Cut short: the files not yet taken were left alone.
        QVERIFY(QDir(out).entryList(QDir::Files).size() < inputs.size());
    }

    // A second signal ends the program at once, by the signal's own action, however busy it is;
    // on the way out the programs it started are killed (SVG drawers in the middle of a drawing)
    // and what was not finished is removed (the hidden files being written), and one log line says
    // so. The signals come while that work is under way, however slow the machine is: the drawings
    // are not waited out (on a loaded machine they run past the drawing limit), and the PNG writes of
    // photographs beside them hold the orderly end long enough for the second signal.
    void aSecondSignalEndsAtOnce_data() {
        QTest::addColumn<int>("signalNumber");
        QTest::addColumn<QString>("signalName");
        QTest::addColumn<QString>("what");
        for (const auto& [number, name] : {std::pair{SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}, {SIGHUP, "SIGHUP"}})
            for (const char* what : {"PNG writes", "SVG drawings and a PNG write"})
                QTest::addRow("%s, %s", what, name) << number << QString(name) << QString(what);
    }
    void aSecondSignalEndsAtOnce() {
        QFETCH(int, signalNumber);
        QFETCH(QString, signalName);
        QFETCH(QString, what);
        const bool drawings = what.startsWith("SVG");
        // The bench's three workers take the files in order: with drawings, two draw while the
        // third writes the photographs one after another.
        const QStringList inputs =
            drawings ? writeSlowSvgs(path("in"), 2) + writeNoisyJpegs(path("in"), 4) : writeNoisyJpegs(path("in"), 8);
        QCOMPARE(inputs.size(), drawings ? 6 : 8);
        // The orderly end is over in a fraction of a second: on a loaded machine this test's own
        // process may send the second signal after it, and then the run says nothing of the second.
        for (int attempt = 1; attempt <= 5; ++attempt) {
            bool endedFirst = false;
            signalTwice(signalNumber, signalName, drawings, inputs, QString::number(attempt), &endedFirst);
            if (QTest::currentTestFailed() || !endedFirst) return;
            qInfo("attempt %d: the orderly end was over before the second signal ended the program", attempt);
        }
        QFAIL("the orderly end was over before the second signal ended the program, in every attempt");
    }

    void runsTheRealProgram() {
        const QString program = testSupport::binaryDir() + "/pictexa";
        QVERIFY(QFileInfo(program).isExecutable());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_DATA_HOME", path("xdgdata"));
        env.insert("XDG_CONFIG_HOME", path("xdgconfig"));
        env.insert("HOME", path("home"));
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.remove("DBUS_SESSION_BUS_ADDRESS");
        env.remove("DISPLAY");
        QDir().mkpath(path("home"));
        const QString logPath = path("xdgdata/Pictexa/log/" + month() + ".log");
        const QStringList runLines = {"INFO - The software is running...", "INFO - The saved theme in profile is: auto",
                                      "INFO - The OS theme is: none", "INFO - The software theme is: light",
                                      imageToolCountLine(), "INFO - Update software theme to: light"};
        for (int run = 1; run <= 2; ++run) {
            QProcess process;
            process.setProcessEnvironment(env);
            process.setWorkingDirectory(dir->path());
            process.start(program, {});
            QVERIFY(process.waitForStarted());
            QStringList expected;
            for (int i = 0; i < run; ++i) {
                if (i > 0) expected << "INFO - The software ends on SIGTERM.";  // how the run before ended
                expected << runLines;
            }
            QTRY_COMPARE_WITH_TIMEOUT(messagesOf(readFile(logPath)), expected, 20000);  // the second run appends
            QVERIFY2(!process.waitForFinished(1500), "the program ended by itself");
            process.terminate();
            QVERIFY(process.waitForFinished(60000));
            QCOMPARE(QString::fromUtf8(process.readAllStandardError()).count("INFO - The software is running..."), 1);
        }
        for (const QString& folder : {"xdgdata/Pictexa", "xdgdata/Pictexa/thumbnails", "xdgdata/Pictexa/log",
                                      "home/Documents/Pictexa"})
            QVERIFY2(QFileInfo(path(folder)).isDir(), qPrintable(folder));
        QCOMPARE(cfb8(readFile(path("xdgdata/Pictexa/profile")), 0, 3, false),
                 QString(R"({"outputPath": "%1", "theme": "auto", "favorites": []})").arg(path("home/Documents/Pictexa")).toUtf8());
    }
};

QTEST_MAIN(TestStartup)
#include "test_startup.moc"
