#!/usr/bin/env python3
"""The station window of the real VemtraUpdate.exe ("st:+"), driven as a technician drives it:
its own process on the X display of DISPLAY (a Wine virtual desktop), real keyboard and mouse
input from xdotool, read from outside with vemtra-winspy.exe. Simulated loggers appear as new COM
ports of the prefix (a link in dosdevices and the port's entry in the registry's port list, as a
USB adapter's driver makes it) one after another; each unit runs in vemtra-update.exe beside the
program. Checked against what happened: each simulator's flash, and the station log.

Then the same healthy logger is updated by the console's station (vemtra-update.exe --station),
and its record is compared with the window's field by field, less time and duration.

Usage (as ctest runs it, inside tools/with-wine.sh):
  station_desktop_test.py --exe VemtraUpdate.exe --spy vemtra-winspy.exe --shots DIR
                          --prefix PREFIX --sim LINUX_SIM --image STANDIN_IMAGE --code CODE
                          -- EMULATOR...
"""
import argparse
import hashlib
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import desktop_test  # noqa: E402
from desktop_test import Failure, check, desktop_origin, waiting_for  # noqa: E402

# Control ids of the station window (app/uStationWindow.h).
ARM, IMAGE, FILE, SHA, OPTIONS = 1, 301, 302, 304, 306
PORTS, LOG, LOG_FOLDER, STOP, CLOSE, COUNTERS, SLOTS, NOTE = 309, 311, 312, 313, 314, 315, 316, 317
NAMES = {ARM: "Arm", PORTS: "ports", LOG: "station log", LOG_FOLDER: "Open folder", STOP: "Stop", CLOSE: "Close",
         SLOTS: "slots"}
VECTOR = ":4003DF00"   # the vector table's first line: sent last, only by an update that succeeded
SCENARIO = "station"
TOOLS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools")


class View:
    """One reading of the station window."""

    def __init__(self, data):
        self.data = data
        self.windows = data.get("windows", [])
        self.main = next((w for w in self.windows if w["class"] == "VemtraStation"), None)

    def top(self, cls=None, title=None):
        return next((w for w in self.windows if (cls is None or w["class"] == cls) and
                     (title is None or w["text"] == title)), None)

    def control(self, cid):
        return next(c for c in self.main["children"] if c["id"] == cid and c["parent"] == self.main["hwnd"])

    def enabled(self, cid):
        return self.control(cid)["enabled"]

    # The spy reads the controls one by one while the window may change them: each state is
    # taken as reached when all its controls show it.
    def armed(self):
        return self.enabled(STOP) and not any(self.enabled(c) for c in (ARM, LOG, PORTS))

    def idle(self):
        return not self.enabled(STOP) and all(self.enabled(c) for c in (ARM, LOG, PORTS))

    def rows(self):
        return self.control(SLOTS).get("rows") or []

    def row(self, port):
        """The slot row of a port: [slot, state, time, result], or None."""
        return next((r for r in self.rows() if r[0].split(" ")[0] == port), None)

    def counters(self):
        return self.control(COUNTERS)["text"]

    def focus(self):
        f = self.data.get("focus")
        return next((c["id"] for c in self.main["children"] if c["hwnd"] == f), None) if self.main else None

    def summary(self):
        if not self.main:
            return "no station window"
        kids = [f'#{c["id"]}"{c["text"][:50]}"{"" if c["enabled"] else "(disabled)"}'
                for c in self.main["children"] if c["id"] in NAMES or c["id"] in (COUNTERS, NOTE)]
        tops = [f'{w["class"]} "{w["text"]}"' for w in self.windows if w is not self.main]
        return f'focus={self.focus()} rows={self.rows()} {", ".join(kids)} other windows: {tops}'


class Program(desktop_test.Program):
    """VemtraUpdate.exe st:+ as its own process under the emulator (keys, clicks, screenshots and
    the end as for the main window)."""

    def __init__(self, opts, env, args=()):
        self.opts = opts
        log = open(os.path.join(opts.shots, "station.program.log"), "w")
        self.proc = subprocess.Popen(opts.emulator + [opts.exe, "st:+", *args], stdin=subprocess.DEVNULL, stdout=log,
                                     stderr=subprocess.STDOUT, env=env)
        self.last = View({})
        self.started = time.monotonic()
        self.history = []   # the keys sent, for failure reports
        self.wait(lambda v: v.main["visible"] and v.focus() == ARM, "the station window with the focus on Arm")
        self.origin = desktop_origin()

    def spy(self):
        r = desktop_test.run_spy(self.opts.emulator + [self.opts.spy, "VemtraStation"])
        try:
            self.last = View(json.loads(r.stdout.decode("utf-8") or "{}"))
        except json.JSONDecodeError:
            self.last = View({})
        return self.last

    def wait(self, cond, what, timeout=120):
        # Generous: each reading starts a program under the emulator, seconds apiece when loaded.
        waiting_for(SCENARIO, what)
        deadline = time.monotonic() + timeout
        while True:
            v = self.spy()
            try:
                if v.main is not None and cond(v):
                    return v
            except (KeyError, TypeError, StopIteration):
                pass
            if self.proc.poll() is not None:
                raise Failure(f"the program ended (status {self.proc.returncode}) while waiting for {what}")
            if time.monotonic() > deadline:
                raise Failure(f"timed out waiting for {what}\nwindow: {v.summary()}\nkeys: {self.history[-10:]}")
            time.sleep(0.2)

    def type(self, text):
        self.history.append((round(time.monotonic() - self.started, 1), "type", text))
        subprocess.run(["xdotool", "type", "--delay", "30", text], check=True)


def final_row(v, port, mark):
    """Whether port's row shows the end of its unit whole: the mark and the state's words alike."""
    row = v.row(port)
    return bool(row) and row[3] == mark and row[1].startswith(mark)


def set_log(p, path):
    """Types path into the log's field, which has the focus."""
    p.keys("Home", "shift+End", "BackSpace")
    p.type(path)
    p.wait(lambda v: v.control(LOG)["text"] == path, f"the log's path {path} typed")


def refusal(p, text, focus, what):
    """The arming's refusal: its box says text; Enter closes it, the window is not armed and the
    focus is back on focus."""
    v = p.wait(lambda v: v.top("#32770") is not None, f"the refusal to arm: {what}")
    texts = " ".join(c["text"] for c in v.top("#32770")["children"])
    check(text in texts, f"the refusal ({what}) says {text!r}: {texts!r}", v)
    p.keys("Return")
    return p.wait(lambda v: v.top("#32770") is None and v.idle() and v.focus() == focus,
                  f"the refusal closed, the window not armed, the focus on {NAMES[focus]}")


class Loggers:
    """Simulated loggers plugged in as COM ports of the prefix, and unplugged."""

    def __init__(self, opts, work):
        self.opts = opts
        self.work = work
        self.sims = {}
        self.listed = set()   # ports listed without a device

    def _reg(self, *args):
        subprocess.run(self.opts.emulator + ["reg", *args, "/f"], stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL, check=args[0] == "add")

    def plug(self, n, name, *flags):
        """A simulator on COM<n>, its flash dump NAME.hex; returns the port's name."""
        link = os.path.join(self.opts.prefix, "dosdevices", f"com{n}")
        if os.path.lexists(link):
            os.remove(link)
        flash = os.path.join(self.work, name + ".hex")
        sim = subprocess.Popen([self.opts.sim, "--link", link, "--dump-flash", flash,
                                "--trace", os.path.join(self.work, name + ".trace"), *flags],
                               stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=open(os.path.join(self.work, "sim.err"), "a"))
        self.sims[name] = (sim, n)
        deadline = time.monotonic() + 30
        while not os.path.lexists(link):
            if time.monotonic() > deadline or sim.poll() is not None:
                raise Failure(f"simulator {name} did not start")
            time.sleep(0.05)
        self._reg("add", r"HKLM\HARDWARE\DEVICEMAP\SERIALCOMM", "/v", rf"\Device\VCP{n}", "/t", "REG_SZ",
                  "/d", f"COM{n}")
        return f"COM{n}"

    def listed_only(self, n):
        """COM<n> in the registry's port list with no device behind it; returns its name."""
        link = os.path.join(self.opts.prefix, "dosdevices", f"com{n}")
        if os.path.lexists(link):
            os.remove(link)
        self._reg("add", r"HKLM\HARDWARE\DEVICEMAP\SERIALCOMM", "/v", rf"\Device\VCP{n}", "/t", "REG_SZ",
                  "/d", f"COM{n}")
        self.listed.add(n)
        return f"COM{n}"

    def unlist(self, n):
        self.listed.discard(n)
        self._reg("delete", r"HKLM\HARDWARE\DEVICEMAP\SERIALCOMM", "/v", rf"\Device\VCP{n}")

    def unplug(self, name):
        sim, n = self.sims.pop(name)
        sim.terminate()
        sim.wait()
        self._reg("delete", r"HKLM\HARDWARE\DEVICEMAP\SERIALCOMM", "/v", rf"\Device\VCP{n}")

    def flash(self, name):
        try:
            with open(os.path.join(self.work, name + ".hex")) as f:
                return [l.strip() for l in f if l.strip()]
        except FileNotFoundError:
            return []

    def unplug_all(self):
        for name in list(self.sims):
            self.unplug(name)
        for n in list(self.listed):
            self.unlist(n)


def read_log(path):
    if not os.path.exists(path):
        return []
    with open(path, encoding="utf-8") as f:
        return [json.loads(l) for l in f if l.strip()]


def wait_records(path, n, what, timeout=60):
    waiting_for(SCENARIO, what)
    deadline = time.monotonic() + timeout
    while len(read_log(path)) < n:
        if time.monotonic() > deadline:
            raise Failure(f"timed out waiting for {what}: the log holds {read_log(path)}")
        time.sleep(0.2)
    return read_log(path)


def window_station(opts, env, loggers, log):
    """Armed with Enter; a healthy and a faulty logger; Stop during a unit; armed again and closed during
    a unit (a question, then the unit cancelled); closed at idle."""
    p = Program(opts, env)
    try:
        v = p.last
        check(v.idle(), "Arm enabled and Stop disabled before arming", v)
        # 16 slots fit a 1024 x 768 screen at 96 dpi; at a higher dpi the window fits the screen
        # and the list scrolls. No control is cut off by the window's edge at any dpi.
        if os.environ.get("VEMTRA_EXPECT_DPI", "96") == "96":
            check(v.control(SLOTS)["perpage"] >= 16, f"16 slots visible without scrolling, "
                  f"{v.control(SLOTS)['perpage']} are", v)
        client = v.main["client"]
        for c in v.main["children"]:
            r = c["rect"]
            check(not c["visible"] or (r[0] >= client[0] and r[1] >= client[1] and r[2] <= client[2] and
                                       r[3] <= client[3]),
                  f"control {c['id']} {c['text'][:30]!r} at {r} lies within the window's client area {client}", v)
        sha = v.control(SHA)["text"]
        check(len(sha) == 64, f"the image's SHA-256 on screen, got {sha!r}", v)
        # Tab walks the controls that take the focus, in order, round to Arm.
        want = [CLOSE, SLOTS, PORTS, LOG, LOG_FOLDER, ARM]
        for cid in want:
            p.keys("Tab")
            p.wait(lambda v: v.focus() == cid, f"Tab to {NAMES[cid]}")
        # The log's path, typed: Shift+Tab from Arm to Open folder, then to the log's field.
        p.keys("shift+Tab")
        p.wait(lambda v: v.focus() == LOG_FOLDER, "the focus on Open folder")
        p.keys("shift+Tab")
        p.wait(lambda v: v.focus() == LOG, "the focus in the station log's field")
        # A log that cannot be written refuses the arming, saying why; the window stays as it was.
        set_log(p, r"Z:\proc\vemtra\station.jsonl")
        p.keys("Return")
        refusal(p, "Cannot arm the station: cannot write the station log 'Z:\\proc\\vemtra\\station.jsonl': ",
                LOG, "the log that cannot be written")
        set_log(p, "Z:" + log.replace("/", "\\"))
        p.shot("station-idle")
        p.keys("Return")   # Arm is the default button
        v = p.wait(lambda v: v.armed(), "the station armed by Enter, its settings greyed")

        # A second station of the user is refused while this one is armed.
        second = subprocess.run(opts.emulator + [opts.update, "--station", "--log", "Z:" + log.replace("/", "\\") + ".2"],
                                stdin=subprocess.DEVNULL, capture_output=True, text=True, env=env, timeout=120)
        check(second.returncode == 1 and "another station (pid " in second.stderr and
              "serves every port that appears" in second.stderr,
              f"a console station refused beside the window's: status {second.returncode}, {second.stderr!r}")

        healthy = loggers.plug(60, "healthy")
        p.wait(lambda v: v.row(healthy) is not None and v.row(healthy)[1].startswith("updating"),
               f"{healthy} updating")
        p.shot("station-updating")
        v = p.wait(lambda v: final_row(v, healthy, "PASS"), f"PASS on {healthy}", timeout=240)
        faulty = loggers.plug(61, "faulty", "--bad-checksum", "-1")
        # Whole: the spy reads a row's cells one message at a time, and the window may draw a new
        # picture between them (a FAIL mark beside the state before it).
        v = p.wait(lambda v: final_row(v, faulty, "FAIL"), f"FAIL on {faulty}", timeout=240)
        check(v.row(faulty)[1].startswith("FAIL 46 "), f"the failed row's code and text: {v.row(faulty)}", v)
        check(v.row(healthy)[3] == "PASS", f"the healthy logger's row still PASS: {v.row(healthy)}", v)
        v = p.wait(lambda v: v.counters() == "Pass 1   Fail 1   Total 2", "the counters 1/1/2")
        p.shot("station-results")
        records = wait_records(log, 2, "two records in the station log")
        by_port = {r["port"]: r for r in records}
        check(set(by_port) == {healthy, faulty}, f"records of {healthy} and {faulty}: {list(by_port)}")
        check(by_port[healthy]["result"]["outcome"] == "success" and by_port[healthy]["vector_table_sent"],
              f"the healthy record: {by_port[healthy]}")
        check(by_port[faulty]["result"]["code"] == 46 and not by_port[faulty]["vector_table_sent"],
              f"the faulty record: {by_port[faulty]}")
        check(any(l.startswith(VECTOR) for l in loggers.flash("healthy")), "the healthy logger holds the vector table")
        check(not any(l.startswith(VECTOR) for l in loggers.flash("faulty")), "the faulty logger holds no vector table")

        # A port that cannot be opened (listed by its driver, no device behind it): FAIL 10 with the
        # system's reason; the others stay as they were.
        broken = loggers.listed_only(64)
        v = p.wait(lambda v: final_row(v, broken, "FAIL") and v.counters().endswith("Total 3"),
                   f"FAIL on {broken} and the counters", timeout=120)
        check(v.row(broken)[1].startswith("FAIL 10 ") and "Reason: " in v.row(broken)[1],
              f"the row of the port that cannot be opened: {v.row(broken)}", v)
        check(v.row(healthy)[3] == "PASS" and v.counters() == "Pass 1   Fail 2   Total 3",
              f"the other rows and the counters go on: {v.rows()} {v.counters()}", v)
        loggers.unlist(64)

        # Stop with the mouse while a unit runs: it is cancelled, no vector table, back to the settings.
        slow = loggers.plug(62, "slow", "--baud", "9600")
        p.wait(lambda v: v.row(slow) and v.row(slow)[1].startswith("updating") and
               not v.row(slow)[1].startswith("updating   0"), f"{slow} updating with progress", timeout=240)
        p.click(p.last.control(STOP)["rect"])
        v = p.wait(lambda v: v.idle(), "the settings back, enabled, after Stop", timeout=120)
        records = wait_records(log, 4, "the stopped unit's record")
        stopped = next(r for r in records if r["port"] == slow)
        check(stopped["result"]["outcome"] == "cancelled" and not stopped["vector_table_sent"],
              f"the stopped unit's record: {stopped}")
        p.shot("station-stopped")
        loggers.unplug("slow")
        check(not any(l.startswith(VECTOR) for l in loggers.flash("slow")), "the stopped logger holds no vector table")

        # Armed again by Enter; closing the window during a unit asks, then cancels it safely.
        p.keys("Return")
        p.wait(lambda v: v.armed(), "the station armed again by Enter")
        slow = loggers.plug(63, "closed", "--baud", "9600")
        v = p.wait(lambda v: v.row(slow) and v.row(slow)[1].startswith("updating") and
                   not v.row(slow)[1].startswith("updating   0"), f"{slow} updating with progress", timeout=240)
        m = v.main
        p.click([m["rect"][2] - 26, m["rect"][1] + 4, m["rect"][2] - 6, m["client"][1] - 4])  # the close box
        v = p.wait(lambda v: v.top("#32770", "Confirm") is not None, "the question on closing during a unit")
        texts = [c["text"] for c in v.top("#32770", "Confirm")["children"]]
        check(any("Loggers are being updated." in t for t in texts), f"the closing question: {texts}", v)
        p.shot("station-close-question")
        p.click(next(c for c in v.top("#32770", "Confirm")["children"] if c["text"] == "Yes")["rect"])
        status = p.ended(120)
        check(status == 0, f"the program ends after Yes with status 0, got {status}")
        closed = next(r for r in wait_records(log, 5, "the record of the unit cancelled by closing")
                      if r["port"] == slow)
        check(closed["result"]["outcome"] == "cancelled" and not closed["vector_table_sent"],
              f"the record of the unit cancelled by closing: {closed}")
        loggers.unplug("closed")
        check(not any(l.startswith(VECTOR) for l in loggers.flash("closed")), "the logger cancelled by closing holds no "
              "vector table")
    finally:
        p.kill()
    # In internal mode with image files: the image is chosen before arming, and the window shows
    # the file's own SHA-256. At idle Alt+F4 closes without a question.
    image = os.path.join(os.path.dirname(log), "fw 1.09.txt")
    with open(opts.image, newline="") as src, open(image, "w", newline="") as dst:
        dst.write(src.read().replace("versionL=8", "versionL=9"))
    with open(image, "rb") as f:
        sha = hashlib.sha256(f.read()).hexdigest()
    desktop_test.intern_mode(opts, True)
    p = Program(opts, env, ["f:+", "mf:+"])
    try:
        v = p.last
        check("format every unit: yes" in v.control(OPTIONS)["text"] and "internal mode" in v.control(OPTIONS)["text"],
              f"the options shown: {v.control(OPTIONS)['text']!r}", v)
        p.keys("alt+f")
        p.wait(lambda v: v.top("#32770") is not None, "the file dialog")
        p.type("Z:" + image.replace("/", "\\"))
        p.keys("Return")
        v = p.wait(lambda v: v.top("#32770") is None and "1.09" in v.control(IMAGE)["text"], "the chosen image shown")
        check(v.control(SHA)["text"] == sha, f"the file's SHA-256 {sha} on screen, got {v.control(SHA)['text']!r}", v)
        p.shot("station-image-file")
        p.keys("alt+F4")
        status = p.ended()
        check(status == 0, f"closed at idle without a question, status 0 (got {status}); window: {p.last.summary()}")
    finally:
        p.kill()
        desktop_test.intern_mode(opts, False)
    return by_port[healthy]


def without_console_program(opts, env, work):
    """A copy of the program alone, in a folder with non-ASCII letters: arming is refused, saying
    that vemtra-update.exe is missing beside it."""
    folder = os.path.join(work, "Prüfstand ü")
    os.makedirs(folder, exist_ok=True)
    alone = dict(vars(opts))
    alone["exe"] = os.path.join(folder, "VemtraUpdate.exe")
    shutil.copyfile(opts.exe, alone["exe"])
    p = Program(argparse.Namespace(**alone), env)
    try:
        p.keys("Return")
        refusal(p, "Cannot arm the station: vemtra-update.exe is missing beside this program, in '", ARM,
                "without vemtra-update.exe")
        p.keys("Escape")
        check(p.ended() == 0, "Escape closes the window at idle")
    finally:
        p.kill()


def console_station(opts, env, loggers, log):
    """The console's station on the same port: the healthy logger's record."""
    out = os.path.join(os.path.dirname(log), "console.out")
    with open(out, "w") as f:
        station = subprocess.Popen(["env", "--default-signal=INT"] + opts.emulator +
                                   [opts.update, "--station", "--log", "Z:" + log.replace("/", "\\")],
                                   stdin=subprocess.DEVNULL, stdout=f, stderr=subprocess.STDOUT, env=env)
    try:
        waiting_for(SCENARIO, "the console station armed")
        deadline = time.monotonic() + 120
        while "Ctrl+C stops" not in open(out, errors="replace").read():
            if time.monotonic() > deadline or station.poll() is not None:
                raise Failure("the console station was not armed: " + open(out, errors="replace").read())
            time.sleep(0.2)
        # The window cannot be armed beside it: the refusal says why, and the window stays usable.
        p = Program(opts, env)
        try:
            p.keys("Return")
            refusal(p, "Cannot arm the station: another station (pid ", ARM, "beside the console's station")
            p.keys("Escape")
            check(p.ended() == 0, "Escape closes the window at idle")
        finally:
            p.kill()
        port = loggers.plug(60, "healthy-console")
        records = wait_records(log, 1, "the console station's record", timeout=240)
        station.send_signal(2)
        station.wait(60)
    finally:
        if station.poll() is None:
            station.kill()
            station.wait()
    check(records[0]["port"] == port, f"the console's record is of {port}: {records[0]}")
    return records[0]


def same_record(window, console):
    """The two records agree field by field, less the time and the duration."""
    def less_time(r):
        return {k: v for k, v in r.items() if k not in ("time", "duration_s")}
    a, b = less_time(window), less_time(console)
    differ = sorted(k for k in set(a) | set(b) if a.get(k) != b.get(k))
    check(not differ, "the window's and the console's records differ in " +
          ", ".join(f"{k}: {a.get(k)!r} / {b.get(k)!r}" for k in differ))
    print(f"the window's and the console's records agree in {len(a)} fields (time and duration aside)")


def main():
    ap = argparse.ArgumentParser()
    for a in ("exe", "update", "spy", "shots", "prefix", "sim", "image"):
        ap.add_argument("--" + a, required=True)
    ap.add_argument("--code", type=int, required=True)
    ap.add_argument("emulator", nargs="+", help="after --: the command that runs a Windows program")
    opts = ap.parse_args()
    os.makedirs(opts.shots, exist_ok=True)
    preload = subprocess.run(["bash", "-c", '. "$0/wine-modem-lines.sh" && modem_lines_preload "$1" && '
                              'printf %s "$modem_preload"', TOOLS, opts.prefix],
                             capture_output=True, text=True)
    if preload.returncode != 0:
        print("FAILED station: " + preload.stderr)
        return 1
    env = dict(os.environ)
    env["LD_PRELOAD"] = preload.stdout + (":" + env["LD_PRELOAD"] if env.get("LD_PRELOAD") else "")
    work = tempfile.mkdtemp(prefix="vemtra-station-desktop.")
    loggers = Loggers(opts, work)
    try:
        without_console_program(opts, env, work)
        window = window_station(opts, env, loggers, os.path.join(work, "window.jsonl"))
        loggers.unplug_all()
        console = console_station(opts, env, loggers, os.path.join(work, "console.jsonl"))
        same_record(window, console)
    except Failure as e:
        print(f"FAILED station: {e}")
        return 1
    finally:
        loggers.unplug_all()
    print("passed station")
    return 0


if __name__ == "__main__":
    sys.exit(main())
