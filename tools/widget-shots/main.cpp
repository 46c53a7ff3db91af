// Renders each widget and page with a few sample records, offscreen, in both themes.
//   widget-shots OUTDIR
#include "shots.h"

#include "res_images/res_images.h"
#include "widgets/style.h"

#include <QApplication>
#include <QDir>
#include <QLayout>
#include <cstdio>

namespace {
// Set once in main before the first shot; saveShot builds each file's path from it.
QString outDir;
}

// The layout is activated by hand so that a widget that was never shown is still laid out before
// the grab. A failed write is reported on stderr and the run goes on.
void saveShot(QWidget& widget, const QString& name) {
    widget.ensurePolished();
    if (widget.layout()) widget.layout()->activate();
    const QString path = QDir(outDir).filePath(QStringLiteral("%1-%2.png").arg(name, Theme::theme()));
    if (!widget.grab().save(path)) std::fprintf(stderr, "cannot write %s\n", qUtf8Printable(path));
    else std::printf("%s\n", qUtf8Printable(path));
}

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: widget-shots OUTDIR\n");
        return 2;
    }
    // Qt picks its platform while QApplication is constructed, so this has to come first.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    qInitResources();
    outDir = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(outDir);
    for (const char* theme : {"light", "dark"}) {
        Theme::setTheme(theme);
        shotsWidgets();
        shotsList();
        shotsIcon();
        shotsTools();
    }
    return 0;
}
