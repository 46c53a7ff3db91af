#!/usr/bin/env python3
"""What a screen reader that follows the focus hears of each image tool's run, from the accessibility
bus. Run by tools/bus-record, which gives it a display with a window manager, a session bus and the
accessibility bus; starts `window-shots --bus-runs` (busRuns.h), presses Space on each tool's
Start as the runs ask for it, and writes what was heard from that press to the run's end.

    bus-record.py FILE BUILDDIR
"""
import re
import subprocess
import sys

import pyatspi
from gi.repository import GLib

MARK = "bus-record: "
HEADER = """\
What a screen reader that follows the focus hears of each tool of the image edition, from Space
pressed on Start to the end of a run with failures in it, as the accessibility bus carries it:
written by tools/bus-record (the program on Xvfb at 1366 x 768 under openbox, at-spi2, pyatspi).
"focus:" is the object that takes the keyboard, read as a reader reads it (name, role,
description); "name:", "description:" and "value:" are changes of the object focused then. The
bus carries which object changed, not its new text: each is read when its event arrives, as a
reader reads it, so a run that ends before that is read with its end already. Events of other
objects go unheard; their number closes each run. The runs' scratch folder, another each time, is
written as /tmp/qt_temp-XXXXXX.
"""
# What each run works on (tools/window-shots/busRuns.cpp).
RUNS = {
    "Convert image": "five pictures, Scan 3.png and Scan 2.png damaged",
    "Compress image": "five pictures, Scan 3.png and Scan 2.png damaged",
    "Image to PDF": "three pictures, Scan 2.png damaged",
    "Resize image": "five pictures, Scan 3.png and Scan 2.png damaged",
    "Image metadata": "Portrait.jpg with a value edited, then taken away before Start",
    "PDF to image": "Report.pdf, taken away before Start",
    "Images to Animation image": "three pictures, Scan 2.png damaged",
    "Image to icon": "five pictures, Scan 3.png and Scan 2.png damaged",
}
EVENTS = [
    "object:state-changed:focused",
    "object:property-change:accessible-name",
    "object:property-change:accessible-description",
    "object:property-change:accessible-value",
    "object:value-changed",
    "object:text-changed",
    "object:selection-changed",
    "object:announcement",
]


def role_of(accessible):
    try:
        return accessible.getRoleName()
    except Exception:  # gone meanwhile
        return "?"


def read(accessible, what):
    try:
        return getattr(accessible, what) or ""
    except Exception:
        return ""


def value_text(accessible):
    """A control's value as a reader takes it: its text, else its value's number."""
    try:
        text = accessible.queryText()
        return text.getText(0, text.characterCount)
    except NotImplementedError:
        pass
    except Exception:
        return ""
    try:
        return "%g" % accessible.queryValue().currentValue
    except Exception:
        return ""


class Recorder:
    def __init__(self, driver):
        self.driver = driver
        self.runs = []  # (tool, lines, unheard)
        self.current = None
        self.focused = None
        self.failure = None

    def press_space(self):
        pyatspi.Registry.generateKeyboardEvent(65, None, pyatspi.KEY_PRESSRELEASE)  # Space
        return False

    def on_event(self, event):
        source = event.source
        description = event.type == "object:property-change:accessible-description"
        # Qt 6.4 sends a property change with the object's path, not the new text: the text is read
        # from the object, as a screen reader does.
        if description and role_of(source) == "frame" and read(source, "description").startswith(MARK):
            self.on_mark(read(source, "description")[len(MARK):])
            return
        if event.type == "object:state-changed:focused":
            if not event.detail1:
                return
            self.focused = source
            if self.current is not None:
                line = "focus: %s (%s)" % (read(source, "name"), role_of(source))
                said = read(source, "description")
                value = value_text(source)
                if value and value != read(source, "name"):
                    line += " %s" % value
                self.current[1].append(line + (": " + said if said else ""))
            return
        if self.current is None:
            return
        if self.focused is None or source != self.focused:
            self.current[2] += 1
            return
        if event.type == "object:property-change:accessible-name" and read(source, "name"):
            self.current[1].append("name: %s" % read(source, "name"))
        elif description and read(source, "description"):
            self.current[1].append("description: %s" % read(source, "description"))
        elif event.type in ("object:property-change:accessible-value", "object:value-changed",
                            "object:text-changed:insert", "object:selection-changed"):
            value = value_text(source)
            if value:
                self.current[1].append("value: %s" % value)
        else:
            self.current[2] += 1

    def on_mark(self, mark):
        if mark.startswith("ready "):
            self.current = [mark[len("ready "):], [], 0]
            GLib.timeout_add(300, self.press_space)
        elif mark.startswith("ended ") and self.current is not None:
            self.runs.append(tuple(self.current))
            self.current = None
        elif mark == "done":
            pyatspi.Registry.stop()

    def watch_driver(self):
        if self.driver.poll() is None:
            return True
        if self.driver.returncode != 0:
            self.failure = "window-shots --bus-runs ended with %d" % self.driver.returncode
        pyatspi.Registry.stop()
        return False


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    out, build = sys.argv[1], sys.argv[2]
    recorder = Recorder(None)
    pyatspi.Registry.registerEventListener(recorder.on_event, *EVENTS)
    recorder.driver = subprocess.Popen([build + "/window-shots", "--bus-runs"])
    GLib.timeout_add(200, recorder.watch_driver)
    GLib.timeout_add_seconds(900, lambda: (setattr(recorder, "failure", "no end in 15 minutes"),
                                           pyatspi.Registry.stop()))
    pyatspi.Registry.start()
    if recorder.driver.poll() is None:
        recorder.driver.terminate()
        recorder.driver.wait()
    if recorder.failure or len(recorder.runs) != len(RUNS):
        print("bus-record: %s" % (recorder.failure or "%d runs of %d heard" % (len(recorder.runs), len(RUNS))),
              file=sys.stderr)
        return 1
    with open(out, "w", encoding="utf-8") as file:
        file.write(HEADER)
        for tool, lines, unheard in recorder.runs:
            file.write("\n%s (%s)\n" % (tool, RUNS.get(tool, "")))
            for line in lines:
                file.write("  %s\n" % re.sub(r"/tmp/qt_temp-\w+", "/tmp/qt_temp-XXXXXX", line))
            file.write("  (%d events of other objects)\n" % unheard)
    print(out)
    return 0


if __name__ == "__main__":
    sys.exit(main())
