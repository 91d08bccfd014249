"""A PTZ dome on the RS-485 bus, as far as the tests need one: it turns the
frames of the published Pelco-D, Pelco-P and VISCA command sets back into
what a real dome of that protocol does, and refuses what such a dome would
not take (a wrong checksum, a bit the table reserves, a speed outside the
published range, a header no single camera answers to).

Written from the protocols' published command tables, apart from camwire.

Every decoder returns a Move: `what` names the movement in the tests'
words ("pan left + tilt up", "zoom tele", "focus near", "go preset 17",
"home", "stop", "auto focus on", ...), `address` the dome it is meant for,
`pan_speed` and `tilt_speed` the speed bytes of a pan or tilt (None when the
frame does not move that axis).
"""
import collections

Move = collections.namedtuple("Move", "what address pan_speed tilt_speed")


class DecodeError(Exception):
    """A frame that a dome of the protocol would not take."""


def _motion(pan, tilt, zoom, focus, others=()):
    parts = [p for p in (pan, tilt, zoom, focus) if p] + list(others)
    return " + ".join(parts) if parts else "stop"


def _bits(value, names):
    return [name for bit, name in names if value & bit]


def _direction(bits, first, second, name_first, name_second, axis):
    if bits & first and bits & second:
        raise DecodeError("%s both ways at once" % axis)
    if bits & first:
        return name_first
    if bits & second:
        return name_second
    return None


# ------------------------------------------------------------------ Pelco-D --
# 0xFF sync, address, command 1, command 2, data 1 (pan speed 00-3F, FF
# turbo), data 2 (tilt speed 00-3F), checksum = sum of bytes 2 to 6 mod 256.
# Command 1: bit 0 focus near, 1 iris open, 2 iris close, 3 camera on/off,
# 4 auto/manual scan, 5 and 6 reserved, 7 sense. Command 2: bit 0 0 for a
# move (1 marks an extended command), 1 right, 2 left, 3 up, 4 down, 5 zoom
# tele, 6 zoom wide, 7 focus far.
PELCO_D_EXTENDED = {
    0x03: "set preset", 0x05: "clear preset", 0x07: "go preset", 0x09: "set aux", 0x0B: "clear aux",
    0x25: "zoom speed", 0x27: "focus speed", 0x29: "reset camera", 0x2B: "auto focus", 0x2D: "auto iris",
}
# Data 2 of the auto-focus and auto-iris commands.
_AUTO_MODE = {0: "auto", 1: "on", 2: "off"}


def _extended(name, data1, data2):
    if name in ("go preset", "set preset", "clear preset"):
        if data1 != 0 or not 1 <= data2 <= 0xFF:
            raise DecodeError("preset %d/%d" % (data1, data2))
        return "%s %d" % (name, data2)
    if name in ("auto focus", "auto iris"):
        if data2 not in _AUTO_MODE:
            raise DecodeError("%s mode %d" % (name, data2))
        return "%s %s" % (name, _AUTO_MODE[data2])
    return "%s %d %d" % (name, data1, data2)


def pelco_d(frame):
    frame = bytes(frame)
    if len(frame) != 7 or frame[0] != 0xFF:
        raise DecodeError("not a Pelco-D frame: %s" % frame.hex())
    if sum(frame[1:6]) & 0xFF != frame[6]:
        raise DecodeError("Pelco-D checksum: %s" % frame.hex())
    address, cmd1, cmd2, data1, data2 = frame[1:6]
    if cmd2 & 0x01:
        if cmd1 != 0 or cmd2 not in PELCO_D_EXTENDED:
            raise DecodeError("unknown Pelco-D extended command %02x %02x" % (cmd1, cmd2))
        what = _extended(PELCO_D_EXTENDED[cmd2], data1, data2)
        return Move(what, address, None, None)
    if cmd1 & 0x60:
        raise DecodeError("reserved command-1 bits %02x" % cmd1)
    if cmd1 & 0x01 and cmd2 & 0x80:
        raise DecodeError("focus near and far at once")
    pan = _direction(cmd2, 0x02, 0x04, "pan right", "pan left", "pan")
    tilt = _direction(cmd2, 0x08, 0x10, "tilt up", "tilt down", "tilt")
    zoom = _direction(cmd2, 0x20, 0x40, "zoom tele", "zoom wide", "zoom")
    focus = "focus near" if cmd1 & 0x01 else ("focus far" if cmd2 & 0x80 else None)
    if pan and not (data1 <= 0x3F or data1 == 0xFF):
        raise DecodeError("pan speed %02x" % data1)
    if tilt and data2 > 0x3F:
        raise DecodeError("tilt speed %02x" % data2)
    others = _bits(cmd1, ((0x02, "iris open"), (0x04, "iris close"), (0x08, "camera on/off"), (0x10, "scan")))
    return Move(_motion(pan, tilt, zoom, focus, others), address, data1 if pan else None, data2 if tilt else None)


# ------------------------------------------------------------------ Pelco-P --
# 0xA0 start, address, data 1 to 4, 0xAF end, check byte = XOR of bytes 1
# to 7. Data 1: bit 0 focus far, 1 focus near, 2 iris open, 3 iris close,
# 4 camera off, 5 auto scan, 6 camera on, 7 reserved. Data 2: bit 0 0 for a
# move (1 marks an extended command), 1 right, 2 left, 3 up, 4 down, 5 zoom
# tele, 6 zoom wide, 7 reserved. Data 3 pan speed 00-40, data 4 tilt speed
# 00-3F.
PELCO_P_EXTENDED = {0x03: "set preset", 0x05: "clear preset", 0x07: "go preset"}


def pelco_p(frame):
    frame = bytes(frame)
    if len(frame) != 8 or frame[0] != 0xA0 or frame[6] != 0xAF:
        raise DecodeError("not a Pelco-P frame: %s" % frame.hex())
    check = 0
    for b in frame[:7]:
        check ^= b
    if check != frame[7]:
        raise DecodeError("Pelco-P check byte: %s" % frame.hex())
    address, data1, data2, data3, data4 = frame[1:6]
    if data2 & 0x01:
        if data1 != 0 or data2 not in PELCO_P_EXTENDED:
            raise DecodeError("unknown Pelco-P extended command %02x %02x" % (data1, data2))
        return Move(_extended(PELCO_P_EXTENDED[data2], data3, data4), address, None, None)
    if data1 & 0x80 or data2 & 0x80:
        raise DecodeError("reserved bits %02x %02x" % (data1, data2))
    pan = _direction(data2, 0x02, 0x04, "pan right", "pan left", "pan")
    tilt = _direction(data2, 0x08, 0x10, "tilt up", "tilt down", "tilt")
    zoom = _direction(data2, 0x20, 0x40, "zoom tele", "zoom wide", "zoom")
    focus = _direction(data1, 0x01, 0x02, "focus far", "focus near", "focus")
    if pan and data3 > 0x40:
        raise DecodeError("pan speed %02x" % data3)
    if tilt and data4 > 0x3F:
        raise DecodeError("tilt speed %02x" % data4)
    others = _bits(data1, ((0x04, "iris open"), (0x08, "iris close"), (0x10, "camera off"), (0x20, "scan"),
                           (0x40, "camera on")))
    return Move(_motion(pan, tilt, zoom, focus, others), address, data3 if pan else None, data4 if tilt else None)


# -------------------------------------------------------------------- VISCA --
# Header 8x with x the camera's address 1 to 7 (sender 0); 88 is the
# broadcast every camera obeys. Terminator FF. Commands:
#   01 06 01 VV WW XX YY  pan-tilt drive, VV pan speed 01-18, WW tilt speed
#                         01-14; XX 01 left 02 right 03 none, YY 01 up 02
#                         down 03 none
#   01 06 04              home
#   01 04 07 p            zoom: 00 stop, 02 tele, 03 wide
#   01 04 08 p            focus: 00 stop, 02 far, 03 near
#   01 04 38 p            focus mode: 02 auto, 03 manual
#   01 04 3F 0x pp        memory: 00 reset, 01 set, 02 recall; pp 00-7F
VISCA_PAN = {1: "pan left", 2: "pan right", 3: None}
VISCA_TILT = {1: "tilt up", 2: "tilt down", 3: None}


def visca(frame):
    frame = bytes(frame)
    if len(frame) < 3 or frame[-1] != 0xFF or 0xFF in frame[:-1]:
        raise DecodeError("not a VISCA message: %s" % frame.hex())
    header = frame[0]
    if header == 0x88:
        raise DecodeError("broadcast: every camera of the chain would obey")
    if not 0x81 <= header <= 0x87:
        raise DecodeError("no camera answers to header %02x" % header)
    camera = header - 0x80
    body = frame[1:-1]
    if body[:3] == b"\x01\x06\x01" and len(body) == 7:
        vv, ww, xx, yy = body[3:]
        if not 1 <= vv <= 0x18 or not 1 <= ww <= 0x14:
            raise DecodeError("pan-tilt speeds %02x %02x out of range" % (vv, ww))
        if xx not in VISCA_PAN or yy not in VISCA_TILT:
            raise DecodeError("pan-tilt directions %02x %02x" % (xx, yy))
        pan, tilt = VISCA_PAN[xx], VISCA_TILT[yy]
        return Move(_motion(pan, tilt, None, None), camera, vv if pan else None, ww if tilt else None)
    if body == b"\x01\x06\x04":
        return Move("home", camera, None, None)
    simple = {
        b"\x01\x04\x07\x00": "zoom stop", b"\x01\x04\x07\x02": "zoom tele", b"\x01\x04\x07\x03": "zoom wide",
        b"\x01\x04\x08\x00": "focus stop", b"\x01\x04\x08\x02": "focus far", b"\x01\x04\x08\x03": "focus near",
        b"\x01\x04\x38\x02": "auto focus on", b"\x01\x04\x38\x03": "auto focus off",
    }
    if body in simple:
        return Move(simple[body], camera, None, None)
    if body[:3] == b"\x01\x04\x3f" and len(body) == 5:
        action, number = body[3], body[4]
        names = {0: "reset preset", 1: "set preset", 2: "go preset"}
        if action not in names or number > 0x7F:
            raise DecodeError("memory command %02x %02x" % (action, number))
        return Move("%s %d" % (names[action], number), camera, None, None)
    raise DecodeError("unknown VISCA command %s" % frame.hex())


DECODERS = {"pelco_d": pelco_d, "pelco_p": pelco_p, "visca": visca}
