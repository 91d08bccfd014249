"""Stopping the media player with the real stagehand and the player's
stand-in test_rmfp under a test clock: the menu key that races the content
thread's start of the player, and the end of a schedule slot whose player
does not quit. A peer stands for the front end: it answers CMD_CONTENT_PLAY
with play_state and CMD_BACKTO_MENU with menu_state, as showdeck does."""
import os
import shutil
import struct
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.environ["BOX_SOURCE_DIR"], "tools", "tests"))
import boxpeer  # noqa: E402
import stagehand_run  # noqa: E402

PLAY, TRY, MENU = 0, 1, 2
CONTENT_PLAY, BACKTO_MENU, CLR_MSG_MEDIA = 5, 7, 32
MENU_KEY = 0xF00FFB04


class Box:
    def __init__(self, test, speed=1.0, wall=None):
        self.test = test
        self.root = boxpeer.Root()
        self.q41, self.q42 = self.root.queue(41), self.root.queue(42)
        stagehand_run.write_clock(self.root, "/tmp/boxclock.ini", wall if wall is not None else time.time(), speed)
        self.stagehand = stagehand_run.Stagehand(self.root, dict(BOX_CLOCK_FILE="/tmp/boxclock.ini"))
        self.proc = self.stagehand.start(settle=0.3)
        test.assertIsNone(self.proc.poll(), self.output())

    def close(self):
        self.stagehand.stop()
        for pid in self.players():
            try:
                os.kill(pid, 9)
            except OSError:
                pass
        self.root.close()

    def output(self):
        return self.stagehand.output()

    def state(self, key):
        self.q42.send(boxpeer.encode("state", KeyVal=key))

    def ir(self, code):
        fd = os.open(self.root.path("/dev/ir"), os.O_WRONLY | os.O_NONBLOCK)
        try:
            os.write(fd, struct.pack("<I", code))
        finally:
            os.close(fd)

    def players(self):
        return boxpeer.running(self.root, "test_rmfp")

    def until(self, code, timeout=15.0):
        """Reads content commands, answering as the front end does, up to the
        first of `code`; the codes read."""
        got = []
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            m = self.q41.recv(timeout=max(0.0, end - time.monotonic()))
            if m is None:
                break
            c = boxpeer.decode("content", m[1])["cmdtype"]
            got.append(c)
            if c == CONTENT_PLAY:
                self.state(PLAY)
            elif c == BACKTO_MENU:
                self.state(MENU)
            if c == code:
                return got
        self.test.fail("no command %d: got %s\n%s" % (code, got, self.output()[-3000:]))


class MenuKeyAgainstPlayerStart(unittest.TestCase):
    """The menu key soon after CMD_CONTENT_PLAY: the key's stop and the
    content thread's start of the player are ordered, so no player plays
    behind the menus afterwards."""

    def run_trials(self, b, what):
        for delay in (0.0, 0.2, 0.5, 1.0, 1.5):
            with self.subTest(what=what, delay=delay):
                marker = len(b.output())
                b.state(TRY)
                b.until(CONTENT_PLAY)
                time.sleep(delay)
                b.ir(MENU_KEY)
                b.until(BACKTO_MENU)
                self.assertTrue(b.stagehand.printed("comes to menu state", 15))
                # The content thread has ended (the menu state is served after
                # it); the player thread gets two more passes to act on a
                # start it was still asked for.
                self.assertTrue(boxpeer.wait_for(lambda: "comes to menu state" in b.output()[marker:], 15))
                time.sleep(1.2)
                self.assertTrue(boxpeer.wait_for(lambda: not b.players(), 3),
                                "a player runs behind the menus\n" + b.output()[marker:][-4000:])
                self.assertFalse(b.players())
                self.assertTrue(b.stagehand.alive())

    def test_scenario(self):
        b = Box(self)
        self.addCleanup(b.close)
        self.run_trials(b, "scenario")

    def test_loop_video(self):
        b = Box(self)
        self.addCleanup(b.close)
        shutil.rmtree(b.root.path("/opt/Scenario"))  # neither schedule nor scenario: the loop video plays
        self.run_trials(b, "loop video")


if __name__ == "__main__":
    unittest.main()
