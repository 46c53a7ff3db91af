// The add-files dialog: its form, the reports that move it, and that it always closes when its
// loader ends, with or without a report of 100.
#include "res_images/res_images.h"
#include "support/uiSupport.h"
#include "widgets/style.h"
#include "widgets/wProgress.h"

#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QSignalSpy>
#include <QtTest>

#include <thread>

namespace {

// Stands in for the tool: lives on the GUI thread; a loader thread emits through it, so every
// report reaches the dialog queued, as the framework delivers them.
class Reporter : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void report(const QString& path, double progress);
    void finished();
};

// Counts the times the dialog was shown.
class ShowCounter : public QObject {
public:
    int shows = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Show) ++shows;
        return false;
    }
};

template <typename F>
void later(QObject* context, F f) {
    QMetaObject::invokeMethod(context, f, Qt::QueuedConnection);
}

using uiSupport::colourNear;

}  // namespace

class TestWProgress : public QObject {
    Q_OBJECT

    QWidget window;  // the main window the dialog opens over

private Q_SLOTS:
    void initTestCase() {
        qInitResources();
        window.resize(800, 600);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
    }
    void init() { Theme::setTheme(Theme::light); }

    void form() {
        WProgress dialog(&window);
        QCOMPARE(dialog.objectName(), QString("wProgress"));
        QCOMPARE(dialog.windowTitle(), QString("Add file(s)"));
        QCOMPARE(dialog.size(), QSize(600, 90));
        QVERIFY(!dialog.isVisible());
        QCOMPARE(dialog.layout(), dialog.verticalLayout);
        QCOMPARE(dialog.verticalLayout->objectName(), QString("verticalLayout"));
        QCOMPARE(dialog.verticalLayout->spacing(), 0);
        QCOMPARE(dialog.verticalLayout->contentsMargins(), QMargins(30, 15, 30, 15));
        QCOMPARE(dialog.verticalLayout->count(), 1);
        QCOMPARE(dialog.verticalLayout->itemAt(0)->widget(), dialog.progressBar);
        QCOMPARE(dialog.progressBar->objectName(), QString("progressBar"));
        QCOMPARE(dialog.progressBar->minimumHeight(), 15);
        QCOMPARE(dialog.progressBar->maximumHeight(), 15);
        QCOMPARE(dialog.progressBar->value(), 0);
        QCOMPARE(dialog.progressBar->minimum(), 0);
        QCOMPARE(dialog.progressBar->maximum(), 100);
        QVERIFY(!dialog.progressBar->isTextVisible());
        QCOMPARE(dialog.progressBar->accessibleName(), QString("Add file(s)"));
        QCOMPARE(dialog.styleSheet(), StyleSheet::fill(StyleSheet::widget(), {"#wProgress"}));
        QCOMPARE(dialog.progressBar->styleSheet(), StyleSheet::progressbar());

        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QCOMPARE(dialog.progressBar->geometry(), QRect(30, (90 - 15) / 2, 540, 15));
        dialog.close();
    }

    // Three files: 33 and 66 with the paths as titles; the third report closes the dialog.
    void reportsMoveBarAndTitle() {
        WProgress dialog(&window);
        ShowCounter counter;
        dialog.installEventFilter(&counter);
        QList<int> values;
        QStringList titles;
        const QStringList paths = {"/x/a.png", "/x/b.png", "/x/c.png"};
        for (int i = 0; i < paths.size(); ++i)
            later(&dialog, [&, i] {
                dialog.updateValue(paths[i], double(i + 1) / paths.size() * 100);
                values << dialog.progressBar->value();
                titles << dialog.windowTitle();
            });
        dialog.exec();  // the reports wait in the queue until the dialog runs
        QCOMPARE(values, (QList<int>{33, 66, 0}));
        QCOMPARE(titles, paths);
        QCOMPARE(counter.shows, 1);
        QVERIFY(!dialog.isVisible());
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
    }

    // While it runs the dialog is one of the application's windows on the accessibility layer;
    // once closed it is none, also after it ran again.
    void inTheAccessibilityTreeOnlyWhileItRuns() {
        const auto amongWindows = [](const QObject* dialog) {
            QAccessibleInterface* application = QAccessible::queryAccessibleInterface(qApp);
            for (int i = 0; i < application->childCount(); ++i)
                if (application->child(i)->object() == dialog) return true;
            return false;
        };
        WProgress dialog(&window);
        for (int run = 0; run < 2; ++run) {
            bool whileOpen = false;
            later(&dialog, [&] {
                whileOpen = amongWindows(&dialog);
                dialog.updateValue("/tmp/a.png", 100);
            });
            dialog.exec();
            QVERIFY(whileOpen);
            QVERIFY(!amongWindows(&dialog));
            QCOMPARE(dialog.windowTitle(), QString("/tmp/a.png"));
        }
    }

    void fractionsAreCutAndOutOfRangeRefused_data() {
        QTest::addColumn<double>("progress");
        QTest::addColumn<int>("shown");
        QTest::newRow("33.33") << 100.0 / 3 << 33;
        QTest::newRow("66.67") << 66.67 << 66;
        QTest::newRow("99.9") << 99.9 << 99;
        QTest::newRow("zero") << 0.0 << 0;
        QTest::newRow("negative keeps the bar") << -5.0 << 42;
    }
    void fractionsAreCutAndOutOfRangeRefused() {
        QFETCH(double, progress);
        QFETCH(int, shown);
        WProgress dialog(&window);
        dialog.show();
        dialog.progressBar->setValue(42);
        dialog.updateValue("/x/a.png", progress);
        QCOMPARE(dialog.progressBar->value(), shown);
        QVERIFY(dialog.isVisible());
        dialog.close();
    }

    void reportAbove100ClosesLike100() {
        WProgress dialog(&window);
        later(&dialog, [&] { dialog.updateValue("/x/a.png", 50); });
        later(&dialog, [&] { dialog.updateValue("/x/b.png", 150); });
        dialog.exec();
        QVERIFY(!dialog.isVisible());
        QCOMPARE(dialog.progressBar->value(), 0);
        QCOMPARE(dialog.windowTitle(), QString("/x/b.png"));
    }

    // A loader that stops on an error sends no 100; its final report still ends the dialog.
    void loaderEnds_data() {
        QTest::addColumn<QList<double>>("reports");
        QTest::newRow("after an error, no 100") << QList<double>{25, 50};
        QTest::newRow("nothing loaded at all") << QList<double>{};
        QTest::newRow("after the last file") << QList<double>{50, 100};
    }
    void loaderEnds() {
        QFETCH(QList<double>, reports);
        WProgress dialog(&window);
        Reporter reporter;
        connect(&reporter, &Reporter::report, &dialog, &WProgress::updateValue);
        connect(&reporter, &Reporter::finished, &dialog, &WProgress::finish);
        ShowCounter counter;
        dialog.installEventFilter(&counter);

        // The loader starts first and may well be done before the dialog runs.
        std::thread loader([&] {
            for (double progress : reports) Q_EMIT reporter.report("/x/file.png", progress);
            Q_EMIT reporter.finished();
        });
        loader.join();
        dialog.exec();
        QCOMPARE(counter.shows, 1);
        QVERIFY(!dialog.isVisible());
        QCOMPARE(dialog.progressBar->value(), 0);
    }

    void escapeAndEnterDoNothing() {
        WProgress dialog(&window);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QSignalSpy rejected(&dialog, &QDialog::rejected);
        for (Qt::KeyboardModifiers mods : {Qt::KeyboardModifiers(Qt::NoModifier), Qt::KeyboardModifiers(Qt::ShiftModifier),
                                           Qt::KeyboardModifiers(Qt::ControlModifier)})
            QTest::keyClick(&dialog, Qt::Key_Escape, mods);
        QTest::keyClick(&dialog, Qt::Key_Return);
        QTest::keyClick(&dialog, Qt::Key_Enter);
        QVERIFY(dialog.isVisible());
        QCOMPARE(rejected.count(), 0);
        dialog.close();
        QCOMPARE(rejected.count(), 1);
    }

    // Closed by the user: exec returns at once; later reports change the hidden dialog and never
    // show it again. The next request opens it with the old title until its first report.
    void closedEarlyAndReused() {
        WProgress dialog(&window);
        ShowCounter counter;
        dialog.installEventFilter(&counter);
        later(&dialog, [&] { dialog.updateValue("/x/a.png", 20); });
        later(&dialog, [&] { dialog.close(); });
        dialog.exec();
        QVERIFY(!dialog.isVisible());
        dialog.updateValue("/x/b.png", 60);
        dialog.updateValue("/x/c.png", 100);
        dialog.finish();
        QVERIFY(!dialog.isVisible());
        QCOMPARE(counter.shows, 1);
        QCOMPARE(dialog.progressBar->value(), 0);

        QString titleOnOpen;
        later(&dialog, [&] {
            titleOnOpen = dialog.windowTitle();
            dialog.updateValue("/y/d.png", 100);
        });
        dialog.exec();
        QCOMPARE(titleOnOpen, QString("/x/c.png"));
        QCOMPARE(counter.shows, 2);
    }

    // While the dialog runs, its window takes no input (it is disabled, the dialog is not) and is
    // not blocked by Qt's modality, which would drop a close the window system asks for; after
    // it, the window is as it was, focus included. A window disabled before stays disabled.
    void windowTakesNoInputWhileItRuns() {
        QWidget main;
        auto* field = new QLineEdit(&main);
        main.show();
        QVERIFY(QTest::qWaitForWindowExposed(&main));
        main.activateWindow();
        field->setFocus();
        QTRY_VERIFY(field->hasFocus());
        WProgress dialog(field);  // any widget of the window: the window is what is blocked
        bool windowEnabled = true, dialogEnabled = false, blocked = true;
        later(&dialog, [&] {
            windowEnabled = main.isEnabled();
            dialogEnabled = dialog.isEnabled();
            blocked = QApplication::activeModalWidget() != nullptr;
            dialog.finish();
        });
        dialog.exec();
        QVERIFY(!windowEnabled);
        QVERIFY(dialogEnabled);
        QVERIFY(!blocked);
        QVERIFY(main.isEnabled());
        QCOMPARE(main.focusWidget(), field);  // it has the focus again once its window is active

        main.setEnabled(false);
        later(&dialog, [&] {
            dialogEnabled = dialog.isEnabled();
            dialog.finish();
        });
        dialog.exec();
        QVERIFY(dialogEnabled);
        QVERIFY(!main.isEnabled());
    }

    // A screen reader hears what the dialog is for, on every open; the file read last in this
    // batch is its description, as the title shows it.
    void accessibleNameIsTheDialogs() {
        WProgress dialog(&window);
        auto texts = [&dialog] {
            QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&dialog);
            return QStringList{accessible->text(QAccessible::Name), accessible->text(QAccessible::Description)};
        };
        QStringList onOpen, whileLoading;
        later(&dialog, [&] {
            onOpen = texts();
            dialog.updateValue("/x/a.png", 50);
            whileLoading = texts();
            dialog.updateValue("/x/b.png", 100);
        });
        dialog.exec();
        QCOMPARE(onOpen, (QStringList{"Add file(s)", QString()}));
        QCOMPARE(whileLoading, (QStringList{"Add file(s)", "/x/a.png"}));
        later(&dialog, [&] {
            onOpen = texts();
            dialog.finish();
        });
        dialog.exec();
        // A new batch starts without the last batch's file.
        QCOMPARE(onOpen, (QStringList{"Add file(s)", QString()}));
    }

    // Offscreen grabs: the dialog's ground, the filled part and the groove of the bar, in both
    // themes, and a restyle while the dialog is open.
    void colours() {
        WProgress dialog(&window);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        dialog.updateValue("/x/a.png", 50);
        for (const QString& theme : {Theme::light, Theme::dark}) {
            Theme::setTheme(theme);
            dialog.setUI();
            const QImage shot = dialog.grab().toImage();
            const QRect bar = dialog.progressBar->geometry();
            QVERIFY2(colourNear(shot.pixelColor(10, 10), QColor(Colors::background()), 2), qPrintable(theme));
            const int y = bar.center().y();
            QVERIFY2(colourNear(shot.pixelColor(bar.left() + bar.width() / 4, y), QColor(Colors::buttonHover()), 2),
                     qPrintable(theme));
            QVERIFY2(colourNear(shot.pixelColor(bar.left() + bar.width() * 3 / 4, y), QColor(Colors::progress()), 2),
                     qPrintable(theme));
        }
        dialog.close();
    }
};

QTEST_MAIN(TestWProgress)
#include "test_wProgress.moc"
