"""The real mgmt_agent's options, in a network namespace of its own: the
server port, the connect time-out and the server name, as the attempts and
status blocks they lead to show them."""
import os
import socket
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SRC = os.environ["BOX_SOURCE_DIR"]
sys.path[:0] = [HERE, os.path.join(SRC, "tools", "tests"), os.path.join(SRC, "camwire", "tests")]
import netns  # noqa: E402

netns.enter()

import boxpeer  # noqa: E402
import cms_codec as cc  # noqa: E402
import mgmt_run  # noqa: E402
from kor_peers import FakeCms  # noqa: E402
from mgmt_peers import FakeBridge  # noqa: E402

ATTEMPT = "\t Try Connect..."
FAILED = "\tconnec to CMS Server Failed."


class Options(unittest.TestCase):
    def setUp(self):
        self.root = boxpeer.Root()
        self.addCleanup(self.root.close)
        self.b = FakeBridge()
        self.addCleanup(self.b.close)

    def agent(self, *args):
        a = mgmt_run.Program(self.root, "mgmt_agent", args)
        self.addCleanup(a.kill)
        return a

    def assert_every_5_s(self, times):
        gaps = mgmt_run.intervals(times)
        self.assertTrue(gaps)
        for g in gaps:
            self.assertGreater(g, 4.5, gaps)
            self.assertLess(g, 5.5, gaps)

    def test_without_a_port_every_attempt_fails_and_is_tried_again(self):
        a = self.agent("-ip", "127.0.0.1")
        self.assertIsNotNone(a.wait_line(ATTEMPT, 15, count=3), a.output())
        self.assert_every_5_s(a.times_of(ATTEMPT))
        self.assertIn("Invalid Command Port Range : 0", a.output())
        self.assertEqual(self.b.codes(), [])

    def test_a_port_out_of_range_is_refused(self):
        a = self.agent("-ip", "127.0.0.1", "-port", "70000")
        self.assertIsNotNone(a.wait_line("Invalid Command Port Range : 0", 5), a.output())
        self.assertIn("Port 70000 is not in 1 to 65535: port 0", a.output())
        # Not 70000 cut to 16 bits (4464).
        self.assertIn("Reconnect Thread Start. IP=127.0.0.1 port=0", a.output())

    def test_an_option_without_its_value_ends_it(self):
        for opt, line in [("-so", "Invalid Argument of -so"), ("-ip", "Invalid Argument of -ip"),
                          ("-port", "Invalid Argument of -port"), ("-fw_ver", "Invalid Argument of -fw_ver"),
                          ("-dev_type", "Invalid Argument of -dev_type"),
                          ("-conn_timeout", "Invalid Argument of -conn_timeout")]:
            a = self.agent("-ip", "127.0.0.1", opt)
            self.assertEqual(a.wait(5), 0, opt)
            self.assertIn(line, a.output())
            self.assertNotIn("Reconnect Thread Start", a.output())

    def test_connect_time_out_0_is_10_s(self):
        # A listener whose accept queue is full: the connect hangs.
        lst = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.addCleanup(lst.close)
        lst.bind(("127.0.0.1", 0))
        lst.listen(0)
        fillers = []
        for _ in range(3):
            s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            s.setblocking(False)
            s.connect_ex(lst.getsockname())
            fillers.append(s)
            self.addCleanup(s.close)
        a = self.agent("-ip", "127.0.0.1", "-port", lst.getsockname()[1], "-conn_timeout", "0")
        self.assertIsNotNone(a.wait_line(FAILED, 15), a.output())
        took = a.times_of(FAILED)[0] - a.times_of(ATTEMPT)[0]
        self.assertGreater(took, 9.8)
        self.assertLess(took, 11.0)
        self.assertIn("\tConnect time-out 10 s", a.output())

    def test_connect_time_out_above_100_is_100(self):
        a = self.agent("-ip", "127.0.0.1", "-port", "4000", "-conn_timeout", "500")
        self.assertIsNotNone(a.wait_line("\tConnect time-out 100 s", 5), a.output())
        self.assertIn("Connect time-out 500 above 100 s: 100 s", a.output())

    def test_a_server_that_does_not_resolve(self):
        for args in ([], ["-ip", "no.such.host.invalid"]):
            n = self.b.count()
            a = self.agent("-port", "4000", *args)
            self.assertIsNotNone(self.b.wait_status(cc.STA["CONNECT_CMS_FAIL"], 15, start=n + 2), args)
            blocks = [(t, blk) for t, blk in self.b.status.snapshot()[n:]]
            self.assertEqual({blk["sta_type"] for _, blk in blocks}, {cc.STA["CONNECT_CMS_FAIL"]})
            self.assertEqual({blk["type"] for _, blk in blocks}, {1})
            self.assert_every_5_s([t for t, _ in blocks])
            self.assertEqual(a.stop(), 1)

    def test_a_host_name_that_resolves(self):
        cms = FakeCms()
        self.addCleanup(cms.close)
        a = self.agent("-ip", "localhost", "-port", cms.port)
        self.assertIsNotNone(self.b.wait_status(cc.STA["CMS_CONNECTED"], 10), a.output())
        self.assertIn("\tDNS Success. localhost->127.0.0.1", a.output())


if __name__ == "__main__":
    unittest.main()
