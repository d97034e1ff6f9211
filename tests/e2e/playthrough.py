#!/usr/bin/env python3
"""The online road played as players play it, against the real programs: two game clients (A and B)
and a spectator (C), each on its own X display, the real test lobby server, real UDP on 127.0.0.1,
sound through OpenAL Soft's wave writer.  Every step is a pointer move, a click, a key or typed
text; every check is on what a player or the server sees: screenshots, the client logs, the wave
file and the lobby server's state log.

  playthrough.py --bin build/bin [--work DIR] [--keep]
Exit 0: passed; 1: failed; 77: skipped (a tool missing on this machine; under CI=true that fails).
KORVANA_SCREENSHOT_DIR=docs/screens also writes each screen there (1024x768 PNG)."""

import argparse
import importlib.util
import os
import re
import shutil
import signal
import sys
import tempfile
import time
import traceback

# What the road needs of the machine (scripts/setup installs it all).  Without it the road is
# skipped, except under CI=true, where a missing tool is a failure.
_missing = [tool for tool in ("Xvfb", "xdotool", "xwininfo", "xprop", "twm") if shutil.which(tool) is None]
if importlib.util.find_spec("PIL") is None:
    _missing.append("python3-pil")
if _missing:
    if os.environ.get("CI") == "true":
        print("FAIL: CI=true and %s not installed (scripts/setup installs them)" % ", ".join(_missing))
        sys.exit(1)
    print("SKIP: %s not installed (scripts/setup installs them)" % ", ".join(_missing))
    sys.exit(77)

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import hostile  # noqa: E402
import playdriver as pd  # noqa: E402
from playdriver import Failure, wait_for  # noqa: E402

# Places on the 1024x768 screens that a player clicks.
START_NAME = (571, 326)
START_PASSWORD = (571, 376)
START_LOGIN = (571, 433)
MENU_CHALLENGE = (565, 326)
MENU_LOBBY = (565, 386)
MENU_OPTIONS = (565, 446)
CHOOSER_FIRST_ROW = (520, 280)
CHOOSER_ENTER = (457, 512)
LOBBY_PLAYER_ROW = lambda i: (137, 298 + 26 * i)  # noqa: E731
LOBBY_GAME_ROW = (127, 57)
LOBBY_CHAT_INPUT = (600, 700)
LOBBY_CHAT_AREA = (325, 270, 980, 613)
LOBBY_BANNER = (320, 70, 1000, 240)
BANNER_DETAILS = (540, 93)
BANNER_ACTION = (920, 204)   # "Invite" for another player, "Play AI" for oneself
GAME_BANNER_BET_LEFT = (398, 210)
GAME_BANNER_BET_RIGHT = (914, 210)
SETUP_MY_WAGER = (360, 218)
SETUP_OTHER_WAGER = (680, 218)
SETUP_OK = (609, 420)
SETUP_RULES = (387, 271)
SETUP_RULES_ROW = {"challenge": (366, 299), "competition": (366, 321)}   # the rows of the open list
CENTRE = (512, 384)
WAGER_DIALOG = (505, 233, 805, 433)
WAGER_AMOUNT = (627, 317)
WAGER_OK = (605, 393)
ESC_MENU_SURRENDER = (512, 419)
RESULTS_PANEL = (315, 237, 710, 531)
RESULTS_OK = (512, 481)
RESULTS_FRAME = (312, 234, 712, 534)
BANNER_COINS = (755, 116, 835, 144)
OPTIONS_DIALOG = (187, 159, 837, 609)
OPTIONS_CANCEL = (577, 559)
DETAILS_DIALOG = (256, 204, 768, 564)
DETAILS_POWER_UP = (543, 334)
DETAILS_ACCEPT = (588, 519)
LOBBY_CHALLENGE = (740, 650)
CHALLENGE_START = (750, 630)
CAMERA_CHOOSER = (322, 259, 722, 509)
CAMERA_TRAINING = (522, 349)
TOP_SCORE_LISTS = (153, 180, 888, 420)
GAME_OVER_NAME = (517, 424)
RAW_NORMALS = "paddle normals go to the peer unmirrored"
SURRENDERED = "4"   # a player's report state: this side gave up
REWARD_HEAD = (332, 354, 692, 380)   # "you won ... coins, ... exp!" on the winner's results panel
HUD_EMBLEM = (477, 0, 546, 51)
HUD_OPPONENT_POINTS = (582, 0, 726, 48)
GAME_OVER_SUBMIT = (427, 486)
GAME_BANNER_SENDER_BETTORS = (323, 112, 459, 187)   # the list of bets on the game's sender
LOBBY_SLEEP = (337, 10)
LOBBY_WEBSITE = (543, 40)
BROWSER_BOX = "Browser Configuration Problem"
# Longer than the lobby link lasts without being serviced (a ping each 5 s, nine unanswered).
LINK_OUTLIVED = 65.0
BANNER_WAKE = (921, 169)
BANNER_WAKE_BOX = (872, 151, 970, 187)
NO_SOUND_LINE = "Sound: the sound output could not be opened"
NO_SOUND_BOX = "Korvana"   # the title of the box that says so

# A and B play match 2 by hand with the camera that stands still ("beginner") and without the depth
# ring on the walls, as a new player may choose in the options: the ball is then what moves on screen.
HAND_SETTINGS = {"CameraMode": 4, "ShadowRing": 1}


# Each wait is on what the step checks; these are only the limits, wide enough for a machine at
# load 60 (three software-drawn clients on a handful of cores).
STEP_TIMEOUT = float(os.environ.get("KORVANA_E2E_TIMEOUT", "180"))
MATCH_TIMEOUT = float(os.environ.get("KORVANA_E2E_MATCH_TIMEOUT", "900"))
# The matches played by hand, at most, until the rallies wanted are seen: a scripted hand may
# miss every ball of one match on a busy machine.
HAND_MATCHES = int(os.environ.get("KORVANA_E2E_HAND_MATCHES", "4"))
# The challenge played again, at most, until it scores above 0.
CHALLENGE_TRIES = int(os.environ.get("KORVANA_E2E_CHALLENGE_TRIES", "8"))


def log(text):
    print("[%7.1f s] %s" % (time.monotonic() - T0, text), flush=True)


def drawn(im, box=None, minimum=40):
    """A picture with a background and controls has many colours; a blank one has few."""
    return pd.distinct_colours(im, box) >= minimum


def changed(before, box, pixels=40):
    """The region differs from the earlier picture in at least this many (sampled) pixels."""
    return lambda im: pd.changed_pixels(before, im, box) >= pixels


def brightness(im, box):
    return sum(pd.mean_colour(im, box)) / 3.0


def yellow_ink(im, box):
    """Pixels of yellow text in a box (the reward line's colour; the other results lines are white)."""
    return sum(1 for r, g, b in im.crop(box).getdata() if r > 150 and g > 120 and r - b > 80)


def light_text(im, box):
    """Pixels of light text in a box (list rows are light on the dark lobby)."""
    return sum(1 for r, g, b in im.crop(box).getdata() if r > 170 and g > 170)


def text_right_edge(im, box):
    """The rightmost column of light text in a box (a row's text grows to the right), or -1."""
    x0, y0, x1, y1 = box
    part = im.crop(box)
    w, h = part.size
    px = part.load()
    for x in range(w - 1, -1, -1):
        for y in range(h):
            r, g, b = px[x, y]
            if r > 170 and g > 170:
                return x0 + x
    return -1


def light_buttons(im, box):
    """Light button faces (runs of >= 60 light pixels) in a region, as centre points, top to bottom."""
    x0, y0, x1, y1 = box
    found = []
    for y in range(y0, y1, 3):
        run = 0
        for x in range(x0, x1):
            r, g, b = im.getpixel((x, y))
            if r > 185 and g > 185 and b > 185 and max(r, g, b) - min(r, g, b) < 30:
                run += 1
            else:
                if run >= 60:
                    cx = x - run // 2
                    if not any(abs(cx - fx) < 50 and abs(y - fy) < 30 for fx, fy in found):
                        found.append((cx, y))
                run = 0
    return found


class Road:
    def __init__(self, args):
        self.args = args
        self.bin = os.path.abspath(args.bin)
        self.work = os.path.abspath(args.work) if args.work else tempfile.mkdtemp(prefix="korvana-e2e-")
        os.makedirs(self.work, exist_ok=True)
        pd.Shots.work_dir = self.work
        pd.Shots.failure_dir = self.work
        pub = os.environ.get("KORVANA_SCREENSHOT_DIR")
        if pub:
            pd.Shots.publish_dir = os.path.abspath(pub)
            os.makedirs(pd.Shots.publish_dir, exist_ok=True)
        self.server = None
        self.clients = []
        self.figures = []
        self.coins = {}
        self.problems = []   # faults that do not stop the road; reported and failed at its end

    def close(self):
        for c in self.clients:
            try:
                c.close()
            except Exception as e:  # keep closing the others
                log("closing %s: %s" % (c.label, e))
        if self.server:
            self.server.close()

    def shot(self, client, step, publish_as=None):
        im = client.grab()
        pd.Shots.save(im, "%s-%s" % (client.label, step), publish_as)
        return im

    # ---- the steps ---------------------------------------------------------------------

    def start(self):
        # B finds no browser to open (no program at all on its PATH).
        self.no_programs = os.path.join(self.work, "no-programs")
        os.makedirs(self.no_programs, exist_ok=True)
        self.server = pd.LobbyServer(self.bin, self.work)
        log("lobby server on 127.0.0.1:%d" % self.server.port)
        address = "127.0.0.1:%d" % self.server.port
        for label in ("A", "B", "C"):
            # C plays on a desktop with a window manager, and its lobby window comes back when a
            # player enters or invites.
            self.clients.append(pd.Client(label, self.bin, self.work, address, self.work,
                                          HAND_SETTINGS if label != "C" else {"notifyPlayerEntry": 2},
                                          window_manager=label == "C",
                                          env={"PATH": self.no_programs} if label == "B" else None))
        self.a, self.b, self.c = self.clients
        for c in self.clients:
            log("%s on display %s" % (c.label, c.display.name))

    def login(self, client, name, password, publish=False):
        client.name = name
        client.answer_software_warning(STEP_TIMEOUT)
        # The start screen with the log-in dialog: its picture, the menu and the two fields.
        im = client.wait_screen("the start screen with the log-in dialog",
                                lambda im: drawn(im) and drawn(im, (330, 228, 694, 500), 20), STEP_TIMEOUT)
        pd.Shots.save(im, client.label + "-start", "start" if publish else None)
        client.click(*START_NAME)
        client.type(name)
        client.click(*START_PASSWORD)
        client.type(password)
        typed = client.wait_screen("the typed name", changed(im, (498, 306, 646, 346), 8), STEP_TIMEOUT)
        pd.Shots.save(typed, client.label + "-login", "login" if publish else None)
        client.click(*START_LOGIN)
        wait_for("the server to log %s in" % name,
                 lambda: any(r.get("player") == name for r in self.server.records("login")), STEP_TIMEOUT)
        # The log-in dialog gives way to the logged-in panel and the enabled menu.
        im = client.wait_screen("the logged-in start screen", changed(typed, (330, 228, 694, 500), 1000), STEP_TIMEOUT)
        pd.Shots.save(im, client.label + "-logged-in")
        if publish:
            client.click(*MENU_OPTIONS)
            opts = client.wait_screen("the options dialog", changed(im, OPTIONS_DIALOG, 2000), STEP_TIMEOUT)
            pd.Shots.save(opts, client.label + "-options", "options")
            client.click(*OPTIONS_CANCEL)
            client.wait_screen("the options dialog closed", lambda x: pd.changed_pixels(opts, x, OPTIONS_DIALOG) > 20000,
                                    STEP_TIMEOUT)

    def start_failed_login(self):
        """D logs in to a server address that does not resolve: the log-in fails at once and says
        so in one box.  Returns the number of boxes D had seen before its answer was taken."""
        self.d = pd.Client("D", self.bin, self.work, "no-such-host.invalid:4000", self.work)
        self.clients.append(self.d)
        self.d.answer_software_warning(STEP_TIMEOUT)
        im = self.d.wait_screen("D's log-in dialog", lambda im: drawn(im) and drawn(im, (330, 228, 694, 500), 20),
                                STEP_TIMEOUT)
        self.d.click(*START_NAME)
        self.d.type("dave")
        self.d.click(*START_PASSWORD)
        self.d.type("dave-pw4")
        self.d.wait_screen("D's typed name", changed(im, (498, 306, 646, 346), 8), STEP_TIMEOUT)
        seen = len(self.d.boxes)
        self.d.click(*START_LOGIN)
        wait_for("D's failure box", lambda: self.d.answer_boxes() or len(self.d.boxes) > seen, STEP_TIMEOUT)
        self.d_login_at = time.monotonic()
        return seen

    def check_failed_login(self, seen):
        """Long after the log-in's own wait would have run out, D has still shown only that one box."""
        time.sleep(max(0.0, 11.0 - (time.monotonic() - self.d_login_at)))
        self.d.answer_boxes()
        failed = self.d.boxes[seen:]
        if len(failed) != 1:
            raise Failure("a log-in that failed at once showed %d boxes: %s" % (len(failed), failed))
        log("1. D's failed log-in showed one box: %s" % failed[0])
        self.d.close()
        self.clients.remove(self.d)

    def start_without_sound(self):
        """E starts where OpenAL Soft finds no device (ALSA without one): over the drawn start screen
        one box says so; the output shows our one line and none of ALSA's or OpenAL's.  No in that
        box is kept: the next start shows none."""
        alsa = os.path.join(self.work, "asound-without-devices.conf")
        with open(alsa, "w") as f:
            f.write("\n")
        env = {"ALSOFT_DRIVERS": "alsa", "ALSA_CONFIG_PATH": alsa, "ALSOFT_CONF": None, "ALSOFT_LOGLEVEL": None}
        address = "127.0.0.1:%d" % self.server.port
        # The software drawing device's own warning stays out of the way.
        e = pd.Client("E", self.bin, self.work, address, self.work, {"SkipReferenceWarning": 1}, env=env)
        self.clients.append(e)
        found = wait_for("E's box without a sound output", lambda: e.check_alive() or e.open_boxes() or None,
                         STEP_TIMEOUT)
        wid, title, (x, y, w, h) = found[0]
        im = e.grab(answer_boxes=False)
        pd.Shots.save(im, "E-no-sound-box")
        if len(found) != 1 or title != NO_SOUND_BOX:
            raise Failure("E without a sound output shows the boxes %s, not one titled %r"
                          % ([b[1] for b in found], NO_SOUND_BOX))
        # The start screen is drawn around the box: the title above it and the ground below it.
        if not (drawn(im, (0, 0, 1024, max(60, y))) and brightness(im, (0, 0, 1024, max(60, y))) > 12
                and drawn(im, (0, min(y + h, 700), 1024, 768))):
            raise Failure("E's box without a sound output stands on an undrawn window")
        text = e.log()
        if text.count(NO_SOUND_LINE) != 1 or "ALSA lib" in text or "AL lib" in text:
            raise Failure("E's output without a sound device is not our one line:\n%s" % text[-2000:])
        # Its buttons, Yes and No, in a row near its foot: the second is No.
        box = im.crop((x, y, x + w, y + h))
        row, back = h - 25, box.getpixel((2, h - 25))
        buttons, run = [], 0
        for bx in range(w + 1):
            p = box.getpixel((bx, row)) if bx < w else back
            if sum(abs(a - b) for a, b in zip(p, back)) > 40:
                run += 1
            else:
                if run >= 40:
                    buttons.append(bx - run // 2)
                run = 0
        if len(buttons) != 2:
            raise Failure("E's box without a sound output shows %d buttons, not Yes and No" % len(buttons))
        e.click(x + buttons[1], y + row)
        wait_for("E's box answered", lambda: e.check_alive() or not e.open_boxes(), STEP_TIMEOUT)
        wait_for("E to keep the No", lambda: e.setting("SkipSoundWarning") == "1", STEP_TIMEOUT)
        home = e.home
        e.close()
        self.clients.remove(e)
        # Again with what E kept: the start screen takes typing (its loop runs, so any start-up box
        # would have been up before) and no box was seen on the way.
        e = pd.Client("E", self.bin, self.work, address, self.work, env=env, home=home, log_name="E-again")
        self.clients.append(e)
        im = e.wait_screen("E's log-in dialog again", lambda im: drawn(im) and drawn(im, (330, 228, 694, 500), 20),
                           STEP_TIMEOUT)
        e.click(*START_NAME)
        e.type("erin")
        e.wait_screen("E's typed name", changed(im, (498, 306, 646, 346), 8), STEP_TIMEOUT)
        e.answer_boxes()
        if e.boxes or e.log().count(NO_SOUND_LINE) != 1:
            raise Failure("E started again without a sound output after No: boxes %s, its output:\n%s"
                          % (e.boxes, e.log()[-2000:]))
        log("1. without a sound output: one box over the start screen, one line; after No none again")
        e.close()
        self.clients.remove(e)

    def enter_lobby(self, client, publish=False):
        before = client.grab()
        client.click(*MENU_LOBBY)
        im = client.wait_screen("the lobby chooser", changed(before, (334, 196, 710, 572), 1000), STEP_TIMEOUT)
        im = client.wait_screen("the lobby list", lambda im: drawn(im, (356, 266, 690, 370), 12), STEP_TIMEOUT)
        pd.Shots.save(im, client.label + "-lobby-chooser", "lobby-chooser" if publish else None)
        client.click(*CHOOSER_FIRST_ROW)
        client.click(*CHOOSER_ENTER)
        im = client.wait_screen("the lobby screen", changed(im, (0, 0, 1024, 768), 3000), STEP_TIMEOUT)
        im = client.wait_screen("the own row in the players list", lambda im: drawn(im, (31, 285, 261, 312), 6),
                                STEP_TIMEOUT)
        pd.Shots.save(im, client.label + "-lobby")
        return im

    def sees_player_rows(self, client, rows):
        box = (31, 285 + 26 * (rows - 1), 261, 312 + 26 * (rows - 1))
        return client.wait_screen("%d rows in the players list" % rows, lambda im: drawn(im, box, 6), STEP_TIMEOUT)

    def chat(self, sender, text, receivers):
        befores = [(r, r.grab()) for r in receivers]
        sender.click(*LOBBY_CHAT_INPUT)
        sender.type(text)
        sender.key("Return")
        for r, before in befores:
            r.wait_screen("the chat line from %s" % sender.label, changed(before, LOBBY_CHAT_AREA), STEP_TIMEOUT)

    def links_live_under_a_box(self, holder, other, players=3):
        """The holder's "Website" finds no browser, and the box that says so stays up for longer
        than the lobby link lasts unserviced: the other's chat line sent meanwhile is there once
        it is answered, and the holder's own line after it reaches the other."""
        before = holder.grab()
        holder.click(*LOBBY_WEBSITE)
        found = wait_for("%s's box without a browser" % holder.label,
                         lambda: holder.check_alive() or holder.open_boxes() or None, STEP_TIMEOUT)
        up_at = time.monotonic()
        if [b[1] for b in found] != [BROWSER_BOX]:
            raise Failure("%s's Website without a browser shows the boxes %s" % (holder.label, [b[1] for b in found]))
        pd.Shots.save(holder.grab(answer_boxes=False), holder.label + "-no-browser-box")
        self.chat(other, "still there, %s?" % holder.name, [])

        def outlived():
            holder.check_alive()
            if not holder.open_boxes():
                raise Failure("%s's box without a browser went by itself" % holder.label)
            return time.monotonic() - up_at > LINK_OUTLIVED
        wait_for("%s's box up for %.0f s" % (holder.label, LINK_OUTLIVED), outlived, LINK_OUTLIVED + STEP_TIMEOUT, 1.0)
        # The other still sees the holder in its players list.
        self.sees_player_rows(other, players)
        holder.answer_boxes()
        if holder.open_boxes():
            raise Failure("%s's box without a browser stays after its answer" % holder.label)
        # The window drawn again where the box stood, with the line that came meanwhile.
        x, y, w, h = found[0][2]
        holder.wait_screen("the chat line sent while the box was up",
                           lambda im: pd.count_near(im, (56, 54, 53), 8, (x, y, x + w, y + h)) < w * h // 20
                           and changed(before, LOBBY_CHAT_AREA)(im), STEP_TIMEOUT)
        self.chat(holder, "back, %s" % other.name, [other])
        log("1. %s's box stood %.0f s; its lobby link lived on and the chat went both ways"
            % (holder.label, time.monotonic() - up_at))

    def invite(self, sender, receiver, receiver_row, wager, auto_play, competition=False, receiver_sees=True,
               banner=None):
        """`banner`: a picture of the receiver's banner, when that is up already."""
        if banner is None:
            before = sender.grab()
            sender.click(*LOBBY_PLAYER_ROW(receiver_row))
            banner = sender.wait_screen("the other player's banner", changed(before, LOBBY_BANNER, 200), STEP_TIMEOUT)
        sender.click(*BANNER_ACTION)
        setup = sender.wait_screen("the game setup dialog", changed(banner, (200, 100, 830, 680), 2000), STEP_TIMEOUT)
        for place in (SETUP_MY_WAGER, SETUP_OTHER_WAGER):
            sender.click(*place)
            sender.key("End", "BackSpace", "BackSpace", "BackSpace", "BackSpace")
            sender.type(str(wager))
        setup = sender.wait_screen("the wagers typed", changed(setup, (320, 200, 700, 236)), STEP_TIMEOUT)
        # The rules, chosen each time (the dialog keeps the last choice): under competition rules
        # the paddle swings (by a click, or the computer's hand).
        rules = "competition" if competition else "challenge"
        sender.click(*SETUP_RULES)
        opened = sender.wait_screen("the list of game rules", changed(setup, (322, 286, 452, 340), 500), STEP_TIMEOUT)
        sender.click(*SETUP_RULES_ROW[rules])
        setup = sender.wait_screen("the %s rules chosen" % rules, changed(opened, (322, 286, 452, 340), 500),
                                   STEP_TIMEOUT)
        pd.Shots.save(setup, sender.label + "-game-setup", "game-setup" if not competition else None)
        chat_before = receiver.grab()
        self.click_with_ctrl_shift(sender, SETUP_OK, auto_play)
        if not receiver_sees:
            return None
        # The invitation reaches the other side's chat with Accept and Decline.
        im = receiver.wait_screen("the invitation with its Accept button",
                                  lambda im: len(light_buttons(im, LOBBY_CHAT_AREA)) >= 2
                                  and pd.changed_pixels(chat_before, im, LOBBY_CHAT_AREA) > 40, STEP_TIMEOUT)
        pd.Shots.save(im, receiver.label + "-invitation")
        return im

    def click_with_ctrl_shift(self, client, place, held, also=()):
        """Clicks with Ctrl+Shift held (the computer plays the paddle), and with the keys in
        `also` held too."""
        keys = (("ctrl", "shift") if held else ()) + tuple(also)
        client.move(*place)
        if keys:
            client.keydown(*keys)
            time.sleep(0.3)
        client.click(*place)
        if keys:
            time.sleep(0.3)
            client.keyup(*reversed(keys))

    def accept(self, receiver, invitation_shot, auto_play, key_i=False):
        accept_at = light_buttons(invitation_shot, LOBBY_CHAT_AREA)[-2]
        self.click_with_ctrl_shift(receiver, accept_at, auto_play, ("i",) if key_i else ())

    def spectator_bets(self, spectator, amount):
        """C picks the game in the games list and bets on the game's sender from its banner."""
        before = spectator.wait_screen("the game in the games list",
                                       lambda im: drawn(im, (11, 45, 259, 70), 6), STEP_TIMEOUT)
        spectator.click(*LOBBY_GAME_ROW)
        banner = spectator.wait_screen("the game banner", changed(before, LOBBY_BANNER, 200), STEP_TIMEOUT)
        pd.Shots.save(banner, spectator.label + "-game-banner")
        spectator.click(*GAME_BANNER_BET_LEFT)
        dialog = spectator.wait_screen("the wager dialog", changed(banner, WAGER_DIALOG, 500), STEP_TIMEOUT)
        spectator.click(*WAGER_AMOUNT)
        spectator.key("End", "BackSpace", "BackSpace", "BackSpace")
        spectator.type(str(amount))
        dialog = spectator.wait_screen("the amount typed", changed(dialog, WAGER_DIALOG, 10), STEP_TIMEOUT)
        pd.Shots.save(dialog, spectator.label + "-wager", "game-banner-and-wager")
        unbet = light_text(banner, GAME_BANNER_SENDER_BETTORS)
        spectator.click(*WAGER_OK)
        spectator.wait_screen("the wager dialog closed", changed(dialog, WAGER_DIALOG, 500), STEP_TIMEOUT)
        # The bet comes back from the server into the game banner's list of bets on the sender.
        im = spectator.wait_screen("the bet in the game banner's list",
                                   lambda im: light_text(im, GAME_BANNER_SENDER_BETTORS) > unbet + 40, STEP_TIMEOUT)
        pd.Shots.save(im, spectator.label + "-bet-placed")
        return im

    # ---- the road ----------------------------------------------------------------------

    def two_in_lobby(self, other, a_options=None):
        """A (alice) and one other client, `other` = (label, name, password, Client options),
        logged in and in the lobby, each seeing the other."""
        label, name, password, options = other
        self.server = pd.LobbyServer(self.bin, self.work)
        address = "127.0.0.1:%d" % self.server.port
        self.a = pd.Client("A", self.bin, self.work, address, self.work, **(a_options or {}))
        peer = pd.Client(label, self.bin, self.work, address, self.work, **options)
        setattr(self, label.lower(), peer)
        self.clients = [self.a, peer]
        self.login(self.a, "alice", "alice-pw1")
        self.login(peer, name, password)
        self.enter_lobby(self.a)
        self.enter_lobby(peer)
        self.sees_player_rows(self.a, 2)

    def run_challenge_only(self):
        """A alone: log in, enter the lobby, play the challenge (for working on that step)."""
        self.server = pd.LobbyServer(self.bin, self.work)
        self.a = pd.Client("A", self.bin, self.work, "127.0.0.1:%d" % self.server.port, self.work)
        self.clients = [self.a]
        self.login(self.a, "alice", "alice-pw1")
        self.enter_lobby(self.a)
        self.play_challenge(self.a)

    def run_rally_only(self):
        """A and B: the scripted match alone (for working on that step)."""
        self.two_in_lobby(("B", "bob", "bob-pw2", {"settings": HAND_SETTINGS}), {"settings": HAND_SETTINGS})
        invitation = self.invite(self.a, self.b, 1, 10, auto_play=False)
        self.accept(self.b, invitation, auto_play=False)
        self.play_scripted_match()

    def run_desktop_only(self):
        """A, and C on a desktop with a window manager: sleep, Wake and the restores alone."""
        self.two_in_lobby(("C", "carol", "carol-pw3", {"settings": {"notifyPlayerEntry": 2}, "window_manager": True}))
        self.sleep_and_wake(self.c, self.a)

    def run_box_only(self):
        """A and B in the lobby: B's box without a browser keeps its links alive."""
        self.no_programs = os.path.join(self.work, "no-programs")
        os.makedirs(self.no_programs, exist_ok=True)
        self.two_in_lobby(("B", "bob", "bob-pw2", {"env": {"PATH": self.no_programs}}))
        self.links_live_under_a_box(self.b, self.a, 2)

    def run_without_sound_only(self):
        self.server = pd.LobbyServer(self.bin, self.work)
        self.start_without_sound()

    def run(self):
        if self.args.only == "box":
            return self.run_box_only()
        if self.args.only == "no-sound":
            return self.run_without_sound_only()
        if self.args.only == "challenge":
            return self.run_challenge_only()
        if self.args.only == "rally":
            return self.run_rally_only()
        if self.args.only == "desktop":
            return self.run_desktop_only()
        self.start()
        seen = self.start_failed_login()
        self.login(self.a, "alice", "alice-pw1", publish=True)
        self.login(self.b, "bob", "bob-pw2")
        self.login(self.c, "carol", "carol-pw3")
        self.check_failed_login(seen)
        self.start_without_sound()
        self.enter_lobby(self.a, publish=True)
        self.enter_lobby(self.b)
        self.c_lobby = self.enter_lobby(self.c)
        log("1. logged in and in the lobby")
        for c in self.clients:
            self.sees_player_rows(c, 3)
        self.chat(self.a, "hello bob", [self.b, self.c])
        self.chat(self.b, "hi alice", [self.a, self.c])
        self.shot(self.a, "lobby-with-chat", "lobby-with-chat")
        log("1. chat went both ways")
        self.links_live_under_a_box(self.b, self.a)

        # 2-4. A invites B with a wager of 10 coins; the computer plays both paddles (Ctrl+Shift
        # held when sending and accepting); C bets 5 coins on A from the game banner.
        coins_before = {c: c.grab() for c in (self.a, self.b)}
        invitation = self.invite(self.a, self.b, 1, 10, auto_play=True, competition=True)
        # B also holds I: its paddle normals go to A as they are, not mirrored.
        self.accept(self.b, invitation, auto_play=True, key_i=True)
        self.spectator_bets(self.c, 5)
        log("2. invitation accepted; C bet on A")
        self.play_auto_match()
        # B gives up from the Esc menu (the computer plays both paddles, so the menu is there).
        before = self.b.grab()
        self.b.key("Escape")
        self.b.wait_screen("the Esc menu", changed(before, (387, 304, 637, 464), 500), STEP_TIMEOUT)
        self.b.click(*ESC_MENU_SURRENDER)   # and Yes in the box that asks
        game = self.results("alice", "bob", 1000, shown_on=[self.a])
        bets = self.server.records("bet")
        if not bets or bets[-1].get("bettor") != "carol" or bets[-1].get("won") != "1":
            raise Failure("the server did not settle C's bet as won: %s" % bets)
        log("4. match 1: %s; C's bet settled: %s" % (game, bets[-1]))
        self.back_to_lobby(coins_before, [self.a])
        self.c.click(*LOBBY_PLAYER_ROW(0))
        self.c.wait_screen("C's own banner with the new coins", changed(self.c_lobby, BANNER_COINS, 10), STEP_TIMEOUT)
        self.shot(self.c, "bet-settled")
        log("4. C sees the bet settled in its banner")

        # 2-4 again, played to its end by hand on both sides (a scripted pointer each): the
        # balls they return are rallies.  A hand may miss all of one match's balls on a busy
        # machine: the match is played again (at most HAND_MATCHES times) until both sides have
        # returned balls that the other side's log shows arriving, four or more in all.
        crossed = {self.a.label: 0, self.b.label: 0}
        for match in range(1, HAND_MATCHES + 1):
            coins_before = {c: c.grab() for c in (self.a, self.b)}
            before_games = len(self.server.records("game"))
            invitation = self.invite(self.a, self.b, 1, 10, auto_play=False)
            self.accept(self.b, invitation, auto_play=False)
            self.play_scripted_match()
            game = self.results(None, None, 1000, before_games)
            # The loser's HUD shows the winner's points.
            loser = self.a if game["winner"] == "bob" else self.b
            if brightness(loser.grab(), HUD_OPPONENT_POINTS) < 35:
                self.problems.append("%s's HUD shows none of the opponent's points" % loser.label)
            for c, other in ((self.a, self.b), (self.b, self.a)):
                crossed[c.label] += self.crossed_returns(c, other)
            log("4. match 2 (play %d): %s; returned balls that reached the other side so far %s"
                % (match, game, crossed))
            self.back_to_lobby(coins_before)
            if min(crossed.values()) >= 1 and sum(crossed.values()) >= 4:
                break
        else:
            self.problems.append("in %d matches by hand the rallies stayed too few: returned balls that "
                                 "reached the other side %s" % (HAND_MATCHES, crossed))
        self.figures.append("match 2 by hand: %d play(s), returned balls that reached the other side %s"
                            % (match, crossed))
        self.quit_mid_match()
        self.sleep_and_wake(self.c, self.a)
        hostile.play_against_hostile_peer(self, self.a)
        hostile.surrender_when_waited_for(self, self.a)

        self.assign_skill_point(self.a)
        self.play_challenge(self.a)

    # ---- matches -----------------------------------------------------------------------

    def results_panel(self, im):
        """The results (or game-over) panel: its golden frame around the middle of the screen."""
        return pd.count_near(im, (224, 176, 64), 45, RESULTS_FRAME) > 400

    def steady(self, client, box, what):
        """Waits for a region to stop changing (a panel fading in) and returns that picture."""
        last = [client.grab()]

        def still():
            time.sleep(0.4)
            im = client.grab()
            ok = pd.changed_pixels(last[0], im, box) < 150
            last[0] = im
            return im if ok else None
        return wait_for(what + " to settle", still, STEP_TIMEOUT)

    def results(self, winner, loser, stake, games_before=0, shown_on=None):
        """The results panel is up (on both, or on the side that did not give up); the server
        settled the game: the stake moved from the loser to the winner.  Returns the server's record."""
        for c in shown_on or (self.a, self.b):
            c.wait_screen("the results panel", self.results_panel, MATCH_TIMEOUT)
            im = self.steady(c, RESULTS_PANEL, "the results panel")
            pd.Shots.save(im, c.label + "-results", "results" if c is self.a else None)
        games = wait_for("the server to settle the game", lambda: self.server.records("game")[games_before:] or None,
                         STEP_TIMEOUT)
        game = games[-1]
        if float(game["speed"]) <= 0:
            self.problems.append("the lobby got ball speed 0 in the reports of game %s" % game["id"])
        if winner and game["winner"] != winner:
            raise Failure("the server gave the game to %s, not %s: %s" % (game["winner"], winner, game))
        sender, receiver = game["sender"], game["receiver"]
        won = sender if game["winner"] == sender["player"] else receiver
        lost = receiver if won is sender else sender
        if game["stake"] != str(stake):
            raise Failure("the stake settled is %s, not %d" % (game["stake"], stake))
        self.coins.setdefault(won["player"], 10000)
        self.coins.setdefault(lost["player"], 10000)
        self.coins[won["player"]] += stake
        self.coins[lost["player"]] -= stake
        for p in (won, lost):
            if int(p["coins"]) != self.coins[p["player"]]:
                raise Failure("%s has %s coins (hundredths) after the game, not %d" % (p["player"], p["coins"],
                                                                                      self.coins[p["player"]]))
        # The rewards come with the server's new figures: a head line on the winner's panel only.
        for c in shown_on or (self.a, self.b):
            if c.name == game["winner"]:
                c.wait_screen("the rewards on the winner's panel",
                              lambda im: yellow_ink(im, REWARD_HEAD) > 300, STEP_TIMEOUT)
            elif yellow_ink(c.grab(), REWARD_HEAD) > 50:
                self.problems.append("%s lost game %s but its panel shows a reward line" % (c.label, game["id"]))
        for c in (self.a, self.b):
            m = re.findall(r"match clock: .*", c.log())
            self.figures.append("game %s, %s: %s" % (game["id"], c.label, m[-1] if m else "no match clock line in the log"))
        return game

    def back_to_lobby(self, coins_before, from_results=None, players=None):
        for c in from_results or (self.a, self.b):
            c.click(*RESULTS_OK)
        for c in players or (self.a, self.b):
            c.move(*CENTRE)
            im = c.wait_screen("the lobby again", lambda im: pd.changed_pixels(coins_before[c], im, (0, 0, 320, 768)) < 3000
                               and drawn(im, (31, 285, 261, 312), 6), STEP_TIMEOUT)
            c.click(*LOBBY_PLAYER_ROW(0))
            # Every pixel counts: 90.00 and 80.00 differ by one segment of the figure.
            im = c.wait_screen("the new coins in the own banner",
                               lambda im: pd.changed_pixels(coins_before[c], im, BANNER_COINS, step=1) >= 4, STEP_TIMEOUT)
            pd.Shots.save(im, c.label + "-lobby-after-match")

    def play_scripted_match(self):
        """Match 2 played by hand on both sides until its end.  Each side's end is seen on its own
        screen or log (the game-over line, the results panel), and that side's hand stops there:
        no click of its lands on its panel while the other side still plays."""
        self.match2_logs = {c: c.log_size() for c in (self.a, self.b)}
        lobby_a, lobby_b = self.a.grab(), self.b.grab()
        self.wait_match_screen(self.a, lobby_a)
        self.wait_match_screen(self.b, lobby_b)
        log("3. match 2 is up on both")
        for c in (self.a, self.b):
            c.move(*CENTRE)
        # Each paddle follows its mouse: a move to one side moves the paddle there.
        for c in (self.a, self.b):
            still = c.grab()
            c.move(CENTRE[0] - 200, CENTRE[1] + 60)
            c.wait_screen("the paddle following the mouse", changed(still, (0, 384, 1024, 768), 400), STEP_TIMEOUT)
            c.move(*CENTRE)
        players = {c: pd.BallPlayer(c) for c in (self.a, self.b)}
        ended = {}   # each side whose end was seen: where
        start = last_look = time.monotonic()
        tired = False

        def over(c):
            if c not in ended and c.log_contains(r"match clock: ", self.match2_logs[c]):
                ended[c] = "its log's game-over line"
            return c in ended
        while len(ended) < 2:
            if time.monotonic() - start > MATCH_TIMEOUT:
                raise Failure("match 2 did not end within %.0f s on %s (ended: %s)" % (
                    MATCH_TIMEOUT, [c.label for c in (self.a, self.b) if c not in ended],
                    {c.label: how for c, how in ended.items()}))
            for c, p in players.items():
                # The log says so before the panel is drawn: looked at before each click, as is
                # the picture.
                if over(c):
                    continue
                # Once tired, B still serves (its serve flies to its own paddle first) but lets
                # A's returns go past, and the match comes to its end.
                if tired and c is self.b and self.ball_coming_back(self.b):
                    p.rest()
                    time.sleep(0.1)
                else:
                    p.step(stop=self.results_panel)
                    if p.stopped:
                        ended[c] = "its results panel"
                        continue
                if not over(c):
                    p.serve_if_idle()
            if time.monotonic() - last_look < 1.0:
                continue
            last_look = time.monotonic()
            returned = [self.returns(c, self.match2_logs[c]) for c in (self.a, self.b)]
            if not tired and min(returned) >= 3 and sum(returned) >= 12:
                tired = True
                log("3. match 2: balls returned %s; B lets A's returns go by from now on" % returned)
        log("3. match 2 over (A: %s, B: %s): A returned %d balls, B %d" % (
            ended[self.a], ended[self.b], self.returns(self.a, self.match2_logs[self.a]),
            self.returns(self.b, self.match2_logs[self.b])))
        for p in players.values():
            for d in p.debug or ():
                log("%s sighting %s" % (p.client.label, d))

    def quit_mid_match(self):
        """Match 3: B closes its window while the match plays and says Yes when asked whether to
        surrender; B's program ends, and A, left behind, sees the win and gets the stake."""
        coins_before = {self.a: self.a.grab()}
        before_games = len(self.server.records("game"))
        invitation = self.invite(self.a, self.b, 1, 10, auto_play=True)
        logs = {c: c.log_size() for c in (self.a, self.b)}
        self.accept(self.b, invitation, auto_play=True)
        for c in (self.a, self.b):
            c.wait_log(r"HANDLING (Launch|Strike) event", MATCH_TIMEOUT, logs[c])
        log("4. match 3 is in play; B closes its window")
        boxes = len(self.b.boxes)
        self.b.close_window()
        # B's answer: Return, the box's default button, "Yes".
        def b_gone():
            if self.b.proc.poll() is not None:
                return True
            self.b.answer_boxes()
            return False
        wait_for("B to surrender and quit", b_gone, STEP_TIMEOUT)
        if self.b.boxes[boxes:] != ["CONFIRM SURRENDER"]:
            raise Failure("closing B's window mid-match asked with %s, not one CONFIRM SURRENDER box"
                          % self.b.boxes[boxes:])
        if self.b.proc.returncode != 0:
            raise Failure("B ended with %s after its surrender" % self.b.proc.returncode)
        self.clients.remove(self.b)
        self.b.display.close()
        game = self.results("alice", "bob", 1000, before_games, shown_on=[self.a])
        # The quitter's own surrender reached the server before its program ended.
        if not [r for r in self.server.records("report")
                if r.get("game") == game["id"] and r.get("player") == "bob" and r.get("state") == SURRENDERED]:
            self.problems.append("B quit game %s but the server never got its surrender" % game["id"])
        log("4. match 3: B closed its window; %s" % game)
        self.back_to_lobby(coins_before, [self.a], [self.a])
        self.a.wait_screen("B gone from the players list", lambda im: hostile.player_rows(im) == 2, STEP_TIMEOUT)

    # ---- a desktop with a window manager ------------------------------------------------

    def sleep_and_wake(self, sleeper, other):
        """On the sleeper's desktop (twm): the player minimises the window and restores it from its
        icon; then the lobby's "sleep" iconifies it, the other player's Wake asks for attention
        without waking it, and the other's invitation restores it by itself (the sleeper's
        notifyPlayerEntry).  The other side's players list shows the sleeper asleep ("zz..")
        and awake again each time."""
        other_row = 1   # in the other's list: itself, then the sleeper (B has left)
        box = (31, 285 + 26 * other_row, 261, 312 + 26 * other_row)
        other.click(*LOBBY_PLAYER_ROW(0))
        awake_shot = other.grab()
        awake_edge = text_right_edge(awake_shot, box)
        if awake_edge < 0:
            raise Failure("%s's players list shows no second row" % other.label)

        def asleep(im):
            return text_right_edge(im, box) > awake_edge + 15

        def awake(im):
            return abs(text_right_edge(im, box) - awake_edge) <= 3
        sleeper_lobby = sleeper.grab()

        # The player's own minimise, through the window manager, and the restore from the icon.
        sleeper.iconify_by_window_manager()
        wait_for("%s's window iconified" % sleeper.label, lambda: sleeper.wm_state()[0] == "Iconic", STEP_TIMEOUT)
        other.wait_screen("%s asleep in its players list" % sleeper.label, asleep, STEP_TIMEOUT)
        icon = wait_for("%s's icon on its desktop" % sleeper.label, sleeper.icon_place, STEP_TIMEOUT)
        pd.Shots.save(sleeper.grab(answer_boxes=False), sleeper.label + "-iconified")
        sleeper.click(*icon)
        wait_for("%s's window restored from its icon" % sleeper.label,
                 lambda: sleeper.wm_state()[0] == "Normal" and sleeper.viewable(), STEP_TIMEOUT)
        im = sleeper.wait_screen("the lobby drawn again after the player's restore",
                                 lambda im: drawn(im) and pd.changed_pixels(sleeper_lobby, im) < 20000, STEP_TIMEOUT)
        pd.Shots.save(im, sleeper.label + "-restored-by-player")
        other.wait_screen("%s awake again in its players list" % sleeper.label, awake, STEP_TIMEOUT)
        log("7. %s minimised and restored its window on its desktop; %s saw it asleep and awake" %
            (sleeper.label, other.label))

        # The lobby's "sleep".
        sleeper.focus()
        sleeper.click(*LOBBY_SLEEP)
        wait_for("%s's window asleep (iconified)" % sleeper.label, lambda: sleeper.wm_state()[0] == "Iconic",
                 STEP_TIMEOUT)
        other.wait_screen("%s asleep after its sleep button" % sleeper.label, asleep, STEP_TIMEOUT)
        # The other player's Wake, from the sleeper's banner: a call for attention.
        before = other.grab()
        other.click(*LOBBY_PLAYER_ROW(other_row))
        # The own banner (shown before) has nothing where the Wake button of an asleep player is.
        banner = other.wait_screen("the Wake button in %s's banner" % sleeper.label,
                                   lambda im: pd.changed_pixels(before, im, LOBBY_BANNER) >= 200
                                   and pd.changed_pixels(awake_shot, im, BANNER_WAKE_BOX) >= 60, STEP_TIMEOUT)
        pd.Shots.save(banner, other.label + "-banner-with-wake")
        if sleeper.urgent():
            raise Failure("%s's window asks for attention before any Wake" % sleeper.label)
        other.click(*BANNER_WAKE)
        wait_for("%s's window to ask for attention after the Wake" % sleeper.label, sleeper.urgent, STEP_TIMEOUT)
        if sleeper.wm_state()[0] != "Iconic":
            raise Failure("a Wake restored %s's window; it only asks for attention" % sleeper.label)
        log("7. %s's sleep iconified its window; %s's Wake made it ask for attention" % (sleeper.label, other.label))

        # An invitation restores the asleep window by itself.
        # (From the banner that is up: a click on another row so soon would be a double click.)
        self.invite(other, sleeper, other_row, 10, auto_play=False, receiver_sees=False, banner=other.grab())
        wait_for("%s's window restored by the invitation" % sleeper.label,
                 lambda: sleeper.wm_state()[0] == "Normal" and sleeper.viewable(), STEP_TIMEOUT)
        # Both within one limit: the restored lobby drawn (not black) with the invitation, and the
        # sleeper awake in the other's list.
        seen = {}

        def restored():
            if "drawn" not in seen:
                im = sleeper.grab()
                if drawn(im) and len(light_buttons(im, LOBBY_CHAT_AREA)) >= 2:
                    seen["drawn"] = im
                seen["last"] = im
            if "awake" not in seen and awake(other.grab()):
                seen["awake"] = True
            return "drawn" in seen and "awake" in seen
        faults = []
        try:
            wait_for("%s's restored window drawn and %s seeing it awake" % (sleeper.label, other.label), restored,
                     STEP_TIMEOUT, 0.3)
        except Failure as e:
            faults = [what for what, key in (("the restored window is not drawn (%d colours)" %
                                              pd.distinct_colours(seen["last"]), "drawn"),
                                             ("%s does not see %s awake" % (other.label, sleeper.label), "awake"))
                      if key not in seen] or [str(e)]
        pd.Shots.save(seen.get("drawn", seen.get("last")), sleeper.label + "-restored-by-invitation")
        if faults:
            raise Failure("the window restored by an invitation under a window manager: " + "; ".join(faults))
        log("7. the invitation restored %s's window, drawn, and %s saw it awake" % (sleeper.label, other.label))
        # The inviter takes the invitation back (its Cancel in its own chat).
        chat = other.grab()
        cancel = light_buttons(chat, LOBBY_CHAT_AREA)
        if not cancel:
            raise Failure("%s's chat shows no Cancel for its invitation" % other.label)
        other.click(*cancel[-1])
        other.wait_screen("the invitation taken back", lambda im: len(light_buttons(im, LOBBY_CHAT_AREA)) < len(cancel),
                          STEP_TIMEOUT)
        if not faults:
            sleeper.wait_screen("the invitation gone on %s" % sleeper.label,
                                lambda im: len(light_buttons(im, LOBBY_CHAT_AREA)) < 2, STEP_TIMEOUT)

    def ball_coming_back(self, client):
        """Whether the last ball event this side saw is the other side's return."""
        events = re.findall(r"> (SENT|HANDLING) ([A-Za-z ]+?) event", client.log()[self.match2_logs[client]:])
        return bool(events) and events[-1] == ("HANDLING", "Strike")

    def returns(self, client, after):
        """Balls this side sent back since log offset `after`: its strikes after the first trip
        (the first is its own serve)."""
        return len(re.findall(r"SENT Strike event for [1-9]\d*:", client.log()[after:]))

    def crossed_returns(self, client, other):
        """This side's returns of match 2 that the other side's log shows arriving (the same
        event's stamp handled there): the ball crossed back, as both programs saw it."""
        sent = re.findall(r"SENT Strike event for ([1-9]\d*:\d+)", client.log()[self.match2_logs[client]:])
        handled = re.findall(r"HANDLING Strike event for ([1-9]\d*:\d+)", other.log()[self.match2_logs[other]:])
        left = {}
        for stamp in handled:
            left[stamp] = left.get(stamp, 0) + 1
        n = 0
        for stamp in sent:
            if left.get(stamp, 0) > 0:
                left[stamp] -= 1
                n += 1
        return n

    def assign_skill_point(self, client):
        client.click(*LOBBY_PLAYER_ROW(0))
        banner = client.grab()
        client.click(*BANNER_DETAILS)
        dialog = client.wait_screen("the player details dialog", changed(banner, DETAILS_DIALOG, 2000), STEP_TIMEOUT)
        pd.Shots.save(dialog, client.label + "-player-details", "player-details")
        client.click(*DETAILS_POWER_UP)
        client.wait_screen("Accept shown", changed(dialog, DETAILS_DIALOG, 50), STEP_TIMEOUT)
        count = len(self.server.records("skill"))
        client.click(*DETAILS_ACCEPT)
        rec = wait_for("the server's skill assignment", lambda: self.server.records("skill")[count:] or None,
                       STEP_TIMEOUT)[-1]
        if rec["ok"] != "1" or rec["power"] != "6" or rec["unassigned"] != "2":
            raise Failure("the server did not take the skill point: %s" % rec)
        # The confirmation closes the dialog; no "Assignment Failed" box.
        client.wait_screen("the details dialog closed", lambda im: pd.changed_pixels(banner, im, DETAILS_DIALOG) < 1500,
                           STEP_TIMEOUT)
        if "Assignment Failed" in client.boxes:
            raise Failure("the skill assignment was confirmed by the server but the player saw Assignment Failed")
        log("5. skill point assigned and confirmed: %s" % rec)

    def play_challenge(self, client):
        """The challenge by hand, played again (at most CHALLENGE_TRIES times) until it scores above
        0; then the score is on the lobby server's top-score list and on the screen's list."""
        before = client.grab()
        client.click(*LOBBY_CHALLENGE)
        screen = client.wait_screen("the challenge screen", changed(before, (0, 0, 1024, 768), 5000), STEP_TIMEOUT)
        pd.Shots.save(screen, client.label + "-challenge", "challenge")
        count = len(self.server.records("topscore"))
        for attempt in range(1, CHALLENGE_TRIES + 1):
            score = self.play_challenge_once(client, screen, attempt)
            if score > 0:
                break
            if self.server.records("topscore")[count:]:
                raise Failure("the server listed a score of 0")
            log("6. challenge %d scored 0: submitted, not listed; played again" % attempt)
            now = client.grab()
            if pd.changed_pixels(screen, now, (0, 0, 1024, 768)) > 20000:
                # Back in the lobby: to the challenge screen again.
                client.click(*LOBBY_CHALLENGE)
                client.wait_screen("the challenge screen again",
                                   lambda im: pd.changed_pixels(screen, im, (0, 0, 1024, 768)) < 20000, STEP_TIMEOUT)
        else:
            raise Failure("the challenge scored 0 in each of %d plays" % CHALLENGE_TRIES)
        rec = wait_for("the server's top-score entry", lambda: self.server.records("topscore")[count:] or None,
                       STEP_TIMEOUT)[-1]
        if rec["player"] != "alice" or int(rec["score"]) != score:
            raise Failure("the top-score entry is not A's %d: %s" % (score, rec))
        # Back on the challenge screen (or the lobby): the list shows the entry.
        after = client.grab()
        if pd.changed_pixels(screen, after, (0, 0, 1024, 768)) > 20000:
            client.click(*LOBBY_CHALLENGE)
        lists = client.wait_screen("the top-score list with an entry", changed(screen, TOP_SCORE_LISTS, 100),
                                   STEP_TIMEOUT)
        pd.Shots.save(lists, client.label + "-top-scores", "top-scores")
        log("6. challenge over (play %d); top score %s" % (attempt, rec))

    def play_challenge_once(self, client, screen, attempt):
        """One challenge from the challenge screen to the submitted game-over panel; returns the
        score the game stored."""
        client.click(*CHALLENGE_START)
        chooser = client.wait_screen("the camera chooser", changed(screen, CAMERA_CHOOSER, 1000), STEP_TIMEOUT)
        if attempt == 1:
            pd.Shots.save(chooser, client.label + "-camera-chooser", "camera-chooser")
        # The training camera follows the paddle only while the right button is held: without it
        # the view stands still, as the scripted hand needs.
        client.click(*CAMERA_TRAINING)
        client.wait_screen("the challenge match", changed(chooser, (0, 0, 1024, 768), 20000), STEP_TIMEOUT)
        client.move(*CENTRE)
        # The first level's paddle has no skill points: 2.4 m/s, 0.26 x 0.20 m.
        player = pd.BallPlayer(client, eye_distance=2.24, eye_height=0.0, paddle_speed=2.4, paddle=(0.263, 0.197))
        start = time.monotonic()
        while True:
            if time.monotonic() - start > MATCH_TIMEOUT:
                raise Failure("the challenge did not end within %.0f s" % MATCH_TIMEOUT)
            # The game-over panel on the screen stops the hand before it clicks again.
            player.step(stop=self.results_panel)
            if player.stopped:
                break
            player.serve_if_idle()
        client.wait_screen("the game-over panel", self.results_panel, STEP_TIMEOUT)
        over = self.steady(client, RESULTS_PANEL, "the game-over panel")
        pd.Shots.save(over, client.label + "-challenge-over", "challenge-over" if attempt == 1 else None)
        best = client.setting("topscoreScore")
        client.click(*GAME_OVER_NAME)
        client.key("End", *(["BackSpace"] * 12))
        client.type("alice")
        client.click(*GAME_OVER_SUBMIT)
        # Submitting stores the personal best in the settings file and sends the score to the
        # lobby server, whose list takes only scores above 0.
        stored = wait_for("the submitted score in A's settings", lambda: client.setting("topscoreName"), STEP_TIMEOUT)
        if stored != "alice":
            raise Failure("the game stored the top score under %r, not alice" % stored)
        after = client.wait_screen("the match left", lambda im: not self.results_panel(im), STEP_TIMEOUT)
        pd.Shots.save(after, client.label + "-after-challenge")
        score = int(client.setting("topscoreScore") or 0)
        # A later play that scores no better keeps the stored best: only a new best counts here.
        if best is not None and score == int(best or 0):
            return 0
        return score

    def wait_match_screen(self, client, lobby_shot):
        im = client.wait_screen("the match screen", lambda im: pd.changed_pixels(lobby_shot, im) > 20000
                                and drawn(im), STEP_TIMEOUT + 30)
        return im

    def strikes(self, client):
        text = client.log()
        return len(re.findall(r"SENT Strike event", text)), len(re.findall(r"HANDLING Strike event", text))

    def play_auto_match(self):
        lobby_a, lobby_b = self.a.grab(), self.b.grab()
        self.wait_match_screen(self.a, lobby_a)
        self.wait_match_screen(self.b, lobby_b)
        for c in (self.a, self.b):
            c.move(*CENTRE)
        log("2. the match screen is up on both")
        # The ball crosses and comes back: each side's strikes reach the other.
        wait_for("three strikes each way", lambda: all(self.strikes(c)[0] >= 3 and self.strikes(c)[1] >= 3
                                                      for c in (self.a, self.b)), MATCH_TIMEOUT)
        for c in (self.a, self.b):
            im = self.shot(c, "match-in-play", "match-in-play" if c is self.a else None)
            if brightness(im, HUD_EMBLEM) < 35:
                self.problems.append("%s's match HUD draws no emblem" % c.label)
        # Competition rules: the computer swings each paddle, and each side takes the other's swings.
        wait_for("a swing seen on each side", lambda: all("> the peer swung" in c.log() for c in (self.a, self.b)),
                 STEP_TIMEOUT)
        for c in (self.a, self.b):
            if "refused a control event from the peer" in c.log():
                self.problems.append("%s refused the peer's control events (its swing)" % c.label)
        log("2. rallies: A sent/handled %s strikes, B %s" % (self.strikes(self.a), self.strikes(self.b)))
        unmirrored = {c.label: RAW_NORMALS in c.log() for c in (self.a, self.b)}
        if unmirrored != {self.a.label: False, self.b.label: True}:
            self.problems.append("key I held by B alone at the invitation: paddle normals sent unmirrored %s"
                                 % unmirrored)
        for c in (self.a, self.b):
            loud = pd.wave_loudness(c.wave_path, 5)
            log("sound: %s's wave file %d bytes, loudest of the last 5 s %.3f" % (c.label, os.path.getsize(c.wave_path), loud))
            if loud < 0.005:
                self.problems.append("%s's sound is silent while the match plays" % c.label)


def main():
    global T0
    T0 = time.monotonic()
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin", required=True)
    ap.add_argument("--work")
    ap.add_argument("--keep", action="store_true")
    ap.add_argument("--only", choices=["challenge", "rally", "desktop", "no-sound", "box"], help="play one step alone")
    args = ap.parse_args()
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    return run_road(Road(args), args)


def run_road(road, args):
    """Runs a road; on a failure keeps each client's last picture and log end and the server's
    logs where the run's output shows them.  Returns the exit status."""
    ok = False
    try:
        road.run()
        if road.problems:
            raise Failure("the road ran through, but: " + "; ".join(road.problems))
        ok = True
    except Exception:
        traceback.print_exc()
        for c in road.clients:
            try:
                c.proc.send_signal(signal.SIGCONT)  # a client a step froze
                pd.Shots.save(c.grab(), c.label + "-at-failure")
            except Exception:
                pass
            try:
                tail = c.log()[-2500:]
            except Exception:
                tail = ""
            print("---- %s's log (end) ----\n%s" % (c.label, tail))
        if road.server:
            print("---- lobby server log (end) ----\n%s" % road.server.log()[-3000:])
            print("---- lobby server state log ----")
            for r in road.server.records():
                print(r)
    finally:
        road.close()
        for f in road.figures:
            print(f)
        log("%s; screenshots and logs in %s" % ("passed" if ok else "FAILED", road.work))
        if ok and not args.keep and not args.work:
            shutil.rmtree(road.work, ignore_errors=True)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
