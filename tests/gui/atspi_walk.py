#!/usr/bin/python3
"""Walks the accessibility tree (AT-SPI) of the graphical front end's windows.

Runs itself again under a session bus of its own (dbus-run-session) and in a runtime folder
of its own, so that runs side by side do not share an accessibility bus; then starts a
private Xvfb, runs kelmaris-host's demo with the graphical front end on it, drives it with
xdotool to dialog 317, dialog 316, the missing-program box and the mode list, and at each
walks the window's tree as a screen reader would. It fails on

  - a window whose role is not "dialog", or a modal one without the modal state;
  - a control (button, radio button, check box, entry field, list, list item) without a
    name;
  - a label that is shown and says nothing, or a text that is not whole (a template's
    paragraph read as its lines);
  - no default button in a dialog or box; Cancel or Help without the key (Esc, F1) that
    presses it; a box's icon without its severity.

Every wait looks at state (the front end's report, the tree) with a generous limit; the
exit status is 0 when no window had a fault, 1 otherwise, with one line per fault.
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time


def run_on_a_bus_of_its_own():
    """Runs this script again under dbus-run-session, in a runtime folder of its own.

    The accessibility bus's launcher puts its socket in $XDG_RUNTIME_DIR/at-spi, or in
    ~/.cache/at-spi when that is not set: one path for every run of every build at once,
    where one run's launcher takes the socket from under another's. A private
    XDG_RUNTIME_DIR (and cache folder) gives each run its own bus.
    """
    runtime = tempfile.mkdtemp(prefix="atspi-runtime-")
    env = dict(os.environ, XDG_RUNTIME_DIR=runtime, XDG_CACHE_HOME=os.path.join(runtime, "cache"),
               ATSPI_WALK_ON_ITS_BUS="1")
    try:
        return subprocess.run(["dbus-run-session", "--", sys.executable, *sys.argv],
                              env=env).returncode
    finally:
        shutil.rmtree(runtime, ignore_errors=True)


if __name__ == "__main__" and not os.environ.get("ATSPI_WALK_ON_ITS_BUS"):
    sys.exit(run_on_a_bus_of_its_own())

import pyatspi  # noqa: E402  (only on the run's own bus)

CONTROLS = {
    pyatspi.ROLE_PUSH_BUTTON, pyatspi.ROLE_RADIO_BUTTON, pyatspi.ROLE_CHECK_BOX,
    pyatspi.ROLE_TEXT, pyatspi.ROLE_ENTRY, pyatspi.ROLE_LIST, pyatspi.ROLE_LIST_ITEM,
    pyatspi.ROLE_TABLE, pyatspi.ROLE_TREE_TABLE, pyatspi.ROLE_TABLE_CELL, pyatspi.ROLE_COMBO_BOX,
}
LABELS = {pyatspi.ROLE_LABEL, pyatspi.ROLE_STATIC}

faults = []


def wait_until(done, limit, what):
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        value = done()
        if value:
            return value
        time.sleep(0.05)
    raise SystemExit(f"atspi_walk: timed out waiting for {what}")


class Session:
    def __init__(self, args):
        self.args = args
        read, write = os.pipe()
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write), "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
            pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write)
        number = b""
        while not number.endswith(b"\n"):
            chunk = os.read(read, 16)
            if not chunk:
                break
            number += chunk
        os.close(read)
        self.display = ":" + number.decode().strip()
        os.makedirs(args.work, exist_ok=True)
        self.report = os.path.join(args.work, "report")
        os.makedirs(self.report, exist_ok=True)
        env = dict(os.environ, DISPLAY=self.display, TMPDIR=args.work, WAYLAND_DISPLAY="",
                   TALVEN_GUI_REPORT=self.report, NO_AT_BRIDGE="0", GTK_A11Y="atk")
        env.setdefault("ASAN_OPTIONS", "detect_leaks=0")  # the toolkit's own leaks
        self.out = open(os.path.join(args.work, "host-out.txt"), "w")
        self.host = subprocess.Popen([args.host, "demo"], env=env, stdout=self.out,
                                     stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)

    def close(self):
        if self.host.poll() is None:
            self.host.kill()
        self.host.wait()
        self.xvfb.terminate()
        self.xvfb.wait()

    def shown(self, what, count=1):
        try:
            with open(os.path.join(self.report, "windows.txt")) as f:
                return sum(1 for line in f if line.startswith("shown " + what)) >= count
        except FileNotFoundError:
            return False

    def xdo(self, *args):
        subprocess.run(["xdotool", *args], env=dict(os.environ, DISPLAY=self.display),
                       check=False, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def keys(self, *keys):
        self.xdo("key", "--delay", "30", *keys)

    def application(self):
        desktop = pyatspi.Registry.getDesktop(0)
        for app in desktop:
            if app is not None and app.name == "kelmaris-host":
                return app
        return None

    def window(self, title):
        def find():
            app = self.application()
            if app is None:
                return None
            for w in app:
                if w is not None and w.name == title and \
                        w.getState().contains(pyatspi.STATE_SHOWING):
                    return w
            return None
        return wait_until(find, 60, f"the window {title!r} in the accessibility tree")


def walk(obj):
    yield obj
    for i in range(obj.childCount):
        child = obj.getChildAtIndex(i)
        if child is not None:
            yield from walk(child)


def showing(obj):
    """Whether obj is on the screen; a window that has gone may no longer answer."""
    try:
        return obj.getState().contains(pyatspi.STATE_SHOWING)
    except Exception:  # the object is defunct: its window has gone
        return False


def entry_fields(window):
    return [o for o in walk(window) if o.getRole() in (pyatspi.ROLE_TEXT, pyatspi.ROLE_ENTRY)]


def entry_is_reset(window):
    """Whether dialog 316's entry field reads "A:\\" and has the keyboard focus, as its reset
    leaves it: text typed before that would be replaced by the reset, or go elsewhere."""
    entries = entry_fields(window)
    if not entries:
        return False
    entry = entries[0]
    return entry.queryText().getText(0, -1) == "A:\\" and \
        entry.getState().contains(pyatspi.STATE_FOCUSED)


def check(window, where, paragraphs=(), severity=None, default_button=True):
    """Records the faults of one window's tree."""
    def fault(text):
        faults.append(f"{where}: {text}")

    if window.getRole() != pyatspi.ROLE_DIALOG:
        fault(f"the window's role is {window.getRoleName()!r}, not 'dialog'")
    if not window.getState().contains(pyatspi.STATE_MODAL):
        fault("the window is not modal")
    labels = []
    defaults = 0
    descriptions = {}
    icons = []
    for obj in walk(window):
        role = obj.getRole()
        state = obj.getState()
        if role in CONTROLS and state.contains(pyatspi.STATE_SHOWING) and not obj.name.strip():
            fault(f"a {obj.getRoleName()} without a name")
        if role in LABELS and state.contains(pyatspi.STATE_SHOWING):
            if not obj.name.strip():
                fault("a label that says nothing")
            labels.append(obj.name)
        if role == pyatspi.ROLE_PUSH_BUTTON:
            if state.contains(pyatspi.STATE_IS_DEFAULT):
                defaults += 1
            descriptions[obj.name.replace("_", "")] = obj.description
        if role == pyatspi.ROLE_ICON:
            icons.append(obj.name)
    for text in paragraphs:
        if text not in labels:
            fault(f"no label reads the whole text {text!r} (labels: {labels})")
    if default_button and defaults != 1:
        fault(f"{defaults} default buttons, not one")
    for button, key in (("Cancel", "Esc"), ("Help", "F1")):
        if button in descriptions and key not in descriptions[button]:
            fault(f"{button} does not say that {key} presses it")
    if severity is not None and severity not in icons:
        fault(f"the icon does not name the severity {severity!r} (icons: {icons})")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--host", required=True, help="kelmaris-host")
    parser.add_argument("--work", help="a folder for the run (kept); a private one by default")
    args = parser.parse_args()
    private = args.work is None
    if private:
        args.work = tempfile.mkdtemp(prefix="atspi-walk-")
    session = Session(args)
    try:
        wait_until(lambda: session.shown("dialog dialog-317"), 60, "dialog 317")
        check(session.window("Monitor Configuration/Selection Utility"), "dialog 317", paragraphs=(
            "Some display adapters include a utility which is used to select the type of "
            "monitor attached to your system.",
            "You may need to use this utility to configure your monitor before installing "
            "high-resolution display drivers.",
            "Select Help for information on when this utility must be used."))

        session.keys("Down", "Return")
        wait_until(lambda: session.shown("dialog dialog-316"), 60, "dialog 316")
        w316 = session.window("Monitor Configuration/Selection Utility Location")
        check(w316, "dialog 316", paragraphs=(
            "Enter the drive, directory, and full name of your display adapter monitor "
            "selection utility program.  If it is located on diskette, insert the diskette "
            "before selecting OK.",
            "After selecting OK, the utility program will start."))
        entries = entry_fields(w316)
        if not entries or entries[0].name != "Utility Location":
            faults.append("dialog 316: the entry field is not named by its group box "
                          f"({[e.name for e in entries]})")

        wait_until(lambda: entry_is_reset(w316), 60, "dialog 316's entry field at A:\\")
        session.xdo("type", "--delay", "20", "C:\\X.EXE")
        session.keys("Return")
        wait_until(lambda: session.shown("msgbox msgbox-1312"), 60, "the missing-program box")
        box = session.window("DOS SVGA Configuration Utility Not Found")
        check(box, "the box", paragraphs=("The file C:\\X.EXE does not exist.",),
              severity="Information")

        # The box gone and the entry field reset (A:\, the focus) before the next text: typed
        # sooner, the text would go to the box or be replaced by the reset.
        session.keys("Return")
        wait_until(lambda: not showing(box) and entry_is_reset(w316), 60,
                   "dialog 316 reset after the box")
        session.xdo("type", "--delay", "20", "C:\\UTIL\\MONSEL.EXE /T:3")
        session.keys("Return")
        wait_until(lambda: session.shown("choose choose-mode"), 180, "the mode list")
        check(session.window("Display mode"), "the mode list", default_button=False)
        session.keys("Return")
        status = session.host.wait(timeout=120)
        if status != 0:
            faults.append(f"kelmaris-host ended with {status}")
    finally:
        session.close()
    for line in faults:
        print("fault:", line)
    print(f"atspi_walk: {len(faults)} faults")
    if private and not faults:
        shutil.rmtree(args.work, ignore_errors=True)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
