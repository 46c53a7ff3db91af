#include "startup.h"

#include "main.h"
#include "modules/threads/backgroundThreads.h"
#include "modules/threads/endSignals.h"
#include "modules/functions.h"
#include "modules/images.h"
#include "modules/outputs/outputFile.h"
#include "modules/ground/platform.h"
#include "products.h"
#include "profile.h"
#include "res_images/res_images.h"
#include "widgets/style.h"
#include "widgets/toolSet.h"

#include <QApplication>
#include <QJsonArray>

#include <memory>
#include <optional>
#include <thread>

Main* launch(QApplication& app, const QString& name) {
    Q_UNUSED(app);
    Base* edition = createEdition(name);
    if (!edition) return nullptr;
    APP = edition;

    initLog(APP->logPath());
    Settings defaults = {{OUTPUT_FOLDER_KEY, APP->outputPath()}, {"theme", "auto"}, {"favorites", QJsonArray()}};
    logInfo("The software is running...");
    PROFILE = new Profile(*APP, std::move(defaults));

    const QJsonValue saved = PROFILE->get("theme");
    logInfo("The saved theme in profile is: " + settingText(saved));
    if (saved == QJsonValue(Theme::light) || saved == QJsonValue(Theme::dark)) {
        Theme::setTheme(saved.toString());
    } else if (saved == QJsonValue("auto")) {
        const std::optional<QString> answer = Platform::instance().systemTheme();
        const QString os = answer ? answer->toLower() : QString("none");
        logInfo("The OS theme is: " + os);
        if (os == Theme::light || os == Theme::dark) Theme::setTheme(os);
    }
    logInfo("The software theme is: " + Theme::theme());

    qInitResources();
    // The image library is set up here, before any worker thread can use it.
    initImageLibrary();
    // Temporary files of runs that were killed (here, and in each output folder as tasks name it).
    backgroundThreads::sweepAtStartUp(APP->thumbnailPath());
    // The tools register against the running edition, so after APP and before the catalogue.
    registerAllTools();

    auto* controller = new Main();  // lives until the process ends
    controller->run();

    // Abandoned at exit, never joined: it blocks in the system's listener for the whole run.
    std::thread([controller] {
        try {
            Platform::instance().listenThemeChanges([controller](const QString& theme) {
                try {
                    controller->thChangeTheme(theme);
                } catch (const std::exception& e) {
                    logError("ERR - follow the OS theme: " + QString::fromUtf8(e.what()));
                }
            });
        } catch (...) {
            logError("ERR - follow the OS theme: the listener failed");
        }
    }).detach();
    return controller;
}

void start(const QString& name) {
    // Only the program's name: no command-line option reaches Qt.
    static char program[] = "pictexa";
    static char* argv[] = {program, nullptr};
    static int argc = 1;
    // Never destroyed: abandoned threads may still use Qt when the process ends.
    auto* app = new QApplication(argc, argv);
    // A signal that ends the program closes it as its window's close does; one heard during the
    // start-up ends it as soon as its event loop runs.
    endOnSignals([](const EndSignal&) {
        QApplication::closeAllWindows();
        QCoreApplication::exit(0);  // every event loop, a dialog's too
    });
    if (!launch(*app, name)) return;
    app->exec();
    // The window is closed: loaders and workers end after the file in hand, within a bounded wait;
    // nothing this program started outlives it, nor what was not finished.
    backgroundThreads::endWork();
}

void resetForTests() {
    resetToolRegistryForTests();  // it was registered against APP
    APP = nullptr;
    PROFILE = nullptr;
    Theme::setTheme(Theme::light);
}
