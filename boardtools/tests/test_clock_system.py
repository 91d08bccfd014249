"""clockread and clockset as the box runs them: the real programs in a box
root, on the simulated board's clock chip through the SDK's I2C service. What
they wrote to the chip is read back from the board's log, the system date
they would set from the date stand-in's journal (the host clock is never
set)."""
import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.environ["BOX_SOURCE_DIR"], "tools", "tests"))
import boxpeer  # noqa: E402

FORMAT_LINE = "Usage: DATE Format YYYYMMDDHHMM.SS..."


class Clock(unittest.TestCase):
    def setUp(self):
        self.root = boxpeer.Root()
        self.addCleanup(self.root.close)

    def run_program(self, *argv):
        r = subprocess.run([self.root.path("/bin/" + argv[0]), *argv[1:]], env=self.root.env(),
                           stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                           universal_newlines=True, timeout=20)
        return r.returncode, r.stdout.splitlines(), r.stderr

    def dates(self):
        return [a for n, a in self.root.journal() if n == "date"]

    def chip_writes(self):
        return [(e["reg"], e["value"]) for e in self.root.board_log()
                if e["kind"] == "i2c-write" and e["device"] == 0xD0 and e["ok"]]

    def fail_switch(self, what):
        with open(self.root.path("/etc/standin.conf"), "a") as f:
            f.write("MRUA_FAIL=%s\n" % what)

    def test_clockread_sets_the_date_from_the_chip(self):
        cases = [
            ("2013-01-05", "08:07:09", "201301050807",
             ["Sec is 9", "Min is 0 7 7", "Hr is 8", "Day is 7", "Date is 5", "Month is 1", "year is 13"]),
            ("2012-12-31", "10:00:30", "201212311000", ["Min is 0 0 0", "Hr is 10", "Month is 12", "year is 12"]),
        ]
        for day, hms, date, lines in cases:
            self.root.board("chip-set", day, hms)
            rc, out, _ = self.run_program("clockread")
            self.assertEqual(rc, 0)
            for line in lines:
                self.assertIn(line, out, (day, out))
            self.assertEqual(self.dates()[-1], [date])
            self.assertIn("We just set date-time by date " + date, out)
            self.assertEqual(out[-4:], ["Out of counter....", "", "Waiting to Re-boot now", "CEC-TEST exited"])
        # The halt bit cleared first, then the stop bit, then register 9.
        self.assertEqual(self.chip_writes()[:3], [(0x0C, 0x00), (1, 0x09), (9, 0x00)])

    def test_clockread_sets_no_date_from_a_broken_reading(self):
        self.root.board("chip-set", "2013-01-05", "08:07:09")
        cases = [
            ("a minute byte that is not BCD", ["reg", "0xd0", 2, 0x5A], "Min is 5 10 60"),
            ("month 13", ["reg", "0xd0", 6, 0x13], "Month is 13"),
            ("the day of the month unreadable", ["fail", "0xd0", 1 << 5, 0], "Cannot read from device"),
        ]
        for what, setup, line in cases:
            self.root.board("chip-set", "2013-01-05", "08:07:09")
            self.root.board("fail", "0xd0", 0, 0)
            self.root.board(*setup)
            rc, out, _ = self.run_program("clockread")
            self.assertEqual(rc, 0, what)
            self.assertIn(line, out, what)
            self.assertIn("The clock chip gave no complete valid time: the system date is left alone", out, what)
            self.assertEqual(self.dates(), [], what)
            self.assertEqual(out[-1], "CEC-TEST exited", what)

    def test_clockread_when_the_chip_cannot_be_reached(self):
        self.fail_switch("i2c")
        rc, out, _ = self.run_program("clockread")
        self.assertEqual(rc, 0)
        self.assertEqual(out, ["Cannot read from device off 0x0C", "Cannot read from device",
                               "Cannot write to device off 9"] + ["Cannot read from device"] * 7 + [
            "The clock chip gave no complete valid time: the system date is left alone",
            "Out of counter....", "", "Waiting to Re-boot now", "CEC-TEST exited"])
        self.assertEqual(self.dates(), [])

    def test_without_an_instance_neither_tool_sets_a_clock(self):
        self.fail_switch("instance")
        for argv, last in ((["clockread"], "CEC-TEST exited"), (["clockset", "201301050807.09"], "date setup exited")):
            rc, out, err = self.run_program(*argv)
            self.assertEqual((rc, out[-1], err), (0, last, "Could not create RUA instance\n"), argv)
        self.assertEqual(self.dates(), [])
        self.assertEqual(self.chip_writes(), [])

    def test_clockset_writes_the_chip_and_sets_the_date(self):
        rc, out, _ = self.run_program("clockset", "201301050807.09")
        self.assertEqual(rc, 0)
        self.assertEqual(out[:5], ["Month:0x1", "Day:0x5", "Hour:0x8", "Mins:0x7", "years:0x13"])
        writes = self.chip_writes()
        # Stop bit, register 9, halt bit; then the time, the hour keeping the
        # chip's flags (century enable, 0x80); the day of the week untouched.
        self.assertEqual([r for r, _ in writes[:3]], [1, 9, 0x0C])
        self.assertEqual(writes[3:], [(1, 0x09), (2, 0x07), (3, 0x88), (5, 0x05), (6, 0x01), (7, 0x13)])
        self.assertEqual(self.dates(), [["201301050807.09"]])
        self.assertEqual(out[-1], "date setup exited")
        chip = self.root.board("chip")
        self.assertIn("time 2013-01-05 08:07:", chip)

    def test_clockset_takes_the_time_page_and_the_bridge_forms(self):
        for arg in ("201612311359.00", "201301010800.01", "202402290000.59", "209912312359.59"):
            rc, out, _ = self.run_program("clockset", arg)
            self.assertEqual((rc, out[-1]), (0, "date setup exited"), arg)
            self.assertEqual(self.dates()[-1], [arg])
        self.assertIn("time 2099-12-31 23:59:", self.root.board("chip"))

    def test_clockset_refuses_what_is_not_a_date_and_time(self):
        cases = [
            ["201301050807"],     # 12 characters
            ["201313050807.09"],  # month 13
            ["2013010508a7.09"],  # a letter
            ["197001010000.00"],  # the chip keeps only 2000 to 2099
            ["201302290000.00"],  # 2013 has no 29 February
            ["201301052400.00"],
            ["201301050860.00"],
            ["201301050807:09"],
            ["2013010508070.9"],
        ]
        for argv in cases:
            rc, out, _ = self.run_program("clockset", *argv)
            self.assertEqual((rc, out), (0, [FORMAT_LINE]), argv)
        for argv in ([], ["201301050807.09", "x"]):
            rc, out, _ = self.run_program("clockset", *argv)
            self.assertEqual((rc, out), (0, ["Usage: clockset YYYYMMDDHHMM..."]), argv)
        self.assertEqual(self.dates(), [])
        self.assertEqual([e for e in self.root.board_log() if e["kind"] != "reg"], [])

    def test_clockset_leaves_the_hour_alone_when_its_flags_cannot_be_read(self):
        self.root.board("fail", "0xd0", 1 << 3, 0)
        rc, out, _ = self.run_program("clockset", "201301050807.09")
        self.assertEqual(rc, 0)
        self.assertEqual([r for r, _ in self.chip_writes()[3:]], [1, 2, 5, 6, 7])
        self.assertIn("Cannot read from device", out)
        self.assertEqual(self.dates(), [["201301050807.09"]])

    def test_clockset_when_the_chip_cannot_be_reached(self):
        self.fail_switch("i2c")
        rc, out, _ = self.run_program("clockset", "201301050807.09")
        self.assertEqual(rc, 0)
        self.assertEqual(out[5:], ["Cannot read from device", "Cannot write to device off 9",
                                   "Cannot read from device off 0x0C", "Cannot write from device",
                                   "Cannot write from device", "Cannot read from device",
                                   "Cannot write from device", "Cannot write from device", "Cannot write from device",
                                   "date setup exited"])
        # Each failed step goes on to the next: the system date is still set.
        self.assertEqual(self.dates(), [["201301050807.09"]])


if __name__ == "__main__":
    unittest.main()
