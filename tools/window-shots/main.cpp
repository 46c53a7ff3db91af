// Starts the image edition in-process on a profile of its own and saves what a user sees: the
// main window (catalogue, favourites notice, the settings dialog's two pages) in both themes.
//   window-shots OUTDIR
// The theme is changed the user's way, through the settings dialog's radio buttons.
#include "main.h"
#include "startup.h"
#include "widgets/toolSet.h"
#include "widgets/wSettings.h"

#include <QApplication>
#include <QDir>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <functional>

namespace {
QString outDir;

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
}
}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: window-shots OUTDIR\n");
        return 2;
    }
    outDir = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    QDir().mkpath(outDir);
    // A profile and output folder of its own: the user's settings stay as they are.
    QTemporaryDir home;
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath("data")));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath("config")));
    QApplication app(argc, argv);
    Main* controller = launch(app, "Pictexa");
    if (!controller) return 1;
    if (!QTest::qWaitForWindowExposed(controller->wMainWindow)) return 1;

    const auto choose = [controller](QRadioButton* WSettings::*radio) {
        inSettings(*controller, [radio](WSettings& dialog) { QTest::mouseClick(dialog.*radio, Qt::LeftButton); });
    };
    choose(&WSettings::radioLight);
    shots(*controller, "light");
    choose(&WSettings::radioDark);
    shots(*controller, "dark");
    return 0;
}
