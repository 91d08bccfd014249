"""The data blocks a camera appends behind a frame's picture data, built
from their signatures (four little-endian 32-bit words each) and layouts,
for the fake device and the stream tests. Cutting a frame's trailer gives
the frame back."""
import struct

SIG = {
    "A": (20000, 20001, 20002, 20003),
    "B": (142, 153, 164, 175),
    "C": (243, 254, 265, 276),
    "D": (520, 511, 511, 520),
    "E": (9, 18, 27, 36),
    "F": (111, 222, 333, 444),
    "G": (269, 270, 271, 272),
    "H": (21, 32, 43, 54),
    "K": (101, 202, 303, 404),
}


def block(name):
    return struct.pack("<4I", *SIG[name])


def _fill(n, seed):
    return bytes((seed * 31 + i * 7 + 1) & 0xFF for i in range(n))


def sized(name, n, seed=1):
    """An E, F (90 bytes besides the payload) or G (80) block with an n-byte
    payload before its length word."""
    extra = 80 if name == "G" else 90
    return _fill(n + extra - 20, seed) + struct.pack("<i", n) + block(name)


def keyed(n, seed=2):
    """A K block with n - 16 bytes and its length word, ended by H or B."""
    return block("K") + _fill(n - 16, seed) + struct.pack("<i", n)


# Every path through the trimming, as the trailer a frame gets.
KINDS = {
    "none": lambda: b"",
    "A": lambda: block("A"),
    "BA": lambda: block("B") + block("A"),
    "CB": lambda: block("C") + block("B"),
    "DCB": lambda: block("D") + _fill(1152, 3) + block("C") + block("B"),
    "EB": lambda: sized("E", 300) + block("B"),
    "GFEB": lambda: sized("G", 2046) + sized("F", 17) + sized("E", 0) + block("B"),
    "KH": lambda: keyed(120) + block("H"),
    "KCH": lambda: keyed(64) + block("C") + block("H"),
    "KHEB": lambda: keyed(40) + block("H") + sized("E", 25) + block("B"),
    "KBCBA": lambda: keyed(33) + block("B") + block("C") + block("B") + block("A"),
}
CYCLE = sorted(KINDS)


def append(frame, kind):
    return frame + KINDS[kind]()
