// The status area under a tool's task page: its form, its pages, the progress bar, the outputs
// its result button reveals, and its look in both themes.
#include "modules/functions.h"
#include "res_images/res_images.h"
#include "support/accessibleEvents.h"
#include "support/platformFake.h"
#include "widgets/style.h"
#include "widgets/tools/wStatusArea.h"

#include <QAccessible>
#include <QMovie>
#include <QVBoxLayout>
#include <QTemporaryDir>
#include <QtTest>

using Page = WStatusArea::StatusPage;

class TestWStatusArea : public QObject {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> dir;
    std::shared_ptr<FakePlatform> fake;

private Q_SLOTS:
    void initTestCase() { qInitResources(); }
    void init() {
        Theme::setTheme(Theme::light);
        dir = std::make_unique<QTemporaryDir>();
        fake = std::make_shared<FakePlatform>(dir->path(), dir->path());
        Platform::install(fake);
    }

    void newAreaShowsThePlainPage() {
        WStatusArea area;
        QCOMPARE(area.objectName(), QString("wStatusArea"));
        QCOMPARE(area.maximumHeight(), 50);
        QCOMPARE(area.stackStatus->count(), 4);
        QCOMPARE(area.stackStatus->currentWidget(), area.pageCommon);
        QCOMPARE(area.btnAdd->text(), QString("Add"));
        QCOMPARE(area.btnAdd->toolTip(), QString("Add file(s)"));
        QCOMPARE(area.btnClear->text(), QString("Clear"));
        QCOMPARE(area.btnClear->toolTip(), QString("Clear all"));
        QCOMPARE(area.btnAdd->accessibleName(), QString("Add"));
        QCOMPARE(area.btnClear->accessibleName(), QString("Clear"));
        QCOMPARE(area.labTask->text(), QString("Task is running..."));
        QCOMPARE(area.barTask->value(), 0);
        QVERIFY(!area.barTask->isTextVisible());
        QVERIFY(area.btnResult->styleSheet().isEmpty());
        QVERIFY(area.btnResult->icon().isNull());
        QVERIFY(!area.curTpStatus());
        QVERIFY(area.outPaths().isEmpty());
        QCOMPARE(area.movie()->state(), QMovie::Running);
        QCOMPARE(area.labGif->movie(), area.movie());
        QCOMPARE(area.btnAdd->iconSize(), QSize(24, 24));
    }

    // A screen reader finds the area as the page's status bar, named by what it shows now: the
    // result of a task is a status to hear, not only the caption of a button.
    void tellsItsStateAsAStatusBar() {
        QWidget page;  // inside its page, as in a tool
        WStatusArea area(&page);
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&area);
        QVERIFY(accessible);
        QCOMPARE(accessible->role(), QAccessible::StatusBar);
        QCOMPARE(accessible->text(QAccessible::Name), QString());
        const QList<QPair<Page, QString>> steps = {{Page::Animate, "Task is running..."},
                                                   {Page::Progress, "Task progress"},
                                                   {Page::Success, "Task accomplished"},
                                                   {Page::Fail, "Task fail"},
                                                   {Page::Common, ""}};
        for (const auto& [page, name] : steps) {
            area.slotSetPage(page);
            QCOMPARE(accessible->text(QAccessible::Name), name);
        }
        // Its buttons stay inside it.
        QCOMPARE(QAccessible::queryAccessibleInterface(area.btnAdd)->parent(), accessible);
    }

    // A failure's reason shows under the result's text, whole (the bar grows for a long one), and
    // is the description of the bar and of the result; any page change takes it away.
    void aReasonShowsUnderTheResult() {
        QWidget page;
        auto* layout = new QVBoxLayout(&page);
        auto* area = new WStatusArea;
        layout->addWidget(new QWidget, 1);
        layout->addWidget(area);
        page.resize(500, 400);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QAccessibleInterface* bar = QAccessible::queryAccessibleInterface(area);
        const QString reason = "/in/scan.png: the picture data is damaged (the checksum of its rows is wrong, "
                               "so the picture cannot be read whole)";
        area->slotSetPage(Page::Fail);
        area->slotSetReason(reason);
        QCoreApplication::processEvents();
        QCOMPARE(area->btnResult->text(), QString("Task fail"));
        QVERIFY(area->labReason->isVisible());
        QCOMPARE(area->labReason->text(), reason);
        QVERIFY(area->labReason->geometry().top() >= area->btnResult->geometry().bottom());
        QVERIFY(area->height() > 50);
        QCOMPARE(area->labReason->mapTo(area, area->labReason->rect().bottomLeft()).y() < area->height(), true);
        QCOMPARE(area->labReason->styleSheet(), StyleSheet::labelWarning());
        QCOMPARE(bar->text(QAccessible::Description), reason);
        QCOMPARE(QAccessible::queryAccessibleInterface(area->btnResult)->text(QAccessible::Description), reason);
        area->slotSetPage(Page::Common);
        QCOMPARE(bar->text(QAccessible::Description), QString());
        area->slotSetPage(Page::Fail);
        QVERIFY(!area->labReason->isVisible());
        QCOMPARE(area->maximumHeight(), 50);
    }

    // How a per-file run ended names the bar, on its plain page; each end is told, also one like
    // the last.
    void aRunsOutcomeIsTold() {
        WStatusArea area;
        QAccessibleInterface* bar = QAccessible::queryAccessibleInterface(&area);
        accessibleEvents::Recorder recorder;
        area.slotSetOutcome(4, 2);
        area.slotSetOutcome(4, 2);
        area.slotSetOutcome(6, 0);
        QStringList told;
        for (const accessibleEvents::Event& event : recorder.take(QAccessible::NameChanged)) told << event.name;
        QCOMPARE(told, (QStringList{"Task finished: 4 done, 2 failed", "Task finished: 4 done, 2 failed",
                                    "Task finished: 6 done, 0 failed"}));
        QCOMPARE(bar->text(QAccessible::Name), QString("Task finished: 6 done, 0 failed"));
        QCOMPARE(area.stackStatus->currentWidget(), area.pageCommon);
    }

    void resultPagesAndTheirLook_data() {
        QTest::addColumn<Page>("page");
        QTest::addColumn<QString>("text");
        QTest::newRow("success") << Page::Success << "Task accomplished";
        QTest::newRow("fail") << Page::Fail << "Task fail";
    }
    void resultPagesAndTheirLook() {
        QFETCH(Page, page);
        QFETCH(QString, text);
        WStatusArea area;
        area.slotSetPage(page);
        QCOMPARE(area.stackStatus->currentWidget(), area.pageIconText);
        QCOMPARE(area.btnResult->text(), text);
        QCOMPARE(area.btnResult->accessibleName(), text);
        const auto sheet = [&] {
            return page == Page::Success ? StyleSheet::toolbuttonIconLink() : StyleSheet::toolbuttonIconWarning();
        };
        QCOMPARE(area.btnResult->styleSheet(), sheet());
        // A theme change restyles the result shown, and keeps its text.
        Theme::setTheme(Theme::dark);
        const QString darkSheet = sheet();
        area.slotSetPage(Page::Common);  // the result button keeps its last result's look
        area.setUI();
        QCOMPARE(area.btnResult->styleSheet(), darkSheet);
        QCOMPARE(area.btnResult->text(), text);
        QCOMPARE(area.curTpStatus(), std::optional<Page>(page));
    }

    void animationAndProgressPages() {
        WStatusArea area;
        area.slotSetPage(Page::Animate);
        QCOMPARE(area.stackStatus->currentWidget(), area.pageAnimation);
        area.slotSetPage(Page::Progress);
        QCOMPARE(area.stackStatus->currentWidget(), area.pageProgress);
    }

    void progressIsCutToWholeNumbers_data() {
        QTest::addColumn<double>("progress");
        QTest::addColumn<int>("shown");
        QTest::newRow("33.9") << 33.9 << 33;
        QTest::newRow("99.9") << 99.9 << 99;
        QTest::newRow("100") << 100.0 << 100;
        QTest::newRow("150 kept") << 150.0 << 40;
        QTest::newRow("-5 kept") << -5.0 << 40;
    }
    void progressIsCutToWholeNumbers() {
        QFETCH(double, progress);
        QFETCH(int, shown);
        WStatusArea area;
        area.slotSetPage(Page::Progress);
        area.slotSetProgress(40);
        area.slotSetProgress(progress);
        QCOMPARE(area.barTask->value(), shown);
        // Asking for the page shown already still starts the bar again.
        area.slotSetPage(Page::Progress);
        QCOMPARE(area.barTask->value(), 0);
    }

    // The page comes first, the outputs second: the other way round they are gone. The pointer
    // shows a hand exactly while there is something to reveal.
    void outputsFollowThePage() {
        const QString out = dir->filePath("out.pdf");
        QFile(out).open(QIODevice::WriteOnly);
        WStatusArea area;

        area.slotSetOutPaths({out});
        area.slotSetPage(Page::Success);
        QCOMPARE(area.btnResult->cursor().shape(), Qt::ArrowCursor);
        area.btnResult->click();
        QVERIFY(fake->revealed().isEmpty());

        area.slotSetOutPaths({out, dir->filePath("other.pdf")});
        QCOMPARE(area.btnResult->cursor().shape(), Qt::PointingHandCursor);
        area.btnResult->click();
        QCOMPARE(fake->revealed(), QList<QStringList>{{out}});  // the missing one is passed over

        area.slotSetPage(Page::Fail);
        QCOMPARE(area.btnResult->cursor().shape(), Qt::ArrowCursor);
        area.btnResult->click();
        QCOMPARE(fake->revealed().size(), 1);
    }

    void buttonsShowAndHide() {
        WStatusArea area;
        area.show();
        area.setButtonVisible(WStatusArea::ButtonVisible::Hide);
        QVERIFY(!area.btnAdd->isVisible());
        QVERIFY(!area.btnClear->isVisible());
        area.setButtonVisible(WStatusArea::ButtonVisible::Show);
        QVERIFY(area.btnAdd->isVisible());
        QVERIFY(area.btnClear->isVisible());
        QCOMPARE(area.stackStatus->currentWidget(), area.pageCommon);
    }
};

QTEST_MAIN(TestWStatusArea)
#include "test_wStatusArea.moc"
