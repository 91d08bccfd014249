"""The text ticker zones with the real programs: stagehand plays a scenario
of message zones in a box root and showdeck renders their strips and runs
the scrollers (their stand-in draws the strips on the framebuffer). The
argument vectors of the renderers, jpegtran and the scrollers are read from
the journal, the strips read back by OCR, the bands compared with reference
pictures; a queue peer sends the management server's text, an HTTP peer
serves message texts, and the stop protocol is seen through the stand-ins'
journal and the root's processes."""
import os
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.environ["BOX_SOURCE_DIR"], "tools", "tests"))
sys.path.insert(0, os.path.join(os.environ["BOX_SOURCE_DIR"], "controller", "tests"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import boxpeer  # noqa: E402
import zonebox  # noqa: E402
from zonebox import C  # noqa: E402

S = "/opt/Scenario/T"
WHITE_ON_BLUE = dict(font_color="#FFFFFF", bg_color="#003366")
YELLOW_ON_BLACK = dict(font_color="#FFFF00", bg_color="#000000")
GREEN_ON_GREY = dict(font_color="#00FF00", bg_color="#404040")
LAYOUTS = [(0, 560, 1280, 80), (0, 640, 640, 80), (640, 640, 640, 80)]


def message(direction=0, speed=1, texts=("Hello",), colours=WHITE_ON_BLUE, **extra):
    item = dict(type="message", url="", totalnum=str(len(texts)), speed=str(speed), direction=str(direction),
                PlayTime="30", messages=list(texts))
    item.update(colours)
    item.update(extra)
    return item


ZONES = [
    [message(speed=1, texts=("Zone one first", "Zone one second"))],
    [message(speed=2, texts=("Second band",), colours=YELLOW_ON_BLACK)],
    [message(speed=0, texts=("Third band",), colours=GREEN_ON_GREY)],
]


class Tickers(unittest.TestCase):
    def box(self, **kw):
        b = zonebox.ZoneBox(self, **kw)
        self.addCleanup(b.close)
        return b

    def play(self, layouts, zones, rotation=0, **kw):
        b = self.box(**kw)
        b.scenario(layouts, zones, rotation)
        b.start()
        return b


    def test_message_zones_render_their_strips_and_scroll_through_one_scroller(self):
        multi = "play_gfx_13_Hori_Rss_Multi"
        cases = [
            (1, ["-ticker_pos_0", "0", "560", "-ticker_w_0", "1280", "-ticker_speed", "15000", "-total_play_0", "2"]),
            (2, ["-ticker_pos_0", "0", "560", "-ticker_pos_1", "0", "640", "-ticker_w_0", "1280", "-ticker_w_1", "640",
                 "-ticker_speed", "15000", "-total_play_0", "2", "-total_play_1", "1"]),
            (3, ["-ticker_pos_0", "0", "560", "-ticker_pos_1", "0", "640", "-ticker_pos_2", "640", "640",
                 "-ticker_w_0", "1280", "-ticker_w_1", "640", "-ticker_w_2", "640", "-ticker_speed", "15000",
                 "-total_play_0", "2", "-total_play_1", "1", "-total_play_2", "1"]),
        ]
        colours = [("ffffffff", "ff003366"), ("ffffff00", "ff000000"), ("ff00ff00", "ff404040")]
        texts = [["Zone one first", "Zone one second"], ["Second band"], ["Third band"]]
        for zones, scroll in cases:
            with self.subTest(zones=zones):
                b = self.play(LAYOUTS[:zones], ZONES[:zones], pass_ms=3000, hold=0)
                want = []
                for i in range(zones):
                    for j in range(len(texts[i])):
                        want.append(["/tmp/Message_%d_%d.txt" % (i, j), colours[i][0], colours[i][1],
                                     str(LAYOUTS[i][2]), str(LAYOUTS[i][3]), "0"])
                self.assertEqual(b.wait_renders(len(want)), want)
                self.assertEqual(b.wait_calls(multi)[0], ["-mpath", S + "/Zone0/"] + scroll +
                                 ["-no_disp", "/tmp/Message"])
                for i in range(zones):
                    for j, text in enumerate(texts[i]):
                        self.assertEqual(b.read("/tmp/Message_%d_%d.txt" % (i, j)), text)
                        png = b.strip_png("/tmp/Message_%d_%d.jpg" % (i, j), "s%d%d" % (i, j))
                        self.assertIn(text, zonebox.ocr(png))
                self.assertEqual(b.calls("jpegtran"), [])
                # The band shows the first strip of each zone, held.
                self.assertTrue(boxpeer.wait_for(lambda: len(b.calls(multi + ":show")) >= zones, 10))
                time.sleep(0.2)
                screen = b.screen()
                for i in range(zones):
                    zonebox.matches_reference(self, zonebox.crop(screen, *LAYOUTS[i]),
                                              "message_band_%d" % i)

    def test_a_background_zone_goes_to_the_scroller(self):
        b = self.box()
        folder = b.scenario(LAYOUTS[:2] + [(0, 0, 1280, 720)],
                            ZONES[:2] + [("Image", [dict(type="background", url="bg.jpg")])])
        b.write(folder + "/Zone2/bg.jpg", open(os.path.join(zonebox.REF_DIR, "background.jpg"), "rb").read())
        b.write("/etc/standin.conf", "SCROLL_PASS_MS=3000\nSCROLL_HOLD=0\n")
        b.start()
        self.assertEqual(b.wait_calls("play_gfx_13_Hori_Rss_Multi")[0], [
            "-mpath", S + "/Zone0/", "-background", S + "/Zone2/bg.jpg", "-ticker_pos_0", "0", "560",
            "-ticker_pos_1", "0", "640", "-ticker_w_0", "1280", "-ticker_w_1", "640", "-ticker_speed", "15000",
            "-total_play_0", "2", "-total_play_1", "1", "-no_disp", "/tmp/Message"])
        self.assertIn("BG X=0 Y=0 W=0 H=0", b.output())
        # The background fills the screen; the bands show their strips over it.
        self.assertTrue(boxpeer.wait_for(lambda: len(b.calls("play_gfx_13_Hori_Rss_Multi:show")) >= 2, 10))
        time.sleep(0.2)
        screen = b.screen()
        zonebox.matches_reference(self, zonebox.crop(screen, 480, 200, 320, 180), "background_part")
        # The strips' rows as without a background; the band's last row, which
        # a strip one row short of its band leaves, shows the background.
        for i in range(2):
            band = zonebox.crop(screen, *LAYOUTS[i])
            x, y, w, h = LAYOUTS[i]
            zonebox.matches_reference(self, zonebox.crop(band, 0, 0, w, h - 1),
                                      "message_band_%d" % i, rows=h - 1)
            self.assertEqual(zonebox.crop(band, 0, h - 1, w, 1), zonebox.crop(screen, x, y + h - 1, w, 1))

    def test_a_turned_screen_draws_turned_strips_for_the_vertical_scroller(self):
        b = self.play(LAYOUTS[:2], ZONES[:2], rotation=90)
        want_render = [["/tmp/Message_0_0.txt", "ffffffff", "ff003366", "80", "1280", "0", "1"],
                       ["/tmp/Message_0_1.txt", "ffffffff", "ff003366", "80", "1280", "0", "1"],
                       ["/tmp/Message_1_0.txt", "ffffff00", "ff000000", "80", "640", "0", "1"]]
        self.assertEqual(b.wait_renders(3), want_render)
        turn = [["-rot", "90", "-trim", "-outfile", "/tmp/Message90_%d_%d.jpg" % ij, "/tmp/Message_%d_%d.jpg" % ij]
                for ij in ((0, 0), (0, 1), (1, 0))]
        self.assertEqual(b.wait_calls("jpegtran", 3), turn)
        self.assertEqual(b.wait_calls("play_gfx_12_Vertical")[0],
                         ["-ticker_pos", "0", "560", "-ticker_w", "1280", "-ticker_h", "80", "-ticker_speed", "15000",
                          "-total_play", "2", "-no_disp", "/tmp/Message90_0"])
        # The vertical scroller finds the first zone's turned strips.
        shown = b.wait_calls("play_gfx_12_Vertical:strip", 2)
        self.assertEqual([s[0] for s in shown[:2]], ["/tmp/Message90_0_0.jpg", "/tmp/Message90_0_1.jpg"])
        self.assertNotIn("bad", [s[1] for s in shown[:2]])
        w, h = (int(v) for v in shown[0][1].split("x"))
        # A strip drawn 1280 rows high for the turned screen, turned (its
        # partial block trimmed) into one as wide as the zone.
        self.assertEqual(w, 1264)
        self.assertGreater(h, 2 * 80)

    def test_a_vertical_first_zone_and_the_other_directions(self):
        cases = [
            # (direction, renderer, its arguments, scroller, its arguments)
            (1, "tallstrip", ["/tmp/Message_0_0.txt", "ffffffff", "ff003366", "1280", "80", "42", "0"],
             "play_gfx_12_Vertical", ["-ticker_pos", "0", "560", "-ticker_w", "1280", "-ticker_h", "80",
                                      "-ticker_speed", "15000", "-total_play", "1", "-no_disp", "/tmp/Message_0"]),
            (2, "widestrip", ["/tmp/Message_0_0.txt", "ffffffff", "ff003366", "1280", "80", "0"],
             "play_gfx_13_Hori_Rss_L", ["-ticker_pos", "0", "560", "-ticker_w", "1280", "-ticker_speed", "15000",
                                        "-total_play", "1", "-no_disp", "/tmp/Message_0"]),
        ]
        for direction, renderer, rargs, scroller, sargs in cases:
            with self.subTest(direction=direction):
                b = self.play(LAYOUTS[:1], [[message(direction=direction, texts=("Down the band",))]])
                self.assertEqual(b.wait_renders(1, renderer), [rargs])
                self.assertEqual(b.wait_calls(scroller)[0], sargs)
                self.assertNotIn("bad", [s[1] for s in b.wait_calls(scroller + ":strip")])

    def test_direction_3_runs_no_scroller_yet_stops(self):
        b = self.play(LAYOUTS[:1], [[message(direction=3, texts=("Still",))]])
        b.wait_renders(1)
        b.wait_output("GFX CMD is <>")
        time.sleep(1.5)
        self.assertEqual([n for n in b.names() if n.startswith("play_gfx")], [])
        t0 = time.monotonic()
        b.ir(zonebox.IR_MENU)
        b.wait_output("EXIT ticker thread", 5)
        self.assertLess(time.monotonic() - t0, 2.0)
        # It tested every half second of the box's time, not in a spin.
        self.assertLess(b.output().count("EXIT ticker thread"), 2)

    def test_the_servers_text_scrolls_in_the_first_zones_band(self):
        b = self.play(LAYOUTS[:2], ZONES[:2], pass_ms=60000)
        b.wait_calls("play_gfx_13_Hori_Rss_Multi:show")  # the scroller is up and listens to the pipe
        b.write("/opt/Message_0.txt", "Text from the server")
        b.write("/opt/Message_1.txt", "More from the server")
        b.send(C["MSG_MEDIA"], x=5, y=5, width=300, height=40, speed=2, direction=0, filename="/opt/")
        scroll = b.wait_calls("play_gfx_13_Hori_Rss")[0]
        self.assertEqual(scroll, ["-ticker_pos", "0", "560", "-ticker_w", "1280", "-ticker_speed", "25000",
                                  "-total_play", "2", "-no_disp", "/opt/Message"])
        # The scenario's ticker was stopped first: the pipe byte ended its scroller.
        self.assertEqual(len(b.calls("play_gfx_13_Hori_Rss_Multi:stopped-by-fifo")), 1)
        self.assertEqual(b.renders()[-2:], [
            ["/opt/Message_0.txt", "ffffffff", "ff003366", "1280", "80", "0"],
            ["/opt/Message_1.txt", "ffffffff", "ff003366", "1280", "80", "0"]])
        self.assertIn("Text from the server", zonebox.ocr(b.strip_png("/opt/Message_0.jpg", "server")))
        self.assertEqual(b.running(), ["play_gfx_13_Hori_Rss"])

    def test_a_zone_fetches_its_text_and_a_silent_peer_leaves_the_old_one(self):
        b = self.box()
        b.http.route("/msg", body="Fetched headline")
        b.http.route("/quiet", silent=True)
        b.scenario(LAYOUTS[:2], [
            [message(texts=("Package text",), ftp=b.http.url("/msg"))],
            [message(texts=("Old text stays",), ftp=b.http.url("/quiet"), colours=YELLOW_ON_BLACK)],
        ])
        b.start()
        b.wait_calls("play_gfx_13_Hori_Rss_Multi", timeout=60)
        self.assertEqual(b.http.asked("/msg"), ["/msg"])
        self.assertEqual(b.http.asked("/quiet"), ["/quiet"])
        self.assertEqual(b.read(S + "/Zone0/Message_0.txt"), "Fetched headline")
        self.assertEqual(b.read(S + "/Zone1/Message_0.txt"), "Old text stays")
        self.assertIn("Fetched headline", zonebox.ocr(b.strip_png("/tmp/Message_0_0.jpg", "fetched")))
        self.assertIn("Old text stays", zonebox.ocr(b.strip_png("/tmp/Message_1_0.jpg", "kept")))
        self.assertIn("is not fetched (Operation timed out", b.output())


class StopProtocol(unittest.TestCase):
    def box(self, **kw):
        b = zonebox.ZoneBox(self, **kw)
        self.addCleanup(b.close)
        return b

    def stopped_within(self, b, seconds, how):
        ended = b.output().count("EXIT ticker thread")
        t0 = time.monotonic()
        how()
        b.wait_output("EXIT ticker thread", 10, count=ended + 1)
        self.assertTrue(boxpeer.wait_for(lambda: b.running() == [], seconds), b.running())
        self.assertLess(time.monotonic() - t0, seconds)

    def test_the_menu_key_ends_the_scroller_by_the_pipe_and_the_ticker(self):
        b = self.box(pass_ms=60000)
        b.scenario(LAYOUTS[:1], ZONES[:1])
        b.start()
        b.wait_calls("play_gfx_13_Hori_Rss_Multi:show")
        self.stopped_within(b, 2.0, lambda: b.ir(zonebox.IR_MENU))
        self.assertEqual(len(b.calls("play_gfx_13_Hori_Rss_Multi:stopped-by-fifo")), 1)
        b.wait_output("RECV CMD_BACKTO_MENU")

    def test_clearing_the_ticker_ends_a_vertical_scroller_by_the_signal(self):
        b = self.box(pass_ms=60000)
        b.scenario(LAYOUTS[:1], [[message(direction=1, texts=("Vertical",))]])
        b.start()
        b.wait_calls("play_gfx_12_Vertical:show")
        self.stopped_within(b, 2.0, lambda: b.send(C["CLR_MSG_MEDIA"]))
        self.assertEqual(len(b.calls("play_gfx_12_Vertical:stopped-by-signal")), 1)
        self.assertIn("WAIT OLD TICKER STOP", b.output())

    def test_a_hanging_feed_does_not_hold_the_stop(self):
        b = self.box(pass_ms=60000)
        b.http.route("/feed", silent=True)
        b.scenario(LAYOUTS[:1], [[message(direction=3)]])
        b.start()
        b.wait_output("GFX CMD is <>")
        b.send(C["RSS"], x=0, y=0, width=1280, height=60, speed=1, filename=b.http.url("/feed"))
        self.assertTrue(boxpeer.wait_for(lambda: b.http.asked("/feed"), 10), b.output()[-3000:])
        self.stopped_within(b, 2.0, lambda: b.send(C["CLR_MSG_MEDIA"]))
        self.assertIn("MRSS return error: the transfer was stopped", b.output())


if __name__ == "__main__":
    unittest.main(verbosity=2)
