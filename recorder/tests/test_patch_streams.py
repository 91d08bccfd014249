"""streamtap's per-frame path over real streams: trailers cut, the SPS
patched as ffmpeg reads it, the decoded pictures unchanged, every other
frame byte for byte.

Each fixture (platform/tests/h264_fixtures.py) is cut into the frames a
camera sends; every frame gets a camera trailer (trailers.py, every path of
the trimming in turn) and goes through the stream_frames tool.
"""
import os
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "..", "platform", "tests"))
import h264_fixtures  # noqa: E402
import test_h264_trace  # noqa: E402
import trailers  # noqa: E402
from stream_media import framemd5, run_frames  # noqa: E402

START4 = b"\0\0\0\1"

RESTRICTIONS = {"bitstream_restriction_flag": 1, "motion_vectors_over_pic_boundaries_flag": 1,
                "max_bytes_per_pic_denom": 2, "max_bits_per_mb_denom": 1, "log2_max_mv_length_horizontal": 16,
                "log2_max_mv_length_vertical": 16}
REF = "num_ref_frames"  # stands for the SPS's own max_num_ref_frames

# fixture: (check result of its SPS frames, what ffmpeg reads in the patched
# SPS, or "same" when the SPS goes out byte for byte)
ROWS = {
    # no VUI, main, one reference frame: VUI with restrictions, 1 and 1
    "main_novui": (1, dict(RESTRICTIONS, vui_parameters_present_flag=1, timing_info_present_flag=0,
                           max_num_reorder_frames=1, max_dec_frame_buffering=1)),
    # baseline level 1b (constraint_set3_flag) with a VUI without restrictions
    "baseline_1b_norestriction": (2, dict(RESTRICTIONS, max_num_reorder_frames=0, max_dec_frame_buffering=0)),
    # without VUI every profile gets its reference frame count
    "baseline_1b_novui": (1, dict(RESTRICTIONS, max_num_reorder_frames=REF, max_dec_frame_buffering=REF)),
    "high_bframes_norestriction": (2, dict(RESTRICTIONS, max_num_reorder_frames=REF, max_dec_frame_buffering=REF)),
    "high_bframes_novui": (1, dict(RESTRICTIONS, max_num_reorder_frames=REF, max_dec_frame_buffering=REF)),
    # restrictions already there: kept
    "high_bframes": (2, "same"),
    # no colour description: the colour fields are set but not coded
    "hd1080_nocolour": (2, "same"),
    # field coding keeps direct 8x8 inference
    "interlaced_novui": (1, dict(RESTRICTIONS, frame_mbs_only_flag=0, direct_8x8_inference_flag=1,
                                 max_num_reorder_frames=REF)),
    # 4:2:2 stays 4:2:2
    "yuv422_novui": (1, dict(RESTRICTIONS, chroma_format_idc=2, max_num_reorder_frames=REF)),
    # an SPS that does not parse goes out unchanged
    "main_truncated_sps": (3, "same"),
}


def is_sps_frame(frame):
    units = [b for _, b in h264_fixtures.sps_tool.split_units(frame)]
    return bool(units) and bool(units[0]) and units[0][0] & 0x1F == 7


class PatchedStreams(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory(prefix="stream-patch-")
        cls.dir = cls.tmp.name

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def test_patch_table(self):
        for name, (check, expect) in ROWS.items():
            with self.subTest(fixture=name):
                self.check_row(name, check, expect)

    def check_row(self, name, check, expect):
        path = h264_fixtures.make(name, self.dir)
        with open(path, "rb") as f:
            frames = h264_fixtures.frames_of(f.read())
        with_trailers = [trailers.append(fr, trailers.CYCLE[i % len(trailers.CYCLE)]) for i, fr in enumerate(frames)]
        work = tempfile.mkdtemp(dir=self.dir)
        outs, checks, said = run_frames(with_trailers, work)
        self.assertEqual(len(outs), len(frames))
        # The trailers change nothing of what goes out.
        self.assertEqual(run_frames(frames, work)[0], outs)

        sps_frames = [i for i, fr in enumerate(frames) if is_sps_frame(fr)]
        self.assertTrue(sps_frames)
        for i, (fr, out) in enumerate(zip(frames, outs)):
            if i in sps_frames:
                self.assertEqual(checks[i], check, "frame %d" % i)
                units = h264_fixtures.sps_tool.split_units(fr)
                rest = fr[len(units[0][0]) + len(units[0][1]):]
                self.assertTrue(out.startswith(START4))
                self.assertTrue(out.endswith(rest))
                if expect == "same":
                    self.assertEqual(out, fr if fr.startswith(START4) else START4 + fr[3:])
            else:
                self.assertEqual(checks[i], 3, "frame %d" % i)
                self.assertEqual(out, fr, "a frame without SPS goes out byte for byte (%d)" % i)
        if check == 3:
            self.assertIn("an SPS that does not parse goes out unchanged", said)
            return

        patched = os.path.join(work, "patched.h264")
        with open(patched, "wb") as f:
            f.write(b"".join(outs))
        before = test_h264_trace.ffmpeg_sps(path)
        after = test_h264_trace.ffmpeg_sps(patched)
        self.assertEqual(len(after), len(before))
        if expect != "same":
            for old, new in zip(sorted(before), sorted(after)):
                old, new = list(old), list(new)
                cut = [k for k, _ in old].index("vui_parameters_present_flag")
                self.assertEqual(new[:cut], old[:cut], "the SPS before its VUI is kept")
                values = dict(new)
                refs = dict(old)["max_num_ref_frames"]
                for key, want in expect.items():
                    self.assertEqual(values.get(key), refs if want == REF else want, key)
        # The decoder makes the same pictures of both.
        pictures = framemd5(path)
        self.assertGreaterEqual(len(pictures), 6)
        self.assertEqual(framemd5(patched), pictures)


if __name__ == "__main__":
    unittest.main()
