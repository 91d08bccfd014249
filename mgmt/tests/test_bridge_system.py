"""The real mgmt_bridge and mgmt_agent in a box root, in network and mount
namespaces of their own, against the fake management server: what the
status reports carry, when they go, and what showdeck is told. The queue
peer plays stagehand (play reports on queue 100) and showdeck (queue 41)."""
import calendar
import ctypes
import errno
import os
import subprocess
import sys
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SRC = os.environ["BOX_SOURCE_DIR"]
sys.path[:0] = [HERE, os.path.join(SRC, "tools", "tests"), os.path.join(SRC, "camwire", "tests"),
                os.path.join(SRC, "controller", "tests")]
import netns  # noqa: E402

netns.enter(mounts=True)

import boxpeer  # noqa: E402
import cms_codec as cc  # noqa: E402
import mgmt_run  # noqa: E402
import stagehand_run  # noqa: E402
from kor_peers import FakeCms  # noqa: E402
from mgmt_peers import FakeAgent  # noqa: E402

PLAY_MODE, MENU_MODE, POWER_OFF, PLAY_FILE, CONTENT_SWITCH, PLAY_FILE_END = 1, 2, 3, 4, 5, 6
STANDBY, PLAYING, MOVING, PLAY_END = 17, 18, 21, 22
CMS_TXTINFO = 28
OUTPUTS = [17, 18, 19, 20, 1, 2, 3, 4, 34, 33]  # output manners 0 to 9
ALL_ONES = 0xFFFFFFFF


def text(b):
    return cc.cstr(b).decode("latin-1")


def systemtime(t):
    g = time.gmtime(t)
    return [g.tm_year, g.tm_mon, (g.tm_wday + 1) % 7, g.tm_mday, g.tm_hour, g.tm_min, g.tm_sec, 0]


class BridgeCase(unittest.TestCase):
    def make_root(self, *create_args):
        self.root = boxpeer.Root(*create_args)
        self.addCleanup(self.root.close)
        self.q41 = self.root.queue(41)
        self.q100 = self.root.queue(100)

    def linked(self, *create_args, **cms_args):
        """A root, the fake server and the real agent connected to it."""
        self.make_root(*create_args)
        self.cms = FakeCms(**cms_args)
        self.addCleanup(self.cms.close)
        self.agent = mgmt_run.Program(self.root, "mgmt_agent", ["-ip", "127.0.0.1", "-port", self.cms.port])
        self.addCleanup(self.agent.kill)
        self.assertIsNotNone(self.agent.wait_line("\tconnec to CMS Server Success", 10), self.agent.output())

    def bridge(self, *args, speed=None):
        env = {}
        if speed:
            stagehand_run.write_clock(self.root, "/tmp/clock", time.time(), speed)
            env["BOX_CLOCK_FILE"] = "/tmp/clock"
        b = mgmt_run.Program(self.root, "mgmt_bridge", args, env)
        self.addCleanup(b.kill)
        return b

    def reports(self):
        return [r["fields"] for r in self.cms.records if r["cmd_id"] == 1793]

    def next_report(self, start, timeout=10.0):
        """The first report from index `start` on, or None."""
        if not mgmt_run.wait_for(lambda: len(self.reports()) > start, timeout):
            return None
        return self.reports()[start]

    def play(self, kind, name="", t_start=0, t_end=0):
        self.q100.send(boxpeer.encode("playback", KeyVal=0, cmdtype=kind, filename=name.encode(),
                                      **{"t_start.time": t_start, "t_end.time": t_end}))

    def link_texts(self, timeout=5.0, count=1):
        """The page names of the next `count` content commands (all must be
        link texts)."""
        out = []
        while len(out) < count:
            m = self.q41.recv(timeout)
            if m is None:
                break
            c = boxpeer.decode("content", m[1])
            self.assertEqual(c["cmdtype"], CMS_TXTINFO)
            out.append(text(c["page_name"]))
        return out


class Arguments(BridgeCase):
    def test_arguments_as_the_server_sees_them(self):
        self.linked()
        cases = [((), "MV210", 100000000, 18),
                 (("V1.2.3", "12", "Hall"), "Hall", 123, 0),
                 (("V1", "1", "L" * 40), "L" * 32, 1, 18)]
        cases += [(("V7", str(m), "Shop"), "Shop", 7, OUTPUTS[m]) for m in range(10)]
        for args, name, fw, output in cases:
            n = len(self.reports())
            b = self.bridge(*args)
            r = self.next_report(n)
            self.assertIsNotNone(r, b.output())
            self.assertEqual((r["device_name"].rstrip(b"\0").decode(), r["firmware_ver"], r["video_output_type"]),
                             (name, fw, [output, 0, 0, 0]), args)
            self.assertEqual(b.stop(), 0)


class ReportFields(BridgeCase):
    def test_reports_follow_what_plays(self):
        self.linked()
        b = self.bridge("V2", "1", "Hall", speed=4)
        # The first periodic report goes at once.
        r = self.next_report(0)
        self.assertEqual((r["cur_status"], text(r["playing_file_name"]), text(r["playing_package_name"])),
                         (STANDBY, "NOT_Available", "NOT_Available"))
        self.assertEqual(self.link_texts(), ["Online"])
        self.assertEqual(r["mac_addr"], netns.eth0_mac_bytes() + b"\0\0")
        self.assertEqual(r["ip4_address"], netns.eth0_addr_network_order())
        self.assertEqual((r["device_type"], r["playing_package_ver"], r["playing_package_unique_id"]),
                         (2002, 3, ALL_ONES))
        self.assertEqual(r["device_time2"], [0] * 8)
        self.assertLessEqual(abs(calendar.timegm(tuple(r["device_time"][i] for i in (0, 1, 3, 4, 5, 6)) + (0, 0, 0))
                                 - time.time()), 120)

        # A file playing: the next periodic report names it, 15 box seconds
        # after the first.
        t0 = time.monotonic()
        self.play(PLAY_FILE, "/opt/Scenario/x/Zone1/a.mp4")
        r = self.next_report(1, 10)
        self.assertGreater(time.monotonic() - t0, 3.0)
        self.assertEqual((r["cur_status"], text(r["playing_file_name"]), text(r["playing_package_name"]),
                          r["playing_package_unique_id"]), (PLAYING, "a.mp4", "", ALL_ONES))
        self.assertEqual(r["playing_relative_path"], bytes(64))
        self.assertEqual(self.link_texts(), ["Online"])

        # The end of a file is reported at once, with both times.
        start, end = 1356998400, 1356998460 + 86400 * 40
        n = len(self.reports())
        self.play(PLAY_FILE_END, "/opt/Scenario/x/Zone12/b.jpg", start, end)
        r = self.next_report(n, 1)
        self.assertEqual((r["cur_status"], text(r["playing_file_name"]), text(r["playing_relative_path"]),
                          r["playing_package_name"]), (PLAY_END, "b.jpg", "Zone12/", bytes(64)))
        self.assertEqual((r["device_time"], r["device_time2"]), (systemtime(end), systemtime(start)))
        self.assertEqual(self.link_texts(), ["Online"])

        # Kinds 0 and 7 at once.
        n = len(self.reports())
        self.play(0)
        self.play(7)
        self.assertTrue(mgmt_run.wait_for(lambda: len(self.reports()) >= n + 2, 1))
        self.assertEqual([x["cur_status"] for x in self.reports()[n:]], [STANDBY, STANDBY])
        self.assertEqual(self.link_texts(count=2), ["Online", "Online"])

        # The menu: standby at the next periodic report.
        n = len(self.reports())
        self.play(MENU_MODE)
        r = self.next_report(n, 6)
        self.assertEqual((r["cur_status"], text(r["playing_file_name"]), text(r["playing_package_name"])),
                         (STANDBY, "NOT_Available", "NOT_Available"))

        # At most one periodic report per 15 box seconds (3.75 s here).
        n = len(self.cms.records)
        self.assertTrue(mgmt_run.wait_for(
            lambda: len([r for r in self.cms.records[n:] if r["cmd_id"] == 1793]) >= 3, 15))
        times = [r["t"] for r in self.cms.records[n:] if r["cmd_id"] == 1793]
        for gap in mgmt_run.intervals(times):
            self.assertGreater(gap, 3.7, times)

        # After a content switch no end of file is reported.
        self.play(CONTENT_SWITCH)
        time.sleep(0.5)
        n = len(self.reports())
        self.play(PLAY_FILE_END, "/opt/Scenario/x/Zone1/c.mp4", start, end)
        time.sleep(1)
        self.assertEqual([x["cur_status"] for x in self.reports()[n:]], [])
        self.assertEqual(b.stop(), 0)

    def test_an_interface_without_an_address(self):
        self.linked()
        netns.drop_eth0_address()
        self.addCleanup(netns.restore_eth0_address)
        self.bridge()
        self.assertEqual(self.next_report(0)["ip4_address"], ALL_ONES)
        n = len(self.reports())
        self.play(PLAY_FILE_END, "/opt/x/b.jpg", 1, 2)
        self.assertEqual(self.next_report(n)["ip4_address"], ALL_ONES)


class LinkText(BridgeCase):
    def test_a_refused_report_shows_offline(self):
        self.linked(errors={1793: 0xF0001234})
        self.bridge()
        self.assertEqual(self.link_texts(), ["Offline"])
        self.assertEqual(len(self.reports()), 1)

    def test_without_an_agent_offline_at_once(self):
        self.make_root()
        t0 = time.monotonic()
        b = self.bridge()
        self.assertEqual(self.link_texts(timeout=2), ["Offline"])
        self.assertLess(time.monotonic() - t0, 1.0)
        # The line is printed beside the text sent, not before it.
        line = "Recv Msg REP failed. errno(%d)." % errno.ECONNREFUSED
        self.assertTrue(boxpeer.wait_for(lambda: line in b.output(), 2), b.output())


class FreeSpace(BridgeCase):
    def test_storage_not_mounted(self):
        self.linked("--unmounted")
        self.bridge()
        r = self.next_report(0)
        self.assertEqual((r["left_space_low"], r["left_space_high"]), (0, 0))

    def test_the_free_space_of_the_storage(self):
        self.linked()
        dev = self.root.path("/devices/mmcblk0p1")
        subprocess.run(["mount", "-t", "tmpfs", "-o", "size=8m", "tmpfs", dev], check=True)
        self.addCleanup(subprocess.run, ["umount", "-l", dev])
        with open(os.path.join(dev, "filler"), "wb") as f:
            f.write(b"\1" * (3 << 20))
        vfs = os.statvfs(self.root.path("/opt"))
        self.bridge()
        r = self.next_report(0)
        self.assertEqual(r["left_space_low"] + (r["left_space_high"] << 32), vfs.f_bavail * vfs.f_frsize)
        self.assertLess(r["left_space_low"], 6 << 20)


class Serials(BridgeCase):
    def test_requests_are_numbered_from_1(self):
        self.make_root()
        fake = FakeAgent()
        self.addCleanup(fake.close)
        self.bridge()
        self.assertIsNotNone(fake.wait_request(cc.CMD["REPORT_STATUS"], 5))
        self.play(0)
        self.play(7)
        self.assertTrue(mgmt_run.wait_for(lambda: len(fake.all_requests()) >= 3))
        self.assertEqual([r["cmd_serial"] for r in fake.all_requests()], [1, 2, 3])


_libc = ctypes.CDLL(None, use_errno=True)


class Exit(BridgeCase):
    def test_usr1_with_the_content_queue_full(self):
        self.make_root()
        fake = FakeAgent()
        self.addCleanup(fake.close)
        # Nobody reads queue 41: fill it.
        msg = ctypes.create_string_buffer(8 + 560)
        while _libc.msgsnd(self.q41.qid, msg, 560, 0o4000) == 0:
            pass
        b = self.bridge()
        self.assertIsNotNone(fake.wait_request(cc.CMD["REPORT_STATUS"], 5))
        time.sleep(0.3)  # the link text now waits for room
        t0 = time.monotonic()
        b.signal()
        self.assertEqual(b.wait(2), 0)
        self.assertLess(time.monotonic() - t0, 1.0)
        self.assertIn("Get Signal USR1", b.output())

    def test_usr1_during_a_report_the_server_delays(self):
        self.linked(delays={1793: 30})
        b = self.bridge()
        self.assertTrue(mgmt_run.wait_for(lambda: self.cms.delayed, 5))
        t0 = time.monotonic()
        b.signal()
        self.assertEqual(b.wait(2), 0)
        self.assertLess(time.monotonic() - t0, 1.0)
        self.assertTrue(mgmt_run.udp_port_free(cc.REPLY_PORT) and mgmt_run.udp_port_free(cc.STATUS_PORT))


if __name__ == "__main__":
    unittest.main()
