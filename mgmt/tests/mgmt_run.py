"""The management programs started for real in a box root, with every line
they print kept with the time it arrived. The callers have put tools/tests
and camwire/tests on the module path."""
import os
import signal
import subprocess
import threading
import time

import boxpeer


class Program:
    """A box program of the root, started with arguments; its standard output
    and error are read line by line, each stamped with time.monotonic()."""

    def __init__(self, root, name, args=(), env=None):
        self.root = root
        self.name = name
        self.lines = []  # (time, text)
        self._cond = threading.Condition()
        self.proc = subprocess.Popen([root.path("/bin/" + name)] + [str(a) for a in args],
                                     env=root.env(**(env or {})), stdin=subprocess.DEVNULL,
                                     stdout=subprocess.PIPE, stderr=subprocess.STDOUT, cwd=root.path("/tmp"))
        self.started = time.monotonic()
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()

    def _read(self):
        for raw in self.proc.stdout:
            line = raw.decode("latin-1").rstrip("\n")
            with self._cond:
                self.lines.append((time.monotonic(), line))
                self._cond.notify_all()
        self.proc.stdout.close()
        with self._cond:
            self._cond.notify_all()

    def output(self):
        with self._cond:
            return "\n".join(t for _, t in self.lines)

    def times_of(self, text):
        """Arrival times of the lines holding `text`."""
        with self._cond:
            return [t for t, line in self.lines if text in line]

    def wait_line(self, text, timeout=10.0, count=1):
        """The arrival time of the `count`-th line holding `text`, or None."""
        end = time.monotonic() + timeout
        with self._cond:
            while True:
                found = [t for t, line in self.lines if text in line]
                if len(found) >= count:
                    return found[count - 1]
                left = end - time.monotonic()
                if left <= 0:
                    return None
                self._cond.wait(min(left, 0.2))

    def alive(self):
        return self.proc.poll() is None

    def signal(self, sig=signal.SIGUSR1):
        self.proc.send_signal(sig)

    def wait(self, timeout=10.0):
        """The exit status (0-255 as the shell reports it), or None when it
        still runs after `timeout`."""
        try:
            rc = self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            return None
        self._reader.join(5)
        return rc & 0xFF if rc >= 0 else rc

    def stop(self):
        """SIGUSR1, then SIGKILL after 10 s; returns the exit status."""
        if self.alive():
            self.signal()
        rc = self.wait(10)
        if rc is None:
            self.proc.kill()
            rc = self.wait(5)
        return rc

    def kill(self):
        if self.alive():
            self.proc.kill()
        self.wait(5)


def intervals(times):
    return [b - a for a, b in zip(times, times[1:])]


def write(root, box_path, text, mode="w"):
    path = root.path(box_path)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, mode) as f:
        f.write(text)


def syslog_lines(root):
    try:
        with open(root.path("/journal/syslog.log"), encoding="latin-1") as f:
            return f.read().splitlines()
    except FileNotFoundError:
        return []


def udp_port_free(port):
    import socket
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    try:
        s.bind(("127.0.0.1", port))
        return True
    except OSError:
        return False
    finally:
        s.close()


def wait_for(pred, timeout=5.0):
    return boxpeer.wait_for(pred, timeout)
