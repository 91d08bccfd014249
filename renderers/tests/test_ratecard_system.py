"""ratecard and tablefeed as the currency zone runs them, in a box root: the
board picture of the package, the rate table (fetched or the fallback), the
board read back with djpeg (red glyph pixels from x 277 on each baseline)
and tesseract reading the rates; tablefeed against Python's csv module on
the same files."""
import csv
import io
import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.environ["BOX_SOURCE_DIR"], "tools", "tests"))
import boxpeer  # noqa: E402

W, H = 768, 1024
BASELINES = [317, 493, 668, 844]
TABLE = "/opt/Scenario/http_input.csv"
FALLBACK = "/opt/Scenario/example_input.csv"


def white_board():
    ppm = b"P6\n%d %d\n255\n" % (W, H) + b"\xff" * (W * H * 3)
    return subprocess.run(["cjpeg", "-quality", "95"], input=ppm, capture_output=True, check=True).stdout


def is_red(px):
    r, g, b = px
    return r > 160 and g < 110 and b < 110


class Ratecard(unittest.TestCase):
    def setUp(self):
        self.root = boxpeer.Root()
        self.addCleanup(self.root.close)
        self.write("/opt/Scenario/Zone1/money.jpg", white_board())
        self.tmp = self.root.path("/tmp")

    def write(self, box_path, data):
        p = self.root.path(box_path)
        os.makedirs(os.path.dirname(p), exist_ok=True)
        with open(p, "wb") as f:
            f.write(data.encode("utf-8") if isinstance(data, str) else data)

    def remove(self, box_path):
        try:
            os.unlink(self.root.path(box_path))
        except FileNotFoundError:
            pass

    def run_prog(self, name, *args):
        r = subprocess.run([self.root.path("/bin/" + name)] + list(args), capture_output=True,
                           env=self.root.env(), timeout=120)
        out = r.stdout.decode("utf-8", "replace") + r.stderr.decode("utf-8", "replace")
        for marker in ("ERROR: AddressSanitizer", "runtime error:", "LeakSanitizer"):
            self.assertNotIn(marker, out)
        return r.returncode, out

    def board(self):
        r = subprocess.run(["djpeg", "-pnm", self.root.path("/tmp/money_s.jpg")], capture_output=True, check=True)
        return boxpeer.ppm(r.stdout)

    def red_columns(self, pic, baseline):
        """The columns with red pixels in the 60 rows above a baseline."""
        w, h, rgb = pic
        cols = set()
        for y in range(baseline - 60, baseline + 1):
            for x in range(w):
                i = (y * w + x) * 3
                if is_red(rgb[i:i + 3]):
                    cols.add(x)
        return cols

    def read_line(self, pic, baseline, alphabet="0123456789.,"):
        """What tesseract reads of the red text on a baseline (red made black
        on white, with a margin), among the characters of a rate board."""
        w, h, rgb = pic
        top, left, width, rows = baseline - 70, 240, 528, 90
        out = bytearray()
        for r in range(rows):
            for x in range(left, left + width):
                i = ((top + r) * w + x) * 3
                out += b"\x00" if is_red(rgb[i:i + 3]) else b"\xff"
        pgm = b"P5\n%d %d\n255\n" % (width, rows) + bytes(out)
        padded = subprocess.run(["pnmpad", "-white", "-top", "30", "-bottom", "30", "-left", "30", "-right", "30"],
                                input=pgm, capture_output=True, check=True).stdout
        # The board's 80-pixel glyphs read best at half their size, smoothed.
        half = subprocess.run(["pnmscale", "0.5"], input=padded, capture_output=True, check=True).stdout
        padded = subprocess.run(["pnmsmooth"], input=half, capture_output=True, check=True).stdout
        r = subprocess.run(["tesseract", "-", "-", "--psm", "7", "-c", "tessedit_char_whitelist=" + alphabet],
                           input=padded, capture_output=True)
        return r.stdout.decode("utf-8", "replace").strip()

    def test_boards_as_a_table(self):
        cases = [
            # (table text, the four fields drawn, printed)
            ("CUR,30.15,30.45,40.10,40.60\n", ["30.15", "30.45", "40.10", "40.60"], "END OF ROW 01"),
            ("USD,30.1\nEUR,40.2\n", ["30.1", "EUR", "40.2", None], "END OF ROW 02"),
            ('X,"1,5",2,3,4\n', ["1,5", "2", "3", "4"], "COLUMN 02 : 1,5"),
            ("CUR,31.25,31.75,41.10,41.90\r\n", ["31.25", "31.75", "41.10", "41.90"], "END OF ROW 01"),
            (",".join(str(n) for n in range(12)) + "\n", ["1", "2", "3", "4"],
             "the table has 1 fields past the first 11"),
            ("A," + "7" * 300 + ",1,2,3\n", ["7" * 255, "1", "2", "3"], "is longer than 255 characters"),
            ("", [None, None, None, None], ""),
        ]
        for table, drawn, printed in cases:
            with self.subTest(table=table[:40]):
                self.write(TABLE, table)
                self.remove("/tmp/money_s.jpg")
                rc, out = self.run_prog("ratecard")
                self.assertEqual(rc, 0, out)
                self.assertIn(printed, out)
                pic = self.board()
                self.assertEqual(pic[:2], (W, H))
                for text, baseline in zip(drawn, BASELINES):
                    cols = self.red_columns(pic, baseline)
                    if text is None:
                        self.assertEqual(cols, set(), baseline)
                        continue
                    self.assertTrue(cols, baseline)
                    self.assertGreaterEqual(min(cols), 277, baseline)
                    self.assertLess(min(cols), 277 + 20, baseline)
                    if 277 + 35 * len(text) + 60 < W:
                        self.assertLessEqual(max(cols), 277 + 35 * (len(text) - 1) + 60, baseline)
                        alphabet = "".join(sorted(set("0123456789.," + text)))
                        self.assertEqual(self.read_line(pic, baseline, alphabet).replace(" ", ""), text)
                    else:
                        self.assertEqual(max(cols), W - 1)  # clipped to the board

    def test_the_fallback_table_and_no_table_and_no_picture(self):
        self.remove(TABLE)
        self.write(FALLBACK, "CUR,29.5,29.9,39.5,39.9\n")
        rc, out = self.run_prog("ratecard")
        self.assertEqual(rc, 0, out)
        self.assertEqual(self.read_line(self.board(), BASELINES[0]).replace(" ", ""), "29.5")
        self.remove(FALLBACK)
        rc, out = self.run_prog("ratecard")
        self.assertEqual(rc, 0, out)
        self.assertEqual(self.red_columns(self.board(), BASELINES[0]), set())
        self.remove("/opt/Scenario/Zone1/money.jpg")
        self.remove("/tmp/money_s.jpg")
        rc, out = self.run_prog("ratecard")
        self.assertEqual(rc, 1, out)
        self.assertIn("no board picture", out)
        self.assertFalse(os.path.exists(self.root.path("/tmp/money_s.jpg")))


class Tablefeed(unittest.TestCase):
    """tablefeed's fields against Python's csv module on the same files."""

    def test_against_pythons_csv(self):
        root = boxpeer.Root()
        self.addCleanup(root.close)
        probe = os.path.join(os.environ["BOX_TEST_BIN"], "tablefeed_probe")
        tables = [
            'a,"b,c",d\n',
            'a,"say ""hi""",c\n',
            "a,b\r\nc,d\r\n",
            "x\n\ny\n\n",
            'a,"open\nstill open',
            'a,"b"x,c\n',
            ' a , b ,\n',
            '""\n,\n',
            "last,line,without,newline",
            "1,2,3,4,5,6\n7,8,9,10,11\n",
        ]
        for text in tables:
            with self.subTest(table=text):
                path = root.path(TABLE)
                os.makedirs(os.path.dirname(path), exist_ok=True)
                with open(path, "w", newline="") as f:
                    f.write(text)
                rows = list(csv.reader(io.StringIO(text, newline="")))
                want_fields = [f for row in rows for f in row][:11]
                want_columns = [len(r) for r in rows if r][-1:] or [-1]
                r = subprocess.run([probe], capture_output=True, env=root.env(), check=True)
                lines = r.stdout.decode("latin-1").splitlines()
                self.assertEqual(lines[0], "result 0")
                self.assertEqual(lines[1], "records %d" % (len(rows) + 1))
                self.assertEqual(lines[2], "columns %d" % want_columns[0])
                got = {}
                for line in lines[3:]:
                    _, k, value = line.split(" ", 2) if line.count(" ") >= 2 else (line.split(" ") + [""])[:3]
                    got[int(k)] = value.encode("latin-1").decode("unicode_escape")
                self.assertEqual([got.get(k) for k in range(len(want_fields))], want_fields)
                self.assertEqual(len(got), len(want_fields))


if __name__ == "__main__":
    unittest.main(verbosity=2)
