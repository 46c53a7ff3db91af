// Tasks of the many-file tools: the per-file run on at most three workers with each record's
// states and the run's log lines, failing and throwing jobs, Clear, removal, moves and adds while
// jobs run, the one-job snapshot, and closing the window while a task runs. Meant to run under the
// sanitizer build too.
#include "modules/threads/backgroundThreads.h"
#include "modules/ground/ending.h"
#include "modules/functions.h"
#include "support/accessibleEvents.h"
#include "support/testSupport.h"
#include "support/toolSupport.h"

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QMainWindow>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <set>
#include <thread>

using namespace toolSupport;
using Page = WStatusArea::StatusPage;

namespace {
QStringList infoLines(const QStringList& lines) { return testSupport::linesStartingWith(lines, "INFO - "); }

// The tool's page in a window of its own that holds the keyboard, as the main window holds it.
class PageWindow {
public:
    explicit PageWindow(BaseTool& tool) : tool_(tool) {
        window_.setCentralWidget(tool.pageTool);
        window_.resize(1000, 700);
        window_.show();
    }
    ~PageWindow() { window_.takeCentralWidget(); }
    // The keyboard on widget, as Tab brings it there.
    bool focus(QWidget* widget) {
        return QTest::qWaitFor([widget] {
            widget->window()->activateWindow();
            widget->setFocus(Qt::TabFocusReason);
            return QApplication::focusWidget() == widget;
        });
    }
    // What a screen reader following the focus hears from a press of Space on Start to the
    // task's end.
    QStringList heardFromStartToEnd() {
        QPushButton* start = tool_.pageTool->btnStart;
        if (!focus(start)) return {"(Start takes no keyboard)"};
        QSignalSpy finished(&tool_, &BaseTool::signalFinish);
        accessibleEvents::Recorder recorder;
        QTest::keyClick(start, Qt::Key_Space);
        if (!finished.wait(30000) && finished.isEmpty()) return {"(no end)"};
        QCoreApplication::processEvents();  // what the end queued
        return accessibleEvents::spoken(recorder.take());
    }

private:
    BaseTool& tool_;
    QMainWindow window_;
};

// Each fake tool's job fails for the file named p1.png, with its reason.
Outcome failsForP1(const QString& path) { return doneWhen(QFileInfo(path).fileName() != "p1.png"); }
}  // namespace

class TestToolTasks : public QObject {
    Q_OBJECT
    std::unique_ptr<Environment> env;

    QStringList pictures(int count, const QString& prefix = "p") {
        QStringList paths;
        for (int i = 0; i < count; ++i)
            paths << writeImage(env->path(QString("in/%1%2.png").arg(prefix).arg(i)), QSize(30 + i, 20), Qt::gray);
        return paths;
    }

private Q_SLOTS:
    void init() { env = std::make_unique<Environment>(); }
    void cleanup() {
        env.reset();
        QTRY_COMPARE(backgroundThreads::running(), 0);
    }

    // Ten files on three workers: never more than three jobs at once, every record running from
    // the start, then its own result; the run's lines in order; a second run starts them afresh.
    void sequenceRun() {
        auto tool = make<FakeList>();
        addAndWait(*tool, pictures(10));
        tool->waitForThreads();  // the loader's own line comes after its last record
        takeLogCapture();
        std::mutex lock;
        int inside = 0, most = 0;
        Gate gate;
        Gate started;  // held until the test has seen the reset
        tool->setOption("quality", 75);
        tool->script = [&](BaseTool::Job& job) {
            started.pass();
            {
                std::lock_guard locker(lock);
                most = std::max(most, ++inside);
                if (inside == 3) gate.open();
            }
            gate.pass();
            {
                std::lock_guard locker(lock);
                --inside;
            }
            job.item->setOutPath(job.item->inPath() + ".out");
            return doneWhen(job.option.value("quality").toInt() == 75 && !job.item->inPath().endsWith("p4.png"));
        };
        // Counted on this thread as the view's repaint gets them: all before the finish.
        int updates = 0;
        int updatesAtFinish = -1;
        connect(tool.get(), &BaseView::signalUpdateUI, this, [&] { ++updates; });
        connect(tool.get(), &BaseTool::signalFinish, this, [&] { updatesAtFinish = updates; });
        QSignalSpy finished(tool.get(), &BaseTool::signalFinish);
        QSignalSpy pages(tool.get(), &BaseTool::signalStatusAreaPage);
        tool->items[2]->setProgress(80);
        QVERIFY(tool->startTask());
        for (const FileItemPtr& record : tool->items) {
            QCOMPARE(record->status(), ToolViewStatus::running);
            QCOMPARE(record->outPath(), QString());
            QCOMPARE(record->progress(), 0.0);  // a run starts its records' progress afresh
        }
        QVERIFY(!tool->pageTool->btnStart->isEnabled());
        started.open();
        QVERIFY(finished.wait());
        {
            std::lock_guard locker(lock);  // the workers wrote it under the lock
            QCOMPARE(most, 3);
        }
        QCOMPARE(updatesAtFinish, 10);
        // The bar shows the run going; the rows show the results.
        QCOMPARE(pages.size(), 1);
        QCOMPARE(pages.first().first().value<Page>(), Page::Animate);
        QCOMPARE(tool->taskStatus, BaseTool::TaskStatus::Running);
        QVERIFY(tool->pageTool->btnStart->isEnabled());
        QList<ToolViewStatus> expected(10, ToolViewStatus::success);
        expected[4] = ToolViewStatus::failure;
        QCOMPARE(statuses(tool->items), expected);
        for (const FileItemPtr& record : tool->items) QCOMPARE(record->outPath(), record->inPath() + ".out");

        const QStringList lines = infoLines(takeLogCapture());
        QCOMPARE(lines.mid(0, 5), (QStringList{"INFO - Start view task.", "INFO - Waiting all tasks in threads to finish.",
                                               "INFO - Start convert...", "INFO - Start convert...",
                                               "INFO - Start convert..."}));
        QCOMPARE(lines.size(), 6);
        QVERIFY(lines.last().startsWith("INFO - All tasks have been finished, spend time: "));

        // Again: all of them running, with no output, and each ends with its new result.
        Gate again;
        tool->script = [&](BaseTool::Job&) {
            again.pass();
            return Outcome();
        };
        QVERIFY(tool->startTask());
        QCOMPARE(statuses(tool->items), QList<ToolViewStatus>(10, ToolViewStatus::running));
        again.open();
        QVERIFY(finished.wait());
        QCOMPARE(statuses(tool->items), QList<ToolViewStatus>(10, ToolViewStatus::success));
    }

    // A throwing job fails its record with one line; the others go on and the run ends.
    void throwingJobAndProgressCallback() {
        auto tool = make<FakeList>();
        addAndWait(*tool, pictures(4));
        tool->script = [&](BaseTool::Job& job) -> Outcome {
            tool->progress(job.item, 50);
            if (job.item->inPath().endsWith("p1.png")) throw std::runtime_error("codec missing");
            return Outcome();
        };
        QVERIFY(startAndWait(*tool));
        QCOMPARE(statuses(tool->items), (QList<ToolViewStatus>{ToolViewStatus::success, ToolViewStatus::failure,
                                                               ToolViewStatus::success, ToolViewStatus::success}));
        for (const FileItemPtr& record : tool->items) QCOMPARE(record->progress(), 50.0);
        QCOMPARE(testSupport::linesStartingWith(takeLogCapture(), "ERROR - "),
                 QStringList{"ERROR - ERR - task of " + tool->items[1]->inPath() + ": codec missing"});
    }

    // The end of a per-file run as a screen reader hears it: each row's change of state is told
    // on the row, and the status bar, named by the outcome, says how many were done and how many
    // failed; its name stays until files are added again.
    void aFinishedRunIsHeard() {
        auto tool = make<FakeList>();
        addAndWait(*tool, pictures(6));
        tool->script = [](BaseTool::Job& job) {
            const QString name = QFileInfo(job.item->inPath()).fileName();
            return doneWhen(name != "p1.png" && name != "p4.png");
        };
        QAccessibleInterface* bar = QAccessible::queryAccessibleInterface(tool->wStatusArea->stackStatus);
        accessibleEvents::Recorder recorder;
        QVERIFY(startAndWait(*tool));
        QCoreApplication::processEvents();  // the last repaint the workers asked for
        QMap<int, QString> rowsHeard;       // the last state each row was heard in
        QStringList barHeard;
        for (const accessibleEvents::Event& event : recorder.take()) {
            if (event.type == QAccessible::DescriptionChanged && event.object == tool->viewList)
                rowsHeard[event.child] = event.description.section(", ", -1);
            if (event.type == QAccessible::NameChanged && event.object == tool->wStatusArea->stackStatus) barHeard << event.name;
        }
        const QString failed = "failed: the scripted job failed";
        QCOMPARE(rowsHeard.values(), (QStringList{"done", failed, "done", "done", failed, "done"}));
        QCOMPARE(barHeard, (QStringList{"Task is running...", "Task finished: 4 done, 2 failed"}));
        QCOMPARE(bar->text(QAccessible::Name), QString("Task finished: 4 done, 2 failed"));
        QCOMPARE(bar->text(QAccessible::Description),
                 QString("p1.png failed: the scripted job failed; p4.png failed: the scripted job failed"));
        QCOMPARE(bar->role(), QAccessible::StatusBar);

        // A second run with the same outcome is told again.
        QVERIFY(startAndWait(*tool));
        QCoreApplication::processEvents();
        int told = 0;
        for (const accessibleEvents::Event& event : recorder.take(QAccessible::NameChanged))
            if (event.object == tool->wStatusArea->stackStatus && event.name == "Task finished: 4 done, 2 failed") ++told;
        QCOMPARE(told, 1);
        addAndWait(*tool, pictures(1, "z"));
        QCOMPARE(bar->text(QAccessible::Name), QString());
    }

    // Start pressed from the keyboard hands the keyboard once, to the status bar, which shows the
    // run's state; the keyboard stays there and a screen reader hears the end there: how the run
    // ended and what failed, for every kind of tool.
    void aRunsEndIsHeardWhereTheKeyboardIs_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QStringList>("heard");
        const QString running = "focus: Task is running... (status bar)";
        QTest::newRow("per-file list") << "list"
                                       << QStringList{running, "name: Task finished: 2 done, 1 failed",
                                                      "description: p1.png failed: the scripted job failed"};
        QTest::newRow("one-job list with progress")
            << "list, one job"
            << QStringList{"focus: Task progress (status bar)", "name: Task fail", "description: the scripted job failed"};
        QTest::newRow("icon grid") << "grid"
                                   << QStringList{running, "name: Task fail", "description: the scripted job failed"};
        QTest::newRow("one file with progress")
            << "one file" << QStringList{"focus: Task progress (status bar)", "name: Task fail", "description: the scripted job failed"};
    }
    void aRunsEndIsHeardWhereTheKeyboardIs() {
        QFETCH(QString, kind);
        QFETCH(QStringList, heard);
        std::unique_ptr<BaseTool> tool;
        if (kind == "list" || kind == "list, one job") {
            auto list = kind == "list" ? make<FakeList>() : std::unique_ptr<FakeList>(make<FakeListSingle>().release());
            list->script = [one = kind != "list"](BaseTool::Job& job) {
                if (!one) return failsForP1(job.item->inPath());
                for (const FileItemPtr& record : job.items)
                    if (!failsForP1(record->inPath())) return failsForP1(record->inPath());
                return Outcome();
            };
            tool = std::move(list);
        } else if (kind == "grid") {
            auto grid = make<FakeIcon>();
            grid->script = [](BaseTool::Job& job) { return failsForP1(job.items.value(1)->inPath()); };
            tool = std::move(grid);
        } else {
            auto one = make<FakeOneFile>();
            one->script = [](BaseTool::Job&) { return failsForP1("p1.png"); };
            tool = std::move(one);
        }
        addAndWait(*tool, pictures(kind == "one file" ? 1 : 3));
        PageWindow window(*tool);
        QCOMPARE(window.heardFromStartToEnd(), heard);
        QCOMPARE(QApplication::focusWidget(), tool->wStatusArea->stackStatus);
        QVERIFY(tool->pageTool->btnStart->isEnabled());
    }

    // Clear and row removal while jobs run: the rows go at once, the workers finish the records
    // they started with (which stay alive), and the run ends as usual.
    void clearAndRemovalWhileJobsRun() {
        auto tool = make<FakeList>();
        addAndWait(*tool, pictures(6));
        const FileItems started = tool->items;
        Gate gate;
        tool->script = [&](BaseTool::Job& job) {
            gate.pass();
            job.item->setOutPath(job.item->inPath() + ".done");
            job.item->set("note", QString(1000, 'x'));  // the record must still be there
            return Outcome();
        };
        QSignalSpy finished(tool.get(), &BaseTool::signalFinish);
        QVERIFY(tool->startTask());
        QTRY_COMPARE(gate.waiting(), 3);
        tool->slotBarBtns(DelegateList::RectItem::remove, 0);  // its job runs
        tool->slotBarBtns(DelegateList::RectItem::remove, 4);  // still queued
        QCOMPARE(tool->items.size(), 4);
        tool->wStatusArea->btnClear->click();
        QVERIFY(tool->items.isEmpty());
        QCOMPARE(tool->pageTool->stackTool->currentWidget(), tool->pageStart);
        gate.open();
        QVERIFY(finished.wait());
        for (const FileItemPtr& record : started) {
            QCOMPARE(record->status(), ToolViewStatus::success);
            QCOMPARE(record->outPath(), record->inPath() + ".done");
        }
        QVERIFY(!tool->running);
        QVERIFY(!tool->pageTool->btnStart->isEnabled());  // nothing left to work on
    }

    // Files added during a run are not part of it.
    void filesAddedDuringARunWait() {
        auto tool = make<FakeList>();
        addAndWait(*tool, pictures(2, "a"));
        Gate gate;
        tool->script = [&](BaseTool::Job&) {
            gate.pass();
            return Outcome();
        };
        QSignalSpy finished(tool.get(), &BaseTool::signalFinish);
        QVERIFY(tool->startTask());
        addAndWait(*tool, pictures(2, "b"));
        gate.open();
        QVERIFY(finished.wait());
        QCOMPARE(statuses(tool->items), (QList<ToolViewStatus>{ToolViewStatus::success, ToolViewStatus::success,
                                                               ToolViewStatus::normal, ToolViewStatus::normal}));
    }

    // A one-job task works on the list and options as they were at Start, whatever the grid does
    // meanwhile; it ends on its result page with its output to reveal.
    void oneJobTaskWorksOnItsSnapshot() {
        auto tool = make<FakeIcon>();
        const QStringList files = pictures(4);
        addAndWait(*tool, files);
        tool->setOption("width", 800);
        tool->setOption("height", 600);
        Gate gate;
        QStringList seen;
        BaseTool::Option seenOption;
        const QString output = env->path("out/joined.pdf");
        tool->script = [&](BaseTool::Job& job) {
            gate.pass();
            for (const FileItemPtr& record : job.items) seen << record->inPath();
            seenOption = job.option;
            job.outPaths = {output};
            return Outcome();
        };
        QSignalSpy finished(tool.get(), &BaseTool::signalFinish);
        QVERIFY(tool->startTask());
        QCOMPARE(tool->wStatusArea->stackStatus->currentWidget(), tool->wStatusArea->pageAnimation);
        tool->currentRow = 0;
        tool->slotActForward();
        tool->slotItemRemove(3);
        tool->setOption("width", 1);
        tool->setOption("height", 1);
        gate.open();
        QVERIFY(finished.wait());
        QCOMPARE(seen, files);
        QCOMPARE(seenOption.value("width").toInt(), 800);
        QCOMPARE(seenOption.value("height").toInt(), 600);
        QCOMPARE(tool->wStatusArea->curTpStatus(), std::optional<Page>(Page::Success));
        QCOMPARE(tool->wStatusArea->outPaths(), QStringList{output});
        QCOMPARE(tool->taskStatus, BaseTool::TaskStatus::Success);
        // The records of a one-job run keep their state.
        QCOMPARE(statuses(tool->items), QList<ToolViewStatus>(3, ToolViewStatus::normal));
        // A later add leaves the result page for the plain one.
        addAndWait(*tool, pictures(1, "z"));
        QCOMPARE(tool->taskStatus, BaseTool::TaskStatus::Common);
        QCOMPARE(tool->wStatusArea->stackStatus->currentWidget(), tool->wStatusArea->pageCommon);
    }

    void oneJobListTaskWithProgress_data() {
        QTest::addColumn<int>("outcome");
        QTest::addColumn<Page>("page");
        QTest::newRow("true") << 1 << Page::Success;
        QTest::newRow("false") << 0 << Page::Fail;
        QTest::newRow("throws") << -1 << Page::Fail;
    }
    void oneJobListTaskWithProgress() {
        QFETCH(int, outcome);
        QFETCH(Page, page);
        auto tool = make<FakeListSingle>();
        addAndWait(*tool, pictures(3));
        QSignalSpy bar(tool->wStatusArea->barTask, &QProgressBar::valueChanged);
        tool->script = [&](BaseTool::Job& job) -> Outcome {
            for (int i = 1; i <= job.items.size(); ++i) tool->setProgress(100.0 * i / job.items.size());
            if (outcome < 0) throw std::runtime_error("merge failed");
            return doneWhen(outcome == 1);
        };
        QVERIFY(tool->startTask());
        QCOMPARE(tool->wStatusArea->stackStatus->currentWidget(), tool->wStatusArea->pageProgress);
        QSignalSpy finished(tool.get(), &BaseTool::signalFinish);
        QVERIFY(finished.wait());
        QCOMPARE(tool->wStatusArea->curTpStatus(), std::optional<Page>(page));
        QCOMPARE(bar.first().first().toInt(), 33);
        QVERIFY(!tool->running);
    }

    // Every job names its output in the output folder as the settings hold it when the job starts:
    // a folder chosen while the run goes on takes the records that start after the choice. Jobs
    // writing at the same time never get the same name; the record holds the name from before the
    // write.
    void outputNamesOfARun() {
        auto tool = make<FakeList>();
        addAndWait(*tool, pictures(6));
        const QString elsewhere = env->path("elsewhere");
        QVERIFY(QDir().mkpath(elsewhere));
        std::mutex lock;
        QStringList seenBeforeTheWrite;
        Gate gate;
        tool->script = [&](BaseTool::Job& job) {
            return job.writeOutput(job.item, "same.png", [&](const QString& outPath, QString* written) {
                {
                    std::lock_guard locker(lock);
                    seenBeforeTheWrite << job.item->outPath();
                }
                gate.pass();
                toolSupport::writeBytes(outPath, "x");
                *written = outPath;
                return Outcome();
            });
        };
        QSignalSpy finished(tool.get(), &BaseTool::signalFinish);
        QVERIFY(tool->startTask());
        QTRY_COMPARE(gate.waiting(), 3);  // three records named, in the folder of the start
        setOutputFolder(elsewhere);
        gate.open();
        QVERIFY(finished.wait());
        tool->waitForThreads();
        const QStringList three = {"same - 1.png", "same - 2.png", "same.png"};
        QCOMPARE(testSupport::filesIn(env->outputFolder()), three);
        QCOMPARE(testSupport::filesIn(elsewhere), three);
        QCOMPARE(statuses(tool->items), QList<ToolViewStatus>(6, ToolViewStatus::success));
        QStringList outPaths;
        for (const FileItemPtr& record : tool->items) outPaths << record->outPath();
        for (int row = 0; row < 3; ++row) QCOMPARE(QFileInfo(outPaths[row]).path(), env->outputFolder());
        for (int row = 3; row < 6; ++row) QCOMPARE(QFileInfo(outPaths[row]).path(), elsewhere);
        QCOMPARE(QSet<QString>(outPaths.begin(), outPaths.end()).size(), 6);
        seenBeforeTheWrite.sort();
        outPaths.sort();
        QCOMPARE(seenBeforeTheWrite, outPaths);
    }

    void optionLogLine() {
        BaseTool::logOption({{"width", 800}, {"height", 600}, {"format", "png"}});
        QCOMPARE(infoLines(takeLogCapture()),
                 QStringList{"INFO - Start task with option: {'width': 800, 'height': 600, 'format': 'png'}"});
    }

    // Start on an empty list starts nothing and leaves the running state at once.
    void startWithoutFiles() {
        auto tool = make<FakeList>();
        QSignalSpy finished(tool.get(), &BaseTool::signalFinish);
        QVERIFY(!tool->startTask());
        QVERIFY(!tool->running);
        QVERIFY(!tool->hasItem);
        QCOMPARE(backgroundThreads::running(), 0);
        QCOMPARE(infoLines(takeLogCapture()).last(), QString("INFO - Start view task."));
        QVERIFY(finished.isEmpty());
    }

    // Closing the main window while a task runs: the event loop ends, the jobs in hand finish,
    // no further record is taken, and the wait at the end of the program returns with every
    // thread gone. (The sanitizer build shows any worker touching what it should not.)
    void closingTheWindowWhileATaskRuns() {
        auto tool = make<FakeList>();
        addAndWait(*tool, pictures(10));
        std::atomic<int> begun{0};
        tool->script = [&](BaseTool::Job& job) {
            ++begun;
            while (!ending()) std::this_thread::yield();  // long work
            job.item->setOutPath("stopped");
            return Outcome();
        };
        QMainWindow window;
        window.setCentralWidget(tool->pageTool);
        window.show();
        QVERIFY(tool->startTask());
        QTimer::singleShot(0, &window, [&] {
            QTRY_COMPARE(begun.load(), 3);
            window.close();
        });
        qApp->exec();  // as start-up runs it; returns when the last window closes
        QVERIFY(backgroundThreads::endAll(EXIT_WAIT));
        QCOMPARE(backgroundThreads::running(), 0);
        QCOMPARE(begun.load(), 3);
        int stopped = 0;
        for (const FileItemPtr& record : tool->items) stopped += record->outPath() == "stopped";
        QCOMPARE(stopped, 3);
        window.takeCentralWidget();
    }
};

QTEST_MAIN(TestToolTasks)
#include "test_toolTasks.moc"
