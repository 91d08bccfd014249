"""Test peers for camwire: a fake camera/recorder and a fake management server.

Both speak the framed device protocol from its record tables (little-endian,
byte-packed, offsets as on the box) and are written apart from the library.
Their cipher is OpenSSL's Blowfish from libcrypto, reached through ctypes;
the box splits each 8-byte block into two little-endian 32-bit halves, while
OpenSSL reads big-endian halves, so every 4-byte group is reversed on the
way in and out.

Each peer listens on 127.0.0.1 on a port the system picks, serves every
connection on its own thread, gives every connection its own server key and
records what it receives. A fault switch makes it misbehave in one way.
"""
import ctypes
import ctypes.util
import os
import select
import socket
import struct
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.environ["BOX_SOURCE_DIR"], "tools", "tests"))
import boxpeer  # noqa: E402

# ------------------------------------------------------------------ cipher --
_libcrypto = ctypes.CDLL(ctypes.util.find_library("crypto") or "libcrypto.so.3")


class _BF_KEY(ctypes.Structure):
    _fields_ = [("P", ctypes.c_uint32 * 18), ("S", ctypes.c_uint32 * (4 * 256))]


_libcrypto.BF_set_key.argtypes = [ctypes.POINTER(_BF_KEY), ctypes.c_int, ctypes.c_char_p]
_libcrypto.BF_set_key.restype = None
_libcrypto.BF_ecb_encrypt.argtypes = [ctypes.c_char_p, ctypes.c_char_p, ctypes.POINTER(_BF_KEY), ctypes.c_int]
_libcrypto.BF_ecb_encrypt.restype = None
_BF_ENCRYPT = 1
_BF_DECRYPT = 0


def _swap_groups(data):
    """Reverses every 4-byte group (box halves <-> OpenSSL halves)."""
    out = bytearray(len(data))
    for i in range(0, len(data), 4):
        out[i:i + 4] = data[i:i + 4][::-1]
    return bytes(out)


class BoxBlowfish:
    """Blowfish in the box's block layout, zero-padding a last partial block."""

    def __init__(self, key):
        self._key = _BF_KEY()
        # BF_set_key takes keys up to 72 bytes; longer keys count only that far.
        _libcrypto.BF_set_key(ctypes.byref(self._key), len(key), bytes(key))

    def _run(self, data, enc):
        data = bytes(data)
        if len(data) % 8:
            data += b"\0" * (8 - len(data) % 8)
        src = _swap_groups(data)
        out = bytearray()
        buf = ctypes.create_string_buffer(8)
        for i in range(0, len(src), 8):
            _libcrypto.BF_ecb_encrypt(src[i:i + 8], buf, ctypes.byref(self._key), enc)
            out += buf.raw[:8]
        return _swap_groups(bytes(out))

    def encrypt(self, data):
        return self._run(data, _BF_ENCRYPT)

    def decrypt(self, data):
        return self._run(data, _BF_DECRYPT)


# ------------------------------------------------------------------ framing --
SYNC_CMD = b"kOrV"
SYNC_REP = b"KoRv"
ERR_OK = 0xF0000000
HEADER = struct.Struct("<4sIII")   # sync, size, id, c_id
RESULT = struct.Struct("<4sIIII")  # reply header + error


def recv_exact(sock, n):
    data = bytearray()
    while len(data) < n:
        chunk = sock.recv(n - len(data))
        if not chunk:
            raise ConnectionError("peer closed")
        data += chunk
    return bytes(data)


def text(raw):
    return raw.split(b"\0", 1)[0].decode("latin-1")


def fixed(s, n):
    b = s.encode("latin-1") if isinstance(s, str) else bytes(s)
    return b[:n].ljust(n, b"\0")


# ------------------------------------------------------------- base server --
class _Peer:
    """A threaded TCP peer on 127.0.0.1 with a port chosen by the system."""

    def __init__(self, fault=None):
        self.fault = fault
        self.lock = threading.Lock()
        self.connections = []   # one record per accepted connection
        self.errors = []        # protocol violations seen from the box
        self._listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self._listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self._listener.bind(("127.0.0.1", 0))
        self._listener.listen(16)
        self.port = self._listener.getsockname()[1]
        self._stop = threading.Event()
        self._threads = []
        self._socks = []
        self._next_cid = 0x51000000 | (os.getpid() & 0xFFFF) << 4
        t = threading.Thread(target=self._accept_loop, daemon=True)
        t.start()
        self._threads.append(t)

    def close(self):
        self._stop.set()
        try:
            self._listener.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self._listener.close()
        with self.lock:
            socks = list(self._socks)
        for s in socks:
            try:
                s.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            s.close()
        for t in self._threads:
            t.join(timeout=5)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def error(self, msg):
        with self.lock:
            self.errors.append(msg)

    def new_client_id(self):
        with self.lock:
            self._next_cid += 1
            return self._next_cid

    def _accept_loop(self):
        while not self._stop.is_set():
            try:
                sock, _ = self._listener.accept()
            except OSError:
                return
            with self.lock:
                self._socks.append(sock)
                conn = {"index": len(self.connections), "key": os.urandom(16), "commands": [], "sock": sock,
                        "send_lock": threading.Lock()}
                self.connections.append(conn)
            t = threading.Thread(target=self._serve_guarded, args=(sock, conn), daemon=True)
            t.start()
            self._threads.append(t)

    def _serve_guarded(self, sock, conn):
        try:
            self._serve(sock, conn)
        except (ConnectionError, OSError):
            pass
        finally:
            try:
                sock.close()
            except OSError:
                pass
            conn["closed"] = True

    # The greeting and the version exchange are the same for both peers.
    def _greet(self, sock, conn, fault):
        if fault == "silence":
            self._drain(sock)
            return False
        sync = b"XoRv" if fault == "bad_sync" else SYNC_REP
        sock.sendall(HEADER.pack(sync, 16, self.device_type, self.PROTOCOL_VERSION))
        sync, size, cmd_id, c_id = HEADER.unpack(recv_exact(sock, 16))
        conn["commands"].append({"cmd_id": cmd_id, "sync": sync, "size": size, "c_id": c_id})
        if sync != SYNC_CMD or cmd_id != 3 or size != 16 or c_id != 0:
            self.error("bad version request %r %d %d %d" % (sync, size, cmd_id, c_id))
        rep_id = 4 if fault == "wrong_reply_id" else 3
        reply = HEADER.pack(SYNC_REP, 36, rep_id, 0) + conn["key"] + struct.pack("<I", self.PROTOCOL_VERSION)
        if fault == "mid_close":
            sock.sendall(reply[:10])
            sock.shutdown(socket.SHUT_RDWR)
            return False
        sock.sendall(reply)
        return True

    def status_conn(self):
        """The newest connection logged in as a status connection."""
        with self.lock:
            found = [c for c in self.connections if c.get("login_type") == 3 and not c.get("closed")]
        return found[-1] if found else None

    def push(self, sta_type, payload=b"", raw=None):
        """Pushes a status message (or `raw` bytes) on the status connection."""
        conn = self.status_conn()
        if conn is None:
            raise AssertionError("no status connection")
        data = raw if raw is not None else HEADER.pack(SYNC_REP, 16 + len(payload), sta_type,
                                                       self.client_id or 0) + payload
        with conn["send_lock"]:
            conn["sock"].sendall(data)

    def drop_links(self):
        """Closes every connection of the box, as a server that goes away."""
        with self.lock:
            conns = [c for c in self.connections if not c.get("closed")]
        for c in conns:
            try:
                c["sock"].shutdown(socket.SHUT_RDWR)
            except OSError:
                pass

    def commands_of(self, cmd_id):
        """Every command with that number the box sent, on any connection."""
        with self.lock:
            return [c for conn in self.connections for c in conn["commands"] if c["cmd_id"] == cmd_id]

    @staticmethod
    def _drain(sock):
        """Says nothing; reads until the box closes (or the peer stops)."""
        while sock.recv(4096):
            pass

    def read_command(self, sock):
        head = recv_exact(sock, 16)
        sync, size, cmd_id, c_id = HEADER.unpack(head)
        if sync != SYNC_CMD:
            self.error("bad command sync %r" % sync)
            raise ConnectionError("bad sync")
        if size < 16 or size > (1 << 22):
            self.error("bad command size %d" % size)
            raise ConnectionError("bad size")
        body = recv_exact(sock, size - 16)
        return sync, size, cmd_id, c_id, body


# ------------------------------------------------------------ stream packets --
STREAM_SYNC = b"eSoR"
STREAM_HEAD = struct.Struct("<4sIIHHIIHhhHBBBB")   # video_info_header + serial, timeb, formats
STREAM_EXT = struct.Struct("<8I")
FILE_HEADER_SIZE = 1200
VIDEO_LOST_VIN = 0xD003

# Stream data types the tests use (stream_data_type_enum).
SDT_VIDEO_LOST, SDT_H264_VIDEO, SDT_G711_AUDIO, SDT_VIDEO_KEEP_ALIVE = 0, 6, 7, 11


def stream_checksum(payload):
    """The packet checksum: the first and last 128 bytes above 256 bytes, else all."""
    part = payload[:128] + payload[-128:] if len(payload) > 256 else payload
    return sum(part) & 0xFFFFFFFF


def stream_packet(stype, payload=b"", serial=0, vop=1, video_format=2, audio_format=0, vin_id=0, codec_no=0,
                  ext=None, sync=STREAM_SYNC, size=None, t=(0, 0, 0, 0)):
    """One packet of the data connection: header, extension when video_format
    is 255 (`ext`: a dict of its fields), payload. `size` overrides the
    header's length field."""
    head_len = STREAM_HEAD.size + (STREAM_EXT.size if video_format == 255 else 0)
    if size is None:
        size = head_len + len(payload)
    out = STREAM_HEAD.pack(sync, size, vin_id, codec_no, stype, serial, t[0], t[1], t[2], t[3], 0, video_format,
                           audio_format, vop, codec_no)
    if video_format == 255:
        e = {"width": 0, "height": 0, "fragments": 1, "total": len(payload), "index": 0, "offset": 0, "stream": 0,
             "checksum": 0}
        e.update(ext or {})
        out += STREAM_EXT.pack(e["width"], e["height"], e["fragments"], e["total"], e["index"], e["offset"],
                               e["stream"], e["checksum"])
    return out + payload


def file_header():
    """The block the device sends first on a data connection."""
    head = bytearray(FILE_HEADER_SIZE)
    head[0:4] = STREAM_SYNC
    head[96:128] = fixed("FakeCam-01", 32)
    return bytes(head)


# ------------------------------------------------------------- real media --
class Media:
    """An H.264 clip made by ffmpeg's libx264 (access unit delimiters in, so
    each access unit is one packet) and G.711 mu-law audio, in `folder`."""

    FPS = 25
    VIDEO_FORMAT = 2          # 160 x 120 in the device's size table
    AUDIO_FORMAT = 1          # 8 kHz, 8 bits, mono
    AUDIO_CHUNK = 320         # 40 ms of audio per packet

    def __init__(self, folder, seconds=2):
        import subprocess
        self.video_path = os.path.join(folder, "clip.h264")
        self.audio_path = os.path.join(folder, "tone.ulaw")
        subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                        "testsrc=size=160x120:rate=%d" % self.FPS, "-t", str(seconds), "-c:v", "libx264",
                        "-pix_fmt", "yuv420p", "-profile:v", "baseline", "-g", "10", "-bsf:v", "h264_metadata=aud=insert", "-f", "h264",
                        self.video_path], check=True)
        subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                        "sine=frequency=440:sample_rate=8000", "-t", str(seconds), "-c:a", "pcm_mulaw", "-f",
                        "mulaw", self.audio_path], check=True)
        with open(self.video_path, "rb") as f:
            self.video = f.read()
        with open(self.audio_path, "rb") as f:
            self.audio = f.read()
        self.units = self._access_units(self.video)
        self.chunks = [self.audio[i:i + self.AUDIO_CHUNK] for i in range(0, len(self.audio), self.AUDIO_CHUNK)]

    @staticmethod
    def _access_units(data):
        """Splits an Annex B stream at its access unit delimiters (NAL type 9)."""
        starts = []
        i = 0
        while True:
            i = data.find(b"\0\0\1", i)
            if i < 0:
                break
            if data[i + 3] & 0x1F == 9:
                starts.append(i - 1 if i > 0 and data[i - 1] == 0 else i)
            i += 3
        starts.append(len(data))
        return [data[a:b] for a, b in zip(starts, starts[1:])]

    @staticmethod
    def is_key(unit):
        """An access unit holding an IDR slice (NAL type 5)."""
        i = 0
        while True:
            i = unit.find(b"\0\0\1", i)
            if i < 0:
                return False
            if unit[i + 3] & 0x1F == 5:
                return True
            i += 3

    def packets(self):
        """Video and audio packets interleaved by time, serials from 1."""
        out = []
        audio_per_frame = 8000 // self.FPS
        a = 0
        for n, unit in enumerate(self.units):
            out.append(stream_packet(SDT_H264_VIDEO, unit, serial=n + 1, vop=0 if self.is_key(unit) else 1,
                                     video_format=self.VIDEO_FORMAT))
            while a < len(self.chunks) and a * self.AUDIO_CHUNK <= (n + 1) * audio_per_frame:
                out.append(stream_packet(SDT_G711_AUDIO, self.chunks[a], audio_format=self.AUDIO_FORMAT))
                a += 1
        out += [stream_packet(SDT_G711_AUDIO, c, audio_format=self.AUDIO_FORMAT) for c in self.chunks[a:]]
        return out


def framemd5(path, fmt, extra=()):
    """ffmpeg's per-frame checksums of a raw stream file, without its header lines."""
    import subprocess
    out = subprocess.run(["ffmpeg", "-v", "error", "-f", fmt] + list(extra) + ["-i", path, "-f", "framemd5", "-"],
                         check=True, stdout=subprocess.PIPE).stdout.decode()
    return [line for line in out.splitlines() if not line.startswith("#")]


# --------------------------------------------------------------- the camera --
# Layouts of the camera commands after their header: (name, struct format).
RESO = [("reso.camera_no", "H"), ("reso.Video_type", "B"), ("reso.video_format", "B"), ("reso.x", "H"),
        ("reso.y", "H"), ("reso.frame_rate", "H"), ("reso.gop", "H"), ("reso.cbr_vbr", "H"), ("reso.bit_rate", "H"),
        ("reso.qp", "I"), ("reso.stream_no", "I"), ("reso.MultiCodecMode", "H"), ("reso.reserved", "6s")]
DEVICE_LAYOUTS = {
    18: [], 19: [], 193: [],
    99: [("camera_no", "I"), ("codec_fmt", "I"), ("codec_fmt_ext", "I"), ("stop_streaming", "I"), ("reserved", "4s")],
    100: [("camera_mask", "I"), ("stream_mask", "B"), ("reserved", "7s")],
    104: [("camera_num", "I"), ("bEnable", "I"), ("reserved", "8s")],
    210: [("codec_no", "I"), ("enable", "I")],
    211: [("codec_mask", "I")],
    213: [("audio_num", "I"), ("bEnable", "I"), ("reserved", "8s")],
    288: RESO + [("camera_no", "H"), ("reserved", "14s")],
    289: [("camera_no", "H"), ("stream_no", "H"), ("reserved", "12s")],
    1543: [("dwCamIndex", "I"), ("upnp_port_bitmask", "I"), ("reserved", "128s")],
}
DEVICE_SIZES = {18: 16, 19: 16, 193: 16, 99: 36, 100: 28, 104: 32, 210: 24, 211: 20, 213: 32, 288: 64, 289: 32,
                1543: 152}
PORTAL_SERVER = [("valid", "I"), ("algorithm", "I"), ("server_version", "I"), ("useIPv6", "I"),
                 ("server_address", "128s"), ("blowfishKey", "32s"), ("dwHTTPPort", "I"), ("dwVSSPort", "I"),
                 ("extraCommand", "I"), ("reserve", "12s")]
SECRET_LAYOUTS = {
    2563: [("camIndex", "I"), ("portal_account", "128s")]
          + [("svr%d.%s" % (i, n), f) for i in range(4) for n, f in PORTAL_SERVER] + [("reserve", "32s")],
    2564: [("dwCamIndex", "I"), ("dwCmdID", "I"), ("type", "I"), ("mask", "I"), ("oldUser", "128s"),
           ("oldPwd", "128s"), ("newUser", "128s"), ("newPwd", "128s"), ("emailAddress", "128s"),
           ("phoneNumber", "32s"), ("reserve", "32s")],
}
ENABLES = {100: "camera_mask", 104: "bEnable", 211: "codec_mask", 213: "bEnable"}


def decode_fields(layout, body):
    out = {}
    off = 0
    for name, fmt in layout:
        st = struct.Struct("<" + fmt)
        vals = st.unpack_from(body, off)
        off += st.size
        out[name] = vals[0] if len(vals) == 1 else list(vals)
    return out, off


class FakeDevice(_Peer):
    """A camera or recorder: greeting, version, login on the command, status
    and data connections; capability (with stream list and codec details),
    permission, dome query, the client-key update and the portal and
    password commands in the encrypted wrapper; the video, audio, stream and
    resolution commands and port mapping. Every command is recorded field by
    field with its arrival time (monotonic seconds).

    On a data connection the device sends its file header, then, once video
    or audio has been switched on after that connection's login, the packets
    of `stream` (a list of bytes, or a function of the data connection's
    number giving one; the text "close" in it closes the connection there);
    with `stream_loop` it repeats them until the box goes.

    fault: None, "bad_sync", "wrong_reply_id", "login_error", "mid_close",
    "huge_length" (the encrypted response announces 0xFFFFFFF0 bytes and the
    link closes), "silence" (accepts and never speaks), "big_key_reply" (the
    encrypted response carries a payload of 1 MiB + 8 bytes, every byte of
    it sent), "query_silence" (after the command login, reads commands and
    never answers them), "portmap_sync", "portmap_cid", "portmap_repid" (a
    port mapping reply with that field wrong).

    trailers: a function (frame number from 0, payload) -> payload; the
    device sends each H.264 video packet of `stream` with the payload it
    gives, as a camera that appends its data blocks behind every frame.
    login_delay: seconds the device waits before it answers a command login.

    The dome query answers with dome_name, dome_address and dome_enable.
    Each RS-485 pass-through is recorded with its bytes and its arrival time
    (time.monotonic()); rs485_fail_at=N closes the link instead of answering
    the N-th of them (counting from 0).
    """

    DEVICE_TYPE = 1203
    PROTOCOL_VERSION = 0x00020005
    USER = "viewer"
    PASSWORD = "s3cret-pw"

    def __init__(self, fault=None, user=USER, password=PASSWORD, dome_enable=1, dome_name="Pelco_D",
                 stream_total=2, codec_totals=(3, 1), encrypt=True, dome_address=7, rs485_fail_at=None,
                 device_type=DEVICE_TYPE, stream=None, stream_loop=False, errors=None, data_error=0,
                 trailers=None, login_delay=0.0):
        self.user = user
        self.trailers = trailers
        self.login_delay = login_delay
        self.password = password
        self.dome_enable = dome_enable
        self.dome_name = dome_name
        self.dome_address = dome_address
        self.rs485_fail_at = rs485_fail_at
        self.rs485 = []  # every pass-through: {"time", "rs485_no", "data"}
        self.stream_total = stream_total
        self.codec_totals = codec_totals
        self.encrypt = encrypt
        self.device_type = device_type
        self.stream = stream or []
        self.stream_loop = stream_loop
        self.reply_errors = dict(errors or {})
        self.data_error = data_error
        self.client_id = None
        self.client_keys = []
        self.secrets = []           # the deciphered portal and password records
        self.data_logins = 0
        self._enables = 0
        self._enabled = threading.Condition()
        super().__init__(fault)

    def _reply(self, sock, cmd_id, c_id, error=None):
        sock.sendall(RESULT.pack(SYNC_REP, 20, cmd_id, c_id, self.reply_errors.get(cmd_id, ERR_OK)
                                 if error is None else error))

    def _serve(self, sock, conn):
        if not self._greet(sock, conn, self.fault):
            return
        while True:
            sync, size, cmd_id, c_id, body = self.read_command(sock)
            rec = {"cmd_id": cmd_id, "size": size, "c_id": c_id, "t": time.monotonic(), "conn": conn["index"]}
            if cmd_id in DEVICE_LAYOUTS:
                rec["fields"], _ = decode_fields(DEVICE_LAYOUTS[cmd_id], body)
                if size != DEVICE_SIZES[cmd_id]:
                    self.error("command %d of %d bytes" % (cmd_id, size))
            with self.lock:
                conn["commands"].append(rec)
            if cmd_id != 1 and self.fault == "query_silence" and conn.get("login_type") == 0:
                continue
            if cmd_id != 1 and c_id != self.client_id:
                self.error("command %d carries c_id %r, expected %r" % (cmd_id, c_id, self.client_id))
            if cmd_id == 1:
                self._login(sock, conn, rec, c_id, body)
                if conn.get("login_type") == 1 and rec.get("accepted"):
                    self._data_connection(sock, conn)
                    return
            elif cmd_id == 8:
                sock.sendall(HEADER.pack(SYNC_REP, 2664, 8, c_id) + self.capabilities())
            elif cmd_id == 439:
                camera_no, = struct.unpack_from("<I", body, 0)
                rec["camera_no"] = camera_no
                stream = struct.pack("<IHH8HHH12s", camera_no, self.stream_total, 0, *([0] * 8), 0, 0, b"")
                sock.sendall(HEADER.pack(SYNC_REP, 88, 439, c_id) + stream + b"\0" * 32)
            elif cmd_id == 133:
                camera_no, stream_no = struct.unpack_from("<II", body, 0)
                rec.update(camera_no=camera_no, stream_no=stream_no)
                total = self.codec_totals[stream_no] if stream_no < len(self.codec_totals) else 0
                entries = b""
                for i in range(6):
                    res = struct.pack("<24H", *([640 + stream_no, 480 + i] * 12))
                    entries += res + struct.pack("<IBB2s", 100 + 10 * stream_no + i, stream_no, 12, b"")
                body_out = struct.pack("<III28s", total, camera_no, stream_no, b"") + entries
                sock.sendall(HEADER.pack(SYNC_REP, 392, 133, c_id) + body_out)
            elif cmd_id == 2561:
                self._encrypted(sock, conn, rec, c_id, body)
            elif cmd_id == 13:
                rights = struct.pack("<18I", *range(1, 19)) + b"\0" * 120
                sock.sendall(HEADER.pack(SYNC_REP, 208, 13, c_id) + rights)
            elif cmd_id == 50:
                rs485_no, = struct.unpack_from("<I", body, 0)
                rec.update(rs485_no=rs485_no, data=body[4:], time=time.monotonic())
                with self.lock:
                    self.rs485.append(rec)
                    failing = self.rs485_fail_at == len(self.rs485) - 1
                if failing:
                    sock.shutdown(socket.SHUT_RDWR)
                    raise ConnectionError("closed instead of answering a pass-through")
                sock.sendall(RESULT.pack(SYNC_REP, 20, 50, c_id, ERR_OK))
            elif cmd_id == 56:
                dome_no, = struct.unpack_from("<I", body, 0)
                rec["dome_no"] = dome_no
                dome = struct.pack("<5I32sIIBBBB", self.dome_enable, 1, self.dome_address, 3, dome_no,
                                   fixed(self.dome_name, 32),
                                   1, 9600, 8, 0, 1, 0)
                sock.sendall(HEADER.pack(SYNC_REP, 84, 56, c_id) + struct.pack("<I", dome_no) + dome)
            elif cmd_id == 18:
                sock.sendall(HEADER.pack(SYNC_REP, 24, 18, c_id) + struct.pack("<II", self.port, self.data_error))
            elif cmd_id in ENABLES:
                if rec["fields"][ENABLES[cmd_id]]:
                    with self._enabled:
                        self._enables += 1
                        self._enabled.notify_all()
                self._reply(sock, cmd_id, c_id)
            elif cmd_id in (19, 99, 193, 288):
                self._reply(sock, cmd_id, c_id)
            elif cmd_id == 210:
                f = rec["fields"]
                sock.sendall(HEADER.pack(SYNC_REP, 24, 210, c_id) + struct.pack("<II", f["codec_no"], f["enable"]))
            elif cmd_id == 289:
                if 289 in self.reply_errors:
                    self._reply(sock, 289, c_id)
                else:
                    f = rec["fields"]
                    reso = struct.pack("<HBBHHHHHHIIH6s", f["camera_no"], 6, 11, 640, 480, 25, 50, 1, 2048, 30,
                                       f["stream_no"], 0, b"")
                    sock.sendall(HEADER.pack(SYNC_REP, 64, 289, c_id) + reso + struct.pack("<H14s", f["camera_no"],
                                                                                            b""))
            elif cmd_id == 1543:
                self._port_mapping(sock, rec, c_id)
            else:
                self.error("unexpected command %d" % cmd_id)
                return

    def _login(self, sock, conn, rec, c_id, body):
        bf = BoxBlowfish(conn["key"])
        user = text(bf.decrypt(body[0:32]))
        password = text(bf.decrypt(body[32:64]))
        super_user, login_type = struct.unpack_from("<II", body, 64)
        rec.update(user=user, password=password, super_user=super_user, login_type=login_type)
        conn["login_type"] = login_type
        if login_type == 0 and self.login_delay:
            time.sleep(self.login_delay)
        error = ERR_OK
        if user != self.user or password != self.password:
            error = 0xF0000101
        if self.fault == "login_error":
            error = 0xF0000009
        reply_cid = c_id
        if login_type == 0:
            if c_id != 0:
                self.error("command login carries c_id %d" % c_id)
            if error == ERR_OK:
                self.client_id = self.new_client_id()
                reply_cid = self.client_id
        elif c_id != self.client_id:
            self.error("login type %d carries c_id %r, expected %r" % (login_type, c_id, self.client_id))
            error = 0xF0000102
        rec["accepted"] = error == ERR_OK
        if login_type == 1 and rec["accepted"]:
            # Counted before the box hears of its login: the switch-on that
            # follows may be read on the command connection at once.
            with self._enabled:
                conn["data_number"] = self.data_logins
                self.data_logins += 1
                conn["enables_at_login"] = self._enables
        sock.sendall(RESULT.pack(SYNC_REP, 20, 1, reply_cid, error))

    def _data_connection(self, sock, conn):
        """The stream of one data connection; the box sends nothing on it."""
        number = conn["data_number"]
        sock.sendall(file_header())
        with self._enabled:
            while self._enables == conn["enables_at_login"] and not self._stop.is_set():
                self._enabled.wait(0.1)
        packets = self.stream(number) if callable(self.stream) else self.stream
        # A box that has closed its end may leave it with a shut window:
        # a send that cannot go on for this long counts as the box gone.
        sock.settimeout(3.0)
        frames = 0
        try:
            while not self._stop.is_set():
                for p in packets:
                    if p == "close":
                        sock.shutdown(socket.SHUT_WR)
                        raise StopIteration
                    if self.trailers is not None and self._is_video(p):
                        p = self._with_trailer(p, frames)
                        frames += 1
                    sock.sendall(p)
                if not self.stream_loop:
                    break
        except StopIteration:
            pass
        except OSError:
            # The box has gone (a reset when it closed with bytes unread).
            conn["box_closed"] = True
            raise
        # Until the box closes its end.
        sock.settimeout(None)
        try:
            self._drain(sock)
        finally:
            conn["box_closed"] = True

    @staticmethod
    def _is_video(packet):
        return len(packet) >= STREAM_HEAD.size and STREAM_HEAD.unpack_from(packet, 0)[4] == SDT_H264_VIDEO

    def _with_trailer(self, packet, n):
        head = list(STREAM_HEAD.unpack_from(packet, 0))
        head_len = STREAM_HEAD.size + (STREAM_EXT.size if head[11] == 255 else 0)
        payload = self.trailers(n, packet[head_len:])
        head[1] = head_len + len(payload)
        return STREAM_HEAD.pack(*head) + packet[STREAM_HEAD.size:head_len] + payload

    def _encrypted(self, sock, conn, rec, c_id, body):
        mask, = struct.unpack_from("<I", body, 0)
        payload = body[20:]
        rec.update(mask=mask, payload_len=len(payload))
        if mask & 2:
            payload = BoxBlowfish(conn["key"]).decrypt(payload)
        if mask & 1:
            with self.lock:
                key = self.client_keys[-1] if self.client_keys else b""
            payload = BoxBlowfish(key.ljust(256, b"\0")).decrypt(payload) if key else payload
        inner_sync, inner_size, inner_id, inner_cid = HEADER.unpack_from(payload, 0)
        rec.update(inner_sync=inner_sync, inner_size=inner_size, inner_id=inner_id, inner_cid=inner_cid)
        if inner_id == 2562:
            cam, algo, video, keylen = struct.unpack_from("<4I", payload, 16)
            key = payload[32:32 + 256]
            rec.update(camIndex=cam, algorithm=algo, videoEncrypt=video, keylength=keylen)
            with self.lock:
                self.client_keys.append(key)
        elif inner_id in SECRET_LAYOUTS:
            fields, _ = decode_fields(SECRET_LAYOUTS[inner_id], payload[16:inner_size])
            rec["secret"] = fields
            with self.lock:
                self.secrets.append((inner_id, fields))
        if self.fault == "huge_length":
            sock.sendall(RESULT.pack(SYNC_REP, 0xFFFFFFF0, 2561, c_id, ERR_OK) + struct.pack("<I16s", 0, b""))
            sock.shutdown(socket.SHUT_RDWR)
            raise ConnectionError("closed after a huge length")
        if self.fault == "big_key_reply":
            # An honest length: every byte the header announces is sent.
            payload = os.urandom((1 << 20) + 8)
            sock.sendall(RESULT.pack(SYNC_REP, 40 + len(payload), 2561, c_id, ERR_OK) + struct.pack("<I16s", 2, b"")
                         + payload)
            return
        # Answer with a small payload enciphered under the server key, which
        # the box deciphers and drops.
        answer = BoxBlowfish(conn["key"]).encrypt(b"key accepted")
        error = self.reply_errors.get(inner_id, ERR_OK)
        sock.sendall(RESULT.pack(SYNC_REP, 40 + len(answer), 2561, c_id, error) + struct.pack("<I16s", 2, b"")
                     + answer)

    def _port_mapping(self, sock, rec, c_id):
        f = rec["fields"]
        sync = b"XoRv" if self.fault == "portmap_sync" else SYNC_REP
        cid = c_id + 1 if self.fault == "portmap_cid" else c_id
        rep_id = 1544 if self.fault == "portmap_repid" else 1543
        rule = struct.pack("<II64s32s", 8080, 80, fixed("http", 64), b"")
        upnp = (struct.pack("<III64s64s64s", f["dwCamIndex"], 1, 0, fixed("FakeRouter", 64), fixed("203.0.113.7", 64),
                            fixed("192.168.1.20", 64)) + rule + b"\0" * (104 * 9) + b"\0" * 128)
        sock.sendall(RESULT.pack(sync, 1392, rep_id, cid, self.reply_errors.get(1543, ERR_OK)) + upnp)

    def capabilities(self):
        cap = bytearray(2648)
        struct.pack_into("<II", cap, 0, 2, self.device_type)
        struct.pack_into("<10H", cap, 8, 4, 8, 2, 1, 1, 0, 16, 10, 1, 0)
        cap[2428:2460] = fixed("FakeCam-01", 32)
        struct.pack_into("<I", cap, 2584, 1)  # support_change_codec
        bits = (1 << 2) | ((1 << 4) if self.encrypt else 0)  # codec_detail3, encrypt_command
        struct.pack_into("<I", cap, 2592, bits)
        return bytes(cap)

    def data_closed_by_box(self, number=0):
        """True once the box has closed its data connection `number`."""
        with self.lock:
            data = [c for c in self.connections if c.get("login_type") == 1]
        return len(data) > number and bool(data[number].get("box_closed"))

    def logins(self):
        with self.lock:
            return [dict(c, key=conn["key"], conn=conn["index"]) for conn in self.connections
                    for c in conn["commands"] if c["cmd_id"] == 1]

    def camera_commands(self):
        """The commands on the command connection after the login queries, in order."""
        with self.lock:
            conn = self.connections[0]["commands"] if self.connections else []
            return [c for c in conn if c["cmd_id"] not in (1, 3)]


# --------------------------------------------------- the management server --
# Layouts of the box's management commands: (name, struct format) per field.
CMS_LAYOUTS = {
    1793: [("mac_addr", "8s"), ("device_type", "I"), ("device_name", "32s"), ("firmware_ver", "I"),
           ("ip6_address", "16s"), ("ip4_address", "I"), ("device_time", "8H"), ("cur_status", "I"),
           ("left_space_low", "I"), ("left_space_high", "I"), ("playing_package_name", "64s"),
           ("playing_package_unique_id", "I"), ("playing_package_ver", "I"), ("playing_file_name", "64s"),
           ("video_output_type", "4I"), ("unsupport_func_mask", "I"), ("extra_func_mask", "I"),
           ("extra_status_mask", "I"), ("device_time2", "8H"), ("playing_relative_path", "64s"),
           ("reserved", "164s")],
    1795: [("package_name", "64s"), ("package_unique_id", "I"), ("file_relative_path", "260s"),
           ("trans_start_offset", "I"), ("trans_id", "I")],
    1796: [("serial", "I"), ("trans_id", "I")],
    1797: [("trans_id", "I")],
    1799: [("file_path", "260s"), ("trans_start_offset", "I"), ("trans_id", "I")],
    1800: [("trans_id", "I")],
    1801: [("serial", "I"), ("trans_id", "I")],
    1802: [("mac_addr", "8s"), ("package_type", "I"), ("package_name", "64s"), ("file_relative_path", "260s"),
           ("file_size", "I"), ("trans_total_size", "I"), ("transed_size", "I"), ("completedPercent", "I"),
           ("trans_speed", "I"), ("errNo", "I"), ("totalCompletedPercent", "I"), ("trans_id", "I"),
           ("reserved", "248s")],
    1803: [("mac_addr", "8s"), ("reserved", "128s"), ("DEVICE_ID", "40s"), ("CAMERA_ID", "I"),
           ("TIME_START", "8H"), ("TIME_END", "8H"), ("ATTENTION_TIME", "I"), ("AgeStep", "I"),
           ("AgeLevel", "I"), ("AgeProbability", "20I"), ("GENDER", "I"), ("NOTE", "500s"),
           ("LOCAL_TIME", "8H"), ("REMOTE_TIME", "8H"), ("SNAPSHOT_TYPE", "B"), ("SNAPSHOT_SIZE", "I"),
           ("SNAPSHOT_WIDTH", "I"), ("SNAPSHOT_HEIGHT", "I"), ("FACE_LOCATION_X", "I"),
           ("FACE_LOCATION_Y", "I"), ("FACE_WIDTH", "I"), ("FACE_HEIGHT", "I"), ("FILE_NAME", "50s"),
           ("DST", "B")],
    1805: [("reserved", "64s")],
}
CMS_SIZES = {193: 16, 1793: 520, 1794: 16, 1795: 352, 1796: 24, 1797: 20, 1798: 16, 1799: 284, 1800: 20, 1801: 24,
             1802: 632, 1805: 80}


# Status types the server pushes (the rep_id of a pushed message).
STA_CMS_SHOULD_REBOOT = 0x10000
STA_CMS_SHOULD_UPDATE_PACKAGE = 0x10001
STA_CMS_SHOULD_UPDATE_FIRMWARE = 0x10002
STA_CMS_SHOULD_STOP_UPDATE_PACKAGE = 0x10003
STA_CMS_SHOULD_STOP_UPDATE_FIRMWARE = 0x10004
STA_CMS_FS_DATA = 0x10005
STA_CMS_SET_OVERLAY_INFO = 0x10006
STA_CMS_SET_DEVICE_NAME = 0x10007
STA_CMS_REQUEST_REMOVE_ALL_CONTENT = 0x10008
STA_CMS_SHOULD_TIME_SYNC = 0x10009


# Builders of the records the server pushes: each gives the payload that
# follows the 16-byte header.
def overlay_info(otype, dtype, text=b"", datasize=None, speed=0, play_times=0, mac=b"", **info):
    """_STA_CMS_SET_OVERLAY_INFO_STRU: the MAC address, _CMS_OVERLAY_INFO,
    then the text (`datasize` defaults to its length)."""
    if isinstance(text, str):
        text = text.encode("latin-1")
    fields = [info.get(k, 0) for k in ("posX", "posY", "width", "height", "fontSize", "color")]
    fields += [dtype, otype, info.get("Channel", 0), info.get("Cam", 0), info.get("AlphaBlending", 0), speed,
               info.get("ticker_direction", 0)]
    body = mac[:8].ljust(8, b"\0") + struct.pack("<13IH62sI", *fields, play_times, b"",
                                                 len(text) if datasize is None else datasize)
    return body + text


def device_name(name, mac=b""):
    """_STA_CMS_SET_DEVICE_NAME_STRU: the MAC address and 32 bytes of name."""
    if isinstance(name, str):
        name = name.encode("latin-1")
    return mac[:8].ljust(8, b"\0") + name[:32].ljust(32, b"\0")


def remove_all(mac):
    """_CMD_CMS_REQUEST_REMOVE_ALL_CONTENT_STRU: the MAC address (six bytes
    and two unused) and 64 reserved bytes."""
    return mac[:8].ljust(8, b"\0") + bytes(64)


def stop_transfer(trans_id):
    """_STA_CMS_SHOULD_STOP_UPDATE_PACKAGE_STRU (both stop messages)."""
    return struct.pack("<I", trans_id)


def fs_data(serial, trans_id, last, ack, data):
    """_STA_CMS_FS_DATA_STRU: serial, transfer, last-block flag, the
    acknowledgement flag, the bytes."""
    return struct.pack("<IIIB", serial, trans_id, 1 if last else 0, 1 if ack else 0) + data


def package_of(name, pkg_id, pkg_type, files, ver=1, when=(1700000000, 0, -480, 0)):
    """A package description for FakeCms from {relative path: bytes}."""
    return {"name": name, "id": pkg_id, "type": pkg_type, "ver": ver, "size": sum(len(b) for b in files.values()),
            "files": [(path, len(data), when) for path, data in files.items()]}


class FakeCms(_Peer):
    """The management server: greeting, version, registration on the command
    and status connections, and the box's management commands (and its
    keep-alive answers, 193), each recorded field by field with its arrival
    time. push() sends the server's orders on the status connection and
    drop_links() closes both connections.

    fault: None, "bad_sync", "wrong_reply_id", "login_error", "mid_close",
    "silence" (handshake faults); "huge_length" (the package information
    announces 0xFFFFFFF0 bytes), "short_reply" (package information closes
    in the middle of its record), "count_mismatch" (package information
    claims more files than it holds), "reply_silence" (no answer to the
    server-time request), "big_package" (package information of 61,000
    files, 16,836,108 bytes, every byte sent), "late_time" (the server-time
    reply comes 1.5 s late).

    errors: command id -> the error word of its answer; delays: command id
    -> seconds its answer is held back (ended early when the box closes);
    drop_on: command ids at which both connections are dropped;
    refuse_for() refuses connections for a while.

    Transfers: files maps a package's relative paths to their bytes,
    firmware_image holds the image's bytes. Once the box asks for a file
    (1795, 1799) a thread of the server's pushes it as file-data blocks of
    block_size bytes, every ack_every-th block (and the last) asking for an
    acknowledgement (1796, 1801) that it waits for; a stop (1797, 1800) ends
    it. transfer_fault: None, "serial_gap" (serial 1 left out),
    "early_last" (the first block marked last), "extra_bytes" (10 bytes
    more than the file), "stop_push" (the server's stop after block 1),
    "drop_mid_file" (both connections dropped after block 1), "slow"
    (send_gap seconds between blocks). sent records every block pushed.
    """

    DEVICE_TYPE = 9000
    PROTOCOL_VERSION = 0x00010003
    COMMAND_FAULTS = ("reply_silence", "huge_length", "short_reply", "count_mismatch", "big_package", "late_time")

    def __init__(self, fault=None, errors=None, package=None, firmware=None, server_time=None, delays=None,
                 drop_on=(), files=None, firmware_image=None, block_size=1000, ack_every=0, transfer_fault=None,
                 send_gap=0.0):
        self.reply_errors = dict(errors or {})
        self.delays = dict(delays or {})
        self.drop_on = set(drop_on)
        self.delayed = []  # command ids whose answer is being held back
        self.files = dict(files or {})
        self.firmware_image = firmware_image
        self.block_size = block_size
        self.ack_every = ack_every
        self.transfer_fault = transfer_fault
        self.send_gap = send_gap
        self.sent = []  # (trans_id, serial, length, last, ack) of every file-data block pushed
        self.package = package or {
            "name": "Spring-Campaign", "id": 4711, "type": 2, "ver": 7, "size": 5 * 2 ** 32 + 123,
            "files": [("Scenario/a/mv210.xml", 1234, (1700000000, 250, -480, 0)),
                      ("zone1/content.xml", 98765, (1700000100, 0, -480, 1))]}
        self.firmware = firmware or {"path": "fw/UpdateFile-MV210-V2.1", "len": 7340032, "crc": 0xDEADBEEF,
                                     "ver": 0x0201}
        self.server_time = server_time or (1712345678, 321, -480, 1)
        self.device_type = self.DEVICE_TYPE
        self.client_id = None
        self.registrations = []
        self.records = []
        super().__init__(fault)

    def _serve(self, sock, conn):
        # The version reply's id is checked by the device tests; here a wrong
        # id is given to the registration reply.
        greet_fault = self.fault if self.fault in ("bad_sync", "mid_close", "silence") else None
        if not self._greet(sock, conn, greet_fault):
            return
        while True:
            sync, size, cmd_id, c_id, body = self.read_command(sock)
            if cmd_id == 1792:
                self._register(sock, conn, c_id, body, size)
                continue
            rec = {"cmd_id": cmd_id, "size": size, "c_id": c_id, "conn": conn["index"], "t": time.monotonic()}
            if c_id != self.client_id:
                self.error("command %d carries c_id %r, expected %r" % (cmd_id, c_id, self.client_id))
            expected = CMS_SIZES.get(cmd_id)
            if cmd_id == 1803:
                expected = 936 + struct.unpack_from("<I", body, 152 - 16 + 705)[0]
            if expected is not None and size != expected:
                self.error("command %d of %d bytes, expected %d" % (cmd_id, size, expected))
            if cmd_id in CMS_LAYOUTS:
                fields, used = decode_fields(CMS_LAYOUTS[cmd_id], body)
                rec["fields"] = fields
                if cmd_id == 1803:
                    rec["snapshot"] = body[used:]
            with self.lock:
                self.records.append(rec)
            error = self.reply_errors.get(cmd_id, ERR_OK)
            if cmd_id == 1794:
                self._package_info(sock, c_id, error)
            elif cmd_id == 1798:
                fw = self.firmware
                sock.sendall(RESULT.pack(SYNC_REP, 304, 1798, c_id, error) + fixed(fw["path"], 260)
                             + struct.pack("<6I", fw["len"], fw["crc"], fw["ver"], 0, 0, 0))
            elif cmd_id == 1805:
                if self.fault == "reply_silence":
                    self._drain(sock)
                    return
                if self.fault == "late_time":
                    time.sleep(1.5)
                t, ms, tz, dst = self.server_time
                sock.sendall(RESULT.pack(SYNC_REP, 96, 1805, c_id, error) + struct.pack("<IHhhH", t, ms, tz, dst, 0)
                             + b"\0" * 64)
            elif cmd_id in CMS_SIZES or cmd_id == 1803:
                sock.sendall(RESULT.pack(SYNC_REP, 20, cmd_id, c_id, error))
            else:
                self.error("unexpected command %d" % cmd_id)
                return

    def _register(self, sock, conn, c_id, body, size):
        bf = BoxBlowfish(conn["key"])
        mac = bf.decrypt(body[0:8])
        login_type, device_type, fw = struct.unpack_from("<III", body, 8)
        conn["login_type"] = login_type
        reg = {"conn": conn["index"], "size": size, "c_id": c_id, "mac": mac, "mac_cipher": body[0:8],
               "login_type": login_type, "device_type": device_type, "firmware_ver": fw, "key": conn["key"]}
        error = 0xF0000009 if self.fault == "login_error" else ERR_OK
        reply_cid = c_id
        if login_type == 0:
            if c_id != 0:
                self.error("command registration carries c_id %d" % c_id)
            if error == ERR_OK:
                self.client_id = self.new_client_id()
                reply_cid = self.client_id
        elif c_id != self.client_id:
            self.error("status registration carries c_id %r, expected %r" % (c_id, self.client_id))
        with self.lock:
            self.registrations.append(reg)
        rep_id = 1793 if self.fault == "wrong_reply_id" else 1792
        sock.sendall(RESULT.pack(SYNC_REP, 20, rep_id, reply_cid, error))

    def _package_info(self, sock, c_id, error):
        pkg = self.package
        files = b""
        for path, size, (t, ms, tz, dst) in pkg["files"]:
            files += fixed(path, 260) + struct.pack("<IIHhhH", size, t, ms, tz, dst, 0)
        if self.fault == "big_package":
            one = fixed("zone1/clip.mp4", 260) + struct.pack("<IIHhhH", 1000, 1700000000, 0, -480, 0, 0)
            files = one * 61000
        count = len(files) // 276 + (3 if self.fault == "count_mismatch" else 0)
        fixed_part = fixed(pkg["name"], 64) + struct.pack("<IIIqI", pkg["id"], pkg["type"], pkg["ver"], pkg["size"],
                                                           count)
        total = 20 + len(fixed_part) + len(files)
        if self.fault == "huge_length":
            sock.sendall(RESULT.pack(SYNC_REP, 0xFFFFFFF0, 1794, c_id, error) + fixed_part)
            return
        reply = RESULT.pack(SYNC_REP, total, 1794, c_id, error) + fixed_part + files
        if self.fault == "short_reply":
            sock.sendall(reply[:total // 2])
            sock.shutdown(socket.SHUT_RDWR)
            raise ConnectionError("closed in the middle of a reply")
        sock.sendall(reply)

    def read_command(self, sock):
        head = super().read_command(sock)
        cmd_id, body = head[2], head[4]
        if cmd_id in self.drop_on:
            self.drop_links()
            raise ConnectionError("dropped on command %d" % cmd_id)
        delay = self.delays.get(cmd_id)
        if delay:
            with self.lock:
                self.delayed.append(cmd_id)
            end = time.monotonic() + delay
            while time.monotonic() < end and not self._stop.is_set():
                readable, _, _ = select.select([sock], [], [], 0.05)
                if readable and not sock.recv(1, socket.MSG_PEEK):
                    raise ConnectionError("closed by the box while its answer was held back")
        if cmd_id in (1795, 1799) and self.reply_errors.get(cmd_id, ERR_OK) == ERR_OK:
            # The file follows the answer, which the serving thread sends now.
            if cmd_id == 1795:
                path = text(body[68:68 + 260])
                trans_id = struct.unpack_from("<I", body, 332)[0]
                data, package = self.files.get(path, b""), True
            else:
                trans_id = struct.unpack_from("<I", body, 264)[0]
                data, package = self.firmware_image or b"", False
            threading.Thread(target=self._send_file, args=(trans_id, data, package), daemon=True).start()
        return head

    def refuse_for(self, seconds):
        """Refuses every connection for `seconds` (nothing listens on the
        port), then listens on it again."""
        port = self.port
        self._listener.close()
        time.sleep(seconds)
        lst = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        lst.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        lst.bind(("127.0.0.1", port))
        lst.listen(16)
        self._listener = lst
        t = threading.Thread(target=self._accept_loop, daemon=True)
        t.start()
        self._threads.append(t)

    def _stopped(self, trans_id):
        with self.lock:
            return any(r["cmd_id"] in (1797, 1800) and r["fields"]["trans_id"] == trans_id for r in self.records)

    def _acked(self, trans_id, serial, package):
        cmd = 1796 if package else 1801
        with self.lock:
            return any(r["cmd_id"] == cmd and r["fields"]["serial"] == serial and r["fields"]["trans_id"] == trans_id
                       for r in self.records)

    def progress(self, trans_id=None):
        """The progress reports (1802) the box sent, field by field, each
        with its arrival time as "t"."""
        with self.lock:
            return [dict(r["fields"], t=r["t"]) for r in self.records if r["cmd_id"] == 1802
                    and (trans_id is None or r["fields"]["trans_id"] == trans_id)]

    def _send_file(self, trans_id, data, package):
        fault = self.transfer_fault
        size = self.block_size
        blocks = [data[i:i + size] for i in range(0, len(data), size)] or [b""]
        if fault == "extra_bytes":
            blocks[-1] += b"!" * 10
        serial = 0
        for n, block in enumerate(blocks):
            if self._stop.is_set() or self._stopped(trans_id):
                return
            last = n == len(blocks) - 1 or (fault == "early_last" and n == 0)
            ack = bool(self.ack_every) and ((n + 1) % self.ack_every == 0 or last)
            try:
                self.push(STA_CMS_FS_DATA, fs_data(serial, trans_id, last, ack, block))
            except (OSError, AssertionError):
                return
            with self.lock:
                self.sent.append((trans_id, serial, len(block), last, ack))
            if last:
                return
            if ack:
                end = time.monotonic() + 10
                while not self._acked(trans_id, serial, package) and time.monotonic() < end:
                    if self._stop.is_set():
                        return
                    time.sleep(0.005)
            if n == 1 and fault == "stop_push":
                self.push(STA_CMS_SHOULD_STOP_UPDATE_PACKAGE if package else STA_CMS_SHOULD_STOP_UPDATE_FIRMWARE,
                          stop_transfer(trans_id))
                return
            if n == 1 and fault == "drop_mid_file":
                self.drop_links()
                return
            if self.send_gap:
                time.sleep(self.send_gap)
            serial += 2 if (fault == "serial_gap" and n == 0) else 1


# ---------------------------------------------------------- probe runner --
def wait_closed(peer, timeout=5.0):
    """True once the peer has seen every one of its connections closed."""
    return boxpeer.wait_for(lambda: all(c.get("closed") for c in peer.connections), timeout)


def run_probe(args, timeout=60, when=None):
    """Runs camwire_probe with `args`; returns (PROBE records, whole output).

    The probe runs under an empty box root of its own, so no settings file of
    the host is read. With `when` (a test on the peer), a line is written to
    the probe's input once it holds, for the steps that wait for one.
    """
    import json
    import subprocess
    import tempfile
    probe = os.path.join(os.environ.get("BOX_TEST_BIN", ""), "camwire_probe")
    with tempfile.TemporaryDirectory(prefix="camwire-probe-") as root:
        env = dict(os.environ, BOX_ROOT=root)
        proc = subprocess.Popen([probe] + [str(a) for a in args], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT, env=env)
        try:
            if when is not None:
                if not boxpeer.wait_for(when, timeout):
                    raise AssertionError("the peer never reached the awaited step")
                proc.stdin.write(b"go\n")
                proc.stdin.flush()
            stdout, _ = proc.communicate(timeout=timeout)
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
    out = stdout.decode("latin-1")
    records = [json.loads(line[6:]) for line in out.splitlines() if line.startswith("PROBE ")]
    if proc.returncode != 0:
        raise AssertionError("probe ended with %d:\n%s" % (proc.returncode, out))
    return records, out


def closed_port():
    """A loopback port on which nothing listens."""
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port
