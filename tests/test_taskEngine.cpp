// The worker threads of a task: the per-file queue with its three workers and finisher, the single
// job, and the end of the program waiting for the work in hand.
#include "modules/threads/backgroundThreads.h"
#include "modules/ground/ending.h"
#include "modules/ground/unstoppable.h"
#include "modules/functions.h"
#include "modules/outputs/outcome.h"
#include "support/testSupport.h"
#include "widgets/tools/taskEngine.h"

#include <QtTest>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace {
FileItems makeRecords(int count) {
    FileItems records;
    for (int i = 0; i < count; ++i) {
        FileItemPtr record = FileItem::make(FileItem::baseTemplate());
        record->set("inPath", QString("/in/%1.png").arg(i));
        record->setOutPath("/old/out");
        record->setProgress(55);
        records << record;
    }
    return records;
}

// Holds jobs until it is opened.
class Gate {
public:
    void open() {
        std::lock_guard locker(lock_);
        open_ = true;
        changed_.notify_all();
    }
    void pass() {
        std::unique_lock locker(lock_);
        changed_.wait(locker, [this] { return open_; });
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    bool open_ = false;
};

QStringList infoLines(const QStringList& lines) { return testSupport::linesStartingWith(lines, "INFO - "); }

// How long the test waits for the workers of a run: a loaded machine, and more so a
// ThreadSanitizer build there, can take seconds to start and end a few threads.
constexpr int WORKERS_WAIT_MS = 60000;
}  // namespace

class TestTaskEngine : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() {
        backgroundThreads::resetForTests();
        startLogCapture();
    }
    void cleanup() { QTRY_COMPARE_WITH_TIMEOUT(backgroundThreads::running(), 0, WORKERS_WAIT_MS); }

    // 1, 2, 3 and 10 records: as many workers as records up to three, never more jobs at once,
    // each record's status from running to its result, and the run's log lines in order.
    void sequenceRun_data() {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("workers");
        QTest::newRow("1") << 1 << 1;
        QTest::newRow("2") << 2 << 2;
        QTest::newRow("3") << 3 << 3;
        QTest::newRow("10") << 10 << 3;
    }
    void sequenceRun() {
        QFETCH(int, count);
        QFETCH(int, workers);
        const FileItems records = makeRecords(count);
        auto group = std::make_shared<ThreadGroup>();

        std::mutex lock;
        int inside = 0, most = 0;
        std::set<std::thread::id> threads;
        QList<ToolViewStatus> seenInJob;
        Gate gate;
        Gate started;  // held until the test has seen the reset
        std::atomic<int> updates{0};
        std::atomic<bool> finished{false};
        SequenceHooks hooks;
        hooks.doTask = [&](const FileItemPtr& record) {
            started.pass();
            {
                std::lock_guard locker(lock);
                most = std::max(most, ++inside);
                threads.insert(std::this_thread::get_id());
                seenInJob << record->status();
                if (inside == workers) gate.open();  // every worker is busy at the same moment
            }
            gate.pass();
            {
                std::lock_guard locker(lock);
                --inside;
            }
            record->setOutPath(record->inPath() + ".out");
            if (record->inPath().endsWith("1.png")) return Outcome::failure("the record 1 fails");
            return Outcome();
        };
        hooks.updated = [&] { ++updates; };
        hooks.finished = [&] { finished = true; };

        startSequence(group, records, hooks);
        // Reset on the calling thread, before any worker ran.
        for (const FileItemPtr& record : records) {
            QCOMPARE(record->status(), ToolViewStatus::running);
            QCOMPARE(record->progress(), 0.0);
        }
        started.open();
        QTRY_VERIFY_WITH_TIMEOUT(finished, WORKERS_WAIT_MS);
        group->wait();

        QCOMPARE(most, workers);
        QCOMPARE(int(threads.size()), workers);
        QCOMPARE(seenInJob, QList<ToolViewStatus>(count, ToolViewStatus::running));
        QCOMPARE(updates.load(), count);
        for (int i = 0; i < count; ++i) {
            const ToolViewStatus expected = i == 1 ? ToolViewStatus::failure : ToolViewStatus::success;
            QCOMPARE(records[i]->status(), expected);
            QCOMPARE(records[i]->outPath(), records[i]->inPath() + ".out");
        }

        const QStringList lines = infoLines(takeLogCapture());
        QCOMPARE(lines.size(), workers + 2);
        QCOMPARE(lines.first(), QString("INFO - Waiting all tasks in threads to finish."));
        QCOMPARE(lines.mid(1, workers), QStringList(workers, "INFO - Start convert..."));
        const QString last = lines.last();
        const QString prefix = "INFO - All tasks have been finished, spend time: ";
        QVERIFY2(last.startsWith(prefix), qPrintable(last));
        bool number = false;
        QVERIFY(last.mid(prefix.size()).toDouble(&number) >= 0 && number);
    }

    // A job that throws marks its record failed with one error line; its worker goes on.
    void throwingJobFailsOnlyItsRecord() {
        const FileItems records = makeRecords(5);
        auto group = std::make_shared<ThreadGroup>();
        std::atomic<bool> finished{false};
        SequenceHooks hooks;
        hooks.doTask = [](const FileItemPtr& record) -> Outcome {
            if (record->inPath() == "/in/2.png") throw std::runtime_error("disk on fire");
            if (record->inPath() == "/in/3.png") throw 42;
            return {};
        };
        hooks.updated = [] {};
        hooks.finished = [&] { finished = true; };
        startSequence(group, records, hooks);
        QTRY_VERIFY_WITH_TIMEOUT(finished, WORKERS_WAIT_MS);
        group->wait();
        const QList<ToolViewStatus> expected = {ToolViewStatus::success, ToolViewStatus::success,
                                                ToolViewStatus::failure, ToolViewStatus::failure,
                                                ToolViewStatus::success};
        for (int i = 0; i < 5; ++i) QCOMPARE(records[i]->status(), expected[i]);
        QStringList errors = testSupport::linesStartingWith(takeLogCapture(), "ERROR - ");
        errors.sort();  // two workers, either may log first
        QCOMPARE(errors, (QStringList{"ERROR - ERR - task of /in/2.png: disk on fire",
                                      "ERROR - ERR - task of /in/3.png: unknown error"}));
    }

    // A failed record keeps the reason its job failed with (what the row tells a screen reader),
    // each its own although the workers log at once; a new run starts without one.
    void failedRecordsKeepTheirOwnReason() {
        const FileItems records = makeRecords(9);
        auto group = std::make_shared<ThreadGroup>();
        std::atomic<bool> finished{false};
        Gate together;
        std::atomic<int> waiting{0};
        SequenceHooks hooks;
        hooks.doTask = [&](const FileItemPtr& record) {
            if (++waiting == 3) together.open();  // the three workers log at the same time
            together.pass();
            logInfo("working on " + record->inPath());
            if (record->inPath().endsWith("4.png")) return Outcome();
            if (record->inPath().endsWith("7.png")) {
                logError("Convert image: \"" + record->inPath() + "\": cannot decode it");
                throw std::runtime_error("disk on fire");
            }
            return logFailure("Convert image: \"" + record->inPath() + "\": cannot decode it");
        };
        hooks.updated = [] {};
        hooks.finished = [&] { finished = true; };
        startSequence(group, records, hooks);
        QTRY_VERIFY_WITH_TIMEOUT(finished, WORKERS_WAIT_MS);
        group->wait();
        for (const FileItemPtr& record : records) {
            if (record->inPath().endsWith("4.png")) {
                QCOMPARE(record->status(), ToolViewStatus::success);
                QCOMPARE(record->reason(), QString());
            } else if (record->inPath().endsWith("7.png")) {
                QCOMPARE(record->reason(), "ERR - task of /in/7.png: disk on fire");
            } else {
                QCOMPARE(record->reason(), "Convert image: \"" + record->inPath() + "\": cannot decode it");
            }
        }
        finished = false;
        waiting = -100;  // no waiting this time
        together.open();
        hooks.doTask = [](const FileItemPtr&) { return Outcome(); };
        startSequence(group, records, hooks);
        for (const FileItemPtr& record : records) QCOMPARE(record->reason(), QString());
        QTRY_VERIFY_WITH_TIMEOUT(finished, WORKERS_WAIT_MS);
        group->wait();
    }

    // The reason is the job's own failure, not what its thread logged last: a job that fails
    // without a line of its own, one that runs on a worker whose earlier job logged its failure,
    // and one that logged an error of something else before it failed.
    void aRecordsReasonIsItsOwnJobsFailure() {
        const FileItems records = makeRecords(9);
        auto group = std::make_shared<ThreadGroup>();
        std::atomic<bool> finished{false};
        Gate firstThree;
        std::atomic<int> started{0};
        std::mutex lock;
        std::map<std::thread::id, QStringList> jobsOfThread;
        SequenceHooks hooks;
        hooks.doTask = [&](const FileItemPtr& record) {
            {
                std::lock_guard locker(lock);
                jobsOfThread[std::this_thread::get_id()] << record->inPath();
            }
            // Each worker takes one of the first three and logs its failure; the later records
            // run on threads that have logged another job's error.
            if (++started == 3) firstThree.open();
            firstThree.pass();
            const QString path = record->inPath();
            const int index = path.mid(4, 1).toInt();
            if (index < 3) return logFailure("Convert image: \"" + path + "\": cannot decode it");
            if (index % 2 == 1) return Outcome::failure("Merge PDF: " + path + " is not a PDF");
            logError("Save cover: cannot write the cover of " + path);
            return Outcome::failure("Convert media: " + path + " has no sound");
        };
        hooks.updated = [] {};
        hooks.finished = [&] { finished = true; };
        startSequence(group, records, hooks);
        QTRY_VERIFY_WITH_TIMEOUT(finished, WORKERS_WAIT_MS);
        group->wait();
        bool laterJobOnALoggedThread = false;
        for (const auto& [thread, paths] : jobsOfThread) laterJobOnALoggedThread |= paths.size() > 1;
        QVERIFY(laterJobOnALoggedThread);
        for (int i = 0; i < 9; ++i) {
            const QString path = records[i]->inPath();
            QCOMPARE(records[i]->status(), ToolViewStatus::failure);
            const QString expected = i < 3        ? "Convert image: \"" + path + "\": cannot decode it"
                                     : i % 2 == 1 ? "Merge PDF: " + path + " is not a PDF"
                                                  : "Convert media: " + path + " has no sound";
            QCOMPARE(records[i]->reason(), expected);
        }
    }

    void singleJobReportsItsResult() {
        auto group = std::make_shared<ThreadGroup>();
        QList<bool> results;
        QStringList reasons;
        std::mutex lock;
        auto finished = [&](const Outcome& outcome) {
            std::lock_guard locker(lock);
            results << bool(outcome);
            reasons << outcome.reason();
        };
        startSingle(group, [] { return Outcome(); }, finished);
        group->wait();
        startSingle(group, [] { return Outcome::failure("Merge PDF: no pages to merge"); }, finished);
        group->wait();
        startSingle(group, [] {
            logError("Save cover: cannot write the cover");
            return Outcome::failure("Images to PDF: the folder is full");
        }, finished);
        group->wait();
        startSingle(group, []() -> Outcome { throw std::runtime_error("no pages"); }, finished);
        group->wait();
        QCOMPARE(results, (QList<bool>{true, false, false, false}));
        QCOMPARE(reasons, (QStringList{"", "Merge PDF: no pages to merge", "Images to PDF: the folder is full",
                                       "ERR - single task: no pages"}));
        QCOMPARE(testSupport::linesStartingWith(takeLogCapture(), "ERROR - "),
                 (QStringList{"ERROR - Save cover: cannot write the cover", "ERROR - ERR - single task: no pages"}));
    }

    // The program ends while a run works: the job in hand finishes, no worker takes another record,
    // the run still reports its end, and the wait at exit returns once the threads are gone.
    void endingTheProgramStopsAfterTheJobInHand() {
        const FileItems records = makeRecords(10);
        auto group = std::make_shared<ThreadGroup>();
        Gate gate;
        std::atomic<int> started{0};
        std::atomic<bool> finished{false};
        SequenceHooks hooks;
        hooks.doTask = [&](const FileItemPtr&) {
            ++started;
            gate.pass();
            return Outcome();
        };
        hooks.updated = [] {};
        hooks.finished = [&] { finished = true; };
        startSequence(group, records, hooks);
        QTRY_COMPARE_WITH_TIMEOUT(started.load(), 3, WORKERS_WAIT_MS);

        // Stuck jobs hold the end of the program only as long as the limit says.
        QVERIFY(!backgroundThreads::endAll(std::chrono::milliseconds(50)));
        QVERIFY(ending());
        gate.open();
        QVERIFY(backgroundThreads::endAll(std::chrono::seconds(30)));
        QVERIFY(finished);
        QCOMPARE(started.load(), 3);
        int done = 0, failed = 0;
        for (const FileItemPtr& record : records) {
            done += record->status() == ToolViewStatus::success;
            failed += record->status() == ToolViewStatus::failure;
        }
        QCOMPARE(done, 3);
        QCOMPARE(failed, 7);  // never started
    }

    // A call that nothing stops made inside another (a frame's pixels taken while a GIF is
    // encoded) is part of it: the end's wait does not wait for either, and the thread goes no
    // further once the inner call returns after that wait let it go.
    void anUnstoppableCallInsideAnotherDoesNotHoldTheEnd() {
        const auto inner = std::make_shared<Gate>();
        const auto entered = std::make_shared<std::atomic<bool>>(false);
        const auto wentOn = std::make_shared<std::atomic<bool>>(false);
        const auto cleanUp = qScopeGuard([&] {
            inner->open();
            backgroundThreads::resetForTests();
        });
        QVERIFY(backgroundThreads::start(nullptr, "nested", [inner, entered, wentOn] {
            runUnstoppable([&] {
                runUnstoppable([&] {
                    *entered = true;
                    inner->pass();
                });
                *wentOn = true;
            });
            *wentOn = true;
        }));
        QTRY_VERIFY(entered->load());
        QTRY_COMPARE(backgroundThreads::running(), 0);
        QCOMPARE(unstoppableCalls(), 1);
        QVERIFY2(backgroundThreads::endAll(std::chrono::milliseconds(WORKERS_WAIT_MS)), "the end waited for the inner call");
        inner->open();
        QTRY_COMPARE(unstoppableCalls(), 0);
        QTest::qWait(200);
        QVERIFY2(!wentOn->load(), "the thread went on after the end let it go");
        QCOMPARE(backgroundThreads::running(), 0);
    }

    // Jobs inside calls that nothing stops (x265 coding a HEIC picture, a GIF's encode), here ones
    // that do not return, do not hold the end of a run either: the end's wait comes back with no
    // thread left, each record in hand fails with the line of its job's stop (the line the job
    // names, as an operation names its file; else the end's reason), which the log tells, and the
    // run still reports its end once. A single job likewise reports its end. The threads go no
    // further once their calls return.
    void jobsInCallsThatNothingStopsDoNotHoldTheEnd_data() {
        QTest::addColumn<bool>("named");
        QTest::newRow("jobs that name no line of their stop") << false;
        QTest::newRow("jobs that name the line of their stop") << true;
    }
    void jobsInCallsThatNothingStopsDoNotHoldTheEnd() {
        QFETCH(bool, named);
        const FileItems records = makeRecords(5);
        const auto group = std::make_shared<ThreadGroup>();
        const auto inside = std::make_shared<Gate>();
        const auto entered = std::make_shared<std::atomic<int>>(0);
        const auto wentOn = std::make_shared<std::atomic<bool>>(false);
        const auto cleanUp = qScopeGuard([&] {
            inside->open();
            QTRY_COMPARE(unstoppableCalls(), 0);
            QTest::qWait(200);
            QVERIFY2(!wentOn->load(), "a thread went on after the end let it go");
            backgroundThreads::resetForTests();
        });
        const QString stopped = ProgramEnding().what();
        const auto lineOfItsStop = [&](const QString& file) { return "Work on it: \"" + file + "\": " + stopped; };
        const auto codeInOneCall = [inside, entered, wentOn, named, lineOfItsStop](const QString& file) {
            const StoppedLine line(named ? lineOfItsStop(file) : QString());
            runUnstoppable([&] {
                ++*entered;
                inside->pass();
            });
            *wentOn = true;
        };
        std::atomic<int> runsFinished{0}, singlesFinished{0};
        QString singleReason;
        SequenceHooks hooks;
        hooks.doTask = [codeInOneCall](const FileItemPtr& record) {
            codeInOneCall(record->inPath());
            return Outcome();
        };
        hooks.updated = [] {};
        hooks.finished = [&] { ++runsFinished; };
        startSequence(group, records, hooks);
        startSingle(
            group,
            [codeInOneCall] {
                codeInOneCall("/in/all");
                return Outcome();
            },
            [&](const Outcome& outcome) {
                singleReason = outcome.reason();
                ++singlesFinished;
            });
        QTRY_COMPARE_WITH_TIMEOUT(entered->load(), 4, WORKERS_WAIT_MS);
        QTRY_COMPARE(unstoppableCalls(), 4);

        QVERIFY2(backgroundThreads::endAll(std::chrono::milliseconds(WORKERS_WAIT_MS)), "the end waited for the calls");
        QCOMPARE(runsFinished.load(), 1);
        QCOMPARE(singlesFinished.load(), 1);
        QCOMPARE(singleReason, named ? lineOfItsStop("/in/all") : "ERR - single task: " + stopped);
        QStringList expected;
        for (int row = 0; row < 5; ++row) {
            QCOMPARE(records[row]->status(), ToolViewStatus::failure);
            if (row < 3) {
                const QString inPath = records[row]->inPath();
                QCOMPARE(records[row]->reason(), named ? lineOfItsStop(inPath) : "ERR - task of " + inPath + ": " + stopped);
                expected << "ERROR - " + records[row]->reason();
            }
        }
        expected << "ERROR - " + singleReason;
        const QStringList lines = takeLogCapture();
        QStringList errors = testSupport::linesStartingWith(lines, "ERROR - ");
        errors.sort();
        expected.sort();
        QCOMPARE(errors, expected);
        QCOMPARE(testSupport::linesStartingWith(lines, "INFO - All tasks have been finished").size(), 1);
    }

    void threadBodiesCatchEverything() {
        auto group = std::make_shared<ThreadGroup>();
        QVERIFY(backgroundThreads::start(group, "probe", [] { throw std::logic_error("bad"); }));
        group->wait();
        QCOMPARE(group->running(), 0);
        QCOMPARE(testSupport::linesStartingWith(takeLogCapture(), "ERROR - "), QStringList{"ERROR - ERR - probe: bad"});
    }
};

QTEST_GUILESS_MAIN(TestTaskEngine)
#include "test_taskEngine.moc"
