"""Drives the real game as a player does: one Xvfb display per client, xdotool for the pointer
and keys, screenshots through PIL, the test lobby server as a child process.  Nothing here calls
into the program; every wait polls (a window, a log line, pixels) up to a deadline."""

import json
import math
import os
import re
import signal
import socket
import subprocess
import tempfile
import time

from PIL import Image, ImageChops, ImageGrab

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


# A small window manager as a player's desktop has one: no title bars or borders (the window
# keeps the whole screen, where the clicks go), windows placed where they ask, icons for the
# iconified.
TWMRC = """NoTitle
BorderWidth 0
RandomPlacement
UsePPosition "on"
NoGrabServer
TitleFont "fixed"
ResizeFont "fixed"
MenuFont "fixed"
IconFont "fixed"
IconManagerFont "fixed"
"""


class Display:
    """An Xvfb server of its own, so that each client holds its own pointer; with
    `window_manager`, twm runs on it."""

    def __init__(self, log_dir, window_manager=False):
        self.proc = None
        self.wm = None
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
            # Another run may have taken the same number a moment before: its socket is there, and
            # this server ends at once on the other's lock.
            time.sleep(0.5)
            if proc.poll() is None and os.path.exists("/tmp/.X11-unix/X%d" % n):
                self.proc, self.name = proc, ":%d" % n
                break
            proc.kill()
            proc.wait()
        if not self.proc:
            raise Failure("no free X display in %s" % DISPLAYS)
        if window_manager:
            self.start_window_manager(log_dir)

    def start_window_manager(self, log_dir):
        rc = os.path.join(log_dir, "twmrc")
        with open(rc, "w") as f:
            f.write(TWMRC)
        env = {"DISPLAY": self.name, "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
               "HOME": os.environ.get("HOME", "/tmp"), "LC_ALL": "C"}
        self.wm = subprocess.Popen(["twm", "-f", rc], env=env, stdout=open(os.path.join(log_dir, "twm%s.log" % self.name[1:]), "wb"),
                                   stderr=subprocess.STDOUT, preexec_fn=_die_with_parent)

        # twm makes its icon manager once it manages the screen.
        def managing():
            if self.wm.poll() is not None:
                raise Failure("twm on %s ended with %s" % (self.name, self.wm.returncode))
            r = subprocess.run(["xwininfo", "-root", "-tree", "-display", self.name], capture_output=True, text=True)
            return '"TWM Icon Manager"' in r.stdout
        wait_for("twm to manage %s" % self.name, managing, 60, 0.2)

    def close(self):
        stop(self.wm, 5)
        stop(self.proc, 5)


class LobbyServer:
    def __init__(self, bin_dir, work):
        self.port = free_udp_port()
        self.state_path = os.path.join(work, "lobbyd-state.log")
        self.log_path = os.path.join(work, "lobbyd.log")
        self.proc = subprocess.Popen([os.path.join(bin_dir, "korvana-lobbyd"), "--port", str(self.port),
                                      "--state-log", self.state_path,
                                      "--db", os.path.join(work, "lobbyd.db"),
                                      "--key-file", os.path.join(work, "lobbyd.key")],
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
        """The state log as a list of dicts: one JSON object per line, its "event" as "kind".
        Values read as the checks compare them: numbers as their text, true/false as "1"/"0",
        null as "none", objects likewise."""
        try:
            with open(self.state_path, encoding="utf-8", errors="replace") as f:
                lines = f.read().splitlines()
        except FileNotFoundError:
            return []
        out = []
        for n, line in enumerate(lines):
            try:
                obj = json.loads(line)
            except ValueError:
                if n == len(lines) - 1:
                    break   # the server is writing it now
                raise Failure("the state log's line %d is no JSON object: %r" % (n + 1, line))
            if not isinstance(obj, dict) or "event" not in obj:
                raise Failure("the state log's line %d is no record: %r" % (n + 1, line))
            rec = {"kind": obj.pop("event")}
            rec.update(state_fields(obj))
            if kind is None or rec["kind"] == kind:
                out.append(rec)
        return out

    def close(self):
        stop(self.proc, 10)


def state_fields(obj):
    def value(v):
        if isinstance(v, bool):
            return "1" if v else "0"
        if v is None:
            return "none"
        if isinstance(v, dict):
            return state_fields(v)
        return v if isinstance(v, str) else str(v)
    return {k: value(v) for k, v in obj.items()}


class Client:
    """One real game process on its own display, home and sound file."""

    def __init__(self, label, bin_dir, work, server_address, log_dir, settings=None, window_manager=False,
                 env=None, home=None, log_name=None):
        """`env`: variables set for the game beyond the driver's own (None as a value removes one);
        `home`: an earlier client's home, to start again with what that one kept."""
        self.label = label
        self.display = Display(log_dir, window_manager)
        if home:
            self.home = home
        else:
            self.home = tempfile.mkdtemp(prefix="korvana-e2e-%s-" % label, dir=work)
            config = os.path.join(self.home, "config", "korvana", "0.1")
            os.makedirs(config)
            with open(os.path.join(config, "settings.ini"), "w") as f:
                # A 1024x768 window, not full screen.
                f.write("[Software\\Korvana\\0.1]\nDisplayMode=0\n")
                for key, value in (settings or {}).items():
                    f.write("%s=%s\n" % (key, value))
        self.wave_path = os.path.join(self.home, "sound.wav")
        conf = os.path.join(self.home, "alsoft.conf")
        with open(conf, "w") as f:
            f.write("[general]\ndrivers=wave\n[wave]\nfile=%s\n" % self.wave_path)
        self.log_path = os.path.join(log_dir, "client-%s.log" % (log_name or label))
        extra = env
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
        for k, v in (extra or {}).items():
            if v is None:
                env.pop(k, None)
            else:
                env[k] = v
        self.env = env
        self.xenv = {"DISPLAY": self.display.name, "PATH": os.environ.get("PATH", "/usr/bin:/bin")}
        self.proc = subprocess.Popen([os.path.join(bin_dir, "korvana"), server_address], cwd=bin_dir, env=env,
                                     stdout=open(self.log_path, "wb"), stderr=subprocess.STDOUT,
                                     preexec_fn=_die_with_parent)
        self.boxes, self.seen_boxes = [], set()
        self.window = wait_for("the %s window" % label, self._find_window, 60, 0.25)
        self.focus()

    def answer_software_warning(self, timeout):
        """Under Xvfb the game draws in software, and a new home's first start says so in a box
        that takes the keys; since the start screen is drawn before it shows, it is waited for
        and answered before anything is typed."""
        def warned():
            self.answer_boxes()
            return "Warning" in self.boxes
        wait_for("%s's warning of the software drawing" % self.label, warned, timeout, 0.3)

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

    def open_boxes(self):
        """The message boxes up now (each a window of its own beside the game's): [(id, title, geometry
        (x, y, width, height))]."""
        # Under a window manager each window sits in a frame of the manager's: the whole tree.
        listing = "-tree" if self.display.wm else "-children"
        r = subprocess.run(["xwininfo", "-root", listing], env=self.xenv, capture_output=True, text=True)
        main = int(self.window) if getattr(self, "window", None) else None
        found = []
        for m in re.finditer(r"^\s+(0x[0-9a-f]+) \"([^\"]*)\"", r.stdout, re.M):
            wid, name = int(m.group(1), 16), m.group(2)
            if wid == main or (main is None and name == "Korvana") or name.startswith("TWM "):
                continue
            state = subprocess.run(["xwininfo", "-id", str(wid)], env=self.xenv, capture_output=True, text=True).stdout
            if "IsViewable" not in state:
                continue
            g = {k: int(v) for k, v in re.findall(r"(Absolute upper-left [XY]|Width|Height):\s+(-?\d+)", state)}
            found.append((wid, name, (g.get("Absolute upper-left X", 0), g.get("Absolute upper-left Y", 0),
                                      g.get("Width", 0), g.get("Height", 0))))
        return found

    def answer_boxes(self):
        """A message box the game shows (a window of its own) is answered as a player does: Return,
        its default button.  Each box's title is kept in `boxes`."""
        main = int(self.window) if getattr(self, "window", None) else None
        for wid, name, _ in self.open_boxes():
            if wid not in self.seen_boxes:
                self.seen_boxes.add(wid)
                self.boxes.append(name)
                if Shots.work_dir:
                    Shots.save(ImageGrab.grab(xdisplay=self.display.name).convert("RGB"),
                               "%s-message-box-%s" % (self.label, name))
            subprocess.run(["xdotool", "windowfocus", "--sync", str(wid), "key", "Return"], env=self.xenv,
                           capture_output=True)
            time.sleep(0.2)
            # Each box is a window of a process of its own, and the next box's window may get the
            # same id: once this one is gone, that id is a new box.
            gone = subprocess.run(["xwininfo", "-id", str(wid)], env=self.xenv, capture_output=True, text=True)
            if "IsViewable" not in gone.stdout:
                self.seen_boxes.discard(wid)
            if main is not None:
                self.focus()

    # ---- the window, as the window manager holds it -------------------------------------

    def wm_state(self):
        """The window's state as the window manager keeps it (WM_STATE): ("Normal" or "Iconic",
        the icon window's id), or (None, None) while no manager has taken it."""
        r = subprocess.run(["xprop", "-id", str(self.window), "WM_STATE"], env=self.xenv, capture_output=True, text=True)
        state = re.search(r"window state: (\w+)", r.stdout)
        icon = re.search(r"icon window: (0x[0-9a-f]+)", r.stdout)
        return (state.group(1) if state else None, icon.group(1) if icon and int(icon.group(1), 16) else None)

    def viewable(self):
        r = subprocess.run(["xwininfo", "-id", str(self.window)], env=self.xenv, capture_output=True, text=True)
        return "IsViewable" in r.stdout

    def urgent(self):
        """Whether the window asks for the player's attention (the urgency hint a flash sets)."""
        # The hints' flags word as a number: the urgency hint is its bit 8.
        r = subprocess.run(["xprop", "-id", str(self.window), "-f", "WM_HINTS", "32i", " $0\n", "WM_HINTS"],
                           env=self.xenv, capture_output=True, text=True)
        m = re.search(r"WM_HINTS(?:\([^)]*\))?\s+(\d+)", r.stdout)
        return bool(m and int(m.group(1)) & 256)

    def iconify_by_window_manager(self):
        """What the player's minimise does: the request to the window manager to iconify."""
        self.xdo("windowminimize", self.window)

    def icon_place(self):
        """The centre of the window's icon on the desktop, or None while there is none."""
        state, icon = self.wm_state()
        if state != "Iconic" or not icon:
            return None
        r = subprocess.run(["xwininfo", "-id", icon], env=self.xenv, capture_output=True, text=True)
        if "IsViewable" not in r.stdout:
            return None
        g = {k: int(v) for k, v in re.findall(r"(Absolute upper-left [XY]|Width|Height):\s+(-?\d+)", r.stdout)}
        return (g["Absolute upper-left X"] + g["Width"] // 2, g["Absolute upper-left Y"] + g["Height"] // 2)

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

    def log_contains(self, pattern, after=0):
        """Whether the log from offset `after` on has a line matching the pattern (reads only that
        part: for looking many times a second)."""
        with open(self.log_path, "rb") as f:
            f.seek(after)
            return re.search(pattern, f.read().decode("utf-8", "replace")) is not None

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

    def glide(self, x, y):
        """A pointer move through the X test extension straight from here (what xdotool sends, without
        a process per move): for steering many times a second."""
        self.check_alive()
        if not getattr(self, "_xtest", None):
            import ctypes
            x11 = ctypes.CDLL("libX11.so.6")
            xtst = ctypes.CDLL("libXtst.so.6")
            x11.XOpenDisplay.restype = ctypes.c_void_p
            x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
            x11.XFlush.argtypes = [ctypes.c_void_p]
            xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int,
                                                  ctypes.c_ulong]
            dpy = x11.XOpenDisplay(self.display.name.encode())
            if not dpy:
                raise Failure("cannot open display %s for pointer moves" % self.display.name)
            self._xtest = (x11, xtst, dpy)
        x11, xtst, dpy = self._xtest
        xtst.XTestFakeMotionEvent(dpy, -1, int(x), int(y), 0)
        x11.XFlush(dpy)

    def close_window(self):
        """What a window manager sends when the player clicks the window's close button: a
        WM_DELETE_WINDOW request (the game may ask before it goes, or refuse)."""
        self.check_alive()
        import ctypes

        class ClientMessage(ctypes.Structure):
            _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                        ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                        ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]

        class Event(ctypes.Union):
            _fields_ = [("xclient", ClientMessage), ("pad", ctypes.c_long * 24)]

        x11 = ctypes.CDLL("libX11.so.6")
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XInternAtom.restype = ctypes.c_ulong
        x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                                   ctypes.POINTER(Event)]
        x11.XFlush.argtypes = [ctypes.c_void_p]
        x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        dpy = x11.XOpenDisplay(self.display.name.encode())
        if not dpy:
            raise Failure("cannot open display %s to close the window" % self.display.name)
        try:
            event = Event()
            m = event.xclient
            m.type = 33  # ClientMessage
            m.window = int(self.window)
            m.message_type = x11.XInternAtom(dpy, b"WM_PROTOCOLS", 0)
            m.format = 32
            m.data[0] = x11.XInternAtom(dpy, b"WM_DELETE_WINDOW", 0)
            m.data[1] = 0  # CurrentTime
            if not x11.XSendEvent(dpy, int(self.window), 0, 0, ctypes.byref(event)):
                raise Failure("the close request to %s's window was not sent" % self.label)
            x11.XFlush(dpy)
        finally:
            x11.XCloseDisplay(dpy)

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


def _median3(a, b, c):
    return ImageChops.lighter(ImageChops.darker(a, b), ImageChops.darker(ImageChops.lighter(a, b), c))


def _blobs(mask):
    """Connected cells of a two-level picture: (cells, x0, y0, x1, y1) each."""
    w = mask.size[0]
    on = {i for i, v in enumerate(mask.getdata()) if v}
    out = []
    while on:
        start = on.pop()
        stack = [start]
        n, x0, y0, x1, y1 = 0, start % w, start // w, start % w, start // w
        while stack:
            i = stack.pop()
            n += 1
            x, y = i % w, i // w
            x0, y0, x1, y1 = min(x0, x), min(y0, y), max(x1, x), max(y1, y)
            for j in ((i + 1) if x + 1 < w else -1, (i - 1) if x > 0 else -1, i + w, i - w):
                if j in on:
                    on.discard(j)
                    stack.append(j)
        out.append((n, x0, y0, x1, y1))
    return out


def mean_colour_of(im, box):
    px = list(im.crop(box).getdata())
    n = float(len(px))
    return tuple(sum(p[i] for p in px) / n for i in range(3))


def half(im, box):
    """The region at half size: the ball finder's working picture."""
    return im.crop(box).reduce(2)


def find_ball(frames, box, threshold=12, largest=52, halves=None):
    """The ball in the newest of three pictures taken while the view stands still: what differs
    from the three pictures' median (the ball stands elsewhere in the other two) and is round and
    solid, not a thin line such as a paddle's pulsing rim.  Works on half-size pictures in cells of
    4x4 screen pixels.  Returns (x, y, size in pixels) or None."""
    a, b, c = halves or [half(f, box) for f in frames[-3:]]
    cell = 4
    diff = ImageChops.difference(c, _median3(a, b, c)).convert("L")
    small = diff.reduce(2).point(lambda v: 255 if v > threshold else 0)
    best = None
    colours = c.reduce(2)
    for n, x0, y0, x1, y1 in _blobs(small):
        w, h = x1 - x0 + 1, y1 - y0 + 1
        # Wider than the ball at the paddle's plane: the own paddle moving (the ball behind the
        # plane is lost anyway).
        if w < 3 or h < 3 or n < 0.45 * w * h or max(w, h) > 2.2 * min(w, h) or max(w, h) * cell > largest:
            continue
        r, g, bl = mean_colour_of(colours, (x0, y0, x1 + 1, y1 + 1))
        if r > bl or g > 140:
            continue   # warm: the opponent's paddle; bright cyan: the own paddle's rim
        if best is None or n > best[0]:
            best = (n, x0, y0, x1, y1)
    if best is None:
        return None
    n, x0, y0, x1, y1 = best
    return (box[0] + (x0 + x1 + 1) * cell / 2.0, box[1] + (y0 + y1 + 1) * cell / 2.0,
            max(x1 - x0 + 1, y1 - y0 + 1) * cell)


def ball_extent(frames, spot, threshold=40):
    """The ball's centre and width in pixels, measured at full resolution around a found spot."""
    x, y = int(spot[0]), int(spot[1])
    reach = int(spot[2] * 0.6) + 4
    box = (max(0, x - reach), max(0, y - reach), min(WIDTH, x + reach), min(HEIGHT, y + reach))
    a, b, c = (f.crop(box) for f in frames[-3:])
    bbox = ImageChops.difference(c, _median3(a, b, c)).convert("L").point(lambda v: 255 if v > threshold else 0).getbbox()
    if not bbox:
        return spot
    # The drawn trail stretches the ball along its path: its width across the path is its size.
    return (box[0] + (bbox[0] + bbox[2]) / 2.0, box[1] + (bbox[1] + bbox[3]) / 2.0,
            min(bbox[2] - bbox[0], bbox[3] - bbox[1]))


def least_squares(rows, rhs):
    """Solves the normal equations of an over-determined linear system; None when singular."""
    n = len(rows[0])
    m = [[sum(r[i] * r[j] for r in rows) for j in range(n)] + [sum(r[i] * v for r, v in zip(rows, rhs))]
         for i in range(n)]
    for col in range(n):
        pivot = max(range(col, n), key=lambda r: abs(m[r][col]))
        if abs(m[pivot][col]) < 1e-9:
            return None
        m[col], m[pivot] = m[pivot], m[col]
        for r in range(n):
            if r != col:
                f = m[r][col] / m[col][col]
                m[r] = [x - f * y for x, y in zip(m[r], m[col])]
    return [m[i][n] / m[i][i] for i in range(n)]


class BallPlayer:
    """A player's eye and hand for a view that stands still (the "beginner" camera): the ball is
    found in each picture, and the pointer goes where the ball will cross the paddle's plane.

    The view looks straight down the court from behind the paddle's plane, so a ball of width s
    at screen offset u from the vanishing point lies over the plane point u * S0 / s (S0: its
    width at the plane), and S0 / s falls to 1 as it reaches the plane (see `crossing`).  The
    paddle is not seen but followed by the game's own steering rule from the pointer's moves,
    which the real paddle was checked to match."""

    FOCAL = (HEIGHT / 2) / math.tan(0.7853982 / 2)   # pixels per unit at unit depth: the 45 degree view
    BALL = 0.14                  # the ball's diameter (m)
    COURT = (1.7, 1.1333333, 0.85)   # the standard court's half width, ceiling and floor (m)

    def __init__(self, client, eye_distance=2.24 * 1.6, eye_height=0.2, paddle_speed=2.76, paddle=(0.28, 0.21),
                 box=(0, 60, 1024, 768)):
        """The view: the eye `eye_distance` m behind the paddle's plane at `eye_height` m, looking down
        the court (the beginner camera on the standard court by default); the paddle's steering speed
        (m/s) and its width and height (m), from its skills."""
        self.client = client
        self.box = box
        px = self.FOCAL / eye_distance            # pixels per metre at the paddle's plane
        self.S0 = self.BALL * px                  # the ball's width in pixels at the paddle's plane
        # The paddle's steering on screen at its plane: full speed (px/s) once the pointer is a pull
        # scale (px; a sixth of the view's height there) or more away, slower with the square of
        # the distance below it.
        self.PADDLE_SPEED = paddle_speed * px
        self.PULL_SCALE = HEIGHT / 6.0
        self.TAU = 0.08
        self.PADDLE = (paddle[0] / 2 * px + 4, paddle[1] / 2 * px + 4)
        self.VANISHING = (WIDTH / 2.0, HEIGHT / 2.0)
        w, top, floor = self.COURT
        # The court's cross-section at the paddle's plane, on screen (and within the screen).
        self.PLANE = (max(8, WIDTH / 2 - w * px), max(box[1] + 10, HEIGHT / 2 - (top - eye_height) * px),
                      min(WIDTH - 8, WIDTH / 2 + w * px), min(HEIGHT - 8, HEIGHT / 2 + (floor + eye_height) * px))
        self.frames = []
        self.halves = []
        self.stopped = False
        self.last_seen_at = 0.0
        self.last_click = 0.0
        self.cross_at = None            # when the ball tracked last is due at the paddle's plane
        self.pointer = self.VANISHING
        self.flight = []
        self.tug = self.VANISHING      # where the paddle is, by the game's own steering rule
        self.wanted = self.VANISHING   # where the paddle should be
        self.moved_at = time.monotonic()
        # KORVANA_E2E_DEBUG_CHASE=1 keeps each sighting (time, ball, wanted place, paddle, time ahead).
        self.debug = [] if os.environ.get("KORVANA_E2E_DEBUG_CHASE") else None

    def step(self, stop=None):
        """Takes a picture, steers, swings when the ball is at the plane; returns the picture.
        When `stop` holds on the picture (the match over on this screen), the hand stops at once
        and for good: no move or click of it lands on what is shown there."""
        if self.stopped:
            return self.client.grab(answer_boxes=False)
        im = self.client.grab(answer_boxes=False)
        if stop is not None and stop(im):
            self.stopped = True
            return im
        now = time.monotonic()
        self.frames = (self.frames + [im])[-3:]
        self.halves = (self.halves + [half(im, self.box)])[-3:]
        if len(self.frames) < 3:
            return im
        self.follow_tug(now)
        self.swing_if_due(now)
        spot = find_ball(self.frames, self.box, largest=1.45 * self.S0, halves=self.halves)
        if spot is None:
            if now - self.last_seen_at > 1.0:
                self.wanted = self.VANISHING
            self.steer()
            return im
        spot = ball_extent(self.frames, spot)
        if abs(spot[0] - self.tug[0]) < self.PADDLE[0] and abs(spot[1] - self.tug[1]) < self.PADDLE[1]:
            # On the own paddle: most likely the paddle itself moving; and a ball there is met anyway.
            self.steer()
            return im
        s = max(6.0, float(spot[2]))
        u = (spot[0] - self.VANISHING[0], spot[1] - self.VANISHING[1])
        # Near the vanishing point the ball is small and sits among the paddles: the fit takes
        # only the flight's part outside it, and a ball seen there again starts a new flight.
        if self.flight and now - self.flight[-1][0] < 0.4:
            # Off the flight's track: the own paddle moving, not the ball.
            t, px, py, _ = self.flight[-1]
            if ((u[0] - px) ** 2 + (u[1] - py) ** 2) ** 0.5 > 60 + 1500 * (now - t):
                self.steer()
                return im
        if now - self.last_seen_at > 0.4 or abs(u[0]) + abs(u[1]) < 30:
            self.flight = []
        self.last_seen_at = now
        if abs(u[0]) + abs(u[1]) >= 30:
            self.flight.append((now, u[0], u[1], s))
            self.flight = self.flight[-16:]
        if not self.flight:
            self.steer()
            return im
        aim, ahead = self.crossing(now)
        self.wanted = (max(self.PLANE[0], min(self.PLANE[2], self.VANISHING[0] + aim[0])),
                       max(self.PLANE[1], min(self.PLANE[3], self.VANISHING[1] + aim[1])))
        self.steer()
        if self.debug is not None:
            self.debug.append((round(now, 2), spot, tuple(int(v) for v in self.wanted),
                               tuple(int(v) for v in self.tug), ahead))
        if ahead is not None:
            self.cross_at = now + ahead
        elif s > 0.8 * self.S0 and abs(u[0]) + abs(u[1]) > 80:
            self.cross_at = now
        self.swing_if_due(now)
        return im

    def rest(self):
        """Takes the paddle to a corner and leaves it there: a player who lets the ball go by."""
        self.follow_tug(time.monotonic())
        self.wanted = (self.PLANE[0], self.PLANE[1])
        self.frames, self.halves, self.flight = [], [], []
        self.cross_at = None
        self.steer()

    def swing_if_due(self, now):
        """A click as the ball reaches the paddle's plane: the swing.  (Near the plane the ball is
        mostly hidden by the own paddle, so the time comes from the flight seen before.)"""
        # A look comes every few tenths of a second: the window is wide enough not to fall between two.
        if self.cross_at is not None and -0.2 < now - self.cross_at < 0.35 and now - self.last_click > 0.6:
            self.client.xdo("click", 1)
            self.last_click = now
            self.cross_at = None

    def follow_tug(self, now):
        """Moves the estimated paddle as the game does, from the pointer's place since the last move."""
        dt = min(0.5, now - self.moved_at)
        self.moved_at = now
        steps = max(1, int(dt * 240))
        tx, ty = self.tug
        for _ in range(steps):
            dx, dy = self.pointer[0] - tx, self.pointer[1] - ty
            d = (dx * dx + dy * dy) ** 0.5
            if d < 0.01:
                break
            v = self.PADDLE_SPEED * min(d / self.PULL_SCALE, 1.0) ** 2 * dt / steps
            v = min(v, d)
            tx, ty = tx + dx / d * v, ty + dy / d * v
        self.tug = (tx, ty)

    def steer(self):
        """Puts the pointer so that the paddle closes on the wanted place at a speed in proportion to
        the distance (the steering alone slows to a crawl near its target)."""
        ex, ey = self.wanted[0] - self.tug[0], self.wanted[1] - self.tug[1]
        e = (ex * ex + ey * ey) ** 0.5
        # Pointer distance d gives speed S (d / P)^2; d = sqrt(P e / (S tau)) closes the distance
        # e with the time constant tau, as long as that stays within the pull scale.
        d = (self.PULL_SCALE * self.PULL_SCALE * e / (self.PADDLE_SPEED * self.TAU)) ** 0.5 if e >= 2 else 0
        if e < 2 or d > self.PULL_SCALE:
            x, y = self.wanted
        else:
            x, y = self.tug[0] + ex * d / e, self.tug[1] + ey * d / e
        x = max(self.PLANE[0], min(self.PLANE[2], x))
        y = max(self.PLANE[1], min(self.PLANE[3], y))
        self.pointer = (x, y)
        self.client.glide(x, y)

    def crossing(self, now):
        """Where (screen offset) and in how many seconds the ball of this flight reaches the paddle's
        plane; (offset now, None) when it is not coming.  A straight flight seen in perspective puts
        the ball at p(t) = (a + b t) / (1 + e t) on screen, 1 + e t being its depth relative to now:
        a, b (for x and y) and the shared e come from a linear least-squares fit of the sightings, and
        the widths, brought to now by the depth, say how far the plane is."""
        # Without a fit: beyond the ball, away from the vanishing point, by its depth as its width
        # says (noisy, so bounded).
        t, px, py, s = self.flight[-1]
        g = max(1.0, min(1.8, self.S0 / s))
        here = (px * g, py * g)
        if len(self.flight) < 5:
            return here, None
        rows, rhs = [], []
        for t, px, py, s in self.flight:
            t -= now
            rows.append((1.0, t, 0.0, 0.0, -t * px))
            rhs.append(px)
            rows.append((0.0, 0.0, 1.0, t, -t * py))
            rhs.append(py)
        sol = least_squares(rows, rhs)
        if sol is None:
            return here, None
        ax, bx, ay, by, e = sol
        if e > -0.05:
            return here, None
        widths = sorted(s * (1.0 + e * (t - now)) for t, px, py, s in self.flight)
        width_now = widths[len(widths) // 2]
        # The depth falls to the plane's when 1 + e t = width_now / S0.
        ahead = max(0.0, min(1.5, (width_now / self.S0 - 1.0) / e))
        k = 1.0 + e * ahead
        if k <= 0.05:
            return here, None
        return ((ax + bx * ahead) / k, (ay + by * ahead) / k), ahead

    def serve_if_idle(self, every=2.5):
        """A click when no ball has been seen for a while: the serve, when it is ours."""
        now = time.monotonic()
        if not self.stopped and now - self.last_seen_at > every and now - self.last_click > every:
            self.client.xdo("click", 1)
            self.last_click = now
