"""Rectangles at the limits of their 32-bit fields, through the real
showdeck: INT_MIN, INT_MIN + 1, INT_MAX and 0 in every integer field of
every content command that carries a rectangle, one field at a time and all
at once. showdeck must neither end nor draw out of bounds (under the
sanitizer build, the output holds no report: the box checks it when it
closes), and it answers afterwards."""
import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.environ["BOX_SOURCE_DIR"], "tools", "tests"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import boxpeer  # noqa: E402
from test_showdeck_system import Box, C, MENU, PLAY, SCHEDULE_TRY  # noqa: E402

INT_MIN, INT_MAX = -2 ** 31, 2 ** 31 - 1
FIELDS = ("x", "y", "width", "height", "time_interval", "speed", "direction", "transition")
PHOTO = "/opt/Scenario/Sample/Zone0/photo1.jpg"
TEXT = "/opt/Scenario/Sample/Zone1/msg1.txt"

# The zone items of a scenario, each with a sane rectangle.
ITEMS = [
    ("MEDIA", dict(filename=PHOTO.encode(), time_interval=5)),
    ("BG", dict(filename=PHOTO.encode(), time_interval=0, speed=0, direction=640, transition=360)),
    ("MSG_NEW", dict(filename=TEXT.encode(), time_interval=30, speed=2, transition=1)),
    ("RSS", dict(filename=b"/opt/Scenario/Sample/Zone99/feed.xml", speed=1)),
    ("IN_COUNT", dict(filename=b"http://127.0.0.1:9/report", speed=1)),
    ("STAY_COUNT", dict(filename=b"http://127.0.0.1:9/report", speed=1)),
    ("WEATHER", dict(filename=b"2306179", page_name=b"Taipei")),
    ("CURRENCY", dict(filename=PHOTO.encode())),
    ("CURRENCY_CSV", dict(filename=b"/opt/Scenario/Sample/Zone0/rates.csv")),
]
SANE = dict(x=100, y=100, width=300, height=200)


def utf16(s):
    return s.encode("utf-16-le") + b"\0\0"


class ExtremeRectangles(unittest.TestCase):
    """One test per value, so that they run side by side."""

    def every_field_at(self, value):
        b = Box(self)
        self.addCleanup(b.close)
        b.ready()
        for field in FIELDS + ("all",):
            with self.subTest(field=field, value=value):
                def rect(extra):
                    r = dict(SANE, **extra)
                    for f in (FIELDS if field == "all" else (field,)):
                        r[f] = value
                    return r

                b.send(C["DELETE"])
                b.send(C["START"], x=len(ITEMS))
                for name, extra in ITEMS:
                    b.send(C[name], **rect(extra))
                b.send(C["END"], x=len(ITEMS))
                b.send(C["PLAY"], **rect({}))
                b.send(C["MSG_MEDIA"], **rect(dict(filename=TEXT.encode(), speed=0)))
                b.send(C["ADD_OVERTXT"], **rect(dict(page_name=b"Overlay")))
                b.send(C["CLR_OVERTXT"], **rect({}))
                b.send(C["PAUSE"], **rect(dict(filename=utf16("Note"))))
                b.send(C["BACKTO_MENU"])
                got = b.states(2, timeout=60)
                self.assertEqual(got, [PLAY, MENU], b.output()[-3000:])
                self.assertTrue(b.alive(), b.output()[-3000:])

        # It still answers: a schedule try is answered with its state.
        b.send(C["SCHEDULE_TRY"])
        self.assertEqual(b.states(1), [SCHEDULE_TRY])
        self.assertTrue(b.alive())

    def test_int_min(self):
        self.every_field_at(INT_MIN)

    def test_int_min_plus_one(self):
        self.every_field_at(INT_MIN + 1)

    def test_int_max(self):
        self.every_field_at(INT_MAX)

    def test_zero(self):
        self.every_field_at(0)


if __name__ == "__main__":
    unittest.main()
