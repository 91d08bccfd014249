"""The weather zone with the real programs: stagehand plays a scenario with
a weather item, and showdeck asks an HTTP peer on 127.0.0.1 (the feed host
of /kyx/weather.ini) for the place's conditions every five minutes of the
box's time (the test clock runs fast), drawing the icon and the
temperature into the zone; the peer's replies as a table, each zone
against a reference picture."""
import os
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.environ["BOX_SOURCE_DIR"], "tools", "tests"))
sys.path.insert(0, os.path.join(os.environ["BOX_SOURCE_DIR"], "controller", "tests"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import boxpeer  # noqa: E402
import zonebox  # noqa: E402

ZONE = (100, 100, 480, 240)
CYCLE = "X:%d, Y:%d, W:%d, H:%d" % ZONE


def reply(condition):
    return ('<?xml version="1.0" encoding="UTF-8"?><rss version="2.0" '
            'xmlns:yweather="http://xml.weather.yahoo.com/ns/rss/1.0"><channel><title>Weather - Taipei</title>'
            '<link>http://example.invalid/</link><description>d</description><item><title>Now</title>%s'
            '</item></channel></rss>' % condition)


def condition(code=None, temp="25", text="Cloudy"):
    attrs = ' text="%s"' % text + (' code="%s"' % code if code is not None else "") + ' temp="%s"' % temp
    return "<yweather:condition%s date=\"now\"/>" % attrs


def weather_threads(b):
    return [n for n in b.threads() if n.startswith("thread_playWeat")]


class Weather(unittest.TestCase):
    def box(self, answers, temperature="C", background=False, location="2306179", speed=60):
        b = zonebox.ZoneBox(self, speed=speed)
        self.addCleanup(b.close)
        b.http.route("/forecastrss", *answers)
        b.write("/kyx/weather.ini", "WEATHER_FEED_HOST=%s\n" % b.http.url())
        layouts, zones = [ZONE], [("Image", [dict(type="weather", cityid=location, city="Taipei",
                                                  temperature=temperature)])]
        if background:
            layouts.append((0, 0, 1280, 720))
            zones.append(("Image", [dict(type="background", url="bg.jpg")]))
        folder = b.scenario(layouts, zones)
        if background:
            with open(os.path.join(zonebox.REF_DIR, "background.jpg"), "rb") as f:
                b.write(folder + "/Zone1/bg.jpg", f.read())
        b.start()
        return b

    def zone_after_cycle(self, b, n, timeout=30):
        b.wait_output(CYCLE, timeout=timeout, count=n)
        time.sleep(0.5)
        return zonebox.crop(b.screen(), *ZONE)

    def test_replies_as_a_table(self):
        cases = [
            # (reply, printed, reference picture)
            (reply(condition("28", "25")), "Draw Temp: 25", "weather_28_25C"),
            (reply(condition("48", "19")), "Draw Temp: 19", "weather_48_19C"),
            (reply(condition("-1", "-4")), "Draw Temp: -4", "weather_minus1"),
            (reply(condition(None, "22")), "code is \n", "weather_no_data"),
            (reply(condition("3200", "22")), "code is 3200", "weather_no_data"),
            ("this is not a feed", "MRSS return error: ", "weather_no_data"),
        ]
        b = self.box([dict(body=r) for r, _, _ in cases])
        b.wait_output("Request Weather from 2306179")
        for n, (_, printed, ref) in enumerate(cases, start=1):
            with self.subTest(reply=n):
                zone = self.zone_after_cycle(b, n)
                part = b.output().split("Request Weather from")[n]
                self.assertIn(printed, part)
                zonebox.matches_reference(self, zone, ref)
        self.assertEqual(b.http.asked("/forecastrss")[:len(cases)], ["/forecastrss?w=2306179&u=c"] * len(cases))
        self.assertIn("response is 1", b.output().split("Request Weather from")[1])
        self.assertIn("response is -1", b.output().split("Request Weather from")[6])

        # An unreachable host, then none set: "No Data", and no request.
        asked = len(b.http.requests)
        b.write("/kyx/weather.ini", "WEATHER_FEED_HOST=http://127.0.0.1:1\n")
        zonebox.matches_reference(self, self.zone_after_cycle(b, len(cases) + 1), "weather_no_data")
        self.assertIn("MRSS return error: Failed to connect", b.output().split("Request Weather from")[len(cases) + 1])
        os.unlink(b.root.path("/kyx/weather.ini"))
        b.wait_output("no WEATHER_FEED_HOST in /kyx/weather.ini; no request is made", 30)
        time.sleep(0.5)
        zonebox.matches_reference(self, zonebox.crop(b.screen(), *ZONE), "weather_no_data")
        self.assertEqual(len(b.http.requests), asked)

    def test_fahrenheit_a_background_an_encoded_code_and_the_end_at_the_menu(self):
        b = self.box([dict(body=reply(condition("28", "77")))], temperature="F", background=True,
                     location="a&amp;b c")
        zonebox.matches_reference(self, self.zone_after_cycle(b, 1), "weather_28_77F_background")
        self.assertEqual(b.http.asked("/forecastrss")[0], "/forecastrss?w=a%26b%20c")
        self.assertEqual(len(weather_threads(b)), 1)
        t0 = time.monotonic()
        b.ir(zonebox.IR_MENU)
        self.assertTrue(boxpeer.wait_for(lambda: not weather_threads(b), 3), weather_threads(b))
        self.assertLess(time.monotonic() - t0, 3)
        # Nothing is drawn in the menus (the idle menu soon plays the
        # scenario again, with a weather thread of its own).
        time.sleep(6)  # more than a cycle of the box's time
        menus = b.output().split("RECV CMD_BACKTO_MENU")[1].split("CMD_CONTENT_PLAY =")[0]
        self.assertNotIn(CYCLE, menus)
        self.assertNotIn("Request Weather", menus)

    def test_a_silent_peer_shows_no_data_after_the_time_out(self):
        b = self.box([dict(silent=True)])
        t0 = time.monotonic()
        zone = self.zone_after_cycle(b, 1, timeout=90)
        self.assertGreater(time.monotonic() - t0, 29)
        self.assertIn("MRSS return error: Operation timed out", b.output())
        zonebox.matches_reference(self, zone, "weather_no_data")


if __name__ == "__main__":
    unittest.main(verbosity=2)
