#pragma once
// Editions, the settings store and start-up.
#include <QString>

// Brings the named edition up and runs the event loop until the main window closes.
void start(const QString& name = QString());
