"""The idle mgmt_bridge takes next to no processor time: with nothing on its
play-report queue it waits between polls instead of spinning."""
import os
import sys
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SRC = os.environ["BOX_SOURCE_DIR"]
sys.path[:0] = [HERE, os.path.join(SRC, "tools", "tests")]
import netns  # noqa: E402

netns.enter()

import boxpeer  # noqa: E402
import cms_codec as cc  # noqa: E402
import mgmt_run  # noqa: E402
from mgmt_peers import FakeAgent  # noqa: E402


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    # utime and stime, the 14th and 15th fields of the line.
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


class Idle(unittest.TestCase):
    def test_an_idle_bridge_uses_under_1_percent_of_a_core(self):
        with boxpeer.Root() as root, FakeAgent() as fake:
            b = mgmt_run.Program(root, "mgmt_bridge", [])
            self.addCleanup(b.kill)
            self.assertIsNotNone(fake.wait_request(cc.CMD["REPORT_STATUS"], 5))
            before = cpu_seconds(b.proc.pid)
            t0 = time.monotonic()
            time.sleep(30)
            used = cpu_seconds(b.proc.pid) - before
            self.assertLess(used / (time.monotonic() - t0), 0.01, used)
            self.assertEqual(b.stop(), 0)


if __name__ == "__main__":
    unittest.main()
