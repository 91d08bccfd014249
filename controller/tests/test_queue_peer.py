"""The queue contract, checked by a peer written from the record tables: it
reads what every controller sender sends, byte for byte, and sends records
that the C++ readers must decode field for field."""
import json
import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.environ["BOX_SOURCE_DIR"], "tools", "tests"))
import boxpeer  # noqa: E402

PROBE = os.path.join(os.environ["BOX_TEST_BIN"], "queue_probe")


def text_of(b):
    return boxpeer.cstr(b).decode("utf-8")


class QueueContract(unittest.TestCase):
    def setUp(self):
        self.root = boxpeer.Root()

    def tearDown(self):
        self.root.close()

    def probe(self, *args):
        return subprocess.run([PROBE, *args], env=self.root.env(), capture_output=True, text=True, timeout=30)

    def take(self, queue, kind):
        got = self.root.queue(queue).recv(timeout=5)
        self.assertIsNotNone(got, "nothing on queue %d" % queue)
        mtype, text = got
        self.assertEqual(mtype, 1)
        return boxpeer.decode(kind, text)

    def test_every_sender_byte_for_byte(self):
        # A player that only stays alive (the media player's own stand-in would
        # take the quit key off its queue before the peer could see it).
        player_path = self.root.path("/bin/test_rmfp")
        os.unlink(player_path)
        os.symlink(os.path.join(os.environ["BOX_BUILD_BIN"], "boxstand"), player_path)
        player = subprocess.Popen([player_path], env=self.root.env())
        try:
            self.assertTrue(boxpeer.wait_for(lambda: os.path.exists("/proc/%d" % player.pid)))
            r = self.probe("send-all")
            self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        finally:
            player.terminate()
            player.wait()

        # Content queue: Call_Adv, Call_Adv_MsgBox, Call_Adv_Package, in order.
        c = self.take(41, "content")
        self.assertEqual(c["cmdtype"], 8)  # CMD_SCHEDULE_TRY
        for k, v in c.items():
            if k != "cmdtype":
                self.assertFalse(any(v) if isinstance(v, bytes) else v, k)
        c = self.take(41, "content")
        self.assertEqual(c["cmdtype"], 6)  # CMD_CONTENT_PAUSE
        self.assertEqual(c["x"], 1)
        self.assertEqual(boxpeer.utf16_text(c["filename"]), "\n\n\n Нет доступа")
        self.assertEqual(c["page_name"], bytes(256))
        c = self.take(41, "content")
        self.assertEqual((c["cmdtype"], c["x"], c["y"], c["width"], c["height"], c["time_interval"], c["speed"],
                          c["direction"], c["transition"], c["bg"], c["fg"]),
                         (34, 1, 2, 1280, 100, 30, -3, 1, 9, 0xFF003366, 0xFFFFFFFF))
        self.assertEqual(text_of(c["page_name"]), "Scenario/Sample")
        self.assertEqual(text_of(c["filename"]), "http://feeds.example/rss.xml")

        # Play-report queue: Call_CMS with the player's times.
        p = self.take(100, "playback")
        self.assertEqual((p["KeyVal"], p["cmdtype"]), (0, 6))
        self.assertEqual((p["t_start.time"], p["t_start.millitm"], p["t_start.timezone"], p["t_start.dstflag"]),
                         (1766300000, 123, -480, 0))
        self.assertEqual((p["t_end.time"], p["t_end.millitm"], p["t_end.dstflag"]), (1766300042, 999, 1))
        self.assertEqual(text_of(p["filename"]), "Zone0/clip1.mp4")

        # Player command queue: Call_RMFP, Call_RMFP_Package.
        r = self.take(50, "rmfp")
        self.assertEqual((r["kind"], r["value"], r["port"], boxpeer.cstr(r["text"])), (4, 0, 0, b""))
        r = self.take(50, "rmfp")
        self.assertEqual((r["kind"], r["value"], r["port"]), (3, 6, 14003))
        self.assertEqual(text_of(r["text"]), "/opt/Scenario/Sample/Zone0/clip1.mp4")

        # Player key queue: Turn_Off_Rmfp's quit key.
        k = self.take(51, "state")
        self.assertEqual((k["KeyVal"], k["cmdtype"], k["vp1"], k["vp2"]), (81, 0, 0, 0))

        # Remote-control key queue record.
        k = self.take(40, "state")
        self.assertEqual((k["KeyVal"], k["cmdtype"]), (0x26, 1))

        for q in (40, 41, 50, 51, 100):
            self.assertIsNone(self.root.queue(q).recv(timeout=0.05), "queue %d holds more" % q)

    def test_cpp_readers_decode_what_the_peer_sends(self):
        cases = [
            ("content", 41, dict(cmdtype=38, page_name="Taipei", x=-5, y=7, width=640, height=360,
                                 time_interval=600, speed=2, direction=1, transition=3,
                                 filename="2306179", bg=0x80112233, fg=0xFFFEFDFC)),
            ("state", 42, dict(KeyVal=3, cmdtype=3, vp1=730, vp2=2200, vp3="192.168.0.10")),
            ("playback", 100, {"cmdtype": 4, "t_start.time": 86400, "t_start.millitm": 7,
                               "t_end.time": 86401, "t_end.timezone": 60, "filename": "a.jpg"}),
            ("rmfp_report", 52, {"kind": 1, "text": "/opt/x.mp4", "value": 0, "t_start.time": 10,
                                 "t_start.millitm": 5, "t_end.time": 20, "t_end.dstflag": 1}),
        ]
        for kind, queue, fields in cases:
            with self.subTest(kind=kind):
                # A short and a long message first: both are dropped, the good one is read.
                q = self.root.queue(queue)
                q.send(b"\x01" * 10)
                q.send(b"\x02" * 700)
                q.send(boxpeer.encode(kind, **fields))
                probe_kind = "rmfp" if kind == "rmfp_report" else kind
                r = self.probe("recv", probe_kind, str(queue))
                self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
                lines = r.stdout.strip().splitlines()
                self.assertEqual(sum("dropped a message" in l for l in lines), 2, r.stdout)
                got = json.loads(lines[-1])
                self.assertEqual(got["msgtype"], 1)
                for name, want in fields.items():
                    if "." in name:
                        base, part = name.split(".")
                        idx = ["time", "millitm", "timezone", "dstflag"].index(part)
                        self.assertEqual(got[base][idx], want, name)
                    elif isinstance(want, str):
                        self.assertEqual(text_of(bytes.fromhex(got[name])), want, name)
                    else:
                        self.assertEqual(got[name], want, name)

    def test_queue_tool_sends_and_prints_records(self):
        boxq = boxpeer.tool("boxq")
        r = subprocess.run([boxq, "send", "42", "state", "KeyVal=3", "cmdtype=10", "vp3=10.1.2.3\\tx\\x41\\x4g"],
                           env=self.root.env(), capture_output=True, text=True, timeout=30)
        self.assertEqual(r.returncode, 0, r.stderr)
        s = self.take(42, "state")
        self.assertEqual((s["KeyVal"], s["cmdtype"]), (3, 10))
        self.assertEqual(boxpeer.cstr(s["vp3"]), b"10.1.2.3\txA\x04g")

        self.root.queue(41).send(boxpeer.encode("content", cmdtype=6, x=1,
                                                filename="\n\n\n Ok".encode("utf-16-le")))
        self.root.queue(41).send(boxpeer.encode("content", cmdtype=3, x=12, page_name="Zone0",
                                                filename="/opt/a b.jpg", fg=0xFF00FF00))
        r = subprocess.run([boxq, "recv", "41", "--count", "2", "--wait", "5"], env=self.root.env(),
                           capture_output=True, text=True, timeout=30)
        self.assertEqual(r.returncode, 0, r.stderr)
        first, second = r.stdout.splitlines()
        self.assertIn("cmdtype=6(CMD_CONTENT_PAUSE)", first)
        self.assertIn('filename16="\\n\\n\\n Ok"', first)
        self.assertIn("cmdtype=3(CMD_Media) x=12", second)
        self.assertIn('page_name="Zone0" filename="/opt/a b.jpg"', second)
        self.assertIn("fg=0xff00ff00", second)


if __name__ == "__main__":
    unittest.main()
