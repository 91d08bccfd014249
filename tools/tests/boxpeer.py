"""A peer of the box's message queues, written from the record tables alone.

Records are described by their byte layout on the 32-bit little-endian box:
the queue text is the record body (every field after the type word)
followed by 4 zero bytes. Offsets below count from the start of the body
(box offset - 4).
"""
import ctypes
import ctypes.util
import errno
import os
import shutil
import struct
import subprocess
import tempfile
import time

IPC_CREAT = 0o1000
IPC_NOWAIT = 0o4000
MSG_NOERROR = 0o10000

_libc = ctypes.CDLL(ctypes.util.find_library("c"), use_errno=True)
_libc.ftok.argtypes = [ctypes.c_char_p, ctypes.c_int]
_libc.ftok.restype = ctypes.c_int
_libc.msgget.argtypes = [ctypes.c_int, ctypes.c_int]
_libc.msgsnd.argtypes = [ctypes.c_int, ctypes.c_void_p, ctypes.c_size_t, ctypes.c_int]
_libc.msgrcv.argtypes = [ctypes.c_int, ctypes.c_void_p, ctypes.c_size_t, ctypes.c_long, ctypes.c_int]
_libc.msgrcv.restype = ctypes.c_ssize_t

# --- record layouts --------------------------------------------------------
# (box offset, width, field, kind); the box offset counts the 4-byte type
# word, so the offset in the queue text is box offset - 4.
TIMEB_FIELDS = [(0, 4, "time", "i32"), (4, 2, "millitm", "u16"), (6, 2, "timezone", "i16"),
                (8, 2, "dstflag", "i16")]


def _timeb(at, name):
    return [(at + o, w, name + "." + n, k) for o, w, n, k in TIMEB_FIELDS]


LAYOUTS = {
    "content": (560, [(4, 4, "cmdtype", "u32"), (8, 256, "page_name", "text"), (264, 4, "x", "i32"),
                      (268, 4, "y", "i32"), (272, 4, "width", "i32"), (276, 4, "height", "i32"),
                      (280, 4, "time_interval", "i32"), (284, 4, "speed", "i32"), (288, 4, "direction", "i32"),
                      (292, 4, "transition", "i32"), (296, 256, "filename", "text"), (552, 4, "bg", "u32"),
                      (556, 4, "fg", "u32")]),
    "state": (276, [(4, 4, "KeyVal", "u32"), (8, 4, "cmdtype", "u32"), (12, 4, "vp1", "u32"),
                    (16, 4, "vp2", "u32"), (20, 256, "vp3", "text")]),
    "playback": (292, [(4, 4, "KeyVal", "u32"), (8, 4, "cmdtype", "u32")] + _timeb(12, "t_start")
                 + _timeb(24, "t_end") + [(36, 256, "filename", "text")]),
    "rmfp": (292, [(4, 4, "kind", "i32"), (8, 256, "text", "text"), (264, 4, "value", "i32"),
                   (276, 2, "port", "u16")]),
    "rmfp_report": (292, [(4, 4, "kind", "i32"), (8, 256, "text", "text"), (264, 4, "value", "i32")]
                    + _timeb(268, "t_start") + _timeb(280, "t_end")),
}
_CODES = {"u32": "<I", "i32": "<i", "u16": "<H", "i16": "<h"}


def encode(record, **fields):
    """The queue text of a record (its box size): body + 4 zero bytes.
    Fields not given are zero."""
    length, layout = LAYOUTS[record]
    text = bytearray(length - 4 + 4)  # body after the 4-byte type word, then 4 zero bytes
    for off, width, name, k in layout:
        v = fields.pop(name, None)
        if v is None:
            continue
        at = off - 4
        if k == "text":
            if isinstance(v, str):
                v = v.encode()
            assert len(v) <= width
            text[at:at + len(v)] = v
        else:
            struct.pack_into(_CODES[k], text, at, v)
    if fields:
        raise KeyError("unknown fields %s" % sorted(fields))
    return bytes(text[:length])


def decode(kind, text):
    length, layout = LAYOUTS[kind]
    assert len(text) == length, (kind, len(text), length)
    assert text[-4:] == b"\0\0\0\0", "the last 4 bytes of every message are zero"
    out = {}
    for off, width, name, k in layout:
        at = off - 4
        out[name] = text[at:at + width] if k == "text" else struct.unpack_from(_CODES[k], text, at)[0]
    return out


def cstr(b):
    return b.split(b"\0", 1)[0]


def utf16_text(b):
    units = struct.unpack("<128H", b)
    out = []
    for u in units:
        if u == 0:
            break
        out.append(chr(u))
    return "".join(out)


# --- queues ----------------------------------------------------------------
class Queue:
    def __init__(self, root, qid_number):
        key = _libc.ftok(os.path.join(root, "tmp").encode(), qid_number)
        if key == -1:
            raise OSError(ctypes.get_errno(), "ftok")
        self.qid = _libc.msgget(key, IPC_CREAT | 0o660)
        if self.qid < 0:
            raise OSError(ctypes.get_errno(), "msgget")

    def send(self, text, mtype=1, nowait=False):
        buf = ctypes.create_string_buffer(struct.pack("@l", mtype) + text)
        if _libc.msgsnd(self.qid, buf, len(text), IPC_NOWAIT if nowait else 0) != 0:
            raise OSError(ctypes.get_errno(), "msgsnd")

    def recv(self, timeout=5.0, room=2048):
        """(type, text) of the next message, or None after the timeout."""
        buf = ctypes.create_string_buffer(ctypes.sizeof(ctypes.c_long) + room)
        end = time.monotonic() + timeout
        while True:
            n = _libc.msgrcv(self.qid, buf, room, 0, IPC_NOWAIT | MSG_NOERROR)
            if n >= 0:
                raw = buf.raw
                (mtype,) = struct.unpack_from("@l", raw, 0)
                off = ctypes.sizeof(ctypes.c_long)
                return mtype, raw[off:off + n]
            e = ctypes.get_errno()
            if e not in (errno.ENOMSG, errno.EINTR):
                raise OSError(e, "msgrcv")
            if time.monotonic() >= end:
                return None
            time.sleep(0.005)


# --- pictures --------------------------------------------------------------
def ppm(data):
    """(width, height, rgb bytes) of a binary PPM (what djpeg and pngtopnm
    write)."""
    fields, pos = [], 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            pos = data.index(b"\n", pos)
            continue
        end = pos
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[pos:end])
        pos = end
    return int(fields[1]), int(fields[2]), data[pos + 1:]


# --- roots -----------------------------------------------------------------
def build_dir():
    return os.path.dirname(os.environ["BOX_BUILD_BIN"])


def tool(name):
    return os.path.join(build_dir(), "tools", name)


class Root:
    """A fresh box root, torn down on exit."""

    def __init__(self, *create_args):
        self.dir = tempfile.mkdtemp(prefix="boxroot-py-")
        subprocess.run([tool("boxroot"), "create", self.dir, *create_args], check=True)
        self.dir = os.path.realpath(self.dir)

    def env(self, **extra):
        e = dict(os.environ)
        e["BOX_ROOT"] = self.dir
        e["PATH"] = os.path.join(self.dir, "bin") + ":" + e.get("PATH", "")
        e.update(extra)
        return e

    def queue(self, number):
        return Queue(self.dir, number)

    def path(self, box_path):
        return self.dir + box_path

    def journal(self):
        out = []
        try:
            with open(self.path("/journal/calls.log"), encoding="utf-8", errors="replace") as f:
                for line in f:
                    cols = line.rstrip("\n").split("\t")
                    if len(cols) >= 3:
                        out.append((cols[2], [unescape(c) for c in cols[3:]]))
        except FileNotFoundError:
            pass
        return out

    # --- the simulated board (tools/board) ---
    def board(self, *args):
        """Runs the board tool on this root's board; what it printed."""
        return subprocess.run([tool("board"), *[str(a) for a in args]], env=self.env(), check=True,
                              stdout=subprocess.PIPE, universal_newlines=True).stdout

    def board_log(self, since=0):
        """The board's write log from entry `since` on: dicts with seq, t, pid,
        prog, kind ("reg", "i2c-write", "i2c-read") and, for registers, reg and
        value; for I2C, device, reg, value, ok and lines."""
        out = []
        for line in self.board("log", since).splitlines():
            f = line.split()
            e = dict(seq=int(f[0]), t=float(f[1]), pid=int(f[2]), prog=f[3], kind=f[4])
            if e["kind"] == "reg":
                e.update(reg=int(f[5], 16), value=int(f[6], 16))
            else:
                e.update(device=int(f[5], 16), reg=int(f[6]), value=int(f[7], 16), ok=f[8] == "ok",
                         lines="lines" in f[9:])
            out.append(e)
        return out

    def pin_levels(self, pin, prog=None, since=0):
        """The levels written to a main-bank pin (0-15) of the board, in order,
        by program `prog` (any when None)."""
        return [(e["value"] >> pin) & 1 for e in self.board_log(since)
                if e["kind"] == "reg" and e["reg"] == 0x10504 and (e["value"] >> (pin + 16)) & 1
                and prog in (None, e["prog"])]

    def close(self):
        subprocess.run([tool("boxroot"), "destroy", self.dir], check=False)
        shutil.rmtree(self.dir, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def unescape(s):
    out, i = [], 0
    while i < len(s):
        c = s[i]
        if c == "\\" and i + 1 < len(s):
            n = s[i + 1]
            out.append({"t": "\t", "n": "\n", "r": "\r"}.get(n, n))
            i += 2
        else:
            out.append(c)
            i += 1
    return "".join(out)


def running(root, name):
    """Pids of the processes of this root named `name`."""
    out = []
    mark = ("BOX_ROOT=" + root.dir).encode()
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            with open("/proc/%s/cmdline" % pid, "rb") as f:
                argv0 = f.read().split(b"\0")[0]
            if os.path.basename(argv0) != name.encode():
                continue
            with open("/proc/%s/environ" % pid, "rb") as f:
                if mark in f.read().split(b"\0"):
                    out.append(int(pid))
        except OSError:
            pass
    return out


def arguments(pid):
    """A process's arguments after its name, from /proc/<pid>/cmdline (None
    once it has ended or is ending)."""
    try:
        with open("/proc/%d/cmdline" % pid, "rb") as f:
            parts = f.read().split(b"\0")
    except OSError:
        return None
    if parts and parts[-1] == b"":
        parts.pop()
    if not parts:
        return None  # ending: a process that is gone but not yet reaped shows no command line
    return [p.decode("utf-8", "replace") for p in parts[1:]]


def wait_for(pred, timeout=5.0):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        if pred():
            return True
        time.sleep(0.02)
    return pred()
