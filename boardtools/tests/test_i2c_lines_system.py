"""The bit-banged I2C master on the simulated board's lines, seen from
outside: the VCD of both lines as sigrok-cli's I2C decoder reads it, and the
clock timing taken from the VCD itself."""
import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.environ["BOX_SOURCE_DIR"], "tools", "tests"))
import boxpeer  # noqa: E402

PROBE = os.path.join(os.environ["BOX_TEST_BIN"], "board_probe")
# The clock chip at 0xD0 is 0x68 as the decoder shows 7-bit addresses.
HEAD = ["Start", "Write", "Address write: 68", "ACK"]


class Lines(unittest.TestCase):
    def setUp(self):
        self.root = boxpeer.Root()
        self.addCleanup(self.root.close)
        for reg, value in ((0x0C, 0x5A), (0x0D, 0x21), (0x0E, 0x42)):
            self.root.board("reg", "0xd0", reg, value)

    def probe(self, *args):
        """Runs one transfer; (result, bytes read, seconds taken, output)."""
        self.root.board("vcd-restart")
        out = subprocess.run([PROBE, *[str(a) for a in args]], env=self.root.env(), check=True,
                             stdout=subprocess.PIPE, universal_newlines=True).stdout
        self.root.board("vcd-mark")
        last = out.strip().splitlines()[-1].split()
        return int(last[1]), [int(b, 16) for b in last[2:-2]], float(last[-1]), out

    def decoded(self):
        out = subprocess.run(["sigrok-cli", "-I", "vcd:compress=100000", "-i", self.root.path("/board/i2c.vcd"),
                              "-P", "i2c:scl=scl:sda=sda", "-A", "i2c=addr-data"], check=True,
                             stdout=subprocess.PIPE, universal_newlines=True).stdout
        return [line.split(": ", 1)[1] for line in out.splitlines() if line.startswith("i2c-1: ")]

    def edges(self):
        """(time in ns, line, level) of every change after the VCD's start."""
        out, t = [], None
        with open(self.root.path("/board/i2c.vcd")) as f:
            body = f.read().split("$enddefinitions $end\n", 1)[1]
        for line in body.splitlines():
            if line.startswith("#"):
                t = int(line[1:])
            elif t and line[1:] in ("!", '"'):
                out.append((t, "scl" if line[1] == "!" else "sda", int(line[0])))
        return out

    def test_a_three_byte_read_of_register_0x0c(self):
        result, got, _, _ = self.probe("read", 0x0C, 3)
        self.assertEqual((result, got), (6, [0x5A, 0x21, 0x42]))
        self.assertEqual(self.decoded(), HEAD + [
            "Data write: 0C", "ACK", "Start repeat", "Read", "Address read: 68", "ACK",
            "Data read: 5A", "ACK", "Data read: 21", "ACK", "Data read: 42", "NACK", "Stop"])
        # Every clock high lasts at least 4 us and every clock low at least 5 us.
        clock = [(t, v) for t, line, v in self.edges() if line == "scl"]
        self.assertGreater(len(clock), 70)
        highs = [b[0] - a[0] for a, b in zip(clock, clock[1:]) if a[1] == 1]
        lows = [b[0] - a[0] for a, b in zip(clock, clock[1:]) if a[1] == 0]
        self.assertGreaterEqual(min(highs), 4000, highs)
        self.assertGreaterEqual(min(lows), 5000, lows)

    def test_the_second_written_byte_not_acknowledged_stops_the_bus(self):
        self.root.board("fault", "nack", 4)  # address, register, first byte, second byte
        result, _, _, _ = self.probe("write", 0x08, 0x11, 0x22)
        self.assertEqual(result, 9)
        self.assertEqual(self.decoded(), HEAD + [
            "Data write: 08", "ACK", "Data write: 11", "ACK", "Data write: 22", "NACK", "Stop"])
        regs = [int(v, 16) for v in self.root.board("regs", "0xd0").split(":")[1].split()]
        self.assertEqual(regs[8], 0x11, "the first byte was taken")
        self.assertNotEqual(regs[9], 0x22, "the refused one was not")

    def test_data_held_low_fails_the_start_and_leaves_the_bus_alone(self):
        self.root.board("fault", "data-low", "on")
        result, _, _, _ = self.probe("read", 0x0C, 3)
        self.assertEqual(result, 9)
        self.assertEqual(self.edges(), [])

    def test_a_stretched_clock(self):
        self.root.board("fault", "stretch", 20)
        result, got, _, _ = self.probe("read", 0x0C, 3)
        self.assertEqual((result, got), (6, [0x5A, 0x21, 0x42]), "20 tries are within 25")
        self.assertEqual(self.decoded()[-2:], ["NACK", "Stop"])

        self.root.board("fault", "stretch", 30)
        result, _, _, _ = self.probe("read", 0x0C, 3)
        self.assertEqual(result, 9)
        decoded = self.decoded()
        self.assertEqual(decoded[:4], HEAD)
        self.assertEqual(decoded[-1], "Stop")
        self.assertNotIn("Start repeat", decoded)

    def test_a_stopped_counter_fails_within_the_bound(self):
        self.root.board("fault", "counter", "stop")
        result, _, took, out = self.probe("read", 0x0C, 3)
        self.assertEqual(result, 9)
        self.assertLess(took, 0.5)
        self.assertIn("em_udelay: the 27 MHz counter stands still", out)
        self.assertEqual(self.root.board("pins").splitlines()[3:5],
                         ["pin 3 input level=1 line=1", "pin 4 input level=1 line=1"], "both lines let go")


if __name__ == "__main__":
    unittest.main()
