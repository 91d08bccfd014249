"""camcue against a UDP peer on the control port, in a network namespace of
the test's own: what it sends, what it prints, how it ends."""
import os
import socket
import struct
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import netns  # noqa: E402

CAMCUE = os.path.join(os.environ.get("BOX_BUILD_BIN", ""), "camcue")
USAGE = "camcue comm_port cmd[0,1] (0:stop stream, 1:start stream)\n"


class Camcue(unittest.TestCase):
    def setUp(self):
        self.peer = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.peer.bind(("127.0.0.1", 14000))
        self.peer.settimeout(0.3)

    def tearDown(self):
        self.peer.close()

    def received(self):
        got = []
        while True:
            try:
                got.append(self.peer.recv(2048))
            except socket.timeout:
                return got

    def test_edge_cases(self):
        # args, datagram code sent (None: nothing), output, exit status
        cases = [
            (["14000", "1"], 0, "", 0),
            (["14000", "0"], 1, "", 0),
            (["14000", "x"], 1, "", 0),          # not a number: 0, a stop
            (["14000", "2"], None, "Wrong cmd 2\n", 2),
            (["14000", "-1"], None, "Wrong cmd -1\n", 2),
            (["14000"], None, USAGE, 2),
            (["14000", "1", "extra"], None, USAGE, 2),
            ([], None, USAGE, 2),
            (["0", "1"], None, "Send to port 0 command 1 Fail\n", 1),
            (["65536", "0"], None, "Send to port 65536 command 0 Fail\n", 1),
        ]
        for args, code, said, status in cases:
            with self.subTest(args=args):
                proc = subprocess.run([CAMCUE] + args, stdout=subprocess.PIPE, timeout=10)
                got = self.received()
                self.assertEqual(proc.stdout.decode(), said)
                self.assertEqual(proc.returncode, status)
                if code is None:
                    self.assertEqual(got, [])
                    continue
                self.assertEqual(len(got), 1)
                d = got[0]
                self.assertEqual(len(d), 560)
                self.assertEqual(struct.unpack_from("<II", d, 0), (1, code))
                self.assertEqual(d[8:], bytes(552))

    def test_a_send_that_fails(self):
        # In a namespace whose loopback is down, the datagram cannot go out.
        proc = subprocess.run(["unshare", "-n", CAMCUE, "14000", "1"], stdout=subprocess.PIPE, timeout=10)
        self.assertEqual(proc.stdout.decode(), "Send to port 14000 command 1 Fail\n")
        self.assertEqual(proc.returncode, 1)


if __name__ == "__main__":
    netns.enter()
    unittest.main()
