#!/usr/bin/python3
"""Reads a running Quendrel Downloader over AT-SPI the way a screen reader does.

Finds the program by its process id, reads the build list's rows with their states, ticks another
build through the rows' "Toggle" action, presses "Download And Install" through its action, and then
reads the gauge's value and name during the download while counting the value and name events the
gauge sends. Prints what it saw; exits 0 when everything was as expected, 1 otherwise.
Run by scripts/atspi-check, which starts the program, its server, a display and the buses.
"""
import argparse
import re
import sys
import time

import pyatspi
from gi.repository import GLib

TITLE = "Quendrel [Demo Version]"
GAUGE_TEXT = re.compile(r"^(\d+)% Downloading \[(Kb|Mb)/s \d+\.\d\d\]$")

failures = []


def check(condition, what):
    print(("ok   " if condition else "FAIL ") + what, flush=True)
    if not condition:
        failures.append(what)
    return condition


def dump(node, depth=0, limit=6):
    try:
        print("     %s%s %r [%s]" % ("  " * depth, node.getRoleName(), node.name, " ".join(states(node))), flush=True)
        if depth < limit:
            for i in range(node.childCount):
                child = node.getChildAtIndex(i)
                if child is not None:
                    dump(child, depth + 1, limit)
    except Exception as error:
        print("     %s(%s)" % ("  " * depth, error), flush=True)


def wait_for(what, probe, seconds, tree=None):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        try:
            found = probe()
        except Exception:  # the tree changes under us while the program starts
            found = None
        if found:
            return found
        time.sleep(0.1)
    if tree is not None:
        print("     what the client sees:", flush=True)
        dump(tree)
    raise SystemExit("FAIL not found within %d s: %s" % (seconds, what))


def find_application(pid):
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is not None and app.get_process_id() == pid:
            return app
    return None


def descendants(node):
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is None:
            continue
        yield child
        yield from descendants(child)


def find(root, role, name=None):
    for node in descendants(root):
        if node.getRole() == role and (name is None or node.name == name):
            return node
    return None


def states(node):
    s = node.getState()
    names = []
    for state, label in ((pyatspi.STATE_CHECKED, "checked"), (pyatspi.STATE_SENSITIVE, "sensitive"),
                         (pyatspi.STATE_ENABLED, "enabled"), (pyatspi.STATE_SELECTED, "selected"),
                         (pyatspi.STATE_FOCUSED, "focused")):
        if s.contains(state):
            names.append(label)
    return names


def rows_of(lst):
    return [lst.getChildAtIndex(i) for i in range(lst.childCount)]


def show_rows(lst):
    for row in rows_of(lst):
        print("     row %-10s %-32r %s" % (row.getRoleName(), row.name, " ".join(states(row))), flush=True)


def available(row):
    return row.getState().contains(pyatspi.STATE_SENSITIVE)


def ticked(row):
    return row.getState().contains(pyatspi.STATE_CHECKED)


def do_action(node, name):
    action = node.queryAction()
    for i in range(action.nActions):
        if action.getName(i).lower() == name.lower():
            return action.doAction(i)
    raise SystemExit("FAIL %s has no action %r" % (node.name, name))


def read_list(app):
    frame = wait_for("the window " + TITLE, lambda: find(app, pyatspi.ROLE_FRAME, TITLE) or
                     find(app, pyatspi.ROLE_WINDOW, TITLE), 20, app)
    check(True, "the window is named %r" % frame.name)
    lst = wait_for("the build list", lambda: find(frame, pyatspi.ROLE_LIST), 30, frame)
    check(lst.name == "Demo builds for this computer", "the list is named %r" % lst.name)
    rows = wait_for("the rows", lambda: rows_of(lst) if lst.childCount >= 2 else None, 30, lst)
    show_rows(lst)
    check(all(r.getRole() == pyatspi.ROLE_CHECK_BOX for r in rows), "every row is a check box")
    check(all(r.name.startswith("Quendrel x") for r in rows), "the rows are named by their captions")
    check(ticked(rows[0]) and available(rows[0]), "the first build is ticked and available")
    check(not any(ticked(r) or available(r) for r in rows[1:]), "the other builds are unticked and unavailable")

    # Untick the first build and tick the second, as a screen-reader user would.
    do_action(rows[0], "Toggle")
    wait_for("all rows available", lambda: all(available(r) for r in rows_of(lst)), 15)
    do_action(rows_of(lst)[1], "Toggle")
    wait_for("the second build ticked", lambda: ticked(rows_of(lst)[1]), 15)
    rows = rows_of(lst)
    show_rows(lst)
    check(ticked(rows[1]) and not ticked(rows[0]) and not available(rows[0]),
          "after two toggles the second build is ticked and the first unavailable")
    return frame


class GaugeWatch:
    """Polls the gauge and counts its value and name events while the download runs."""

    def __init__(self, app, pid):
        self.app = app
        self.pid = pid
        self.gauge = None
        self.samples = []  # (seconds, value, name)
        self.events = []   # (seconds, kind)
        self.start = time.monotonic()

    def on_event(self, event):
        try:
            if event.source.getRole() == pyatspi.ROLE_PROGRESS_BAR:
                self.events.append((time.monotonic() - self.start, event.type.minor or event.type.name))
        except Exception:
            pass

    def poll(self):
        try:
            if self.gauge is None:
                self.gauge = find(self.app, pyatspi.ROLE_PROGRESS_BAR)
            if self.gauge is not None:
                value = self.gauge.queryValue().currentValue
                self.samples.append((time.monotonic() - self.start, value, self.gauge.name))
        except Exception:
            # The program closes after the download and the installer: the watch ends there.
            pyatspi.Registry.stop()
            return False
        return True


def watch_download(app, pid, frame, seconds):
    watch = GaugeWatch(app, pid)
    pyatspi.Registry.registerEventListener(watch.on_event, "object:property-change:accessible-value",
                                           "object:property-change:accessible-name")
    button = find(frame, pyatspi.ROLE_PUSH_BUTTON, "Download And Install")
    check(button is not None, "the button \"Download And Install\" is there")
    do_action(button, "Press")
    GLib.timeout_add(100, watch.poll)
    GLib.timeout_add(int(seconds * 1000), lambda: pyatspi.Registry.stop())
    pyatspi.Registry.start()
    return watch


def report(watch):
    samples = [s for s in watch.samples if s[2]]
    for t, value, name in samples[:: max(1, len(samples) // 12)]:
        print("     %5.2f s  value %5.1f  name %r" % (t, value, name), flush=True)
    during = [s for s in samples if 0 < s[1] < 100]
    check(len({s[1] for s in during}) >= 3, "the gauge's value moved through %d values between 0 and 100"
          % len({s[1] for s in during}))
    named = [s for s in during if GAUGE_TEXT.match(s[2])]
    check(len(named) >= 3, "the gauge's name is its text, e.g. %r" % (named[0][2] if named else None))
    check(all(0 <= int(GAUGE_TEXT.match(s[2]).group(1)) <= 100 for s in named), "the name's percentage is in range")
    if watch.events:
        first, last = watch.events[0][0], watch.events[-1][0]
        span = max(last - first, 0.001)
        rate = (len(watch.events) - 1) / span if len(watch.events) > 1 else 0.0
        print("     %d gauge events in %.2f s: %.1f a second" % (len(watch.events), span, rate), flush=True)
        check(len(watch.events) >= 3, "value and name events reach the client")
        check(len(watch.events) <= span * 10 + 2, "at most about 10 gauge events a second")
    else:
        check(False, "value and name events reach the client")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--pid", type=int, required=True)
    parser.add_argument("--download-seconds", type=float, default=30)
    args = parser.parse_args()

    app = wait_for("the program with process id %d on the accessibility bus" % args.pid,
                   lambda: find_application(args.pid), 30)
    check(True, "found the program %r by its process id" % app.name)
    frame = read_list(app)
    watch = watch_download(app, args.pid, frame, args.download_seconds)
    report(watch)
    if failures:
        print("atspi-client: %d check(s) failed" % len(failures), flush=True)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
