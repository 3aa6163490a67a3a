#!/usr/bin/env python3
"""The program as a person uses it: scripts/run starts the built `moniteur`
against the stand-in on a private X display with a window manager, and real
mouse and keyboard events (XTest) drive it: the small "Moniteur" window's
menu (by mouse and by keyboard), the login dialog (its address checked with
the history list dropped down and the stand-in stopped, the wait ended by
Escape and by "Annuler"; Enter in the address box checking it and logging
nobody in, also with the history list down and with Escape 100 ms into a
slow check, which it ends at once; a groups call cancelled, said and asked
again; the whole login typed ahead of a stand-in slow by 1 s a call, at
150 and at 40 ms a key, and of one slow by 0.3 s, reaching it as typed), the trace console's "Trace" menu (opened after one
"Annuler" with the stand-in stopped), its fourteen tabs, its menus and
drop-downs, a change cancelled with the stand-in stopped (the status line
then saying the server may still make it), a right-click menu, a call to
the hung stand-in ended by the progress window's close button, the profiler,
the automation window (its services check ended by one "Annuler" while the
stand-in trickles it, its automatic refresh stopped by "Annuler" while the
stand-in hangs, ten "Notifier" clicks during its refresh all sent, a refusal of 10 MB in its status line), the keyboard alone
(F10 and Alt+T for the "Trace" menu, the drop-downs' keys, Shift+F10 in a
list), the "Trace" menu after a failed opening, empty replies on three
tabs (the rows kept or emptied as after any refusal), the program logged
out once the stand-in has forgotten the session (the console emptied, the
profiler closed, the automation window saying so, F5 in the console sending
nothing), the console closed by Alt+F4 right after F5, its call answered by
a body without end (the program lives on), and "Quitter". What is checked is what the screen shows: the mapped windows, their
sizes and the pixels of the menus and lists. A screenshot per step is written
to the artefacts folder.

Exit codes: 0 passed, 1 failed, 77 skipped (no X server could start; under
CI=true that fails instead)."""

import argparse
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import traceback
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desktop import Desktop, DesktopError, wait_for  # noqa: E402

ROOT = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", ".."))
SKIP = 77

# Each tab of the trace console, the call its refresh makes and how many
# lines (rows, with the column titles where the list has them) the stand-in's
# demo content gives it at least.
TABS = [
    ("Msgs", "trace.refreshtrace", 5),
    ("SQL", "trace.refreshtrace", 3),
    ("Instances", "trace.instances", 3),
    ("Explorer", "trace.instances", 2),
    ("Sessions", "trace.databasesessions", 4),
    ("Transactions", "trace.transactions", 2),
    ("Bases de données", "trace.databases", 2),
    ("Threads", "trace.threads", 5),
    ("Dump", "trace.dump", 7),
    ("Server Sessions", "trace.serversessions", 4),
    ("Droits", "trace.rights", 8),
    ("Criticals", "trace.criticals", 4),
    ("Exceptions", "trace.exceptions", 3),
    ("Code stats", "trace.codestats", 10),
]

# The right-click menus of the tabs and the entries they show on a row, in
# screen order: E enabled, D disabled, S a separator.
CONTEXT_MENUS = {
    "Bases de données": ("pmPrepQuery", "E"),
    "Server Sessions": ("pmServerSessions", "E E E D"),
    "Droits": ("pmRights", "E D D D"),
    "Exceptions": ("pmExceptions", "E D"),
}


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


class Session:
    def __init__(self, args, work):
        self.args = args
        self.work = work
        self.artefacts = args.artefacts
        self.desktop = Desktop(os.path.join(work, "x"), 1600, 1200)
        self.run = None
        self.pid = None
        self.step = 0
        self.demo = os.path.join(work, "demo")

    # ------------------------------------------------------------ plumbing

    def shot(self, name):
        self.step += 1
        path = os.path.join(self.artefacts, "%02d-%s.png" % (self.step, name))
        self.desktop.grab().save_png(path)
        print("screenshot", path, flush=True)

    def entries(self):
        """The requests the stand-in received, in order, as logged."""
        path = os.path.join(self.demo, "requests.jsonl")
        entries = []
        if os.path.exists(path):
            with open(path, encoding="utf-8") as f:
                for line in f:
                    try:
                        entries.append(json.loads(line))
                    except ValueError:
                        pass  # a line being written
        return entries

    def log(self):
        """The methods the stand-in received, in order."""
        return [e.get("method") for e in self.entries()]

    def commands(self, command):
        """How many inter-process requests of the automation command the
        stand-in received."""
        return sum(1 for e in self.entries() if e.get("transport") == "ipc-tcp" and e.get("command") == command)

    def server_pid(self):
        """The stand-in, a child of scripts/run."""
        with open("/proc/%d/task/%d/children" % (self.run.pid, self.run.pid)) as f:
            children = f.read().split()
        for child in children:
            try:
                with open("/proc/%s/cmdline" % child, "rb") as f:
                    if b"testserver.py" in f.read():
                        return int(child)
            except OSError:
                pass
        raise Failure("the stand-in is not found among the children of scripts/run")

    def new_windows(self, known):
        return [w for w in self.desktop.windows(self.pid) if not w["popup"] and w["id"] not in known]

    def wait_call(self, method, since, timeout=30):
        wait_for('the stand-in to receive "%s"' % method, lambda: method in self.log()[since:], timeout)

    def wait_quiet(self, window, quiet=0.8, timeout=30):
        """Waits until the stand-in has had no call and the window's pixels
        have not changed for `quiet` seconds: the program drops input while
        a call runs, so a person waits for the window to settle."""
        deadline = time.monotonic() + timeout
        calls, image = len(self.log()), self.desktop.grab(window)
        since = time.monotonic()
        while time.monotonic() - since < quiet:
            if time.monotonic() > deadline:
                raise Failure("the program did not settle within %d s" % timeout)
            time.sleep(0.1)
            now_calls, now_image = len(self.log()), self.desktop.grab(window)
            if now_calls != calls or now_image.changed(image):
                calls, image = now_calls, now_image
                since = time.monotonic()

    def program_pid(self):
        try:
            with open("/proc/%d/task/%d/children" % (self.run.pid, self.run.pid)) as f:
                children = f.read().split()
        except OSError:
            return None
        for child in children:
            try:
                with open("/proc/%s/comm" % child) as f:
                    if f.read().strip() == "moniteur":
                        return int(child)
            except OSError:
                pass
        return None

    def window(self, prefix, timeout=30):
        return wait_for('the window "%s"' % prefix, lambda: self.desktop.window_named(self.pid, prefix), timeout)

    def new_popup(self, before, timeout=20):
        """The menu window that opened after `before` (the ids then open),
        once its size is stable and it is painted."""
        def probe():
            fresh = [w for w in self.desktop.popups(self.pid) if w["id"] not in before]
            return fresh[-1] if fresh else None
        menu = wait_for("a menu window to open", probe, timeout)

        def painted():
            current = [w for w in self.desktop.popups(self.pid) if w["id"] == menu["id"]]
            if not current:
                return None
            w = current[0]
            entries = menu_entries(self.desktop.grab(w))
            return (w, entries) if entries and (w["width"], w["height"]) == (menu["width"], menu["height"]) else None
        w, _ = wait_for("the menu to be painted", painted, timeout)
        time.sleep(0.2)  # one more frame: the entries are read once stable
        return w, menu_entries(self.desktop.grab(w))

    def popup_ids(self):
        return {w["id"] for w in self.desktop.popups(self.pid)}

    def close_menus(self):
        for _ in range(3):
            if not self.desktop.popups(self.pid):
                return
            self.desktop.key("Escape")
            time.sleep(0.2)
        wait_for("the menus to close", lambda: not self.desktop.popups(self.pid), 10)

    def activate(self, window):
        """Waits until the window manager has given the window the keyboard,
        asking it to when it has not."""
        def active():
            out = self.desktop.run("xdotool", "getactivewindow", check=False).strip()
            return out == str(window["id"])
        if not active():
            self.desktop.run("xdotool", "windowactivate", str(window["id"]), check=False)
        wait_for("the window to take the keyboard", active, 15)

    # ------------------------------------------------------------ steps

    def start(self):
        try:
            self.desktop.start()
        except (DesktopError, OSError) as e:
            raise DesktopError("no X server: %s" % e)
        home = os.path.join(self.work, "home")
        runtime = os.path.join(self.work, "runtime")
        for d in (home, runtime):
            os.makedirs(d, mode=0o700, exist_ok=True)
        env = dict(self.desktop.env, BUILD_DIR=self.args.build_dir, MONITEUR_DEMO_DIR=self.demo, HOME=home,
                   XDG_CONFIG_HOME=os.path.join(home, ".config"), XDG_RUNTIME_DIR=runtime,
                   QT_QPA_PLATFORM="xcb", LANG="C.UTF-8",
                   MONITEUR_DEMO_REQUEST_LOG=os.path.join(self.demo, "requests.jsonl"))
        env.pop("MONITEUR_SID_KEY_FILE", None)
        env.pop("MONITEUR_TEMP_DIR", None)
        self.run_log = open(os.path.join(self.work, "run.log"), "wb")
        self.run = subprocess.Popen([os.path.join(ROOT, "scripts", "run"), "--no-build"], env=env, cwd=ROOT,
                                    stdout=self.run_log, stderr=subprocess.STDOUT, start_new_session=True)
        self.pid = wait_for("the program to start", lambda: self.run.poll() is None and self.program_pid() or
                            (self.run.poll() is not None and -1), 60)
        check(self.pid != -1, "scripts/run ended before the program started")

    def tray_menu(self, expected, name):
        """Opens the small window's menu; checks its entries' states."""
        small = self.window("Moniteur")
        before = self.popup_ids()
        self.desktop.click(small["x"] + small["width"] // 2, small["y"] + small["height"] // 2)
        menu, entries = self.new_popup(before)
        self.shot(name)
        check_menu(entries, expected, "the small window's menu")
        check_widths(entries, ["Authentification", "Trace", "Profiler", "Automate", "Quitter"])
        return menu, [e for e in entries if e["kind"] != "S"]

    def choose(self, menu, item):
        self.desktop.click(menu["x"] + (item["left"] + item["right"]) // 2, menu["y"] + item["y"])

    def login(self):
        menu, items = self.tray_menu("E S D D D S E", "menu-before-login")
        self.choose(menu, items[0])
        dialog = self.window("Authentification")
        wait_for("the menu to close", lambda: not self.desktop.popups(self.pid), 10)
        self.activate(dialog)
        self.shot("login-dialog")
        self.history_on_frozen_server(dialog)
        self.enter_checks_the_address(dialog)
        self.enter_with_the_list_down_and_escape_at_once(dialog)
        self.groups_cancelled(dialog)
        self.login_typed_ahead_of_a_slow_server(dialog)
        self.login_typed_ahead(dialog)

    def enter_checks_the_address(self, dialog):
        """Enter in the address box checks the address and nothing else:
        "Connexion", which the check enables, is not pressed, so no
        "info.login" goes. The address is the stand-in's with a "/" after
        it, which no history entry begins with: no list is dropped down."""
        self.desktop.key("slash")
        wait_for("the history list to close up", lambda: not self.desktop.popups(self.pid), 10)
        since = len(self.log())
        self.desktop.key("Return")
        self.wait_call("portal.showlogin", since)
        self.wait_quiet(dialog)
        self.shot("login-enter-checked")
        check("info.login" not in self.log()[since:],
              "Enter in the address box sent %s" % " ".join(m or "?" for m in self.log()[since:]))
        check(self.desktop.window_named(self.pid, "Authentification"), "the login dialog closed after Enter")

    def enter_with_the_list_down_and_escape_at_once(self, dialog):
        """The address without its "/": its history entry drops down. Enter
        checks it all the same, against a stand-in that takes 1.5 s to
        answer, and Escape 100 ms later ends the check at once, before any
        progress window, without closing the dialog once the call is over.
        Enter once more checks the address, answered now."""
        self.activate(dialog)
        before = self.popup_ids()
        self.desktop.key("BackSpace")
        self.new_popup_window(before, "the history list to drop down")
        self.shot("login-list-down-before-enter")
        self.inject({"method": "info.configuration", "kind": "delay", "seconds": 1.5})
        known = {w["id"] for w in self.desktop.windows(self.pid)}
        since = len(self.log())
        self.desktop.run("xdotool", "key", "--delay", "100", "Return", "Escape")
        self.wait_call("info.configuration", since)
        # Past the check's 1.5 s: no progress window came, the dialog stays.
        until = time.monotonic() + 2.5
        while time.monotonic() < until:
            check(not self.new_windows(known), "a window came up after Escape 100 ms into the check")
            time.sleep(0.1)
        self.shot("login-escape-at-once")
        check(not self.desktop.popups(self.pid), "the history list stayed down after Enter")
        check(self.desktop.window_named(self.pid, "Authentification"), "the Escape closed the dialog after the call")
        check("portal.showlogin" not in self.log()[since:], "the check went on after Escape")
        since = len(self.log())
        self.desktop.key("Return")
        self.wait_call("portal.showlogin", since)
        self.wait_quiet(dialog)

    def groups_cancelled(self, dialog):
        """The user name left with the stand-in stopped: the groups' progress
        window comes and Escape ends it; the dialog says under its fields
        that the groups were not read. Left again once the stand-in runs,
        the name has its groups asked again. The name is then emptied."""
        self.activate(dialog)
        # The user name is three steps from the address, past the two lists.
        self.desktop.key("Tab", "Tab", "Tab")
        self.desktop.type("admin")
        message = (dialog["x"] + 12, dialog["y"] + 228, 368, 80)
        blank = self.desktop.grab(message)
        known = {w["id"] for w in self.desktop.windows(self.pid)}
        server = self.server_pid()
        freeze(server)
        try:
            self.desktop.key("Tab")
            progress = wait_for("the progress window of the groups call", lambda: self.new_windows(known), 10)[0]
            time.sleep(0.3)
            self.shot("login-groups-frozen")
            self.desktop.key("Escape")
            wait_for("the progress window to close after Escape", lambda: self.unmapped(progress), 3, 0.02)
        finally:
            os.kill(server, signal.SIGCONT)
        self.wait_quiet(dialog)
        self.shot("login-groups-cancelled")
        check(self.desktop.grab(message).changed(blank), "nothing under the fields says the groups were not read")
        asked = self.log().count("info.usergroups")
        self.desktop.key("shift+Tab", "Tab")
        wait_for("the groups to be asked again", lambda: self.log().count("info.usergroups") > asked, 10)
        self.wait_quiet(dialog)
        self.shot("login-groups-asked-again")
        check(not self.desktop.grab(message).changed(blank), "the note stayed once the groups were read")
        self.desktop.key("shift+Tab", "ctrl+a", "BackSpace")

    def login_typed_ahead_of_a_slow_server(self, dialog):
        """The address typed again and the whole login typed in one go, at
        150 ms a key and then at 40 ms, against a stand-in that takes a
        second a call: the progress window comes up and takes the keyboard
        time and again while the keys go on, and what was typed reaches the
        fields it was typed for (no Space or Enter presses "Annuler"). The
        stand-in receives the user's groups and the login as typed; it knows
        no "durand" and refuses, and its error box is closed by its title
        bar's button. The address is then checked again with a "/" after it,
        as the next step expects."""
        address = self.address()
        for pace in (150, 40):
            self.activate(dialog)
            self.desktop.click(dialog["x"] + 260, dialog["y"] + 18)  # the address box
            before = self.popup_ids()
            self.desktop.key("ctrl+a")
            self.desktop.type(address)
            self.new_popup_window(before, "the history list to drop down")
            known = {w["id"] for w in self.desktop.windows(self.pid)}
            self.inject({"kind": "delay", "seconds": 1.0, "count": -1})
            since = len(self.log())
            progress_seen = False
            try:
                typist = subprocess.Popen(["xdotool", "key", "--delay", str(pace), "Tab", "Tab", "Tab", *"durand",
                                           "Tab", *"motpasse", "Return"], env=self.desktop.env)
                while typist.poll() is None:
                    progress_seen = progress_seen or any((w["width"], w["height"]) == (360, 112)
                                                         for w in self.new_windows(known))
                    time.sleep(0.05)
                self.wait_call("info.login", since)
            finally:
                self.clear_faults()

            def error_box():
                boxes = [w for w in self.new_windows(known) if (w["width"], w["height"]) != (360, 112)]
                return boxes[0] if boxes else None
            box = wait_for("the error box of the refused login", error_box, 15)
            time.sleep(0.3)
            self.shot("login-slow-%dms-refused" % pace)
            self.close_by_title_bar(box)
            wait_for("the error box to close", lambda: not error_box(), 10)
            entries = self.entries()[since:]
            methods = [e.get("method") for e in entries]
            # The second time the user name is the one whose groups the
            # dialog already asked for: it does not ask again.
            expected = ["info.configuration", "portal.showlogin"] + (["info.usergroups"] if pace == 150 else []) + \
                ["info.login"]
            check(methods == expected,
                  "the login typed at %d ms a key made the calls %s" % (pace, " ".join(m or "?" for m in methods)))
            check(progress_seen, "no progress window came while typing at %d ms a key" % pace)
            login = json.loads(next(e for e in entries if e.get("method") == "info.login")["body"])
            groups = [json.loads(e["body"])["username"] for e in entries if e.get("method") == "info.usergroups"]
            check((login["username"], login["password"]) == ("durand", "motpasse") and groups in ([], ["durand"]),
                  "at %d ms a key the stand-in received the login as %s/%s (groups of %s), not durand/motpasse"
                  % (pace, login["username"], login["password"], groups))
            self.wait_quiet(dialog)
        # Back to the state the next step starts from: the address with a "/"
        # after it, checked by Enter.
        self.activate(dialog)
        self.desktop.click(dialog["x"] + 260, dialog["y"] + 18)
        self.desktop.key("ctrl+a")
        self.desktop.type(address + "/")
        wait_for("the history list to close up", lambda: not self.desktop.popups(self.pid), 10)
        since = len(self.log())
        self.desktop.key("Return")
        self.wait_call("portal.showlogin", since)
        self.wait_quiet(dialog)

    def login_typed_ahead(self, dialog):
        """Another address and the whole login typed in one go at a normal pace
        against a stand-in that takes 0.3 s a call, less than the wait before
        the progress window shows: the keys typed while the address is
        checked reach the fields they were typed for, so the stand-in
        receives the user's groups and the login as typed."""
        # The address without its "/": one not checked yet. Its history entry
        # drops down, as it does for a person who types it.
        before = self.popup_ids()
        self.desktop.key("BackSpace")
        self.new_popup_window(before, "the history list to drop down")
        self.inject({"kind": "delay", "seconds": 0.3, "count": -1})
        since = len(self.log())
        try:
            # The user name is three steps from the address, past the two
            # lists.
            self.desktop.run("xdotool", "key", "--delay", "100", "Tab", "Tab", "Tab", *"dupont", "Tab", *"secret",
                             "Return")
            self.wait_call("info.context", since)
        finally:
            self.clear_faults()
        entries = self.entries()[since:]
        methods = [e.get("method") for e in entries]
        check(methods[:5] == ["info.configuration", "portal.showlogin", "info.usergroups", "info.login", "info.context"],
              "the login typed ahead made the calls %s" % " ".join(m or "?" for m in methods))
        login = json.loads(next(e for e in entries if e.get("method") == "info.login")["body"])
        groups = json.loads(next(e for e in entries if e.get("method") == "info.usergroups")["body"])
        check((login["username"], login["password"], groups["username"]) == ("dupont", "secret", "dupont"),
              "the stand-in received the login as %s/%s (groups of %s), not dupont/secret"
              % (login["username"], login["password"], groups["username"]))

    def clear_faults(self):
        with open(os.path.join(self.demo, "testserver.out"), encoding="utf-8") as f:
            port = int(f.read().split("http=", 1)[1].split()[0])
        request = urllib.request.Request("http://127.0.0.1:%d/_control/faults" % port, method="DELETE")
        urllib.request.urlopen(request, timeout=10).read()

    def address(self):
        with open(os.path.join(self.demo, "testserver.out"), encoding="utf-8") as f:
            return "http://127.0.0.1:%d/app" % int(f.read().split("http=", 1)[1].split()[0])

    def history_on_frozen_server(self, dialog):
        """The address typed again over itself: its history entry drops down
        under the box. With the stand-in stopped, Tab starts the address
        check: the progress window comes, the list gone, and Escape ends the
        wait within a second; the same again with a click on "Annuler". The
        address is typed once more, the list dropped down, for the login."""
        address = self.address()
        for how in ("escape", "annuler"):
            self.activate(dialog)
            known = {w["id"] for w in self.desktop.windows(self.pid)}
            before = self.popup_ids()
            self.desktop.key("ctrl+a")
            self.desktop.type(address)
            self.new_popup_window(before, "the history list to drop down")
            self.shot("login-history-dropped-" + how)
            server = self.server_pid()
            freeze(server)
            try:
                self.desktop.key("Tab")
                progress = wait_for("the progress window of the address check", lambda: self.new_windows(known), 10)[0]
                time.sleep(0.3)
                self.shot("login-frozen-progress-" + how)
                check(not self.desktop.popups(self.pid), "the history list is still open over the progress window")
                started = time.monotonic()
                if how == "escape":
                    self.desktop.key("Escape")
                else:
                    self.desktop.click(progress["x"] + 308, progress["y"] + 88)
                wait_for("the progress window to close after %s" % how, lambda: self.unmapped(progress), 3, 0.02)
                took = time.monotonic() - started
                check(took < 1.0, "the progress window closed %.1f s after %s" % (took, how))
                self.shot("login-frozen-cancelled-" + how)
            finally:
                os.kill(server, signal.SIGCONT)
            self.wait_quiet(dialog)
            # Back to the address box.
            self.desktop.key("shift+Tab")
        before = self.popup_ids()
        self.desktop.key("ctrl+a")
        self.desktop.type(address)
        self.new_popup_window(before, "the history list to drop down")

    def unmapped(self, window):
        return "IsViewable" not in self.desktop.run("xwininfo", "-id", str(window["id"]), check=False)

    def new_popup_window(self, before, what):
        return wait_for(what, lambda: [w for w in self.desktop.popups(self.pid) if w["id"] not in before], 10)[0]

    def trace_console(self):
        trace = self.window("Traces")
        # Wide enough for the fourteen tabs side by side, and in the middle
        # band of the screen: the small window keeps its corner in view.
        width = self.desktop.width - 100
        self.desktop.run("xdotool", "windowsize", str(trace["id"]), str(width), "600")
        self.desktop.run("xdotool", "windowmove", str(trace["id"]), "50", "300")
        trace = wait_for("the console to be resized and moved",
                         lambda: (lambda w: w if w and w["width"] == width and 290 <= w["y"] <= 340 else None)(
                             self.desktop.window_named(self.pid, "Traces")), 20)
        self.activate(trace)
        time.sleep(0.5)
        self.shot("trace-console")
        self.trace = trace
        self.find_bars()

    def find_bars(self):
        """The menu bar's "Trace", the toolbar (through its search box, the
        one wide white field) and the tab row, found on the screen."""
        t = self.trace
        image = self.desktop.grab(t)
        lines = image.crop(0, 0, t["width"], 200).lines(min_height=5, ink_below=110)
        check(lines, "the console shows no menu bar")
        self.menu_bar = lines[0]
        # The search box: the first row with a white run over 100 pixels.
        box = None
        for y in range(self.menu_bar[1] + 1, min(200, image.height)):
            row = image.rows[y]
            run = 0
            for x in range(image.width):
                if row[4 * x:4 * x + 3] == b"\xff\xff\xff":
                    run += 1
                    if run >= 100:
                        box = (x - run + 1, y)
                        break
                else:
                    run = 0
            if box:
                break
        check(box, "the console shows no search box in its toolbar")
        top = box[1]
        bottom = top
        while bottom + 1 < image.height and image.pixel(box[0] + 50, bottom + 1) == (255, 255, 255):
            bottom += 1
        # The buttons stand at fixed places before the box (its inside starts
        # a frame's width after its left); the drop-down arrows are their
        # right twelve pixels.
        self.toolbar_y = (top + bottom) // 2
        origin = box[0] - 1 - 213
        self.refresh_x = origin + 11
        self.filters_arrow_x = origin + 62 + 35 - 6
        self.find_arrow_x = origin + 353 + 35 - 6
        # The tab row: the first line of text below the toolbar; its labels
        # are the groups of inked columns.
        tab_lines = [l for l in lines if l[0] > bottom + 3]
        check(tab_lines, "the console shows no tab row")
        row = tab_lines[0]
        strip = image.crop(0, row[0], t["width"], row[1] - row[0] + 1)
        limit = 110
        inked = [x for x in range(strip.width) if min(r[4 * x + 1] for r in strip.rows) < limit]
        labels = []
        for x in inked:
            if labels and x - labels[-1][1] <= 10:
                labels[-1][1] = x
            else:
                labels.append([x, x])
        self.tab_y = (row[0] + row[1]) // 2
        self.tab_labels = labels
        self.page_top = row[1] + 8

    def page_image(self):
        # The page: below the tab row, above the horizontal scroll bar and
        # the status line.
        t = self.trace
        return self.desktop.grab(t).crop(4, self.page_top, t["width"] - 24, t["height"] - self.page_top - 50)

    def page_lines(self):
        t = self.trace
        left, top = 4, self.page_top
        page = self.page_image()
        # Another window of the program above the console (with its frame)
        # is no row of the page.
        level = page.background()[1]
        for w in self.desktop.windows(self.pid):
            if w["id"] != t["id"] and not w["popup"]:
                page.blank(w["x"] - t["x"] - left - 8, w["y"] - t["y"] - top - 30, w["width"] + 16, w["height"] + 40,
                           level)
        return page.lines(min_height=5, ink_below=170, rules=False)

    def trace_menu(self):
        t = self.trace
        before = self.popup_ids()
        since = len(self.log())
        self.desktop.click(t["x"] + self.menu_bar[4] + 10, t["y"] + (self.menu_bar[0] + self.menu_bar[1]) // 2)
        menu, entries = self.new_popup(before)
        self.shot("trace-menu")
        check_menu(entries, "E S E D E E E E E S E E S E E", 'the "Trace" menu')
        self.wait_call("trace.serversessions", since)
        items = [e for e in entries if e["kind"] != "S"]
        # "Démarrer la trace ...": its sub-menu lists the server's sessions
        # as radio items; the first starts the trace.
        before = self.popup_ids()
        self.desktop.move(menu["x"] + (items[1]["left"] + items[1]["right"]) // 2, menu["y"] + items[1]["y"])
        sub, sub_entries = self.new_popup(before)
        self.shot("trace-start-submenu")
        check(len(sub_entries) >= 2 and all(e["kind"] == "E" for e in sub_entries),
              "the start sub-menu shows %s" % describe(sub_entries))
        since = len(self.log())
        self.choose(sub, sub_entries[0])
        self.wait_call("trace.starttrace", since)
        wait_for("the menus to close", lambda: not self.desktop.popups(self.pid), 10)

    def frozen_trace_menu(self):
        """The "Trace" menu opened with the stand-in stopped: the progress
        window of its opening's first call comes; one "Annuler" and the menu
        opens, no other progress window coming."""
        t = self.trace
        self.activate(t)
        server = self.server_pid()
        known = {w["id"] for w in self.desktop.windows(self.pid)}
        before = self.popup_ids()
        freeze(server)
        try:
            self.desktop.click(t["x"] + self.menu_bar[4] + 10, t["y"] + (self.menu_bar[0] + self.menu_bar[1]) // 2)
            progress = wait_for("the progress window of the menu's call", lambda: self.new_windows(known), 10)[0]
            time.sleep(0.3)
            self.shot("trace-menu-frozen-progress")
            self.desktop.click(progress["x"] + 308, progress["y"] + 88)
            menu, entries = self.new_popup(before, timeout=5)
            self.shot("trace-menu-after-one-cancel")
            check(not self.new_windows(known), "another progress window came after one \"Annuler\"")
            check_menu(entries, "E S E D E E E E E S E E S E E", 'the "Trace" menu opened after one cancel')
            self.close_menus()
        finally:
            os.kill(server, signal.SIGCONT)
        self.wait_quiet(t)

    def frozen_change_cancelled(self):
        """A change made from the "Trace" menu with the stand-in stopped
        ("Vider les caches d'objet"): its progress window comes, "Annuler"
        ends the wait and the status line says that the server may still
        carry it out; once going again, the stand-in does."""
        t = self.trace
        self.activate(t)
        status = (t["x"], t["y"] + t["height"] - 22, t["width"] // 2, 20)
        blank_status = self.desktop.grab(status)
        before = self.popup_ids()
        self.desktop.click(t["x"] + self.menu_bar[4] + 10, t["y"] + (self.menu_bar[0] + self.menu_bar[1]) // 2)
        menu, entries = self.new_popup(before)
        items = [e for e in entries if e["kind"] != "S"]
        server = self.server_pid()
        known = {w["id"] for w in self.desktop.windows(self.pid)}
        since = len(self.log())
        freeze(server)
        try:
            self.choose(menu, items[8])
            progress = wait_for("the progress window of the change", lambda: self.new_windows(known), 10)[0]
            time.sleep(0.3)
            self.shot("trace-change-frozen-progress")
            self.desktop.click(progress["x"] + 308, progress["y"] + 88)
            wait_for("the progress window to close", lambda: self.unmapped(progress), 3, 0.02)
            time.sleep(0.3)
            self.shot("trace-change-cancelled")
            check(self.desktop.grab(status).changed(blank_status), "the status line says nothing of the cancel")
        finally:
            os.kill(server, signal.SIGCONT)
        self.wait_call("trace.clearcaches", since)
        self.wait_quiet(t)

    def tabs(self):
        check(len(self.tab_labels) == len(TABS),
              "the tab row shows %d labels, not the %d tabs" % (len(self.tab_labels), len(TABS)))
        t = self.trace
        for index, ((caption, method, least), (left, right)) in enumerate(zip(TABS, self.tab_labels)):
            shown = self.page_image().rows
            for attempt in range(3):
                self.desktop.click(t["x"] + (left + right) // 2, t["y"] + self.tab_y)
                # Another tab shows another page (the first one is shown already).
                try:
                    wait_for('the "%s" tab to show' % caption,
                             lambda: index == 0 or self.page_image().rows != shown, 10)
                    break
                except DesktopError:
                    if attempt == 2:
                        raise
            self.wait_quiet(t, quiet=0.3)
            since = len(self.log())
            self.desktop.click(t["x"] + self.refresh_x, t["y"] + self.toolbar_y)
            self.wait_call(method, since)
            lines = wait_for('the "%s" tab to show the stand-in\'s rows' % caption,
                             lambda: (lambda l: l if len(l) >= least else None)(self.page_lines()), 20)
            self.shot("tab-" + caption.lower().replace(" ", "-").replace("é", "e"))
            print("tab %-18s %d lines" % (caption, len(lines)), flush=True)
            if caption in CONTEXT_MENUS:
                self.context_menu(caption, lines)

    def context_menu(self, caption, lines):
        name, expected = CONTEXT_MENUS[caption]
        t = self.trace
        # A row: the first line under the column titles, else the first.
        row = lines[1] if len(lines) > 1 else lines[0]
        before = self.popup_ids()
        x = row[4] + min(60, (row[5] - row[4]) // 2)
        self.desktop.click(t["x"] + 4 + x, t["y"] + self.page_top + (row[0] + row[1]) // 2, button=3)
        menu, entries = self.new_popup(before)
        self.shot("popup-" + name)
        check_menu(entries, expected, name)
        self.close_menus()

    def empty_replies(self):
        """F5 answered by a 200 without content on three tabs: "Threads",
        whose rows and status line stay, "Msgs" with the trace running,
        whose rows stay, and "Instances", which empties as after any
        refusal. Each time an error box says the server answered nothing;
        Enter closes it."""
        t = self.trace
        status = (t["x"], t["y"] + t["height"] - 22, t["width"] // 2, 20)
        for caption, keeps in (("Threads", True), ("Msgs", True), ("Instances", False)):
            index = [c for c, _, _ in TABS].index(caption)
            method = TABS[index][1]
            left, right = self.tab_labels[index]
            self.activate(t)
            self.desktop.click(t["x"] + (left + right) // 2, t["y"] + self.tab_y)
            self.wait_quiet(t, quiet=0.3)
            since = len(self.log())
            self.desktop.key("F5")
            self.wait_call(method, since)
            self.wait_quiet(t)
            shown = len(self.page_lines())
            said = self.desktop.grab(status)
            known = {w["id"] for w in self.desktop.windows(self.pid)}
            self.inject({"method": method, "kind": "http-status", "status": 200, "body": ""})
            self.desktop.key("F5")
            wait_for("the error box of the empty reply", lambda: self.new_windows(known), 10)
            time.sleep(0.3)
            self.shot("empty-reply-" + caption.lower())
            self.desktop.key("Return")
            wait_for("the error box to close", lambda: not self.new_windows(known), 10)
            self.wait_quiet(t)
            now = len(self.page_lines())
            if keeps:
                check(now == shown, '"%s" shows %d lines after an empty reply, not its %d' % (caption, now, shown))
            else:
                # The column titles and the focus mark of the empty grid.
                check(now <= 2 < shown, '"%s" still shows %d lines after an empty reply' % (caption, now))
            if caption == "Threads":
                check(not self.desktop.grab(status).changed(said), "the status line changed after the empty reply")

    def restart_logs_out(self):
        """The stand-in's state reset, as a restarted server's: the next F5
        is refused as an ended session, its box closed by its title bar's
        button; the program then shows itself logged out: the console is
        emptied, the code profiler closes, the automation window's status
        line says the session ended and the menu offers the consoles no
        more. A login by the keyboard alone brings them back and takes the
        automation window's note away."""
        auto = self.window("Activit")
        self.window("Code profiler")
        auto_status = (auto["x"] + 2, auto["y"] + auto["height"] - 17, auto["width"] // 2, 15)
        self.activate(auto)
        self.wait_quiet(auto)
        before = self.desktop.grab(auto_status)
        self.control("POST", "/_control/reset")
        t = self.trace
        index = [c for c, _, _ in TABS].index("Threads")
        left, right = self.tab_labels[index]
        self.activate(t)
        self.desktop.click(t["x"] + (left + right) // 2, t["y"] + self.tab_y)
        self.wait_quiet(t, quiet=0.3)
        known = {w["id"] for w in self.desktop.windows(self.pid)}
        self.desktop.key("F5")
        box = wait_for("the error box of the ended session", lambda: self.new_windows(known), 10)[0]
        time.sleep(0.3)
        self.shot("session-ended")
        self.close_by_title_bar(box)
        wait_for("the error box to close", lambda: not self.new_windows(known), 10)
        self.wait_quiet(t)
        self.shot("session-ended-console")
        check(len(self.page_lines()) <= 2, "the console still shows the old server's rows")
        # Logged out, the console asks nothing: F5 sends no call, and its
        # status line keeps saying why.
        status = (t["x"] + 2, t["y"] + t["height"] - 17, t["width"] // 2, 15)
        said = self.desktop.grab(status)
        self.activate(t)
        since = len(self.log())
        self.desktop.key("F5")
        time.sleep(1.0)
        self.shot("session-ended-f5")
        check(not self.log()[since:], "F5 in the logged-out console sent %s" % " ".join(
            m or "?" for m in self.log()[since:]))
        check(not self.desktop.grab(status).changed(said), "F5 in the logged-out console changed its status line")
        wait_for("the code profiler to close", lambda: not self.desktop.window_named(self.pid, "Code profiler"), 10)
        self.activate(auto)
        self.wait_quiet(auto)
        self.shot("session-ended-automation")
        noted = self.desktop.grab(auto_status)
        check(noted.changed(before), "the automation window's status line did not change with the session's end")
        menu, items = self.tray_menu("E S D D D S E", "menu-after-the-session-ended")
        self.choose(menu, items[0])
        dialog = self.window("Authentification")
        wait_for("the menu to close", lambda: not self.desktop.popups(self.pid), 10)
        self.activate(dialog)
        since = len(self.log())
        self.desktop.key("Return")
        self.wait_call("portal.showlogin", since)
        self.wait_quiet(dialog)
        self.desktop.run("xdotool", "key", "--delay", "100", "Tab", "Tab", "Tab", *"admin", "Tab", *"admin", "Return")
        self.wait_call("info.context", since)
        wait_for("the login dialog to close", lambda: not self.desktop.window_named(self.pid, "Authentification"), 10)
        self.tray_menu("E S E E E S E", "menu-after-the-new-login")
        self.close_menus()
        self.activate(auto)
        self.wait_quiet(auto)
        self.shot("automation-after-the-new-login")
        check(self.desktop.grab(auto_status).changed(noted), "the automation window still says the session ended")

    def console_closed_during_its_call(self):
        """F5 on the console and at once Alt+F4 on it, before the progress
        window shows, the stand-in stopped meanwhile; let go, it answers
        with a body without end. The error box says so above the console,
        which stays until the box is closed and then goes; the program lives
        on, and its menu opens the console again."""
        t = self.trace
        self.activate(t)
        self.wait_quiet(t)
        known = {w["id"] for w in self.desktop.windows(self.pid)}
        since = len(self.log())
        self.inject({"method": "trace.threads", "kind": "endless-body"})
        server = self.server_pid()
        freeze(server)
        try:
            self.desktop.key("F5")
            self.desktop.key("alt+F4")
            time.sleep(0.2)
        finally:
            os.kill(server, signal.SIGCONT)
        self.wait_call("trace.threads", since)

        def the_box():
            # The progress window, 360 by 112, may come and go first.
            boxes = [w for w in self.new_windows(known) if (w["width"], w["height"]) != (360, 112)]
            return boxes[0] if boxes else None
        box = wait_for("the error box of the endless reply", the_box, 60)
        time.sleep(0.5)
        self.shot("closed-console-error-box")
        check(self.desktop.window_named(self.pid, "Traces"), "the console went under its error box")
        self.activate(box)
        self.desktop.key("Return")
        wait_for("the console to close after its error box",
                 lambda: not self.desktop.window_named(self.pid, "Traces"), 10)
        time.sleep(0.5)
        check(self.program_pid() == self.pid, "the program ended")
        self.shot("closed-console-gone")
        menu, items = self.tray_menu("E S E E E S E", "menu-after-the-closed-console")
        self.choose(menu, items[1])
        self.trace = self.window("Traces")
        self.wait_quiet(self.trace)
        self.shot("console-opened-again")

    def control(self, verb, path):
        with open(os.path.join(self.demo, "testserver.out"), encoding="utf-8") as f:
            port = int(f.read().split("http=", 1)[1].split()[0])
        request = urllib.request.Request("http://127.0.0.1:%d%s" % (port, path), method=verb)
        urllib.request.urlopen(request, timeout=10).read()

    def frozen_call_closed_by_x(self):
        """F5 while the stand-in hangs: the progress window comes; the close
        button of its title bar ends the wait as "Annuler" does, and a click
        on a tab works at once, the stand-in still hung."""
        t = self.trace
        self.activate(t)
        server = self.server_pid()
        known = {w["id"] for w in self.desktop.windows(self.pid)}
        freeze(server)
        try:
            self.desktop.key("F5")
            progress = wait_for("the progress window of the hung call", lambda: self.new_windows(known), 10)[0]
            time.sleep(0.3)
            self.shot("trace-hung-progress")
            self.close_by_title_bar(progress)
            wait_for("the progress window to close by its close button", lambda: not self.new_windows(known), 5)
            shown = self.page_image().rows
            left, right = self.tab_labels[0]
            self.desktop.click(t["x"] + (left + right) // 2, t["y"] + self.tab_y)
            wait_for("the tab click to work at once", lambda: self.page_image().rows != shown, 3)
            time.sleep(0.3)
            self.shot("trace-tab-while-hung")
            check(not self.new_windows(known), "a window came after the progress window was closed")
        finally:
            os.kill(server, signal.SIGCONT)
        self.wait_quiet(t)

    def inject(self, fault):
        """Has the stand-in answer its next matching call with a fault."""
        with open(os.path.join(self.demo, "testserver.out"), encoding="utf-8") as f:
            port = int(f.read().split("http=", 1)[1].split()[0])
        request = urllib.request.Request("http://127.0.0.1:%d/_control/faults" % port, method="POST",
                                         data=json.dumps([fault]).encode(),
                                         headers={"Content-Type": "application/json"})
        urllib.request.urlopen(request, timeout=10).read()

    def refreshes_since(self, since):
        return self.log()[since:].count("trace.refreshtrace")

    def f5_sent_once(self):
        """F5 makes one call whatever ends it: Escape on the progress window
        of a hung refresh (and Alt+F4, or Return and Space pressed first,
        which leave it alone: they are kept for the console), and Enter on
        the error box of a failed one. No window comes back and the stand-in
        receives one refresh a key press."""
        t = self.trace
        for keys, name in ((("Escape",), "escape"), (("alt+F4",), "alt-f4"),
                           (("Return", "space", "Escape"), "return-space-escape")):
            key = keys[-1]
            self.activate(t)
            since = len(self.log())
            server = self.server_pid()
            known = {w["id"] for w in self.desktop.windows(self.pid)}
            freeze(server)
            try:
                self.desktop.key("F5")
                progress = wait_for("the progress window of the hung refresh", lambda: self.new_windows(known), 10)[0]
                time.sleep(0.3)
                self.activate(progress)
                self.shot("f5-hung-before-" + name)
                for other in keys[:-1]:
                    self.desktop.key(other)
                if keys[:-1]:
                    time.sleep(0.5)
                    check(not self.unmapped(progress), "%s ended the call" % " and ".join(keys[:-1]))
                self.desktop.key(key)
                wait_for("the progress window to close after %s" % key, lambda: not self.new_windows(known), 5)
                free_until = time.monotonic() + 2
                while time.monotonic() < free_until:
                    check(not self.new_windows(known), "a window came back after %s" % key)
                    time.sleep(0.1)
                self.shot("f5-hung-after-" + name)
            finally:
                os.kill(server, signal.SIGCONT)
            self.wait_quiet(t)
            check(self.refreshes_since(since) == 1,
                  "F5 then %s sent %d refreshes" % (key, self.refreshes_since(since)))
        for key, name in (("Return", "enter"),):
            self.activate(t)
            since = len(self.log())
            known = {w["id"] for w in self.desktop.windows(self.pid)}
            self.inject({"method": "trace.refreshtrace", "kind": "error-status", "status": 7,
                         "message": "Plus de place"})
            self.desktop.key("F5")
            box = wait_for("the error box of the failed refresh", lambda: self.new_windows(known), 10)[0]
            time.sleep(0.3)
            self.activate(box)
            self.shot("f5-error-box")
            self.desktop.key(key)
            wait_for("the error box to close after %s" % key, lambda: not self.new_windows(known), 5)
            free_until = time.monotonic() + 2
            while time.monotonic() < free_until:
                check(not self.new_windows(known), "a window came back after %s on the error box" % key)
                time.sleep(0.1)
            self.wait_quiet(t)
            self.shot("f5-error-box-closed-by-" + name)
            check(self.refreshes_since(since) == 1,
                  "F5 then %s on its error box sent %d refreshes" % (key, self.refreshes_since(since)))

    def close_by_title_bar(self, window):
        """A click on the close button, the right end of the window
        manager's title bar above the window."""
        out = self.desktop.run("xprop", "-id", str(window["id"]), "_NET_FRAME_EXTENTS", check=False)
        try:
            left, right, top, bottom = [int(v) for v in out.split("=", 1)[1].split(",")]
        except (IndexError, ValueError):
            raise Failure("the window manager gives the window no frame: %s" % out.strip())
        check(top >= 10, "the window has no title bar (%d pixels)" % top)
        self.desktop.click(window["x"] + window["width"] + right - 1 - top // 2, window["y"] - top // 2)

    def keyboard_menu(self):
        """The small window's menu from the keyboard alone: Enter, then
        Shift+F10, each with the small window focused; the menu opens at
        the small window, not at the pointer."""
        small = self.window("Moniteur")
        self.desktop.move(20, 20)
        for key, name in (("Return", "enter"), ("shift+F10", "shift-f10")):
            self.activate(small)
            before = self.popup_ids()
            self.desktop.key(key)
            menu, entries = self.new_popup(before)
            self.shot("menu-by-" + name)
            check_menu(entries, "E S E E E S E", "the small window's menu opened by %s" % key)
            check(abs(menu["x"] - small["x"]) < 300 and abs(menu["y"] + menu["height"] - small["y"]) < 120,
                  "the menu opened by %s is at %d,%d, away from the small window at %d,%d"
                  % (key, menu["x"], menu["y"], small["x"], small["y"]))
            self.close_menus()

    def keyboard_console(self):
        """The console by the keyboard alone: F10, then Alt+T, opens the
        "Trace" menu, Down and Right its sessions; Tab from the search box
        reaches the search button, whose F4 opens its categories, and
        Shift+Tab back to "Filtres", whose Down opens its own; Shift+F10 on
        a row of "Server Sessions" opens the row's menu."""
        t = self.trace
        for key, name in (("F10", "f10"), ("alt+t", "alt-t")):
            self.activate(t)
            before = self.popup_ids()
            self.desktop.key(key)
            menu, entries = self.new_popup(before)
            self.shot("trace-menu-by-" + name)
            # Its first entry is chosen (drawn in the highlight, read with the
            # separator under it as one line): the other twelve entries show.
            texts = [e for e in entries if e["kind"] != "S"]
            check(len(texts) >= 12, 'the "Trace" menu opened by %s shows %s' % (key, describe(entries)))
            before = self.popup_ids()
            self.desktop.key("Down", "Right")
            sub, sub_entries = self.new_popup(before)
            self.shot("trace-sessions-by-" + name)
            check(len(sub_entries) >= 2, "the sessions opened by the keyboard show %s" % describe(sub_entries))
            self.close_menus()
            self.wait_quiet(t)
        # The search box is the one wide white field of the toolbar.
        self.activate(t)
        self.desktop.click(t["x"] + self.find_arrow_x - 100, t["y"] + self.toolbar_y)
        self.desktop.key("Tab")
        for keys, name in ((("F4",), "pmShowMe"), (("shift+Tab",) * 6 + ("Down",), "pmFilters")):
            before = self.popup_ids()
            self.desktop.key(*keys)
            menu, entries = self.new_popup(before)
            self.shot("dropdown-by-keyboard-" + name)
            check(len(entries) == 23, "%s opened by the keyboard shows %s" % (name, describe(entries)))
            self.close_menus()
        self.wait_quiet(t)

    def failed_trace_menu_pointed_at(self):
        """The "Trace" menu whose opening's calls fail: the start entry's
        sub-menu is empty and is pointed at; the next opening lists the
        sessions when pointed at."""
        t = self.trace
        self.activate(t)
        self.inject({"method": "trace.tracestarted", "kind": "http-status", "status": 500})
        self.inject({"method": "trace.serversessions", "kind": "http-status", "status": 500})
        for attempt in ("failed", "next"):
            before = self.popup_ids()
            self.desktop.click(t["x"] + self.menu_bar[4] + 10, t["y"] + (self.menu_bar[0] + self.menu_bar[1]) // 2)
            menu, entries = self.new_popup(before)
            items = [e for e in entries if e["kind"] != "S"]
            before = self.popup_ids()
            self.desktop.move(menu["x"] + (items[1]["left"] + items[1]["right"]) // 2, menu["y"] + items[1]["y"])
            time.sleep(1.0)
            self.shot("trace-start-pointed-" + attempt)
            if attempt == "next":
                sub, sub_entries = self.new_popup(before)
                check(len(sub_entries) >= 2 and all(e["kind"] == "E" for e in sub_entries),
                      "after a failed opening the start sub-menu shows %s" % describe(sub_entries))
            self.close_menus()
            self.wait_quiet(t)

    def shift_f10_in_a_list(self):
        """Shift+F10 on a selected row of "Server Sessions" opens its menu."""
        t = self.trace
        caption = "Server Sessions"
        index = [c for c, _, _ in TABS].index(caption)
        left, right = self.tab_labels[index]
        self.desktop.click(t["x"] + (left + right) // 2, t["y"] + self.tab_y)
        self.wait_quiet(t, quiet=0.3)
        lines = self.page_lines()
        row = lines[1] if len(lines) > 1 else lines[0]
        self.desktop.click(t["x"] + 4 + row[4] + 20, t["y"] + self.page_top + (row[0] + row[1]) // 2)
        self.wait_quiet(t, quiet=0.3)
        before = self.popup_ids()
        self.desktop.key("shift+F10")
        menu, entries = self.new_popup(before)
        self.shot("popup-by-shift-f10")
        check_menu(entries, "E E E D", "pmServerSessions opened by Shift+F10")
        self.close_menus()

    def drop_downs(self):
        t = self.trace
        for name, x in (("pmFilters", self.filters_arrow_x), ("pmShowMe", self.find_arrow_x)):
            before = self.popup_ids()
            self.desktop.click(t["x"] + x, t["y"] + self.toolbar_y)
            menu, entries = self.new_popup(before)
            self.shot("dropdown-" + name)
            check(len(entries) == 23 and all(e["kind"] == "E" for e in entries),
                  "%s shows %s, not 23 enabled entries" % (name, describe(entries)))
            self.close_menus()

    def trickling_services_check(self):
        """"Automate" while the stand-in sends the services document one
        byte a second: the progress window comes, one "Annuler" ends it
        within a second and no window opens."""
        self.inject({"method": "info.services", "kind": "trickle", "interval": 1})
        menu, items = self.tray_menu("E S E E E S E", "menu-for-trickled-automation")
        known = {w["id"] for w in self.desktop.windows(self.pid)}
        self.choose(menu, items[3])
        progress = wait_for("the progress window of the services check", lambda: self.new_windows(known), 10)[0]
        time.sleep(1.5)
        self.shot("services-check-trickling")
        started = time.monotonic()
        self.desktop.click(progress["x"] + 308, progress["y"] + 88)
        wait_for("the progress window to close after Annuler", lambda: self.unmapped(progress), 3, 0.02)
        took = time.monotonic() - started
        check(took < 1.0, "the trickled services check ended %.1f s after Annuler" % took)
        time.sleep(1)
        self.shot("services-check-cancelled")
        check(not self.new_windows(known), "a window opened after the cancelled services check")

    def huge_refusal(self):
        """A refusal of 10 MB to "Démarrer": the status line shows its
        beginning, the window stays free."""
        auto = self.window("Activit")
        self.activate(auto)
        self.inject({"kind": "ipc-negative-result", "command": 0, "message": "Trop long. ", "repeat": 1000000})
        since = self.commands(0)
        # "Actualiser" keeps the focus since Space started the refresh:
        # "Démarrer" is the next button.
        self.desktop.key("Tab", "space")
        wait_for("the refused start", lambda: self.commands(0) > since, 10)
        self.wait_quiet(auto, timeout=15)
        self.shot("automation-huge-refusal")

    def consoles(self):
        for entry, title, name in ((2, "Code profiler", "profiler"), (3, "Activit", "automation")):
            if name == "automation":
                self.trickling_services_check()
            menu, items = self.tray_menu("E S E E E S E", "menu-for-" + name)
            self.choose(menu, items[entry])
            window = self.window(title)
            check(window["width"] >= 300 and window["height"] >= 200,
                  "the %s window is %dx%d" % (name, window["width"], window["height"]))
            wait_for("the menu to close", lambda: not self.desktop.popups(self.pid), 10)
            time.sleep(0.5)
            self.shot(name)

    def automatic_refresh(self):
        """"Actualiser" (the one-second refresh of the automation messages)
        on, then the stand-in stopped as a hung server: the progress window
        comes; "Annuler" once, and the screen is free a second later and
        stays so, the refresh stopped; "Actualiser" starts it again. Then the
        same with the keyboard alone: Space on "Actualiser", which keeps the
        focus, and Escape in the progress window."""
        auto = self.window("Activit")
        self.activate(auto)
        # "Actualiser" is the toolbar's first button, at the window's top left.
        button = (auto["x"] + 35, auto["y"] + 12)
        since = self.commands(4)
        self.desktop.click(*button)
        wait_for("a refresh of the messages", lambda: self.commands(4) > since, 10)
        time.sleep(0.3)
        self.shot("automation-refreshing")
        self.cancel_frozen_refresh("Annuler", lambda progress: self.desktop.click(progress["x"] + 308,
                                                                                  progress["y"] + 88))
        since = self.commands(4)
        self.desktop.click(*button)
        wait_for("the refresh to start again", lambda: self.commands(4) >= since + 2, 15)
        self.shot("automation-refreshing-again")
        self.cancel_frozen_refresh("Escape", lambda progress: self.desktop.key("Escape"))
        self.activate(auto)
        since = self.commands(4)
        self.desktop.key("space")
        wait_for("Space to start the refresh", lambda: self.commands(4) >= since + 2, 15)
        self.clicks_during_the_refresh(auto)
        self.stop_refresh(button)

    def clicks_during_the_refresh(self, auto):
        """Each refresh takes 0.3 s; ten clicks on "Notifier", each while a
        refresh the stand-in has just received waits: the window's own
        refresh swallows none, all ten notifications are sent."""
        self.inject({"kind": "ipc-delay", "command": 4, "seconds": 0.3, "count": -1})
        try:
            before = self.commands(2)
            clicked, last = 0, self.commands(4)
            deadline = time.monotonic() + 40
            self.desktop.move(auto["x"] + 253, auto["y"] + 12)  # "Notifier", the toolbar's fourth button
            while clicked < 10 and time.monotonic() < deadline:
                now = self.commands(4)
                if now != last:
                    last = now
                    self.desktop.run("xdotool", "click", "1")
                    clicked += 1
                time.sleep(0.02)
            wait_for("the ten notifications", lambda: self.commands(2) - before >= 10, 10)
            self.shot("automation-ten-notifications")
            check(clicked == 10 and self.commands(2) - before == 10,
                  "%d clicks on Notifier during the refresh sent %d notifications"
                  % (clicked, self.commands(2) - before))
        finally:
            self.clear_faults()

    def cancel_frozen_refresh(self, how, cancel):
        server = self.server_pid()
        known = {w["id"] for w in self.desktop.windows(self.pid)}
        freeze(server)
        try:
            progress = wait_for("the progress window of the hung refresh", lambda: self.new_windows(known), 10)[0]
            time.sleep(0.3)
            self.shot("automation-hung-" + how.lower())
            cancel(progress)
            wait_for("the progress window to close after %s" % how, lambda: not self.new_windows(known), 5)
            # Free a second later, and for two seconds more: no window comes back.
            free_until = time.monotonic() + 3
            while time.monotonic() < free_until:
                check(not self.new_windows(known), "a progress window came back after %s" % how)
                time.sleep(0.1)
            self.shot("automation-after-" + how.lower())
        finally:
            os.kill(server, signal.SIGCONT)
        # The refresh has stopped: once the stand-in has read what waited for
        # it, no more requests come.
        count = self.settled_commands(4)
        time.sleep(2.5)
        check(self.commands(4) == count, "the automatic refresh still runs after %s" % how)

    def settled_commands(self, command, quiet=1.0, timeout=15):
        """commands(command) once it has not changed for `quiet` seconds."""
        deadline = time.monotonic() + timeout
        count, since = self.commands(command), time.monotonic()
        while time.monotonic() - since < quiet:
            if time.monotonic() > deadline:
                raise Failure("the stand-in kept receiving requests for %d s" % timeout)
            time.sleep(0.1)
            now = self.commands(command)
            if now != count:
                count, since = now, time.monotonic()
        return count

    def stop_refresh(self, button):
        # A click that falls while a refresh runs acts once it has returned.
        self.desktop.click(*button)
        time.sleep(0.5)
        count = self.commands(4)
        time.sleep(2.5)
        check(self.commands(4) == count, '"Actualiser" does not stop the refresh')

    def quit(self):
        menu, items = self.tray_menu("E S E E E S E", "menu-to-quit")
        since = len(self.log())
        self.choose(menu, items[-1])
        try:
            self.run.wait(60)
        except subprocess.TimeoutExpired:
            raise Failure('the program did not end within 60 s of "Quitter"')
        check(not os.path.exists("/proc/%d" % self.pid) or _zombie(self.pid), "the program is still running")
        check("info.logout" in self.log()[since:], 'the stand-in did not receive "info.logout"')
        self.shot("ended")
        check(not self.desktop.windows(self.pid), "windows of the program are still shown")

    def stop(self):
        if self.run and self.run.poll() is None:
            try:
                os.killpg(self.run.pid, signal.SIGTERM)
                self.run.wait(10)
            except (OSError, subprocess.TimeoutExpired):
                try:
                    os.killpg(self.run.pid, signal.SIGKILL)
                except OSError:
                    pass
        self.desktop.stop()


def freeze(pid):
    """Stops the process, and waits until each of its threads has stopped:
    on a busy machine one still running could answer a request sent
    meanwhile."""
    os.kill(pid, signal.SIGSTOP)
    deadline = time.monotonic() + 5
    while time.monotonic() < deadline:
        try:
            tasks = os.listdir("/proc/%d/task" % pid)
        except OSError:
            return
        states = []
        for task in tasks:
            try:
                with open("/proc/%d/task/%s/stat" % (pid, task)) as f:
                    states.append(f.read().rsplit(") ", 1)[1][:1])
            except (OSError, IndexError):
                pass
        if all(state in "TtZX" for state in states):
            return
        time.sleep(0.001)


def _zombie(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().split(") ", 1)[1].startswith("Z")
    except OSError:
        return True


def menu_entries(image):
    """A menu's entries as the screen shows them: separators (a thin line
    across) and text lines, enabled (dark text) or disabled (grey)."""
    entries = []
    # Inside the menu's frame.
    image = image.crop(3, 3, image.width - 6, image.height - 6)
    for top, bottom, darkest, width, left, right in image.lines(min_height=5):
        top, bottom, left, right = top + 3, bottom + 3, left + 3, right + 3
        if bottom - top <= 2 and width >= image.width // 2:
            entries.append({"kind": "S", "y": top})
        elif bottom - top >= 4:
            entries.append({"kind": "E" if darkest < 100 else "D", "y": (top + bottom) // 2, "left": left,
                            "right": right, "width": right - left + 1})
    return entries


def describe(entries):
    return " ".join(e["kind"] for e in entries) or "nothing"


def check_menu(entries, expected, what):
    check(describe(entries) == expected,
          "%s shows %s, not %s (E enabled, D disabled, S separator)" % (what, describe(entries), expected))


def check_widths(entries, captions):
    """The text lines are as wide as their captions: each line's width per
    character stays near the others'."""
    items = [e for e in entries if e["kind"] != "S"]
    if len(items) != len(captions):
        return
    per_char = [e["width"] / len(c) for e, c in zip(items, captions)]
    mean = sum(per_char) / len(per_char)
    for e, c, p in zip(items, captions, per_char):
        check(0.6 * mean <= p <= 1.6 * mean, 'the entry for "%s" is %d pixels wide' % (c, e["width"]))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build-dir", default=os.path.join(ROOT, "build"))
    parser.add_argument("--artefacts", default=None)
    args = parser.parse_args()
    args.build_dir = os.path.abspath(args.build_dir)
    args.artefacts = os.path.abspath(args.artefacts or os.path.join(args.build_dir, "artefacts", "e2e"))
    in_ci = os.environ.get("CI", "").lower() == "true"

    missing = Desktop.missing_tools()
    if missing:
        print("e2e: missing %s (scripts/deps installs them)" % ", ".join(missing), flush=True)
        return 1 if in_ci else SKIP
    if not os.access(os.path.join(args.build_dir, "src", "monitor", "moniteur"), os.X_OK):
        print("e2e: %s/src/monitor/moniteur is not built" % args.build_dir, flush=True)
        return 1

    shutil.rmtree(args.artefacts, ignore_errors=True)
    os.makedirs(args.artefacts)
    work = tempfile.mkdtemp(prefix="moniteur-e2e-")
    session = Session(args, work)
    started = time.monotonic()
    try:
        try:
            session.start()
        except DesktopError as e:
            if "no X server" in str(e):
                print("e2e: %s" % e, flush=True)
                return 1 if in_ci else SKIP
            raise
        session.login()
        session.trace_console()
        session.trace_menu()
        session.frozen_trace_menu()
        session.frozen_change_cancelled()
        session.failed_trace_menu_pointed_at()
        session.tabs()
        session.empty_replies()
        session.shift_f10_in_a_list()
        session.drop_downs()
        session.keyboard_console()
        session.frozen_call_closed_by_x()
        session.f5_sent_once()
        session.consoles()
        session.keyboard_menu()
        session.automatic_refresh()
        session.huge_refusal()
        session.restart_logs_out()
        session.console_closed_during_its_call()
        session.quit()
        print("e2e: passed in %.0f s; screenshots in %s" % (time.monotonic() - started, args.artefacts))
        return 0
    except (Failure, DesktopError, subprocess.SubprocessError, OSError) as e:
        traceback.print_exc()
        print("e2e: FAILED: %s" % e, flush=True)
        try:
            session.desktop.grab().save_png(os.path.join(args.artefacts, "failure.png"))
        except Exception:  # noqa: BLE001 - the failure is already reported
            pass
        for name in ("run.log",):
            path = os.path.join(work, name)
            if os.path.exists(path):
                with open(path, errors="replace") as f:
                    print("---- %s\n%s" % (name, f.read()[-4000:]))
        print("---- calls received: %s" % " ".join(m or "?" for m in session.log()))
        return 1
    finally:
        session.stop()
        # The program's and scripts/run's output, kept beside the screenshots.
        if os.path.exists(os.path.join(work, "run.log")):
            shutil.copy(os.path.join(work, "run.log"), os.path.join(args.artefacts, "run.log"))
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
