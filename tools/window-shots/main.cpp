// Starts the image edition in-process on a profile of its own and saves what a user sees: the
// main window (catalogue, favourites notice, the settings dialog's two pages) in both themes.
//   window-shots OUTDIR
//   window-shots --screen OUTDIR   the whole screen instead, with the catalogue and then a tool
//                                  page driven from the keyboard, a control focused, the grid's
//                                  menu, a run's outcome, a failed row's reason and a
//                                  one-task page's failure; then pages opened and files added
//                                  with the mouse
//   window-shots --tree FILE       the accessibility tree of the Image to PDF page with three
//                                  pictures, as text (no picture; the offscreen platform will do)
//   window-shots --tree-pages FILE the tree with Image metadata shown after pictures were added
//                                  in Convert image: what shows, and the hidden pages' rows
//   window-shots --bus-runs        each image tool run from the keyboard on files some of which
//                                  fail, for tools/bus-record (busRuns.h)
// The theme is changed the user's way, through the settings dialog's radio buttons.
#include "aboutPage.h"
#include "busRuns.h"
#include "failures.h"
#include "iconGrid.h"
#include "imageToolPages.h"
#include "mouseShots.h"
#include "main.h"
#include "startup.h"
#include "widgets/toolSet.h"
#include "widgets/wSettings.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScreen>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <functional>

namespace {
QString outDir;
QString picturesDir;  // the pictures the tool pages are run on

void save(QWidget* widget, const QString& name) {
    QCoreApplication::processEvents();
    const QString path = QDir(outDir).filePath(name + ".png");
    if (!widget->grab().save(path)) std::fprintf(stderr, "cannot write %s\n", qUtf8Printable(path));
    else std::printf("%s\n", qUtf8Printable(path));
}

// Opens the settings dialog the user's way and runs step inside it; the dialog then closes.
void inSettings(Main& controller, const std::function<void(WSettings&)>& step) {
    QTimer::singleShot(300, &controller, [&controller, step] {
        step(*controller.wSettings);
        controller.wSettings->reject();
    });
    QTest::mouseClick(controller.wMainWindow->btnSettings, Qt::LeftButton);
}

void saveScreen(const QString& name) {
    QCoreApplication::processEvents();
    const QString path = QDir(outDir).filePath(name + ".png");
    if (!QGuiApplication::primaryScreen()->grabWindow(0).save(path)) std::fprintf(stderr, "cannot write %s\n", qUtf8Printable(path));
    else std::printf("%s\n", qUtf8Printable(path));
}

void screenShots(Main& controller, const QString& theme) {
    QTest::qWait(300);
    keyboardShots(controller, theme, picturesDir, [](QWidget*, const QString& name) { saveScreen(name); });
    gridMenuShot(controller, theme, picturesDir, [](QWidget*, const QString& name) { saveScreen(name); });
    failureShots(controller, theme, picturesDir, [](QWidget*, const QString& name) { saveScreen(name); });
    mouseShots(controller, theme, picturesDir, [](QWidget*, const QString& name) { saveScreen(name); });
    aboutLinkShot(controller, theme, [](QWidget*, const QString& name) { saveScreen(name); });
}

void shots(Main& controller, const QString& theme) {
    WMainWindow& window = *controller.wMainWindow;
    QTest::qWait(300);
    save(&window, "main-" + theme);
    inSettings(controller, [&theme](WSettings& dialog) {
        save(&dialog, "settings-general-" + theme);
        QTest::mouseClick(dialog.btnAbout, Qt::LeftButton);
        save(&dialog, "settings-about-" + theme);
    });
    QTest::mouseClick(window.btnFavorites, Qt::LeftButton);
    save(&window, "favorites-" + theme);
    QTest::mouseClick(window.btnHome, Qt::LeftButton);
    imageToolShots(controller, theme, picturesDir, save);
}

bool writeTree(Main& controller, const QString& path, const std::function<QString(Main&, const QString&)>& tree) {
    const QString text = tree(controller, picturesDir);
    QFile file(path);
    if (text.isEmpty() || !file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0) {
        std::fprintf(stderr, "cannot write %s\n", qUtf8Printable(path));
        return false;
    }
    std::printf("%s\n", qUtf8Printable(path));
    return true;
}
}  // namespace

int main(int argc, char** argv) {
    const bool screen = argc == 3 && QByteArray(argv[1]) == "--screen";
    const bool tree = argc == 3 && QByteArray(argv[1]) == "--tree";
    const bool pagesTree = argc == 3 && QByteArray(argv[1]) == "--tree-pages";
    const bool busRunsOnly = argc == 2 && QByteArray(argv[1]) == "--bus-runs";
    if (argc != 2 && !screen && !tree && !pagesTree) {
        std::fprintf(stderr, "usage: window-shots [--screen] OUTDIR\n       window-shots --tree FILE\n"
                             "       window-shots --tree-pages FILE\n       window-shots --bus-runs\n");
        return 2;
    }
    const QString treeFile = tree || pagesTree ? QFileInfo(QString::fromLocal8Bit(argv[2])).absoluteFilePath() : QString();
    if (!tree && !pagesTree && !busRunsOnly) {
        outDir = QDir(QString::fromLocal8Bit(argv[argc - 1])).absolutePath();
        QDir().mkpath(outDir);
    }
    // A profile and output folder of its own: the user's settings stay as they are.
    QTemporaryDir home;
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath("data")));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath("config")));
    picturesDir = home.filePath("pictures");
    QApplication app(argc, argv);
    Main* controller = launch(app, "Pictexa");
    if (!controller) return 1;
    if (!QTest::qWaitForWindowExposed(controller->wMainWindow)) return 1;
    if (tree) return writeTree(*controller, treeFile, imageToPdfTree) ? 0 : 1;
    if (pagesTree) return writeTree(*controller, treeFile, metadataAfterConvertTree) ? 0 : 1;
    if (busRunsOnly) return busRuns(*controller, picturesDir) ? 0 : 1;

    const auto choose = [controller](QRadioButton* WSettings::*radio) {
        inSettings(*controller, [radio](WSettings& dialog) { QTest::mouseClick(dialog.*radio, Qt::LeftButton); });
    };
    const auto take = screen ? screenShots : shots;
    choose(&WSettings::radioLight);
    take(*controller, "light");
    choose(&WSettings::radioDark);
    take(*controller, "dark");
    return 0;
}
