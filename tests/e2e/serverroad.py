#!/usr/bin/env python3
"""The lobby server's own roads, walked as players walk them, against the real programs: game
clients on X displays of their own and the real korvana-lobbyd with its database, key file,
tournaments file and state log.

  1. a log-in with a wrong password is refused, and the right one then logs in;
  2. the server killed and started again on the same database and key: the players' coins kept;
  3. a tournament invitation (its worth and battle cost told), accepted and played to its end:
     the results panel's tournament rewards, the battle taken and the victory counted;
  4. a won game that reaches a new level: the level-up banner on the winner's results panel;
  5. an accepted start whose peer freezes: the start window runs out, the game is void, nobody
     pays, the waiting player is told, and the frozen program goes on when it thaws.

  serverroad.py --bin build/bin [--work DIR] [--keep] [--skip ROAD,...]
Exit 0: passed; 1: failed; 77: skipped (a tool missing; under CI=true that fails)."""

import argparse
import os
import re
import shutil
import signal
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
if shutil.which("sqlite3") is None:
    if os.environ.get("CI") == "true":
        print("FAIL: CI=true and sqlite3 not installed (scripts/setup installs it)")
        sys.exit(1)
    print("SKIP: sqlite3 not installed (scripts/setup installs it)")
    sys.exit(77)
# The play-through's checks and steps (its import skips or fails as it does on a missing tool).
import playthrough as pt  # noqa: E402
import playdriver as pd  # noqa: E402
from playdriver import Failure, wait_for  # noqa: E402

STEP_TIMEOUT = pt.STEP_TIMEOUT
MATCH_TIMEOUT = pt.MATCH_TIMEOUT
PASSWORDS = {"alice": "alice-pw1", "bob": "bob-pw2"}
BANNER_TOURNAMENT_TAB = (835, 100)
BANNER_TRAINING_TAB = (685, 100)
BANNER_NAME = (325, 76, 495, 104)
BANNER_TOURNAMENT_NAME = (580, 113, 780, 137)
SETUP_START_DELAY = (722, 355)
SETUP_START_DELAY_ROW = lambda i: (700, 383 + 22 * i)  # noqa: E731
START_DELAY_60 = 3
# Where a banner over the match screen stands (the level reached), and its text's colour.
SCREEN_BANNER = (0, 110, 1024, 232)
BANNER_INK = (235, 247, 255)
ROADS = ("password", "restart", "tournament", "level", "frozen")


def log(text):
    pt.log(text)


def level_thresholds():
    """The experience each level starts at, as the server has them."""
    with open(os.path.join(HERE, "..", "..", "server", "Levels.h")) as f:
        text = f.read()
    m = re.search(r"LevelThresholds\[\]\s*=\s*\{([^}]*)\}", text)
    return [int(v) for v in m.group(1).replace("\n", " ").split(",") if v.strip()]


class RoadServer(pd.LobbyServer):
    """The lobby server on a port of its own that it keeps through restarts, with a tournaments file."""

    def __init__(self, bin_dir, work, tournaments):
        self.bin_dir, self.work, self.tournaments = bin_dir, work, tournaments
        self.port = pd.free_udp_port()
        self.state_path = os.path.join(work, "lobbyd-state.log")
        self.log_path = os.path.join(work, "lobbyd.log")
        self.db = os.path.join(work, "lobbyd.db")
        self.key = os.path.join(work, "lobbyd.key")
        self.proc = None
        self.start()

    def start(self):
        mark = len(self.log())
        self.proc = subprocess.Popen([os.path.join(self.bin_dir, "korvana-lobbyd"), "--port", str(self.port),
                                      "--state-log", self.state_path, "--db", self.db, "--key-file", self.key,
                                      "--tournaments", self.tournaments],
                                     stdout=open(self.log_path, "ab"), stderr=subprocess.STDOUT,
                                     preexec_fn=pd._die_with_parent)

        def listening():
            if self.proc.poll() is not None:
                raise Failure("the lobby server ended with %s:\n%s" % (self.proc.returncode, self.log()[mark:]))
            return "listening" in self.log()[mark:]
        wait_for("the lobby server to listen", listening, STEP_TIMEOUT)

    def kill(self, sig):
        self.proc.send_signal(sig)
        try:
            self.proc.wait(STEP_TIMEOUT)
        except subprocess.TimeoutExpired:
            raise Failure("the lobby server did not end on signal %d" % sig)

    def sql(self, statement):
        r = subprocess.run(["sqlite3", "-batch", self.db, statement], capture_output=True, text=True, timeout=60)
        if r.returncode != 0:
            raise Failure("sqlite3 %r: %s" % (statement, r.stderr))
        return r.stdout.strip()

    def stored(self, name, columns):
        row = self.sql("SELECT %s FROM players WHERE name = CAST('%s' AS BLOB)" % (", ".join(columns), name))
        if not row:
            raise Failure("no stored account %s" % name)
        return [int(v) for v in row.split("|")]


class ServerRoad(pt.Road):
    def __init__(self, args):
        super().__init__(args)
        self.skip = set(args.skip.split(",")) if args.skip else set()
        self.own_names = {}

    def address(self):
        return "127.0.0.1:%d" % self.server.port

    def client(self, label, settings=None):
        c = pd.Client(label, self.bin, self.work, self.address(), self.work, settings)
        self.clients.append(c)
        log("%s on display %s" % (label, c.display.name))
        c.answer_software_warning(STEP_TIMEOUT)
        return c

    def login(self, client, name, password, publish=False):
        client.name = name
        logins = len(self.server.records("login"))
        before = client.grab()
        self.attempt_login(client, name, password)
        rec = wait_for("the server to log %s in" % name,
                       lambda: [r for r in self.server.records("login")[logins:] if r["player"] == name], STEP_TIMEOUT)
        client.wait_screen("the logged-in start screen", pt.changed(before, (330, 228, 694, 500), 1000), STEP_TIMEOUT)
        return rec[-1]

    def drop(self, client):
        client.close()
        self.clients.remove(client)

    def last_seen(self, name):
        """The player's figures in the last state-log record that gives them: (coins, daily, experience)."""
        found = None
        for r in self.server.records():
            for p in (r, r.get("sender"), r.get("receiver")):
                if isinstance(p, dict) and p.get("player") == name and "coins" in p and "daily" in p:
                    found = (int(p["coins"]), int(p["daily"]), int(p["experience"]))
        if not found:
            raise Failure("the state log gives no figures of %s" % name)
        return found

    def own_banner(self, client):
        """The own banner on its training page, where the coins are, drawn and still.  A new
        lobby shows it at first; later the own name in it is waited for, as it stood then."""
        client.click(*pt.LOBBY_PLAYER_ROW(0))
        client.click(*BANNER_TRAINING_TAB)
        ref = self.own_names.get(client.label)
        if ref is not None:
            client.wait_screen("its own name in the banner",
                               lambda im: pd.changed_pixels(ref, im, BANNER_NAME, step=1) < 10, STEP_TIMEOUT)
        client.wait_screen("its own banner", lambda im: pt.drawn(im, pt.BANNER_COINS, 3), STEP_TIMEOUT)
        im = self.steady(client, pt.LOBBY_BANNER, "its own banner")
        self.own_names.setdefault(client.label, im)
        return im

    # ---- 1. the wrong password --------------------------------------------------------

    def attempt_login(self, client, name, password, fresh=True):
        im = client.wait_screen("the log-in dialog", lambda im: pt.drawn(im) and pt.drawn(im, (330, 228, 694, 500), 20),
                                STEP_TIMEOUT)
        if fresh:
            client.click(*pt.START_NAME)
            client.key("End", *(["BackSpace"] * 16))
            client.type(name)
        client.click(*pt.START_PASSWORD)
        client.key("End", *(["BackSpace"] * 16))
        client.type(password)
        client.wait_screen("the typed password", pt.changed(im, (498, 356, 646, 396), 8) if fresh else lambda im: True,
                           STEP_TIMEOUT)
        client.click(*pt.START_LOGIN)

    def road_password(self):
        a1 = self.client("A1")
        self.login(a1, "alice", PASSWORDS["alice"])
        log("1. alice's account made at her first log-in; A1 quits")
        self.drop(a1)
        self.a = self.client("A")
        self.a.name = "alice"
        logins = len(self.server.records("login"))
        refusals = len(re.findall(r"a log-in as player \d+ was refused", self.server.log()))
        boxes = len(self.a.boxes)
        mark = self.a.log_size()
        self.attempt_login(self.a, "alice", "not-" + PASSWORDS["alice"])

        def refused():
            self.a.answer_boxes()
            return "Login Failed" in self.a.boxes[boxes:]
        wait_for("A's Login Failed box", refused, STEP_TIMEOUT)
        self.a.wait_log(r"\[message box\] Login Failed: MESSAGE FROM SERVER: Wrong password for that name\.",
                        STEP_TIMEOUT, mark)
        wait_for("the server's refusal in its log",
                 lambda: len(re.findall(r"a log-in as player \d+ was refused", self.server.log())) > refusals,
                 STEP_TIMEOUT)
        if len(self.server.records("login")) != logins:
            raise Failure("a wrong password logged in: %s" % self.server.records("login")[logins:])
        log("1. the wrong password: boxes %s; the server refused it" % self.a.boxes[boxes:])
        # The right password, typed into the same dialog, logs in.
        typed = self.a.grab()
        self.attempt_login(self.a, "alice", PASSWORDS["alice"], fresh=False)
        rec = wait_for("the server to log alice in again", lambda: self.server.records("login")[logins:] or None,
                       STEP_TIMEOUT)[-1]
        if rec["player"] != "alice":
            raise Failure("the log-in after the refusal is not alice's: %s" % rec)
        self.a.wait_screen("the logged-in start screen", pt.changed(typed, (330, 228, 694, 500), 1000), STEP_TIMEOUT)
        log("1. the right password then logged in: %s" % rec)

    # ---- 3. the tournament ------------------------------------------------------------

    def surrender(self, client):
        before = client.grab()
        client.key("Escape")
        client.wait_screen("the Esc menu", pt.changed(before, (387, 304, 637, 464), 500), STEP_TIMEOUT)
        client.click(*pt.ESC_MENU_SURRENDER)   # and Yes in the box that asks

    def play_until_b_gives_up(self, logs):
        lobbies = {c: c.grab() for c in (self.a, self.b)}
        for c in (self.a, self.b):
            self.wait_match_screen(c, lobbies[c])
            c.move(*pt.CENTRE)
        for c in (self.a, self.b):
            c.wait_log(r"HANDLING (Launch|Strike) event", MATCH_TIMEOUT, logs[c])
        self.surrender(self.b)

    def banner_ink(self, im):
        return pd.count_near(im, BANNER_INK, 22, SCREEN_BANNER)

    def watch_banner(self, client, seconds):
        """The most banner ink seen over the match screen in the next seconds (the level-up banner
        stands three seconds)."""
        most, end = 0, time.monotonic() + seconds
        while time.monotonic() < end:
            most = max(most, self.banner_ink(client.grab()))
        return most

    def back_from_results(self, winner):
        winner.click(*pt.RESULTS_OK)
        for c in (self.a, self.b):
            c.move(*pt.CENTRE)
            c.wait_screen("the lobby again", lambda im: pt.drawn(im, (31, 285, 261, 312), 6)
                          and pt.drawn(im, pt.LOBBY_CHAT_AREA, 6) and not self.results_panel(im), STEP_TIMEOUT)

    def road_tournament(self):
        before = self.a.grab()
        self.a.click(*pt.LOBBY_PLAYER_ROW(1))
        banner = self.a.wait_screen("bob's banner", pt.changed(before, pt.LOBBY_BANNER, 200), STEP_TIMEOUT)
        self.a.click(*BANNER_TOURNAMENT_TAB)
        tab = self.a.wait_screen("the Tournament tab with bob's tournament",
                                 lambda im: pd.changed_pixels(banner, im, pt.LOBBY_BANNER) > 200
                                 and pt.light_text(im, BANNER_TOURNAMENT_NAME) > 40, STEP_TIMEOUT)
        pd.Shots.save(tab, "A-tournament-tab")
        self.a.click(*pt.BANNER_ACTION)
        setup = self.a.wait_screen("the tournament game setup", pt.changed(tab, (200, 100, 830, 680), 2000), STEP_TIMEOUT)
        pd.Shots.save(setup, "A-tournament-setup")
        chat = self.b.grab()
        marks = {c: c.log_size() for c in (self.a, self.b)}
        self.click_with_ctrl_shift(self.a, pt.SETUP_OK, True)
        invitation = self.b.wait_screen("the tournament invitation with its Accept button",
                                        lambda im: len(pt.light_buttons(im, pt.LOBBY_CHAT_AREA)) >= 2
                                        and pd.changed_pixels(chat, im, pt.LOBBY_CHAT_AREA) > 40, STEP_TIMEOUT)
        pd.Shots.save(invitation, "B-tournament-invitation")
        m = self.b.wait_log(r"lobby: invitation \d+: \+\+alice\+\+ wants to PLAY TOURNAMENT! He/she is worth (\d+) "
                            r"points\. You are worth (\d+) points\. Accepting will cost 1 battle\.", STEP_TIMEOUT,
                            marks[self.b])
        log("3. B's invitation: %s" % m.group(0))
        games = len(self.server.records("game"))
        self.accept(self.b, invitation, True)
        for c in (self.a, self.b):
            started = c.wait_log(r"lobby: \[[^]]*\]: \+\+alice\+\+ and \+\+bob\+\+ have started a game "
                                 r"\(value (\d+)/(\d+), ", STEP_TIMEOUT, marks[c])
            if started.groups() != m.groups():
                raise Failure("%s's game line gives the value %s/%s, the invitation %s/%s"
                              % ((c.label,) + started.groups() + m.groups()))
        log("3. accepted: the game's value %s/%s told on both" % m.groups())
        self.play_until_b_gives_up(marks)
        self.a.wait_screen("the results panel", self.results_panel, MATCH_TIMEOUT)
        game = wait_for("the server to settle the tournament game",
                        lambda: self.server.records("game")[games:] or None, STEP_TIMEOUT)[-1]
        if game["winner"] != "alice" or game["tournament"] != "1" or game["stake"] != "0":
            raise Failure("the tournament game was not settled as alice's tournament win: %s" % game)
        a, b = (game[k] for k in ("sender", "receiver"))
        if (a["battles"], a["victories"], b["battles"], b["victories"]) != ("9", "1", "9", "0"):
            raise Failure("the tournament's battles and victories after the game: alice %s/%s, bob %s/%s "
                          "(battles/victories; 9/1 and 9/0 wanted)" % (a["battles"], a["victories"], b["battles"],
                                                                     b["victories"]))
        # The winner's panel: the victories won, in the reward head line (no level reached here).
        self.a.wait_screen("the tournament rewards on the winner's panel",
                           lambda im: pt.yellow_ink(im, pt.REWARD_HEAD) > 300, STEP_TIMEOUT)
        self.no_banner = self.watch_banner(self.a, 4)
        im = self.steady(self.a, pt.RESULTS_PANEL, "the results panel")
        pd.Shots.save(im, "A-tournament-results")
        self.figures.append("tournament game %s: %s; banner ink over the panel %d" % (game["id"], game, self.no_banner))
        log("3. tournament game settled: battle taken from both, alice's victory counted: %s" % game)
        self.back_from_results(self.a)

    # ---- 2. the restart ---------------------------------------------------------------

    def road_restart(self, prepare=None):
        """The server killed outright and started again; new clients log in as the same players."""
        figures = {n: self.last_seen(n) for n in ("alice", "bob")}
        banner_before = self.own_banner(self.a)
        for c in (self.a, self.b):
            self.drop(c)
        self.server.kill(signal.SIGKILL)
        log("2. the lobby server killed (SIGKILL); figures before: %s" % figures)
        stored = {n: tuple(self.server.stored(n, ("stored_coins", "daily_coins"))) for n in figures}
        for n in figures:
            if stored[n] != figures[n][:2]:
                raise Failure("%s's stored coins %s after the kill; the state log said %s" % (n, stored[n], figures[n][:2]))
        if prepare:
            prepare()
        self.server.start()
        logins = len(self.server.records("login"))
        self.a = self.client("A2")
        self.b = self.client("B2")
        self.login(self.a, "alice", PASSWORDS["alice"])
        self.login(self.b, "bob", PASSWORDS["bob"])
        after = {}
        for r in self.server.records("login")[logins:]:
            after[r["player"]] = (int(r["coins"]), int(r["daily"]))
        for n in figures:
            if after.get(n) != figures[n][:2]:
                raise Failure("%s logged in after the restart with coins %s, before %s" % (n, after.get(n), figures[n][:2]))
        for c in (self.a, self.b):
            self.enter_lobby(c)
            self.sees_player_rows(c, 2)
        banner_after = self.own_banner(self.a)
        moved = pd.changed_pixels(banner_before, banner_after, pt.BANNER_COINS, step=1)
        if moved >= 4:
            raise Failure("alice's banner shows other coins after the restart (%d pixels differ)" % moved)
        pd.Shots.save(banner_after, "A2-banner-after-restart")
        log("2. after the restart both logged in with the coins they had: %s" % after)
        self.coins = {n: after[n][0] for n in after}

    # ---- 4. the level-up --------------------------------------------------------------

    def near_next_level(self):
        """While the server is down: alice's experience one below her next level."""
        thresholds = level_thresholds()
        experience, = self.server.stored("alice", ("experience",))
        level = max(i + 1 for i, t in enumerate(thresholds) if experience >= t)
        self.level_up_to = level + 1
        self.server.sql("UPDATE players SET experience = %d WHERE name = CAST('alice' AS BLOB)"
                        % (thresholds[level] - 1))
        log("4. alice's experience set to %d, one below level %d" % (thresholds[level] - 1, level + 1))

    def road_level(self):
        coins_before = {c: self.own_banner(c) for c in (self.a, self.b)}
        levels = len(self.server.records("level"))
        games = len(self.server.records("game"))
        invitation = self.invite(self.a, self.b, 1, 10, auto_play=True, competition=True)
        marks = {c: c.log_size() for c in (self.a, self.b)}
        self.accept(self.b, invitation, True)
        self.play_until_b_gives_up(marks)
        # The banner stands three seconds, from when the server's new figures come: looked for
        # in every picture from the surrender on, while the panel comes up and after.
        enough = max(400, 3 * getattr(self, "no_banner", 0))
        seen = {"ink": 0, "panel": False}

        def look():
            im = self.a.grab(answer_boxes=False)
            ink = self.banner_ink(im)
            if ink > seen["ink"]:
                seen["ink"], seen["picture"] = ink, im
            seen["panel"] = seen["panel"] or self.results_panel(im)
            return seen["panel"]
        wait_for("the results panel", look, MATCH_TIMEOUT, 0.05)
        wait_for("the level-up banner over A's results panel", lambda: look() and seen["ink"] > enough, STEP_TIMEOUT,
                 0.05)
        pd.Shots.save(seen["picture"], "A2-level-up-banner")
        game = self.results("alice", "bob", 1000, games, shown_on=[self.a])
        rec = wait_for("the server's level record", lambda: self.server.records("level")[levels:] or None, STEP_TIMEOUT)
        if rec[-1]["player"] != "alice" or int(rec[-1]["level"]) != self.level_up_to:
            raise Failure("the level reached is not alice's level %d: %s" % (self.level_up_to, rec))
        if game["sender"]["level"] != str(self.level_up_to):
            raise Failure("game %s settled alice at level %s, not %d" % (game["id"], game["sender"]["level"],
                                                                        self.level_up_to))
        log("4. alice reached level %s (banner ink %d, %d without a level): %s" % (
            rec[-1]["level"], seen["ink"], getattr(self, "no_banner", 0), rec[-1]))
        self.back_to_lobby(coins_before, [self.a])

    # ---- 5. the frozen peer -----------------------------------------------------------

    def invite_with_delay(self, sender, receiver):
        before = sender.grab()
        sender.click(*pt.LOBBY_PLAYER_ROW(1))
        banner = sender.wait_screen("the other player's banner", pt.changed(before, pt.LOBBY_BANNER, 200), STEP_TIMEOUT)
        # Back on the banner's training page (the tournament tab may be up).
        sender.click(*pt.BANNER_ACTION)
        setup = sender.wait_screen("the game setup dialog", pt.changed(banner, (200, 100, 830, 680), 2000), STEP_TIMEOUT)
        for place in (pt.SETUP_MY_WAGER, pt.SETUP_OTHER_WAGER):
            sender.click(*place)
            sender.key("End", "BackSpace", "BackSpace", "BackSpace", "BackSpace")
            sender.type("10")
        setup = sender.wait_screen("the wagers typed", pt.changed(setup, (320, 200, 700, 236)), STEP_TIMEOUT)
        sender.click(*SETUP_START_DELAY)
        opened = sender.wait_screen("the start delays", pt.changed(setup, (642, 372, 802, 470), 500), STEP_TIMEOUT)
        sender.click(*SETUP_START_DELAY_ROW(START_DELAY_60))
        setup = sender.wait_screen("the 60 s start delay chosen", pt.changed(opened, (642, 372, 802, 470), 500),
                                   STEP_TIMEOUT)
        pd.Shots.save(setup, sender.label + "-setup-with-start-delay")
        chat = receiver.grab()
        sender.click(*pt.SETUP_OK)
        return receiver.wait_screen("the invitation with its Accept button",
                                    lambda im: len(pt.light_buttons(im, pt.LOBBY_CHAT_AREA)) >= 2
                                    and pd.changed_pixels(chat, im, pt.LOBBY_CHAT_AREA) > 40, STEP_TIMEOUT)

    def road_frozen(self):
        coins = {n: tuple(self.server.stored(n, ("stored_coins", "daily_coins"))) for n in ("alice", "bob")}
        banner_before = self.own_banner(self.a)
        voids = len(self.server.records("void"))
        games = len(self.server.records("game"))
        marks = {c: c.log_size() for c in (self.a, self.b)}
        invitation = self.invite_with_delay(self.a, self.b)
        self.accept(self.b, invitation, False)
        # The two programs meet during the start delay; then B freezes.
        self.b.wait_log(r"connection to \S+ - (server|client) established", STEP_TIMEOUT, marks[self.b])
        a_chat = self.a.grab()
        server_mark = len(self.server.log())
        self.b.proc.send_signal(signal.SIGSTOP)
        frozen_at = time.monotonic()
        log("5. B frozen (SIGSTOP) during the start delay")
        try:
            void = wait_for("the server to void the game", lambda: self.server.records("void")[voids:] or None,
                            STEP_TIMEOUT + 60)[-1]
            # The start given up by the waiting side, or the frozen side's session ended first by
            # the server (on a slow machine): either way the waiting player reads why.
            told = self.a.wait_log(r"lobby: \[SYSTEM\]: alice vs bob, (the game did not start|the other player left)",
                                   STEP_TIMEOUT, marks[self.a])
            chat = self.a.wait_screen("the line in A's chat", pt.changed(a_chat, pt.LOBBY_CHAT_AREA), STEP_TIMEOUT)
            pd.Shots.save(chat, "A2-told-the-game-did-not-start")
            log("5. void after %.0f s: %s; A told: %s" % (time.monotonic() - frozen_at, void, told.group(0)))
            if self.server.records("game")[games:]:
                raise Failure("the frozen start was settled: %s" % self.server.records("game")[games:])
            after = {n: tuple(self.server.stored(n, ("stored_coins", "daily_coins"))) for n in coins}
            if after != coins:
                raise Failure("the void start moved coins: before %s, after %s" % (coins, after))
            moved = pd.changed_pixels(banner_before, self.own_banner(self.a), pt.BANNER_COINS,
                                      step=1)
            if moved >= 4:
                raise Failure("alice's banner shows other coins after the void start (%d pixels differ)" % moved)
        finally:
            self.b.proc.send_signal(signal.SIGCONT)
        log("5. B thawed (SIGCONT)")
        # B goes on: it learns of the end of its start (or of its session), and keeps running.
        m = self.b.wait_log(r"lobby: .*(the game did not start|the other player left)|\[message box\] ",
                            STEP_TIMEOUT, marks[self.b])
        log("5. B after the thaw: %s" % m.group(0))
        self.b.wait_screen("B's window drawn after the thaw", pt.drawn, STEP_TIMEOUT)
        bob = [r for r in self.server.records("login") if r["player"] == "bob"][-1]["id"]
        if re.search(r"lobbyd: player %s left" % bob, self.server.log()[server_mark:]):
            # Logged out by the server while frozen: the program says so and goes on running.
            self.b.wait_log(r"\[message box\] ", STEP_TIMEOUT, marks[self.b])
            log("5. the server had ended B's session while it was frozen; B was told")
        else:
            # Still in the lobby: it lists both players and its own banner comes up.
            self.sees_player_rows(self.b, 2)
            self.own_banner(self.b)
        self.b.check_alive()
        self.figures.append("frozen start: coins kept %s; A told: %s; B after its thaw: %s"
                            % (coins, told.group(0), m.group(0)))

    # ---- the road ---------------------------------------------------------------------

    def write_tournaments(self):
        path = os.path.join(self.work, "tournaments.ini")
        with open(path, "w") as f:
            f.write("[tournament 7]\nname = Road Cup\nexclusive = 0\ncourt = 0\ndrag = 1\nrules = 1\ngravity = 0\n"
                    "rotation = 0\nmaxScore = 0\ngameWait = 0\nends = 2099-12-31 18:00\nendText = Dec 31 2099\n"
                    "player = 10 0 alice\nplayer = 10 0 bob\n")
        return path

    def run(self):
        self.server = RoadServer(self.bin, self.work, self.write_tournaments())
        log("lobby server on 127.0.0.1:%d" % self.server.port)
        if "password" in self.skip:
            self.a = self.client("A")
            self.login(self.a, "alice", PASSWORDS["alice"])
        else:
            self.road_password()
        self.b = self.client("B")
        self.login(self.b, "bob", PASSWORDS["bob"])
        for c in (self.a, self.b):
            self.enter_lobby(c)
            self.sees_player_rows(c, 2)
        if "tournament" not in self.skip:
            self.road_tournament()
        if "restart" not in self.skip:
            self.road_restart(self.near_next_level if "level" not in self.skip else None)
            if "level" not in self.skip:
                self.road_level()
        if "frozen" not in self.skip:
            self.road_frozen()


def main():
    pt.T0 = time.monotonic()
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin", required=True)
    ap.add_argument("--work")
    ap.add_argument("--keep", action="store_true")
    ap.add_argument("--skip", default=os.environ.get("KORVANA_E2E_SKIP_ROADS", ""),
                    help="roads left out, comma-separated: %s (the level road goes with the restart)"
                    % ", ".join(ROADS))
    args = ap.parse_args()
    for r in filter(None, args.skip.split(",")):
        if r not in ROADS:
            ap.error("no road %r" % r)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    return pt.run_road(ServerRoad(args), args)

if __name__ == "__main__":
    sys.exit(main())
