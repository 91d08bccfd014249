"""Camera media for the recorder's tests: frames of the H.264 fixtures as
a camera sends them, their packets on the fake camera's data connection,
the camera's trailers, and what streamtap's per-frame path makes of them
(the stream_frames tool runs that path frame by frame)."""
import os
import struct
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "platform", "tests"))
sys.path.insert(0, os.path.join(HERE, "..", "..", "camwire", "tests"))
import h264_fixtures  # noqa: E402
import kor_peers  # noqa: E402
import trailers  # noqa: E402

TOOL = os.path.join(os.environ.get("BOX_TEST_BIN", ""), "stream_frames")


def pack(frames):
    return b"".join(struct.pack("<I", len(f)) + f for f in frames)


def unpack(data):
    out, off = [], 0
    while off + 4 <= len(data):
        n, = struct.unpack_from("<I", data, off)
        out.append(data[off + 4:off + 4 + n])
        off += 4 + n
    return out


def run_frames(frames, folder):
    """What the per-frame path writes for each frame, each frame's check
    result, and what the path printed."""
    src, dst = os.path.join(folder, "in.frames"), os.path.join(folder, "out.frames")
    with open(src, "wb") as f:
        f.write(pack(frames))
    said = subprocess.run([TOOL, src, dst], stdout=subprocess.PIPE, check=True).stdout.decode()
    checks = [int(line.split()[2]) for line in said.splitlines() if line.startswith("CHECK ")]
    with open(dst, "rb") as f:
        return unpack(f.read()), checks, said


def expected_output(frames, folder):
    """The bytes streamtap puts into the pipe for the frames."""
    return b"".join(run_frames(frames, folder)[0])


def framemd5(path):
    """ffmpeg's checksum of every decoded picture."""
    out = subprocess.run(["ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-i", path, "-f", "framemd5",
                          "-"], stdout=subprocess.PIPE, check=True).stdout.decode()
    return [line.split(",")[-1].strip() for line in out.splitlines() if line and not line.startswith("#")]


def camera_frames(name, folder):
    with open(h264_fixtures.make(name, folder), "rb") as f:
        return h264_fixtures.frames_of(f.read())


def packets_of(frames):
    """One video packet per frame, serials from 1, key frames marked."""
    return [kor_peers.stream_packet(kor_peers.SDT_H264_VIDEO, f, serial=n + 1,
                                    vop=0 if kor_peers.Media.is_key(f) else 1) for n, f in enumerate(frames)]


def with_trailer(n, frame):
    """Frame n with one of the camera trailers, every path of the trimming in
    turn (the fake camera's trailer switch)."""
    return trailers.append(frame, trailers.CYCLE[n % len(trailers.CYCLE)])
