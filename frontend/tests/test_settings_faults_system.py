"""The settings files as the real showdeck (alone, and beside the real
stagehand) reads and saves them when they are not as the box wrote them:
a config.ini without an output resolution, a refused duplicate line, the
live-stream login file that no menu save may touch."""
import os
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.environ["BOX_SOURCE_DIR"], "tools", "tests"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import netns  # noqa: E402

# The management programs that stagehand starts bind fixed loopback ports.
netns.enter()

import boxpeer  # noqa: E402
from test_showdeck_system import Box, C, CONFIG, NETWORK_DHCP, TRY  # noqa: E402

CFG_OUTPUT_MODE, CFG_BOX_LOCATION = 13, 18
NETWORK_SERVER = "CMS_IP=10.1.1.1\nCMS_PORT=8080\nLAN_DHCP=1\n"


def items(messages, cfg):
    return [m for m in messages if m[0] == CONFIG and m[1] == cfg]


def config_lines(b):
    with open(b.root.path("/kyx/config.ini")) as f:
        return f.read().splitlines()


class Settings(unittest.TestCase):
    def box(self, **kw):
        b = Box(self, **kw)
        self.addCleanup(b.close)
        return b

    def test_without_a_resolution_the_mode_sent_is_the_mode_saved(self):
        for config in ("", "BOX_LOCATION=Hall\n"):
            with self.subTest(config=config):
                b = self.box(config=config)
                got = b.ready()
                self.assertEqual([m[2] for m in items(got, CFG_OUTPUT_MODE)], [1], got)
                # A save writes the factory resolution; the items sent after it
                # carry the same mode.
                b.send(C["LOCATION"], page_name=b"Hall 2")
                after = b.messages(quiet=1.5)
                self.assertIn("OUTPORT_RESOLUTION=1024x768", config_lines(b))
                self.assertEqual([m[2] for m in items(after, CFG_OUTPUT_MODE)], [1], after)
                # FontSize stays unset: the overlay text gets the screen's size.
                self.assertTrue(b.alive())

    def test_a_refused_device_name_falls_back_to_what_the_file_gave(self):
        config = "OUTPORT_RESOLUTION=720p\nBOX_LOCATION=First\nBOX_LOCATION=Sec\x01ond\n"
        b = self.box(config=config)
        got = b.ready()
        self.assertEqual([m[4] for m in items(got, CFG_BOX_LOCATION)], ["First"])
        b.send(C["LOCATION"], page_name=b"Bad\x02name")
        after = b.messages(quiet=1.5)
        self.assertEqual([m[4] for m in items(after, CFG_BOX_LOCATION)], ["First"], after)
        lines = config_lines(b)
        self.assertIn("BOX_LOCATION=First", lines)
        self.assertFalse([l for l in lines if any(ord(c) < 32 for c in l)], lines)
        self.assertIn("BOX_LOCATION holds a control character", b.output())

    def test_beside_stagehand(self):
        # The management link runs, so stagehand hands the output mode and
        # the device name to mgmt_bridge as its arguments.
        b = self.box(config="BOX_LOCATION=First\nBOX_LOCATION=Sec\x01ond\n", network=NETWORK_SERVER)
        rtsp = b.root.path("/kyx/rtsp.ini")
        with open(rtsp, "w") as f:
            f.write("RTSP_DEFAULT_USER=cam\nRTSP_DEFAULT_PASSWD=s3cret\n")
        os.chmod(rtsp, 0o600)
        b.start("stagehand")
        time.sleep(0.3)
        b.start("showdeck")

        def bridges():
            # The real bridge leaves no journal: its arguments from /proc.
            return [boxpeer.arguments(pid) for pid in boxpeer.running(b.root, "mgmt_bridge")]
        self.assertTrue(boxpeer.wait_for(lambda: bridges(), 20), b.output("stagehand")[-3000:])
        self.assertEqual(bridges()[-1], ["V105_130815", "1", "First"])
        bridge_pids = boxpeer.running(b.root, "mgmt_bridge")

        # A refused device name keeps "First": the link is not restarted.
        b.send(C["LOCATION"], page_name=b"Bad\x02name")
        self.assertTrue(boxpeer.wait_for(lambda: b.output("stagehand").count("BOX_LOCATION --> (First)") >= 2, 10),
                        b.output("stagehand")[-3000:])
        time.sleep(1.0)
        self.assertEqual(boxpeer.running(b.root, "mgmt_bridge"), bridge_pids, bridges())
        self.assertIn("BOX_LOCATION=First", config_lines(b))
        # The menus' saves replace config.ini; the live-stream login stays.
        self.assertNotIn("RTSP", "\n".join(config_lines(b)))
        with open(rtsp) as f:
            self.assertEqual(f.read(), "RTSP_DEFAULT_USER=cam\nRTSP_DEFAULT_PASSWD=s3cret\n")
        self.assertEqual(os.stat(rtsp).st_mode & 0o777, 0o600)
        self.assertTrue(b.alive("showdeck") and b.alive("stagehand"))


if __name__ == "__main__":
    unittest.main()
