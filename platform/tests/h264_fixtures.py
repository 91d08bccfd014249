"""H.264 test streams, made at test time by ffmpeg (libx264) and x264.

Each fixture is a short Annex B stream whose key frames repeat the SPS and
PPS, as a camera's stream does. make(name, folder) writes <folder>/<name>.h264
and returns its path; derived copies come from sps_tool.py.
"""
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import sps_tool  # noqa: E402

SMALL = "testsrc2=size=176x144:rate=15"
MEDIUM = "testsrc2=size=320x240:rate=25"

# name: (source, frames, ffmpeg output options); the libx264 parameters
# always repeat the headers at each key frame.
FFMPEG = {
    "baseline_1b": (SMALL, 12, ["-pix_fmt", "yuv420p", "-profile:v", "baseline", "-level", "1b"], "keyint=6"),
    "main": (MEDIUM, 12, ["-pix_fmt", "yuv420p", "-profile:v", "main", "-bf", "0"], "keyint=6:ref=1"),
    "high_bframes": (MEDIUM, 16, ["-pix_fmt", "yuv420p", "-profile:v", "high", "-bf", "3"],
                     "keyint=8:b-pyramid=normal:ref=3"),
    "high10_intra": (SMALL, 6, ["-pix_fmt", "yuv420p10le", "-profile:v", "high10"], "keyint=1"),
    "yuv422": (SMALL, 8, ["-pix_fmt", "yuv422p", "-profile:v", "high422"], "keyint=4"),
    "yuv444": (SMALL, 8, ["-pix_fmt", "yuv444p", "-profile:v", "high444"], "keyint=4"),
    "interlaced": ("testsrc2=size=320x240:rate=25", 12, ["-pix_fmt", "yuv420p", "-profile:v", "high"],
                   "keyint=6:interlaced=1:tff=1"),
    # 1080p with the rarer VUI parts: a SAR of its own (Extended_SAR), colour
    # description, chroma location, overscan.
    "hd1080": ("testsrc2=size=1920x1080:rate=25", 6,
               ["-vf", "setsar=7/5", "-pix_fmt", "yuv420p", "-profile:v", "high"],
               "keyint=3:colorprim=bt709:transfer=bt709:colormatrix=bt709:chromaloc=1:overscan=show"),
    "custom_matrices": (MEDIUM, 8, ["-pix_fmt", "yuv420p", "-profile:v", "high"],
                        "keyint=4:cqm4iy=" + ",".join(str(6 + 2 * i) for i in range(16))
                        + ":cqm8iy=" + ",".join(str(6 + i) for i in range(64))),
}

# Made by the x264 program itself from raw frames that ffmpeg writes.
X264 = {
    "nal_hrd": (MEDIUM, 12, ["--profile", "main", "--keyint", "6", "--nal-hrd", "vbr", "--vbv-maxrate", "800",
                             "--vbv-bufsize", "1600", "--bitrate", "600"]),
}

# Copies of a fixture through sps_tool: (fixture, mode).
DERIVED = {
    "main_novui": ("main", "novui"),
    "baseline_1b_novui": ("baseline_1b", "novui"),
    "baseline_1b_norestriction": ("baseline_1b", "norestriction"),
    "high_bframes_novui": ("high_bframes", "novui"),
    "high_bframes_norestriction": ("high_bframes", "norestriction"),
    "interlaced_novui": ("interlaced", "novui"),
    "hd1080_norestriction": ("hd1080", "norestriction"),
    "hd1080_nocolour": ("hd1080", "nocolour"),
    "yuv422_novui": ("yuv422", "novui"),
    "high_matrices": ("custom_matrices", "matrices"),
    "yuv444_matrices": ("yuv444", "matrices"),
    "main_truncated_sps": ("main", "truncate"),
}

ALL = sorted(list(FFMPEG) + list(X264) + list(DERIVED))


def _run(cmd, **kw):
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, **kw)


def make(name, folder):
    out = os.path.join(folder, name + ".h264")
    if os.path.exists(out):
        return out
    if name in FFMPEG:
        src, frames, opts, params = FFMPEG[name]
        _run(["ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i", src,
              "-frames:v", str(frames), "-c:v", "libx264"] + opts
             + ["-x264-params", params + ":repeat-headers=1", "-f", "h264", "-y", out])
    elif name in X264:
        src, frames, opts = X264[name]
        raw = subprocess.run(["ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i", src,
                              "-frames:v", str(frames), "-pix_fmt", "yuv420p", "-f", "yuv4mpegpipe", "-"],
                             check=True, stdout=subprocess.PIPE).stdout
        _run(["x264", "--quiet", "--demuxer", "y4m"] + opts + ["-o", out, "-"], input=raw)
    elif name in DERIVED:
        base, mode = DERIVED[name]
        with open(make(base, folder), "rb") as f:
            data = f.read()
        with open(out, "wb") as f:
            f.write(sps_tool.convert(mode, data))
    else:
        raise KeyError(name)
    return out


def frames_of(data):
    """Splits a stream into the frames a camera would deliver, one picture
    each: a frame starts at an SPS or a delimiter, or at an SEI or slice
    that follows a slice, and holds what comes up to the next one."""
    units = sps_tool.split_units(data)
    frames = []
    cur = b""
    prev_type = None
    for prefix, body in units:
        t = body[0] & 0x1F if body else 0
        starts = t in (7, 9) or (t in (1, 5, 6) and prev_type in (1, 5))
        if starts and cur:
            frames.append(cur)
            cur = b""
        cur += prefix + body
        prev_type = t
    if cur:
        frames.append(cur)
    return frames
