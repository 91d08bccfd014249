"""The management link end to end in one root, in a network namespace of its
own: the real stagehand, given the server's address and port on queue 42 as
showdeck sends them, starts mgmt_bridge and mgmt_agent; the sample package
plays on the media player's stand-in, and the fake management server
receives the reports of what plays. A reader stands for showdeck on queue
41."""
import os
import sys
import threading
import time
import unittest
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
SRC = os.environ["BOX_SOURCE_DIR"]
sys.path[:0] = [HERE, os.path.join(SRC, "tools", "tests"), os.path.join(SRC, "camwire", "tests"),
                os.path.join(SRC, "controller", "tests")]
import netns  # noqa: E402

netns.enter()

import boxpeer  # noqa: E402
import cms_codec as cc  # noqa: E402
import mgmt_run  # noqa: E402
import stagehand_run  # noqa: E402
import kor_peers  # noqa: E402
from kor_peers import FakeCms  # noqa: E402

TRY, PLAY, CONFIG = 1, 0, 3
CFG_CMS_IP, CFG_CMS_PORT, CFG_START, CFG_END = 10, 17, 20, 21
PLAYING, PLAY_END = 18, 22
SPEED = 4.0


def text(b):
    return cc.cstr(b).decode("latin-1")


class Showdeck:
    """Reads queue 41 as showdeck would, keeping what came."""

    def __init__(self, root):
        self.q = root.queue(41)
        self.commands = []
        self._stop = False
        self._t = threading.Thread(target=self._read, daemon=True)
        self._t.start()

    def _read(self):
        while not self._stop:
            m = self.q.recv(timeout=0.2)
            if m is not None:
                self.commands.append(boxpeer.decode("content", m[1]))

    def close(self):
        self._stop = True
        self._t.join(2)


class Box(unittest.TestCase):
    def setUp(self):
        self.root = boxpeer.Root()
        self.addCleanup(self.root.close)
        stagehand_run.write_clock(self.root, "/tmp/boxclock.ini", time.time(), SPEED)
        self.sh = stagehand_run.Stagehand(self.root, dict(BOX_CLOCK_FILE="/tmp/boxclock.ini"))
        self.sh.start(settle=0.3)
        self.addCleanup(self.sh.stop)
        self.showdeck = Showdeck(self.root)
        self.addCleanup(self.showdeck.close)
        self.q42 = self.root.queue(42)

    def server(self, cms):
        for cfg, value in ((CFG_START, ""), (CFG_CMS_IP, "127.0.0.1"), (CFG_CMS_PORT, str(cms.port)), (CFG_END, "")):
            self.q42.send(boxpeer.encode("state", KeyVal=CONFIG, cmdtype=cfg, vp3=value.encode()))

    @staticmethod
    def reports(cms):
        return [r["fields"] for r in cms.records if r["cmd_id"] == 1793]

    def test_the_server_hears_what_plays(self):
        first = FakeCms()
        self.addCleanup(first.close)
        self.server(first)
        self.assertTrue(mgmt_run.wait_for(lambda: len(first.registrations) == 2, 10), self.sh.output()[-2000:])
        self.assertTrue(mgmt_run.wait_for(lambda: self.reports(first), 10))

        self.q42.send(boxpeer.encode("state", KeyVal=TRY))
        self.assertTrue(mgmt_run.wait_for(lambda: any(c["cmdtype"] == 5 for c in self.showdeck.commands), 15))
        self.q42.send(boxpeer.encode("state", KeyVal=PLAY))

        files = ["clip1.mp4", "photo1.jpg", "photo2.jpg"]
        # End-of-file reports carry the file's start time too (a periodic
        # report after an end-of-file message has the status, not the times).
        eof = lambda: [r for r in self.reports(first) if r["cur_status"] == PLAY_END and any(r["device_time2"])]
        ended = lambda: [text(r["playing_file_name"]) for r in eof()]
        self.assertTrue(mgmt_run.wait_for(lambda: ended()[:3] == files, 30), (ended(), self.sh.output()[-2000:]))
        journaled = [os.path.basename(args[1]) for args in stagehand_run.player_commands(self.root)
                     if args and args[0] == "FILE"]
        playing = lambda: [text(r["playing_file_name"]) for r in self.reports(first) if r["cur_status"] == PLAYING]
        # The periodic report, at most 15 box seconds later.
        self.assertTrue(mgmt_run.wait_for(playing, 10), [r["cur_status"] for r in self.reports(first)])
        self.assertTrue(set(playing()) <= set(journaled), (playing(), journaled))
        for r in eof():
            self.assertEqual(text(r["playing_relative_path"]), "Zone0/")

        # A new port: both programs end, new ones report to the new server.
        agents = [pid for pid, _ in _running(self.root, "mgmt_agent")]
        bridges = [pid for pid, _ in _running(self.root, "mgmt_bridge")]
        second = FakeCms()
        self.addCleanup(second.close)
        self.server(second)
        self.assertTrue(mgmt_run.wait_for(lambda: self.reports(second), 20), self.sh.output()[-2000:])
        self.assertTrue(all(pid not in agents for pid, _ in _running(self.root, "mgmt_agent")))
        self.assertTrue(all(pid not in bridges for pid, _ in _running(self.root, "mgmt_bridge")))
        self.assertEqual(len(_running(self.root, "mgmt_bridge")), 1)
        self.assertEqual(len(_running(self.root, "mgmt_agent")), 1)

    def test_the_server_orders_take_effect(self):
        stagehand_run.write(self.root, "/kyx/config.ini", "OPTION_TIMEZONE=25\n")
        files = {"Fall/mv210.xml": b"<PlaylistInfo/>\n"}
        cms = FakeCms(server_time=(1356998400, 0, -480, 0), package=kor_peers.package_of("Fall", 77, 2, files))
        self.addCleanup(cms.close)
        self.server(cms)
        # Link up: the link-up report, then the server's time sets the clock.
        self.assertTrue(mgmt_run.wait_for(lambda: [1805] == [r["cmd_id"] for r in cms.records if r["cmd_id"] == 1805],
                                          15), self.sh.output()[-2000:])
        dates = lambda: [args for n, args in self.root.journal() if n == "date"]
        self.assertTrue(mgmt_run.wait_for(lambda: ["201301010800.01"] in dates(), 10), dates())
        first = [r for r in cms.records if r["cmd_id"] in (1793, 1805)]
        self.assertEqual(first[-2]["cmd_id"], 1793)
        self.assertEqual(text(first[-2]["fields"]["playing_file_name"]), "STANDBY")

        def content(code):
            return [c for c in self.showdeck.commands if c["cmdtype"] == code]

        cms.push(kor_peers.STA_CMS_SET_DEVICE_NAME, kor_peers.device_name("Hall A"))
        self.assertTrue(mgmt_run.wait_for(lambda: content(31), 5))
        self.assertEqual(cc.cstr(content(31)[0]["page_name"]), b"Hall\x80A")

        cms.push(kor_peers.STA_CMS_SET_OVERLAY_INFO, kor_peers.overlay_info(3, 3, b"Sale today"))
        self.assertTrue(mgmt_run.wait_for(lambda: content(4), 5))
        with open(self.root.path("/opt/Message_0.txt"), "rb") as f:
            self.assertEqual(f.read(), b"Sale today".ljust(200, b"\0"))

        # An offer: the bridge asks the server through the agent.
        cms.push(kor_peers.STA_CMS_SHOULD_UPDATE_PACKAGE, b"")
        self.assertTrue(mgmt_run.wait_for(lambda: [r for r in cms.records if r["cmd_id"] == 1795], 10))
        self.assertEqual(len([r for r in cms.records if r["cmd_id"] == 1794]), 2)  # the bridge's and the task's

        cms.push(kor_peers.STA_CMS_REQUEST_REMOVE_ALL_CONTENT, kor_peers.remove_all(netns.eth0_mac_bytes()))
        self.assertTrue(mgmt_run.wait_for(lambda: os.listdir(self.root.path("/opt/Scenario")) == [], 15),
                        self.sh.output()[-2000:])
        self.assertFalse(os.path.exists(self.root.path("/opt/Loop_Video")))

        cms.push(kor_peers.STA_CMS_SHOULD_REBOOT, b"")
        self.assertTrue(mgmt_run.wait_for(lambda: [n for n, _ in self.root.journal() if n == "reboot"], 10))

    # ------------------------------------------------------- firmware --
    def firmware(self, sent, announced):
        """A firmware offer of the server, which sends `sent` for an image
        it announced as `announced`: whether showdeck was told to install
        it."""
        cms = FakeCms(firmware={"path": "fw/UpdateFile-MV210-V9.9", "len": len(announced),
                                "crc": zlib.crc32(announced), "ver": 9}, firmware_image=sent, block_size=8192)
        self.addCleanup(cms.close)
        self.server(cms)
        self.assertTrue(mgmt_run.wait_for(lambda: [r for r in cms.records if r["cmd_id"] == 1793], 15))
        cms.push(kor_peers.STA_CMS_SHOULD_UPDATE_FIRMWARE, b"")
        self.assertTrue(mgmt_run.wait_for(lambda: cms.sent and cms.sent[-1][3], 15), self.sh.output()[-2000:])
        upgrade = lambda: [c for c in self.showdeck.commands if c["cmdtype"] == 29]
        return mgmt_run.wait_for(upgrade, 5)

    def test_a_whole_image_goes_to_showdeck(self):
        image = bytes(range(256)) * 1200
        self.assertTrue(self.firmware(image, image), self.sh.output()[-2000:])
        with open(self.root.path("/opt/download/UpdateFile-MV210-V9.9"), "rb") as f:
            self.assertEqual(f.read(), image)

    def test_an_altered_image_is_removed(self):
        image = bytes(range(256)) * 1200
        altered = bytearray(image)
        altered[1000] ^= 0x40
        self.assertFalse(self.firmware(bytes(altered), image))
        self.assertFalse(os.path.exists(self.root.path("/opt/download")))

    def test_a_cut_short_image_is_not_installed(self):
        image = bytes(range(256)) * 1200
        self.assertFalse(self.firmware(image[:200000], image))

    # -------------------------------------------------------- packages --
    def install(self, pkg_type, files):
        """A package offer of the server: returns once stagehand rebooted the
        box to install it."""
        cms = FakeCms(package=kor_peers.package_of("Fall", 77, pkg_type, files), files=files, block_size=65536,
                      ack_every=4)
        self.addCleanup(cms.close)
        self.server(cms)
        self.assertTrue(mgmt_run.wait_for(lambda: [r for r in cms.records if r["cmd_id"] == 1793], 15))
        cms.push(kor_peers.STA_CMS_SHOULD_UPDATE_PACKAGE, b"")
        self.assertTrue(mgmt_run.wait_for(lambda: [n for n, _ in self.root.journal() if n == "reboot"], 40),
                        self.sh.output()[-3000:])
        with open(self.root.path("/kyx/cms_config.ini")) as f:
            self.assertEqual(f.read(), "CMS_PACKAGE_NAME=Fall\nCMS_PACKAGE_TYPE=0\nCMS_PACKAGE_ID=77\n")
        return cms

    def test_a_scenario_package_installs_and_plays(self):
        sample = os.path.join(SRC, "tools", "sample", "Scenario", "Sample")
        with open(os.path.join(sample, "Zone0", "photo1.jpg"), "rb") as f:
            photo = f.read()
        files = {
            "Fall/mv210.xml": b'<?xml version="1.0" encoding="UTF-8"?>\n<PlaylistInfo version="1.5" zone="1" '
                              b'rotation="0" resolution="1280x720">\n  <Layout name="Zone0" x="0" y="0" '
                              b'width="1280" height="720" FtpURL=""/>\n</PlaylistInfo>\n',
            "Fall/zone0/content.xml": b'<?xml version="1.0" encoding="UTF-8"?>\n<ContentList zonetype="VorP">\n'
                                      b'  <Content id="1" type="video" url="clip.mp4" PlayTime="2"/>\n'
                                      b'  <Content id="2" type="photo" url="photo1.jpg" PlayTime="2" transition="1"/>\n'
                                      b'</ContentList>\n',
            "Fall/Zone0/clip.mp4": b"BOXMEDIA seconds=2\n" + os.urandom(3 << 20),
            "Fall/Zone0/photo1.jpg": photo,
            "Fall/Zone0/empty.txt": b"",
            "Fall/Zone0/block.bin": os.urandom(131072),
        }
        self.install(2, files)
        for rel, data in files.items():
            with open(self.root.path("/opt/Scenario/download/" + rel), "rb") as f:
                self.assertEqual(f.read(), data, rel)

        # The box starts again, as at boot: the new package plays, and the
        # server hears its name.
        self.sh.stop()
        self.showdeck.commands.clear()
        self.sh.start(settle=0.3)
        again = FakeCms()
        self.addCleanup(again.close)
        self.server(again)
        self.q42.send(boxpeer.encode("state", KeyVal=TRY))
        self.assertTrue(mgmt_run.wait_for(lambda: any(c["cmdtype"] == 5 for c in self.showdeck.commands), 15),
                        self.sh.output()[-3000:])
        self.q42.send(boxpeer.encode("state", KeyVal=PLAY))
        played = lambda: [args[1] for args in stagehand_run.player_commands(self.root) if args and args[0] == "FILE"]
        self.assertTrue(mgmt_run.wait_for(lambda: "/opt/Scenario/download/Fall/Zone0/clip.mp4" in played(), 15),
                        played())
        playing = lambda: [r["fields"] for r in again.records if r["cmd_id"] == 1793
                           and r["fields"]["cur_status"] == PLAYING]
        self.assertTrue(mgmt_run.wait_for(playing, 15), [r["fields"]["cur_status"] for r in again.records
                                                         if r["cmd_id"] == 1793])
        r = playing()[0]
        self.assertEqual((text(r["playing_package_name"]), r["playing_package_unique_id"]), ("Fall", 77))

    def test_a_loop_video_package_installs(self):
        loops = {"a.mp4": b"BOXMEDIA seconds=1\n" + os.urandom(5000), "b.mp4": b"BOXMEDIA seconds=1\n"}
        self.install(0, loops)
        for rel, data in loops.items():
            with open(self.root.path("/opt/Loop_Video/" + rel), "rb") as f:
                self.assertEqual(f.read(), data)
        self.assertFalse(os.path.exists(self.root.path("/opt/Scenario")))

    def test_a_schedule_package_installs(self):
        schedule = {"Schedule/PowerSet.txt": b"0800-2000\n", "Schedule/Schedule1.log": b"0000 2359 S1\n",
                    "Scenario/S1/mv210.xml": b"<PlaylistInfo/>\n", "Loop_Video/c.mp4": b"BOXMEDIA seconds=1\n"}
        self.install(3, schedule)
        for rel, data in schedule.items():
            with open(self.root.path("/opt/" + rel), "rb") as f:
                self.assertEqual(f.read(), data, rel)

    def test_an_unresolvable_server_shows_dns_err(self):
        for cfg, value in ((CFG_START, ""), (CFG_CMS_IP, "no.such.host.invalid"), (CFG_CMS_PORT, "4000"),
                           (CFG_END, "")):
            self.q42.send(boxpeer.encode("state", KeyVal=CONFIG, cmdtype=cfg, vp3=value.encode()))
        texts = lambda: [text(c["page_name"]) for c in self.showdeck.commands if c["cmdtype"] == 28]
        self.assertTrue(mgmt_run.wait_for(lambda: "DNS ERR" in texts(), 15), (texts(), self.sh.output()[-2000:]))


_running = stagehand_run.running_args


if __name__ == "__main__":
    unittest.main()
