// The tool framework on the GUI thread: registration, the tool page and its Start button, the Add
// dialog, the four kinds' own behaviour (single page, one file, list rows, grid tiles) and search.
#include "modules/functions.h"
#include "support/accessibleEvents.h"
#include "support/imageToolSupport.h"
#include "support/platformFake.h"
#include "support/testSupport.h"
#include "support/toolSupport.h"
#include "widgets/style.h"
#include "widgets/ui.h"
#include "widgets/wProgress.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QMenu>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <mutex>

using namespace toolSupport;
using Page = WStatusArea::StatusPage;
using TaskStatus = BaseTool::TaskStatus;

namespace {
QWidget* currentPage(const BaseTool& tool) { return tool.pageTool->stackTool->currentWidget(); }

// Names in the order of the tool's own records, with rows hidden by a search included. Comparing
// it after a move or a removal therefore checks the data and not what the view shows.
QStringList rowsOf(const BaseView& tool) {
    QStringList names;
    for (const FileItemPtr& record : tool.items) names << QFileInfo(record->inPath()).fileName();
    return names;
}

// Reads the index of a record as the row in the view, so it depends on row n showing items[n]. A
// search hides rows and leaves the records alone: rowsOf() still gives the full list while this
// one shrinks.
QStringList visibleRows(const BaseView& tool) {
    QStringList names;
    for (int row = 0; row < tool.items.size(); ++row)
        if (!tool.view()->isRowHidden(row)) names << QFileInfo(tool.items.at(row)->inPath()).fileName();
    return names;
}
}  // namespace

// Qt Test calls init() and cleanup() around each test function and each of its data rows, so no
// files or settings carry over from one row to the next. The tools are locals or temporaries of
// the tests and are gone before cleanup() drops the Environment they worked in.
class TestTools : public QObject {
    Q_OBJECT
    std::unique_ptr<Environment> env;

    // Files a.png … in the test folder.
    QStringList pictures(const QStringList& names) {
        QStringList paths;
        int i = 0;
        // The widths count up from 20 within one call, so {"a.png", "b.png"} gives 20x10 and 21x10
        // pictures. oneFileToolLoadsTheFirstPathOnly relies on the first being 20x10; a new call
        // starts at 20 again.
        for (const QString& name : names) paths << writeImage(env->path("in/" + name), QSize(20 + i++, 10), Qt::blue);
        return paths;
    }

    // A tool of either kind with a.png in; b.png loads while Start is pressed. The job that runs
    // at last treats the files named.
    template <typename T>
    void startDuringALoad(T& tool, const QStringList& treatedAtLast) {
        // A failing QVERIFY in this helper returns from the helper and not from the test that
        // called it. Its callers have nothing after the call, so the test still ends there; code
        // added after a call would run even after a failure.
        const QStringList files = pictures({"a.png", "b.png"});
        tool.pageTool->show();
        Gate gate;
        // Holds back the record of b.png alone. The record of a.png passes straight through, so
        // the tool already has a file and an enabled Start when the second load begins.
        tool.metaScript = [&](FileItem& item) {
            if (item.inPath() == files[1]) gate.pass();
        };
        // Jobs run on worker threads, and the list kind may run several at once, so the names are
        // gathered under a lock and read under it at the end.
        std::mutex lock;
        QStringList treated;
        tool.script = [&](BaseTool::Job& job) {
            std::lock_guard locker(lock);
            treated << QFileInfo(job.item->inPath()).fileName();
            return Outcome();
        };
        addAndWait(tool, {files[0]});
        QPushButton* start = tool.pageTool->btnStart;
        QVERIFY(start->isEnabled());
        imageToolSupport::addClosingTheDialog(tool, {files[1]});
        // Waits until the loader stands inside the record of b.png. Without this the checks below
        // could run before the load has begun, or would depend on how fast it is.
        QTRY_COMPARE(gate.waiting(), 1);
        QVERIFY(tool.loading());
        QVERIFY(!start->isEnabled());
        QCOMPARE(start->styleSheet(), StyleSheet::buttonDisable());
        // A disabled button ignores click(), so this tries the button's own barrier. The direct
        // startTask() that follows goes past the button and tries the tool's refusal, which must
        // hold without it.
        start->click();
        QVERIFY(!tool.startTask());
        QVERIFY(!tool.running);
        gate.open();
        QTRY_VERIFY(!tool.loading());
        QCoreApplication::processEvents();  // whatever the end of the load posted
        QVERIFY(!tool.running);
        // Still empty after the load has ended and its events are handled: neither of the two
        // attempts was kept to be carried out later. The press further down is the first one that
        // runs a job.
        QVERIFY(treated.isEmpty());
        QVERIFY(start->isEnabled());
        QVERIFY(imageToolSupport::pressStart(tool));
        std::lock_guard locker(lock);
        // Workers may finish in any order, so the names are sorted before they are compared with
        // the expected list, which is written in sorted order.
        treated.sort();
        QCOMPARE(treated, treatedAtLast);
    }

private Q_SLOTS:
    // The theme is global and lookInBothThemes leaves the dark one set after its last row. Setting
    // light here keeps the style checks of the other tests independent of the order they run in.
    void init() {
        Theme::setTheme(Theme::light);
        env = std::make_unique<Environment>();
    }
    void cleanup() { env.reset(); }

    // ---- Registry ---------------------------------------------------------------------------

    void registryKeepsTheRunningEditionsToolsInDefinitionOrder() {
        // Both the order and the addresses of the descriptors are compared. A fake tool added to
        // the registry needs its place in this list, and moving a definition changes the expected
        // order too.
        const ToolClasses expected = {&FakeIcon::descriptor, &FakeList::descriptor, &FakeOneFile::descriptor,
                                      &FakeSingle::descriptor, &FakeListSingle::descriptorSingle};
        QCOMPARE(allTools(), expected);
        QVERIFY(!allTools().contains(&unsupportedTool));   // support false
        QVERIFY(!allTools().contains(&otherEditionTool));  // other editions only
    }

    void catalogueOrderPutsTheNamedToolsFirst() {
        auto tool = [](const char* name) { return ToolClass{name, {}, true, name, "", "", {}, {}, {}, nullptr}; };
        // A ToolClasses list holds addresses, so these have to be named variables that outlive the
        // comparisons; results of the helper passed on directly would be gone by then.
        const ToolClass zeta = tool("Zeta"), conv = tool("ImageConv"), pdf = tool("ImageToPDF"), alpha = tool("Alpha"),
                        menu = tool("Win11Menu");
        // Given Zeta, ImageToPDF, Win11Menu, Alpha, ImageConv, the three listed names come out
        // first in the order of the list. Zeta and Alpha are not listed and follow in the order
        // they were given, which is not the alphabetical one.
        const ToolClasses ordered = orderedTools({&zeta, &pdf, &menu, &alpha, &conv});
        QCOMPARE(ordered, (ToolClasses{&conv, &pdf, &menu, &zeta, &alpha}));
        // Two classes under one listed name: the first registered takes the place.
        const ToolClass conv2 = tool("ImageConv");
        // The second class of the same name is not dropped: conv2 takes the listed place, and conv
        // joins the unlisted tools behind zeta, where its position in the input puts it.
        QCOMPARE(orderedTools({&zeta, &conv2, &conv}), (ToolClasses{&conv2, &zeta, &conv}));
        // Pins the length of the list, so adding or removing a name there means changing this
        // number too.
        QCOMPARE(ORDEREDTOOLS.size(), 13);
    }

    // ---- Page ---------------------------------------------------------------------------------

    void pageFormAndStartState() {
        auto tool = make<FakeList>();
        PageTool* page = tool->pageTool;
        QCOMPARE(page->objectName(), QString("pageTool"));
        QCOMPARE(page->stackTool->objectName(), QString("stackTool"));
        QCOMPARE(page->wOption->minimumWidth(), 300);
        QCOMPARE(page->wOption->maximumWidth(), 300);
        QCOMPARE(page->labToolTitle->text(), QString("Fake list"));
        QCOMPARE(page->labToolDescription->text(), QString("Treats each file by itself."));
        QVERIFY(page->labToolTitle->wordWrap() && page->labToolDescription->wordWrap());
        // The task page at index 0, the start page and the page for a search without a match. A
        // new tool has no files yet, so the start page is the one in front.
        QCOMPARE(page->stackTool->count(), 3);
        QCOMPARE(page->stackTool->widget(0), page->pageTask);
        QCOMPARE(currentPage(*tool), tool->pageStart);
        QCOMPARE(page->stackTool->inExts(), (QStringList{".png", ".jpg"}));
        QCOMPARE(tool->layArea->spacing(), 10);
        QCOMPARE(tool->layArea->parentWidget(), page->scrollAreaWidgetContents);
        QCOMPARE(tool->areaWidget, page->scrollAreaWidgetContents);
        QCOMPARE(tool->wStatusArea->parentWidget(), page->pageTask);
        QCOMPARE(page->btnStart->accessibleName(), QString("Start"));
        // A screen reader entering the page hears which tool it is.
        QCOMPARE(QAccessible::queryAccessibleInterface(page)->text(QAccessible::Name), QString("Fake list"));

        QVERIFY(!page->btnStart->isEnabled());
        QCOMPARE(page->btnStart->styleSheet(), StyleSheet::buttonDisable());
        QVERIFY(page->btnStart->font().bold());
        // The button's text is bold, but the bounds are taken from the regular face. They are
        // worked out from font metrics and not written as pixels because the width of "Start"
        // depends on the fonts of the machine: at least 100 pixels wider and 25 higher than the
        // plain text.
        QFont regular = page->btnStart->font();
        regular.setBold(false);
        const QFontMetrics metrics(regular);
        QVERIFY(page->btnStart->minimumWidth() >= metrics.horizontalAdvance("Start") + 100);
        QVERIFY(page->btnStart->minimumHeight() >= metrics.height() + 25);
        QCOMPARE(page->wOption->styleSheet(), StyleSheet::fill(StyleSheet::widgetBlock(), {"#wOption"}));
        QCOMPARE(tool->taskType(), ToolTaskType::sequence);
    }

    void singlePageToolHasOnlyItsTaskPage() {
        auto tool = make<FakeSingle>();
        QCOMPARE(tool->pageTool->stackTool->count(), 1);
        QCOMPARE(currentPage(*tool), tool->pageTool->pageTask);
        // Both pointers are null for this kind, so code shared by the kinds has to test them
        // before it switches to either page.
        QVERIFY(!tool->pageStart && !tool->pageEmpty);
        QVERIFY(tool->pageTool->stackTool->inExts().isEmpty());
        QVERIFY(tool->pageTool->btnStart->isEnabled());
        int asked = 0;
        // The dialog answers with a path instead of a cancel, so an Add button that did reach it
        // would show in the count and would also hand the tool a file.
        setOpenFilesDialog([&](const QString&, const QString&, const QString&) {
            ++asked;
            return QStringList{"/x.png"};
        });
        tool->wStatusArea->btnAdd->click();
        tool->wStatusArea->btnClear->click();
        tool->search("anything");
        QCOMPARE(asked, 0);
        QCOMPARE(currentPage(*tool), tool->pageTool->pageTask);
        QCOMPARE(tool->taskType(), ToolTaskType::singleAnimation);
    }

    void singlePageTask_data() {
        QTest::addColumn<bool>("result");
        QTest::newRow("true") << true;
        QTest::newRow("false") << false;
    }
    // Both rows check the same things, because a tool of this kind shows no result page: the
    // status returns to Common, no page signal is sent, and the output paths set by the job reach
    // the status area even when the job reports a failure.
    void singlePageTask() {
        QFETCH(bool, result);
        auto tool = make<FakeSingle>();
        tool->setOption("mode", "x");
        // Keeps the job from ending while the running state is checked. It opens just before the
        // wait for the finish, so the end cannot come between two of the checks.
        Gate gate;
        tool->script = [&](BaseTool::Job& job) {
            gate.pass();
            job.outPaths = {env->outputFolder()};
            // Success also needs the option to have reached the job: with a wrong or absent "mode"
            // the row named "true" would report a failure as well.
            return doneWhen(result && job.option.value("mode") == "x");
        };
        QSignalSpy pages(tool.get(), &BaseTool::signalStatusAreaPage);
        QSignalSpy finished(tool.get(), &BaseTool::signalFinish);
        tool->pageTool->btnStart->click();
        QVERIFY(tool->running);
        QVERIFY(!tool->pageTool->btnStart->isEnabled());
        tool->setUI();  // a theme change while it runs keeps Start disabled
        QVERIFY(!tool->pageTool->btnStart->isEnabled());
        gate.open();
        QVERIFY(finished.wait());
        QVERIFY(tool->pageTool->btnStart->isEnabled());
        QCOMPARE(tool->taskStatus, TaskStatus::Common);
        QVERIFY(pages.isEmpty());
        QCOMPARE(tool->wStatusArea->outPaths(), QStringList{env->outputFolder()});
        QVERIFY(takeLogCapture().contains("INFO - Start multiple task."));
    }

    // Start while files still load (the user closed the add dialog): disabled, and a click that
    // comes anyway starts nothing, neither then nor once the files are in.
    void startDuringALoadDoesNothing_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("one file") << "one file";
        QTest::newRow("list") << "list";
    }
    void startDuringALoadDoesNothing() {
        QFETCH(QString, kind);
        // The tool is a temporary that lives until the end of this statement, so it outlasts the
        // whole helper. The one-file kind ends with b.png alone because the new file replaces
        // a.png, while the list keeps both and treats both.
        if (kind == "one file") startDuringALoad(*make<FakeOneFile>(), {"b.png"});
        else startDuringALoad(*make<FakeList>(), {"a.png", "b.png"});
    }

    // The paths set beforehand stand for the output of an earlier run. A start that emptied them
    // before it asked condition() would lose them although nothing ran, and this test would fail.
    void refusedStartChangesNothing() {
        struct Refusing : FakeSingle {
            using FakeSingle::FakeSingle;
            bool condition() override { return false; }
        };
        auto tool = make<Refusing>();
        tool->outPaths = {"/kept"};
        QVERIFY(!tool->startTask());
        QVERIFY(!tool->running);
        QCOMPARE(tool->outPaths, QStringList{"/kept"});
        QVERIFY(tool->pageTool->btnStart->isEnabled());
    }

    // A start refused for a reason the user can mend says why, above Start and in the log, until
    // a start goes through.
    void refusedStartSaysWhy() {
        struct Refusing : FakeSingle {
            using FakeSingle::FakeSingle;
            QString reason;
            // With an empty reason the left side is true and refuse() is not called, so the start
            // goes through. Otherwise the result of refuse() is what turns the start down, after
            // it has put the reason on the page and in the log.
            bool condition() override { return reason.isEmpty() || refuse(reason); }
        };
        auto tool = make<Refusing>();
        // isVisible() is true only when every parent up to the window is shown as well. Without
        // showing the page, the label would count as invisible whatever the tool did with it.
        tool->pageTool->show();
        QLabel* label = tool->pageTool->labRefusal;
        QVERIFY(!label->isVisible());
        QVERIFY(label->wordWrap());
        tool->reason = "The width must be a whole number.";
        tool->pageTool->btnStart->click();
        QVERIFY(!tool->running);
        QVERIFY(label->isVisible());
        QCOMPARE(label->text(), tool->reason);
        QCOMPARE(label->accessibleName(), tool->reason);
        // The whole captured log is compared, so a refused start writes this one warning and none
        // of the lines of a run.
        QCOMPARE(takeLogCapture(), QStringList{"WARNING - Fake single page: the start is refused: " + tool->reason});
        // Another reason takes its place.
        tool->reason = "The delay must be a whole number.";
        tool->pageTool->btnStart->click();
        QCOMPARE(label->text(), tool->reason);
        QCOMPARE(label->accessibleName(), tool->reason);
        // Just above the Start button, within the option column: Start keeps its place.
        QVERIFY(label->mapTo(tool->pageTool->wOption, QPoint(0, label->height())).y() <=
                tool->pageTool->btnStart->mapTo(tool->pageTool->wOption, QPoint(0, 0)).y());
        // The label, the button and the option area may sit in different parents, so their
        // positions are mapped to wOption before they are compared. Here the label's top edge must
        // not lie above the bottom edge of the option area.
        QVERIFY(label->mapTo(tool->pageTool->wOption, QPoint(0, 0)).y() >=
                tool->pageTool->areaOption->mapTo(tool->pageTool->wOption, QPoint(0, tool->pageTool->areaOption->height())).y());
        // Nothing calls refuse() this time, so the label has to be emptied and hidden by the start
        // itself. Its accessible name must go too, or a screen reader would still find the old
        // reason.
        tool->reason.clear();
        QVERIFY(startAndWait(*tool));
        QVERIFY(!label->isVisible());
        QCOMPARE(label->text(), QString());
        QCOMPARE(label->accessibleName(), QString());
    }

    // The Add buttons ask the dialog seam with the tool's filter and folder; the folder follows
    // the last choice, a cancel changes nothing.
    void addButtonsUseTheOpenFilesDialog() {
        auto tool = make<FakeList>();
        const QStringList chosen = pictures({"a.png"});
        QStringList captions, folders, filters;
        // The dialog reads this variable when it is asked. It is empty for the first click, which
        // is how a cancel looks, and holds the chosen file for the second.
        QStringList answer;
        setOpenFilesDialog([&](const QString& caption, const QString& folder, const QString& filter) {
            captions << caption;
            folders << folder;
            filters << filter;
            return answer;
        });
        tool->pageStart->btnAdd->click();  // cancelled
        QCOMPARE(tool->addedPath, USERPATH());
        QVERIFY(tool->items.isEmpty());
        answer = chosen;
        tool->wStatusArea->btnAdd->click();
        // The records arrive through the event loop after the click returns, so the count is
        // polled and not read at once.
        QTRY_COMPARE(tool->items.size(), 1);
        QCOMPARE(captions, (QStringList{"Add files", "Add files"}));
        // The second folder is still the user's own, since the cancelled first dialog chose
        // nothing. The new folder shows in addedPath below and would be offered by a third dialog.
        QCOMPARE(folders, (QStringList{USERPATH(), USERPATH()}));
        QCOMPARE(filters.first(), genFilter({".png", ".jpg"}));
        QCOMPARE(tool->addedPath, env->path("in"));
        QCOMPARE(currentPage(*tool), tool->pageTool->pageTask);
        QVERIFY(tool->pageTool->btnStart->isEnabled());
        QVERIFY(!tool->wProgress->isVisible());
    }

    // ---- One-file kind ------------------------------------------------------------------------

    void oneFileToolLoadsTheFirstPathOnly() {
        auto tool = make<FakeOneFile>();
        const QStringList files = pictures({"a.png", "b.png", "c.png"});
        QSignalSpy added(tool.get(), &BaseMultiplePage::signalAddFile);
        addAndWait(*tool, files);
        // Three paths are handed over, but one signal comes and it already says 100 percent: the
        // progress counts the one file that is loaded and not the two that are passed over.
        QCOMPARE(added.count(), 1);
        QCOMPARE(added.first().at(0).toString(), files[0]);
        QCOMPARE(added.first().at(1).toDouble(), 100.0);
        const FileItemPtr record = tool->item();
        QCOMPARE(record->inPath(), files[0]);
        QCOMPARE(record->cover(), files[0]);
        QCOMPARE(record->value("resolution").toSize(), QSize(20, 10));
        QCOMPARE(record->thumbnail(), QString());  // one-file records get no thumbnail
        QCOMPARE(record->displayTexts(), QStringList());
        QCOMPARE(tool->shown, 1);
        QVERIFY(tool->hasItem);
        QCOMPARE(currentPage(*tool), tool->pageTool->pageTask);
        QCOMPARE(tool->wProgress->windowTitle(), files[0]);
        QVERIFY(!tool->wProgress->isVisible());

        // The same file again: nothing at all.
        QSignalSpy pages(tool.get(), &BaseTool::signalStatusAreaPage);
        tool->addFiles({files[0]});
        QVERIFY(!tool->loading());
        QVERIFY(pages.isEmpty());
        // Compares the pointers: the tool must hold the very same record and not an equal one
        // built again. After Clear the opposite is checked in the same way.
        QCOMPARE(tool->item(), record);

        // After Clear the same file loads again, as a new record.
        tool->wStatusArea->btnClear->click();
        QVERIFY(!tool->hasItem);
        QCOMPARE(currentPage(*tool), tool->pageStart);
        QVERIFY(!tool->pageTool->btnStart->isEnabled());
        addAndWait(*tool, {files[0]});
        QVERIFY(tool->item() != record);
        // Two and not three, as adding the same file a second time did not show it again.
        QCOMPARE(tool->shown, 2);
    }

    // A file whose record cannot be built: the dialog still closes, the tool keeps its file.
    void oneFileToolKeepsItsFileWhenALoadFails() {
        auto tool = make<FakeOneFile>();
        const QStringList files = pictures({"a.png"});
        addAndWait(*tool, files);
        const FileItemPtr record = tool->item();
        addAndWait(*tool, {env->path("gone.png")});
        QCOMPARE(tool->item(), record);
        QVERIFY(!tool->wProgress->isVisible());
        QVERIFY(tool->pageTool->btnStart->isEnabled());
        // Only the start of the line is compared, since the reason that follows comes from the
        // failed load. The count of one makes sure that the failure is not logged twice.
        QVERIFY(testSupport::linesStartingWith(takeLogCapture(), "ERROR - ERR - add file " + env->path("gone.png"))
                    .size() == 1);
    }

    void oneFileTask_data() {
        QTest::addColumn<int>("outcome");  // 1 true, 0 false, -1 throws
        QTest::addColumn<Page>("page");
        QTest::newRow("success") << 1 << Page::Success;
        QTest::newRow("false") << 0 << Page::Fail;
        QTest::newRow("throws") << -1 << Page::Fail;
    }
    // The gate holds the job while the tool is changed under it. The job must go on with the
    // record and the options of the start, and its end must still set the tool's state although
    // another file is in by then.
    void oneFileTask() {
        QFETCH(int, outcome);
        QFETCH(Page, page);
        auto tool = make<FakeOneFile>();
        const QStringList files = pictures({"a.png", "b.png"});
        addAndWait(*tool, {files[0]});
        const FileItemPtr started = tool->item();
        tool->setOption("width", 10);
        tool->setOption("height", 20);
        Gate gate;
        FileItemPtr seen;
        BaseTool::Option seenOption;
        tool->script = [&](BaseTool::Job& job) {
            seen = job.item;
            seenOption = job.option;
            gate.pass();
            if (outcome < 0) throw std::runtime_error("broken file");
            // Only the successful job names an output. The other two rows therefore expect an
            // empty list, which also shows that the loaded file is not offered in its place.
            if (outcome == 1) job.outPaths = {files[0]};
            return doneWhen(outcome == 1);
        };
        QSignalSpy progress(tool->wStatusArea->barTask, &QProgressBar::valueChanged);
        QSignalSpy finished(tool.get(), &BaseTool::signalFinish);
        QVERIFY(tool->startTask());
        QCOMPARE(tool->taskStatus, TaskStatus::Running);
        QCOMPARE(tool->wStatusArea->stackStatus->currentWidget(), tool->wStatusArea->pageProgress);
        // While it runs: the options change, the file is cleared and another one loaded.
        tool->setOption("width", 99);
        tool->clearUI();
        QVERIFY(tool->item() != started);
        // Clear leaves the tool with a new, empty record and not with a null pointer, so item()
        // can still be followed. The old record stays alive through the pointer held here.
        QVERIFY(tool->item()->keys().isEmpty());
        addAndWait(*tool, {files[1]});
        // The bar holds whole numbers and the fraction is cut off, not rounded: 33.9 has to appear
        // as 33 among the values recorded by the end.
        tool->setProgress(33.9);
        gate.open();
        QVERIFY(finished.wait());
        QCOMPARE(seen, started);
        QCOMPARE(seenOption.value("width").toInt(), 10);
        QCOMPARE(seenOption.value("height").toInt(), 20);
        QCOMPARE(tool->wStatusArea->stackStatus->currentWidget(), tool->wStatusArea->pageIconText);
        QCOMPARE(tool->wStatusArea->curTpStatus(), std::optional<Page>(page));
        QCOMPARE(tool->wStatusArea->outPaths(), outcome == 1 ? QStringList{files[0]} : QStringList{});
        QVERIFY(!tool->running);
        QVERIFY(tool->pageTool->btnStart->isEnabled());
        QVERIFY(progress.contains(QVariantList{33}));
        const QStringList log = takeLogCapture();
        QVERIFY(log.contains("INFO - Start multiple task."));
        // An exception is logged once. A job that returns a failure is an ordinary outcome and
        // leaves no error line, although both end on the same page.
        QCOMPARE(testSupport::linesStartingWith(log, "ERROR - ERR - single task").size(), outcome < 0 ? 1 : 0);
    }

    // The end of a one-task tool's task (one file, or the grid's files in one job), seen and
    // heard: the status bar is named by the result and says so, and a failure shows its task's
    // own reason under "Task fail", which the result's description carries too.
    void oneTaskOutcomeIsToldWithItsReason_data() {
        QTest::addColumn<bool>("grid");
        QTest::addColumn<int>("outcome");  // 1 done, 0 failed, -1 throws
        QTest::addColumn<QString>("result");
        QTest::addColumn<QString>("reason");
        QTest::newRow("one file, done") << false << 1 << "Task accomplished" << "";
        QTest::newRow("one file, failed") << false << 0 << "Task fail" << "the scripted job failed";
        QTest::newRow("one file, throws") << false << -1 << "Task fail" << "ERR - single task: broken file";
        QTest::newRow("grid, failed") << true << 0 << "Task fail" << "the scripted job failed";
    }
    void oneTaskOutcomeIsToldWithItsReason() {
        QFETCH(bool, grid);
        QFETCH(int, outcome);
        QFETCH(QString, result);
        QFETCH(QString, reason);
        // The outcome is captured by value because the script is kept in the tool and runs on
        // another thread. One script serves both kinds, as it uses neither the record nor the list
        // of its job.
        const JobScript script = [outcome](BaseTool::Job&) {
            if (outcome < 0) throw std::runtime_error("broken file");
            return doneWhen(outcome == 1);
        };
        std::unique_ptr<BaseTool> tool;
        if (grid) {
            // The script belongs to the fake classes and not to BaseTool, so it is set while the
            // concrete type is still known. After the move the rest of the test sees only the base
            // class.
            auto icon = make<FakeIcon>();
            icon->script = script;
            addAndWait(*icon, pictures({"a.png", "b.png"}));
            tool = std::move(icon);
        } else {
            auto oneFile = make<FakeOneFile>();
            oneFile->script = script;
            addAndWait(*oneFile, pictures({"a.png"}));
            tool = std::move(oneFile);
        }
        tool->pageTool->resize(900, 600);
        tool->pageTool->show();
        WStatusArea* area = tool->wStatusArea;
        QAccessibleInterface* bar = QAccessible::queryAccessibleInterface(area->stackStatus);
        // Created after the files are in, so names told during the load are not recorded and what
        // it holds comes from the run.
        accessibleEvents::Recorder recorder;
        QSignalSpy finished(tool.get(), &BaseTool::signalFinish);
        QVERIFY(tool->startTask());
        QVERIFY(finished.wait());
        QStringList heard;
        for (const accessibleEvents::Event& event : recorder.take(QAccessible::NameChanged))
            if (event.object == area->stackStatus) heard << event.name;
        // Only the last name counts, since the bar also tells that the task runs. If nothing was
        // heard the index is -1, for which value() gives an empty string, so the test fails with a
        // readable difference instead of reading outside the list.
        QCOMPARE(heard.value(heard.size() - 1), result);
        QCOMPARE(bar->text(QAccessible::Name), result);
        QCOMPARE(bar->text(QAccessible::Description), reason);
        QCOMPARE(area->btnResult->text(), result);
        QCOMPARE(QAccessible::queryAccessibleInterface(area->btnResult)->text(QAccessible::Description), reason);

        // The reason on the screen: a text under the result's, inside the status area.
        QList<QLabel*> shown;
        // Looks through all the labels of the page and not just the one for the reason. A leftover
        // or doubled text would change the count, and a successful task must show none at all.
        for (QLabel* label : area->pageIconText->findChildren<QLabel*>())
            if (label->isVisible() && !label->text().isEmpty()) shown << label;
        if (reason.isEmpty()) {
            QVERIFY(shown.isEmpty());
            return;
        }
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown.first()->text(), reason);
        const QRect text = shown.first()->geometry(), button = area->btnResult->geometry();
        QVERIFY2(text.top() >= button.bottom(), qPrintable(QString("%1 under %2").arg(text.top()).arg(button.bottom())));
        // The bottom right corner is mapped into the status area, so a reason that is laid out but
        // runs over the edge of the area fails here.
        QVERIFY(area->rect().contains(shown.first()->mapTo(area, shown.first()->rect().bottomRight())));

        // Another file leaves the result behind, and its reason with it.
        addAndWait(*tool, pictures({"c.png"}));
        QCOMPARE(bar->text(QAccessible::Description), QString());
        QVERIFY(!shown.first()->isVisible());
    }

    // What stays on the screen keeps its place: the status bar's Add and Clear as a failed task's
    // reason shows under "Task fail" (a short one, and one that wraps over lines) and as the next
    // add takes it away; and in a one-file tool too.
    void statusBarButtonsKeepTheirPlace_data() {
        QTest::addColumn<bool>("grid");
        QTest::addColumn<QString>("reason");
        // Six repeats make a text far wider than the page of 900 pixels set below, so the label
        // has to wrap and grow in height. That growth is what could push the buttons away.
        const QString longReason = "cannot decode \"a.png\": " + QString("the picture data ends too soon; ").repeated(6);
        QTest::newRow("grid, a short reason") << true << "the scripted job failed";
        QTest::newRow("grid, a reason over lines") << true << longReason;
        QTest::newRow("one file, a reason over lines") << false << longReason;
    }
    void statusBarButtonsKeepTheirPlace() {
        QFETCH(bool, grid);
        QFETCH(QString, reason);
        const JobScript script = [reason](BaseTool::Job&) { return Outcome::failure(reason); };
        std::unique_ptr<BaseTool> tool;
        if (grid) {
            auto icon = make<FakeIcon>();
            icon->script = script;
            tool = std::move(icon);
        } else {
            auto oneFile = make<FakeOneFile>();
            oneFile->script = script;
            tool = std::move(oneFile);
        }
        tool->pageTool->resize(900, 600);
        tool->pageTool->show();
        addAndWait(*tool, pictures({"a.png", "b.png"}));
        WStatusArea* area = tool->wStatusArea;
        // Takes position and size in screen coordinates. A shift of any parent shows as well,
        // which positions within the parent would hide.
        const auto places = [area] {
            QStringList rects;
            for (QWidget* button : {static_cast<QWidget*>(area->btnAdd), static_cast<QWidget*>(area->btnClear)}) {
                const QRect rect(button->mapToGlobal(QPoint(0, 0)), button->size());
                rects << QString("%1,%2 %3x%4").arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height());
            }
            return rects;
        };
        // Taken after the files are in, so the switch from the start page to the task page is not
        // part of the comparison.
        const QStringList before = places();
        QSignalSpy finished(tool.get(), &BaseTool::signalFinish);
        QVERIFY(tool->startTask());
        QVERIFY(finished.wait());
        // Showing a label posts a layout request that is carried out in the event loop. Read
        // before that, the buttons would still be at their old places and the check could pass for
        // a layout that moves them.
        QCoreApplication::processEvents();
        QVERIFY(area->labReason->isVisible());
        QCOMPARE(places(), before);
        addAndWait(*tool, pictures({"c.png"}));
        QVERIFY(!area->labReason->isVisible());
        QCOMPARE(places(), before);
    }

    // Start keeps its place as a refused start says why (in one line, or over several) and as the
    // reason goes; so do the title and the description above the options.
    void startKeepsItsPlaceAsARefusalShows() {
        struct Refusing : FakeSingle {
            using FakeSingle::FakeSingle;
            QString reason;
            bool condition() override { return reason.isEmpty() || refuse(reason); }
        };
        auto tool = make<Refusing>();
        tool->pageTool->resize(900, 600);
        tool->pageTool->show();
        PageTool* page = tool->pageTool;
        const auto places = [page] {
            QStringList rects;
            for (QWidget* widget : {static_cast<QWidget*>(page->btnStart), static_cast<QWidget*>(page->labToolTitle),
                                    static_cast<QWidget*>(page->labToolDescription)}) {
                const QRect rect(widget->mapToGlobal(QPoint(0, 0)), widget->size());
                rects << QString("%1,%2 %3x%4").arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height());
            }
            return rects;
        };
        const QStringList before = places();
        // The second reason follows while the first is still shown, so the label also changes from
        // one line to several. Four repeats are 136 characters, more than one line of the option
        // column, which is 300 pixels wide, can take.
        for (const QString& reason : {QString("Nothing to write"), QString("The width must be a whole number. ").repeated(4)}) {
            tool->reason = reason;
            page->btnStart->click();
            QCoreApplication::processEvents();
            QVERIFY(page->labRefusal->isVisible());
            QCOMPARE(places(), before);
        }
        tool->reason.clear();
        QVERIFY(startAndWait(*tool));
        QVERIFY(!page->labRefusal->isVisible());
        QCOMPARE(places(), before);
    }

    // ---- List rows ----------------------------------------------------------------------------

    void listRowButtons() {
        auto tool = make<FakeList>();
        const QStringList files = pictures({"a.png", "b.png", "c.png", "d.png", "e.png"});
        addAndWait(*tool, files);
        QCOMPARE(rowsOf(*tool), (QStringList{"a.png", "b.png", "c.png", "d.png", "e.png"}));

        // Output of a row not processed yet, of one whose file exists, of one whose file is gone.
        tool->slotBarBtns(DelegateList::RectItem::output, 0);
        tool->items[1]->setOutPath(files[1]);
        tool->slotBarBtns(DelegateList::RectItem::output, 1);
        tool->items[2]->setOutPath(env->path("deleted.png"));
        tool->slotBarBtns(DelegateList::RectItem::output, 2);
        // Rows 0 and 2 open the folder, having no output and an output that no longer exists. Row
        // 1 has an existing file and is revealed instead, so it adds nothing to this list.
        QCOMPARE(env->platform->openedFolders(), (QStringList{env->outputFolder(), env->outputFolder()}));
        QCOMPARE(env->platform->revealed(), QList<QStringList>{{files[1]}});
        // The output folder is read at the click.
        const QString moved = env->path("moved");
        QDir().mkpath(moved);
        PROFILE->set("outputPath", moved);
        tool->slotBarBtns(DelegateList::RectItem::output, 0);
        QCOMPARE(env->platform->openedFolders().last(), moved);

        // Index 3 is d.png, the fourth record. Removing row 2 moves it up to index 2, where the
        // same record and not a copy is expected.
        const FileItemPtr third = tool->items[3];
        tool->slotBarBtns(DelegateList::RectItem::remove, 2);
        QCOMPARE(rowsOf(*tool), (QStringList{"a.png", "b.png", "d.png", "e.png"}));
        QCOMPARE(tool->items[2], third);
        QCOMPARE(tool->modelList->rowCount(), 4);

        // The rows below move up after every removal, so row 0 is removed four times; counting up
        // would skip every other row.
        for (int i = 0; i < 4; ++i) tool->slotBarBtns(DelegateList::RectItem::remove, 0);
        QVERIFY(tool->items.isEmpty());
        QCOMPARE(currentPage(*tool), tool->pageStart);
        QVERIFY(!tool->hasItem);
        QVERIFY(!tool->pageTool->btnStart->isEnabled());

        // Emptied by removals, the tool takes files as a new one does.
        addAndWait(*tool, {files[0]});
        QCOMPARE(rowsOf(*tool), QStringList{"a.png"});
        QCOMPARE(currentPage(*tool), tool->pageTool->pageTask);
    }

    // ---- Search -------------------------------------------------------------------------------

    void searchFiltersRows_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("visible");
        QTest::addColumn<bool>("empty");
        // Blanks around the text are cut off and the case is ignored, so "  PHOTO " finds both
        // "photo1.png" and "My Photo.png". Blanks inside the text count as typed: "two blanks"
        // does not find the name with two blanks in it.
        QTest::newRow("case and blanks") << "  PHOTO " << QStringList{"photo1.png", "My Photo.png"} << false;
        QTest::newRow("empty text") << "" << QStringList{"photo1.png", "My Photo.png", "cat.png", "two  blanks.png"}
                                    << false;
        QTest::newRow("nothing") << "zebra" << QStringList{} << true;
        QTest::newRow("inner blank counts") << "two blanks" << QStringList{} << true;
        QTest::newRow("inner blanks") << "two  blanks" << QStringList{"two  blanks.png"} << false;
    }
    void searchFiltersRows() {
        QFETCH(QString, text);
        QFETCH(QStringList, visible);
        QFETCH(bool, empty);
        auto tool = make<FakeList>();
        addAndWait(*tool, pictures({"photo1.png", "My Photo.png", "cat.png", "two  blanks.png"}));
        tool->search(text);
        QCOMPARE(visibleRows(*tool), visible);
        // The page for an empty result takes the place of the rows only when nothing matches. The
        // cast gives both branches one pointer type.
        QCOMPARE(currentPage(*tool), empty ? static_cast<QWidget*>(tool->pageEmpty) : tool->pageTool->pageTask);
        // The next text that matches brings the rows back.
        tool->search("");
        QCOMPARE(visibleRows(*tool).size(), 4);
        QCOMPARE(currentPage(*tool), tool->pageTool->pageTask);
    }

    // The search holds for files added and tiles moved since; without files the start page stays.
    void searchIsAppliedAgainAfterAddsAndMoves() {
        auto tool = make<FakeIcon>();
        tool->search("dog");
        // The text is kept although there is nothing to search yet. Without files the start page
        // stays in front, since the page for no match would hide the way to add some.
        QCOMPARE(currentPage(*tool), tool->pageStart);
        addAndWait(*tool, pictures({"dog1.png", "cat.png"}));
        QCOMPARE(visibleRows(*tool), QStringList{"dog1.png"});
        addAndWait(*tool, pictures({"bird.png"}));
        QCOMPARE(visibleRows(*tool), QStringList{"dog1.png"});
        // Moves dog1.png from row 0 to row 1. Hiding belongs to a row of the view and not to a
        // record, so unless the search is applied again cat.png would appear and dog1.png would
        // vanish.
        tool->currentRow = 0;
        tool->slotActForward();
        QCOMPARE(rowsOf(*tool), (QStringList{"cat.png", "dog1.png", "bird.png"}));
        QCOMPARE(visibleRows(*tool), QStringList{"dog1.png"});
        // A drop reorders through the model, as the menu does.
        tool->modelIcon->reorderItems({tool->items[2], tool->items[1], tool->items[0]});
        QCOMPARE(rowsOf(*tool), (QStringList{"bird.png", "dog1.png", "cat.png"}));
        QCOMPARE(visibleRows(*tool), QStringList{"dog1.png"});
        tool->search("fish");
        QCOMPARE(currentPage(*tool), tool->pageEmpty);
        // The name contains "fish", so the add alone has to bring the task page back; the user
        // does not type the text again.
        addAndWait(*tool, pictures({"goldfish.png"}));
        QCOMPARE(visibleRows(*tool), QStringList{"goldfish.png"});
        QCOMPARE(currentPage(*tool), tool->pageTool->pageTask);
    }

    // ---- Grid tiles ---------------------------------------------------------------------------

    void gridMenuMovesAndRemoves_data() {
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("row");
        QTest::addColumn<QStringList>("after");
        // Forward means towards the end of the list: A at row 0 changes places with B. At the end
        // of the list, and at its start for backward, the order stays as it is, with no wrap to
        // the other side.
        QTest::newRow("forward first") << "forward" << 0 << QStringList{"B.png", "A.png", "C.png"};
        QTest::newRow("backward last") << "backward" << 2 << QStringList{"A.png", "C.png", "B.png"};
        QTest::newRow("forward last") << "forward" << 2 << QStringList{"A.png", "B.png", "C.png"};
        QTest::newRow("backward first") << "backward" << 0 << QStringList{"A.png", "B.png", "C.png"};
        QTest::newRow("remove middle") << "remove" << 1 << QStringList{"A.png", "C.png"};
        QTest::newRow("tile remove") << "tile" << 1 << QStringList{"A.png", "C.png"};
    }
    void gridMenuMovesAndRemoves() {
        QFETCH(QString, action);
        QFETCH(int, row);
        QFETCH(QStringList, after);
        auto tool = make<FakeIcon>();
        addAndWait(*tool, pictures({"A.png", "B.png", "C.png"}));
        tool->currentRow = row;
        if (action == "forward") tool->slotActForward();
        if (action == "backward") tool->slotActBackward();
        if (action == "remove") tool->slotActRemove();
        if (action == "tile") tool->slotItemRemove(row);
        QCOMPARE(rowsOf(*tool), after);
        QCOMPARE(tool->modelIcon->rowCount(), after.size());
        // The current row is a position and does not follow the tile. After moving A from 0 to 1
        // it is still 0, which is now B.
        QCOMPARE(tool->currentRow, row);
    }

    void gridMenuListsItsActions() {
        auto tool = make<FakeIcon>();
        addAndWait(*tool, pictures({"A.png", "B.png"}));
        QStringList texts;
        QPoint where;
        QRect tile;
        // The menu runs its own event loop, so slotItemMenu() does not return until it is closed.
        // The timer is set before the call and fires inside that loop; set after it, nothing would
        // close the menu.
        QTimer::singleShot(0, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            QVERIFY(menu);
            for (QAction* action : menu->actions()) texts << action->text();
            where = menu->pos();
            // Measured before the action is triggered and while the menu is open, so it is the
            // tile the menu was placed by.
            tile = tool->viewIcon->visualRect(tool->modelIcon->index(0));
            menu->actions().first()->trigger();
            // trigger() runs the action but does not close the popup; this is what lets the call
            // return.
            menu->close();
        });
        QCursor::setPos(QPoint(300, 200));
        // Read back and not taken as (300, 200), because a platform may leave the pointer where it
        // was.
        const QPoint pointer = QCursor::pos();
        tool->slotItemMenu(0);
        QCOMPARE(texts, (QStringList{"Move forward", "Move backward", "Remove"}));
        // Under the tile's menu button (its bottom-right square), wherever the pointer is.
        QVERIFY(where != pointer + QPoint(-10, 10));
        // A rectangle that was not filled in is invalid, so this fails if the timer's code did not
        // get as far as measuring the tile.
        QVERIFY(tile.isValid());
        // QRect::right() and bottom() name the last pixel inside, hence the + 1 to reach the edge.
        // For a tile 100 wide at x = 0, right() is 99 and the menu starts at 100 less the icon's
        // size.
        QCOMPARE(where, tool->viewIcon->viewport()->mapToGlobal(QPoint(tile.right() + 1 - DelegateIcon::IconSize,
                                                                           tile.bottom() + 1)));
        QCOMPARE(rowsOf(*tool), (QStringList{"B.png", "A.png"}));
        QCOMPARE(tool->currentRow, 0);

        // Removing the only tile leaves the start page and disables Start.
        tool->slotItemRemove(0);
        tool->slotItemRemove(0);
        QCOMPARE(currentPage(*tool), tool->pageStart);
        QVERIFY(!tool->pageTool->btnStart->isEnabled());
        QCOMPARE(tool->coverSize(), QSize(110, 124));
    }

    void lookInBothThemes_data() {
        QTest::addColumn<QString>("theme");
        QTest::newRow("light") << Theme::light;
        QTest::newRow("dark") << Theme::dark;
    }
    void lookInBothThemes() {
        QFETCH(QString, theme);
        auto tool = make<FakeList>();
        // The tool is built under the light theme and the switch comes afterwards, so in the dark
        // row the styles can only match if setUI() applies them anew. The expected strings are
        // fetched under the theme set here.
        Theme::setTheme(theme);
        tool->setUI();
        QCOMPARE(tool->viewList->styleSheet(), StyleSheet::viewList());
        QCOMPARE(tool->pageTool->labToolTitle->styleSheet(), StyleSheet::labelBlockBold());
        QCOMPARE(tool->wStatusArea->btnAdd->styleSheet(), StyleSheet::toolbutton());
        QCOMPARE(tool->pageTool->areaOption->styleSheet(), StyleSheet::scrollArea());
        QCOMPARE(tool->pageTool->labRefusal->styleSheet(), StyleSheet::labelWarning());
    }
};

QTEST_MAIN(TestTools)
#include "test_tools.moc"
