// The status area under a tool's task page: its form, its pages, the progress bar, the outputs
// its result button reveals, and its look in both themes.
#include "modules/functions.h"
#include "res_images/res_images.h"
#include "support/accessibleEvents.h"
#include "support/platformFake.h"
#include "support/uiSupport.h"
#include "widgets/style.h"
#include "widgets/tools/wStatusArea.h"

#include <QAccessible>
#include <QLabel>
#include <QTextLayout>
#include <QMovie>
#include <QVBoxLayout>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

using Page = WStatusArea::StatusPage;

namespace {
// A status area at the foot of a page of size, as a tool page holds it; the page shown.
WStatusArea* atTheFootOf(QWidget& page, const QSize& size) {
    auto* layout = new QVBoxLayout(&page);
    auto* area = new WStatusArea;
    layout->addWidget(new QWidget, 1);
    layout->addWidget(area);
    page.resize(size);
    page.show();
    return area;
}
}  // namespace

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

    // A screen reader finds the state shown as the page's status bar, named by what it shows now:
    // the result of a task is a status to hear, not only the caption of a button.
    void tellsItsStateAsAStatusBar() {
        QWidget page;  // inside its page, as in a tool
        WStatusArea area(&page);
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(area.stackStatus);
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
        // The result is inside it; Add and Clear are beside it.
        QCOMPARE(QAccessible::queryAccessibleInterface(area.btnResult)->parent()->parent(), accessible);
        QCOMPARE(QAccessible::queryAccessibleInterface(area.btnAdd)->parent(), accessible->parent());
        QCOMPARE(QAccessible::queryAccessibleInterface(area.btnClear)->parent(), accessible->parent());
    }

    // A failure's reason shows under the result's text, whole (the bar grows for a long one), and
    // is the description of the bar and of the result; any page change takes it away.
    void aReasonShowsUnderTheResult() {
        QWidget page;
        WStatusArea* area = atTheFootOf(page, {500, 400});
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QAccessibleInterface* bar = QAccessible::queryAccessibleInterface(area->stackStatus);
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

    // The keyboard on the bar, which Tab reaches between Add and Clear while it shows a result,
    // as the result goes: a new run or an outcome keeps it there, heard by the bar's new name;
    // an add, after which the bar shows nothing, hands it on to Clear, heard once.
    void theKeyboardOnTheResultGoesOnOnce_data() {
        QTest::addColumn<int>("next");  // the page that comes; -1: a run's outcome
        QTest::addColumn<QStringList>("heard");
        QTest::newRow("a new run") << int(Page::Animate) << QStringList{"name: Task is running..."};
        QTest::newRow("a run with progress") << int(Page::Progress) << QStringList{"name: Task progress"};
        QTest::newRow("an add") << int(Page::Common) << QStringList{"focus: Clear (button): Clear all"};
        QTest::newRow("an outcome") << -1
                                    << QStringList{"name: Task finished: 2 done, 1 failed", "description: b.png failed: unreadable"};
    }
    void theKeyboardOnTheResultGoesOnOnce() {
        QFETCH(int, next);
        QFETCH(QStringList, heard);
        QWidget page;
        WStatusArea* area = atTheFootOf(page, {600, 300});
        area->slotSetPage(Page::Success);
        QVERIFY(QTest::qWaitFor([area] {
            area->window()->activateWindow();
            area->btnAdd->setFocus(Qt::TabFocusReason);
            return QApplication::focusWidget() == area->btnAdd;
        }));
        accessibleEvents::Recorder recorder;
        QTest::keyClick(area->btnAdd, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), area->stackStatus);
        if (next < 0) area->slotSetOutcome(2, 1, {{"b.png", "unreadable"}});
        else area->slotSetPage(Page(next));
        QCOMPARE(accessibleEvents::spoken(recorder.take()), QStringList{"focus: Task accomplished (status bar)"} + heard);
        QCOMPARE(QApplication::focusWidget(), next == int(Page::Common) ? static_cast<QWidget*>(area->btnClear) : area->stackStatus);
    }

    // How a per-file run ended names the bar, on its plain page; each end is told, also one like
    // the last.
    void aRunsOutcomeIsTold() {
        WStatusArea area;
        QAccessibleInterface* bar = QAccessible::queryAccessibleInterface(area.stackStatus);
        accessibleEvents::Recorder recorder;
        area.slotSetOutcome(4, 2);
        area.slotSetOutcome(4, 2);
        area.slotSetOutcome(6, 0);
        QStringList told;
        // The bar's own name (the label that shows the outcome is renamed with its text too).
        for (const accessibleEvents::Event& event : recorder.take(QAccessible::NameChanged))
            if (event.object == area.stackStatus) told << event.name;
        QCOMPARE(told, (QStringList{"Task finished: 4 done, 2 failed", "Task finished: 4 done, 2 failed",
                                    "Task finished: 6 done, 0 failed"}));
        QCOMPARE(bar->text(QAccessible::Name), QString("Task finished: 6 done, 0 failed"));
        QCOMPARE(area.stackStatus->currentWidget(), area.pageCommon);
    }

    // The bar tells its description only when it changes: a screen reader reads the bar after
    // the event, so an event that changes nothing is heard with whatever the bar says by then
    // (the reason of the failure that follows it, twice).
    void theBarsDescriptionIsToldOnlyWhenItChanges() {
        WStatusArea area;
        area.slotSetPage(Page::Animate);
        accessibleEvents::Recorder recorder;
        const auto told = [&recorder, &area] {
            QStringList descriptions;
            for (const accessibleEvents::Event& event : recorder.take(QAccessible::DescriptionChanged))
                if (event.object == area.stackStatus) descriptions << event.description;
            return descriptions;
        };
        area.slotSetPage(Page::Fail);
        area.slotSetReason("the scripted job failed");
        QCOMPARE(told(), QStringList{"the scripted job failed"});
        area.slotSetPage(Page::Animate);
        area.slotSetPage(Page::Animate);
        area.slotSetOutcome(2, 0);
        QCOMPARE(told(), QStringList{QString()});
        area.slotSetOutcome(1, 1, {{"b.png", "unreadable"}});
        area.slotSetOutcome(1, 1, {{"b.png", "unreadable"}});
        QCOMPARE(told(), QStringList{"b.png failed: unreadable"});
    }

    // The outcome is on the screen as well as in the bar's name, where a sighted user sees it
    // whichever rows are in sight; the next page (a new run) takes it away.
    void aRunsOutcomeIsOnTheScreen() {
        QWidget page;
        WStatusArea* area = atTheFootOf(page, {600, 300});
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        const QString outcome = "Task finished: 3 done, 2 failed";
        const auto shownTexts = [area] {
            QStringList texts;
            for (const QLabel* label : area->findChildren<QLabel*>())
                if (label->isVisible() && !label->text().isEmpty()) texts << label->text();
            return texts;
        };
        area->slotSetPage(Page::Animate);
        area->slotSetOutcome(3, 2);
        QCoreApplication::processEvents();
        QCOMPARE(shownTexts(), QStringList{outcome});
        area->slotSetPage(Page::Animate);
        QVERIFY(!shownTexts().contains(outcome));
        area->slotSetOutcome(5, 0);
        QCOMPARE(shownTexts(), QStringList{"Task finished: 5 done, 0 failed"});
    }

    // A screen reader reviewing the bar meets only texts that say something: the outcome's place
    // is no empty text before a run has ended, after a page change or after the outcome is taken
    // away.
    void theBarShowsNoEmptyText() {
        QWidget page;
        WStatusArea* area = atTheFootOf(page, {600, 300});
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        const auto shownTexts = [area] {
            QStringList texts;
            std::function<void(QAccessibleInterface*)> walk = [&](QAccessibleInterface* node) {
                if (!node || node->state().invisible) return;
                if (node->role() == QAccessible::StaticText) texts << node->text(QAccessible::Name);
                for (int n = 0; n < node->childCount(); ++n) walk(node->child(n));
            };
            walk(QAccessible::queryAccessibleInterface(area));
            return texts;
        };
        QCOMPARE(shownTexts(), QStringList());
        area->slotSetOutcome(3, 2);
        QCOMPARE(shownTexts(), QStringList{"Task finished: 3 done, 2 failed"});
        area->slotSetPage(Page::Animate);  // the next run
        QVERIFY(!shownTexts().contains("Task finished: 3 done, 2 failed"));
        QVERIFY(!shownTexts().contains(QString()));
        area->slotSetOutcome(5, 0);
        area->slotSetPage(Page::Common);
        QCOMPARE(shownTexts(), QStringList());
    }

    // A reason names a file by its name, as the tile and the row do, and its lines break between
    // words, never inside a name; the reader hears the same words.
    void aReasonNamesFilesByTheirNames() {
        QWidget page;
        WStatusArea* area = atTheFootOf(page, {460, 300});
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        area->slotSetPage(Page::Fail);
        area->slotSetReason("Images to PDF: \"/tmp/run-41/Documents/Pictexa/Images-to-pdf.pdf\": cannot decode "
                            "\"/tmp/run-41/my pictures/Scan of a long-lost page 2.png\" as PNG: its data is damaged: "
                            "IDAT: CRC error");
        QCoreApplication::processEvents();
        const QString shown = "Images to PDF: \"Images-to-pdf.pdf\": cannot decode \"Scan of a long-lost page 2.png\" "
                              "as PNG: its data is damaged: IDAT: CRC error";
        QCOMPARE(QAccessible::queryAccessibleInterface(area->stackStatus)->text(QAccessible::Description), shown);
        QCOMPARE(QAccessible::queryAccessibleInterface(area->btnResult)->text(QAccessible::Description), shown);
        QCOMPARE(QAccessible::queryAccessibleInterface(area->labReason)->text(QAccessible::Name), shown);
        // The label's text reads as the reason does, and wraps, at its width, only at spaces
        // between words: none inside the quoted names.
        const QString text = area->labReason->text();
        QString plain = text;
        plain.remove(QChar(0x2060)).replace(QChar(0x00A0), QLatin1Char(' '));
        QCOMPARE(plain, shown);
        QTextLayout lines(text, area->labReason->font());
        QTextOption wrap;
        wrap.setWrapMode(QTextOption::WordWrap);
        lines.setTextOption(wrap);
        lines.beginLayout();
        for (QTextLine line = lines.createLine(); line.isValid(); line = lines.createLine())
            line.setLineWidth(area->labReason->width());
        lines.endLayout();
        QVERIFY2(lines.lineCount() > 1, "the reason fills more than one line at this width");
        for (int i = 1; i < lines.lineCount(); ++i) {
            const int start = lines.lineAt(i).textStart();
            QVERIFY2(text.at(start - 1) == QLatin1Char(' ') && text.left(start).count(QLatin1Char('"')) % 2 == 0,
                     qPrintable("a line starts inside a name: " + text.mid(start).remove(QChar(0x2060))));
        }
    }

    // "Task fail", its reason and a failed run's outcome read at 4.5:1 at least against the page
    // they are on, in both themes: the colours the widgets paint with, after their sheets.
    void warningTextsAreReadable_data() {
        QTest::addColumn<QString>("theme");
        QTest::newRow("light") << Theme::light;
        QTest::newRow("dark") << Theme::dark;
    }
    void warningTextsAreReadable() {
        QFETCH(QString, theme);
        Theme::setTheme(theme);
        WStatusArea area;
        area.slotSetPage(Page::Fail);
        area.slotSetReason("cannot decode it");
        area.show();
        QVERIFY(QTest::qWaitForWindowExposed(&area));
        const QColor page(Colors::background());
        const QColor reason = area.labReason->palette().color(area.labReason->foregroundRole());
        const QColor result = area.btnResult->palette().color(area.btnResult->foregroundRole());
        QVERIFY2(uiSupport::contrastRatio(reason, page) >= 4.5, qPrintable(reason.name() + " on " + page.name()));
        QVERIFY2(uiSupport::contrastRatio(result, page) >= 4.5, qPrintable(result.name() + " on " + page.name()));
        area.slotSetOutcome(3, 2);
        for (const QLabel* label : area.findChildren<QLabel*>()) {
            if (label->text() != "Task finished: 3 done, 2 failed") continue;
            const QColor outcome = label->palette().color(label->foregroundRole());
            QVERIFY2(uiSupport::contrastRatio(outcome, page) >= 4.5, qPrintable(outcome.name() + " on " + page.name()));
        }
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

    // The result's outputs are revealed from the status bar too, which holds the keyboard for
    // the result: by Enter or Space there and by its Press; with nothing to reveal it offers no
    // Press.
    void theStatusBarRevealsTheOutputs() {
        const QString out = dir->filePath("out.pdf");
        QFile(out).open(QIODevice::WriteOnly);
        WStatusArea area;
        QAccessibleInterface* bar = QAccessible::queryAccessibleInterface(area.stackStatus);
        area.slotSetPage(Page::Success);
        QVERIFY(!bar->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
        area.slotSetOutPaths({out});
        QTest::keyClick(area.stackStatus, Qt::Key_Return);
        QTest::keyClick(area.stackStatus, Qt::Key_Space);
        QCOMPARE(fake->revealed(), (QList<QStringList>{{out}, {out}}));
        QVERIFY(bar->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
        bar->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(fake->revealed().size(), 3);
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
