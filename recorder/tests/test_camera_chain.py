"""The whole live-camera chain with the real programs, in a network
namespace of the test's own: stagehand plays a scenario of two camera zones
from a camera list (one record with its login enciphered by OpenSSL's
Blowfish in the box's order, one plain, and a cut tail), starts one
streamtap per camera, the media player's stand-in asks each for its stream
in turn, and what reaches the player's pipe is decodable video."""
import os
import struct
import subprocess
import sys
import tempfile
import time
import unittest

SRC = os.environ["BOX_SOURCE_DIR"]
for sub in ("tools/tests", "controller/tests", "camwire/tests", "recorder/tests", "platform/tests"):
    sys.path.insert(0, os.path.join(SRC, sub))
import boxpeer  # noqa: E402
import kor_peers  # noqa: E402
import netns  # noqa: E402
import stagehand_run  # noqa: E402
import stream_media  # noqa: E402
import streamtap_run as st  # noqa: E402

TRY, PLAY = 1, 0
SPEED = 4.0
S = "/opt/Scenario/Sample"
KEY = "k3y-0f-the-list"  # 15 characters and its end within the 16-byte field


def record(name, address, port, user, password, key=""):
    rec = bytearray(b"\xa5" * 544)
    rec[28:96] = kor_peers.fixed(name, 68)
    rec[96:100] = struct.pack("<i", 1)
    rec[244:308] = kor_peers.fixed(address, 64)
    rec[308:312] = struct.pack("<i", port)
    rec[316:332] = kor_peers.fixed(key, 16)
    login = kor_peers.fixed(user, 32) + kor_peers.fixed(password, 32)
    if key:
        bf = kor_peers.BoxBlowfish(key.encode())
        login = bf.encrypt(login[:32]) + bf.encrypt(login[32:])
    rec[332:396] = login
    rec[436:444] = bytes(range(1, 9))
    return bytes(rec)


class Chain(unittest.TestCase):
    def setUp(self):
        self.root = boxpeer.Root()
        self.addCleanup(self.root.close)
        self.devices = []
        self.stagehand = None

    def tearDown(self):
        if self.stagehand:
            self.stagehand.stop()
        for d in self.devices:
            d.close()

    def camera_zone(self, list_name):
        """Zone 0 plays two camera items of the list `list_name`."""
        stagehand_run.write(self.root, S + "/zone0/content.xml",
                            '<?xml version="1.0" encoding="UTF-8"?>\n<ContentList zonetype="VorP">\n'
                            '  <Content id="1" type="ipcam" url="%s" PlayTime="3"/>\n'
                            '  <Content id="2" type="ipcam" url="%s" PlayTime="3"/>\n'
                            "</ContentList>\n" % (list_name, list_name))

    def start(self):
        stagehand_run.write_clock(self.root, "/tmp/boxclock.ini", time.time(), SPEED)
        self.stagehand = stagehand_run.Stagehand(self.root, dict(BOX_CLOCK_FILE="/tmp/boxclock.ini"))
        proc = self.stagehand.start(settle=0.3)
        self.assertIsNone(proc.poll(), self.stagehand.output())
        self.root.queue(42).send(boxpeer.encode("state", KeyVal=TRY))

    def test_two_cameras_start_with_their_logins_and_the_player_gets_video(self):
        tmp = tempfile.TemporaryDirectory(prefix="camera-chain-")
        self.addCleanup(tmp.cleanup)
        frames = stream_media.camera_frames("main_novui", tmp.name)
        # The first camera streams a clip with its trailers once it is asked
        # to; the second has nothing to send.
        a = kor_peers.FakeDevice(user="lobby-viewer", password="pw; $(reboot) 'a'",
                                 stream=stream_media.packets_of(frames),
                                 trailers=stream_media.with_trailer)
        b = kor_peers.FakeDevice(user="yard user", password="")
        self.devices += [a, b]
        cams = (record("Lobby", "127.0.0.1", a.port, a.user, a.password, key=KEY)
                + record("Yard", "127.0.0.1", b.port, b.user, b.password)
                + b"\x01" * 300)  # a cut last record
        with open(self.root.path(S + "/Zone0/cams.dat"), "wb") as f:
            f.write(cams)
        self.camera_zone("cams.dat")
        with open(self.root.path("/etc/standin.conf"), "a") as f:
            f.write("CAMERA_KEEP=/tmp/camera.kept\n")
        self.start()

        self.assertTrue(boxpeer.wait_for(lambda: len(st.pids_in_root(self.root, "streamtap")) == 2, 15),
                        self.stagehand.output()[-3000:])
        argv = sorted((st.cmdline(p) for p in st.pids_in_root(self.root, "streamtap")), key=lambda v: v[-1])
        self.assertEqual([os.path.basename(v[0]) for v in argv], [b"streamtap"] * 2)
        self.assertEqual([v[1:] for v in argv], [
            [b"127.0.0.1", str(a.port).encode(), a.user.encode(), a.password.encode(), b"0", b"/dev/123", b"14000"],
            [b"127.0.0.1", str(b.port).encode(), b.user.encode(), b"", b"0", b"/dev/123", b"14001"],
        ])
        self.assertIn("Bring Up 2 nvr_clients", self.stagehand.output())

        # The player opens the pipe: both recorders log in, each with its
        # own login.
        for dev in (a, b):
            self.assertTrue(boxpeer.wait_for(lambda: dev.logins(), 15), self.stagehand.output()[-3000:])
            login = dev.logins()[0]
            self.assertEqual((login["user"], login["password"]), (dev.user, dev.password))
        self.assertTrue(boxpeer.wait_for(lambda: self.stagehand.output().count("Login OK") >= 2, 15))

        # From the first start after the login on, the player gets the clip,
        # cleaned and patched: the same pictures as the camera's source.
        want = stream_media.expected_output(frames, tmp.name)
        kept = self.root.path("/tmp/camera.kept")
        self.assertTrue(boxpeer.wait_for(lambda: os.path.exists(kept) and os.path.getsize(kept) >= len(want), 20),
                        self.stagehand.output()[-3000:])
        time.sleep(0.5)
        with open(kept, "rb") as f:
            self.assertEqual(f.read(), want)
        source = os.path.join(tmp.name, "main_novui.h264")
        self.assertEqual(stream_media.framemd5(kept), stream_media.framemd5(source))

        out = self.stagehand.output()
        for secret in (a.password, "lobby-viewer", KEY):
            self.assertNotIn(secret, out)

    def test_a_missing_list_starts_nothing(self):
        self.camera_zone("none.dat")
        self.start()
        # The camera items still go to the player, which finds no stream.
        self.assertTrue(boxpeer.wait_for(
            lambda: [c for c in stagehand_run.player_commands(self.root) if c[0] == "FILE"], 15))
        files = [c for c in stagehand_run.player_commands(self.root) if c[0] == "FILE"]
        self.assertEqual([c[3] for c in files], ["14000", "14001"])
        self.assertIn("Bring Up -1 nvr_clients", self.stagehand.output())
        self.assertEqual(st.pids_in_root(self.root, "streamtap"), [])


if __name__ == "__main__":
    netns.enter()
    unittest.main()
