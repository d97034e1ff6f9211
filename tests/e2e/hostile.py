#!/usr/bin/env python3
"""A match against a hostile peer: korvana-hostile-peer logs in as "mallory", the real client
invites it from the players list, and the tool then sends over the match link what no honest
client sends (broken control values, a ball far outside the court, points ended at once, and
after the match is over a Strike stamped (0,0), a serve, an exit and a Surrender), and to the
lobby a report under the inviter's name.  The real client must stay up, refuse each of those in
its log, keep its game-over panel up with no rally starting again under it, and return to the
lobby by the panel's OK.  In a second match the peer leaves the first ball without its end, so
the client says "waiting for network...", and then gives up: under the client's won panel that
notice must be gone.

  hostile.py --bin build/bin [--work DIR]    plays this step alone (log-in, lobby, the matches)."""

import os
import re
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import playdriver as pd  # noqa: E402
from playdriver import Failure, wait_for  # noqa: E402

NAME = "mallory"
TIMEOUT = float(os.environ.get("KORVANA_E2E_TIMEOUT", "180"))   # as the play-through's step limit

# What the real client's log must show of each hostile thing, and whether it comes after the
# match is over there.
REFUSALS = [
    ("refused a control event from the peer with values out of range", False),
    ("refused a control event from the peer without a usable normal", False),
    ("refused a ball event from the peer with values out of range", False),
    (r"> REFUSED Strike event for 0:0", True),
    (r"> REFUSED Launch event for 0:0", True),
    (r"> REFUSED Exit Opp End event for 0:0", True),
    ("ignored a surrender with no match running", True),
]


STALL_NOTICE = (312, 708, 712, 738)   # where the match screen says "waiting for network..."
STALL_INK = (240, 230, 140)   # and its colour
STALL_INK_UNDER_PANEL = (145, 140, 88)   # the same, dimmed as the court is under a panel
WAITED_FOR = 6   # seconds the peer leaves the client waiting before it gives up


class HostilePeer:
    """korvana-hostile-peer as a child process, with a home of its own and its lines in a file."""

    def __init__(self, bin_dir, work, server_port, extra=(), log_name="hostile-peer.log"):
        home = tempfile.mkdtemp(prefix="korvana-e2e-%s-" % NAME, dir=work)
        env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, "config"),
                   XDG_DATA_HOME=os.path.join(home, "data"))
        self.log_path = os.path.join(work, log_name)
        self.proc = subprocess.Popen([os.path.join(bin_dir, "korvana-hostile-peer"), "--server",
                                      "127.0.0.1:%d" % server_port, "--name", NAME, "--password", "mallory-pw4",
                                      "--timeout", str(int(TIMEOUT))] + list(extra),
                                     env=env, stdout=open(self.log_path, "wb"), stderr=subprocess.STDOUT,
                                     preexec_fn=pd._die_with_parent)

    def log(self):
        with open(self.log_path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def wait_line(self, pattern, timeout=TIMEOUT):
        rx = re.compile(pattern)

        def found():
            m = rx.search(self.log())
            if m:
                return m
            if self.proc.poll() is not None:
                raise Failure("korvana-hostile-peer ended (%s) before /%s/:\n%s" % (self.proc.returncode, pattern,
                                                                                     self.log()[-2000:]))
            return None
        return wait_for("the hostile peer's /%s/" % pattern, found, timeout, 0.1)

    def close(self):
        pd.stop(self.proc, 5)


def player_rows(im):
    """The rows of the players list that hold a name (light text; the starry background has none)."""
    rows = 0
    while rows < 12:
        row = im.crop((31, 288 + 26 * rows, 261, 310 + 26 * rows))
        if sum(1 for r, g, b in row.getdata() if r > 170 and g > 170) < 20:
            break
        rows += 1
    return rows


def serve_until(pt, client, peer, inviter, done):
    """Clicks the client's serve whenever the peer waits for it, until done(peer's log)."""
    last_click = 0
    while not done(peer.log()):
        if peer.proc.poll() is not None:
            raise Failure("korvana-hostile-peer ended (%s):\n%s" % (peer.proc.returncode, peer.log()[-2000:]))
        client.check_alive()
        if "waiting for %s's serve" % inviter in peer.log() and time.monotonic() - last_click > 1.5:
            client.click(*pt.CENTRE)
            last_click = time.monotonic()
        time.sleep(0.2)


def invite_peer(road, client, peer, rows):
    """`client` invites the peer from its players list (below `rows` rows) with a wager of 5 and
    waits for the match screen.  Returns (inviter, inviter id, game id, the client's log size)."""
    pt = sys.modules[type(road).__module__]
    peer.wait_line("waiting for an invitation")
    lobby = client.wait_screen("%s in the players list" % NAME, lambda im: player_rows(im) > rows, TIMEOUT)
    client.click(*pt.LOBBY_PLAYER_ROW(rows))
    banner = client.wait_screen("%s's banner" % NAME, pt.changed(lobby, pt.LOBBY_BANNER, 200), TIMEOUT)
    client.click(*pt.BANNER_ACTION)
    setup = client.wait_screen("the game setup dialog", pt.changed(banner, (200, 100, 830, 680), 2000), TIMEOUT)
    for place in (pt.SETUP_MY_WAGER, pt.SETUP_OTHER_WAGER):
        client.click(*place)
        client.key("End", "BackSpace", "BackSpace", "BackSpace", "BackSpace")
        client.type("5")
    client.wait_screen("the wagers typed", pt.changed(setup, (320, 200, 700, 236)), TIMEOUT)
    lobby = client.grab()
    log_from = client.log_size()
    client.click(*pt.SETUP_OK)
    inviter = peer.wait_line(r"invited by (\S+) ").group(1)
    inviter_id = peer.wait_line(r"player in the lobby: %s \((\d+)\)" % re.escape(inviter)).group(1)
    game_id = peer.wait_line(r"game (\d+) arranged").group(1)
    road.wait_match_screen(client, lobby)
    client.move(*pt.CENTRE)
    return inviter, inviter_id, game_id, log_from


def play_against_hostile_peer(road, client):
    """`client` is in the lobby; it invites the hostile peer and plays the match against it."""
    pt = sys.modules[type(road).__module__]
    say = pt.log
    rows = player_rows(client.grab())
    peer = HostilePeer(road.bin, road.work, road.server.port)
    try:
        inviter, inviter_id, game_id, log_from = invite_peer(road, client, peer, rows)
        say("hostile: the match against %s is up on %s" % (NAME, client.label))

        # The peer plays its points at once; when the client serves first, it serves by click.
        serve_until(pt, client, peer, inviter, lambda log: re.search(r"hostile-peer: (serving|\S+ reported its match over)", log))
        client.wait_screen("the game-over panel", road.results_panel, TIMEOUT)
        over = client.wait_log(r"match clock: .*", TIMEOUT, log_from)
        peer.wait_line(r"sent Strike event stamped 0:0 .*after the match is over", TIMEOUT)
        panel = road.steady(client, pt.RESULTS_PANEL, "the game-over panel")
        pd.Shots.save(panel, client.label + "-hostile-game-over")
        peer.wait_line("sent Surrender after the match is over")
        peer.wait_line(r"the lobby ended game %s" % game_id, TIMEOUT)
        later = client.grab()
        pd.Shots.save(later, client.label + "-hostile-after-strike")

        # The lobby settled the game: its reply comes into the panel, which then lets the player go.
        settled = client.wait_screen("the lobby's reply in the game-over panel",
                                     pt.changed(panel, (330, 300, 700, 460), 100), TIMEOUT)
        pd.Shots.save(settled, client.label + "-hostile-settled")
        # What the player sees: the panel stayed, and nothing moves on the court around it.
        if not road.results_panel(later):
            raise Failure("the game-over panel went away after the hostile strike")
        moved = sum(pd.changed_pixels(panel, later, box) for box in ((0, 60, 310, 768), (715, 60, 1024, 768)))
        # What the client logged: each hostile event refused, no rally after the match's end.
        text = client.log()[log_from:]
        end = over.start() - log_from
        rally = re.findall(r".*> (?:HANDLING|SENT) .*", text[end:])
        if rally:
            raise Failure("%s took up play again under the game-over panel: %s" % (client.label, rally[:4]))
        for pattern, after_end in REFUSALS:
            m = re.search(pattern, text[end:] if after_end else text)
            if not m:
                raise Failure("%s's log shows no /%s/%s" % (client.label, pattern,
                                                           " after the match was over" if after_end else ""))
        late = re.findall(r"received .* after its match was over", peer.log())
        if late:
            raise Failure("%s sent ball events after its match was over: %s" % (client.label, late[:4]))
        if "the match ended after an error in its step" in text:
            raise Failure("%s's match step broke on the hostile events" % client.label)
        # What the lobby server saw: the client's last report of the game is its finished one
        # (state 3), and the report under the client's name from the peer was refused.
        states = re.findall(r"lobbyd: game %s report from player %s: state (\d+)" % (game_id, inviter_id),
                            road.server.log())
        if not states or states[-1] != "3":
            raise Failure("the lobby server's last report of game %s from %s is not its finished one: %s" % (
                game_id, client.label, states))
        if states.index("3") != len(states) - 1:
            raise Failure("%s reported game %s again after it was over: %s" % (client.label, game_id, states))
        if re.search(r"lobbyd: game %s report .*points 0:77" % game_id, road.server.log()):
            raise Failure("the lobby server took a report of game %s that the peer sent under %s's name" % (
                game_id, inviter))
        if moved > 200:
            raise Failure("the court beside the game-over panel kept moving (%d pixels changed)" % moved)

        client.click(*pt.RESULTS_OK)
        client.move(*pt.CENTRE)
        im = client.wait_screen("the lobby again", lambda im: not road.results_panel(im) and player_rows(im) >= 1,
                                TIMEOUT)
        pd.Shots.save(im, client.label + "-lobby-after-hostile")
        client.check_alive()
        wait_for("korvana-hostile-peer to end", lambda: peer.proc.poll() is not None, TIMEOUT)
        if peer.proc.returncode != 0:
            raise Failure("korvana-hostile-peer failed (%s):\n%s" % (peer.proc.returncode, peer.log()[-2000:]))
        say("hostile: %s refused every hostile event, kept its game-over panel and is back in the lobby" %
            client.label)
    finally:
        peer.close()


def surrender_when_waited_for(road, client):
    """`client` is in the lobby; it invites the peer, which leaves the first ball without its end,
    so the client's match screen says "waiting for network...", and then gives up.  Under the
    client's won panel that notice is gone, watched over some seconds of frames."""
    pt = sys.modules[type(road).__module__]
    say = pt.log
    rows = player_rows(client.grab())
    peer = HostilePeer(road.bin, road.work, road.server.port, ["--surrender-when-waited-for", str(WAITED_FOR)],
                       "hostile-peer-surrender.log")
    try:
        inviter, _, game_id, _ = invite_peer(road, client, peer, rows)
        # The client serves by click when the serve is its own.
        serve_until(pt, client, peer, inviter, lambda log: "hostile-peer: silent while" in log)
        stall = client.wait_screen("\"waiting for network...\" on %s's match screen" % client.label,
                                   lambda im: pd.count_near(im, STALL_INK, 40, STALL_NOTICE) > 100, TIMEOUT)
        pd.Shots.save(stall, client.label + "-waiting-for-network")
        peer.wait_line("sent Surrender while waited for")
        client.wait_screen("the won panel", road.results_panel, TIMEOUT)
        peer.wait_line(r"the lobby ended the game this side gave up", TIMEOUT)
        def notice_ink(im):
            return pd.count_near(im, STALL_INK, 40, STALL_NOTICE) + pd.count_near(im, STALL_INK_UNDER_PANEL, 30,
                                                                                 STALL_NOTICE)
        first = client.grab()
        ink = [notice_ink(first)]
        started, frames, im = time.monotonic(), 1, first
        while time.monotonic() - started < 5.0 or frames < 10:
            im = client.grab()
            frames += 1
            ink.append(notice_ink(im))
            if ink[-1] > 30:
                pd.Shots.save(im, client.label + "-won-with-stall-notice")
                raise Failure("%s's won panel has \"waiting for network...\" under it (%d pixels of its ink)"
                              % (client.label, ink[-1]))
        if not road.results_panel(im):
            raise Failure("%s's won panel went while its foot was watched" % client.label)
        pd.Shots.save(im, client.label + "-won-after-waiting")
        client.click(*pt.RESULTS_OK)
        client.move(*pt.CENTRE)
        client.wait_screen("the lobby again", lambda im: not road.results_panel(im) and player_rows(im) >= 1, TIMEOUT)
        wait_for("korvana-hostile-peer to end", lambda: peer.proc.poll() is not None, TIMEOUT)
        if peer.proc.returncode != 0:
            raise Failure("korvana-hostile-peer failed (%s):\n%s" % (peer.proc.returncode, peer.log()[-2000:]))
        say("hostile: game %s given up while %s waited for it: no \"waiting for network...\" under its won panel "
            "(%d frames over %.1f s, its ink at most %d pixels)"
            % (game_id, client.label, frames, time.monotonic() - started, max(ink)))
    finally:
        peer.close()


def main():
    import argparse
    import playthrough as pt
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin", required=True)
    ap.add_argument("--work")
    args = ap.parse_args()
    args.only = None
    road = pt.Road(args)
    pt.T0 = time.monotonic()
    ok = False
    try:
        road.server = pd.LobbyServer(road.bin, road.work)
        road.a = pd.Client("A", road.bin, road.work, "127.0.0.1:%d" % road.server.port, road.work)
        road.clients = [road.a]
        road.login(road.a, "alice", "alice-pw1")
        road.enter_lobby(road.a)
        play_against_hostile_peer(road, road.a)
        surrender_when_waited_for(road, road.a)
        ok = True
    finally:
        road.close()
        print("%s; screenshots and logs in %s" % ("passed" if ok else "FAILED", road.work))
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
