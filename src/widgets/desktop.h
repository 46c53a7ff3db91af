#pragma once
// Helpers of the desktop that need widgets: the folder picker, a widget's text metrics, and the
// window's activation after a dialog.
#include <QSize>
#include <QString>

class QWidget;

// The widget's current text measured in its current font: (horizontal advance, line height).
QSize FONTMCS(const QWidget* widget);
// The native folder picker; the chosen folder cleaned, or "" when cancelled.
QString selDir(const QString& path, QWidget* parent = nullptr);
// Qt passes over the window manager's activation of a window that comes while a popup is up (a
// file dialog's completer, which Return closes along with its dialog): the window has the
// keyboard, but its widgets neither show nor tell the focus. Called once such a dialog is gone,
// it takes that activation up.
void takeUpMissedActivation();
