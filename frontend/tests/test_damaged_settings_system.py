"""Settings files that are not files, through the real showdeck: a FIFO, a
link to /dev/zero and a 300 MB file in place of config.ini or network.ini.
Each is refused without waiting or reading it, taken as damaged with a line
(as an unreadable file is), and start-up completes with little memory."""
import os
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.environ["BOX_SOURCE_DIR"], "tools", "tests"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import boxpeer  # noqa: E402
from test_showdeck_system import CONFIG, Box, TRY  # noqa: E402

PEAK_LIMIT_KIB = 50 * 1024


def thread_sanitized(program):
    """A program built with ThreadSanitizer keeps shadow memory of its own:
    such a build is not held to the box's memory figure."""
    with open(os.path.realpath(program), "rb") as f:
        return b"libtsan.so" in f.read()


def peak_kib(pid):
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def damage(b, box_path, how):
    p = b.root.path(box_path)
    os.unlink(p)
    if how == "a FIFO":
        os.mkfifo(p, 0o644)
    elif how == "a link to /dev/zero":
        os.symlink("/dev/zero", p)
    else:
        with open(p, "wb") as f:
            f.truncate(300 * 1024 * 1024)  # sparse: no disk is spent on it


class DamagedSettings(unittest.TestCase):
    def watch(self, b, until, timeout=30.0):
        """Starts showdeck; its peak memory while it runs, until `until()` or
        its end."""
        proc = b.start("showdeck")
        peak, end = 0, time.monotonic() + timeout
        self.tsan = thread_sanitized(b.root.path("/bin/showdeck"))
        while time.monotonic() < end and proc.poll() is None and not until():
            peak = max(peak, peak_kib(proc.pid))
            time.sleep(0.01)
        peak = max(peak, peak_kib(proc.pid))
        return proc, peak

    def check_peak(self, peak):
        self.assertGreater(peak, 0)
        if not self.tsan:
            self.assertLess(peak, PEAK_LIMIT_KIB)

    def test_network_ini(self):
        for how in ("a FIFO", "a link to /dev/zero", "a 300 MB file"):
            with self.subTest(how):
                b = Box(self)
                self.addCleanup(b.close)
                damage(b, "/kyx/network.ini", how)
                states = []

                def ready():
                    m = b.q42.recv(timeout=0)
                    if m is not None:
                        d = boxpeer.decode("state", m[1])
                        if d["KeyVal"] == TRY and d["cmdtype"] == 0:
                            states.append(TRY)
                    return bool(states)
                proc, peak = self.watch(b, ready)
                self.assertEqual(states, [TRY], b.output()[-3000:])
                self.check_peak(peak)
                out = b.output()
                self.assertIn("/kyx/network.ini", out)
                self.assertIn("taken as damaged", out)
                self.assertIn("load Network config error", out)
                # The factory network settings replace it, as a regular file.
                with open(b.root.path("/kyx/network.ini")) as f:
                    self.assertIn("LAN_DHCP=1\n", f.read())
                self.assertTrue(b.alive())

    def test_config_ini(self):
        for how in ("a FIFO", "a link to /dev/zero", "a 300 MB file"):
            with self.subTest(how):
                b = Box(self)
                self.addCleanup(b.close)
                damage(b, "/kyx/config.ini", how)
                # Damaged: the factory settings are written and the box reboots
                # (the root's reboot ends its programs) ...
                proc, peak = self.watch(b, lambda: any(n == "reboot" for n, _ in b.root.journal()))
                self.assertTrue(boxpeer.wait_for(lambda: proc.poll() is not None, 10), "showdeck did not end")
                self.check_peak(peak)
                out = b.output()
                self.assertIn("taken as damaged", out)
                self.assertIn("load config error", out)
                with open(b.root.path("/kyx/config.ini")) as f:
                    self.assertIn("OUTPORT_RESOLUTION=1024x768\n", f.read())
                # ... and the next start-up completes.
                self.assertEqual(b.ready()[-1][:2], (TRY, 0))
                self.assertTrue(b.alive())

    def test_config_ini_that_cannot_be_saved_does_not_reboot_the_box(self):
        # A folder in its place: unreadable, and the factory settings cannot
        # be saved there. A reboot would restore again at every start.
        b = Box(self)
        self.addCleanup(b.close)
        os.unlink(b.root.path("/kyx/config.ini"))
        os.mkdir(b.root.path("/kyx/config.ini"))
        with open(b.root.path("/kyx/config.ini/keep"), "w") as f:
            f.write("x")
        got = b.ready()
        self.assertEqual(got[-1][:2], (TRY, 0))
        # The factory settings went to the controller all the same.
        self.assertIn((CONFIG, 13, 1, 0, ""), got)
        out = b.output()
        self.assertIn("load config error", out)
        self.assertIn("the factory settings cannot be saved in /kyx/config.ini", out)
        time.sleep(0.5)
        self.assertEqual([n for n, _ in b.root.journal() if n == "reboot"], [])
        self.assertTrue(b.alive())


if __name__ == "__main__":
    unittest.main()
