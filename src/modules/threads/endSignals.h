#pragma once
// SIGTERM, SIGINT and SIGHUP (a service stop, Ctrl+C, a logout) end this program the way the close
// of its main window does, instead of killing it on the spot with its partial outputs left behind.
// A signal may interrupt any code on any thread, so its handler only writes the signal's number to
// a socket; a notifier on the thread that called endOnSignals (the GUI thread, whose event loop
// must run) reads it there, logs that the program ends on it ("The software ends on SIGTERM."),
// and calls end, which may do anything. A second of those signals ends the program at once,
// whatever holds the first end: a thread of its own logs one line, kills the programs still
// running and removes what was not finished (backgroundThreads::endWorkAtOnce), and the signal's
// default action ends the process, within two seconds even if that removal hangs (a folder on a
// device that does not answer). A third ends it on the spot.
#include <QString>

#include <functional>

// The name of the signal ("SIGTERM") and its number.
struct EndSignal {
    QString name;
    int number = 0;
};

// From now on each of those signals calls end on the calling thread. Called again, it replaces end.
// False (and logged) when the socket cannot be made: the signals then keep their default action.
bool endOnSignals(std::function<void(const EndSignal& signal)> end);
