"""The currency board zone with the real programs: stagehand plays a
scenario with a currency board and its table, showdeck fetches the table
from an HTTP peer on 127.0.0.1 (or reads the package's), runs ratecard and
jpegtran and draws the turned board into the zone every two minutes of the
box's time (the test clock runs fast). The zone is compared with a
reference picture and tesseract reads the rates from it turned back."""
import calendar
import os
import shutil
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.environ["BOX_SOURCE_DIR"], "tools", "tests"))
sys.path.insert(0, os.path.join(os.environ["BOX_SOURCE_DIR"], "controller", "tests"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import boxpeer  # noqa: E402
import stagehand_run  # noqa: E402
import zonebox  # noqa: E402

ZONE = (200, 100, 512, 384)  # the 1024 x 768 turned board at half its size
PASS = "jpegtran:<jpegtran"
BASELINES = [317, 493, 668, 844]
FIRST = "CUR,30.15,30.45,40.10,40.60\n"
SECOND = "CUR,31.25,31.75,41.20,41.80\n"


def board_picture():
    """A light board of 768 x 1024 with a frame."""
    w, h = 768, 1024
    rows = []
    for y in range(h):
        edge = y < 12 or y >= h - 12
        rows.append(b"".join(b"\x20\x40\x80" if edge or x < 12 or x >= w - 12 else b"\xf4\xf0\xe0" for x in range(w)))
    ppm = b"P6\n%d %d\n255\n" % (w, h) + b"".join(rows)
    return subprocess.run(["cjpeg", "-quality", "92"], input=ppm, capture_output=True, check=True).stdout


BOARD = board_picture()


def currency_threads(b):
    return [n for n in b.threads() if n == "thread_currency"]


def rates_of(zone):
    """The four rates on the zone's board: the zone turned back (the board
    upright at half size), each baseline's text read by tesseract."""
    w, h, rgb = zone
    # Turn back by 90 degrees: the zone shows the board turned clockwise.
    upright = bytearray()
    uw, uh = h, w
    for y in range(uh):
        for x in range(uw):
            sx, sy = w - 1 - y, x
            upright += rgb[(sy * w + sx) * 3:(sy * w + sx) * 3 + 3]
    got = []
    for base in BASELINES:
        top, left = base // 2 - 36, 120
        out = bytearray()
        for r in range(44):
            for x in range(left, uw - 4):
                i = ((top + r) * uw + x) * 3
                red = upright[i] > 150 and upright[i + 1] < 120 and upright[i + 2] < 120
                out += b"\x00" if red else b"\xff"
        pgm = b"P5\n%d %d\n255\n" % (uw - 4 - left, 44) + bytes(out)
        padded = subprocess.run(["pnmpad", "-white", "-top", "20", "-bottom", "20", "-left", "20", "-right", "20"],
                                input=pgm, capture_output=True, check=True).stdout
        r = subprocess.run(["tesseract", "-", "-", "--psm", "7", "-c", "tessedit_char_whitelist=0123456789."],
                           input=padded, capture_output=True)
        got.append(r.stdout.decode("utf-8", "replace").strip().replace(" ", ""))
    return got


class Currency(unittest.TestCase):
    def box(self, table_url, answers=(), speed=40, stagehand=True):
        b = zonebox.ZoneBox(self, speed=speed)
        self.addCleanup(b.close)
        if answers:
            b.http.route("/rates.csv", *answers)
        b.write("/opt/Scenario/Zone1/money.jpg", BOARD)
        self.scenario(b, "T", table_url)
        return b

    def scenario(self, b, name, table_url):
        return b.scenario([ZONE], [("Image", [dict(type="photo_currency", url="money.jpg"),
                                              dict(type="csv_currency", url=table_url)])], name=name)

    def zone_after_pass(self, b, n):
        b.wait_output(PASS, timeout=40, count=n)
        time.sleep(0.8)
        return zonebox.crop(b.screen(), *ZONE)

    def test_a_table_by_url_new_rates_and_a_failed_fetch(self):
        b = self.box(None, answers=[dict(body=FIRST), dict(body=SECOND), dict(status=404, body="gone")])
        self.scenario(b, "T", b.http.url("/rates.csv"))
        b.start()
        zone = self.zone_after_pass(b, 1)
        zonebox.matches_reference(self, zone, "currency_first")
        self.assertEqual(rates_of(zone), ["30.15", "30.45", "40.10", "40.60"])
        self.assertEqual(b.read("/opt/Scenario/http_input.csv"), FIRST)
        # The next pass fetches again and shows the new rates.
        zone = self.zone_after_pass(b, 2)
        self.assertEqual(rates_of(zone), ["31.25", "31.75", "41.20", "41.80"])
        # A failed fetch keeps the last table, and so the last board.
        zone = self.zone_after_pass(b, 3)
        self.assertEqual(b.read("/opt/Scenario/http_input.csv"), SECOND)
        self.assertEqual(rates_of(zone), ["31.25", "31.75", "41.20", "41.80"])
        self.assertIn("is not fetched (The requested URL returned error: 404", b.output())
        self.assertEqual(len(b.http.asked("/rates.csv")), 3)
        self.assertEqual(b.calls("jpegtran")[0], ["-rot", "90", "-trim", "-outfile", "/tmp/money90d.jpg.new",
                                                   "/tmp/money_s.jpg"])
        # The menu ends the thread within about a second.
        self.assertEqual(len(currency_threads(b)), 1)
        t0 = time.monotonic()
        b.ir(zonebox.IR_MENU)
        self.assertTrue(boxpeer.wait_for(lambda: not currency_threads(b), 2.5), currency_threads(b))
        self.assertLess(time.monotonic() - t0, 2.5)
        b.wait_output("receive stop CURRENCY_PLAYING")

    def test_a_local_table_path_and_the_fallback(self):
        b = self.box("/opt/Scenario/local.csv")
        b.write("/opt/Scenario/example_input.csv", "CUR,29.15,29.45,39.10,39.60\n")
        b.start()
        zone = self.zone_after_pass(b, 1)
        self.assertEqual(rates_of(zone), ["29.15", "29.45", "39.10", "39.60"])
        self.assertEqual(b.http.requests, [])
        self.assertNotIn("wget :<", b.output())
        # With http_input.csv the board shows its rates.
        b.write("/opt/Scenario/http_input.csv", FIRST)
        zone = self.zone_after_pass(b, 2)
        self.assertEqual(rates_of(zone), ["30.15", "30.45", "40.10", "40.60"])

    def test_a_schedule_chaining_two_currency_scenarios_keeps_one_thread(self):
        b = self.box(None, answers=[dict(body=FIRST)], speed=20)
        url = b.http.url("/rates.csv")
        shutil.rmtree(b.root.path("/opt/Scenario/T"))
        for name in ("A", "B"):
            self.scenario(b, name, url)
        months = ["0;0"] * 12
        fields = ["0"] * 32
        fields[5] = "1"
        months[2] = ";".join(fields)
        b.write("/opt/Schedule/PowerSet.txt", "\n".join(["0800;1800"] + months) + "\n")
        b.write("/opt/Schedule/Schedule1.log", "2\n0800 1200 A\n1200 1800 B\n")
        start = float(calendar.timegm((2025, 3, 5, 11, 59, 40, 0, 0, 0)))
        stagehand_run.write_clock(b.root, "/tmp/boxclock.ini", start, 20)
        b.start()
        b.wait_output("CMD_CONTENT_PLAY_All", 20)
        b.wait_output("CMD_CONTENT_PLAY_All", 40, count=2)  # B, chained at 12:00
        # Between two passes' ends (the thread then waits), one request a pass.
        passes = b.output().count(PASS) + 1
        b.wait_output(PASS, timeout=60, count=passes)
        time.sleep(0.3)
        asked = len(b.http.asked("/rates.csv"))
        b.wait_output(PASS, timeout=60, count=passes + 3)
        time.sleep(0.3)
        self.assertEqual(len(currency_threads(b)), 1)
        self.assertEqual(len(b.http.asked("/rates.csv")) - asked, 3, b.output()[-6000:])


if __name__ == "__main__":
    unittest.main(verbosity=2)
