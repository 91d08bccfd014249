"""What the system tests of the controller share: the real stagehand program
started in a box root with its output kept in the root's journal folder, a
test clock file for it, and what the tests read back from the root.

The callers put tools/tests (boxpeer) on the module path first."""
import os
import subprocess
import time

import boxpeer


class Stagehand:
    """The stagehand of a root. Its standard output goes to
    journal/stagehand.out, its standard error there too or, with
    errors_apart, to journal/stagehand.err."""

    def __init__(self, root, env=None, errors_apart=False):
        self.root = root
        self.env = dict(env or {})
        self.out_path = root.path("/journal/stagehand.out")
        self.err_path = root.path("/journal/stagehand.err") if errors_apart else None
        self.proc = None

    def start(self, settle=0.0):
        """Starts it in the root's tmp folder; waits `settle` seconds for its
        threads to come up. Returns the process."""
        with open(self.out_path, "wb") as out:
            err = open(self.err_path, "wb") if self.err_path else subprocess.STDOUT
            try:
                self.proc = subprocess.Popen([self.root.path("/bin/stagehand")], env=self.root.env(**self.env),
                                             stdin=subprocess.DEVNULL, stdout=out, stderr=err,
                                             cwd=self.root.path("/tmp"))
            finally:
                if self.err_path:
                    err.close()
        if settle:
            time.sleep(settle)
        return self.proc

    def alive(self):
        return self.proc is not None and self.proc.poll() is None

    def stop(self):
        """Ends it when it still runs: SIGTERM, SIGKILL after 5 s."""
        if self.proc is None:
            return
        if self.proc.poll() is None:
            self.proc.terminate()
        try:
            self.proc.wait(5)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()

    @staticmethod
    def _read(path):
        try:
            with open(path, encoding="utf-8", errors="replace") as f:
                return f.read()
        except (FileNotFoundError, TypeError):
            return ""

    def output(self):
        return self._read(self.out_path)

    def errors(self):
        return self._read(self.err_path)

    def printed(self, text, timeout=10.0):
        """True once stagehand has printed `text`."""
        return boxpeer.wait_for(lambda: text in self.output(), timeout)


def write_clock(root, box_path, wall, speed, anchor=None):
    """Writes a clock file (replacing it whole): the box's time is `wall` at
    the host's monotonic time `anchor` (now when not given) and runs `speed`
    times as fast as real time."""
    if anchor is None:
        anchor = time.monotonic()
    tmp = root.path(box_path + ".new")
    with open(tmp, "w") as f:
        f.write("wall=%.6f\nanchor=%.6f\nspeed=%.6f\n" % (wall, anchor, speed))
    os.rename(tmp, root.path(box_path))


def write(root, box_path, text):
    """Writes a text file at a box path, making its folders."""
    path = root.path(box_path)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)


def player_commands(root):
    """What reached the media player's stand-in on its command queue, as it
    journaled each message on arrival: [kind, text, value, port]."""
    return [args for name, args in root.journal() if name == "test_rmfp:cmd"]


def running_args(root, name):
    """(pid, arguments without the program name) of the processes of this
    root named `name`: the box's real programs leave no journal."""
    out = []
    for pid in boxpeer.running(root, name):
        args = boxpeer.arguments(pid)
        if args is not None:
            out.append((pid, args))
    return out
