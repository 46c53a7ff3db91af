#pragma once
// Runs for tools/bus-record, which listens on the accessibility bus: each tool of the image
// edition run from the keyboard on files some of which fail.
#include <QString>

class Main;

// For each of the image edition's tools, in catalogue order: the tool opened, its files added
// (and, for Image metadata, a value edited), the file that is to fail damaged or taken away, Start
// focused as Tab brings it there. Then the main window's accessible description says "bus-record:
// ready TOOL" and the runs wait for Start to be pressed (tools/bus-record presses Space); at the
// task's end it says "bus-record: ended TOOL". False when a step failed (said on stderr).
bool busRuns(Main& controller, const QString& inDir);
