#pragma once
// widget-shots: renders widgets and pages offscreen with sample records, in both themes, to PNGs.
#include <QString>
#include <QWidget>

// Writes the widget, laid out at its current size, to OUTDIR/<name>-<theme>.png.
void saveShot(QWidget& widget, const QString& name);

// One function per group of widgets; each renders its widgets for the current theme.
void shotsWidgets();   // tool stack, progress dialog, search box, start and empty pages, metadata panel
void shotsList();      // file rows and tool cards
void shotsIcon();      // icon grid tiles
void shotsTools();     // tool pages of each kind, with their status areas
