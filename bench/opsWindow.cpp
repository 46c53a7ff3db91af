// The program itself, closed while it still adds files (see runWindowOps in bench.h):
//   pictexa-bench close-while-adding HOMEDIR MS FILE...
//       starts the image edition the way the pictexa executable does (start-up, main window,
//       event loop, the bounded end of the tools' threads, _Exit) with HOMEDIR as its home folder
//       (profile, log, thumbnail cache, output folder), offscreen; clicks the "Convert image" card,
//       drops the files on its page and, MS milliseconds after the drop, closes the progress dialog
//       and then the main window, as a user would. Prints how far the loading had come; status 0
//       once the program has ended.
#include "bench.h"

#include "modules/ground/platform.h"
#include "startup.h"
#include "widgets/toolSet.h"
#include "widgets/ui.h"
#include "widgets/wProgress.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <cstdio>
#include <cstdlib>

namespace {
// What the steps inside the event loop need: set before start, read on the GUI thread only.
struct Plan {
    int closeAfterMs = 0;
    QStringList files;
    QString closed = "never closed by the bench";  // how far the loading had come at the close
} plan;

void say(const QString& text) {
    std::fputs((text + "\n").toUtf8().constData(), stdout);
    std::fflush(stdout);
}

// Ends the run the hard way when a step cannot be taken: the program is not what the bench expects.
[[noreturn]] void giveUp(const QString& why) {
    std::fputs(("close-while-adding: " + why + "\n").toUtf8().constData(), stderr);
    std::fflush(nullptr);
    std::_Exit(2);
}

WMainWindow* mainWindow() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* window = qobject_cast<WMainWindow*>(widget)) return window;
    giveUp("no main window");
}

// A click on the card with that name, where a user clicks it (its middle, away from the star).
void clickCard(WMainWindow& window, const QString& name) {
    QAbstractItemView* view = window.viewToolSet;
    view->doItemsLayout();
    const QModelIndexList found =
        view->model()->match(view->model()->index(0, 0), Qt::AccessibleTextRole, name, 1, Qt::MatchExactly);
    if (found.isEmpty()) giveUp("no card " + name);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, view->visualRect(found.first()).center());
}

StackTool& shownStack(WMainWindow& window) {
    for (StackTool* stack : window.findChildren<StackTool*>())
        if (stack->isVisible()) return *stack;
    giveUp("no tool page shown");
}

// Enter, move and drop, as a file manager's drag sends them; returns when the page's drop handler
// does (after its progress dialog).
void dropFiles(StackTool& stack, const QStringList& files) {
    QMimeData mime;
    QList<QUrl> urls;
    for (const QString& file : files) urls << QUrl::fromLocalFile(file);
    mime.setUrls(urls);
    const QPoint at = stack.rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&stack, &enter);
    QDragMoveEvent move(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&stack, &move);
    QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&stack, &drop);
}

int rowsShown(const WMainWindow& window) {
    for (const QAbstractItemView* view : window.findChildren<QAbstractItemView*>())
        if (view != window.viewToolSet && view->isVisible() && view->model()) return view->model()->rowCount();
    return 0;
}

// The add-files dialog, while it is shown.
QWidget* addFilesDialog(WMainWindow& window) {
    for (WProgress* dialog : window.findChildren<WProgress*>())
        if (dialog->isVisible()) return dialog;
    return nullptr;
}

// A user closes the add-files dialog, then the window.
void closeWindow(WMainWindow& window) {
    QWidget* dialog = addFilesDialog(window);
    plan.closed = QString("closed %1 ms after the drop, %2, %3 of %4 files shown")
                      .arg(plan.closeAfterMs)
                      .arg(dialog ? "while loading" : "after loading")
                      .arg(rowsShown(window))
                      .arg(plan.files.size());
    if (dialog) dialog->close();
    window.close();
}

void openAndDrop() {
    WMainWindow& window = *mainWindow();
    if (!QTest::qWaitForWindowExposed(&window)) giveUp("the main window is not shown");
    clickCard(window, "Convert image");
    StackTool& stack = shownStack(window);
    QTimer::singleShot(plan.closeAfterMs, &window, [&window] { closeWindow(window); });
    dropFiles(stack, plan.files);
}

// Runs in the application object's constructor, inside start: the steps wait for its event loop.
void afterStartUp() {
    QMetaObject::invokeMethod(QCoreApplication::instance(), &openAndDrop, Qt::QueuedConnection);
}

void useHome(const QString& home) {
    QDir().mkpath(home);
    qputenv("HOME", QFile::encodeName(home));
    qputenv("XDG_DATA_HOME", QFile::encodeName(QDir(home).filePath("data")));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(QDir(home).filePath("config")));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(QDir(home).filePath("cache")));
}
}  // namespace

int runWindowOps(int argc, char** argv) {
    if (argc < 2 || qstrcmp(argv[1], "close-while-adding") != 0) return -1;
    bool isNumber = false;
    if (argc >= 4) plan.closeAfterMs = QByteArray(argv[3]).toInt(&isNumber);
    if (argc < 5 || !isNumber || plan.closeAfterMs < 0) {
        std::fputs("usage: pictexa-bench close-while-adding HOMEDIR MS FILE...\n", stderr);
        return 2;
    }
    useHome(QDir(QString::fromLocal8Bit(argv[2])).absolutePath());
    for (int i = 4; i < argc; ++i) plan.files << QDir(QString::fromLocal8Bit(argv[i])).absolutePath();
    qputenv("QT_QPA_PLATFORM", "offscreen");

    // What the pictexa executable does, with the steps queued from inside start.
    qAddPreRoutine(&afterStartUp);
    Platform::instance().setApplicationId("Corvane.pictexa");
    start("Pictexa");
    say(plan.closed);
    std::fflush(nullptr);
    std::_Exit(0);
}
