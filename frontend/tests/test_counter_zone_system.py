"""The web-report counter zone with the real programs: stagehand plays a
scenario with a stay-count item, and showdeck asks an HTTP peer on
127.0.0.1 for the counter every 30 s of the box's time (the test clock
runs fast) and draws the value into the zone."""
import os
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.environ["BOX_SOURCE_DIR"], "tools", "tests"))
sys.path.insert(0, os.path.join(os.environ["BOX_SOURCE_DIR"], "controller", "tests"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import boxpeer  # noqa: E402
import zonebox  # noqa: E402
from zonebox import C, rss  # noqa: E402

ZONE = (900, 40, 300, 120)
PATH = "/report/App/Counter_Signage_Tally.php"
DONE = "Finish Drawing Web-Report Data >>>>>>>>>>>>"


def counter(inc, outc, **drop):
    keys = dict(data_type="stay", time="12:00", in_count=inc, out_count=outc, stay_count=outc - inc)
    for k in drop:
        keys.pop(k)
    return rss(", ".join('"%s": %s' % (k, v if isinstance(v, int) else '"%s"' % v) for k, v in keys.items())
               .join("{}"))


class Counter(unittest.TestCase):
    def test_the_counters_replies_in_turn_and_the_drawn_zone(self):
        b = zonebox.ZoneBox(self, speed=15)
        self.addCleanup(b.close)
        answers = [
            (counter(12, 40), "stay_count_value = 28"),
            (counter(40, 12), "Minus stay_count_value ====="),
            (counter(0, 10000), "stay_count_value = 10000"),
            (rss("Visitors today"), "Parsing string fail Stage 1"),
            (rss(None), "Parsing string fail Stage 1"),
            (counter(1, 2, time=1), "Not our Web Report Format."),
            ("not a feed", "MRSS return error: "),
        ]
        b.http.route(PATH, *[dict(body=a) for a, _ in answers] + [dict(silent=True)])
        b.old_scenario([dict(type="stay_count", url=b.http.url("/report"), x=ZONE[0], y=ZONE[1], width=ZONE[2],
                             height=ZONE[3], font_color="#FFFF00", bg_color="#202060")])
        b.start()
        b.wait_output(DONE)
        self.assertIn("Web Report URL is %s%s" % (b.http.url(), PATH), b.output())
        # The first value: 0028 in the zone.
        zone = zonebox.crop(b.screen(), *ZONE)
        zonebox.matches_reference(self, zone, "counter_0028")
        png = os.path.join(b.shots, "zone.png")
        zonebox.write_png(png, zone)
        self.assertIn("0028", zonebox.ocr(png))
        seen = 0
        for n, (_, printed) in enumerate(answers):
            with self.subTest(reply=n):
                b.wait_output(DONE, timeout=20, count=n + 1)
                out = b.output()
                parts = out.split(DONE)
                self.assertIn(printed, parts[n], parts[n][-1500:])
                seen = n
        self.assertEqual(seen, len(answers) - 1)
        # A silent server: the zone waits for the transfer's time-out.
        t0 = time.monotonic()
        b.wait_output(DONE, timeout=60, count=len(answers) + 1)
        self.assertGreater(time.monotonic() - t0, 25)
        self.assertIn("MRSS return error: Operation timed out", b.output().split(DONE)[len(answers)])
        self.assertEqual(len(b.http.asked(PATH)), len(answers) + 1)

    def test_a_local_base_a_long_request_and_the_stop(self):
        b = zonebox.ZoneBox(self, speed=15)
        self.addCleanup(b.close)
        b.start(stagehand=False)
        b.wait_output("SEND CMD 1 TO IR", 20)
        b.send(C["PLAY"])
        b.wait_output("CMD_CONTENT_PLAY_All", 20)
        b.write("/opt/rep" + PATH[len("/report"):], counter(3, 10))
        b.send(C["STAY_COUNT"], x=ZONE[0], y=ZONE[1], width=ZONE[2], height=ZONE[3], filename="/opt/rep")
        b.wait_output(DONE)
        self.assertIn("Web Report URL is /opt/rep/App/Counter_Signage_Tally.php", b.output())
        self.assertIn("stay_count_value = 7", b.output())
        # A new counter stops the running one first.
        b.send(C["STAY_COUNT"], x=ZONE[0], y=ZONE[1], width=ZONE[2], height=ZONE[3], filename="/opt/" + "x" * 240)
        b.wait_output("WAIT WEB REPORT STOP", 10)
        b.wait_output("Web Report URL is longer than 255 characters; not asked")
        b.wait_output(DONE, count=2)
        ended = b.output().count("EXIT ticker thread")
        t0 = time.monotonic()
        b.send(C["BACKTO_MENU"])
        b.wait_output("EXIT ticker thread", 5, count=ended + 1)
        self.assertLess(time.monotonic() - t0, 2.5)


if __name__ == "__main__":
    unittest.main(verbosity=2)
