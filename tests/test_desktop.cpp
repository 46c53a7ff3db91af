// The desktop helpers that need widgets: a widget's text metrics and choosing a folder.
#include "widgets/desktop.h"

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

class TestDesktop : public QObject {
    Q_OBJECT
    QTemporaryDir dir;

private Q_SLOTS:
    void fontMetricsOfAWidget() {
        QPushButton button;
        QFont font = button.font();
        font.setPointSize(17);
        button.setFont(font);
        const QFontMetrics metrics(font);
        QCOMPARE(FONTMCS(&button), QSize(0, metrics.height()));
        button.setText("Convert image");
        QCOMPARE(FONTMCS(&button), QSize(metrics.horizontalAdvance("Convert image"), metrics.height()));
    }

    void selDir() {
        const QString root = dir.filePath("case");
        QDir().mkpath(root + "/Pictures");
        // Cancelled: no folder.
        QTimer::singleShot(0, [] {
            if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) dialog->reject();
        });
        QCOMPARE(::selDir(root), QString());
        // Chosen: the folder, cleaned.
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            QCOMPARE(dialog->windowTitle(), QString("Select directory"));
            QVERIFY(dialog->testOption(QFileDialog::ShowDirsOnly));
            QVERIFY(dialog->testOption(QFileDialog::DontResolveSymlinks));
            dialog->setDirectory(root + "//Pictures/./");
            static_cast<QDialog*>(dialog)->accept();
        });
        const QString chosen = ::selDir(root);
        QCOMPARE(chosen, root + "/Pictures");
    }

    // Return in a file dialog with its completer open closes both, and the window manager gives
    // the window its activation back while the completer is still up, which Qt passes over: the
    // window then takes keys while Qt thinks it inactive, and shows and tells no focus. Once the
    // dialog is gone, the window takes that activation up.
    void theWindowTakesUpAnActivationPassedOverUnderAPopup() {
        QWidget window;
        auto* field = new QLineEdit(&window);
        window.show();
        QVERIFY(QTest::qWaitFor([&] {
            window.activateWindow();
            field->setFocus();
            return field->hasFocus();
        }));
        QDialog dialog;
        dialog.show();
        dialog.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        QMenu completer(&dialog);
        completer.addAction("a.png");
        completer.popup(dialog.mapToGlobal(QPoint(10, 10)));
        QVERIFY(QTest::qWaitForWindowExposed(&completer));
        dialog.hide();
        window.activateWindow();
        QVERIFY(QTest::qWaitFor([&] { return QGuiApplication::focusWindow() == window.windowHandle(); }));
        completer.close();
        QCoreApplication::processEvents();
        QVERIFY2(!QApplication::activeWindow(), "Qt took the activation up under the popup: nothing shown here");
        takeUpMissedActivation();
        QCOMPARE(QApplication::activeWindow(), &window);
        QVERIFY(field->hasFocus());
        // Nothing passed over: nothing changes.
        takeUpMissedActivation();
        QCOMPARE(QApplication::activeWindow(), &window);
    }
};

QTEST_MAIN(TestDesktop)
#include "test_desktop.moc"
