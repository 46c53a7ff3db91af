/*
 * Measures a widget's text, lets the user pick a folder, and restores a window activation that Qt
 * missed. selDir calls takeUpMissedActivation as soon as the dialog has returned, whether a folder
 * was chosen or not.
 */
#include "widgets/desktop.h"

#include "modules/functions.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFontMetrics>
#include <QWidget>
#include <QWindow>

#include <algorithm>

QSize FONTMCS(const QWidget* widget) {
    QFontMetrics metrics(widget->font());
    // Read as a Qt property, so any widget class will do; one without a "text" property measures
    // as width 0 and one line height.
    QString text = widget->property("text").toString();
    return {metrics.horizontalAdvance(text), metrics.height()};
}

QString selDir(const QString& path, QWidget* parent) {
    const auto options = QFileDialog::DontResolveSymlinks | QFileDialog::ShowDirsOnly;
    const QString chosen = QFileDialog::getExistingDirectory(parent, trText("Select directory"), path, options);
    takeUpMissedActivation();
    return chosen.isEmpty() ? QString() : QDir::toNativeSeparators(QDir::cleanPath(chosen));
}

void takeUpMissedActivation() {
    QWindow* activated = QGuiApplication::focusWindow();
    // Acts only when one of the program's windows has the keyboard, Qt counts no widget window as
    // active, and no popup is still open.
    if (!activated || QApplication::activeWindow() || QApplication::activePopupWidget()) return;
    const QWidgetList windows = QApplication::topLevelWidgets();
    const auto owner = std::find_if(windows.begin(), windows.end(),
                                    [activated](const QWidget* window) { return window->windowHandle() == activated; });
    // A focus window that belongs to no top-level widget is left alone; widgets without a native
    // window have a null handle and never match.
    if (owner != windows.end()) QApplication::setActiveWindow(*owner);
}
