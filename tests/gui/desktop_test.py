#!/usr/bin/env python3
"""Drives the real VemtraUpdate.exe as a person does: its own process and message loop, on the
X display of DISPLAY (a Wine virtual desktop), with real keyboard and mouse input from xdotool.
What the windows show is read from outside with vemtra-winspy.exe; the simulated logger runs
beside it through tools/with-sim.sh (on-request mode), whose flash dump is checked.

Usage (as ctest runs it, inside tools/with-sim.sh --prefix PREFIX):
  desktop_test.py SCENARIO --exe VemtraUpdate.exe --spy vemtra-winspy.exe --shots DIR
                  --prefix PREFIX --code CODE --update LINUX_VEMTRA_UPDATE --sim LINUX_SIM
                  -- EMULATOR...
Scenarios: keys-idle, keys-busy, update-by-keyboard, close-during-run, update-from-non-ascii-folder.
Every program and simulator started here is stopped before the end.
"""
import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

# Control ids of the main window (app/uMain.h).
PORT, PROGRESS, UPDATE, CANCEL, CLOSE, FILE, READ_INFO = 102, 103, 104, 105, 106, 107, 108
NAMES = {PORT: "port box", UPDATE: "Update", CANCEL: "Cancel", CLOSE: "Close", FILE: "File",
         READ_INFO: "Read info only"}
SUCCESS = "Update VEMTRA V1.08 succesfully completed."


class Failure(Exception):
    pass


def run_spy(command, limit=60):
    """Runs the window spy; a spy that does not answer within limit seconds is a failure that
    says so (the program's window thread, or the Wine server of the prefix, is stuck)."""
    try:
        return subprocess.run(command, capture_output=True, timeout=limit)
    except subprocess.TimeoutExpired:
        raise Failure(f"the window spy did not answer within {limit} s: the program's window thread "
                      "does not take messages, or the prefix's Wine server is stuck") from None


def check(cond, what, view=None):
    if not cond:
        raise Failure(what + ("\nwindows: " + view.summary() if view else ""))


class View:
    """One reading of the program's windows."""

    def __init__(self, data):
        self.data = data
        self.windows = data.get("windows", [])
        self.main = next((w for w in self.windows if w["class"] == "VemtraMain"), None)

    def top(self, cls=None, title=None):
        for w in self.windows:
            if (cls is None or w["class"] == cls) and (title is None or w["text"] == title):
                return w
        return None

    def control(self, cid):
        return next((c for c in self.main["children"] if c["id"] == cid and c["parent"] == self.main["hwnd"]), None)

    def active(self):
        """The class of the program's active window, or None."""
        a = self.data.get("active")
        return next((w["class"] for w in self.windows if w["hwnd"] == a), None) if a else None

    def focus(self):
        """The control that holds the keyboard focus (the port box for its edit field), or None."""
        f = self.data.get("focus")
        for w in self.windows:
            for c in w["children"]:
                if c["hwnd"] == f:
                    if c["parent"] != self.main["hwnd"] and self.main:
                        parent = next((p for p in self.main["children"] if p["hwnd"] == c["parent"]), None)
                        if parent and parent["id"] == PORT:
                            return PORT
                    return c["id"] if w is self.main else (w["class"], c["text"])
            if w["hwnd"] == f:
                return w["class"]
        return None

    def busy(self):
        return self.control(CANCEL)["visible"] and not self.control(UPDATE)["enabled"]

    def progress(self):
        return self.control(PROGRESS)["pos"]

    def message(self):
        """The text of the message window when it shows, else None."""
        w = self.top("VemtraMessage")
        return next((c["text"] for c in w["children"] if c["class"] == "Edit"), "") if w else None

    def summary(self):
        out = []
        for w in self.windows:
            kids = [f'{c["class"]}#{c["id"]}"{c["text"][:40]}"{"" if c["visible"] else "(hidden)"}'
                    f'{"" if c["enabled"] else "(disabled)"}' for c in w["children"] if c["class"] != "Edit" or w is not self.main]
            out.append(f'[{w["class"]} "{w["text"]}" {w["rect"]}: {", ".join(kids)}]')
        return f'focus={self.focus()} active={self.active()} ' + " ".join(out)


def waiting_for(scenario, what):
    """Writes what the scenario waits for to the file of tools/test-watchdog.sh, which names it
    when it has to end the test from outside."""
    path = os.environ.get("VEMTRA_WATCH_FILE")
    if path:
        with open(path, "w") as f:
            f.write(f"the desktop scenario {scenario}\n{what}\n")


class Sim:
    """The on-request simulator of tools/with-sim.sh."""

    def __init__(self):
        self.dir = os.environ["VEMTRA_SIM_CONTROL"].removeprefix("Z:")
        self.flash = os.path.join(self.dir, "flash.hex")

    def _ask(self, lines):
        tmp = os.path.join(self.dir, "request.tmp")
        with open(tmp, "w") as f:
            f.write("\n".join(lines) + "\n")
        os.rename(tmp, os.path.join(self.dir, "request"))
        reply = os.path.join(self.dir, "reply")
        deadline = time.monotonic() + 30
        while not os.path.exists(reply):
            if time.monotonic() > deadline:
                raise Failure("the simulator driver did not answer")
            time.sleep(0.02)
        with open(reply) as f:
            answer = f.read().split()
        os.remove(reply)
        if not answer or answer[0] != "ok":
            raise Failure("simulator: " + " ".join(answer))
        return answer[1] if len(answer) > 1 else None

    def start(self, *flags):
        return self._ask(["start", *flags])

    def stop(self):
        self._ask(["stop"])

    def flash_lines(self):
        with open(self.flash) as f:
            return [l.strip() for l in f if l.strip()]


class Program:
    """VemtraUpdate.exe as its own process under the emulator, driven with xdotool."""

    def __init__(self, opts, exe, args=()):
        self.opts = opts
        log = open(os.path.join(opts.shots, f"{opts.scenario}.program.log"), "w")
        self.proc = subprocess.Popen(opts.emulator + [exe, *args], stdin=subprocess.DEVNULL, stdout=log,
                                     stderr=subprocess.STDOUT)
        self.last = None
        self.origin = None
        self.started = time.monotonic()
        self.history = []   # (seconds since start, focus, active) at each change and the keys sent, for failure reports
        self.last_state = None
        self.wait(lambda v: v.main and v.main["visible"] and v.focus() == PORT, "the main window with focus in the port box")
        self.origin = desktop_origin()

    def spy(self):
        r = run_spy(self.opts.emulator + [self.opts.spy])
        try:
            self.last = View(json.loads(r.stdout.decode("utf-8") or "{}"))
        except json.JSONDecodeError:
            self.last = View({})
        if self.last.main is not None:
            state = (self.last.focus(), self.last.active())
            if state != self.last_state:
                self.last_state = state
                self.history.append((round(time.monotonic() - self.started, 1), *state))
        return self.last

    def poll(self, cond, what, timeout):
        """Reads the windows until cond holds (returns that reading) or the timeout (None)."""
        waiting_for(self.opts.scenario, what)
        deadline = time.monotonic() + timeout
        while True:
            v = self.spy()
            try:
                if v.main is not None and cond(v):
                    return v
            except (KeyError, TypeError):
                pass
            if v.data.get("mains", 1) > 1:
                raise Failure(f"{v.data['mains']} main windows on the desktop while waiting for {what}: another "
                              f"program shares the display (a test without the gui_display lock?)")
            if self.proc.poll() is not None:
                raise Failure(f"the program ended (status {self.proc.returncode}) while waiting for {what}")
            if time.monotonic() > deadline:
                return None
            time.sleep(0.1)

    # Generous: each reading starts a program under the emulator, seconds apiece on a loaded machine.
    def wait(self, cond, what, timeout=120):
        v = self.poll(cond, what, timeout)
        if v is None:
            raise Failure(f"timed out waiting for {what}\nwindows: {self.last.summary()}\n"
                          f"focus and active window over time: {self.history[-12:]}")
        return v

    def type_port(self, text, what, attempts=4):
        """Types text into the port box in place of what it shows and waits until it shows text.
        On a loaded machine a key can go astray (sent before the window had the display's focus)
        or come twice (the key held past the auto-repeat delay): the text is then typed again."""
        for _ in range(attempts):
            self.wait(lambda v: v.focus() == PORT, f"the focus in the port box for {what}")
            self.keys("Home", "shift+End", "BackSpace")
            self.history.append((round(time.monotonic() - self.started, 1), "type", text))
            subprocess.run(["xdotool", "type", "--delay", "40", text], check=True)
            v = self.poll(lambda v: v.control(PORT)["text"] == text, what, timeout=40)
            if v is not None:
                return v
            self.history.append((round(time.monotonic() - self.started, 1), "port box shows",
                                 self.last.control(PORT)["text"] if self.last.main else None))
        raise Failure(f"timed out waiting for {what}: typed {attempts} times\nwindows: {self.last.summary()}\n"
                      f"focus, active window and keys over time: {self.history[-12:]}")

    def keys(self, *keys):
        self.history.append((round(time.monotonic() - self.started, 1), "keys", " ".join(keys)))
        subprocess.run(["xdotool", "key", "--delay", "40", *keys], check=True)

    def click(self, rect, button=1):
        x = self.origin[0] + (rect[0] + rect[2]) // 2
        y = self.origin[1] + (rect[1] + rect[3]) // 2
        subprocess.run(["xdotool", "mousemove", "--sync", str(x), str(y), "click", str(button)], check=True)

    def shot(self, name):
        dpi = os.environ.get("VEMTRA_EXPECT_DPI", "96")   # set by tools/gui-dpi.sh
        path = os.path.join(self.opts.shots, f"desktop-{name}{'' if dpi == '96' else '-' + dpi + 'dpi'}.png")
        subprocess.run(["import", "-window", "root", path], check=True, stderr=subprocess.DEVNULL)
        return path

    def ended(self, timeout=60):
        try:
            return self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            return None

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()


def desktop_origin():
    """X coordinates of the Wine virtual desktop's top-left corner (0,0 of the Windows screen)."""
    r = subprocess.run(["xdotool", "search", "--name", "Wine desktop"], capture_output=True, text=True)
    for wid in r.stdout.split():
        g = subprocess.run(["xdotool", "getwindowgeometry", "--shell", wid], capture_output=True, text=True).stdout
        vals = dict(l.split("=", 1) for l in g.split() if "=" in l)
        if int(vals.get("WIDTH", 0)) >= 640:
            return int(vals["X"]), int(vals["Y"])
    return 0, 0


# ---- Steps shared by the scenarios ------------------------------------------------------------

def tab_order(v):
    """The focusable controls of the main window in tab order (visible, enabled, with a tab stop)."""
    order = [PORT, UPDATE, CANCEL, CLOSE, FILE, READ_INFO]
    return [c for c in order if v.control(c)["visible"] and v.control(c)["enabled"]]


def walk_tab(p, v):
    """Tab and Shift+Tab walk the focusable controls in order, round; returns the reading."""
    order = tab_order(v)
    start = v.focus()
    check(start in order, f"focus on a focusable control, not {start}", v)
    i = order.index(start)
    for step in range(len(order)):
        p.keys("Tab")
        want = order[(i + step + 1) % len(order)]
        v = p.wait(lambda v: v.focus() == want, f"Tab to {NAMES[want]}")
    check(v.focus() == start, "Tab came round to the start", v)
    p.keys("shift+Tab")
    want = order[(i - 1) % len(order)]
    v = p.wait(lambda v: v.focus() == want, f"Shift+Tab back to {NAMES[want]}")
    p.keys("Tab")
    return p.wait(lambda v: v.focus() == start, f"Tab to {NAMES[start]} again")


def press_and_sync(p, key, at):
    """Presses key with the focus on control at, then Tab and Shift+Tab: once the focus has gone
    and come back, the window has handled the key (input is handled in order)."""
    p.keys(key)
    order = tab_order(p.last)
    nxt = order[(order.index(at) + 1) % len(order)]
    p.keys("Tab")
    v = p.wait(lambda v: v.focus() == nxt, f"Tab to {NAMES[nxt]} after {key} in {NAMES[at]}")
    p.keys("shift+Tab")
    return p.wait(lambda v: v.focus() == at, f"focus back in {NAMES[at]}")


def same_state(before, after, what):
    """Nothing the window shows changed: no new top-level window, same busy state, progress not
    finished, no message."""
    check(after.message() is None, f"{what}: no message window, got {after.message()!r}", after)
    check(after.top("#32770") is None, f"{what}: no dialog", after)
    check(after.busy() == before.busy(), f"{what}: busy state kept ({before.busy()})", after)
    check(after.progress() < 100, f"{what}: progress bar not filled", after)
    check(after.control(PORT)["text"] == before.control(PORT)["text"], f"{what}: port text kept", after)


def set_port(p, port):
    """Types the port name into the port box, replacing its text (keyboard only)."""
    p.type_port(port, f"port box showing {port}")


def reference_flash(opts):
    """The flash a console update of a fresh simulated logger leaves (the Linux build)."""
    work = tempfile.mkdtemp(prefix="vemtra-ref.")
    try:
        flash = os.path.join(work, "flash.hex")
        sim = subprocess.Popen([opts.sim, "--dump-flash", flash], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                               stdin=subprocess.DEVNULL, text=True)
        try:
            pty = sim.stdout.readline().strip()
            r = subprocess.run([opts.update, "--port", pty, "--yes"], capture_output=True, text=True, timeout=120)
            check(r.returncode == 0, f"reference update failed: {r.stdout} {r.stderr}")
        finally:
            sim.terminate()
            sim.wait()
        with open(flash) as f:
            return [l.strip() for l in f if l.strip()]
    finally:
        shutil.rmtree(work, ignore_errors=True)


def update_by_keyboard(opts, exe, name):
    """A whole update with the keyboard alone in public mode: port typed, Tab to "Update", Space,
    Yes on the question by keyboard, Enter on the result; the flash is the console's."""
    sim = Sim()
    port = sim.start()
    p = Program(opts, exe)
    try:
        set_port(p, port)
        p.keys("Tab")
        p.wait(lambda v: v.focus() == UPDATE, "focus on Update")
        p.keys("space")
        v = p.wait(lambda v: v.top("#32770", "Confirm") is not None, "the question")
        texts = [c["text"] for c in v.top("#32770", "Confirm")["children"]]
        check(any("Do you really continue without saving ?" in t for t in texts), f"the question's text: {texts}", v)
        p.shot(f"{name}-question")
        p.keys("Return")   # "Yes" is the question's default button
        p.wait(lambda v: v.busy(), "the busy state")
        p.shot(f"{name}-busy")
        v = p.wait(lambda v: v.message() is not None, "the result", timeout=240)
        check(v.message() == SUCCESS, f"result {v.message()!r}", v)
        check(v.progress() == 100, "progress 100", v)
        p.shot(f"{name}-done")
        close_message_by_enter(p)
        v = p.wait(lambda v: v.message() is None and not v.busy(), "the message window closed, idle")
        check(v.focus() in (PORT, UPDATE), f"focus back on the main window, got {v.focus()}", v)
        p.keys("alt+F4")
        check(p.ended() == 0, "the program ends with status 0 on Alt+F4 at idle")
    finally:
        p.kill()
    sim.stop()
    want = reference_flash(opts)
    got = sim.flash_lines()
    check(len(want) > 0 and got == want, f"flash after the desktop update ({len(got)} lines) equals the "
          f"console update's ({len(want)} lines)")
    print(f"flash after the desktop update: {len(got)} lines, the same as after the console update")


# ---- Scenarios --------------------------------------------------------------------------------

def intern_mode(opts, on):
    key = r"HKCU\Software\Zintara\Kelvo"
    args = ["reg", "add", key, "/v", "intern", "/t", "REG_DWORD", "/d", str(opts.code), "/f"] if on else \
           ["reg", "delete", key, "/v", "intern", "/f"]
    subprocess.run(opts.emulator + args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=on)


def close_message_by_enter(p):
    """Enter on the message window once its OK has the keyboard focus: under emulation the window
    shows a moment before it is activated, and a key sent in between goes nowhere."""
    p.wait(lambda v: v.focus() == ("VemtraMessage", "OK"), "the focus on the message window's OK")
    p.keys("Return")


def keys_change_nothing(p, controls, what):
    """Escape in every given control, and Enter where no button has the focus, change nothing
    (no button is the window's default or cancel button); a focused button is pressed by Enter
    and Space alike, as everywhere on Windows."""
    for cid in controls:
        while p.last.focus() != cid:
            p.keys("Tab")
            p.wait(lambda v: v.focus() is not None, "focus")
        before = p.last
        for key in ["Escape"] + (["Return"] if cid in (PORT, READ_INFO) else []):
            after = press_and_sync(p, key, cid)
            same_state(before, after, f"{key} in {NAMES[cid]} {what}")
            check(after.control(READ_INFO)["checked"] == before.control(READ_INFO)["checked"],
                  f"{key} in {NAMES[cid]} {what} leaves the tick", after)


def focus_on(p, cid, key="Tab"):
    while p.last.focus() != cid:
        p.keys(key)
        p.wait(lambda v: v.focus() is not None, "focus")


def scenario_keys_idle(opts):
    """Internal mode with image files (every control shows), at idle: Tab walks the controls in
    order, Enter and Escape change nothing where they should, Space and Enter press buttons."""
    intern_mode(opts, True)
    p = Program(opts, opts.exe, ["f:+"])
    try:
        v = p.last
        check(tab_order(v) == [PORT, UPDATE, CLOSE, FILE, READ_INFO], f"focusable controls {tab_order(v)}", v)
        v = p.type_port("COM99", "the typed port")
        p.shot("idle")
        v = walk_tab(p, v)
        keys_change_nothing(p, tab_order(v), "at idle")

        # The port box takes Space as text; the check box ticks and unticks.
        focus_on(p, PORT)
        p.keys("End", "space")
        p.wait(lambda v: v.control(PORT)["text"] == "COM99 ", "a space typed into the port box")
        p.keys("BackSpace")
        p.wait(lambda v: v.control(PORT)["text"] == "COM99", "the space removed")
        focus_on(p, READ_INFO, "shift+Tab")
        p.keys("space")
        p.wait(lambda v: v.control(READ_INFO)["checked"] == 1, "Space ticks Read info only")
        p.keys("space")
        p.wait(lambda v: v.control(READ_INFO)["checked"] == 0, "Space unticks Read info only")
        # Enter on "Update" runs (internal mode: no question) and fails on the missing port.
        focus_on(p, UPDATE)
        p.keys("Return")
        v = p.wait(lambda v: v.message() is not None, "the result of a run on COM99")
        check('"COM99"' in v.message(), f"the port's failure, got {v.message()!r}", v)
        p.shot("idle-enter-on-update")
        close_message_by_enter(p)
        p.wait(lambda v: v.message() is None and not v.busy() and v.focus() == UPDATE,
               "idle after the message, the focus back on Update")
        # Space on "File" opens the file dialog; Escape closes it and nothing runs.
        focus_on(p, FILE)
        p.keys("space")
        p.wait(lambda v: v.top("#32770") is not None, "the open-file dialog")
        p.shot("idle-file-dialog")
        p.keys("Escape")
        v = p.wait(lambda v: v.top("#32770") is None and v.focus() == FILE, "the dialog closed, focus on File")
        check(not v.busy(), "no run after the dialog was cancelled", v)
        focus_on(p, CLOSE, "shift+Tab")
        p.keys("space")
        check(p.ended() == 0, "Space on Close ends the program at idle with status 0")
    finally:
        p.kill()
        intern_mode(opts, False)


def scenario_keys_busy(opts):
    """While a run goes on (a slow wire): Tab walks Cancel and Read info only, Enter and Escape
    change nothing where they should, Space ticks, and Enter on Cancel ends the run."""
    intern_mode(opts, True)
    sim = Sim()
    port = sim.start("--baud", "9600")
    p = Program(opts, opts.exe, ["f:+"])
    try:
        set_port(p, port)
        p.keys("Tab")
        p.wait(lambda v: v.focus() == UPDATE, "focus on Update")
        p.keys("space")   # internal mode without formatting: no question
        v = p.wait(lambda v: v.busy() and v.focus() == CANCEL, "the busy state with focus on Cancel")
        check(tab_order(v) == [CANCEL, READ_INFO], f"focusable controls while busy {tab_order(v)}", v)
        p.shot("busy")
        v = walk_tab(p, v)
        keys_change_nothing(p, [CANCEL, READ_INFO], "while busy")
        check(p.last.busy(), "still busy", p.last)
        focus_on(p, READ_INFO)
        p.keys("space")
        p.wait(lambda v: v.control(READ_INFO)["checked"] == 1, "Space ticks Read info only while busy")
        focus_on(p, CANCEL)
        p.keys("Return")
        v = p.wait(lambda v: v.message() is not None, "the message after Cancel")
        p.shot("busy-cancelled")
        check("cancel" in v.message().lower() or "abort" in v.message().lower(), f"cancel message {v.message()!r}", v)
        close_message_by_enter(p)
        v = p.wait(lambda v: v.message() is None and not v.busy(), "idle after the message")
        p.keys("alt+F4")
        check(p.ended() == 0, "the program ends at idle")
    finally:
        p.kill()
        intern_mode(opts, False)
        sim.stop()


def scenario_close_during_run(opts):
    """Closing with the mouse during a run asks; No keeps the run, Yes ends the program."""
    sim = Sim()
    port = sim.start("--baud", "9600")
    p = Program(opts, opts.exe)
    try:
        set_port(p, port)
        p.click(p.last.control(UPDATE)["rect"])
        v = p.wait(lambda v: v.top("#32770", "Confirm") is not None, "the update question")
        yes = next(c for c in v.top("#32770", "Confirm")["children"] if c["text"] == "Yes")
        p.click(yes["rect"])
        v = p.wait(lambda v: v.busy() and v.progress() > 0, "a run with progress", timeout=120)
        for answer in ("No", "Yes"):
            m = v.main
            # The title bar's close button: the top-right corner of the outer rectangle.
            close_box = [m["rect"][2] - 26, m["rect"][1] + 4, m["rect"][2] - 6, m["client"][1] - 24]
            p.click(close_box)
            v = p.wait(lambda v: v.top("#32770", "Confirm") is not None, "the close question")
            texts = [c["text"] for c in v.top("#32770", "Confirm")["children"]]
            check(any("The update is not finished!" in t for t in texts), f"the close question: {texts}", v)
            p.shot(f"close-question-{answer}")
            button = next(c for c in v.top("#32770", "Confirm")["children"] if c["text"] == answer)
            p.click(button["rect"])
            if answer == "No":
                v = p.wait(lambda v: v.top("#32770") is None, "the question gone")
                progress = v.progress()
                v = p.wait(lambda v: v.progress() > progress, "the run going on after No", timeout=120)
                check(v.busy(), "still busy after No", v)
        status = p.ended()
        check(status == 0, f"the program ends after Yes with status 0, got {status}")
    finally:
        p.kill()
        sim.stop()


def scenario_update_by_keyboard(opts):
    update_by_keyboard(opts, opts.exe, "keyboard")


def scenario_update_from_non_ascii_folder(opts):
    """The same update from a copy of the program in a folder named with non-ASCII letters."""
    folder = os.path.join(opts.shots, "Prüfstand ü")
    os.makedirs(folder, exist_ok=True)
    exe = os.path.join(folder, "VemtraUpdate.exe")
    shutil.copyfile(opts.exe, exe)
    update_by_keyboard(opts, exe, "non-ascii-folder")


SCENARIOS = {
    "keys-idle": scenario_keys_idle,
    "keys-busy": scenario_keys_busy,
    "update-by-keyboard": scenario_update_by_keyboard,
    "close-during-run": scenario_close_during_run,
    "update-from-non-ascii-folder": scenario_update_from_non_ascii_folder,
}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("scenario", choices=SCENARIOS)
    for a in ("exe", "spy", "shots", "update", "sim"):
        ap.add_argument("--" + a, required=True)
    ap.add_argument("--code", type=int, required=True)
    ap.add_argument("emulator", nargs="+", help="after --: the command that runs a Windows program")
    opts = ap.parse_args()
    os.makedirs(opts.shots, exist_ok=True)
    try:
        SCENARIOS[opts.scenario](opts)
    except Failure as e:
        print(f"FAILED {opts.scenario}: {e}")
        return 1
    print(f"passed {opts.scenario}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
