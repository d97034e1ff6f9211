"""Drives the real game as a player does: one Xvfb display per client, xdotool for the pointer
and keys, screenshots through PIL, the test lobby server as a child process.  Nothing here calls
into the program; every wait polls (a window, a log line, pixels) up to a deadline."""

import os
import re
import shutil
import signal
import socket
import subprocess
import tempfile
import time

from PIL import Image, ImageGrab

WIDTH, HEIGHT = 1024, 768
# The display numbers the play-through may take; the first free ones are used.
DISPLAYS = range(int(os.environ.get("KORVANA_E2E_DISPLAY_FIRST", "120")),
                 int(os.environ.get("KORVANA_E2E_DISPLAY_LAST", "139")) + 1)


class Failure(AssertionError):
    pass


def _die_with_parent():
    """Children (X servers, games, the lobby server) end when the driver ends, however it ends."""
    try:
        import ctypes
        ctypes.CDLL("libc.so.6", use_errno=True).prctl(1, signal.SIGKILL)  # PR_SET_PDEATHSIG
    except Exception:
        pass


def wait_for(what, predicate, timeout, interval=0.1):
    """Polls until the predicate gives a true value, which is returned."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise Failure("timed out after %.0f s waiting for %s" % (timeout, what))
        time.sleep(interval)


def stop(proc, grace):
    """Asks a child to end (SIGTERM), then kills it after the grace time."""
    if proc and proc.poll() is None:
        proc.send_signal(signal.SIGTERM)
        try:
            proc.wait(grace)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


def free_udp_port():
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


class Display:
    """An Xvfb server of its own, so that each client holds its own pointer."""

    def __init__(self, log_dir):
        self.proc = None
        for n in DISPLAYS:
            if os.path.exists("/tmp/.X%d-lock" % n) or os.path.exists("/tmp/.X11-unix/X%d" % n):
                continue
            log = open(os.path.join(log_dir, "xvfb%d.log" % n), "wb")
            proc = subprocess.Popen(["Xvfb", ":%d" % n, "-screen", "0", "%dx%dx24" % (WIDTH, HEIGHT),
                                     "-nolisten", "tcp", "-noreset"],
                                    stdout=log, stderr=subprocess.STDOUT, preexec_fn=_die_with_parent)
            try:
                wait_for("Xvfb :%d" % n, lambda: proc.poll() is not None or os.path.exists("/tmp/.X11-unix/X%d" % n), 10)
            except Failure:
                pass
            if proc.poll() is None and os.path.exists("/tmp/.X11-unix/X%d" % n):
                self.proc, self.name = proc, ":%d" % n
                break
            proc.kill()
            proc.wait()
        if not self.proc:
            raise Failure("no free X display in %s" % DISPLAYS)

    def close(self):
        stop(self.proc, 5)


class LobbyServer:
    def __init__(self, bin_dir, work):
        self.port = free_udp_port()
        self.state_path = os.path.join(work, "lobbyd-state.log")
        self.log_path = os.path.join(work, "lobbyd.log")
        self.proc = subprocess.Popen([os.path.join(bin_dir, "korvana-lobbyd"), "--port", str(self.port),
                                      "--state-log", self.state_path],
                                     stdout=open(self.log_path, "wb"), stderr=subprocess.STDOUT,
                                     preexec_fn=_die_with_parent)
        wait_for("the lobby server to listen", lambda: "listening" in self.log(), 20)

    def log(self):
        try:
            with open(self.log_path, encoding="utf-8", errors="replace") as f:
                return f.read()
        except FileNotFoundError:
            return ""

    def records(self, kind=None):
        """The state log as a list of dicts (kind, then key=value pairs; {..} groups kept whole)."""
        try:
            with open(self.state_path, encoding="utf-8", errors="replace") as f:
                lines = f.read().splitlines()
        except FileNotFoundError:
            return []
        out = []
        for line in lines:
            head, _, rest = line.partition(" ")
            rec = {"kind": head}
            for m in re.finditer(r"(\w+)=(\{[^}]*\}|\S+)", rest):
                v = m.group(2)
                rec[m.group(1)] = parse_fields(v[1:-1]) if v.startswith("{") else v
            if kind is None or head == kind:
                out.append(rec)
        return out

    def close(self):
        stop(self.proc, 10)


def parse_fields(text):
    return {m.group(1): m.group(2) for m in re.finditer(r"(\w+)=(\S+)", text)}


class Client:
    """One real game process on its own display, home and sound file."""

    def __init__(self, label, bin_dir, work, server_address, log_dir):
        self.label = label
        self.display = Display(log_dir)
        self.home = tempfile.mkdtemp(prefix="korvana-e2e-%s-" % label, dir=work)
        config = os.path.join(self.home, "config", "korvana", "0.1")
        os.makedirs(config)
        with open(os.path.join(config, "settings.ini"), "w") as f:
            # A 1024x768 window, not full screen.
            f.write("[Software\\Korvana\\0.1]\nDisplayMode=0\n")
        self.wave_path = os.path.join(self.home, "sound.wav")
        conf = os.path.join(self.home, "alsoft.conf")
        with open(conf, "w") as f:
            f.write("[general]\ndrivers=wave\n[wave]\nfile=%s\n" % self.wave_path)
        self.log_path = os.path.join(log_dir, "client-%s.log" % label)
        env = dict(os.environ)
        for k in ("SDL_VIDEODRIVER", "SDL_AUDIODRIVER", "WAYLAND_DISPLAY"):
            env.pop(k, None)
        env.update({
            "DISPLAY": self.display.name,
            "HOME": self.home,
            "XDG_CONFIG_HOME": os.path.join(self.home, "config"),
            "XDG_DATA_HOME": os.path.join(self.home, "data"),
            "ALSOFT_DRIVERS": "wave",
            "ALSOFT_CONF": conf,
        })
        self.env = env
        self.xenv = {"DISPLAY": self.display.name, "PATH": os.environ.get("PATH", "/usr/bin:/bin")}
        self.proc = subprocess.Popen([os.path.join(bin_dir, "korvana"), server_address], cwd=bin_dir, env=env,
                                     stdout=open(self.log_path, "wb"), stderr=subprocess.STDOUT,
                                     preexec_fn=_die_with_parent)
        self.boxes, self.seen_boxes = [], set()
        self.window = wait_for("the %s window" % label, self._find_window, 60, 0.25)
        self.focus()

    def focus(self):
        """What a window manager does when the player clicks into the window: the input focus.
        (The game plays its effects only while its window is active.)"""
        subprocess.run(["xdotool", "windowfocus", "--sync", self.window], env=self.xenv, capture_output=True)

    # ---- what the player sees ------------------------------------------------------------

    def _find_window(self):
        if self.proc.poll() is not None:
            raise Failure("%s ended with %s:\n%s" % (self.label, self.proc.returncode, self.log()[-3000:]))
        r = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Korvana$"], env=self.xenv,
                           capture_output=True, text=True)
        ids = r.stdout.split()
        return ids[0] if ids else None

    def answer_boxes(self):
        """A message box the game shows (a window of its own) is answered as a player does: Return,
        its default button.  Each box's title is kept in `boxes`."""
        r = subprocess.run(["xwininfo", "-root", "-children"], env=self.xenv, capture_output=True, text=True)
        main = int(self.window) if getattr(self, "window", None) else None
        for m in re.finditer(r"^\s+(0x[0-9a-f]+) \"([^\"]*)\"", r.stdout, re.M):
            wid, name = int(m.group(1), 16), m.group(2)
            if wid == main or (main is None and name == "Korvana"):
                continue
            state = subprocess.run(["xwininfo", "-id", str(wid)], env=self.xenv, capture_output=True, text=True).stdout
            if "IsViewable" not in state:
                continue
            if wid not in self.seen_boxes:
                self.seen_boxes.add(wid)
                self.boxes.append(name)
                if Shots.work_dir:
                    Shots.save(ImageGrab.grab(xdisplay=self.display.name).convert("RGB"),
                               "%s-message-box-%s" % (self.label, name))
            subprocess.run(["xdotool", "windowfocus", "--sync", str(wid), "key", "Return"], env=self.xenv,
                           capture_output=True)
            time.sleep(0.2)
            if main is not None:
                self.focus()

    def setting(self, name):
        """A value of the game's settings file (what the game keeps between runs), or None."""
        path = os.path.join(self.home, "config", "korvana", "0.1", "settings.ini")
        try:
            with open(path, encoding="utf-8", errors="replace") as f:
                for line in f:
                    key, sep, value = line.strip().partition("=")
                    if sep and key.strip().lower() == name.lower():
                        return value.strip().strip('"')
        except FileNotFoundError:
            pass
        return None

    def log(self):
        with open(self.log_path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def wait_log(self, pattern, timeout=30, after=0):
        """Waits for a log line matching the pattern (searched from offset `after`); returns the match."""
        rx = re.compile(pattern)

        def found():
            self.check_alive()
            return rx.search(self.log(), after)
        return wait_for("%s's log to show /%s/" % (self.label, pattern), found, timeout, 0.2)

    def log_size(self):
        return len(self.log())

    def check_alive(self):
        if self.proc.poll() is not None:
            raise Failure("%s ended with %s:\n%s" % (self.label, self.proc.returncode, self.log()[-3000:]))

    def grab(self, answer_boxes=True):
        self.check_alive()
        if answer_boxes:
            self.answer_boxes()
        return ImageGrab.grab(xdisplay=self.display.name).convert("RGB")

    def wait_screen(self, what, predicate, timeout=30):
        """Polls screenshots until the predicate holds on one; returns that picture."""
        last = [None]

        def ok():
            im = self.grab()
            last[0] = im
            return im if predicate(im) else None
        try:
            return wait_for("%s to show %s" % (self.label, what), ok, timeout, 0.3)
        except Failure:
            if last[0] is not None and Shots.failure_dir:
                last[0].save(os.path.join(Shots.failure_dir, "failed-%s-%s.png" % (self.label, slug(what))))
            raise

    # ---- what the player does ------------------------------------------------------------

    def xdo(self, *args):
        self.check_alive()
        subprocess.run(["xdotool"] + [str(a) for a in args], env=self.xenv, check=True)

    def move(self, x, y):
        # No --sync: in a match the game holds the pointer and may put it back itself, and the
        # wait for the pointer to arrive would then last until xdotool gives up.
        self.xdo("mousemove", int(x), int(y))

    def click(self, x, y, button=1):
        self.move(x, y)
        time.sleep(0.05)
        self.xdo("mousedown", button)
        time.sleep(0.08)
        self.xdo("mouseup", button)
        time.sleep(0.15)

    def type(self, text):
        self.xdo("type", "--delay", 60, text)

    def key(self, *keys):
        self.xdo("key", "--delay", 60, *keys)

    def keydown(self, *keys):
        self.xdo("keydown", *keys)

    def keyup(self, *keys):
        self.xdo("keyup", *keys)

    def close(self):
        stop(self.proc, 15)
        self.display.close()


def slug(text):
    return re.sub(r"[^a-z0-9]+", "-", text.lower()).strip("-")[:60]


class Shots:
    """Every step's screenshot goes to the work folder; the chosen screens also to
    KORVANA_SCREENSHOT_DIR (docs/screens) when it is set."""
    failure_dir = None
    work_dir = None
    publish_dir = None
    count = 0

    @classmethod
    def save(cls, image, step, publish_as=None):
        cls.count += 1
        image.save(os.path.join(cls.work_dir, "%02d-%s.png" % (cls.count, slug(step))))
        if publish_as and cls.publish_dir:
            # 256 colours keep the pictures small in the repository.
            image.quantize(256, dither=Image.Dither.NONE).save(os.path.join(cls.publish_dir, publish_as + ".png"),
                                                              optimize=True)


# ---- pixel measures -----------------------------------------------------------------------

def distinct_colours(im, box=None):
    part = im.crop(box) if box else im
    small = part.resize((max(1, part.width // 4), max(1, part.height // 4)), Image.NEAREST)
    return len(set(small.getdata()))


def mean_colour(im, box=None):
    part = im.crop(box) if box else im
    px = list(part.resize((max(1, part.width // 4), max(1, part.height // 4)), Image.NEAREST).getdata())
    n = float(len(px))
    return tuple(sum(p[i] for p in px) / n for i in range(3))


def count_near(im, colour, tolerance=40, box=None):
    """How many pixels (of every 2x2) are within the tolerance of the colour."""
    part = im.crop(box) if box else im
    part = part.resize((max(1, part.width // 2), max(1, part.height // 2)), Image.NEAREST)
    n = 0
    for p in part.getdata():
        if abs(p[0] - colour[0]) <= tolerance and abs(p[1] - colour[1]) <= tolerance and abs(p[2] - colour[2]) <= tolerance:
            n += 1
    return n


def wave_loudness(path, seconds_from_end=None):
    """Peak of the 16-bit samples of the wave file (all of it, or its last seconds)."""
    import struct
    try:
        with open(path, "rb") as f:
            data = f.read()
    except FileNotFoundError:
        return 0
    if len(data) < 44:
        return 0
    # Find the data chunk; OpenAL's wave writer may leave its size unset while it runs.
    pos = data.find(b"data")
    if pos < 0:
        return 0
    body = data[pos + 8:]
    channels = struct.unpack_from("<H", data, 22)[0] or 2
    rate = struct.unpack_from("<I", data, 24)[0] or 44100
    bits = struct.unpack_from("<H", data, 34)[0]
    if seconds_from_end:
        keep = int(seconds_from_end * rate * channels * bits // 8)
        body = body[-keep:]
    if bits == 16:
        n = len(body) // 2
        samples = struct.unpack_from("<%dh" % n, body, 0) if n else ()
        return max((abs(s) for s in samples), default=0) / 32768.0
    if bits == 32:
        n = len(body) // 4
        samples = struct.unpack_from("<%df" % n, body, 0) if n else ()
        return max((abs(s) for s in samples), default=0.0)
    if bits == 8:
        return max((abs(b - 128) for b in body), default=0) / 128.0
    return 0


def changed_pixels(a, b, box=None, step=2, tolerance=40):
    """How many pixels (of every step x step) differ by more than the tolerance in some channel."""
    if box:
        a, b = a.crop(box), b.crop(box)
    a = a.resize((max(1, a.width // step), max(1, a.height // step)), Image.NEAREST)
    b = b.resize((max(1, b.width // step), max(1, b.height // step)), Image.NEAREST)
    n = 0
    for x, y in zip(a.getdata(), b.getdata()):
        if abs(x[0] - y[0]) > tolerance or abs(x[1] - y[1]) > tolerance or abs(x[2] - y[2]) > tolerance:
            n += 1
    return n


def moving_spots(a, b, box, step=4, tolerance=45, most=2500):
    """The centre of what changed between two pictures (the ball, while the view stands still);
    None when nothing, or too much (the view itself moved), changed."""
    a, b = a.crop(box), b.crop(box)
    w, h = a.width // step, a.height // step
    a = a.resize((w, h), Image.NEAREST)
    b = b.resize((w, h), Image.NEAREST)
    xs = ys = n = 0
    for i, (p, q) in enumerate(zip(a.getdata(), b.getdata())):
        if abs(p[0] - q[0]) > tolerance or abs(p[1] - q[1]) > tolerance or abs(p[2] - q[2]) > tolerance:
            xs += i % w
            ys += i // w
            n += 1
    if n < 2 or n > most // step:
        return None
    return box[0] + xs * step / n, box[1] + ys * step / n
