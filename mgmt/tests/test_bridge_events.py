"""The real mgmt_bridge's status thread in a box root, in network and mount
namespaces of its own: a fake agent pushes status blocks and answers the
requests they lead to; the queue peer plays showdeck (queue 41) and, where
stagehand is not started, stagehand (queue 42)."""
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
from mgmt_peers import FakeAgent  # noqa: E402

STA = cc.STA
CMD = cc.CMD
CMD_Msg_Media, CMS_TXTINFO, CMD_BOX_LOCATION_CHANGE, CMD_CLR_MSG_MEDIA, CMD_CMS_FW_UPGRADE = 4, 28, 31, 32, 29
DOWNLOAD, REMOVE = 10, 11
LOOP_VIDEOs, SCENARIO_VIDEOs, SCHEDULE_FILES, FIRMWARE_FILEs = 1, 2, 3, 4
OK = {"success": True, "vs_error": cc.VS_OK}
SERVER_TIME = 1356998400  # 2013-01-01 00:00:00 UTC


def text(b):
    return cc.cstr(b).decode("latin-1")


class EventCase(unittest.TestCase):
    def setUp(self):
        self.table = {}
        self.root = boxpeer.Root()
        self.addCleanup(self.root.close)
        self.q41 = self.root.queue(41)
        self.q42 = self.root.queue(42)
        self.agent = FakeAgent(self.table)
        self.addCleanup(self.agent.close)

    def bridge(self, *args):
        b = mgmt_run.Program(self.root, "mgmt_bridge", args)
        self.addCleanup(b.kill)
        # Its first periodic report: the status thread runs by then.
        self.assertIsNotNone(self.agent.wait_request(CMD["REPORT_STATUS"], 5), b.output())
        self.content(quiet=0.3)
        return b

    def content(self, timeout=3.0, quiet=None):
        """The content commands that came within `timeout` (or until `quiet`
        seconds pass without one), decoded; link texts included."""
        out = []
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            m = self.q41.recv(timeout=quiet if quiet is not None else max(0.0, end - time.monotonic()))
            if m is None:
                break
            out.append(boxpeer.decode("content", m[1]))
        return out

    def states(self, timeout=3.0):
        out = []
        while True:
            m = self.q42.recv(timeout=timeout)
            if m is None:
                return out
            out.append(boxpeer.decode("state", m[1]))
            timeout = 0.3

    def requests(self, cmd):
        return [r for r in self.agent.all_requests() if r["cmd"] == cmd]

    def journal(self, name):
        return [args for n, args in self.root.journal() if n == name]


class TimeSync(EventCase):
    def test_the_clock_follows_the_server_in_the_zone_set(self):
        cases = [("OPTION_TIMEZONE=25\n", SERVER_TIME, "201301010800.01"),
                 ("OPTION_TIMEZONE=1\n", SERVER_TIME, "201212311300.01"),
                 ("OPTION_TIMEZONE=40\n", SERVER_TIME, "201212311200.01"),
                 ("OPTION_TIMEZONE=-3\n", SERVER_TIME, "201212311200.01"),
                 ("OPTION_TIMEZONE=14\n", SERVER_TIME - 1, "201301010000.00"),
                 (None, SERVER_TIME, "201301010800.01"),
                 ("BOX_LOCATION=x\n", SERVER_TIME, "201301010800.01"),
                 ("OPTION_TIMEZONE=25\n", 0, None)]
        for config, t, clock in cases:
            if config is None:
                if os.path.exists(self.root.path("/kyx/config.ini")):
                    os.unlink(self.root.path("/kyx/config.ini"))
            else:
                mgmt_run.write(self.root, "/kyx/config.ini", config)
            self.table[CMD["GET_SERVER_TIME"]] = dict(OK, time=t, timezone=-480)
            # The real clockset sets the clock chip, then the system date.
            before = len(self.journal("date"))
            n = len(self.agent.all_requests())
            b = self.bridge()
            self.agent.push(STA["CMS_CONNECTED"])
            got = self.agent.wait_request(CMD["GET_SERVER_TIME"], 5, start=n)
            self.assertIsNotNone(got, b.output())
            # The link-up report comes first.
            codes = [r["cmd"] for r in self.agent.all_requests()[n:]]
            self.assertEqual(codes[-2:], [CMD["REPORT_STATUS"], CMD["GET_SERVER_TIME"]], config)
            if clock:
                self.assertTrue(mgmt_run.wait_for(lambda: len(self.journal("date")) > before, 5), b.output())
                self.assertEqual(self.journal("date")[-1], [clock], config)
                self.assertIsNotNone(b.wait_line("===== clockset %s =====" % clock, 5))
            else:
                self.assertIsNotNone(b.wait_line("get server time success", 5))
                time.sleep(0.3)
                self.assertEqual(len(self.journal("date")), before)
            self.assertEqual(b.stop(), 0)

    def test_the_link_up_report(self):
        self.bridge("V5", "1", "Hall")
        n = len(self.agent.all_requests())
        netns.drop_eth0_address()
        self.addCleanup(netns.restore_eth0_address)
        self.agent.push(STA["CMS_CONNECTED"])
        req = self.agent.wait_request(CMD["REPORT_STATUS"], 5, start=n)[1]
        self.assertEqual((req["cur_status"], text(req["playing_package_name"]), req["playing_package_unique_id"],
                          text(req["playing_file_name"]), req["playing_package_ver"], req["ip4_address"]),
                         (17, "Not Available!", 12345, "STANDBY", 3, 0))
        self.assertEqual((text(req["device_name"]), req["firmware_ver"], req["video_output_type"][0]), ("Hall", 5, 18))
        # No link text after it.
        self.assertEqual([c for c in self.content(quiet=0.5) if c["cmdtype"] == CMS_TXTINFO], [])


class Showdeck(EventCase):
    def test_ticker_texts(self):
        for manner, width, y in ((1, 1024, 688), (5, 1280, 640), (12, 640, 400)):
            b = self.bridge("V1", str(manner), "Hall")
            self.agent.push(STA["SET_SIMP_TEXT_OVERLAY"], text=b"Sale today", type=3, speed=9, playTimes=2)
            c = self.content()[0]
            self.assertEqual((c["cmdtype"], c["x"], c["y"], c["width"], c["height"], c["speed"], c["direction"],
                              c["bg"], c["fg"], text(c["filename"])),
                             (CMD_Msg_Media, 0, y, width, 80, 4, 0, 0xFF010101, 0xFFFF0101, "/opt/"), manner)
            with open(self.root.path("/opt/Message_0.txt"), "rb") as f:
                self.assertEqual(f.read(), b"Sale today".ljust(200, b"\0"))
            self.assertEqual(b.stop(), 0)

        self.bridge()
        self.agent.push(STA["SET_SIMP_TEXT_OVERLAY"], text=b"x" * 300, type=258)
        self.assertEqual(self.content()[0]["cmdtype"], CMD_Msg_Media)
        with open(self.root.path("/opt/Message_0.txt"), "rb") as f:
            self.assertEqual(f.read(), b"x" * 200)
        self.agent.push(STA["SET_SIMP_TEXT_OVERLAY"], text=b"")
        c = self.content()[0]
        self.assertEqual((c["cmdtype"], text(c["page_name"])), (CMD_CLR_MSG_MEDIA, "CLEAN TICKER"))

    def test_the_device_name(self):
        self.bridge()
        self.agent.push(STA["SET_DEVICE_NAME"], device_name=b"Hall A")
        c = self.content()[0]
        self.assertEqual((c["cmdtype"], cc.cstr(c["page_name"])), (CMD_BOX_LOCATION_CHANGE, b"Hall\x80A"))
        n = len(self.agent.all_requests())
        self.root.queue(100).send(boxpeer.encode("playback", KeyVal=0, cmdtype=0))
        req = self.agent.wait_request(CMD["REPORT_STATUS"], 5, start=n)[1]
        self.assertEqual(cc.cstr(req["device_name"]), b"Hall\x80A")
        # 32 bytes with no end: all 32.
        self.agent.push(STA["SET_DEVICE_NAME"], device_name=b"N" * 33)
        c = [c for c in self.content() if c["cmdtype"] == CMD_BOX_LOCATION_CHANGE][0]
        self.assertEqual(cc.cstr(c["page_name"]), b"N" * 32)

    def test_connect_failures(self):
        self.bridge()
        self.agent.push(STA["CONNECT_CMS_FAIL"], type=1)
        self.agent.push(STA["CONNECT_CMS_FAIL"], type=7)
        self.assertEqual([(c["cmdtype"], text(c["page_name"])) for c in self.content(quiet=0.5)],
                         [(CMS_TXTINFO, "DNS ERR"), (CMS_TXTINFO, "Offline")])


class Stagehand(EventCase):
    def test_remove_all_reboot_and_logged_only_codes(self):
        b = self.bridge()
        self.agent.push(STA["REMOVE_ALL_CONTENT"])
        s = self.states()
        self.assertEqual([(x["KeyVal"], x["cmdtype"]) for x in s], [(REMOVE, 0)])
        for code in (103, 108, 114, 500):
            self.agent.push(code)
        self.assertIsNotNone(b.wait_line("CMS_STA_XXXX(500)", 5))
        self.assertIn("CMS_IPC_STA_SET_OVERLAY", b.output())
        self.assertEqual(self.states(0.3), [])
        self.assertEqual([c for c in self.content(quiet=0.3) if c["cmdtype"] != CMS_TXTINFO], [])
        self.agent.push(STA["SHOULD_REBOOT"])
        self.assertTrue(mgmt_run.wait_for(lambda: self.journal("reboot"), 5))
        names = [n for n, _ in self.root.journal() if n in ("sync", "reboot")]
        self.assertEqual(names[-4:], ["sync", "sync", "sync", "reboot"])

    def test_twenty_blocks_during_an_exchange_are_handled_in_order(self):
        # A package offer whose information takes a while: the blocks wait.
        self.table[CMD["GET_PKG_INFO"]] = dict(OK, package_type=9)
        b = self.bridge()
        self.agent.delay = 1.0
        self.agent.push(STA["SHOULD_UPDATE_PKG"])
        for i in range(20):
            self.agent.push(STA["SET_DEVICE_NAME"], device_name=b"Name%02d" % i)
        names = [cc.cstr(c["page_name"]) for c in self.content(timeout=6) if c["cmdtype"] == CMD_BOX_LOCATION_CHANGE]
        self.assertEqual(names, [b"Name%02d" % i for i in range(20)], b.output()[-2000:])


def pkg_info(**kw):
    d = dict(OK, package_name=b"Spring", package_id=4711, package_type=2, package_ver=7, package_size=1000,
             package_file_count=2)
    d.update(kw)
    return d


class Offers(EventCase):
    def start_reply(self, task):
        return lambda req: dict(OK, download_task_id=task)

    def test_package_offers(self):
        self.table[CMD["START_DOWNLOAD_PACKAGE"]] = self.start_reply(31)
        b = self.bridge()
        mgmt_run.write(self.root, "/opt/download/old.txt", "old")
        cases = [("larger than the free space", pkg_info(package_size=1 << 60)),
                 ("of size 0", pkg_info(package_size=0)),
                 ("of an unknown type", pkg_info(package_type=9))]
        for what, info in cases:
            self.table[CMD["GET_PKG_INFO"]] = info
            n = len(self.agent.all_requests())
            self.agent.push(STA["SHOULD_UPDATE_PKG"])
            self.assertIsNotNone(self.agent.wait_request(CMD["GET_PKG_INFO"], 5, start=n), what)
            time.sleep(0.3)
            self.assertEqual(self.requests(CMD["START_DOWNLOAD_PACKAGE"]), [], what)
            self.assertTrue(os.path.exists(self.root.path("/opt/download/old.txt")), what)

        self.table[CMD["GET_PKG_INFO"]] = pkg_info()
        self.agent.push(STA["SHOULD_UPDATE_PKG"])
        got = self.agent.wait_request(CMD["START_DOWNLOAD_PACKAGE"], 5)
        self.assertIsNotNone(got, b.output())
        req = got[1]
        self.assertEqual((text(req["package_name"]), req["package_id"], text(req["download_folder"])),
                         ("Spring", 4711, "/opt/download"))
        self.assertEqual(os.listdir(self.root.path("/opt/download")), [])

        # While it runs, a new offer is refused: it would empty the folder.
        mgmt_run.write(self.root, "/opt/download/part.bin", "part")
        self.table[CMD["GET_FIRMWARE_INFO"]] = dict(OK, file_path_in_server=b"UpdateFile-MV210-V3", len=100)
        for code in (STA["SHOULD_UPDATE_PKG"], STA["SHOULD_UPDATE_FIRMWARE"]):
            self.agent.push(code)
        self.assertIsNotNone(b.wait_line("The firmware refused: download task 31 is still running", 5), b.output())
        self.assertIn("The package refused: download task 31 is still running", b.output())
        self.assertEqual(len(self.requests(CMD["START_DOWNLOAD_PACKAGE"])), 1)
        self.assertEqual(os.listdir(self.root.path("/opt/download")), ["part.bin"])

        # A failure of another task changes nothing; the task's own empties
        # the folder.
        self.agent.push(STA["DOWNLOAD_PKG_FAIL"], download_task_id=30)
        self.assertIsNotNone(b.wait_line("CMS_IPC_STA_DOWNLOAD_PKG_FAIL of task 30 ignored", 5))
        self.assertTrue(os.path.exists(self.root.path("/opt/download/part.bin")))
        self.agent.push(STA["DOWNLOAD_PKG_FAIL"], download_task_id=31)
        self.assertTrue(mgmt_run.wait_for(lambda: not os.path.exists(self.root.path("/opt/download")), 5))

    def test_a_refused_start_keeps_no_pending_kind(self):
        self.table[CMD["GET_PKG_INFO"]] = pkg_info(package_type=3)  # a schedule
        self.table[CMD["START_DOWNLOAD_PACKAGE"]] = dict(success=False, vs_error=0xF0001111, download_task_id=0)
        b = self.bridge()
        self.agent.push(STA["SHOULD_UPDATE_PKG"])
        self.assertIsNotNone(b.wait_line("Start Download PKG fail", 5))
        self.agent.push(STA["DOWNLOAD_PKG_FINISH"], download_task_id=0)
        self.assertIsNotNone(b.wait_line("CMS_IPC_STA_DOWNLOAD_PKG_FINISH of task 0 ignored", 5))
        self.assertEqual(self.states(0.5), [])
        self.assertFalse(os.path.exists(self.root.path("/kyx/cms_config.ini")))

    def test_firmware_offers(self):
        self.table[CMD["GET_FIRMWARE_INFO"]] = dict(OK, file_path_in_server=b"fw/UpdateFile-MV210-V3", len=0, crc=7)
        self.table[CMD["START_DOWNLOAD_FIRMWARE"]] = self.start_reply(41)
        b = self.bridge()
        self.agent.push(STA["SHOULD_UPDATE_FIRMWARE"])
        self.assertIsNotNone(b.wait_line("Selected FIRMWARE SIZE = 0", 5))
        self.assertEqual(self.requests(CMD["START_DOWNLOAD_FIRMWARE"]), [])
        self.table[CMD["GET_FIRMWARE_INFO"]] = dict(OK, file_path_in_server=b"fw/UpdateFile-MV210-V3", len=1234,
                                                    crc=0xCAFE)
        self.agent.push(STA["SHOULD_UPDATE_FIRMWARE"])
        req = self.agent.wait_request(CMD["START_DOWNLOAD_FIRMWARE"], 5)[1]
        self.assertEqual((text(req["file_path_in_server"]), req["len"], req["offset"], text(req["download_folder"])),
                         ("fw/UpdateFile-MV210-V3", 1234, 0, "/opt/download"))


class DownloadEnds(EventCase):
    """With the real stagehand reading the state queue."""

    def stagehand(self):
        sh = stagehand_run.Stagehand(self.root)
        sh.start(settle=0.3)
        self.addCleanup(sh.stop)
        return sh

    def offer(self, b, kind_type, task):
        self.table[CMD["GET_PKG_INFO"]] = pkg_info(package_type=kind_type, package_name=b"Autumn", package_id=99)
        self.table[CMD["START_DOWNLOAD_PACKAGE"]] = lambda req: dict(OK, download_task_id=task)
        self.agent.push(STA["SHOULD_UPDATE_PKG"])
        self.assertIsNotNone(b.wait_line("Downloading PKG now.....", 5), b.output())

    def test_a_finished_scenario_is_recorded_and_installed(self):
        sh = self.stagehand()
        b = self.bridge()
        self.offer(b, 2, 51)
        mgmt_run.write(self.root, "/opt/download/Autumn/mv210.xml", "<scenario/>\n")
        self.agent.push(STA["DOWNLOAD_PKG_FINISH"], download_task_id=52)
        self.assertIsNotNone(b.wait_line("CMS_IPC_STA_DOWNLOAD_PKG_FINISH of task 52 ignored", 5))
        self.agent.push(STA["DOWNLOAD_PKG_FINISH"], download_task_id=51)
        self.assertTrue(mgmt_run.wait_for(lambda: self.journal("reboot"), 15), sh.output()[-2000:])
        with open(self.root.path("/kyx/cms_config.ini")) as f:
            self.assertEqual(f.read(), "CMS_PACKAGE_NAME=Autumn\nCMS_PACKAGE_TYPE=0\nCMS_PACKAGE_ID=99\n")
        self.assertTrue(os.path.exists(self.root.path("/opt/Scenario/download/Autumn/mv210.xml")))
        self.assertIn("Ready to Change download Contents", sh.output())

    def test_remove_all_content(self):
        sh = self.stagehand()
        self.bridge()
        self.agent.push(STA["REMOVE_ALL_CONTENT"])
        self.assertTrue(mgmt_run.wait_for(lambda: os.listdir(self.root.path("/opt/Scenario")) == [], 15),
                        sh.output()[-2000:])
        self.assertFalse(os.path.exists(self.root.path("/opt/Loop_Video")))
        self.assertFalse(os.path.exists(self.root.path("/opt/Schedule")))

    def test_a_finished_firmware_goes_to_showdeck(self):
        sh = self.stagehand()
        self.table[CMD["GET_FIRMWARE_INFO"]] = dict(OK, file_path_in_server=b"UpdateFile-MV210-V3", len=5, crc=0xAB)
        self.table[CMD["START_DOWNLOAD_FIRMWARE"]] = lambda req: dict(OK, download_task_id=61)
        b = self.bridge()
        self.agent.push(STA["SHOULD_UPDATE_FIRMWARE"])
        self.assertIsNotNone(b.wait_line("Downloading Firmware Now....", 5))
        mgmt_run.write(self.root, "/opt/download/UpdateFile-MV210-V3", "image")
        self.agent.push(STA["DOWNLOAD_FIRMWARE_FINISH"], download_task_id=61, crc=0xAB, file_size=5,
                        fw_fullpath=b"/opt/download/UpdateFile-MV210-V3")
        codes = []
        end = time.monotonic() + 10
        while CMD_CMS_FW_UPGRADE not in codes and time.monotonic() < end:
            codes += [c["cmdtype"] for c in self.content(timeout=1)]
        self.assertIn(CMD_CMS_FW_UPGRADE, codes, sh.output()[-2000:])


if __name__ == "__main__":
    unittest.main()
