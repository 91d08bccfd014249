"""The real mgmt_agent in a box root, in a network namespace of its own (the
loopback ports are the fixed ones): the fake management server on one side,
a fake bridge on the other. What it answers, what it drops, how it logs in,
stays connected and ends."""
import os
import socket
import sys
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SRC = os.environ["BOX_SOURCE_DIR"]
sys.path[:0] = [HERE, os.path.join(SRC, "tools", "tests"), os.path.join(SRC, "camwire", "tests"),
                os.path.join(SRC, "controller", "tests")]
import netns  # noqa: E402

netns.enter()

import boxpeer  # noqa: E402
import cms_codec as cc  # noqa: E402
import mgmt_run  # noqa: E402
from kor_peers import FakeCms, closed_port, wait_closed  # noqa: E402
from mgmt_peers import FakeBridge  # noqa: E402


class AgentCase(unittest.TestCase):
    def setUp(self):
        self.root = boxpeer.Root()
        self.addCleanup(self.root.close)

    def agent(self, *args):
        a = mgmt_run.Program(self.root, "mgmt_agent", args)
        self.addCleanup(a.kill)
        # Requests are served once the dispatcher waits.
        self.assertIsNotNone(a.wait_line("Waiting Recv Message Queue Cmd...", 5), a.output())
        return a

    def bridge(self):
        b = FakeBridge()
        self.addCleanup(b.close)
        return b

    def cms(self, **kw):
        c = FakeCms(**kw)
        self.addCleanup(c.close)
        return c


class LinkDown(AgentCase):
    def test_every_code_gets_its_reply(self):
        b = self.bridge()
        a = self.agent("-so", "libcamwire.so", "-ip", "127.0.0.1", "-port", closed_port())
        zero_time = {"time": 0, "millitm": 0, "timezone": 0, "dstflag": 0}
        for code in range(3, 12):
            rep = b.request(code)
            self.assertIsNotNone(rep, code)
            self.assertEqual((rep["cmd"], rep["cmd_result"], rep["success"], rep["vs_error"]),
                             (code, cc.RESULT_OK, False, cc.VS_NOT_CONNECTED), code)
            if code in (5, 6, 8, 9):
                self.assertEqual(rep["download_task_id"], 0)
            if code == 11:
                self.assertEqual({k: rep[k] for k in zero_time}, zero_time)
            # Nothing but success and the result word in the record.
            self.assertEqual(rep["raw"][8:], bytes(len(rep["raw"]) - 8), code)
        for code in (1, 2):
            rep = b.request(code)
            self.assertEqual((rep["cmd"], rep["cmd_result"]), (code, cc.RESULT_UNSUPPORT_CMD))
            self.assertEqual(rep["raw"], bytes(288))
        b.send(77)
        self.assertIsNone(b.reply(timeout=1.0))
        self.assertIn("Unknow REP Type(77)", a.output())
        self.assertEqual(b.request(3)["cmd"], 3)

    def test_malformed_and_foreign_datagrams_are_dropped(self):
        b = self.bridge()
        a = self.agent("-ip", "127.0.0.1", "-port", closed_port())
        good = cc.encode_cmd(3, 50)
        b.send_raw(good[:100])
        b.send_raw(good + b"\0")
        b.send_raw(cc.encode_cmd(3, 51, msg_type=2))
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as stranger:
            stranger.bind(("127.0.0.1", 0))
            stranger.sendto(cc.encode_cmd(3, 52), ("127.0.0.1", cc.AGENT_PORT))
            self.assertIsNotNone(a.wait_line("Dropped a block from 127.0.0.1:%d" % stranger.getsockname()[1]))
        b.send(3, serial=53)
        rep = b.reply()
        self.assertEqual(rep["cmd_serial"], 53, "only the good request is answered")
        out = a.output()
        self.assertIn("Dropped a datagram of 100 bytes", out)
        self.assertIn("Dropped a datagram of 953 bytes", out)
        self.assertIn("Dropped a block of msg_type 2", out)


class LinkUp(AgentCase):
    def test_registration_connection_and_exit(self):
        cms = self.cms()
        b = self.bridge()
        a = self.agent("-so", "libcamwire.so", "-ip", "127.0.0.1", "-port", cms.port)
        self.assertIsNotNone(b.wait_status(cc.STA["CMS_CONNECTED"]), a.output())
        regs = cms.registrations
        self.assertEqual([r["login_type"] for r in regs], [0, 3])
        for r in regs:
            self.assertEqual(r["mac"], netns.eth0_mac_bytes() + b"\0\0")
            self.assertEqual((r["device_type"], r["firmware_ver"]), (2002, 0))
        self.assertEqual(b.codes(), [cc.STA["CMS_CONNECTED"]])
        self.assertIn("MacAddress: 205e102030", a.output())

        for code in (1, 2, 9):
            rep = b.request(code)
            self.assertEqual((rep["cmd"], rep["cmd_result"]), (code, cc.RESULT_UNSUPPORT_CMD))
            self.assertEqual(rep["raw"], bytes(288))

        a.signal()
        self.assertEqual(a.wait(5), 1)
        self.assertIsNotNone(b.wait_status(cc.STA["CMS_DISCONNECTED"], 1))
        self.assertEqual(b.codes(), [cc.STA["CMS_CONNECTED"], cc.STA["CMS_DISCONNECTED"]])
        self.assertTrue(wait_closed(cms))
        self.assertTrue(mgmt_run.udp_port_free(cc.AGENT_PORT))

    def test_a_refused_login_is_tried_again_every_5_s_and_tells_nothing(self):
        cms = self.cms(fault="login_error")
        b = self.bridge()
        a = self.agent("-ip", "127.0.0.1", "-port", cms.port)
        self.assertIsNotNone(a.wait_line("\t Try Connect...", 15, count=3), a.output())
        gaps = mgmt_run.intervals(a.times_of("\t Try Connect..."))
        for g in gaps:
            self.assertGreater(g, 4.5, gaps)
            self.assertLess(g, 5.5, gaps)
        self.assertTrue(mgmt_run.wait_for(lambda: len(cms.registrations) >= 3))
        self.assertEqual(b.codes(), [])

    def test_usr1_during_a_silent_login(self):
        cms = self.cms(fault="silence")
        b = self.bridge()
        a = self.agent("-ip", "127.0.0.1", "-port", cms.port)
        self.assertTrue(mgmt_run.wait_for(lambda: len(cms.connections) >= 1))
        time.sleep(0.3)
        t0 = time.monotonic()
        a.signal()
        self.assertEqual(a.wait(2), 1)
        self.assertLess(time.monotonic() - t0, 0.5)
        self.assertIn("Detect USR1... Force stopping connecting", a.output())
        self.assertTrue(wait_closed(cms, 1))
        self.assertEqual(b.codes(), [])

    def test_a_taken_request_port_ends_it(self):
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
            s.bind(("127.0.0.1", cc.AGENT_PORT))
            a = mgmt_run.Program(self.root, "mgmt_agent", ["-ip", "127.0.0.1", "-port", "4000"])
            self.assertEqual(a.wait(5), 255)
        self.assertIn("Bind rep socket failed", a.output())


class EndToEnd(AgentCase):
    def test_stagehand_starts_the_agent_with_the_server_settings(self):
        import stagehand_run  # noqa: E402
        CONFIG, CFG_CMS_IP, CFG_CMS_PORT, CFG_START, CFG_END = 3, 10, 17, 20, 21
        first, second = self.cms(), self.cms()
        b = self.bridge()
        sh = stagehand_run.Stagehand(self.root)
        sh.start(settle=0.3)
        self.addCleanup(sh.stop)
        q42 = self.root.queue(42)

        def settings(*items):
            for cfg, text in items:
                q42.send(boxpeer.encode("state", KeyVal=CONFIG, cmdtype=cfg, vp3=text.encode()))

        settings((CFG_START, ""), (CFG_CMS_IP, "127.0.0.1"), (CFG_CMS_PORT, str(first.port)), (CFG_END, ""))
        self.assertIsNotNone(b.wait_status(cc.STA["CMS_CONNECTED"], 15), sh.output())
        self.assertEqual(len(first.registrations), 2)

        n = b.count()
        settings((CFG_START, ""), (CFG_CMS_PORT, str(second.port)), (CFG_END, ""))
        self.assertIsNotNone(b.wait_status(cc.STA["CMS_DISCONNECTED"], 15, start=n))
        self.assertIsNotNone(b.wait_status(cc.STA["CMS_CONNECTED"], 15, start=n), sh.output())
        self.assertEqual(len(second.registrations), 2)
        self.assertTrue(wait_closed(first))

        sh.stop()
        root_dir = self.root.dir
        self.root.close()
        self.assertEqual(_processes_of_root(root_dir), [])


def _processes_of_root(root_dir):
    mark = ("BOX_ROOT=" + root_dir).encode()
    out = []
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            with open("/proc/%s/environ" % pid, "rb") as f:
                if mark in f.read().split(b"\0"):
                    out.append(int(pid))
        except OSError:
            pass
    return out


if __name__ == "__main__":
    unittest.main()
