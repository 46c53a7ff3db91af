// The main window on a real X server of a laptop's size (Xvfb, 1366 x 768), first bare and then
// under a window manager (openbox) that puts a title bar and borders around it: the whole window,
// its frame included, opens inside the screen's free area, as large as the area allows; and the
// add dialog opens in one place at every add.
#include "main.h"
#include "startup.h"
#include "support/coreSupport.h"
#include "support/toolSupport.h"
#include "widgets/toolSet.h"
#include "widgets/wProgress.h"

#include <QApplication>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>
#include <QtTest>

#include <csignal>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
pid_t serverPid = -1;

// Started from initMain, before Qt's event machinery exists, hence plain fork and exec. The
// server picks a free display number itself and writes it on its pipe once it takes clients; it
// dies with the test, however the test ends. The display's name, or none.
QByteArray startServer() {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return {};
    serverPid = fork();
    if (serverPid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        close(pipeEnds[0]);
        const QByteArray fd = QByteArray::number(pipeEnds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.constData(), "-screen", "0", "1366x768x24", "-nolisten", "tcp",
               static_cast<char*>(nullptr));
        _exit(127);
    }
    close(pipeEnds[1]);
    QByteArray number;
    pollfd ready{pipeEnds[0], POLLIN, 0};
    char c = 0;
    while (serverPid > 0 && !number.endsWith('\n') && poll(&ready, 1, 30000) == 1 && read(pipeEnds[0], &c, 1) == 1)
        number += c;
    close(pipeEnds[0]);
    number = number.trimmed();
    return number.isEmpty() ? QByteArray() : ":" + number;
}

void stopServer() {
    if (serverPid <= 0) return;
    kill(serverPid, SIGTERM);
    waitpid(serverPid, nullptr, 0);
    serverPid = -1;
}
}  // namespace

class TestWindowFrame : public QObject {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> dir;
    QProcess manager;
    Main* controller = nullptr;

    // The image edition's window as the start-up opens it, with its first frame on the screen.
    WMainWindow* openWindow() {
        dir = std::make_unique<QTemporaryDir>();
        coreSupport::installFake(dir->path());
        resetForTests();
        controller = launch(*qApp, "Pictexa");
        if (!controller || !QTest::qWaitForWindowExposed(controller->wMainWindow)) return nullptr;
        return controller->wMainWindow;
    }

public:
    static void initMain() {
        const QByteArray display = startServer();
        if (display.isEmpty()) qFatal("Xvfb did not start (tools/apt-packages.txt: xvfb)");
        qputenv("DISPLAY", display);
        qputenv("QT_QPA_PLATFORM", "xcb");
    }

private Q_SLOTS:
    void cleanup() {
        // The controllers live on, as the program's does; their windows go out of sight.
        if (controller) controller->wMainWindow->hide();
        controller = nullptr;
    }
    void cleanupTestCase() {
        if (manager.state() != QProcess::NotRunning) {
            manager.terminate();
            manager.waitForFinished(10000);
        }
        stopServer();
    }

    // No frame: the window itself is centred, its full width, the screen's height.
    void opensInsideABareScreen() {
        WMainWindow* window = openWindow();
        QVERIFY(window);
        const QRect available = window->screen()->availableGeometry();
        QCOMPARE(available, QRect(0, 0, 1366, 768));
        QCOMPARE(window->windowHandle()->frameMargins(), QMargins());
        QCOMPARE(window->geometry(), QRect(66, 0, 1234, 768));
    }

    // The manager frames the window once it maps it; the title bar and the lower border then lie
    // on the screen too, the window as tall as what is left.
    void opensWithItsFrameInsideTheScreen() {
        manager.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGKILL); });
        manager.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        manager.start("openbox", {"--sm-disable", "--startup", "echo managing"});
        QVERIFY2(manager.waitForStarted(), "openbox did not start (tools/apt-packages.txt: openbox)");
        QByteArray said;
        QTRY_VERIFY_WITH_TIMEOUT((said += manager.readAllStandardOutput()).contains("managing"), 30000);

        WMainWindow* window = openWindow();
        QVERIFY(window);
        QTRY_VERIFY_WITH_TIMEOUT(window->windowHandle()->frameMargins().top() > 0, 10000);
        const QMargins frame = window->windowHandle()->frameMargins();
        const QRect available = window->screen()->availableGeometry();
        QTRY_COMPARE_WITH_TIMEOUT(window->frameGeometry().top(), available.top(), 10000);
        QVERIFY2(available.contains(window->frameGeometry()),
                 qPrintable(QString("frame at %1,%2 %3 x %4")
                                .arg(window->frameGeometry().x())
                                .arg(window->frameGeometry().y())
                                .arg(window->frameGeometry().width())
                                .arg(window->frameGeometry().height())));
        QCOMPARE(window->frameGeometry().height(), available.height());
        QCOMPARE(window->height(), available.height() - frame.top() - frame.bottom());
        QCOMPARE(window->width(), Main::OpeningSize.width());
        QVERIFY(qAbs(window->frameGeometry().center().x() - available.center().x()) <= 1);
    }

    // The add dialog, under the manager (started above): at every add the same dialog opens in
    // the same place, its middle on the window's; the manager's frame round it, unknown at the
    // first opening, moves it neither then nor later.
    void addDialogOpensInOnePlace() {
        QVERIFY(manager.state() == QProcess::Running);
        WMainWindow* window = openWindow();
        QVERIFY(window);
        QTRY_VERIFY_WITH_TIMEOUT(window->windowHandle()->frameMargins().top() > 0, 10000);
        controller->slotOpenTool(&toolSupport::FakeList::descriptor);
        auto* tool = dynamic_cast<toolSupport::FakeList*>(controller->openedTools.value(0));
        QVERIFY(tool);
        QStringList places;
        for (int add = 0; add < 3; ++add) {
            const QString file = dir->filePath(QString("in/%1.png").arg(add));
            toolSupport::writeImage(file, QSize(20 + add, 10), Qt::blue);
            // The load waits until the dialog has been looked at.
            toolSupport::Gate gate;
            tool->metaScript = [&gate](FileItem&) { gate.pass(); };
            setOpenFilesDialog([file](const QString&, const QString&, const QString&) { return QStringList{file}; });
            QTimer::singleShot(0, tool, [&] {
                WProgress* dialog = tool->wProgress;
                const bool framed = QTest::qWaitFor([dialog] {
                    return dialog && dialog->isVisible() && dialog->windowHandle() && dialog->windowHandle()->isExposed() &&
                           dialog->windowHandle()->frameMargins().top() > 0;
                }, 10000);
                const QRect frame = framed ? dialog->frameGeometry() : QRect();
                const QPoint middle = framed ? dialog->geometry().center() - window->geometry().center() : QPoint();
                places << QString("%1,%2 %3x%4, middle off by %5,%6")
                              .arg(frame.x()).arg(frame.y()).arg(frame.width()).arg(frame.height())
                              .arg(middle.x()).arg(middle.y());
                gate.open();
            });
            QTest::mouseClick(tool->pageTool->stackTool->currentWidget() == tool->pageStart
                                  ? tool->pageStart->btnAdd : tool->wStatusArea->btnAdd, Qt::LeftButton);
            QTRY_VERIFY_WITH_TIMEOUT(!tool->loading(), 30000);
            setOpenFilesDialog({});
        }
        QCOMPARE(places.size(), 3);
        QCOMPARE(places.at(1), places.at(0));
        QCOMPARE(places.at(2), places.at(0));
        QVERIFY2(places.at(0).endsWith("off by 0,0") || places.at(0).endsWith("off by -1,0") ||
                     places.at(0).endsWith("off by 0,-1") || places.at(0).endsWith("off by -1,-1"),
                 qPrintable(places.at(0)));
    }
};

QTEST_MAIN(TestWindowFrame)
#include "test_windowFrame.moc"
