"""widestrip and tallstrip as the front end runs them: the real programs in
a box root (free fonts under the box's names, a 1280 x 720 framebuffer),
their strips read back with djpeg, and tesseract reading the text."""
import os
import random
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.environ["BOX_SOURCE_DIR"], "tools", "tests"))
import boxpeer  # noqa: E402


class Renderers(unittest.TestCase):
    def setUp(self):
        self.root = boxpeer.Root()
        self.addCleanup(self.root.close)

    def write(self, box_path, data):
        p = self.root.path(box_path)
        os.makedirs(os.path.dirname(p), exist_ok=True)
        with open(p, "wb") as f:
            f.write(data if isinstance(data, bytes) else data.encode("utf-8"))

    def run_prog(self, *args, env=None):
        r = subprocess.run([self.root.path("/bin/" + args[0])] + list(args[1:]), capture_output=True,
                           env=self.root.env(**(env or {})), timeout=120)
        out = r.stdout.decode("utf-8", "replace") + r.stderr.decode("utf-8", "replace")
        for marker in ("ERROR: AddressSanitizer", "runtime error:", "LeakSanitizer"):
            self.assertNotIn(marker, out)
        return r.returncode, out

    def wide(self, text, fg="ffffffff", bg="ff000000", w=1280, h=80, lang=0, rotate=False, name="/tmp/t.txt"):
        self.write(name, text)
        args = ["widestrip", name, fg, bg, str(w), str(h), str(lang)] + (["1"] if rotate else [])
        return self.run_prog(*args)

    def tall(self, text, fg="ffffffff", bg="ff000000", w=300, h=100, size=50, lang=0, name="/tmp/t.txt"):
        self.write(name, text)
        return self.run_prog("tallstrip", name, fg, bg, str(w), str(h), str(size), str(lang))

    def strip(self, box_path="/tmp/t.jpg"):
        r = subprocess.run(["djpeg", "-pnm", self.root.path(box_path)], capture_output=True, check=True)
        return boxpeer.ppm(r.stdout)

    def read_text(self, box_path="/tmp/t.jpg"):
        r = subprocess.run(["tesseract", self.root.path(box_path), "-", "--psm", "7"], capture_output=True)
        return r.stdout.decode("utf-8", "replace").strip()

    def exists(self, box_path):
        return os.path.exists(self.root.path(box_path))

    def test_strips_of_a_line_read_back_and_read_by_ocr(self):
        rc, out = self.wide("Morning news at nine\n")
        self.assertEqual(rc, 0, out)
        w, h, _ = self.strip()
        self.assertEqual(h, 79)
        self.assertGreater(w, 2 * 1280 + 300)
        self.assertIn("readbyte 20\nstr_len 42\n", out)
        self.assertIn("Morning news at nine", self.read_text())

        rc, out = self.tall("Rates", w=400, h=100, size=50)
        self.assertEqual(rc, 0, out)
        self.assertEqual(self.strip()[:2], (400, 2 * 100 + 50))  # N = 0
        self.assertIn("Rates", self.read_text())

    def test_the_last_line_of_a_file_makes_the_strip(self):
        for text in ("First line\nSecond line\n", "First line\nSecond line"):
            rc, out = self.wide(text)
            self.assertEqual(rc, 0, out)
            self.assertEqual(out.count("Bjpeg_start_compress"), 2)
            self.assertIn("Second line", self.read_text())
        # An empty line inside the file is drawn: only the appended blank.
        rc, out = self.wide("First line\n\n")
        self.assertEqual(out.count("Bjpeg_start_compress"), 2)
        w, _, rgb = self.strip()
        self.assertTrue(2 * 1280 < w < 2 * 1280 + 60, w)
        self.assertLess(max(rgb), 20)

    def test_the_edge_cases_of_the_arguments(self):
        cases = [
            # (program, arguments, exit status, what is printed, a strip written)
            ("widestrip", ["/tmp/t.txt", "ffffffff", "ff000000", "1280", "80"], 1,
             "Usage: widestrip filename FG_COLOR BG_COLOR Width Hight Language [roatate]", False),
            ("tallstrip", ["/tmp/t.txt", "ffffffff", "ff000000", "300", "100", "50"], 1,
             "Usage: tallstrip filename FG_COLOR BG_COLOR Width Hight Font_Size Language", False),
            ("widestrip", ["/tmp/t.txt", "ffffffff", "ff000000", "0", "80", "0"], 1, "must be 1 to 8192", False),
            ("widestrip", ["/tmp/t.txt", "ffffffff", "ff000000", "8193", "80", "0"], 1, "must be", False),
            ("widestrip", ["/tmp/t.txt", "ffffffff", "ff000000", "1280", "1", "0"], 1, "must be", False),
            ("widestrip", ["/tmp/t.txt", "ffffffff", "ff000000", "1280", "-80", "0"], 1, "must be", False),
            ("tallstrip", ["/tmp/t.txt", "ffffffff", "ff000000", "300", "100", "0", "0"], 1, "must be", False),
            ("widestrip", ["/tmp/none.txt", "ffffffff", "ff000000", "1280", "80", "0"], 1, "cannot read", False),
            ("tallstrip", ["/tmp/none.txt", "ffffffff", "ff000000", "300", "100", "50", "0"], 1, "cannot read",
             False),
            ("widestrip", ["/tmp/t.txt", "ff00zz00", "ff000000", "1280", "80", "0"], 0, "Error Translation...",
             True),
            ("widestrip", ["/tmp/t.txt", "ffffffff", "ff000000", "1280", "80", "9"], 0, "fg:0xffffffff", True),
        ]
        for prog, args, status, printed, strip in cases:
            with self.subTest(prog=prog, args=args):
                self.write("/tmp/t.txt", "Edge\n")
                if self.exists("/tmp/t.jpg"):
                    os.unlink(self.root.path("/tmp/t.jpg"))
                rc, out = self.run_prog(prog, *args)
                self.assertEqual(rc, status, out)
                self.assertIn(printed, out)
                self.assertEqual(self.exists("/tmp/t.jpg"), strip, out)

    def test_colours_reach_the_strip(self):
        cases = [
            ("widestrip", "ffff0101", "ff000000", (255, 1, 1), (1, 1, 1)),
            ("tallstrip", "ffff0101", "ff000000", (255, 1, 1), (0, 0, 0)),
            ("widestrip", "ffffffff", "ff2040c0", (255, 255, 255), (0x21, 0x41, 0xC1)),
            ("tallstrip", "ffffffff", "ff2040c0", (255, 255, 255), (0x20, 0x40, 0xC0)),
            ("widestrip", "ffffffff", "ff00zz00", (255, 255, 255), (1, 1, 1)),
        ]
        for prog, fg, bg, fg_rgb, bg_rgb in cases:
            with self.subTest(prog=prog, fg=fg, bg=bg):
                if prog == "widestrip":
                    rc, out = self.wide("IIII", fg=fg, bg=bg)
                else:
                    rc, out = self.tall("IIII", fg=fg, bg=bg)
                self.assertEqual(rc, 0, out)
                w, h, rgb = self.strip()
                corner = tuple(rgb[0:3])
                for a, b in zip(corner, bg_rgb):
                    self.assertLessEqual(abs(a - b), 3, (corner, bg_rgb))
                # Inside the glyph stems the text colour comes through the JPEG.
                best = min(range(0, len(rgb), 3), key=lambda i: sum(abs(rgb[i + k] - fg_rgb[k]) for k in range(3)))
                for a, b in zip(rgb[best:best + 3], fg_rgb):
                    self.assertLessEqual(abs(a - b), 40, (tuple(rgb[best:best + 3]), fg_rgb))

    def test_rotate_mode_and_languages(self):
        rc, out = self.wide("Turned text", h=80)
        plain_w, plain_h, _ = self.strip()
        rc, out = self.wide("Turned text", h=80, rotate=True)
        self.assertEqual(rc, 0, out)
        turned_w, turned_h, _ = self.strip()
        self.assertEqual(turned_h, plain_h)
        self.assertLess(turned_w, plain_w)  # 64 px wide glyphs in place of 80

        def data(lang):
            rc, out = self.wide("Sprache 9", lang=lang)
            self.assertEqual(rc, 0, out)
            with open(self.root.path("/tmp/t.jpg"), "rb") as f:
                return f.read()
        self.assertEqual(data(9), data(0))  # the default font: the first registered
        self.assertNotEqual(data(2), data(0))

    def test_tall_strips_wrap_at_the_band_width(self):
        rc, out = self.tall("one two three four five six seven", w=200, h=60, size=40)
        self.assertEqual(rc, 0, out)
        w, h, _ = self.strip()
        self.assertEqual(w, 200)
        lines = (h - 2 * 60) // 40
        self.assertEqual((h - 2 * 60) % 40, 0)
        self.assertGreaterEqual(lines, 3)

    def test_long_lines_stray_bytes_and_names(self):
        rc, out = self.wide("x" * 5000)
        self.assertEqual(rc, 0, out)
        self.assertIn("longer than 4096 bytes is cut", out)
        self.assertIn("strip is cut at", out)
        w, h, _ = self.strip()
        self.assertLessEqual(w, 65500)
        self.assertEqual(h, 79)

        rc, out = self.wide("\u00e9" * 3000, h=20)  # 6000 bytes: cut at 4096 bytes, 2048 characters
        self.assertEqual(rc, 0, out)
        self.assertIn("longer than 4096 bytes is cut", out)
        self.assertIn("more than 2047 characters is cut", out)

        rng = random.Random(7)
        noise = bytes(rng.randrange(256) for _ in range(3000)) + b"\xe2\x82"
        rc, out = self.wide(noise, h=40)
        self.assertEqual(rc, 0, out)
        self.strip()
        rc, out = self.tall(noise, w=300, h=40, size=30)
        self.assertEqual(rc, 0, out)
        self.strip()

        rc, out = self.wide("named", name="/tmp/plain")
        self.assertEqual(rc, 0, out)
        self.assertEqual(self.strip("/tmp/plain.jpg")[1], 79)
        long_name = "/tmp/" + "n" * 251 + ".txt"
        rc, out = self.wide("long", name=long_name)
        self.assertEqual(rc, 1, out)
        self.assertIn("too long", out)

    def test_tall_strips_past_the_jpeg_limit_are_cut(self):
        rc, out = self.tall("W" * 2000, w=60, h=10, size=200)
        self.assertEqual(rc, 0, out)
        self.assertIn("the strip is cut after", out)
        w, h, _ = self.strip()
        self.assertEqual(w, 60)
        self.assertLessEqual(h, 65500)

    def test_widestrip_without_a_screen_draws_nothing(self):
        self.write("/tmp/t.txt", "no screen")
        rc, out = self.run_prog("widestrip", "/tmp/t.txt", "ffffffff", "ff000000", "1280", "80", "0",
                                env=dict(BOX_FB=self.root.path("/dev/none")))
        self.assertEqual(rc, 1)
        self.assertIn("Can not open", out)
        self.assertFalse(self.exists("/tmp/t.jpg"))
        # tallstrip does not read the screen.
        rc, out = self.run_prog("tallstrip", "/tmp/t.txt", "ffffffff", "ff000000", "300", "100", "50", "0",
                                env=dict(BOX_FB=self.root.path("/dev/none")))
        self.assertEqual(rc, 0, out)


if __name__ == "__main__":
    unittest.main()
