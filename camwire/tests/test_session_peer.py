"""camwire's session against a fake camera over loopback: the status thread
(pushes, keep-alive answers, the link-lost event), the data connection and
its thread (real H.264 and G.711 made by ffmpeg, and packets made to show
each rule), the streaming, stream and Extend commands as the camera records
them, and the video and audio controllers."""
import os
import struct
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from kor_peers import (HEADER, SDT_G711_AUDIO, SDT_H264_VIDEO, SDT_VIDEO_KEEP_ALIVE, SDT_VIDEO_LOST,  # noqa: E402
                       VIDEO_LOST_VIN, FakeDevice, Media, fixed, framemd5, run_probe, stream_checksum, stream_packet,
                       wait_closed)

import boxpeer  # noqa: E402

ERR_OK = 0xF0000000
LOST = 0xF0020000
NOT_SUPPORTED = 0xF0000017
OUT_OF_RANGE = 0xF0000016
# A long receive time-out, so that no silence of the status connection
# ends a link that a test does not mean to end.
LOGIN = ["user=" + FakeDevice.USER, "pass=" + FakeDevice.PASSWORD, "recv_ms=30000"]
LINK_LOST, KEEP_ALIVE, VIDEO_LOST, CODEC_CHANGED = 0x80B1, 0x80B2, 0x8008, 0x80F7


def by_event(records, event):
    found = [r for r in records if r.get("event") == event]
    assert len(found) == 1, records
    return found[0]


def results(records):
    return [r for r in records if "op" in r]


def callbacks(records, kind):
    return [r for r in records if r.get("cb") == kind]


def after_login(dev):
    """The commands of the command connection after the probe's own checks
    that follow the login (its RS-485 frames come last)."""
    with dev.lock:
        cmds = list(dev.connections[0]["commands"])
    last = max(i for i, c in enumerate(cmds) if c["cmd_id"] == 50)
    return cmds[last + 1:]


def fields(cmd, *names):
    return tuple(cmd["fields"][n] for n in names)


def logged_in(dev):
    """True once the probe's checks after the login have reached the camera."""
    with dev.lock:
        return bool(dev.connections) and sum(c["cmd_id"] == 50 for c in dev.connections[0]["commands"]) >= 2


# ------------------------------------------------------------- status thread --
class StatusTest(unittest.TestCase):
    def test_keep_alive_is_answered_and_pushes_arrive_whole(self):
        payload = bytes(range(200))
        with FakeDevice() as dev:
            def push():
                if not logged_in(dev):
                    return False
                dev.push(KEEP_ALIVE)
                dev.push(CODEC_CHANGED, payload)
                return True
            records, out = run_probe(["device", dev.port] + LOGIN + ["cam=2", "wait_event:%d" % KEEP_ALIVE,
                                                                    "wait_event:%d" % CODEC_CHANGED], when=push)
            self.assertEqual([r["ok"] for r in results(records)], [True, True])
            events = callbacks(records, "event")
            self.assertEqual([e["type"] for e in events], [KEEP_ALIVE, CODEC_CHANGED])
            keep, codec = events
            # Delivered with its 16-byte header, as it came.
            self.assertEqual(keep["len"], 16)
            self.assertEqual(bytes.fromhex(keep["hex"]), HEADER.pack(b"KoRv", 16, KEEP_ALIVE, dev.client_id))
            self.assertEqual(bytes.fromhex(codec["hex"]),
                             HEADER.pack(b"KoRv", 216, CODEC_CHANGED, dev.client_id) + payload)
            for e in events:
                self.assertEqual((e["cam"], e["data_null"], e["extra_null"]), (2, False, True))
                self.assertGreater(e["year"], 2000)
            # Answered with the 16-byte command 193 on the command connection.
            answers = dev.commands_of(193)
            self.assertEqual([(a["conn"], a["size"], a["c_id"]) for a in answers], [(0, 16, dev.client_id)])
            self.assertIn("STA Type: 80b2", out)
            self.assertIn("STA Type: 80f7", out)
            self.assertEqual(dev.errors, [])

    def test_link_lost_once(self):
        # A silent status connection past the receive time-out, and one the
        # camera closes: exactly one 0x80B1 each.
        def close_status(dev):
            if not logged_in(dev):
                return False
            conn = dev.status_conn()
            conn["sock"].shutdown(2)
            return True
        for name, recv_ms, when in (("silence", 1000, None), ("closed", 5000, close_status)):
            with self.subTest(case=name), FakeDevice() as dev:
                records, _ = run_probe(["device", dev.port] + LOGIN + ["recv_ms=%d" % recv_ms,
                                                                      "wait_event:%d" % LINK_LOST, "ping", "count"],
                                       when=(lambda d=dev, w=when: w(d)) if when else None)
                waited, ping, count = results(records)
                self.assertTrue(waited["ok"])
                if name == "silence":
                    self.assertGreaterEqual(waited["elapsed_ms"], 500)
                self.assertEqual(count["events"], {str(LINK_LOST): 1})
                lost = callbacks(records, "event")[0]
                self.assertEqual((lost["len"], lost["data_null"]), (0, True))

    def test_no_event_after_disconnect_or_unregistering(self):
        # The connection's own Disconnect: the link ends without 0x80B1.
        with FakeDevice() as dev:
            records, _ = run_probe(["device", dev.port] + LOGIN + ["cdisc", "count"])
            self.assertEqual(results(records)[1]["events"], {})
        # After RegCallback(null) nothing is delivered: a push and a
        # keep-alive after it reach no callback (the answer shows they were
        # read), and neither does the link-lost event.
        with FakeDevice() as dev:
            steps = []

            def drive():
                if not logged_in(dev):
                    return False
                if not steps:
                    dev.push(CODEC_CHANGED, b"first")
                    steps.append("pushed")
                if len(dev.commands_of(8)) < 3:   # the probe's ping after regnull
                    return False
                if len(steps) == 1:
                    dev.push(CODEC_CHANGED, b"second")
                    dev.push(KEEP_ALIVE)
                    steps.append("again")
                return len(dev.commands_of(193)) == 1
            records, _ = run_probe(["device", dev.port] + LOGIN + ["wait_event:%d" % CODEC_CHANGED, "regnull", "ping",
                                                                  "input", "count", "disc", "count"], when=drive)
            counts = [r for r in results(records) if r["op"] == "count"]
            self.assertEqual([c["events"] for c in counts], [{str(CODEC_CHANGED): 1}] * 2)

    def test_oversized_status_message_ends_the_thread_allocating_nothing(self):
        with FakeDevice() as dev:
            def push():
                if not logged_in(dev):
                    return False
                dev.push(0, raw=HEADER.pack(b"KoRv", (16 << 20) + 1, CODEC_CHANGED, dev.client_id))
                return True
            records, out = run_probe(["device", dev.port] + LOGIN + ["wait_event:%d" % LINK_LOST, "count"], when=push)
            waited, count = results(records)
            self.assertTrue(waited["ok"])
            self.assertIn("STA message of 16777217 bytes over limit", out)
            self.assertLess(count["peak_kb"], 512 * 1024)


# ------------------------------------------------------------ data connection --
def video(serial, vop=1, stype=SDT_H264_VIDEO, payload=b"v" * 40, **kw):
    return stream_packet(stype, payload, serial=serial, vop=vop, **kw)


def audio(stype=SDT_G711_AUDIO, fmt=1, payload=b"a" * 32):
    return stream_packet(stype, payload, audio_format=fmt)


class DataTest(unittest.TestCase):
    def stream(self, packets, ops=("wait_video:1",), when=None, **device):
        with FakeDevice(stream=packets, **device) as dev:
            records, out = run_probe(["device", dev.port] + LOGIN + ["cam=1", "vstart:1"] + list(ops) + ["count"],
                                     when=(lambda: when(dev)) if when else None)
            return dev, records, out

    def test_packet_table(self):
        big = bytes(i * 7 & 0xFF for i in range(300))
        # packet -> what reaches the callbacks (None: nothing)
        cases = [
            (video(10, vop=0, video_format=35), ("video", 10, 1, 2569, 1920, "K264")),
            (video(11), ("video", 11, 0, 160, 120, "K264")),
            (video(13), None),                                    # a gap: wait for a key frame
            (video(14), None),
            (stream_packet(SDT_VIDEO_KEEP_ALIVE, b"k" * 8), None),
            (video(15, vop=0, video_format=36), ("video", 15, 1, 1284, 960, "K264")),
            (video(16, payload=big, video_format=255,
                   ext={"width": 1920, "height": 1080, "checksum": stream_checksum(big)}),
             ("video", 16, 0, 1920, 1080, "K264")),
            (video(0), ("video", 0, 0, 160, 120, "K264")),        # serial 0 is taken after any serial
            (video(1, stype=5, payload=big, video_format=255, ext={"width": 8, "height": 6, "checksum": 1}),
             ("video", 1, 0, 8, 6, "MJPG")),                      # a wrong checksum is logged, the frame kept
            (video(2, stype=2, video_format=44), ("video", 2, 0, 0, 0, "KM40")),
            (video(3, stype=4), ("video", 3, 0, 160, 120, "KJPG")),
            (video(4, stype=10), ("video", 4, 0, 160, 120, "KAVC")),
            (video(5, stype=25), ("video", 5, 0, 160, 120, "X264")),
            (video(6, stype=12), ("video", 6, 0, 160, 120, "")),  # a video type without FourCC
            (video(7, stype=24), None),                           # XVID has a FourCC but is not video
            (stream_packet(SDT_VIDEO_LOST, vin_id=VIDEO_LOST_VIN), ("event", VIDEO_LOST)),
            (audio(), ("audio", 1, 8000, 8, 7, 1)),
            (audio(stype=26, fmt=17), ("audio", 2, 44100, 8, 14, 17)),
            (audio(stype=3, fmt=5), ("audio", 1, 8000, 3, 8, 5)),
            (audio(stype=21, fmt=24), ("audio", 0, 0, 0, 6, 24)),  # a format outside the table
            (audio(stype=1), None),                               # neither audio nor video: no codec
            (audio(stype=22), None),
            (video(7), ("video", 7, 0, 160, 120, "K264")),
        ]
        packets = [p for p, _ in cases]
        want = [w for _, w in cases if w]
        n_video = sum(1 for w in want if w[0] == "video")
        n_audio = sum(1 for w in want if w[0] == "audio")
        dev, records, out = self.stream(packets, ["wait_video:%d" % n_video, "wait_audio:%d" % n_audio,
                                                  "wait_event:%d" % VIDEO_LOST])
        got = []
        for r in records:
            if r.get("cb") == "video":
                got.append(("video", r["serial"], r["key"], r["w"], r["h"], r["fourcc"]))
                self.assertEqual((r["bisize"], r["image"], r["cam"], r["time_zero"], r["tick"]),
                                 (40, r["len"], 1, True, 0))
            elif r.get("cb") == "audio":
                got.append(("audio", r["ch"], r["rate"], r["bits"], r["codec"], r["format"]))
                self.assertEqual((r["extra_id"], r["cam"], r["len"]), (1, 1, 32))
                self.assertGreater(r["year"], 2000)
            elif r.get("cb") == "event":
                got.append(("event", r["type"]))
                self.assertEqual((r["len"], r["data_null"], r["cam"]), (0, True, 1))
        self.assertEqual(got, want)
        self.assertEqual(out.count("==>Wait I Frame"), 2)
        self.assertEqual(out.count("Stream Data Checksum Error!"), 1)
        self.assertIn("==>Lost or Keep Alive", out)
        self.assertIn("Cam(2) Video Lost", out)
        self.assertIn("Video KeyFrame: 1, Serial 15, Size: 40", out)

    def test_real_media_arrives_byte_for_byte(self):
        with tempfile.TemporaryDirectory(prefix="camwire-media-") as folder:
            media = Media(folder)
            video_out = os.path.join(folder, "got.h264")
            audio_out = os.path.join(folder, "got.ulaw")
            with FakeDevice(stream=media.packets()) as dev:
                records, _ = run_probe(["device", dev.port] + LOGIN + [
                    "save_video=" + video_out, "save_audio=" + audio_out, "vstart:0", "astart:0",
                    "wait_video:%d" % len(media.units), "wait_audio:%d" % len(media.chunks), "count"])
            self.assertTrue(all(r.get("ok", True) for r in results(records)), records)
            frames = callbacks(records, "video")
            self.assertEqual([f["len"] for f in frames], [len(u) for u in media.units])
            self.assertEqual([f["key"] for f in frames], [int(media.is_key(u)) for u in media.units])
            self.assertEqual({(f["w"], f["h"], f["fourcc"]) for f in frames}, {(160, 120, "K264")})
            self.assertEqual([f["serial"] for f in frames], list(range(1, len(media.units) + 1)))
            sounds = callbacks(records, "audio")
            self.assertEqual({(a["ch"], a["rate"], a["bits"], a["codec"]) for a in sounds}, {(1, 8000, 8, 7)})
            with open(video_out, "rb") as f:
                self.assertEqual(f.read(), media.video)
            with open(audio_out, "rb") as f:
                self.assertEqual(f.read(), media.audio)
            self.assertEqual(framemd5(video_out, "h264"), framemd5(media.video_path, "h264"))
            mulaw = ["-ar", "8000", "-ac", "1"]
            self.assertEqual(framemd5(audio_out, "mulaw", mulaw), framemd5(media.audio_path, "mulaw", mulaw))

    def test_broken_packets_end_the_data_thread(self):
        good = video(1, vop=0)
        cases = {
            "close mid-packet": ([good, video(2)[:30], "close"], "", 1),
            "size 0xFFFFFFF0": ([good, video(2, size=0xFFFFFFF0)], "Stream packet of 4294967280 bytes over limit", 1),
            "size 20": ([good, video(2, size=20)], "Stream packet of 20 bytes shorter than its headers", 1),
        }
        for name, (first, line, frames) in cases.items():
            with self.subTest(case=name):
                def stream(n, first=first):
                    # After the end, a new data connection streams again.
                    return first if n == 0 else [video(1, vop=0, payload=b"again")]
                # The next start comes once the box has closed the broken connection.
                dev, records, out = self.stream(stream, ["wait_video:%d" % frames, "input", "vstop", "vstart:1",
                                                         "wait_video:%d" % (frames + 1)],
                                                when=lambda d: d.data_closed_by_box(0))
                self.assertTrue(all(r.get("ok", True) for r in results(records)), records)
                self.assertIn(line, out)
                self.assertLess(results(records)[-1]["peak_kb"], 512 * 1024)
                # A second data connection, logged in with login type 1.
                self.assertEqual([l["login_type"] for l in dev.logins()], [0, 3, 1, 1])
                self.assertEqual(len(dev.commands_of(18)), 2)
                self.assertEqual(callbacks(records, "video")[-1]["len"], 5)

    def test_bad_sync_takes_the_next_36_bytes_as_the_header(self):
        junk = b"XSoR" + b"\xee" * 32
        dev, records, _ = self.stream([junk, video(1, vop=0, payload=b"after junk")], ["wait_video:1"])
        self.assertEqual([f["len"] for f in callbacks(records, "video")], [10])

    def test_disconnect_while_frames_flow(self):
        with tempfile.TemporaryDirectory(prefix="camwire-media-") as folder:
            media = Media(folder, seconds=1)
            with FakeDevice(stream=media.packets(), stream_loop=True) as dev:
                records, _ = run_probe(["device", dev.port] + LOGIN + ["quiet=1", "vstart:0", "astart:0",
                                                                      "wait_video:200", "disc", "count"])
                self.assertTrue(results(records)[2]["ok"])
                self.assertLess(by_event(records, "disconnect")["elapsed_ms"], 2000)
                self.assertTrue(wait_closed(dev))


# ------------------------------------------------------------------ commands --
class CommandTest(unittest.TestCase):
    """Each case: the camera, the ops, the commands it records after them
    (number and fields) and the ops' results."""

    def run_case(self, ops, device=None, cam=0):
        with FakeDevice(**(device or {})) as dev:
            records, out = run_probe(["device", dev.port] + LOGIN + ["cam=%d" % cam] + ops)
            self.assertEqual(dev.errors, [])
            return dev, after_login(dev), results(records), out

    def test_streaming_commands(self):
        ok = {"ok": True}
        cases = [
            ("video on and off", {}, 0, ["vstart:0", "vstop"],
             [(18, {}), (19, {}), (100, {"camera_mask": 1, "stream_mask": 0}), (100, {"camera_mask": 0})], [ok, ok]),
            ("camera 3", {}, 3, ["vstart:3"], [(18, {}), (19, {}), (100, {"camera_mask": 8})], [ok]),
            ("server class", {"device_type": 600}, 0, ["vstart:0", "astart:0", "astop", "vstop"],
             [(18, {}), (19, {}), (104, {"camera_num": 0, "bEnable": 1}), (210, {"codec_no": 1, "enable": 1}),
              (213, {"audio_num": 0, "bEnable": 1}), (213, {"audio_num": 0, "bEnable": 0}),
              (104, {"camera_num": 0, "bEnable": 0})], [ok] * 4),
            ("camera 40 of a camera", {}, 40, ["start:40", "aon:40"],
             [(18, {}), (19, {}), (104, {"camera_num": 40, "bEnable": 1}), (213, {"audio_num": 40, "bEnable": 1})],
             [{"result": ERR_OK}] * 2),
            ("audio first", {}, 1, ["astart:1"],
             [(210, {"codec_no": 2, "enable": 1}), (18, {}), (19, {}), (211, {"codec_mask": 2})], [ok]),
            ("video restart keeps audio", {}, 0, ["vstart:0", "astart:0", "vstart:0"],
             [(18, {}), (19, {}), (100, {"camera_mask": 1}), (210, {}), (211, {"codec_mask": 1}),
              (100, {"camera_mask": 0}), (100, {"camera_mask": 1}), (211, {"codec_mask": 1})], [ok] * 3),
            ("stream change restores video and audio", {}, 0, ["vstart:0", "astart:0", "change:1"],
             [(18, {}), (19, {}), (100, {}), (210, {}), (211, {}), (439, {}), (100, {"camera_mask": 0}),
              (211, {"codec_mask": 0}), (99, {"camera_no": 0, "codec_fmt": 37, "stop_streaming": 1}),
              (99, {"camera_no": 0, "codec_fmt": 38, "stop_streaming": 0}), (100, {"camera_mask": 1}),
              (211, {"codec_mask": 1})], [ok, ok, {"result": ERR_OK}]),
            ("a stream the camera lacks", {"stream_total": 1}, 0, ["vstart:0", "change:1", "vstop"],
             [(18, {}), (19, {}), (100, {"camera_mask": 1}), (439, {}), (100, {"camera_mask": 0})],
             [ok, {"result": NOT_SUPPORTED}, ok]),
            ("a stream that can not be chosen", {"stream_total": 4}, 0, ["change:2"], [],
             [{"result": NOT_SUPPORTED}]),
            ("a refused data stream", {"data_error": 0xF0000033}, 0, ["vstart:0"], [(18, {})], [{"ok": False}]),
            ("an answer taken as success", {"data_error": 0xF002000A}, 0, ["vstart:0"],
             [(18, {}), (19, {}), (100, {})], [ok]),
            ("audio off when off", {}, 0, ["aoff"], [], [{"result": 0}]),
        ]
        for name, device, cam, ops, want_cmds, want_results in cases:
            with self.subTest(case=name):
                dev, cmds, res, _ = self.run_case(ops, device, cam)
                self.assertEqual([c["cmd_id"] for c in cmds], [w[0] for w in want_cmds])
                for c, (cmd_id, f) in zip(cmds, want_cmds):
                    self.assertEqual({k: c["fields"][k] for k in f}, f, c)
                    self.assertEqual(c["c_id"], dev.client_id)
                for r, w in zip(res, want_results):
                    self.assertEqual({k: r[k] for k in w}, w, r)
                # The data connection goes to the link's port with the link's client id.
                data = [l for l in dev.logins() if l["login_type"] == 1]
                self.assertEqual([l["c_id"] for l in data], [dev.client_id] * len(data))

    def test_extend_operations(self):
        ok = {"ok": True}
        secret_words = ["n3w-Secret!", "s3cret-pw", "p0rtal-Key-for-the-b0x-service!!"]
        cases = [
            ("256 password change", {}, ["ext:256"], [(2561, {"inner_id": 2562, "mask": 2}),
                                                      (2561, {"inner_id": 2564, "mask": 3})], ok),
            ("258 portal", {}, ["ext:258"], [(2561, {"inner_id": 2562, "mask": 2}),
                                             (2561, {"inner_id": 2563, "mask": 3})], ok),
            ("256 refused", {"errors": {2564: 0xF0000077}}, ["ext:256"], [(2561, {}), (2561, {})], {"ok": False}),
            ("256 without encrypted commands", {"encrypt": False}, ["ext:256"], [], {"ok": False}),
            ("256 null", {}, ["ext:256:null"], [], {"ok": False}),
            ("257 port mapping", {}, ["ext:257"], [(1543, {"dwCamIndex": 0, "upnp_port_bitmask": 5})],
             {"ok": True, "router": "FakeRouter", "ex_ip": "203.0.113.7", "rule_ex": 8080, "rule_in": 80,
              "upnp_result": 1}),
            ("257 null", {}, ["ext:257:null"], [], {"ok": False}),
            ("257 no output", {}, ["ext:257:nodata"], [], {"ok": False}),
            ("257 wrong sync", {"fault": "portmap_sync"}, ["ext:257"], [(1543, {})], {"ok": False}),
            ("257 wrong client id", {"fault": "portmap_cid"}, ["ext:257"], [(1543, {})], {"ok": False}),
            ("257 wrong reply id", {"fault": "portmap_repid"}, ["ext:257"], [(1543, {})], {"ok": False}),
            ("259 stream codecs", {}, ["ext:259"], [], {"ok": True, "stream_count": 2,
                                                        "codec_count": [3, 1, 0, 0, 0, 0, 0, 0]}),
            ("259 null", {}, ["ext:259:null"], [], {"ok": False}),
            ("260 resolution", {}, ["ext:260"], [(289, {"camera_no": 0, "stream_no": 1})],
             {"ok": True, "error": ERR_OK, "reso_stream": 1, "reso_x": 640, "reso_y": 480, "reso_fps": 25}),
            ("260 device error", {"errors": {289: 0xF0000055}}, ["ext:260"], [(289, {})],
             {"ok": False, "error": 0xF0000055}),
            ("260 stream 8", {}, ["ext:260:8"], [], {"ok": False, "error": OUT_OF_RANGE}),
            ("260 null", {}, ["ext:260:null"], [], {"ok": False}),
            ("261 resolution", {}, ["ext:261"],
             [(288, {"camera_no": 0, "reso.x": 1280, "reso.y": 720, "reso.frame_rate": 30, "reso.bit_rate": 4096})],
             {"ok": True, "error": ERR_OK}),
            ("261 device error", {"errors": {288: 0xF0000066}}, ["ext:261"], [(288, {})],
             {"ok": False, "error": 0xF0000066}),
            ("261 null", {}, ["ext:261:null"], [], {"ok": False}),
            ("an unknown number", {}, ["ext:300"], [], {"ok": False}),
        ]
        logs = {"256 null": "IPCAMX_EXTEND_UPDATE_USERNAME_PWD, ExtendData is null",
                "256 without encrypted commands": "Not support encrypt command",
                "257 null": "IPCAMX_EXTEND_SET_PORT_MAPPING, ExtendData is null", "257 no output": "pData is null",
                "257 wrong sync": "Response sync invalid", "257 wrong client id": "Response client id not match",
                "257 wrong reply id": "Response rep_id not match",
                "259 null": "IPCAMX_EXTEND_GET_STREAM_CODEC_INFO, ExtendData is null",
                "260 null": "IPCAMX_EXTEND_GET_RESO2, ExtendData is null", "an unknown number": "Unknown exten command(300)"}
        for name, device, ops, want_cmds, want in cases:
            with self.subTest(case=name):
                dev, cmds, res, out = self.run_case(ops, device)
                self.assertEqual([c["cmd_id"] for c in cmds], [w[0] for w in want_cmds])
                for c, (_, f) in zip(cmds, want_cmds):
                    got = {k: (c["fields"][k] if "fields" in c else c[k]) for k in f}
                    self.assertEqual(got, f, c)
                self.assertEqual({k: res[0][k] for k in want}, want, res[0])
                if name in logs:
                    self.assertIn(logs[name], out)
                for word in secret_words:
                    self.assertNotIn(word, out)
        # What the camera deciphered with both keys is what the caller gave.
        dev, _, _, _ = self.run_case(["ext:256", "ext:258"])
        (pwd_id, pwd), (portal_id, portal) = dev.secrets
        self.assertEqual((pwd_id, portal_id), (2564, 2563))
        self.assertEqual((pwd["newUser"], pwd["newPwd"], pwd["oldPwd"], pwd["mask"]),
                         (fixed("operator", 128), fixed("n3w-Secret!", 128), fixed("s3cret-pw", 128), 3))
        self.assertEqual((portal["portal_account"], portal["svr0.blowfishKey"], portal["svr0.dwVSSPort"],
                          portal["svr0.extraCommand"]),
                         (fixed("box-account-7", 128), b"p0rtal-Key-for-the-b0x-service!!", 5000, 1))


# ---------------------------------------------------- video and audio controllers --
class FacadeTest(unittest.TestCase):
    def test_controller_edge_cases(self):
        # ops -> their results, and the commands they send
        cases = [
            (["vtype:36"], [False], []),
            (["vtype:37"], [True], []),
            (["vtype:38"], [True], [439, 99, 99]),
            (["vtype:40"], [False], []),
            (["vstop"], [True], []),
            (["astop"], [False], []),
            (["vres"], [False], []),
            (["vstart:0", "vstart:0"], [True, True], [18, 19, 100, 100, 100]),
            (["vstart:0", "astart:0", "vtype:38"], [True, True, True], [18, 19, 100, 210, 211, 439, 100, 211, 99, 99,
                                                                      100, 211]),
            (["astart:0", "astart:0", "astop"], [True, True, True], [210, 18, 19, 211, 211, 210, 211, 211]),
        ]
        for ops, want, cmds in cases:
            with self.subTest(ops=ops), FakeDevice() as dev:
                records, _ = run_probe(["device", dev.port] + LOGIN + ops)
                self.assertEqual([r["ok"] for r in results(records)], want)
                self.assertEqual([c["cmd_id"] for c in after_login(dev)], cmds)


if __name__ == "__main__":
    unittest.main(verbosity=2)
