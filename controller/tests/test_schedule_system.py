"""The schedule, power times and loop video of the real stagehand, run in a
fresh box root under a test clock file, with the test_rmfp stand-in as the
media player and a queue peer in the front end's place: it answers
play_state after CMD_CONTENT_PLAY and power_off_state after CMD_SET_POWER,
as showdeck does."""
import calendar
import os
import shutil
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.join(os.environ["BOX_SOURCE_DIR"], "tools", "tests"))
import boxpeer  # noqa: E402
import stagehand_run  # noqa: E402

# Content commands (queue 41), states (queue 42), settings items.
CMD_CONTENT_DELETE = 2
CMD_CONTENT_PLAY = 5
CMD_CONTENT_PAUSE = 6
CMD_BACKTO_MENU = 7
CMD_SCHEDULE_TRY = 8
CMD_SET_POWER = 27
CMD_CLR_MSG_MEDIA = 32
PLAY_STATE, TRY_TO_PLAY, MENU_STATE, CONFIG_STATE, SCHEDULE_TRY, POWER_OFF_STATE = 0, 1, 2, 3, 4, 9
CFG_LOOP_MODE = 15

SPEED = 20.0  # box seconds per real second in the schedule tests


def epoch(y, mo, d, h, mi, s=0):
    return float(calendar.timegm((y, mo, d, h, mi, s, 0, 0, 0)))  # the box runs on UTC here


def hhmmss(t):
    g = time.gmtime(t)
    return "%04d-%02d-%02d %02d:%02d:%02d" % (g.tm_year, g.tm_mon, g.tm_mday, g.tm_hour, g.tm_min, g.tm_sec)


class TestClock:
    """The root's clock file: box time = wall + (monotonic - anchor) * speed.
    Rewriting it moves the box's clock; the speed stays the same within a
    test, so the box's monotonic clock never goes back."""

    def __init__(self, root, speed):
        self.root = root
        self.speed = speed
        self.segments = []  # (real time, monotonic, box wall)

    def set(self, box_wall):
        mono, real = time.monotonic(), time.time()
        stagehand_run.write_clock(self.root, "/tmp/clock", box_wall, self.speed, anchor=mono)
        self.segments.append((real, mono, box_wall))
        time.sleep(0.1)  # a program looks at the file at most every 20 ms

    def now(self):
        _, mono, wall = self.segments[-1]
        return wall + (time.monotonic() - mono) * self.speed

    def box_time_of(self, real_t):
        """The box time at a host time (journal entries carry host times)."""
        seg = self.segments[0]
        for s in self.segments:
            if s[0] <= real_t:
                seg = s
        return seg[2] + (real_t - seg[0]) * self.speed


class FrontEnd(threading.Thread):
    """Reads the content queue as showdeck does and answers some commands
    with a state."""

    def __init__(self, root, clock, answers):
        super().__init__(daemon=True)
        self.content = root.queue(41)
        self.states = root.queue(42)
        self.clock = clock
        self.answers = dict(answers)
        self.got = []  # (box time, decoded command)
        self.lock = threading.Lock()
        self.stopping = False

    def run(self):
        while not self.stopping:
            m = self.content.recv(timeout=0.1)
            if m is None:
                continue
            d = boxpeer.decode("content", m[1])
            with self.lock:
                self.got.append((self.clock.now(), d))
            answer = self.answers.get(d["cmdtype"])
            if answer is not None:
                self.send(answer)

    def send(self, key, cmdtype=0, vp1=0, vp2=0):
        self.states.send(boxpeer.encode("state", KeyVal=key, cmdtype=cmdtype, vp1=vp1, vp2=vp2))

    def commands(self):
        with self.lock:
            return list(self.got)

    def codes(self, since=0):
        return [d["cmdtype"] for _, d in self.commands()[since:]]

    def wait_code(self, code, since=0, count=1, timeout=30.0):
        """The box time of the count-th `code` after position `since`."""
        def found():
            hits = [t for t, d in self.commands()[since:] if d["cmdtype"] == code]
            return hits[count - 1] if len(hits) >= count else None
        boxpeer.wait_for(lambda: found() is not None, timeout)
        return found()

    def stop(self):
        self.stopping = True
        self.join(timeout=2)


class StagehandRun(unittest.TestCase):
    """A root, its clock, stagehand and the front-end peer."""

    speed = 1.0
    answers = {CMD_CONTENT_PLAY: PLAY_STATE, CMD_SET_POWER: POWER_OFF_STATE}

    def setUp(self):
        self.root = boxpeer.Root()
        self.clock = TestClock(self.root, self.speed)
        self.stagehand = stagehand_run.Stagehand(self.root, dict(BOX_CLOCK_FILE="/tmp/clock", TZ="UTC"))
        self.proc = None
        self.fe = None

    def tearDown(self):
        if self.fe is not None:
            self.fe.stop()
        self.stagehand.stop()
        if self.failed():
            print("---- stagehand output (tail) ----")
            print(self.output()[-6000:])
        self.root.close()

    def failed(self):
        result = getattr(getattr(self, "_outcome", None), "result", None)
        return result is not None and any(t is self for t, _ in result.failures + result.errors)

    def start(self, box_wall):
        self.clock.set(box_wall)
        self.fe = FrontEnd(self.root, self.clock, self.answers)
        self.fe.start()
        self.proc = self.stagehand.start()

    def output(self):
        return self.stagehand.output()

    def printed(self, text, timeout=20.0):
        """True once stagehand has printed `text`."""
        return self.stagehand.printed(text, timeout)

    def journal(self):
        """(host time, name, args) of every call the root's stand-ins saw."""
        out = []
        try:
            with open(self.root.path("/journal/calls.log"), encoding="utf-8", errors="replace") as f:
                for line in f:
                    cols = line.rstrip("\n").split("\t")
                    if len(cols) >= 3:
                        out.append((float(cols[0]), cols[2], [boxpeer.unescape(c) for c in cols[3:]]))
        except FileNotFoundError:
            pass
        return out

    def calls(self, name):
        return [(t, a) for t, n, a in self.journal() if n == name]

    def player_commands(self):
        """What reached the media player on its command queue: (kind, text, value)."""
        return [(a[0], a[1], int(a[2])) for a in stagehand_run.player_commands(self.root)]

    def write(self, box_path, text):
        stagehand_run.write(self.root, box_path, text)


def powerset(first_line, march_days):
    """A PowerSet.txt: `first_line`, then month lines; March gives schedule 1
    on the days listed."""
    lines = [first_line]
    for month in range(1, 13):
        if month == 3:
            fields = ["0"] * 32
            for day in march_days:
                fields[day] = "1"
            lines.append(";".join(fields))
        else:
            lines.append("0;0")
    return "\n".join(lines) + "\n"


class ScheduleDay(StagehandRun):
    speed = SPEED

    def setUp(self):
        super().setUp()
        for name in ("A", "B"):
            shutil.copytree(self.root.path("/opt/Scenario/Sample"), self.root.path("/opt/Scenario/" + name))

    def test_a_day_chains_powers_off_and_reboots_at_the_next_on_time(self):
        self.write("/opt/Schedule/PowerSet.txt", powerset("0800;1800", [5, 6]))
        self.write("/opt/Schedule/Schedule1.log", "2\n0800 1200 A\n1200 1800 B\n")
        self.start(epoch(2025, 3, 5, 11, 58, 30))
        self.fe.send(TRY_TO_PLAY)

        # Scenario A plays; at 12:00 the schedule thread chains into B.
        t_a = self.fe.wait_code(CMD_CONTENT_PLAY)
        self.assertIsNotNone(t_a, "scenario A never played")
        self.assertLess(t_a, epoch(2025, 3, 5, 12, 0))
        self.assertTrue(boxpeer.wait_for(lambda: any("/opt/Scenario/A/" in c[1] for c in self.player_commands()), 10),
                        self.player_commands())
        t_b = self.fe.wait_code(CMD_CONTENT_PLAY, count=2, timeout=40)
        self.assertIsNotNone(t_b, "scenario B never played")
        self.assertGreaterEqual(t_b, epoch(2025, 3, 5, 12, 0), hhmmss(t_b))
        self.assertLess(t_b, epoch(2025, 3, 5, 12, 1), hhmmss(t_b))
        self.assertTrue(self.printed(".....Next Schedule Continues upon Current......."))
        self.assertTrue(self.printed("update Next Schedule Record Successful....."))
        self.assertTrue(boxpeer.wait_for(lambda: any("/opt/Scenario/B/" in c[1] for c in self.player_commands()), 10))
        cmds = self.player_commands()
        first_b = next(i for i, c in enumerate(cmds) if "/opt/Scenario/B/" in c[1])
        self.assertFalse(any("/opt/Scenario/A/" in c[1] for c in cmds[first_b:]), "A after B")
        clear_before_b = [d for t, d in self.fe.commands() if t_a < t <= t_b and d["cmdtype"] == CMD_CLR_MSG_MEDIA]
        self.assertTrue(clear_before_b, "the slot's playback was not stopped")

        # B is the last slot: at 18:00 the box powers off with pinset 0.
        self.clock.set(epoch(2025, 3, 5, 17, 59, 0))
        t_off = self.fe.wait_code(CMD_SET_POWER, timeout=40)
        self.assertIsNotNone(t_off, "no power off at the end of the day")
        self.assertGreaterEqual(t_off, epoch(2025, 3, 5, 18, 0), hhmmss(t_off))
        self.assertLess(t_off, epoch(2025, 3, 5, 18, 1), hhmmss(t_off))
        self.assertTrue(self.printed("Time is over under PLAY_MODE -- No next record"))
        self.assertTrue(boxpeer.wait_for(lambda: self.root.pin_levels(8, "pinset")[-1:] == [0], 10),
                        self.root.pin_levels(8, "pinset"))
        self.assertTrue(self.printed("POWER_OFF_MODE......."))
        self.assertEqual(self.fe.codes().count(CMD_SET_POWER), 1, "a second CMD_SET_POWER turns the box on")

        # Powered off through the evening and night: no reboot.
        time.sleep(200 / SPEED)
        self.assertEqual(self.calls("reboot"), [])
        self.assertIsNone(self.proc.poll())

        # The next morning: the box reboots at the on-time to play.
        self.clock.set(epoch(2025, 3, 6, 7, 58, 0))
        self.assertTrue(boxpeer.wait_for(lambda: self.calls("reboot"), 60), "no reboot at the on-time")
        t_reboot = self.clock.box_time_of(self.calls("reboot")[0][0])
        self.assertGreaterEqual(t_reboot, epoch(2025, 3, 6, 8, 0) - 1, hhmmss(t_reboot))
        self.assertLess(t_reboot, epoch(2025, 3, 6, 8, 2, 30), hhmmss(t_reboot))
        self.assertEqual([a for _, a in self.calls("ifconfig") if a[:1] == ["ra0"]][-1], ["ra0", "down"])
        self.assertEqual(self.proc.wait(timeout=10) is not None, True)  # the reboot ended stagehand
        self.assertEqual(self.fe.codes().count(CMD_SET_POWER), 1)


    def test_a_player_that_ignores_its_stop_is_killed_and_the_next_slot_starts(self):
        with open(self.root.path("/etc/standin.conf"), "a") as f:
            f.write("RMFP_IGNORES_SIGUSR1=1\n")
        self.write("/opt/Schedule/PowerSet.txt", powerset("0800;1800", [5]))
        self.write("/opt/Schedule/Schedule1.log", "2\n0800 1200 A\n1200 1800 B\n")
        self.start(epoch(2025, 3, 5, 11, 59, 30))
        self.fe.send(TRY_TO_PLAY)
        t_a = self.fe.wait_code(CMD_CONTENT_PLAY)
        self.assertIsNotNone(t_a, "scenario A never played")
        self.assertTrue(boxpeer.wait_for(lambda: boxpeer.running(self.root, "test_rmfp"), 10))
        first_player = boxpeer.running(self.root, "test_rmfp")

        # At 12:00 the slot's stop does not end the player: after four passes
        # it is killed and B starts, with one stop of the front end.
        t_b = self.fe.wait_code(CMD_CONTENT_PLAY, count=2, timeout=40)
        self.assertIsNotNone(t_b, "scenario B never started")
        self.assertLess(t_b, epoch(2025, 3, 5, 12, 0, 30), hhmmss(t_b))
        self.assertTrue(self.printed("the player is killed"))
        self.assertEqual(self.output().count("RMFP_EXIT is not done under schedule...\n"), 3)
        clears = [d for t, d in self.fe.commands() if t_a < t <= t_b and d["cmdtype"] == CMD_CLR_MSG_MEDIA]
        self.assertEqual(len(clears), 1)
        self.assertTrue(boxpeer.wait_for(lambda: any("/opt/Scenario/B/" in c[1] for c in self.player_commands()), 10))
        self.assertTrue(boxpeer.wait_for(lambda: not set(first_player) & set(boxpeer.running(self.root, "test_rmfp"))))
        self.assertEqual(len(boxpeer.running(self.root, "test_rmfp")), 1)


class IdleMenu(StagehandRun):
    speed = SPEED

    def test_the_idle_menu_tries_the_schedule_once_per_61_seconds(self):
        shutil.copytree(self.root.path("/opt/Scenario/Sample"), self.root.path("/opt/Scenario/A"))
        self.write("/opt/Schedule/PowerSet.txt", powerset("0800;2000", [5]))
        self.write("/opt/Schedule/Schedule1.log", "1\n0800 2000 A\n")
        t0 = epoch(2025, 3, 5, 10, 0, 0)
        self.start(t0)
        self.fe.send(MENU_STATE)  # showdeck shows its menus; nobody touches the remote
        ok = boxpeer.wait_for(lambda: len([c for c in self.fe.codes() if c == CMD_SCHEDULE_TRY]) >= 3, 40)
        self.assertTrue(ok, self.fe.codes())
        tries = [t for t, d in self.fe.commands() if d["cmdtype"] == CMD_SCHEDULE_TRY]
        self.assertGreaterEqual(tries[0], t0 + 29, hhmmss(tries[0]))  # 30 s without a key first
        self.assertLess(tries[0], t0 + 40, hhmmss(tries[0]))
        for a, b in zip(tries, tries[1:]):
            self.assertGreaterEqual(b - a, 60.5, [hhmmss(t) for t in tries])
            self.assertLess(b - a, 66, [hhmmss(t) for t in tries])
        self.assertTrue(self.printed("MENU MODE_Schedule_TRY_2"))

        # The front end answers the try as showdeck does: the schedule plays.
        since = len(self.fe.commands())
        self.fe.answers[CMD_SCHEDULE_TRY] = SCHEDULE_TRY
        self.assertIsNotNone(self.fe.wait_code(CMD_CONTENT_PLAY, since=since, timeout=40), self.fe.codes(since))
        boxes = [boxpeer.utf16_text(d["filename"]) for _, d in self.fe.commands()[since:]
                 if d["cmdtype"] == CMD_CONTENT_PAUSE]
        self.assertIn("\n\n\n Play Schedule", boxes)
        self.assertTrue(boxpeer.wait_for(lambda: any("/opt/Scenario/A/" in c[1] for c in self.player_commands()), 10))


class PowerWindow(StagehandRun):
    speed = 1.0
    answers = {CMD_CONTENT_PLAY: PLAY_STATE, CMD_BACKTO_MENU: MENU_STATE}

    def try_at(self, box_wall):
        """Sends try_to_play at a time of day; the commands that follow and the
        controller's lines printed meanwhile."""
        self.clock.set(box_wall)
        since, out_at = len(self.fe.commands()), len(self.output())
        self.fe.send(TRY_TO_PLAY)
        ok = boxpeer.wait_for(lambda: any(c in (CMD_BACKTO_MENU, CMD_CONTENT_PLAY) for c in self.fe.codes(since)), 20)
        self.assertTrue(ok, "no answer to try_to_play at " + hhmmss(box_wall))
        time.sleep(0.3)
        return self.fe.codes(since), self.output()[out_at:]

    def test_window_0800_2000(self):
        shutil.copytree(self.root.path("/opt/Scenario/Sample"), self.root.path("/opt/Scenario/A"))
        self.write("/opt/Schedule/PowerSet.txt", powerset("0800;2000", [5]))
        self.write("/opt/Schedule/Schedule1.log", "1\n0800 2000 A\n")
        self.start(epoch(2025, 3, 5, 7, 59, 0))

        codes, out = self.try_at(epoch(2025, 3, 5, 7, 59, 0))  # -3: before the on-time
        self.assertIn("Hr is Out of range .......", out)
        self.assertEqual(codes[:1], [CMD_BACKTO_MENU])

        codes, out = self.try_at(epoch(2025, 3, 5, 8, 0, 0))  # 1: scenario A
        self.assertIn("finish check Log for schedule .......", out)
        self.assertIn("bring up test_rmfp & parser_xml /opt/Scenario/A/mv210.xml......!", out)
        self.assertNotIn(CMD_BACKTO_MENU, codes)
        self.assertTrue(boxpeer.wait_for(lambda: any("/opt/Scenario/A/" in c[1] for c in self.player_commands()), 10))

        self.fe.send(MENU_STATE)  # the user goes to the menus
        self.assertTrue(self.printed("stagehand Main comes to menu state..."))
        codes, out = self.try_at(epoch(2025, 3, 5, 20, 0, 0))  # -4: at the off-time
        self.assertIn("Min is Out of range .......", out)
        self.assertEqual(codes[:1], [CMD_BACKTO_MENU])


class LoopVideo(StagehandRun):
    speed = 1.0

    def setUp(self):
        super().setUp()
        shutil.rmtree(self.root.path("/opt/Scenario"))
        shutil.rmtree(self.root.path("/opt/Loop_Video"))
        os.mkdir(self.root.path("/opt/Loop_Video"))

    def sparse(self, name, size):
        with open(self.root.path("/opt/Loop_Video/" + name), "wb") as f:
            f.truncate(size)

    def play(self, loop_mode=None):
        self.start(epoch(2025, 3, 5, 10, 0))
        if loop_mode is not None:
            self.fe.send(CONFIG_STATE, cmdtype=CFG_LOOP_MODE, vp1=loop_mode)
        self.fe.send(TRY_TO_PLAY)

    def wait_player(self, last_kind):
        ok = boxpeer.wait_for(lambda: any(c[0] == last_kind for c in self.player_commands()), 20)
        self.assertTrue(ok, self.player_commands())
        return self.player_commands()

    def test_by_size_in_mode_1(self):
        mb = 1000 * 1000
        for name, size in (("a.mp4", 10 * mb), ("b.mp4", 30 * mb), ("c.mp4", 20 * mb)):
            self.sparse(name, size)
        self.play(loop_mode=1)
        d = "/opt/Loop_Video/"
        self.assertEqual(self.wait_player("START"),
                         [("ARG", "-cc", 0), ("ARG", "off", 0), ("ARG", d + "b.mp4", 0), ("FILE", d + "c.mp4", 0),
                          ("FILE", d + "a.mp4", 0), ("FILE", d + "b.mp4", 0), ("START", "", 0)])
        self.assertTrue(self.printed("Loop_Video is existing --> bring up test_rmfp"))
        codes = self.fe.codes()
        self.assertIn(CMD_CONTENT_DELETE, codes)
        self.assertLess(codes.index(CMD_CONTENT_DELETE), codes.index(CMD_CONTENT_PLAY))

    def test_play_list_plays_its_media_only(self):
        self.sparse("x.mp4", 100000)
        self.sparse("z.mp4", 100000)
        self.write("/opt/Loop_Video/play_list.xml",
                   '<list>\n <item url="x.mp4"/>\n <item url="y.txt"/>\n</list>\n')
        self.play()
        self.assertEqual(self.wait_player("START"),
                         [("ARG", "-cc", 0), ("ARG", "off", 0), ("ARG", "/opt/Loop_Video/x.mp4", 0),
                          ("FILE", "/opt/Loop_Video/x.mp4", 0), ("START", "", 0)])

    def test_empty_folder_fails_to_the_menu(self):
        self.play()
        self.assertEqual(self.wait_player("FAIL"), [("FAIL", "", 0)])
        self.assertTrue(boxpeer.wait_for(lambda: CMD_BACKTO_MENU in self.fe.codes(), 10), self.fe.codes())
        got = [d for _, d in self.fe.commands()]
        codes = [d["cmdtype"] for d in got]
        at = codes.index(CMD_CONTENT_PLAY)
        self.assertEqual(codes[at:at + 3], [CMD_CONTENT_PLAY, CMD_CONTENT_PAUSE, CMD_BACKTO_MENU])
        self.assertEqual(boxpeer.utf16_text(got[at + 1]["filename"]), "\n\n\n Error to play")
        self.assertTrue(self.printed("parse /opt/Loop_Video fail......"))


if __name__ == "__main__":
    unittest.main()
