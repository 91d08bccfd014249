"""What the streamtap system tests share: the real program started in a box
root, its output kept and read back line by line with arrival times, the
status datagrams it sends to port 13000, and the control datagrams sent to
its port.

The callers put tools/tests (boxpeer), controller/tests (stagehand_run) and
camwire/tests (kor_peers) on the module path first, and run inside a network
namespace of their own (netns.enter())."""
import os
import socket
import struct
import subprocess
import threading
import time

import boxpeer
import stagehand_run

CONNECTING, LOGIN_OK, LOGIN_FAIL = 0xC001, 0xC002, 0xC003
START, STOP = 0, 1


def control(code, size=560):
    """A stream control datagram: type word 1, the code, zeros."""
    return (struct.pack("<II", 1, code) + bytes(552))[:size]


class StatusListener:
    """Collects the stream status datagrams sent to 127.0.0.1 port 13000."""

    def __init__(self):
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.bind(("127.0.0.1", 13000))
        self.sock.settimeout(0.2)
        self.got = []  # (monotonic time, bytes)
        self._stop = threading.Event()
        self._lock = threading.Lock()
        self._thread = threading.Thread(target=self._run, daemon=True)
        self._thread.start()

    def _run(self):
        while not self._stop.is_set():
            try:
                d = self.sock.recv(4096)
            except socket.timeout:
                continue
            except OSError:
                return
            with self._lock:
                self.got.append((time.monotonic(), d))

    def statuses(self):
        """(time, control port, status) of every datagram so far; the raw
        datagrams are checked for their layout on the way."""
        out = []
        with self._lock:
            got = list(self.got)
        for t, d in got:
            assert len(d) == 560, len(d)
            msgtype, code = struct.unpack_from("<II", d, 0)
            port, status = struct.unpack_from("<ii", d, 264)
            assert (msgtype, code) == (1, 2), (msgtype, code)
            assert d[8:264] == bytes(256) and d[272:] == bytes(288)
            out.append((t, port, status))
        return out

    def close(self):
        self._stop.set()
        self._thread.join(2)
        self.sock.close()


class Streamtap:
    """One streamtap in a root. The box clock runs `speed` times as fast as
    real time (its pauses and keep-alive reports follow it)."""

    def __init__(self, root, args, speed=1.0, program=None):
        self.root = root
        self.args = [str(a) for a in args]
        stagehand_run.write_clock(root, "/tmp/boxclock.ini", time.time(), speed)
        self.out_path = root.path("/journal/streamtap-%d.out" % id(self))
        self.lines = []  # (monotonic time, line)
        self._out = open(self.out_path, "wb")
        program = program or root.path("/bin/streamtap")
        self.proc = subprocess.Popen([program] + self.args, stdin=subprocess.DEVNULL, stdout=self._out,
                                     stderr=subprocess.STDOUT, env=root.env(BOX_CLOCK_FILE="/tmp/boxclock.ini"),
                                     cwd=root.path("/tmp"))
        self._seen = 0
        self._partial = b""

    def _read(self):
        try:
            with open(self.out_path, "rb") as f:
                f.seek(self._seen)
                data = f.read()
        except FileNotFoundError:
            return
        self._seen += len(data)
        data = self._partial + data
        *whole, self._partial = data.split(b"\n")
        now = time.monotonic()
        for line in whole:
            self.lines.append((now, line.decode("utf-8", "replace")))

    def output(self):
        self._read()
        return "\n".join(line for _, line in self.lines) + "\n" + self._partial.decode("utf-8", "replace")

    def when(self, text, timeout=10.0, count=1):
        """The arrival time of the count-th line holding `text`, waiting up
        to `timeout`; None when it does not come."""
        found = []

        def seen():
            self._read()
            found[:] = [t for t, line in self.lines if text in line]
            return len(found) >= count

        return found[count - 1] if boxpeer.wait_for(seen, timeout) else None

    def send(self, datagram, port=None):
        port = port or int(self.args[6])
        s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        s.sendto(datagram, ("127.0.0.1", port))
        s.close()

    def signal(self, sig):
        self.proc.send_signal(sig)

    def wait(self, timeout=10.0):
        try:
            return self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            return None

    def stop(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        self._out.close()


def cmdline(pid):
    with open("/proc/%d/cmdline" % pid, "rb") as f:
        return f.read().split(b"\0")[:-1]


def pids_in_root(root, name):
    """Pids of the processes of this root named `name` (by their first
    argument's base name and the root in their start-up environment)."""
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
