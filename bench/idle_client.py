#!/usr/bin/python3
"""The idle client's share of one core on three screens: the start screen with the log-in popup
(a fresh client), the start screen after logging in, and the lobby of a local korvana-lobbyd.

  idle_client.py --bin build/bin [--seconds 15] [--port 37000] [--shots DIR] [--window-manager]

The real client runs on an Xvfb display of its own (KORVANA_E2E_DISPLAY_FIRST..LAST, as the
play-through takes them) with ALSOFT_DRIVERS=null, driven as a player drives it (tests/e2e's
driver). On each screen the pointer rests outside the window, the picture is left to settle, then
the client's CPU time (user + system, all its threads: /proc/<pid>/stat fields 14 and 15) is read
over the given seconds. Its voluntary context switches per second show how often it wakes."""

import argparse
import os
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
import playdriver as pd  # noqa: E402
from playdriver import Failure, wait_for  # noqa: E402
import playthrough as pt  # noqa: E402  (the places it clicks)

GOAL_PERCENT = 1.0
# A screen larger than the window, so that the pointer can rest outside it.
SCREEN = (1280, 1024)
# Places on the 1024x768 window the play-through does not name.
LOGIN_DIALOG = (330, 228, 694, 500)
CHOOSER = (334, 196, 710, 572)
CHOOSER_LIST = (356, 266, 690, 370)
OWN_PLAYER_ROW = (31, 285, 261, 312)
SETTLE_SECONDS = 2.0
TIMEOUT = 120


def cpu_ticks(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])  # utime, stime (fields 14 and 15 counted from 1)


def voluntary_switches(pid):
    total = 0
    for tid in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/status" % (pid, tid)) as f:
                for line in f:
                    if line.startswith("voluntary_ctxt_switches:"):
                        total += int(line.split()[1])
        except FileNotFoundError:
            pass
    return total


def thread_ticks(pid):
    """CPU ticks per thread, keyed by thread id: (name, ticks)."""
    out = {}
    for tid in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/stat" % (pid, tid)) as f:
                text = f.read()
        except FileNotFoundError:
            continue
        name = text[text.index("(") + 1:text.rindex(")")]
        fields = text.rsplit(")", 1)[1].split()
        out[tid] = (name, int(fields[11]) + int(fields[12]))
    return out


def by_thread(before, after, main_tid, hz, wall):
    """The share of each kind of thread: the main thread, the rasteriser's, the others."""
    groups = {}
    for tid, (name, ticks) in after.items():
        spent = ticks - before.get(tid, (name, 0))[1]
        kind = "main" if tid == main_tid else ("llvmpipe" if name.startswith("llvmpipe") else "other")
        groups[kind] = groups.get(kind, 0) + spent
    return ", ".join("%s %.2f%%" % (k, 100.0 * groups.get(k, 0) / hz / wall) for k in ("main", "llvmpipe", "other"))


def loadavg():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


class Window:
    """The client's window on its display: clicks in window coordinates."""

    def __init__(self, client):
        self.client = client
        r = subprocess.run(["xwininfo", "-id", str(client.window)], env=client.xenv, capture_output=True, text=True)
        g = {}
        for line in r.stdout.splitlines():
            key, _, value = line.strip().partition(":")
            if key in ("Absolute upper-left X", "Absolute upper-left Y"):
                g[key] = int(value)
        self.x, self.y = g.get("Absolute upper-left X", 0), g.get("Absolute upper-left Y", 0)

    def box(self, b):
        return (b[0] + self.x, b[1] + self.y, b[2] + self.x, b[3] + self.y)

    def click(self, p):
        self.client.click(p[0] + self.x, p[1] + self.y)

    def rest_pointer(self):
        self.client.move(SCREEN[0] - 5, SCREEN[1] - 5)

    def screen(self, what, predicate):
        return self.client.wait_screen(what, predicate, TIMEOUT)


def drawn(box, minimum):
    return lambda im: pd.distinct_colours(im, box) >= minimum


def changed(before, box, pixels):
    return lambda im: pd.changed_pixels(before, im, box) >= pixels


def measure(client, seconds):
    pid = client.proc.pid
    hz = os.sysconf("SC_CLK_TCK")
    time.sleep(SETTLE_SECONDS)
    client.check_alive()
    t0, c0, s0, p0 = time.monotonic(), cpu_ticks(pid), voluntary_switches(pid), thread_ticks(pid)
    time.sleep(seconds)
    t1, c1, s1, p1 = time.monotonic(), cpu_ticks(pid), voluntary_switches(pid), thread_ticks(pid)
    client.check_alive()
    wall = t1 - t0
    return 100.0 * (c1 - c0) / hz / wall, (s1 - s0) / wall, by_thread(p0, p1, str(pid), hz, wall)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--bin", default=os.path.join(HERE, "..", "build", "bin"))
    ap.add_argument("--seconds", type=float, default=15.0)
    ap.add_argument("--port", type=int, default=0, help="the lobby server's UDP port (0: a free one)")
    ap.add_argument("--shots", help="a folder for a screenshot of each screen measured")
    ap.add_argument("--window-manager", action="store_true", help="run twm on the display")
    ap.add_argument("--hold", type=float, default=0, help="keep the client in the lobby this long after (to look)")
    args = ap.parse_args()
    bin_dir = os.path.abspath(args.bin)
    for tool in ("Xvfb", "xdotool", "xwininfo"):
        if subprocess.run(["which", tool], capture_output=True).returncode != 0:
            print("SKIP: %s is not installed (scripts/setup installs it)" % tool)
            return 77

    work = tempfile.mkdtemp(prefix="korvana-bench-idle-")
    pd.WIDTH, pd.HEIGHT = SCREEN
    pd.Shots.work_dir = pd.Shots.failure_dir = work
    server = client = None
    if args.port:
        pd.free_udp_port = lambda: args.port
    rows = []
    try:
        load_before = loadavg()
        server = pd.LobbyServer(bin_dir, work)
        client = pd.Client("idle", bin_dir, work, "127.0.0.1:%d" % server.port, work,
                           settings={"SkipReferenceWarning": 1}, window_manager=args.window_manager,
                           env={"ALSOFT_DRIVERS": "null", "ALSOFT_CONF": None})
        w = Window(client)

        def screen_measured(name):
            w.rest_pointer()
            rows.append((name,) + measure(client, args.seconds))
            if args.shots:
                os.makedirs(args.shots, exist_ok=True)
                client.grab().save(os.path.join(args.shots, "idle-%s.png" % pd.slug(name)))

        im = w.screen("the start screen with the log-in popup",
                      lambda im: drawn(w.box((0, 0, 1024, 768)), 40)(im) and drawn(w.box(LOGIN_DIALOG), 20)(im))
        screen_measured("start screen, log-in popup")

        w.click(pt.START_NAME)
        client.type("idler")
        w.click(pt.START_PASSWORD)
        client.type("idler-pw1")
        typed = w.screen("the typed name", changed(im, w.box((498, 306, 646, 346)), 8))
        w.click(pt.START_LOGIN)
        wait_for("the server to log the client in",
                 lambda: any(r.get("player") == "idler" for r in server.records("login")), TIMEOUT)
        im = w.screen("the logged-in start screen", changed(typed, w.box(LOGIN_DIALOG), 1000))
        screen_measured("start screen, logged in")

        w.click(pt.MENU_LOBBY)
        im = w.screen("the lobby chooser", changed(im, w.box(CHOOSER), 1000))
        im = w.screen("the lobby list", drawn(w.box(CHOOSER_LIST), 12))
        w.click(pt.CHOOSER_FIRST_ROW)
        w.click(pt.CHOOSER_ENTER)
        im = w.screen("the lobby screen", changed(im, w.box((0, 0, 1024, 768)), 3000))
        w.screen("the own row in the players list", drawn(w.box(OWN_PLAYER_ROW), 6))
        screen_measured("lobby")
        load_after = loadavg()
        if args.hold:
            print("holding: client pid %d on %s" % (client.proc.pid, client.display.name), flush=True)
            time.sleep(args.hold)
    except Failure as e:
        print("FAIL: %s (logs in %s)" % (e, work))
        return 1
    finally:
        if client:
            client.close()
        if server:
            server.close()

    print("idle client, %% of one core over %.0f s per screen (load average %s before, %s after)"
          % (args.seconds, load_before, load_after))
    print("%-28s %8s %8s %9s  %s" % ("screen", "cpu", "goal", "wakes/s", "threads"))
    for name, pct, wakes, threads in rows:
        print("%-28s %7.2f%% %7s%% %9.1f  %s" % (name, pct, "<= %g" % GOAL_PERCENT, wakes, threads))
    return 0


if __name__ == "__main__":
    sys.exit(main())
