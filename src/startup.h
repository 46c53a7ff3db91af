#pragma once
// Start-up: brings an edition up, with its log, settings, theme, resources, main controller and
// the listener of the system's theme; sets APP and PROFILE.
#include <QString>

class QApplication;
class Main;

// Brings the named edition up and runs the event loop until the main window closes.
void start(const QString& name = QString());
// Everything of start between creating the application object and running its event loop: the
// edition, log, settings, theme, resources, controller, shown window and listener thread. Returns
// the controller, or nullptr when no edition class has that name.
Main* launch(QApplication& app, const QString& name);
// Tests only: forget APP and PROFILE (the objects stay alive), the registered tools and the
// effective theme.
void resetForTests();
