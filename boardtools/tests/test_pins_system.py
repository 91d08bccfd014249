"""pinrest and pinset as the box runs them: the real programs in a box root
on its simulated board, under a fast box clock (their one-second polls and
blinks go by in a twentieth of a second), watched through the board's write
log, the content queue and their output."""
import errno
import os
import signal
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.environ["BOX_SOURCE_DIR"], "tools", "tests"))
sys.path.insert(0, os.path.join(os.environ["BOX_SOURCE_DIR"], "controller", "tests"))
import boxpeer  # noqa: E402
import stagehand_run  # noqa: E402

SPEED = 20.0
CMD_LOAD_DEFAULT = 30
BUTTON, INDICATOR = 10, 8


class Board(unittest.TestCase):
    def make_root(self, *create_args, speed=SPEED):
        root = boxpeer.Root(*create_args)
        self.addCleanup(root.close)
        stagehand_run.write_clock(root, "/tmp/clock", time.time(), speed)
        return root

    def start(self, root, name, *args):
        out = open(root.path("/journal/%s.out" % name), "wb")
        self.addCleanup(out.close)
        p = subprocess.Popen([root.path("/bin/" + name), *args], env=root.env(BOX_CLOCK_FILE="/tmp/clock"),
                             stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT, cwd=root.path("/tmp"))
        self.addCleanup(lambda: p.poll() is None and (p.kill(), p.wait()))
        return p

    def run_program(self, root, name, *args):
        r = subprocess.run([root.path("/bin/" + name), *args], env=root.env(), stdin=subprocess.DEVNULL,
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, universal_newlines=True, timeout=10)
        return r.returncode, r.stdout

    @staticmethod
    def output(root, name):
        with open(root.path("/journal/%s.out" % name), errors="replace") as f:
            return f.read()

    @staticmethod
    def reads(root):
        """Reads of the GPIO data register so far and the button presses left."""
        done, left = root.board("reads").split()
        return int(done), int(left)

    def press_for_polls(self, root, polls):
        """Holds the button for exactly `polls` polls of the watcher, then
        waits for one poll with it released."""
        root.board("press-reads", polls)
        self.assertTrue(boxpeer.wait_for(lambda: self.reads(root)[1] == 0, 10))
        after = self.reads(root)[0]
        self.assertTrue(boxpeer.wait_for(lambda: self.reads(root)[0] > after, 10))

    def requests(self, root):
        q = root.queue(41)
        out = []
        while True:
            got = q.recv(timeout=0.2)
            if got is None:
                return out
            out.append(boxpeer.decode("content", got[1]))

    def test_the_button_held_seven_polls_asks_for_the_factory_settings(self):
        root = self.make_root()
        p = self.start(root, "pinrest")
        self.assertTrue(boxpeer.wait_for(lambda: self.reads(root)[0] > 0))
        # Six polls and released: nothing; pressing again starts from zero.
        self.press_for_polls(root, 6)
        self.press_for_polls(root, 6)
        self.assertEqual(self.requests(root), [])
        self.assertEqual(root.pin_levels(INDICATOR, "pinrest"), [])
        # Ten polls: a request on polls 7, 8, 9 and 10, the indicator driven
        # off on each of them.
        self.press_for_polls(root, 10)
        got = self.requests(root)
        self.assertEqual(len(got), 4)
        for m in got:
            self.assertEqual(m["cmdtype"], CMD_LOAD_DEFAULT)
            self.assertEqual(boxpeer.cstr(m["page_name"]), b"RESET_KEY_PRESS")
            self.assertEqual(m["page_name"][15:], bytes(241))
            self.assertEqual([m[k] for k in ("x", "y", "width", "height", "time_interval", "speed", "direction",
                                             "transition", "bg", "fg")], [0] * 10)
            self.assertEqual(m["filename"], bytes(256))
        self.assertEqual(root.pin_levels(INDICATOR, "pinrest"), [0, 0, 0, 0])
        self.assertIsNone(p.poll())

    def test_a_full_content_queue_gets_the_line_each_second_and_nothing_waits(self):
        root = self.make_root()
        q = root.queue(41)
        filler = boxpeer.encode("content", cmdtype=1)
        while True:
            try:
                q.send(filler, nowait=True)
            except OSError as e:
                self.assertEqual(e.errno, errno.EAGAIN)
                break
        line = "FAIL to tell ADV commands on Netwisp Call_Adv_Package()..."
        p = self.start(root, "pinrest")
        root.board("press")
        self.assertTrue(boxpeer.wait_for(lambda: self.output(root, "pinrest").count(line) >= 3, 10))
        root.board("release")
        polls = self.reads(root)[0]
        self.assertTrue(boxpeer.wait_for(lambda: self.reads(root)[0] > polls + 2), "still polling")
        n = self.output(root, "pinrest").count(line)
        self.assertLessEqual(n, polls - 6, "one line a poll from the seventh on")
        self.assertIsNone(p.poll())

    def test_sigusr1_ends_the_watcher_at_once(self):
        root = self.make_root(speed=1.0)  # polls a real second apart
        p = self.start(root, "pinrest")
        self.assertTrue(boxpeer.wait_for(lambda: self.reads(root)[0] > 0))
        t0 = time.monotonic()
        p.send_signal(signal.SIGUSR1)
        self.assertEqual(p.wait(5), 0)
        self.assertLess(time.monotonic() - t0, 0.5)
        self.assertIn("pinrest SAY GOODBYE", self.output(root, "pinrest"))
        self.assertEqual(root.pin_levels(BUTTON, "pinrest"), [1])

    def test_pinset_sets_the_indicator_once(self):
        root = self.make_root()
        for args, levels in ((["0"], [0]), (["1"], [0, 1]), (["2"], [0, 1]), (["x"], [0, 1]), (["01"], [0, 1, 1])):
            self.assertEqual(self.run_program(root, "pinset", *args), (0, ""), args)
            self.assertEqual(root.pin_levels(INDICATOR, "pinset"), levels, args)

    def test_a_blinking_pinset_stopped_with_sigusr1_leaves_the_indicator_on(self):
        root = self.make_root()
        p = self.start(root, "pinset")
        self.assertTrue(boxpeer.wait_for(lambda: len(root.pin_levels(INDICATOR, "pinset")) >= 5))
        # Stopped while the indicator is off.
        self.assertTrue(boxpeer.wait_for(lambda: root.pin_levels(INDICATOR, "pinset")[-1] == 0))
        p.send_signal(signal.SIGUSR1)
        self.assertEqual(p.wait(5), 0)
        levels = root.pin_levels(INDICATOR, "pinset")
        self.assertEqual(levels[-1], 1)
        self.assertEqual(levels[:4], [0, 1, 0, 1], "one change a second, starting from the board's 1")
        out = self.output(root, "pinset")
        self.assertTrue(out.startswith("r 8 0x1\nr 8 0x0\nr 8 0x1\n"), out)
        self.assertTrue(out.endswith("pinset SAY GOODBYE\n"), out)
        self.assertIn("output level=1 line=1", root.board("pin", INDICATOR))

    def test_without_the_driver_both_end_with_the_drivers_result(self):
        root = self.make_root("--no-board")
        for args in (["pinrest"], ["pinrest", "x"], ["pinset"], ["pinset", "1"]):
            self.assertEqual(self.run_program(root, *args),
                             (9, "main !mum_init FAILED 9\ncheck your 86xx driver\n"), args)

    def test_pinrest_with_an_argument_ends_without_watching(self):
        root = self.make_root()
        self.assertEqual(self.run_program(root, "pinrest", "once"), (0, ""))
        self.assertEqual(self.reads(root)[0], 0)


class BesideTheFrontEnd(unittest.TestCase):
    def test_a_held_button_restores_the_factory_settings(self):
        root = boxpeer.Root()
        self.addCleanup(root.close)
        stagehand_run.write_clock(root, "/tmp/clock", time.time(), SPEED)
        stagehand_run.write(root, "/kyx/config.ini", "OUTPUT_PORT_TYPE=HDMI\nOUTPORT_RESOLUTION=720p\n"
                            "DISPLAY_AUDIO_VOLUME=3\nOPTION_LANGUAGE=6\nBOX_LOCATION=Lobby\n")
        stagehand_run.write(root, "/kyx/network.ini", "CMS_IP=\nCMS_PORT=\nLAN_DHCP=1\n")
        q42 = root.queue(42)
        with open(root.path("/journal/showdeck.out"), "wb") as out:
            p = subprocess.Popen([root.path("/bin/showdeck")], env=root.env(BOX_CLOCK_FILE="/tmp/clock"),
                                 stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT,
                                 cwd=root.path("/tmp"))
        self.addCleanup(lambda: p.poll() is None and (p.kill(), p.wait()))

        def output():
            with open(root.path("/journal/showdeck.out"), errors="replace") as f:
                return f.read()

        self.assertTrue(boxpeer.wait_for(lambda: boxpeer.running(root, "pinrest"), 30), output()[-2000:])
        while q42.recv(timeout=0.5) is not None:  # start-up's settings and state
            pass
        root.board("press")
        self.assertTrue(boxpeer.wait_for(lambda: "RECV CMD_LOAD_DEFAULT" in output(), 20), output()[-2000:])
        states = []
        while True:
            got = q42.recv(timeout=2)
            if got is None:
                break
            states.append(boxpeer.decode("state", got[1])["KeyVal"])
        self.assertIn(8, states, "lock_state before the restore")
        self.assertTrue(boxpeer.wait_for(lambda: any(n == "reboot" for n, _ in root.journal()), 20))
        with open(root.path("/kyx/config.ini")) as f:
            config = f.read()
        self.assertNotIn("Lobby", config, "the factory settings replace the box's own")
        self.assertIn(0, root.pin_levels(INDICATOR, "pinrest"))


if __name__ == "__main__":
    unittest.main()
