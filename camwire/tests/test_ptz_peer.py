"""PTZ control through camwire against a fake camera: the controller picks
the dome's protocol by the name the camera reports, and every frame it
passes through the camera's RS-485 port is turned back, by a dome decoder
written from the published command tables, into what a real dome does."""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import dome_decoder  # noqa: E402
from dome_decoder import DecodeError  # noqa: E402
from kor_peers import FakeDevice, run_probe  # noqa: E402

LOGIN = ["user=" + FakeDevice.USER, "pass=" + FakeDevice.PASSWORD, "cam=2"]

UP, DOWN, LEFT, RIGHT, ZOOMIN, ZOOMOUT, FOCUSIN, FOCUSOUT = range(8)
PRESET_SET, PRESET_GO, HOME, DOWNLEFT, DOWNRIGHT, UPLEFT, UPRIGHT = range(8, 15)
IRIS_OPEN, IRIS_CLOSE, AUTO_FOCUS_ON, AUTO_FOCUS_OFF, AUTO_IRIS_ON, AUTO_IRIS_OFF, SPEED_SET = range(15, 22)
PAN_STOP, TILT_STOP, ZOOM_STOP, FOCUS_STOP, SLOPE_STOP = range(22, 27)


def run_ptz(dev, actions, **probe_opts):
    """Logs in, runs the actions; returns (login record, action records, output)."""
    opts = ["%s=%s" % kv for kv in probe_opts.items()]
    records, out = run_probe(["ptz", dev.port] + LOGIN + opts + list(actions))
    logins = [r for r in records if r.get("event") == "login"]
    assert len(logins) == 1, out
    return logins[0], [r for r in records if "action" in r or "race" in r], out


def frames_of(dev, action):
    """The pass-through frames that arrived while the action ran."""
    start, end = action["start_us"] / 1e6, action["end_us"] / 1e6
    return [r for r in dev.rs485 if start <= r["time"] <= end]


def decoded(dev, action, protocol):
    return [dome_decoder.DECODERS[protocol](r["data"]) for r in frames_of(dev, action)]


class DomeDecoderTest(unittest.TestCase):
    """The decoder against frames built by hand from the published tables."""

    def test_published_frames(self):
        cases = [
            ("pelco_d", "ff01000420 0025", ("pan left", 1, 0x20, None)),
            ("pelco_d", "ff0a00121030 5c", ("pan right + tilt down", 10, 0x10, 0x30)),
            ("pelco_d", "ff01010000 0002", ("focus near", 1, None, None)),
            ("pelco_d", "ff01008000 0081", ("focus far", 1, None, None)),
            ("pelco_d", "ff01000000 0001", ("stop", 1, None, None)),
            ("pelco_d", "ff01000700 0109", ("go preset 1", 1, None, None)),
            ("pelco_d", "ff01002b00 012d", ("auto focus on", 1, None, None)),
            ("pelco_p", "a0000004200 0af2b", ("pan left", 0, 0x20, None)),
            ("pelco_p", "a003020000 00af0e", ("focus near", 3, None, None)),
            ("pelco_p", "a0000007000 3af0b", ("go preset 3", 0, None, None)),
            ("visca", "8101060105050301ff", ("tilt up", 1, None, 5)),
            ("visca", "8301060118140202ff", ("pan right + tilt down", 3, 0x18, 0x14)),
            ("visca", "81010407 02ff", ("zoom tele", 1, None, None)),
            ("visca", "8101043f0205ff", ("go preset 5", 1, None, None)),
        ]
        for protocol, hexframe, want in cases:
            with self.subTest(frame=hexframe):
                got = dome_decoder.DECODERS[protocol](bytes.fromhex(hexframe.replace(" ", "")))
                self.assertEqual(tuple(got), want)

    def test_frames_a_dome_refuses(self):
        cases = [
            ("pelco_d", "ff01000420 0026"),    # checksum
            ("pelco_d", "ff01000600 0007"),    # left and right at once
            ("pelco_d", "ff01000440 0045"),    # pan speed above 3F
            ("pelco_d", "ff01000700 0008"),    # preset 0
            ("pelco_p", "a0000004200 0af2c"),  # check byte
            ("pelco_p", "a0000003000 0af0c"),  # set preset 0
            ("visca", "8101060100000103ff"),   # a speed of 0 on either axis
            ("visca", "8801040702ff"),         # the broadcast header
            ("visca", "8901040702ff"),         # no such camera
            ("visca", "810104f002ff"),         # no such command
            ("visca", "8101043f0280ff"),       # memory 128
        ]
        for protocol, hexframe in cases:
            with self.subTest(frame=hexframe), self.assertRaises(DecodeError):
                dome_decoder.DECODERS[protocol](bytes.fromhex(hexframe.replace(" ", "")))


# What every action does to a dome of each published protocol: the decoded
# frames in order, or None for an action that sends nothing and fails. The
# Pelco domes go home by their preset 34.
PRESET = 17
EXPECTED = [
    # (action, value, Pelco-D and Pelco-P, VISCA)
    (UP, 3, ["tilt up"], ["tilt up"]),
    (DOWN, 3, ["tilt down"], ["tilt down"]),
    (LEFT, 3, ["pan left"], ["pan left"]),
    (RIGHT, 3, ["pan right"], ["pan right"]),
    (ZOOMIN, 3, ["zoom tele"], ["zoom tele"]),
    (ZOOMOUT, 3, ["zoom wide"], ["zoom wide"]),
    (FOCUSIN, 3, ["focus near"], ["auto focus off", "focus near"]),
    (FOCUSOUT, 3, ["focus far"], ["auto focus off", "focus far"]),
    (PRESET_SET, PRESET, None, None),
    (PRESET_GO, PRESET, ["go preset %d" % PRESET], ["go preset %d" % PRESET]),
    (HOME, 0, ["go preset 34"], ["home"]),
    (DOWNLEFT, 3 << 16 | 3, ["pan left + tilt down"], ["pan left + tilt down"]),
    (DOWNRIGHT, 3 << 16 | 3, ["pan right + tilt down"], ["pan right + tilt down"]),
    (UPLEFT, 3 << 16 | 3, ["pan left + tilt up"], ["pan left + tilt up"]),
    (UPRIGHT, 3 << 16 | 3, ["pan right + tilt up"], ["pan right + tilt up"]),
    (IRIS_OPEN, 3, None, None),
    (IRIS_CLOSE, 3, None, None),
    (AUTO_FOCUS_ON, 0, None, ["auto focus on"]),
    (AUTO_FOCUS_OFF, 0, None, None),
    (AUTO_IRIS_ON, 0, None, None),
    (AUTO_IRIS_OFF, 0, None, None),
    (SPEED_SET, 3, None, None),
    (PAN_STOP, 0, ["stop"], ["stop"]),
    (TILT_STOP, 0, ["stop"], ["stop"]),
    (ZOOM_STOP, 0, ["stop"], ["zoom stop"]),
    (FOCUS_STOP, 0, ["stop"], ["focus stop"]),
    (SLOPE_STOP, 0, ["stop"], ["stop"]),
    (27, 3, None, None),
    (100, 3, None, None),
    (-1, 3, None, None),
]

# Speed checks: the same move at the interface's speeds 1, 3 and 5, and a
# diagonal whose pan and tilt speeds differ.
SPEED_ACTIONS = [(LEFT, 1), (LEFT, 3), (LEFT, 5), (UP, 1), (UP, 3), (UP, 5), (UPRIGHT, 3 << 16 | 5)]


class PublishedProtocolsTest(unittest.TestCase):
    # dome name as the camera reports it, decoder, wire address for dome 4
    DOMES = [("pelco_d", "pelco_d", 4), ("PELCO_P", "pelco_p", 4), ("Korvane_VISCA", "visca", 5)]

    def test_every_action_is_the_movement_it_names(self):
        for name, protocol, wire_address in self.DOMES:
            with self.subTest(dome=name), FakeDevice(dome_name=name, dome_address=4) as dev:
                actions = ["%d:%d" % (a, v) for a, v, _, _ in EXPECTED]
                actions += ["%d:%d" % a for a in SPEED_ACTIONS]
                login, results, out = run_ptz(dev, actions)
                self.assertTrue(login["ptz"], out)
                self.assertEqual(login["dome_name"], name)
                for (action, value, pelco, visca), res in zip(EXPECTED, results):
                    want = visca if protocol == "visca" else pelco
                    with self.subTest(action=action):
                        self.assertEqual(res["action"], action)
                        moves = decoded(dev, res, protocol)
                        self.assertEqual(res["result"], want is not None, res)
                        self.assertEqual([m.what for m in moves], want or [])
                        self.assertTrue(all(m.address == wire_address for m in moves), moves)
                # Each pass-through went to the camera's own port.
                self.assertTrue(all(r["rs485_no"] == 2 for r in dev.rs485))

                speeds = [decoded(dev, r, protocol) for r in results[len(EXPECTED):]]
                pan = [m[0].pan_speed for m in speeds[0:3]]
                tilt = [m[0].tilt_speed for m in speeds[3:6]]
                self.assertTrue(pan[0] < pan[1] < pan[2], pan)
                self.assertTrue(tilt[0] < tilt[1] < tilt[2], tilt)
                # 3 x 65536 + 5: pan at speed 3, tilt at speed 5.
                diagonal = speeds[6][0]
                self.assertEqual(diagonal.what, "pan right + tilt up")
                self.assertEqual((diagonal.pan_speed, diagonal.tilt_speed), (pan[1], tilt[2]))
                self.assertEqual(dev.errors, [])

    def test_the_makers_pelco_d_focus_is_pelco_d_focus(self):
        # The maker's Pelco-D variant sends to address + 1 and switches auto
        # focus off (extended command 2B) before focusing by hand.
        with FakeDevice(dome_name="Korvane_PelcoD", dome_address=0) as dev:
            _, results, _ = run_ptz(dev, ["%d:5" % FOCUSIN, "%d:1" % FOCUSOUT, "%d:0" % AUTO_FOCUS_ON])
            got = [[(m.what, m.address) for m in decoded(dev, r, "pelco_d")] for r in results]
            self.assertEqual(got, [[("auto focus off", 1), ("focus near", 1)],
                                   [("auto focus off", 1), ("focus far", 1)],
                                   [("auto focus on", 1), ("auto focus auto", 1)]])
            self.assertTrue(all(r["result"] for r in results))


class ControllerTest(unittest.TestCase):
    def test_unknown_dome_name_sends_nothing(self):
        # A trailing blank, or a name that fills the whole 32-byte field.
        for name in ("Pelco_D ", "Pelco", "P" * 32):
            with self.subTest(name=name), FakeDevice(dome_name=name) as dev:
                login, results, out = run_ptz(dev, ["%d:3" % a for a in range(28)])
                self.assertTrue(login["ptz"])
                self.assertEqual(len(results), 28)
                self.assertFalse(any(r["result"] for r in results), results)
                self.assertEqual(dev.rs485, [])
                self.assertIn("No PTZ protocol for dome", out)

    def test_talon_zoom_in_is_two_frames_with_their_pauses(self):
        with FakeDevice(dome_name="Korvane_Talon", dome_address=16) as dev:
            _, results, _ = run_ptz(dev, ["%d:3" % ZOOMIN])
            res = results[0]
            self.assertTrue(res["result"])
            frames = frames_of(dev, res)
            # The lens frames: speed 3 as the maker's table gives it, then zoom in.
            self.assertEqual([f["data"].hex() for f in frames], ["8394040000001b", "83810000000004"])
            gap = frames[1]["time"] - frames[0]["time"]
            tail = res["end_us"] / 1e6 - frames[1]["time"]
            self.assertGreaterEqual(gap, 0.050)
            self.assertGreaterEqual(tail, 0.048)
            self.assertLess(gap, 0.5)
            self.assertLess(tail, 0.5)

    def test_focus_speed_is_always_the_middle_one(self):
        # The ONVIF dome protocol carries a focus speed: 14 is its speed 3.
        with FakeDevice(dome_name="ONVIF", dome_address=9) as dev:
            _, results, _ = run_ptz(dev, ["%d:1" % FOCUSIN, "%d:5" % FOCUSIN, "%d:9" % FOCUSOUT])
            got = [[f["data"].hex() for f in frames_of(dev, r)] for r in results]
            self.assertEqual(got, [["09060e"], ["09060e"], ["09070e"]])

    def test_a_failed_pass_through_stops_the_action(self):
        with FakeDevice(dome_name="Korvane_Talon", dome_address=16, rs485_fail_at=0) as dev:
            _, results, _ = run_ptz(dev, ["%d:3" % ZOOMIN, "%d:3" % ZOOMIN])
            self.assertEqual([r["result"] for r in results], [False, False])
            # The first frame arrived; the second was never sent.
            self.assertEqual([r["data"][1] for r in dev.rs485], [0x94])

    def test_an_address_the_protocol_cannot_carry_reaches_the_caller(self):
        cases = [("Korvane_VISCA", 65, "PTZVISCAGenImpl addr value invalid"),
                 ("Korvane_Talon", 256, "PTZTalonGenImpl addr is invalid"),
                 ("Korvane_VPTZ", 0xFFFFFFFF, "PTZKorVPTZGenImpl addr is invalid")]
        for name, address, text in cases:
            with self.subTest(name=name), FakeDevice(dome_name=name, dome_address=address) as dev:
                _, results, _ = run_ptz(dev, ["%d:3" % LEFT, "%d:3" % LEFT])
                self.assertEqual([r.get("exception") for r in results], [text, text])
                self.assertEqual(dev.rs485, [])

    def test_visca_cameras_beyond_the_chain_get_nothing(self):
        with FakeDevice(dome_name="Korvane_VISCA", dome_address=7) as dev:
            _, results, _ = run_ptz(dev, ["%d:3" % LEFT, "%d:0" % HOME])
            self.assertEqual([r["result"] for r in results], [False, False])
            self.assertEqual(dev.rs485, [])

    def test_two_threads_never_interleave_their_frames(self):
        # Zoom in at speed 1 against zoom out at speed 5: each action is a
        # speed frame followed by its own direction frame.
        with FakeDevice(dome_name="Korvane_Talon", dome_address=16) as dev:
            _, results, _ = run_ptz(dev, ["race:%d:1:4/%d:5:4" % (ZOOMIN, ZOOMOUT)])
            self.assertEqual((results[0]["failures_a"], results[0]["failures_b"]), (0, 0))
            ops = [(r["data"][1], r["data"][2]) for r in dev.rs485]
            self.assertEqual(len(ops), 16)
            pairs = [tuple(ops[i:i + 2]) for i in range(0, 16, 2)]
            self.assertEqual(sorted(set(pairs)), [((0x94, 1), (0x80, 0)), ((0x94, 6), (0x81, 0))])
            self.assertEqual(pairs.count(((0x94, 6), (0x81, 0))), 4)


if __name__ == "__main__":
    unittest.main(verbosity=2)
