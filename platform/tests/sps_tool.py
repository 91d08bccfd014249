"""Rewrites the sequence parameter sets of an H.264 Annex B stream.

Written from the SPS syntax of the H.264 standard (seq_parameter_set_data,
vui_parameters, hrd_parameters, scaling_list), apart from the box's own
bitstream layer, so that tests can make streams that no encoder here makes:

  novui          the VUI is dropped (vui_parameters_present_flag 0)
  norestriction  the VUI keeps everything but its bitstream restrictions
  nocolour       the VUI's video signal type goes (so no colour description)
  matrices       a high-profile SPS carries scaling lists of every coding
                 form (full list, early end, default-matrix flag, absent)
  truncate       the SPS loses its last bytes (it no longer parses)

Every other NAL unit is kept byte for byte.

    python3 sps_tool.py MODE IN OUT
"""
import sys

HIGH_PROFILES = (100, 110, 122, 244, 44, 83, 86, 118, 128, 138, 139, 134, 135)


class Reader:
    def __init__(self, data):
        self.data = data
        self.pos = 0

    def u(self, n):
        v = 0
        for _ in range(n):
            if self.pos >= len(self.data) * 8:
                raise ValueError("read past the end")
            v = (v << 1) | ((self.data[self.pos >> 3] >> (7 - (self.pos & 7))) & 1)
            self.pos += 1
        return v

    def ue(self):
        zeros = 0
        while self.u(1) == 0:
            zeros += 1
        return (1 << zeros) - 1 + self.u(zeros)

    def se(self):
        k = self.ue()
        return (k + 1) // 2 if k & 1 else -(k // 2)


class Writer:
    def __init__(self):
        self.bits = []

    def u(self, n, v):
        assert 0 <= v < (1 << n), (n, v)
        self.bits.extend((v >> (n - 1 - i)) & 1 for i in range(n))

    def ue(self, v):
        x = v + 1
        n = x.bit_length()
        self.u(n - 1, 0)
        self.u(n, x)

    def se(self, v):
        self.ue(2 * v - 1 if v > 0 else -2 * v)

    def rbsp(self):
        bits = self.bits + [1]
        while len(bits) % 8:
            bits.append(0)
        return bytes(int("".join(map(str, bits[i:i + 8])), 2) for i in range(0, len(bits), 8))


def read_hrd(r):
    h = {"cpb_cnt_minus1": r.ue(), "bit_rate_scale": r.u(4), "cpb_size_scale": r.u(4), "cpb": []}
    for _ in range(h["cpb_cnt_minus1"] + 1):
        h["cpb"].append((r.ue(), r.ue(), r.u(1)))
    h["lengths"] = [r.u(5) for _ in range(4)]
    return h


def write_hrd(w, h):
    w.ue(h["cpb_cnt_minus1"])
    w.u(4, h["bit_rate_scale"])
    w.u(4, h["cpb_size_scale"])
    for br, cs, cbr in h["cpb"]:
        w.ue(br)
        w.ue(cs)
        w.u(1, cbr)
    for v in h["lengths"]:
        w.u(5, v)


def read_vui(r):
    v = {}
    v["ar"] = r.u(1)
    if v["ar"]:
        v["ar_idc"] = r.u(8)
        if v["ar_idc"] == 255:
            v["sar"] = (r.u(16), r.u(16))
    v["overscan"] = r.u(1)
    if v["overscan"]:
        v["overscan_appropriate"] = r.u(1)
    v["signal"] = r.u(1)
    if v["signal"]:
        v["video_format"] = r.u(3)
        v["full_range"] = r.u(1)
        v["colour"] = r.u(1)
        if v["colour"]:
            v["colour_values"] = (r.u(8), r.u(8), r.u(8))
    v["chroma_loc"] = r.u(1)
    if v["chroma_loc"]:
        v["chroma_loc_values"] = (r.ue(), r.ue())
    v["timing"] = r.u(1)
    if v["timing"]:
        v["timing_values"] = (r.u(32), r.u(32), r.u(1))
    v["nal_hrd"] = read_hrd(r) if r.u(1) else None
    v["vcl_hrd"] = read_hrd(r) if r.u(1) else None
    if v["nal_hrd"] or v["vcl_hrd"]:
        v["low_delay"] = r.u(1)
    v["pic_struct"] = r.u(1)
    v["restriction"] = r.u(1)
    if v["restriction"]:
        v["restriction_values"] = (r.u(1), r.ue(), r.ue(), r.ue(), r.ue(), r.ue(), r.ue())
    return v


def write_vui(w, v):
    w.u(1, v["ar"])
    if v["ar"]:
        w.u(8, v["ar_idc"])
        if v["ar_idc"] == 255:
            w.u(16, v["sar"][0])
            w.u(16, v["sar"][1])
    w.u(1, v["overscan"])
    if v["overscan"]:
        w.u(1, v["overscan_appropriate"])
    w.u(1, v["signal"])
    if v["signal"]:
        w.u(3, v["video_format"])
        w.u(1, v["full_range"])
        w.u(1, v["colour"])
        if v["colour"]:
            for x in v["colour_values"]:
                w.u(8, x)
    w.u(1, v["chroma_loc"])
    if v["chroma_loc"]:
        w.ue(v["chroma_loc_values"][0])
        w.ue(v["chroma_loc_values"][1])
    w.u(1, v["timing"])
    if v["timing"]:
        w.u(32, v["timing_values"][0])
        w.u(32, v["timing_values"][1])
        w.u(1, v["timing_values"][2])
    for key in ("nal_hrd", "vcl_hrd"):
        w.u(1, 1 if v[key] else 0)
        if v[key]:
            write_hrd(w, v[key])
    if v["nal_hrd"] or v["vcl_hrd"]:
        w.u(1, v["low_delay"])
    w.u(1, v["pic_struct"])
    w.u(1, v["restriction"])
    if v["restriction"]:
        vals = v["restriction_values"]
        w.u(1, vals[0])
        for x in vals[1:]:
            w.ue(x)


def read_sps(r):
    """The SPS (after its header byte) as a dictionary of its parts, enough
    to write it back with changes."""
    s = {"head": [r.u(8), r.u(8), r.u(8)], "id": r.ue()}
    profile = s["head"][0]
    s["chroma"] = None
    if profile in HIGH_PROFILES:
        c = {"chroma_format_idc": r.ue()}
        if c["chroma_format_idc"] == 3:
            c["separate"] = r.u(1)
        c["depths"] = (r.ue(), r.ue())
        c["bypass"] = r.u(1)
        c["matrix"] = r.u(1)
        c["lists"] = []
        if c["matrix"]:
            for i in range(8 if c["chroma_format_idc"] != 3 else 12):
                present = r.u(1)
                deltas = []
                if present:
                    size = 16 if i < 6 else 64
                    last, nxt = 8, 8
                    for _ in range(size):
                        if nxt != 0:
                            d = r.se()
                            deltas.append(d)
                            nxt = (last + d + 256) % 256
                        last = last if nxt == 0 else nxt
                c["lists"].append(deltas if present else None)
        s["chroma"] = c
    s["log2_max_frame_num_minus4"] = r.ue()
    s["poc_type"] = r.ue()
    if s["poc_type"] == 0:
        s["poc"] = [r.ue()]
    elif s["poc_type"] == 1:
        s["poc"] = [r.u(1), r.se(), r.se()]
        n = r.ue()
        s["poc_offsets"] = [r.se() for _ in range(n)]
    s["num_ref_frames"] = r.ue()
    s["gaps"] = r.u(1)
    s["size"] = (r.ue(), r.ue())
    s["frame_mbs_only"] = r.u(1)
    if not s["frame_mbs_only"]:
        s["mbaff"] = r.u(1)
    s["direct8x8"] = r.u(1)
    s["crop"] = [r.ue() for _ in range(4)] if r.u(1) else None
    s["vui"] = read_vui(r) if r.u(1) else None
    return s


def write_sps(s):
    w = Writer()
    for b in s["head"]:
        w.u(8, b)
    w.ue(s["id"])
    c = s["chroma"]
    if c is not None:
        w.ue(c["chroma_format_idc"])
        if c["chroma_format_idc"] == 3:
            w.u(1, c["separate"])
        w.ue(c["depths"][0])
        w.ue(c["depths"][1])
        w.u(1, c["bypass"])
        w.u(1, c["matrix"])
        if c["matrix"]:
            for deltas in c["lists"]:
                w.u(1, 0 if deltas is None else 1)
                for d in deltas or []:
                    w.se(d)
    w.ue(s["log2_max_frame_num_minus4"])
    w.ue(s["poc_type"])
    if s["poc_type"] == 0:
        w.ue(s["poc"][0])
    elif s["poc_type"] == 1:
        w.u(1, s["poc"][0])
        w.se(s["poc"][1])
        w.se(s["poc"][2])
        w.ue(len(s["poc_offsets"]))
        for x in s["poc_offsets"]:
            w.se(x)
    w.ue(s["num_ref_frames"])
    w.u(1, s["gaps"])
    w.ue(s["size"][0])
    w.ue(s["size"][1])
    w.u(1, s["frame_mbs_only"])
    if not s["frame_mbs_only"]:
        w.u(1, s["mbaff"])
    w.u(1, s["direct8x8"])
    w.u(1, 1 if s["crop"] else 0)
    for x in s["crop"] or []:
        w.ue(x)
    w.u(1, 1 if s["vui"] else 0)
    if s["vui"]:
        write_vui(w, s["vui"])
    return w.rbsp()


def unescape(ebsp):
    out = bytearray()
    zeros = 0
    for b in ebsp:
        if zeros >= 2 and b == 3:
            zeros = 0
            continue
        out.append(b)
        zeros = zeros + 1 if b == 0 else 0
    return bytes(out)


def escape(rbsp):
    out = bytearray()
    zeros = 0
    for b in rbsp:
        if zeros >= 2 and b <= 3:
            out.append(3)
            zeros = 0
        out.append(b)
        zeros = zeros + 1 if b == 0 else 0
    return bytes(out)


def split_units(stream):
    """(prefix, unit) pairs that put together give the stream again: each
    unit with the bytes before it since the last unit (its start code, and
    the zero bytes of a four-byte start code or of trailing zeros)."""
    starts = []
    i = stream.find(b"\0\0\1")
    while i >= 0:
        starts.append(i)
        i = stream.find(b"\0\0\1", i + 3)
    units = []
    prev_end = 0
    for k, s in enumerate(starts):
        end = starts[k + 1] if k + 1 < len(starts) else len(stream)
        if k + 1 < len(starts):
            while end > s + 3 and stream[end - 1] == 0:
                end -= 1
        units.append((stream[prev_end:s + 3], stream[s + 3:end]))
        prev_end = end
    return units


# Scaling lists of every coding form: a full list, a list that ends early
# (its last delta makes the next scale 0), the default-matrix flag (a first
# delta of -8), and absent lists.
def demo_lists(count):
    lists = []
    for i in range(count):
        size = 16 if i < 6 else 64
        form = i % 4
        if form == 0:
            lists.append([(1 if j % 2 else 2) for j in range(size)])
        elif form == 1:
            # 8 -> 12 -> 16 -> 20, then 0: the rest repeats 20
            lists.append([4, 4, 4, -20])
        elif form == 2:
            lists.append([-8])
        else:
            lists.append(None)
    return lists


def rewrite(mode, sps_rbsp):
    s = read_sps(Reader(sps_rbsp))
    if mode == "novui":
        s["vui"] = None
    elif mode == "norestriction":
        if s["vui"]:
            s["vui"]["restriction"] = 0
    elif mode == "nocolour":
        if s["vui"]:
            s["vui"]["signal"] = 0
    elif mode == "matrices":
        if s["chroma"] is None:
            raise ValueError("scaling lists need a high profile")
        s["chroma"]["matrix"] = 1
        s["chroma"]["lists"] = demo_lists(8 if s["chroma"]["chroma_format_idc"] != 3 else 12)
    return write_sps(s)


def convert(mode, data):
    out = bytearray()
    for prefix, body in split_units(data):
        if body and (body[0] & 0x1F) == 7:
            if mode == "truncate":
                body = body[:max(2, len(body) // 2)]
            else:
                body = body[:1] + escape(rewrite(mode, unescape(body[1:])))
        out += prefix + body
    return bytes(out)


def main(argv):
    mode, src, dst = argv[1:4]
    with open(src, "rb") as f:
        data = f.read()
    with open(dst, "wb") as f:
        f.write(convert(mode, data))


if __name__ == "__main__":
    main(sys.argv)
