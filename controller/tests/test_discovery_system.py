"""Box discovery as the controller carries it, run by the probe program in a
box root inside a network namespace of the test's own: a peer written from
the discovery tables stands for the other boxes on eth0's network, and a
queue peer reads the discovery result queue (80). The 50 ms polls run on a
fast box clock, so a 30-second listening period takes a second."""
import os
import socket
import struct
import subprocess
import sys
import threading
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.environ["BOX_SOURCE_DIR"], "tools", "tests"))
sys.path.insert(0, HERE)
import boxpeer  # noqa: E402
import discovery_peer  # noqa: E402
import stagehand_run  # noqa: E402

PROBE = os.path.join(os.environ["BOX_TEST_BIN"], "carried_probe")
SPEED = 30.0
PERIOD = 30.0 / SPEED  # one listening period, real seconds
CMD_BACKTO_MENU, CMD_ADD_CAM_IP = 7, 18


def setUpModule():
    discovery_peer.isolate()


class ResultQueue:
    """Reads queue 80 while the probe runs (its sends wait when it is full)."""

    def __init__(self, root):
        self.q = root.queue(80)
        self.got = []
        self.stop = threading.Event()
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def _run(self):
        while not self.stop.is_set():
            m = self.q.recv(timeout=0.05)
            if m is not None:
                d = boxpeer.decode("content", m[1])
                self.got.append((d["cmdtype"], boxpeer.cstr(d["page_name"]), d))

    def commands(self):
        """(code, name) of everything read once the queue has stayed empty a while."""
        time.sleep(0.3)
        self.stop.set()
        self.thread.join(5)
        return [(c, n) for c, n, _ in self.got]


class Discovery(unittest.TestCase):
    def setUp(self):
        self.root = boxpeer.Root()
        self.addCleanup(self.root.close)
        stagehand_run.write_clock(self.root, "/tmp/clock", time.time(), SPEED)

    def run_probe(self, *routines, plan=(), spread=0.0):
        """Runs the routines in one probe process while the peer answers each
        announcement with its entry of `plan`; (output, announcements, queue 80)."""
        peer = discovery_peer.Peer(plan, spread)
        results = ResultQueue(self.root)
        try:
            out = subprocess.run([PROBE, *routines], env=self.root.env(BOX_CLOCK_FILE="/tmp/clock"),
                                 stdout=subprocess.PIPE, stderr=subprocess.STDOUT, universal_newlines=True,
                                 timeout=120).stdout
        finally:
            time.sleep(0.1)
            peer.close()
        return out, peer.announcements, results.commands()

    def test_the_announcement_as_the_peer_receives_it(self):
        for has_address, address in ((True, b"10.0.0.5"), (False, b"")):
            discovery_peer.set_box_address(has_address)
            try:
                out, got, _ = self.run_probe("send")
            finally:
                discovery_peer.set_box_address(True)
            self.assertIn("fun_box_Send returned 0", out)
            self.assertEqual(len(got), 1, out)
            data, _, dest = got[0]
            self.assertEqual(dest, "255.255.255.255")
            self.assertEqual(len(data), 888)
            a = discovery_peer.decode_announcement(data)
            self.assertEqual((a["sync"], a["size"], a["cmd_id"], a["c_id"], a["answer_port"]),
                             (b"kOrV", 888, 0xA002, 0x1001, 15000))
            self.assertEqual(a["address"], address + bytes(64 - len(address)))
            self.assertEqual(a["rest"], bytes(888 - 84), "zeros elsewhere")
            self.assertIn("sizeof header sendinfo is 888", out)
            self.assertIn("End of BoxSend", out)

    def test_listening_periods(self):
        A, B, C = discovery_peer.answer(b"A"), discovery_peer.answer(b"B"), discovery_peer.answer(b"C")
        long1, long2 = b"ABCDEFGHIJKLMNOPQRxyz", b"ABCDEFGHIJKLMNOPQRzz"
        no_zero = b"N" * 700
        cases = [
            ("A, B, A", [(A, "group"), (B, "direct"), (A, "group")],
             [(CMD_ADD_CAM_IP, b"A"), (CMD_ADD_CAM_IP, b"B"), (CMD_BACKTO_MENU, b"A")]),
            ("no answer", [], [(CMD_BACKTO_MENU, b"")]),
            ("names of 18 characters or more", [(discovery_peer.answer(long1), "group"),
                                               (discovery_peer.answer(long2), "direct")],
             [(CMD_ADD_CAM_IP, long1[:18]), (CMD_BACKTO_MENU, long2)]),
            ("a 20-byte answer has no name", [(C, "group"), (bytes(20), "direct")],
             [(CMD_ADD_CAM_IP, b"C"), (CMD_BACKTO_MENU, b"C")]),
            ("700 bytes without a zero byte", [(no_zero, "direct")],
             [(CMD_ADD_CAM_IP, b"N" * 18), (CMD_BACKTO_MENU, b"N" * 255)]),
        ]
        for what, answers, want in cases:
            out, got, commands = self.run_probe("listen", plan=[answers])
            self.assertEqual(len(got), 1, what)
            self.assertEqual(commands, want, what)
            self.assertIn("600th count has passed", out, what)
            if what.startswith("a 20-byte"):
                self.assertIn("The message from multicast server has 20 bytes: no name, skipped", out)

    def test_three_full_periods_stay_within_the_table(self):
        plan = [[(discovery_peer.answer(b"p%d-%03d" % (p, i)), "group" if i % 2 else "direct") for i in range(600)]
                for p in range(3)]
        out, got, commands = self.run_probe("listen", "listen", "listen", "records", "result", "records", "names",
                                            plan=plan, spread=PERIOD * 0.5)
        self.assertEqual(len(got), 3)
        periods, current = [], []
        for code, name in commands:
            if code == CMD_BACKTO_MENU and len(periods) < 3:
                periods.append(current)
                current = []
            else:
                current.append(name)
        self.assertEqual(len(periods), 3, commands[-5:])
        counted = [len(p) for p in periods]
        self.assertGreater(sum(counted), 1275, counted)
        self.assertIn("records 1275", out, "held to the table")
        # Every period writes its names from the table's first entry, so the
        # table holds the last period's names, then what an earlier, longer
        # period left beyond them; the result reports that table again (a
        # period under load may count a few answers fewer than were sent),
        # then nothing is left.
        table = []
        for names in periods:
            table[:len(names)] = names
        self.assertEqual(current, table)
        self.assertIn("fun_listen_result returned 0", out)
        self.assertEqual(out.count("records 0"), 1)
        last = table[-1].decode()
        self.assertTrue(out.rstrip().endswith("name %d %s" % (len(table) - 1, last)), out[-200:])

    def test_a_taken_port_still_ends_the_period(self):
        taken = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        taken.bind(("0.0.0.0", 15000))
        try:
            out, got, commands = self.run_probe("listen")
        finally:
            taken.close()
        self.assertIn("Binding datagram socket error", out)
        self.assertEqual(got, [], "no announcement without a listener")
        self.assertEqual(commands, [(CMD_BACKTO_MENU, b"")])

    def test_the_result_reports_a_period_again(self):
        A, B = discovery_peer.answer(b"A"), discovery_peer.answer(b"B")
        out, _, commands = self.run_probe("listen", "records", "result", "records",
                                          plan=[[(A, "group"), (B, "group"), (B, "direct")]])
        self.assertEqual(commands, [(CMD_ADD_CAM_IP, b"A"), (CMD_ADD_CAM_IP, b"B"), (CMD_BACKTO_MENU, b"B"),
                                    (CMD_ADD_CAM_IP, b"A"), (CMD_ADD_CAM_IP, b"B")])
        self.assertLess(out.index("records 3"), out.index("records 0"))
        self.assertIn("fun_listen_result returned 0", out)


if __name__ == "__main__":
    unittest.main()
