"""The real streamtap in a box root, in a network namespace of the test's own
(its ports 14000 and up and 13000 are fixed), against the fake camera: its
command line, the library it opens, logins and their failures, the status
datagrams, the control datagrams, and its end on a signal."""
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest

SRC = os.environ["BOX_SOURCE_DIR"]
for sub in ("tools/tests", "controller/tests", "camwire/tests", "recorder/tests"):
    sys.path.insert(0, os.path.join(SRC, sub))
import boxpeer  # noqa: E402
import kor_peers  # noqa: E402
import netns  # noqa: E402
import streamtap_run as st  # noqa: E402
from stream_media import camera_frames, expected_output, framemd5, packets_of, with_trailer  # noqa: E402

BIN = os.environ.get("BOX_BUILD_BIN", "")
USAGE = "streamtap ip port user_name password cam_num file_name comm_port"
PORT = 14000


class Box(unittest.TestCase):
    """A root, a status listener and the fake camera for each test."""

    def setUp(self):
        self.root = boxpeer.Root()
        self.status = st.StatusListener()
        self.taps = []
        self.devices = []

    def tearDown(self):
        for t in self.taps:
            t.stop()
        for d in self.devices:
            d.close()
        self.status.close()
        self.root.close()

    def device(self, **kw):
        d = kor_peers.FakeDevice(**kw)
        self.devices.append(d)
        return d

    def tap(self, args, speed=1.0, program=None):
        t = st.Streamtap(self.root, args, speed=speed, program=program)
        self.taps.append(t)
        return t

    def args(self, dev_port, user=kor_peers.FakeDevice.USER, password=kor_peers.FakeDevice.PASSWORD,
             out="/tmp/camera.h264", port=PORT):
        return ["127.0.0.1", dev_port, user, password, 0, out, port]


class CommandLine(Box):
    def test_wrong_count_and_arguments_too_long(self):
        long = "a" * 64
        cases = [
            (["1", "2", "3", "4", "5", "6"], USAGE, 0),
            (["1", "2", "3", "4", "5", "6", "7", "8"], USAGE, 0),
            ([], USAGE, 0),
            ([long, "1", "u", "p", "0", "/tmp/x", "0"], "the address is longer than 63 characters", 1),
            (["127.0.0.1", "1", long, "p", "0", "/tmp/x", "0"], "the user name is longer than 63 characters", 1),
            (["127.0.0.1", "1", "u", long, "0", "/tmp/x", "0"], "the password is longer than 63 characters", 1),
            (["127.0.0.1", "1", "u", "p", "0", "/tmp/" + "x" * 27, "0"],
             "the output file name is longer than 31 characters", 1),
        ]
        for args, said, status in cases:
            with self.subTest(args=args):
                t = self.tap(args)
                self.assertEqual(t.wait(), status)
                out = t.output()
                self.assertTrue(out.startswith("In nvr start!\n"), out)
                self.assertIn(said, out)
                if status == 1:
                    self.assertNotIn(long, out, "a refused argument is named, not printed")

    def test_library_missing(self):
        # The program alone, with the libraries it needs beside it but not
        # camwire, which it opens at run time by name.
        with tempfile.TemporaryDirectory(prefix="streamtap-nolib-") as d:
            os.mkdir(os.path.join(d, "bin"))
            os.mkdir(os.path.join(d, "lib"))
            shutil.copy(os.path.join(BIN, "streamtap"), os.path.join(d, "bin"))
            libs = os.path.join(os.path.dirname(BIN), "lib")
            for name in os.listdir(libs):
                if name.endswith(".so") and name != "libcamwire.so":
                    shutil.copy(os.path.join(libs, name), os.path.join(d, "lib"))
            t = self.tap(self.args(1), program=os.path.join(d, "bin", "streamtap"))
            self.assertEqual(t.wait(), 1)
            self.assertIn("Load libcamwire.so failed\n", t.output())


class Logins(Box):
    def test_login_reports_and_the_password_is_never_printed(self):
        dev = self.device()
        t = self.tap(self.args(dev.port), speed=10.0)
        self.assertIsNotNone(t.when("Login OK"), t.output())
        # The connect loop reports right after the login, the keep-alive
        # thread every 10 s of the box's clock.
        self.assertTrue(boxpeer.wait_for(lambda: len(self.status.statuses()) >= 3, 8), self.status.statuses())
        got = self.status.statuses()
        self.assertEqual({(p, s) for _, p, s in got}, {(PORT, st.LOGIN_OK)})
        gaps = [b[0] - a[0] for a, b in zip(got[1:], got[2:])]
        for g in gaps:
            self.assertGreater(g, 0.6)  # 10 box seconds = 1 s
            self.assertLess(g, 2.0)
        login = dev.logins()[0]
        self.assertEqual((login["user"], login["password"], login["super_user"]),
                         (dev.USER, dev.PASSWORD, 1))
        self.assertNotIn(dev.PASSWORD, t.output())

    def test_refused_connection_retries_after_its_pauses(self):
        # Nothing listens on the device port: "Login Fail", a status of
        # LOGIN_FAIL, 10 s, one watch and 1 s before the next attempt.
        closed = kor_peers.closed_port()
        t = self.tap(self.args(closed), speed=20.0)
        first = t.when("Login Fail", 10)
        second = t.when("Login Fail", 10, count=2)
        self.assertIsNotNone(second, t.output())
        self.assertGreater(second - first, 11 / 20.0 - 0.05)
        self.assertLess(second - first, 11 / 20.0 + 1.5)
        self.assertTrue(boxpeer.wait_for(lambda: self.status.statuses(), 5))
        self.assertEqual({s for _, _, s in self.status.statuses()}, {st.LOGIN_FAIL})
        # During the attempts a start request changes nothing.
        t.send(st.control(st.START))
        self.assertIsNotNone(t.when("Receive start_send_frame 0"))

    def test_control_datagrams(self):
        dev = self.device()
        t = self.tap(self.args(dev.port))
        self.assertIsNotNone(t.when("Login OK"), t.output())
        cases = [
            (st.control(5), "Receive Msg 5"),
            (st.control(7)[:8], "Receive Msg 7"),
            (b"\1\0\0\0\0\0\0", "a stream control datagram of 7 bytes is too short; dropped"),
            (b"", None),
            (st.control(st.STOP), "Receive stop_send_frame 1"),
        ]
        for datagram, said in cases:
            with self.subTest(datagram=datagram[:8]):
                t.send(datagram)
                if said:
                    self.assertIsNotNone(t.when(said, 5), t.output())
        # Still logged in, still reporting.
        self.assertIsNone(t.proc.poll())
        self.assertNotIn("Login Fail", t.output())

    def test_a_start_while_not_logged_in_is_dropped(self):
        # A camera that accepts the connection and never answers: the login
        # waits, the status stays CONNECTING.
        dev = self.device(fault="silence")
        t = self.tap(self.args(dev.port))
        self.assertTrue(boxpeer.wait_for(lambda: dev.connections, 5))
        t.send(st.control(st.START))
        self.assertIsNotNone(t.when("Receive start_send_frame 0"))
        time.sleep(0.3)
        self.assertEqual([c["cmd_id"] for conn in dev.connections for c in conn["commands"]], [])
        self.assertNotIn("Login OK", t.output())

    def test_control_port_taken(self):
        taken = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        taken.bind(("127.0.0.1", PORT))
        try:
            dev = self.device()
            t = self.tap(self.args(dev.port))
            self.assertIsNotNone(t.when("Bind rep socket failed"), t.output())
            self.assertIsNotNone(t.when("Login OK"), t.output())
            # It reports as usual.
            self.assertTrue(boxpeer.wait_for(lambda: self.status.statuses(), 5))
            self.assertEqual(self.status.statuses()[0][1:], (PORT, st.LOGIN_OK))
        finally:
            taken.close()


class Ending(Box):
    def test_exit_signals_during_a_connection(self):
        for sig in (signal.SIGUSR1, signal.SIGUSR2):
            with self.subTest(signal=sig):
                dev = self.device()
                t = self.tap(self.args(dev.port))
                self.assertIsNotNone(t.when("Login OK"), t.output())
                sent = time.monotonic()
                t.signal(sig)
                self.assertEqual(t.wait(), 1)
                self.assertLess(time.monotonic() - sent, 1.0)
                self.assertIn("%d Receive Signal" % t.proc.pid, t.output())
                self.assertIn("IPCamXDisconnect: Valid Handle", t.output())
                self.assertTrue(kor_peers.wait_closed(dev), "the camera's connections are closed")

    def test_exit_signal_while_the_player_has_not_opened_the_pipe(self):
        # The output is the root's pipe /dev/123 and nobody reads it: the
        # recorder waits for the reader, and still ends on a signal.
        dev = self.device()
        t = self.tap(self.args(dev.port, out="/dev/123"))
        time.sleep(0.3)
        self.assertEqual(dev.connections, [], "no login before the pipe is open")
        t.signal(signal.SIGUSR1)
        self.assertEqual(t.wait(), 1)

    def test_killall_ends_it_at_once(self):
        dev = self.device()
        t = self.tap(self.args(dev.port))
        self.assertIsNotNone(t.when("Login OK"), t.output())
        t.signal(signal.SIGTERM)
        self.assertEqual(t.wait(), -signal.SIGTERM)


class Pipe:
    """The reading end of the root's /dev/123, opened without waiting."""

    def __init__(self, root):
        self.fd = os.open(root.path("/dev/123"), os.O_RDONLY | os.O_NONBLOCK)
        self.data = b""

    def read_for(self, seconds, until=None):
        end = time.monotonic() + seconds
        while time.monotonic() < end and (until is None or len(self.data) < until):
            try:
                chunk = os.read(self.fd, 65536)
            except BlockingIOError:
                chunk = None
            if chunk:
                self.data += chunk
            else:
                time.sleep(0.01)
        return self.data

    def close(self):
        os.close(self.fd)


class Streaming(Box):
    def setUp(self):
        super().setUp()
        self.tmp = tempfile.TemporaryDirectory(prefix="streamtap-media-")
        self.addCleanup(self.tmp.cleanup)
        self.pipe = Pipe(self.root)
        self.addCleanup(self.pipe.close)

    def video_commands(self, dev):
        return dev.commands_of(100)

    def camera(self, fixture, **device):
        """A fake camera streaming a fixture's frames, and a streamtap on the
        pipe that has logged in to it and asked for video."""
        frames = camera_frames(fixture, self.tmp.name)
        dev = self.device(stream=packets_of(frames), **device)
        t = self.tap(self.args(dev.port, out="/dev/123"))
        self.assertIsNotNone(t.when("Login OK"), t.output())
        t.send(st.control(st.START))
        return frames, dev, t

    def test_frames_with_trailers_reach_the_pipe_cleaned_and_patched(self):
        frames, dev, t = self.camera("main_novui", trailers=with_trailer)
        want = expected_output(frames, self.tmp.name)
        got = self.pipe.read_for(15, until=len(want))
        self.assertEqual(len(got), len(want), t.output()[-2000:])
        self.assertEqual(got, want)
        kept = os.path.join(self.tmp.name, "kept.h264")
        with open(kept, "wb") as f:
            f.write(got)
        self.assertEqual(framemd5(kept), framemd5(os.path.join(self.tmp.name, "main_novui.h264")))
        # Stop: the camera is told to stop sending.
        t.send(st.control(st.STOP))
        self.assertTrue(boxpeer.wait_for(lambda: len(self.video_commands(dev)) >= 2, 5), dev.commands_of(100))
        self.assertEqual([c["fields"]["camera_mask"] for c in self.video_commands(dev)], [1, 0])

    def test_a_start_before_the_login_is_not_remembered(self):
        frames = camera_frames("main_novui", self.tmp.name)
        dev = self.device(stream=packets_of(frames), login_delay=1.0)
        t = self.tap(self.args(dev.port, out="/dev/123"))
        self.assertTrue(boxpeer.wait_for(lambda: dev.connections, 5))
        t.send(st.control(st.START))
        self.assertIsNotNone(t.when("Receive start_send_frame 0"))
        self.assertIsNotNone(t.when("Login OK", 10), t.output())
        self.assertEqual(self.pipe.read_for(1.0), b"")
        self.assertEqual(self.video_commands(dev), [])
        # A start now is taken.
        t.send(st.control(st.START))
        self.assertTrue(boxpeer.wait_for(lambda: self.video_commands(dev), 5))
        self.assertTrue(self.pipe.read_for(5, until=1))

    def test_a_reader_that_stops_cuts_frames_and_the_signal_still_ends_it(self):
        _, dev, t = self.camera("hd1080", stream_loop=True)
        # The pipe fills and nobody reads it: a frame waits its 2 s and is
        # cut; then frames are dropped at once until the player reads again.
        self.assertIsNotNone(t.when("the rest is cut", 15), t.output()[-2000:])
        self.assertIsNotNone(t.when("the player is not reading; frames are dropped until it reads again", 5))
        time.sleep(1.0)
        self.assertEqual(t.output().count("the rest is cut"), 1, t.output()[-2000:])
        self.pipe.read_for(3.0, until=10 << 20)
        self.assertIsNotNone(t.when("the player reads again", 5), t.output()[-2000:])
        # Stopped again, the signal still ends it at once.
        self.assertIsNotNone(t.when("the player is not reading", 15, count=2), t.output()[-2000:])
        sent = time.monotonic()
        t.signal(signal.SIGUSR1)
        self.assertEqual(t.wait(10), 1)
        self.assertLess(time.monotonic() - sent, 1.0)
        self.assertTrue(kor_peers.wait_closed(dev))

    def test_a_lost_link_logs_in_again_without_video(self):
        frames = camera_frames("main_novui", self.tmp.name)
        dev = self.device(stream=packets_of(frames), stream_loop=True)
        # A plain file takes every frame at once, so the loss is seen at once.
        t = self.tap(self.args(dev.port), speed=10.0)
        self.assertIsNotNone(t.when("Login OK"), t.output())
        t.send(st.control(st.START))
        out = self.root.path("/tmp/camera.h264")
        self.assertTrue(boxpeer.wait_for(lambda: os.path.getsize(out) > 0, 10), t.output()[-2000:])
        # The camera goes away and, for its first attempt back, closes the
        # connection during the greeting.
        dev.fault = "mid_close"
        before = len(dev.connections)
        lost_at = time.monotonic()
        dev.drop_links()
        self.assertTrue(boxpeer.wait_for(lambda: len(dev.connections) > before, 10))
        back_at = time.monotonic()
        self.assertGreater(back_at - lost_at, 1.0 / 10.0, "1 s of the box's clock before the next attempt")
        # The report after the loss says the login failed (a report of the
        # keep-alive thread may just have left before the loss was seen).
        def after_loss():
            return [(at, s) for at, _, s in self.status.statuses() if at > lost_at]
        self.assertTrue(boxpeer.wait_for(lambda: [x for x in after_loss() if x[1] == st.LOGIN_FAIL], 10))
        first_fail = [at for at, s in after_loss() if s == st.LOGIN_FAIL][0]
        # Within one report period (10 s of the box's clock) of the loss,
        # with room for a loaded machine.
        self.assertLess(first_fail - lost_at, 10.0 / 10.0 + 0.5)
        self.assertEqual([s for at, s in after_loss() if at > first_fail and s == st.LOGIN_OK], [])
        dev.fault = None
        self.assertIsNotNone(t.when("Login OK", 10, count=2), t.output()[-3000:])
        relogin = t.when("Login OK", count=2)
        self.assertEqual(len([c for c in dev.logins() if c["login_type"] == 0]), 2)
        # No video until it is asked for again.
        time.sleep(0.5)
        after = [c for c in self.video_commands(dev) if c["t"] > relogin - 0.5 and c["fields"]["camera_mask"]]
        self.assertEqual(after, [])
        t.send(st.control(st.START))
        self.assertTrue(boxpeer.wait_for(
            lambda: [c for c in self.video_commands(dev) if c["t"] > relogin - 0.5 and c["fields"]["camera_mask"]],
            5))

    def test_a_codec_change_is_said(self):
        dev = self.device()
        t = self.tap(self.args(dev.port))
        self.assertIsNotNone(t.when("Login OK"), t.output())
        self.assertTrue(boxpeer.wait_for(lambda: dev.status_conn() is not None, 5))
        dev.push(0x80F7)
        self.assertIsNotNone(t.when("Stream Codec Changed!", 5), t.output())


if __name__ == "__main__":
    netns.enter()
    unittest.main()
