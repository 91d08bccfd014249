"""The RSS ticker zone with the real programs: showdeck (beside stagehand
playing a scenario, or driven by a queue peer that stands for the
controller) fetches feeds from an HTTP peer on 127.0.0.1, writes a title
file per item, renders the strips and runs the scrollers; the feeds' edge
cases as a table."""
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

ERROR = "Connection Error !!!"
FIVE = ["Rates rise again", "Rain at noon", "Trains run late", "Market opens early", "Museum closed today"]


def item_scrolls(b):
    return [a for a in b.calls("play_gfx_13_Hori_Rss") if a[-1] == "/tmp/rss"]


class RssInAScenario(unittest.TestCase):
    def test_five_items_with_the_standby_line_once_then_five_strips_a_pass(self):
        b = zonebox.ZoneBox(self, speed=4, pass_ms=300)
        self.addCleanup(b.close)
        b.http.route("/news", body=rss(*FIVE), type="application/rss+xml")
        folder = b.scenario([(0, 660, 1280, 60)], [[dict(
            type="rss", url=b.http.url("/news"), stbyMsg="standby.txt", speed="1", direction="0",
            font_color="#FFFF00", bg_color="#000000", PlayTime="0")]])
        b.write(folder + "/zone0/standby.txt", "Loading the news")
        b.start()
        self.assertTrue(boxpeer.wait_for(lambda: len(item_scrolls(b)) >= 2, 60), b.output()[-4000:])
        for n, title in enumerate(FIVE):
            self.assertEqual(b.read("/tmp/rss_%d.txt" % n), title + "\n")
        self.assertIsNone(b.read("/tmp/rss_5.txt"))
        self.assertEqual(b.read("/tmp/Message_0.txt"), "Loading the news")
        self.assertEqual(b.renders(), [["/tmp/Message_0.txt", "ffffff00", "ff000000", "1280", "60", "0"]] +
                         [["/tmp/rss_%d.txt" % n, "ffffff00", "ff000000", "1280", "60", "0"] for n in range(5)])
        standby = [a for a in b.calls("play_gfx_13_Hori_Rss") if a[-1] == "/tmp/Message"]
        self.assertEqual(standby, [["-ticker_pos", "0", "660", "-ticker_w", "1280", "-ticker_speed", "15000",
                                    "-total_play", "1", "-no_disp", "/tmp/Message"]])
        self.assertEqual(item_scrolls(b)[0], ["-ticker_pos", "0", "660", "-ticker_w", "1280", "-ticker_speed",
                                              "15000", "-total_play", "5", "-no_disp", "/tmp/rss"])
        # The standby line played once, after the first strip and before the second.
        when = {n: t for t, n in ((e[0], e[1]) for e in b.journal_times())}
        self.assertLess(os.path.getmtime(b.root.path("/tmp/rss_0.jpg")), when["standby"])
        self.assertGreater(os.path.getmtime(b.root.path("/tmp/rss_1.jpg")), when["standby"])
        def strips():
            return [a[0] for a in b.calls("play_gfx_13_Hori_Rss:strip") if a[0].startswith("/tmp/rss")]
        self.assertTrue(boxpeer.wait_for(lambda: len(strips()) >= 10, 10))
        self.assertEqual(strips()[:10], ["/tmp/rss_%d.jpg" % (n % 5) for n in range(10)])
        for n in (0, 4):
            self.assertIn(FIVE[n], zonebox.ocr(b.strip_png("/tmp/rss_%d.jpg" % n, "rss%d" % n)))
        self.assertEqual(b.http.asked("/news"), ["/news"])


class RssFeeds(unittest.TestCase):
    """showdeck alone, told by the peer to play (so STATUS is "playing"),
    then given one RSS command after another."""

    def setUp(self):
        self.b = zonebox.ZoneBox(self, speed=50, pass_ms=200)
        self.addCleanup(self.b.close)
        self.b.start(stagehand=False)
        self.b.wait_output("SEND CMD 1 TO IR", 20)
        self.b.send(C["PLAY"])
        self.b.wait_output("CMD_CONTENT_PLAY_All", 20)

    def feed(self, url, **fields):
        """Sends an RSS command and waits for its first item scroller."""
        b = self.b
        before = len(item_scrolls(b))
        out_before = len(b.output())
        rec = dict(x=0, y=660, width=1280, height=60, speed=0, direction=0, filename=url)
        rec.update(fields)
        b.send(C["RSS"], **rec)
        self.assertTrue(boxpeer.wait_for(lambda: len(item_scrolls(b)) > before, 120), b.output()[-4000:])
        return item_scrolls(b)[before], b.output()[out_before:]

    def test_feeds_as_a_table(self):
        b = self.b
        b.http.route("/empty", body=rss())
        b.http.route("/404", status=404, body="gone")
        b.http.route("/moved", status=302, redirect="file:///etc/passwd")
        b.http.route("/text", body="this is not a feed")
        b.http.route("/untitled", body=rss(None, "Only this one", None))
        b.http.route("/lines", body=rss("First line\nsecond line"))
        many = ["Item number %d" % n for n in range(300)]
        b.http.route("/many", body=rss(*many))
        cases = [
            # (path, count, rss_0.txt, Message_0.txt, printed)
            ("/empty", 1, ERROR, ERROR, "Total 0 items inside /tmp"),
            ("http://127.0.0.1:1/feed", 1, ERROR, ERROR, "MRSS return error: Failed to connect"),
            ("/404", 1, ERROR, ERROR, "MRSS return error: The requested URL returned error: 404"),
            ("/moved", 1, ERROR, ERROR, "MRSS return error: Protocol \"file\" not supported"),
            ("/text", 1, ERROR, ERROR, "MRSS return error: "),
            ("/untitled", 1, "Only this one\n", "Connectting ......... !!!", "Total 1 items inside /tmp"),
            ("/lines", 1, "First line second line\n", "Connectting ......... !!!", "Total 1 items inside /tmp"),
            ("/many", 300, "Item number 0\n", "Connectting ......... !!!", "Total 300 items inside /tmp"),
        ]
        for path, count, rss0, standby, printed in cases:
            with self.subTest(feed=path):
                url = path if path.startswith("http") else b.http.url(path)
                scroll, out = self.feed(url)
                self.assertEqual(scroll[-4:], ["-total_play", str(count), "-no_disp", "/tmp/rss"])
                self.assertEqual(b.read("/tmp/rss_0.txt"), rss0)
                self.assertEqual(b.read("/tmp/Message_0.txt"), standby)
                self.assertIn(printed, out)
                if count == 1 and rss0 == ERROR:
                    self.assertIn("Error when connect to %s" % url, out)
                    self.assertNotIn("-no_disp /tmp/Message>", out)  # no standby line this cycle
        self.assertEqual(b.read("/tmp/rss_299.txt"), "Item number 299\n")
        self.assertIsNone(b.read("/tmp/rss_300.txt"))
        self.assertNotIn("root:", b.read("/tmp/rss_0.txt") or "")

    def test_a_standby_file_only_from_the_package(self):
        b = self.b
        b.http.route("/one", body=rss("One title"))
        b.write("/opt/Scenario/T/zone0/standby.txt", "Standby from the card")
        b.write("/kyx/secret.txt", "not for the screen")
        for page, want in [("/opt/Scenario/T/zone0/standby.txt", "Standby from the card"),
                           ("/kyx/secret.txt", "Connectting ......... !!!"),
                           ("/opt/../kyx/secret.txt", "Connectting ......... !!!"),
                           ("/opt/none.txt", "Connectting ......... !!!")]:
            with self.subTest(page=page):
                self.feed(b.http.url("/one"), page_name=page)
                self.assertEqual(b.read("/tmp/Message_0.txt"), want)

    def test_a_turned_screen_plays_turned_strips(self):
        b = self.b
        b.http.route("/one", body=rss("Turned title"))
        b.send(C["START"], y=90)
        b.send(C["RSS"], x=0, y=0, width=1280, height=60, speed=1, filename=b.http.url("/one"))
        self.assertTrue(boxpeer.wait_for(lambda: any(a[-1] == "/tmp/rss90" for a in b.calls("play_gfx_12_Vertical")),
                                         60), b.output()[-3000:])
        self.assertEqual(b.renders()[-2:], [["/tmp/Message_0.txt", "0", "0", "60", "1280", "0", "1"],
                                            ["/tmp/rss_0.txt", "0", "0", "60", "1280", "0", "1"]])
        self.assertEqual(b.calls("jpegtran")[-2:], [
            ["-rot", "90", "-trim", "-outfile", "/tmp/Message90_0.jpg", "/tmp/Message_0.jpg"],
            ["-rot", "90", "-trim", "-outfile", "/tmp/rss90_0.jpg", "/tmp/rss_0.jpg"]])
        vertical = b.calls("play_gfx_12_Vertical")
        tail = ["-ticker_pos", "0", "0", "-ticker_w", "1280", "-ticker_h", "60", "-ticker_speed", "15200"]
        self.assertEqual(vertical[-2:], [tail + ["-total_play", "1", "-no_disp", "/tmp/Message90"],
                                         tail + ["-total_play", "1", "-no_disp", "/tmp/rss90"]])
        # Both find their turned strip.
        self.assertTrue(boxpeer.wait_for(lambda: len(b.calls("play_gfx_12_Vertical:strip")) >= 2, 10))
        strips = b.calls("play_gfx_12_Vertical:strip")
        self.assertEqual([s[0] for s in strips[:2]], ["/tmp/Message90_0.jpg", "/tmp/rss90_0.jpg"])
        self.assertNotIn("bad", [s[1] for s in strips[:2]])

    def test_speeds_and_directions(self):
        b = self.b
        b.http.route("/one", body=rss("One title"))
        cases = [
            (dict(speed=1, direction=1), "play_gfx_12_Vertical", ["-ticker_h", "60", "-ticker_speed", "15200"]),
            (dict(speed=2, direction=2), "play_gfx_13_Hori_Rss_L", ["-ticker_speed", "25000"]),
            (dict(speed=7, direction=0), "play_gfx_13_Hori_Rss", ["-ticker_speed", "8000"]),
        ]
        for fields, program, part in cases:
            with self.subTest(**fields):
                before = len(b.calls(program))
                rec = dict(x=0, y=660, width=1280, height=60, filename=b.http.url("/one"))
                rec.update(fields)
                b.send(C["RSS"], **rec)
                self.assertTrue(boxpeer.wait_for(
                    lambda: any(a[-1] == "/tmp/rss" for a in b.calls(program)[before:]), 60), b.output()[-3000:])
                got = [a for a in b.calls(program)[before:] if a[-1] == "/tmp/rss"][0]
                joined = " ".join(got)
                self.assertIn(" ".join(part), joined)
        self.assertEqual(b.renders("tallstrip")[-1], ["/tmp/rss_0.txt", "0", "0", "1280", "60", "42", "0"])


class RssRefresh(unittest.TestCase):
    def test_the_feed_is_fetched_again_after_the_period_of_its_interval(self):
        b = zonebox.ZoneBox(self, speed=2000, pass_ms=200)
        self.addCleanup(b.close)
        b.start(stagehand=False)
        b.wait_output("SEND CMD 1 TO IR", 20)
        b.send(C["PLAY"])
        b.wait_output("CMD_CONTENT_PLAY_All", 20)
        b.http.route("/news", dict(body=rss("Before")), dict(body=rss("After")))
        t0 = time.monotonic()
        b.send(C["RSS"], x=0, y=660, width=1280, height=60, time_interval=3, filename=b.http.url("/news"))
        # 21600 s of the box's time pass in 10.8 s.
        self.assertTrue(boxpeer.wait_for(lambda: len(b.http.asked("/news")) == 2, 40))
        self.assertGreater(time.monotonic() - t0, 21600 / 2000 - 0.5)
        self.assertTrue(boxpeer.wait_for(lambda: b.read("/tmp/rss_0.txt") == "After\n", 10))
        self.assertIn("PlayTime = 3", b.output())


class RssSilentPeer(unittest.TestCase):
    def test_a_silent_peer_times_out_and_shows_the_error(self):
        b = zonebox.ZoneBox(self, speed=8, pass_ms=200)
        self.addCleanup(b.close)
        b.start(stagehand=False)
        b.wait_output("SEND CMD 1 TO IR", 20)
        b.send(C["PLAY"])
        b.wait_output("CMD_CONTENT_PLAY_All", 20)
        b.http.route("/quiet", silent=True)
        t0 = time.monotonic()
        b.send(C["RSS"], x=0, y=660, width=1280, height=60, filename=b.http.url("/quiet"))
        self.assertTrue(boxpeer.wait_for(lambda: item_scrolls(b), 60), b.output()[-3000:])
        self.assertGreater(time.monotonic() - t0, 29)
        self.assertIn("MRSS return error: Operation timed out after 30", b.output())
        self.assertEqual(b.read("/tmp/rss_0.txt"), ERROR)


if __name__ == "__main__":
    unittest.main(verbosity=2)
