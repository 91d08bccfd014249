"""Scenario playback with the real programs: stagehand in a box root with
the media player's stand-in test_rmfp, driven by a peer that stands for the
front end (it sends the states and reads the content queue 41 and the
play-report queue 100). What the player was sent is read back from the
journal, where test_rmfp records every command as it arrives."""
import os
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.environ["BOX_SOURCE_DIR"], "tools", "tests"))
import boxpeer  # noqa: E402
import stagehand_run  # noqa: E402

TRY, MENU, PLAY = 1, 2, 0
C = dict(START=0, END=1, DELETE=2, MEDIA=3, PLAY=5, PAUSE=6, BACKTO_MENU=7, CLR_MSG_MEDIA=32, RSS=34, MSG_NEW=39)
NAMES = {v: k for k, v in C.items()}
PLAY_FILE, PLAY_FILE_END = 4, 6
SPEED = 4.0  # the box clock runs this many times faster than real time
S = "/opt/Scenario/Sample"


def text(b):
    return boxpeer.cstr(b).decode("utf-8", "replace")


class Box:
    def __init__(self, test):
        self.test = test
        self.root = boxpeer.Root()
        self.q41, self.q42, self.q50, self.q51, self.q100 = (self.root.queue(n) for n in (41, 42, 50, 51, 100))
        stagehand_run.write_clock(self.root, "/tmp/boxclock.ini", time.time(), SPEED)
        self.stagehand = stagehand_run.Stagehand(self.root, dict(BOX_CLOCK_FILE="/tmp/boxclock.ini"))
        self.proc = self.stagehand.start(settle=0.3)
        test.assertIsNone(self.proc.poll(), self.output())

    def close(self):
        self.stagehand.stop()
        self.root.close()

    def output(self):
        return self.stagehand.output()

    def state(self, key):
        self.q42.send(boxpeer.encode("state", KeyVal=key))

    def alive(self):
        return self.stagehand.alive()

    def commands(self, until, timeout=15.0):
        """Content commands up to and including the first of code `until`."""
        got = []
        end = time.time() + timeout
        while time.time() < end:
            m = self.q41.recv(timeout=max(0.0, end - time.time()))
            if m is None:
                break
            c = boxpeer.decode("content", m[1])
            got.append(c)
            if c["cmdtype"] == until:
                return got
        self.test.fail("no command %d: got %s\n%s" % (until, [c["cmdtype"] for c in got], self.output()[-3000:]))

    def player_commands(self):
        return stagehand_run.player_commands(self.root)

    def reports(self, kinds, count, timeout=20.0):
        got = []
        end = time.time() + timeout
        while len(got) < count and time.time() < end:
            m = self.q100.recv(timeout=max(0.0, end - time.time()))
            if m is None:
                break
            p = boxpeer.decode("playback", m[1])
            if p["cmdtype"] in kinds:
                got.append(p)
        return got

    def vm_peak_kib(self):
        with open("/proc/%d/status" % self.proc.pid) as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
        return 0

    def write(self, box_path, content):
        stagehand_run.write(self.root, box_path, content)


def box_text(c):
    return boxpeer.utf16_text(c["filename"]).strip()


def cmd(code, **fields):
    return dict(cmdtype=code, **fields)


class Playback(unittest.TestCase):
    def box(self):
        b = Box(self)
        self.addCleanup(b.close)
        return b

    def check(self, got, want):
        self.assertEqual(len(got), len(want), [NAMES.get(c["cmdtype"], c["cmdtype"]) for c in got])
        for g, w in zip(got, want):
            for k, v in w.items():
                have = g[k]
                if isinstance(have, bytes):
                    have = box_text(g) if (k == "filename" and g["cmdtype"] == C["PAUSE"]) else text(have)
                self.assertEqual(have, v, "%s of %s" % (k, NAMES.get(g["cmdtype"], g["cmdtype"])))

    def test_the_two_zone_package_plays(self):
        b = self.box()
        b.state(TRY)
        zero = dict(x=0, y=0, width=0, height=0, page_name="", filename="")
        self.check(b.commands(C["PLAY"]), [
            cmd(C["PAUSE"], x=1, filename="Waiting to play"),
            cmd(C["DELETE"], **dict(zero, x=2)),
            cmd(C["START"], **dict(zero, x=2, y=0)),
            cmd(C["MSG_NEW"], x=0, y=620, width=1280, height=100, time_interval=30, speed=2, direction=0,
                transition=1, page_name="", filename=S + "/Zone1/", bg=0xFF003366, fg=0xFFFFFFFF),
            cmd(C["RSS"], x=0, y=0, width=1280, height=60, time_interval=0, speed=1, direction=0, transition=0,
                page_name=S + "/zone99/standby.txt", filename=S + "/Zone99/feed.xml", bg=0xFF000000, fg=0xFFFFFF00),
            cmd(C["END"], **dict(zero, x=2)),
            cmd(C["PLAY"], **dict(zero, x=1280, y=620)),
        ])
        b.state(PLAY)  # the front end plays

        # The player's argument set, as test_rmfp received it.
        want = [["ARG", "-window", "0", "0"], ["ARG", "0", "1", "0"], ["ARG", "0", "2", "0"],
                ["ARG", "1280", "3", "0"], ["ARG", "620", "4", "0"]]
        want += [["ARG", w, "0", "0"] for w in ("-fixvop", "90000", "3000", "-cc", "off", "/kyx/SDK/black1.h264")]
        want += [["FILE", S + "/Zone0/clip1.mp4", "6", "0"], ["FILE", S + "/Zone0/photo1.jpg", "5", "0"],
                 ["FILE", S + "/Zone0/photo2.jpg", "5", "0"], ["START", "", "0", "0"]]
        self.assertTrue(boxpeer.wait_for(lambda: len(b.player_commands()) >= len(want), 15), b.output()[-3000:])
        self.assertEqual(b.player_commands(), want)

        # The player's reports become play reports: per file PLAY_FILE (next),
        # PLAY_FILE (finished), PLAY_FILE_END with the times it played.
        got = b.reports((PLAY_FILE, PLAY_FILE_END), 9)
        seq = [(p["cmdtype"], text(p["filename"])) for p in got]
        files = [S + "/Zone0/clip1.mp4", S + "/Zone0/photo1.jpg", S + "/Zone0/photo2.jpg"]
        self.assertEqual(seq, [(k, f) for f in files for k in (PLAY_FILE, PLAY_FILE, PLAY_FILE_END)], b.output()[-3000:])
        clip_end = got[2]
        played = (clip_end["t_end.time"] + clip_end["t_end.millitm"] / 1000.0) - \
                 (clip_end["t_start.time"] + clip_end["t_start.millitm"] / 1000.0)
        self.assertAlmostEqual(played, 6.0, delta=0.6)  # the clip carries 6 seconds
        self.assertGreater(clip_end["t_start.time"], time.time() - 600)
        self.assertTrue(b.alive())

    def test_malformed_scenarios_take_the_error_path(self):
        b = self.box()
        zone0 = S + "/zone0/content.xml"
        zone1 = S + "/zone1/content.xml"
        scenario = S + "/mv210.xml"
        with open(b.root.path(scenario)) as f:
            good_scenario = f.read()
        with open(b.root.path(zone1)) as f:
            good_zone1 = f.read()
        lol = "<!DOCTYPE z [<!ENTITY a \"aaaaaaaaaa\">"
        for i in range(1, 12):
            lol += "<!ENTITY a%d \"%s\">" % (i, ("&a%s;" % ("" if i == 1 else i - 1)) * 10)
        lol += "]><ContentList><Content type=\"rss\" url=\"&a11;\"/></ContentList>"
        huge = "<PlaylistInfo version=\"1.5\" zone=\"2\">" + "<Layout x=\"0\" y=\"0\" width=\"9\" height=\"9\"/>" * 3000

        def restore():
            b.write(scenario, good_scenario)
            b.write(zone1, good_zone1)

        cases = [
            ("broken XML", lambda: b.write(zone1, "<ContentList><Content type=\"message\""), zone1),
            ("a missing zone file", lambda: os.unlink(b.root.path(zone1)), zone1),
            ("zone=\"100000\"", lambda: b.write(scenario, good_scenario.replace('zone="2"', 'zone="100000"')),
             S + "/zone2/content.xml"),
            ("a billion laughs", lambda: b.write(zone1, lol), zone1),
            ("a file longer than the buffer", lambda: b.write(scenario, huge), scenario),
        ]
        for what, spoil, failed in cases:
            with self.subTest(what):
                spoil()
                b.state(TRY)
                self.check(b.commands(C["BACKTO_MENU"]), [
                    cmd(C["PAUSE"], x=1, filename="Waiting to play"),
                    cmd(C["PAUSE"], x=1, filename="Error to play"),
                    cmd(C["BACKTO_MENU"]),
                ])
                m = b.q50.recv(timeout=5)  # no player runs: the failure waits on its queue
                self.assertIsNotNone(m)
                self.assertEqual(boxpeer.decode("rmfp", m[1])["kind"], 4)  # RMFP_CMD_FAIL
                self.assertIsNone(b.q41.recv(timeout=0.3))
                self.assertIn("parse %s fail......" % failed, b.output())
                self.assertTrue(b.alive())
                self.assertLess(b.vm_peak_kib(), 64 * 1024)
                restore()
                b.state(MENU)
                self.assertTrue(boxpeer.wait_for(lambda: "comes to menu state" in b.output()))
                b.q41.recv(timeout=0.2)

        # A 244-character url that the records' 255 bytes would cut (losing
        # its ".jpg") is refused with a line; the rest of the package plays
        # and the counts match what is sent.
        url = "p" * 240 + ".jpg"
        zone0 = S + "/zone0/content.xml"
        with open(b.root.path(zone0)) as f:
            good_zone0 = f.read()
        b.write(zone0, good_zone0.replace('url="photo1.jpg"', 'url="%s"' % url))
        b.state(TRY)
        got = b.commands(C["PLAY"])
        self.assertEqual([c["cmdtype"] for c in got],
                         [C[k] for k in ("PAUSE", "DELETE", "START", "MSG_NEW", "RSS", "END", "PLAY")])
        self.assertEqual(got[1]["x"], 2)
        self.assertEqual(got[5]["x"], 2)
        self.assertTrue(boxpeer.wait_for(lambda: any(a[0] == "START" for a in b.player_commands()), 15))
        files = [a[1] for a in b.player_commands() if a[0] == "FILE"]
        self.assertEqual(files, [S + "/Zone0/clip1.mp4", S + "/Zone0/photo2.jpg"])
        self.assertIn("Content refused: %s/Zone0/%s is longer than the 255 bytes a record carries" % (S, url),
                      b.output())
        self.assertIn("NumForAdv is 2, NumForRMFP is 2", b.output())
        self.assertTrue(b.alive())

    def test_storage_lost_during_play(self):
        b = self.box()
        b.state(TRY)
        b.commands(C["PLAY"])
        b.state(PLAY)
        first = b.reports((PLAY_FILE,), 1)
        self.assertEqual(len(first), 1, b.output()[-3000:])
        # The card is pulled while the clip plays.
        os.unlink(b.root.path("/opt"))
        self.check(b.commands(C["BACKTO_MENU"]), [
            cmd(C["CLR_MSG_MEDIA"]),
            cmd(C["PAUSE"], x=1, filename="Waiting to exit"),
            cmd(C["BACKTO_MENU"]),
        ])
        self.assertTrue(boxpeer.wait_for(lambda: ["/opt"] in [a for n, a in b.root.journal() if n == "umount"]))
        self.assertTrue(boxpeer.wait_for(
            lambda: any(n == "test_rmfp:exit" for n, a in b.root.journal())), "the player was stopped")
        names = [n for n, a in b.root.journal()]
        self.assertIn("test_rmfp:storage-lost", names)
        last_umount = max(i for i, n in enumerate(names) if n == "umount")
        self.assertLess(names.index("test_rmfp:storage-lost"), last_umount)
        self.assertIn("Forecast from RMFP: STORAGE NOT available", b.output())
        self.assertTrue(b.alive())


if __name__ == "__main__":
    unittest.main()
