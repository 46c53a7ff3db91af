#pragma once
// Helpers of the desktop that need widgets: the folder picker and a widget's text metrics.
#include <QSize>
#include <QString>

class QWidget;

// The widget's current text measured in its current font: (horizontal advance, line height).
QSize FONTMCS(const QWidget* widget);
// The native folder picker; the chosen folder cleaned, or "" when cancelled.
QString selDir(const QString& path, QWidget* parent = nullptr);
