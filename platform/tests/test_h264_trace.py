"""The H.264 bitstream layer reads every SPS element as ffmpeg does, and
writes an SPS back with the bytes it came from.

The streams are made here by libx264 and x264 (baseline at level 1b, main,
high with B frames, high 10 intra, 4:2:2, 4:4:4, interlaced, 1080p with the
rarer VUI parts, custom matrices, NAL HRD) and by sps_tool.py (no VUI, no
bitstream restrictions, no colour description, scaling lists in the SPS, a
cut SPS). ffmpeg's trace_headers filter prints each element it reads; the
layer's trace tool prints each element our reader reads.
"""
import os
import re
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import h264_fixtures  # noqa: E402

TRACE = os.path.join(os.environ.get("BOX_TEST_BIN", ""), "h264_trace")

# Our names are the standard's 2005 edition; ffmpeg uses the later ones.
ALIASES = {
    "num_ref_frames": "max_num_ref_frames",
    "gaps_in_frame_num_value_allowed_flag": "gaps_in_frame_num_allowed_flag",
    "num_reorder_frames": "max_num_reorder_frames",
}
ELEMENT = re.compile(r"^\[trace_headers @ [^\]]*\] (\d+)\s+(\S+)\s+[01]*\s*=\s*(-?\d+)$")
SECTION = re.compile(r"^\[trace_headers @ [^\]]*\] ([A-Za-z].*)$")


def ffmpeg_sps(path):
    """The distinct SPSs of a stream as ffmpeg reads them: tuples of
    (element, value) in reading order, trailing bits left out."""
    out = subprocess.run(["ffmpeg", "-nostdin", "-hide_banner", "-i", path, "-c", "copy", "-bsf:v", "trace_headers",
                          "-f", "null", "-"], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                         check=True).stderr.decode("latin-1")
    found, cur = set(), None
    for line in out.splitlines():
        m = ELEMENT.match(line)
        if m:
            if cur is not None and not m.group(2).startswith("rbsp_"):
                cur.append((m.group(2), int(m.group(3))))
            continue
        s = SECTION.match(line)
        if s:
            if cur:
                found.add(tuple(cur))
            cur = [] if s.group(1).strip() == "Sequence Parameter Set" else None
    if cur:
        found.add(tuple(cur))
    return found


def our_sps(path):
    """The same from our reader, with each SPS's parse and round-trip result."""
    out = subprocess.run([TRACE, path], stdout=subprocess.PIPE, check=True).stdout.decode()
    found, results, cur = set(), [], None
    for line in out.splitlines():
        if line.startswith("SPS "):
            cur = []
        elif line.startswith("END ") or line.startswith("ROUNDTRIP "):
            if line.startswith("END "):
                found.add(tuple(cur))
            results.append(line)
        else:
            name, value = line.split(" = ")
            base = name.split("[")[0]
            name = ALIASES.get(base, base) + name[len(base):]
            cur.append((name, int(value)))
    return found, results


class SpsAgainstFfmpeg(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory(prefix="h264-fixtures-")
        cls.dir = cls.tmp.name

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def test_every_element_as_ffmpeg_reads_it_and_written_back_the_same(self):
        for name in h264_fixtures.ALL:
            if name == "main_truncated_sps":
                continue
            with self.subTest(fixture=name):
                path = h264_fixtures.make(name, self.dir)
                ours, results = our_sps(path)
                theirs = ffmpeg_sps(path)
                self.assertTrue(theirs, "ffmpeg read no SPS")
                self.assertEqual(ours, theirs)
                self.assertIn("ROUNDTRIP same", results)
                self.assertEqual([r for r in results if r not in ("END parsed", "ROUNDTRIP same")], [])

    def test_the_fixtures_cover_what_they_are_for(self):
        # Each fixture holds the syntax it is named for, as ffmpeg reads it.
        wanted = {
            "baseline_1b": [("profile_idc", 66), ("constraint_set3_flag", 1), ("level_idc", 11)],
            "high10_intra": [("profile_idc", 110), ("bit_depth_luma_minus8", 2), ("constraint_set3_flag", 1)],
            "yuv422": [("chroma_format_idc", 2)],
            "yuv444_matrices": [("chroma_format_idc", 3), ("seq_scaling_list_present_flag[11]", 0),
                                ("seq_scaling_list_present_flag[8]", 1)],
            "high_matrices": [("seq_scaling_matrix_present_flag", 1), ("delta_scale[3]", -20)],
            "interlaced": [("frame_mbs_only_flag", 0)],
            "hd1080": [("pic_width_in_mbs_minus1", 119), ("aspect_ratio_idc", 255), ("colour_primaries", 1),
                       ("chroma_loc_info_present_flag", 1), ("overscan_info_present_flag", 1)],
            "nal_hrd": [("nal_hrd_parameters_present_flag", 1)],
            "main_novui": [("vui_parameters_present_flag", 0)],
            "high_bframes_norestriction": [("bitstream_restriction_flag", 0)],
            "hd1080_nocolour": [("video_signal_type_present_flag", 0)],
        }
        for name, pairs in wanted.items():
            with self.subTest(fixture=name):
                sps = ffmpeg_sps(h264_fixtures.make(name, self.dir))
                for pair in pairs:
                    self.assertTrue(any(pair in s for s in sps), pair)

    def test_a_cut_sps_does_not_parse(self):
        _, results = our_sps(h264_fixtures.make("main_truncated_sps", self.dir))
        self.assertTrue(results)
        self.assertEqual(set(results), {"END failed"})


if __name__ == "__main__":
    unittest.main()
