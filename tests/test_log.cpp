// The log: line format, the month's file opened for appending, whole lines from many threads,
// standard error, and a log folder that cannot hold the file.
#include "modules/functions.h"
#include "support/coreSupport.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <thread>
#include <unistd.h>

using namespace coreSupport;

namespace {
// One log line without its LF: groups 1 to 7 hold the date and time down to milliseconds, group 8
// the level, group 9 the message. The tests read 8 and 9 by number, so a new group before them
// shifts those checks.
const QRegularExpression kLine(R"(^(\d{4})-(\d\d)-(\d\d) (\d\d):(\d\d):(\d\d),(\d{3}) - (INFO|WARNING|ERROR) - (.*)$)");

QString monthFile(const QString& folder) {
    return folder + "/" + QDateTime::currentDateTime().toString("yyyyMM") + ".log";
}

// Everything written to standard error while `body` runs.
template <typename F>
QByteArray captureStderr(F body) {
    // Redirects descriptor 2 itself rather than the stderr stream, so output from any thread and
    // through any API lands in the temporary file. The folder is removed on return, after its
    // content has been read.
    QTemporaryDir dir;
    const QString path = dir.filePath("stderr");
    // Text buffered before the call must go to the old destination, not into the capture.
    std::fflush(stderr);
    // dup2 below closes descriptor 2, so this duplicate is what keeps the original destination
    // reachable for the restore.
    const int saved = dup(2);
    FILE* sink = std::fopen(QFile::encodeName(path).constData(), "w");
    dup2(fileno(sink), 2);
    body();
    // Flushed while descriptor 2 still points at the file; after the restore, buffered text would
    // miss the capture.
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    std::fclose(sink);
    return readFile(path);
}
}  // namespace

// Each test points the log at its own temporary folder with initLog, logs, then reads the month's
// file back and splits it at LF. The log is shared by the whole process, so a test must call
// initLog before it logs.
class TestLog : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void linesHaveTheFormat() {
        QTemporaryDir dir;
        initLog(dir.path());
        // Wait for a moment whose milliseconds need padding, which the line's form (three digits)
        // then shows, as a rule: a slow machine may log a moment later.
        while (QDateTime::currentDateTime().time().msec() >= 90) QThread::usleep(500);
        const QDateTime before = QDateTime::currentDateTime();
        const QByteArray err = captureStderr([] {
            logInfo("The software is running...");
            logWarning("careful");
            logError("ERR - something: é 😀");
        });
        const QDateTime after = QDateTime::currentDateTime();
        const QStringList lines = QString::fromUtf8(readFile(monthFile(dir.path()))).split('\n');
        // Three lines, each ended by LF, split into four parts, the last one empty.
        QCOMPARE(lines.size(), 4);
        QCOMPARE(lines.last(), QString());  // every line ends with LF, none with CR
        const QStringList levels = {"INFO", "WARNING", "ERROR"};
        const QStringList messages = {"The software is running...", "careful", "ERR - something: é 😀"};
        for (int i = 0; i < 3; ++i) {
            const auto match = kLine.match(lines[i]);
            QVERIFY2(match.hasMatch(), qPrintable(lines[i]));
            QCOMPARE(match.captured(8), levels[i]);
            QCOMPARE(match.captured(9), messages[i]);
        }
        // The stamp takes 23 characters: 10 for the date, a space, and 12 for the time with its
        // milliseconds.
        const QDateTime stamp = QDateTime::fromString(lines[0].left(23), "yyyy-MM-dd HH:mm:ss,zzz");
        QVERIFY(stamp.isValid());
        QVERIFY2(before <= stamp && stamp <= after, qPrintable(lines[0]));
        // Standard error receives the same lines.
        QCOMPARE(QString::fromUtf8(err), lines.mid(0, 3).join('\n') + '\n');
    }

    void appendsAcrossSetUps() {
        QTemporaryDir dir;
        // Written before the first initLog, so an open that truncated the file would lose this
        // line.
        writeFile(monthFile(dir.path()), "earlier run\n");
        initLog(dir.path());
        logInfo("first run");
        initLog(dir.path());
        logInfo("second run");
        logInfo("two\nlines");
        const QStringList lines = QString::fromUtf8(readFile(monthFile(dir.path()))).split('\n');
        // One earlier line, two single-line messages, two lines from the split message and the
        // empty part after the last LF make six.
        QCOMPARE(lines.size(), 6);
        QCOMPARE(lines[0], QString("earlier run"));
        QVERIFY(lines[1].endsWith(" - INFO - first run"));
        QVERIFY(lines[2].endsWith(" - INFO - second run"));
        QVERIFY(lines[3].endsWith(" - INFO - two"));
        QCOMPARE(lines[4], QString("lines"));  // the continuation carries no date or level
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList({QFileInfo(monthFile(dir.path())).fileName()}));
    }

    void linesFromThreadsStayWhole() {
        QTemporaryDir dir;
        initLog(dir.path());
        constexpr int threads = 8, perThread = 300;
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t)
            workers.emplace_back([t] {
                for (int i = 0; i < perThread; ++i)
                    logInfo(QString("thread %1 line %2 ").arg(t).arg(i) + QString(40, QChar('x')));
            });
        // The workers are already running when the redirection starts, so err may hold only some
        // of their lines; that is why the check on it below tests form, not number. Joining inside
        // the body keeps the redirection in place until the last worker ends.
        const QByteArray err = captureStderr([&] {
            for (auto& w : workers) w.join();
        });
        QStringList lines = QString::fromUtf8(readFile(monthFile(dir.path()))).split('\n');
        QCOMPARE(lines.takeLast(), QString());
        QCOMPARE(lines.size(), threads * perThread);
        QSet<QString> seen;
        for (const QString& line : lines) {
            const auto match = kLine.match(line);
            QVERIFY2(match.hasMatch() && match.captured(9).endsWith(QString(40, QChar('x'))), qPrintable(line));
            seen.insert(match.captured(9));
        }
        // Thread and line number make each message unique, so 2400 different messages among 2400
        // lines mean none was lost or written twice.
        QCOMPARE(seen.size(), threads * perThread);
        for (const QString& line : QString::fromUtf8(err).split('\n', Qt::SkipEmptyParts))
            QVERIFY2(kLine.match(line).hasMatch(), qPrintable(line));
    }

    void unopenableFileLeavesStandardError() {
        QTemporaryDir dir;
        QDir().mkpath(dir.filePath("old"));
        initLog(dir.filePath("old"));
        logInfo("into the old file");
        writeFile(dir.filePath("Pictexa/log"), "a file where the folder should be");
        // Started before initLog, because the failure to open is itself logged during that call.
        startLogCapture();
        const QByteArray err = captureStderr([&] {
            initLog(dir.filePath("Pictexa/log"));
            logInfo("still logging");
        });
        const QStringList captured = takeLogCapture();
        // The error from opening, then the message. Captured entries begin at the level, with no
        // date.
        QCOMPARE(captured.size(), 2);
        QVERIFY(captured[0].startsWith("ERROR - ERR - open log file: "));
        QCOMPARE(captured[1], QString("INFO - still logging"));
        QVERIFY(err.contains(" - ERROR - ERR - open log file: "));
        QVERIFY(err.contains(" - INFO - still logging\n"));
        QCOMPARE(readFile(dir.filePath("Pictexa/log")), QByteArray("a file where the folder should be"));
        // The earlier file no longer receives lines.
        QVERIFY(!readFile(monthFile(dir.filePath("old"))).contains("still logging"));
    }
};

// Runs on a QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(TestLog)
#include "test_log.moc"
