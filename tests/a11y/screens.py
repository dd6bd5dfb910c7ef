"""Reads the running app over AT-SPI as a screen reader does and checks every screen against a table:
the controls a user can reach with their names, roles and states, where the focus is, the order Tab
visits them in, and that notices are announced. Keys go in through xdotool, as from a keyboard.

Started by run.sh inside a private session bus with its accessibility bus, Xvfb and the service."""

import argparse
import json
import os
import shutil
import subprocess
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402
import pyatspi  # noqa: E402

# A control a user can reach: these roles take the keyboard or are read as one.
CONTROL_ROLES = {
    pyatspi.ROLE_PUSH_BUTTON,
    pyatspi.ROLE_TEXT,
    pyatspi.ROLE_ENTRY,
    pyatspi.ROLE_COMBO_BOX,
    pyatspi.ROLE_CHECK_BOX,
    pyatspi.ROLE_LINK,
}


class Failure(Exception):
    pass


class Node:
    def __init__(self, accessible):
        self.accessible = accessible
        self.name = accessible.name or ""
        self.description = accessible.description or ""
        self.role = accessible.getRole()
        state = accessible.getState()
        self.states = {s for s in state.getStates()}

    def has(self, state):
        return state in self.states

    def labels(self):
        """The names of the labels this object is labelled by."""
        names = []
        for relation in self.accessible.getRelationSet():
            if relation.getRelationType() == pyatspi.RELATION_LABELLED_BY:
                for i in range(relation.getNTargets()):
                    target = relation.getTarget(i)
                    if target.getRole() == pyatspi.ROLE_LABEL:
                        names.append(target.name)
        return names

    def identity(self):
        """What a reader calls it: a combo box is named by its value and read with its label."""
        labels = self.labels()
        return labels[0] if self.role == pyatspi.ROLE_COMBO_BOX and labels else self.name

    def __str__(self):
        flags = "".join(
            letter
            for state, letter in (
                (pyatspi.STATE_FOCUSABLE, "f"),
                (pyatspi.STATE_FOCUSED, "F"),
                (pyatspi.STATE_SENSITIVE, "s"),
                (pyatspi.STATE_SHOWING, "v"),
            )
            if self.has(state)
        )
        text = f"{pyatspi.Accessible.getRoleName(self.accessible)} {self.name!r} [{flags}]"
        return text + (f" desc={self.description!r}" if self.description else "")


# Every bound on a wait is this many times what the step takes on an idle machine: the checks wait
# for states, and a busy machine only makes them wait longer.
PATIENCE = float(os.environ.get("WRENFAL_TEST_PATIENCE", "4"))


def patient(seconds):
    """The bound on a wait that takes `seconds` on an idle machine."""
    return seconds * PATIENCE


def pump(seconds):
    """Lets AT-SPI deliver events for a while (they arrive through GLib's main loop)."""
    context = GLib.MainContext.default()
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        while context.pending():
            context.iteration(False)
        time.sleep(0.01)


class Announcements:
    """What a screen reader hears without moving the focus: objects shown or renamed with a role it
    speaks on its own."""

    EVENTS = ("object:state-changed:showing", "object:property-change:accessible-name")

    def __init__(self):
        self.heard = []
        for event in self.EVENTS:
            pyatspi.Registry.registerEventListener(self.on_event, event)

    def on_event(self, event):
        try:
            source = event.source
            if event.type.startswith("object:state-changed") and not event.detail1:
                return
            self.heard.append((source.getRole(), source.name or ""))
        except GLib.Error:
            pass

    def clear(self):
        pump(0.05)
        self.heard.clear()

    def wait_for(self, text, timeout=5.0):
        end = time.monotonic() + patient(timeout)
        while time.monotonic() < end:
            pump(0.05)
            if any(role == pyatspi.ROLE_ALERT and name == text for role, name in self.heard):
                return
        raise Failure(f"no alert announced {text!r}; heard {self.heard}")


class App:
    def __init__(self, args, label, language=None, name=None, calls=False, service=None, env=None):
        self.args = args
        self.label = label
        home = os.path.join(args.work, label)
        shutil.rmtree(home, ignore_errors=True)
        data = os.path.join(home, "data")
        config = os.path.join(home, "config")
        library = os.path.join(data, "Wrenfal")
        os.makedirs(library)
        os.makedirs(config)
        if language:
            with open(os.path.join(config, "org.wrenfal.Wrenfal.ini"), "w", encoding="utf-8") as f:
                f.write(f"[General]\nwrenfal.language={language}\n")
        if name:
            with open(os.path.join(library, "profile.json"), "w", encoding="utf-8") as f:
                json.dump({"name": name}, f)
        if calls:
            shutil.copytree(args.fixture, os.path.join(library, "calls"))
        extra = env or {}
        env = dict(os.environ)
        env.update(
            QT_QPA_PLATFORM="xcb",
            QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1",
            HOME=home,
            XDG_DATA_HOME=data,
            XDG_CONFIG_HOME=config,
            XDG_CACHE_HOME=os.path.join(home, "cache"),
            WRENFAL_SERVER_URL=service or args.service,
        )
        env.update(extra)
        self.log = open(os.path.join(args.out, f"app-{label}.log"), "w", encoding="utf-8")
        self.process = subprocess.Popen([args.app], env=env, stdout=self.log, stderr=subprocess.STDOUT)
        self.root = self.find()

    def find(self):
        end = time.monotonic() + patient(15)
        while time.monotonic() < end:
            if self.process.poll() is not None:
                raise Failure(f"the app exited with {self.process.returncode}")
            desktop = pyatspi.Registry.getDesktop(0)
            for app in desktop:
                try:
                    if app is not None and app.get_process_id() == self.process.pid and app.childCount > 0:
                        return app
                except GLib.Error:
                    pass
            pump(0.1)
        raise Failure("the app never showed up on the accessibility bus")

    def nodes(self):
        """Every showing object of the window, in tree order (children first to last)."""
        found = []
        stack = [self.root]
        while stack:
            accessible = stack.pop()
            # A child can go away while the tree is walked (a screen being replaced).
            if accessible is None:
                continue
            try:
                node = Node(accessible)
                if accessible is not self.root and not node.has(pyatspi.STATE_SHOWING):
                    continue
                found.append(node)
                stack.extend(reversed([accessible[i] for i in range(accessible.childCount)]))
            except (GLib.Error, IndexError):
                continue
        return found

    def focused(self):
        focused = [n for n in self.nodes() if n.has(pyatspi.STATE_FOCUSED)]
        # A text's viewport says it is focused with the text: the control is the one that takes the focus.
        if len(focused) > 1:
            focused = [n for n in focused if n.has(pyatspi.STATE_FOCUSABLE)]
        return focused[0] if len(focused) == 1 else None

    def key(self, *keys):
        subprocess.run(["xdotool", "key", "--clearmodifiers", *keys], check=True)
        pump(0.15)

    def type(self, text):
        subprocess.run(["xdotool", "type", "--delay", "20", text], check=True)
        pump(0.15)

    def quit(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(5)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.log.close()


# One row per control the screen must show: name, role, states it must have, states it must not have.
# `focus` names the control holding the keyboard when the screen appears; `tab` lists the controls Tab
# visits from there, top first, until it comes round again.
def control(name, role=pyatspi.ROLE_PUSH_BUTTON, has=(), lacks=()):
    return {"name": name, "role": role, "has": set(has), "lacks": set(lacks)}


S = pyatspi
ENABLED = (S.STATE_FOCUSABLE, S.STATE_SENSITIVE)
DISABLED = (S.STATE_SENSITIVE,)

SCREENS = {
    "language": {
        "controls": [
            control("Wrenfal welcomes you", has=ENABLED),
            control("Wrenfal 欢迎你", has=ENABLED),
        ],
        "descriptions": {"Wrenfal welcomes you": "Tap anywhere to continue", "Wrenfal 欢迎你": "轻触屏幕任意位置继续"},
        "focus": "Wrenfal welcomes you",
        "tab": ["Wrenfal welcomes you", "Wrenfal 欢迎你"],
    },
    "name": {
        "controls": [
            control("What should I call you?", S.ROLE_TEXT, has=ENABLED),
            control("Save", lacks=DISABLED),
        ],
        "labelled": ["What should I call you?"],
        "focus": "What should I call you?",
        "tab": ["What should I call you?"],
    },
    "name typed": {
        "controls": [
            control("What should I call you?", S.ROLE_TEXT, has=ENABLED),
            control("Save", has=ENABLED),
        ],
        "focus": "What should I call you?",
        "tab": ["What should I call you?", "Save"],
    },
    "intro": {
        "controls": [control("Skip", has=ENABLED)],
        "texts": ["I’m here to help you know yourself.", "What do you believe? Why?"],
        "focus": "I’m here to help you know yourself.",
        "tab": ["I’m here to help you know yourself.", "Skip"],
    },
    "welcome": {
        "controls": [control("Settings", has=ENABLED), control("New story", has=ENABLED)],
        "focus": "New story",
        "tab": ["Settings", "New story"],
    },
    "welcome offline": {
        "controls": [control("Settings", has=ENABLED), control("Reconnect", has=ENABLED)],
        "alerts": ["Can’t reach Wrenfal. Check your connection and try again."],
        "focus": "Reconnect",
        "tab": ["Settings", "Reconnect"],
    },
    "settings": {
        "controls": [
            control("Close settings", has=ENABLED),
            control("Name", S.ROLE_TEXT, has=ENABLED),
            control("Save", lacks=DISABLED),
            control("Voice", S.ROLE_COMBO_BOX, has=ENABLED),
            control("Microphone", S.ROLE_COMBO_BOX, has=ENABLED),
            control("Display language", S.ROLE_COMBO_BOX, has=ENABLED),
            control("Export all insights", has=ENABLED),
            control("Export all transcripts", has=ENABLED),
        ],
        "labelled": ["Name", "Voice", "Microphone", "Display language"],
        "focus": "Close settings",
        "tab": [
            "Close settings",
            "Name",
            "Voice",
            "Microphone",
            "Display language",
            "Export all insights",
            "Export all transcripts",
        ],
    },
    "settings offline": {
        "controls": [
            control("Close settings", has=ENABLED),
            control("Name", S.ROLE_TEXT, has=ENABLED),
            control("Microphone", S.ROLE_COMBO_BOX, has=ENABLED),
            control("Display language", S.ROLE_COMBO_BOX, has=ENABLED),
        ],
        "alerts": ["Could not load voices"],
        "labelled": ["Name", "Microphone", "Display language"],
        "focus": "Close settings",
        "tab": [
            "Close settings",
            "Name",
            "Microphone",
            "Display language",
            "Export all insights",
            "Export all transcripts",
        ],
    },
    "garden": {
        "controls": [
            control("Settings", has=ENABLED),
            control("Ada", has=ENABLED),
            control("End previous conversation", has=ENABLED),
            control("Resume conversation", has=ENABLED),
        ],
        "named timeline": True,
        "focus": "Ada",
        "tab": ["Settings", "Ada", "Tree", "1/10 09:00", "End previous conversation", "Resume conversation"],
    },
    "reading": {
        "controls": [
            control("Close insight", has=ENABLED),
            control("Transcript", has=ENABLED),
            control("Delete this conversation", has=ENABLED),
        ],
        "lacks": ["Ada"],
    },
    "transcript": {
        "controls": [
            control("Close transcript", has=ENABLED),
            control("Transcript", S.ROLE_TEXT, has=ENABLED),
            control("Delete this conversation", has=ENABLED),
        ],
        "lacks": ["Ada"],
        "focus": "Transcript",
    },
    # Cancel holds the focus, so Return alone deletes nothing.
    "delete question": {
        "controls": [control("Cancel", has=ENABLED), control("Delete", has=ENABLED)],
        "texts": ["Delete the conversation of"],
        "focus": "Cancel",
    },
}


def state_name(state):
    return state.value_nick if hasattr(state, "value_nick") else str(state)


def describe(nodes):
    return "\n".join(f"    {node}" for node in nodes)


def check_screen(app, screen, focus=None):
    """Checks the table's rows for `screen` against what the bus shows now; returns the problems."""
    want = SCREENS[screen]
    nodes = app.nodes()
    problems = []
    by_name = {}
    for node in nodes:
        by_name.setdefault(node.identity(), []).append(node)
    for row in want.get("controls", []):
        matches = [n for n in by_name.get(row["name"], []) if n.role == row["role"]]
        if not matches:
            problems.append(f"no {Atspi.role_get_name(row['role'])} named {row['name']!r}")
            continue
        node = matches[0]
        missing = [state_name(s) for s in row["has"] if not node.has(s)]
        extra = [state_name(s) for s in row["lacks"] if node.has(s)]
        if missing or extra:
            problems.append(f"{row['name']!r}: lacks {missing}, should lack {extra}")
    for name, description in want.get("descriptions", {}).items():
        if not any(n.description == description for n in by_name.get(name, [])):
            problems.append(f"{name!r} is not described as {description!r}")
    for name in want.get("labelled", []):
        if not any(name in node.labels() for node in by_name.get(name, [])):
            problems.append(f"{name!r} is not labelled by a label {name!r}")
    for text in want.get("texts", {}):
        if not any(text in n.name or text in n.description for n in nodes):
            problems.append(f"the words {text!r} are not exposed")
    for text in want.get("alerts", []):
        if not any(n.role == pyatspi.ROLE_ALERT for n in by_name.get(text, [])):
            problems.append(f"notice {text!r} is not an alert")
    for name in want.get("lacks", []):
        if by_name.get(name):
            problems.append(f"{name!r} is exposed though hidden")
    if want.get("named timeline"):
        points = [n for n in nodes if n.role == pyatspi.ROLE_PUSH_BUTTON and any(c.isdigit() for c in n.name)]
        if not points:
            problems.append("no timeline point is exposed with its date")
    # Everywhere: a control the keyboard or a reader can land on has words.
    for node in nodes:
        if node.role in CONTROL_ROLES and not node.name.strip():
            problems.append(f"an unnamed {Atspi.role_get_name(node.role)} is showing")
    focused = app.focused()
    focus = focus or want.get("focus")
    if focused is None or not focused.name.strip():
        problems.append(f"the focus is on {focused or 'nothing'}, not on a named control")
    elif focus and focused.identity() != focus:
        problems.append(f"the focus is on {focused.identity()!r}, not on {focus!r}")
    if problems:
        problems.append("what the bus shows:\n" + describe(nodes))
    return problems


def tab_order(app, count):
    """The names the focus visits on `count` Tab presses, starting where it is."""
    visited = []
    before = app.focused()
    for _ in range(count):
        app.key("Tab")
        # A loaded machine may take a moment to move the focus.
        end = time.monotonic() + patient(3)
        focused = app.focused()
        while time.monotonic() < end and (focused is None or (before and focused.identity() == before.identity())):
            pump(0.05)
            focused = app.focused()
        visited.append(focused.identity() if focused else None)
        before = focused
    return visited


def check_tab(app, screen):
    want = SCREENS[screen].get("tab")
    if not want:
        return []
    start = app.focused()
    visited = tab_order(app, len(want))
    # The cycle comes back to the start: the order is the table's, rotated to where the focus began.
    if start is None or start.identity() not in want:
        return [f"Tab starts from {start}, which is not in {want}"]
    at = want.index(start.identity())
    expected = want[at + 1 :] + want[: at + 1]
    return [] if visited == expected else [f"Tab visits {visited}, not {expected}"]


def tab_to(app, name, limit=16):
    """Tabs until the focus is on `name`; returns the problems."""
    visited = []
    for _ in range(limit):
        focused = app.focused()
        if focused is not None and focused.identity() == name:
            return []
        visited.append(focused.identity() if focused else None)
        tab_order(app, 1)
    return [f"Tab never reaches {name!r}: {visited}"]


def wait_gone(app, name, timeout=5.0):
    """Waits until no control named `name` shows; returns the problems."""
    end = time.monotonic() + patient(timeout)
    while time.monotonic() < end:
        if not any(n.identity() == name for n in app.nodes()):
            return []
        pump(0.1)
    return [f"{name!r} still shows"]


def wait_screen(app, screen, focus=None, timeout=8.0):
    """Waits until the screen shows as the table says (a loaded machine may take a while to settle the
    focus or fill the screen); returns the problems seen last."""
    first = SCREENS[screen]["controls"][0]["name"]
    end = time.monotonic() + patient(timeout)
    while time.monotonic() < end:
        if any(n.identity() == first for n in app.nodes()):
            pump(0.3)
            problems = check_screen(app, screen, focus)
            if not problems:
                return []
        pump(0.1)
    return [f"the {screen} screen never showed as it should"] + check_screen(app, screen, focus)


class Report:
    def __init__(self):
        self.passed = 0
        self.failed = 0

    def step(self, label, problems):
        if problems:
            self.failed += 1
            print(f"not ok - {label}")
            for problem in problems:
                print("  " + problem.replace("\n", "\n  "))
        else:
            self.passed += 1
            print(f"ok - {label}")
        sys.stdout.flush()


def first_start(args, report, heard):
    """Language, name, intro and welcome, by keyboard only, as a first start walks through them."""
    app = App(args, "first-start")
    try:
        report.step("language screen", wait_screen(app, "language"))
        report.step("language screen: Tab order", check_tab(app, "language"))
        # Tab has come round to English: Return picks it whatever the greeting shows.
        app.key("Return")
        report.step("name screen", wait_screen(app, "name"))
        app.type("Ada")
        report.step("name screen, a name typed", check_screen(app, "name typed"))
        report.step("name screen: Tab order", check_tab(app, "name typed"))
        app.key("Return")
        report.step("intro screen", wait_screen(app, "intro"))
        report.step("intro screen: Tab order", check_tab(app, "intro"))
        app.key("Tab", "space")
        report.step("welcome screen", wait_screen(app, "welcome"))
        report.step("welcome screen: Tab order", check_tab(app, "welcome"))
        heard.clear()
        app.key("Return")
        problems = []
        try:
            heard.wait_for("No microphone found")
        except Failure as failure:
            problems.append(str(failure))
        report.step("welcome screen: talking without a microphone is announced", problems)
    finally:
        app.quit()


def offline(args, report, heard):
    """A saved user whose service refuses: the offline notice, settings without voices, Escape."""
    heard.clear()
    app = App(args, "offline", language="en", name="Ada", service="http://127.0.0.1:9")
    try:
        problems = wait_screen(app, "welcome offline")
        try:
            heard.wait_for("Can’t reach Wrenfal. Check your connection and try again.")
        except Failure as failure:
            problems.append(str(failure))
        report.step("offline welcome: the notice is announced", problems)
        report.step("offline welcome: Tab order", check_tab(app, "welcome offline"))
        heard.clear()
        app.key("Tab", "Return")
        problems = wait_screen(app, "settings offline")
        try:
            heard.wait_for("Could not load voices")
        except Failure as failure:
            problems.append(str(failure))
        report.step("settings without voices: the status is announced", problems)
        report.step("settings without voices: Tab order", check_tab(app, "settings offline"))
        app.key("Escape")
        report.step("Escape closes the settings", wait_screen(app, "welcome offline", focus="Settings"))
    finally:
        app.quit()


def garden(args, report, heard):
    """A library with a finished and an unfinished conversation: the garden, a reading, the settings."""
    app = App(args, "garden", language="en", name="Ada", calls=True)
    try:
        report.step("garden screen", wait_screen(app, "garden"))
        report.step("garden screen: Tab order", check_tab(app, "garden"))
        # Back from the branch name to the button in the corner above it, and into the settings.
        app.key("shift+Tab", "Return")
        report.step("settings screen", wait_screen(app, "settings"))
        report.step("settings screen: Tab order", check_tab(app, "settings"))
        app.key("Escape")
        report.step("Escape closes the settings over the garden", wait_screen(app, "garden", focus="Settings"))
        app.key("Tab", "Tab", "Tab", "Return")
        report.step("reading view", wait_screen(app, "reading"))
        problems = tab_to(app, "Transcript")
        if not problems:
            app.key("Return")
            problems = wait_screen(app, "transcript")
        report.step("the transcript, opened by keyboard", problems)
        problems = tab_to(app, "Delete this conversation")
        if not problems:
            app.key("Return")
            problems = wait_screen(app, "delete question")
        report.step("delete asks first, with the focus on Cancel", problems)
        app.key("Escape")
        problems = wait_gone(app, "Cancel") + wait_screen(app, "transcript", focus="Delete this conversation")
        report.step("Escape leaves the conversation and the transcript as they were", problems)
    finally:
        app.quit()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", required=True)
    parser.add_argument("--service", required=True)
    parser.add_argument("--fixture", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--out", required=True)
    args = parser.parse_args()

    heard = Announcements()
    report = Report()
    for scenario in (first_start, offline, garden):
        try:
            scenario(args, report, heard)
        except Failure as failure:
            report.step(scenario.__name__, [str(failure)])
    print(f"{report.passed} passed, {report.failed} failed")
    return 1 if report.failed else 0


if __name__ == "__main__":
    sys.exit(main())
