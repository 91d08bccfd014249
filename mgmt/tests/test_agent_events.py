"""The real mgmt_agent's server-event handlers, in a network namespace of its
own: the fake management server pushes its orders on the status connection
and drops the link; a fake bridge receives the status blocks they become."""
import os
import sys
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SRC = os.environ["BOX_SOURCE_DIR"]
sys.path[:0] = [HERE, os.path.join(SRC, "tools", "tests"), os.path.join(SRC, "camwire", "tests")]
import netns  # noqa: E402

netns.enter()

import boxpeer  # noqa: E402
import cms_codec as cc  # noqa: E402
import kor_peers  # noqa: E402
import mgmt_run  # noqa: E402
from kor_peers import FakeCms  # noqa: E402
from mgmt_peers import FakeBridge  # noqa: E402

STA = cc.STA
CONNECTED, DISCONNECTED = STA["CMS_CONNECTED"], STA["CMS_DISCONNECTED"]


class Events(unittest.TestCase):
    def setUp(self):
        self.root = boxpeer.Root()
        self.addCleanup(self.root.close)
        self.cms = FakeCms()
        self.addCleanup(self.cms.close)

    def agent(self, bridge=True):
        self.b = None
        if bridge:
            self.b = FakeBridge()
            self.addCleanup(self.b.close)
        self.a = mgmt_run.Program(self.root, "mgmt_agent", ["-ip", "127.0.0.1", "-port", self.cms.port])
        self.addCleanup(self.a.kill)
        self.assertIsNotNone(self.a.wait_line("\tconnec to CMS Server Success", 10), self.a.output())
        if bridge:
            self.assertIsNotNone(self.b.wait_status(CONNECTED, 5))

    def pushed(self, sta_type, payload=b"", code=None, timeout=3.0):
        """Pushes a message; the next status block at the bridge (of `code`
        when given), or None."""
        n = self.b.count()
        self.cms.push(sta_type, payload)
        if code is None:
            return self.b.status.wait(lambda it: True, timeout, start=n)
        got = self.b.wait_status(code, timeout, start=n)
        return got[1] if got else None

    def quiet(self, seconds=0.5):
        n = self.b.count()
        time.sleep(seconds)
        return self.b.codes()[n:]

    def test_orders_become_status_blocks(self):
        self.agent()
        for sta_type, code in ((kor_peers.STA_CMS_SHOULD_UPDATE_PACKAGE, STA["SHOULD_UPDATE_PKG"]),
                               (kor_peers.STA_CMS_SHOULD_UPDATE_FIRMWARE, STA["SHOULD_UPDATE_FIRMWARE"]),
                               (kor_peers.STA_CMS_SHOULD_TIME_SYNC, STA["SHOULD_TIME_SYNC"])):
            self.assertIsNotNone(self.pushed(sta_type, code=code), hex(sta_type))
        # A type the agent does not know is only logged.
        self.cms.push(0x10EEE, b"")
        self.assertIsNotNone(self.a.wait_line("STA: 0x10eee", 3))
        self.assertEqual(self.quiet(), [])

    def test_overlay_texts(self):
        self.agent()
        for otype in (3, 4, 256, 258):
            blk = self.pushed(kor_peers.STA_CMS_SET_OVERLAY_INFO, kor_peers.overlay_info(otype, 3, b"Sale", speed=0x10007,
                                                                           play_times=3),
                              code=STA["SET_SIMP_TEXT_OVERLAY"])
            self.assertIsNotNone(blk, otype)
            self.assertEqual((cc.cstr(blk["text"]), blk["type"], blk["speed"], blk["playTimes"]),
                             (b"Sale", otype, 7, 3), otype)
        for otype, dtype in ((2, 3), (3, 0), (0, 3)):
            self.cms.push(kor_peers.STA_CMS_SET_OVERLAY_INFO, kor_peers.overlay_info(otype, dtype, b"no"))
        self.assertEqual(self.quiet(), [])
        self.assertIn("\t Unsupport Overlay. Overlay Type:2, Data Type: 3", self.a.output())

        blk = self.pushed(kor_peers.STA_CMS_SET_OVERLAY_INFO, kor_peers.overlay_info(3, 3, b"y" * 50000),
                          code=STA["SET_SIMP_TEXT_OVERLAY"])
        self.assertEqual(cc.cstr(blk["text"]), b"y" * 32768)
        # A datasize past what came: only what came.
        blk = self.pushed(kor_peers.STA_CMS_SET_OVERLAY_INFO, kor_peers.overlay_info(3, 3, b"short", datasize=9000),
                          code=STA["SET_SIMP_TEXT_OVERLAY"])
        self.assertEqual(cc.cstr(blk["text"]), b"short")
        # A message shorter than its record is dropped.
        self.cms.push(kor_peers.STA_CMS_SET_OVERLAY_INFO, kor_peers.overlay_info(3, 3, b"")[:60])
        self.assertEqual(self.quiet(), [])
        self.assertIn("shorter than its record", self.a.output())

    def test_device_names(self):
        self.agent()
        blk = self.pushed(kor_peers.STA_CMS_SET_DEVICE_NAME, kor_peers.device_name("Hall A"), code=STA["SET_DEVICE_NAME"])
        self.assertEqual(cc.cstr(blk["device_name"]), b"Hall A")
        blk = self.pushed(kor_peers.STA_CMS_SET_DEVICE_NAME, kor_peers.device_name(b"Z" * 32), code=STA["SET_DEVICE_NAME"])
        self.assertEqual(blk["device_name"], b"Z" * 32 + b"\0")

    def test_remove_all_only_for_this_box(self):
        self.agent()
        self.cms.push(kor_peers.STA_CMS_REQUEST_REMOVE_ALL_CONTENT, kor_peers.remove_all(b"\x02\x00\x5e\x10\x20\x31"))
        self.assertEqual(self.quiet(), [])
        self.assertIn("\tMacAddress unmatch!!", self.a.output())
        blk = self.pushed(kor_peers.STA_CMS_REQUEST_REMOVE_ALL_CONTENT, kor_peers.remove_all(netns.eth0_mac_bytes()),
                          code=STA["REMOVE_ALL_CONTENT"])
        self.assertEqual(blk["reserved"], bytes(128))

    def test_a_reboot_order_reboots_also_without_a_bridge(self):
        self.agent(bridge=False)
        self.cms.push(kor_peers.STA_CMS_SHOULD_REBOOT, b"")
        self.assertTrue(mgmt_run.wait_for(lambda: [n for n, _ in self.root.journal() if n == "reboot"], 5),
                        self.a.output())
        names = [n for n, _ in self.root.journal() if n in ("sync", "reboot")]
        self.assertEqual(names, ["sync", "sync", "sync", "reboot"])

    def test_a_dropped_link_is_made_again(self):
        self.agent()
        n = self.b.count()
        self.cms.drop_links()
        self.assertIsNotNone(self.b.wait_status(CONNECTED, 10, start=n), self.a.output())
        self.assertEqual(self.b.codes()[n:], [DISCONNECTED, CONNECTED])
        self.assertEqual([r["login_type"] for r in self.cms.registrations], [0, 3, 0, 3])
        self.assertIn("STA_WILL_DISCONNECT", self.a.output())

    def test_a_server_that_refuses_for_a_while(self):
        self.agent()
        n = self.b.count()
        t0 = time.monotonic()
        self.cms.drop_links()
        self.cms.refuse_for(6)
        self.assertIsNotNone(self.b.wait_status(CONNECTED, 15, start=n), self.a.output())
        self.assertGreater(time.monotonic() - t0, 6)
        self.assertEqual(self.b.codes()[n:], [DISCONNECTED, CONNECTED])


if __name__ == "__main__":
    unittest.main()
