"""Runs the stream fuzz target for a bounded time, from a corpus of real
camera frames (every fixture's frames, each with one of the trailers), and
fails on any crash, sanitizer report or broken check."""
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "..", "platform", "tests"))
import h264_fixtures  # noqa: E402
import trailers  # noqa: E402

FUZZ = os.path.join(os.environ.get("BOX_TEST_BIN", ""), "stream_fuzz")
SECONDS = int(os.environ.get("STREAM_FUZZ_SECONDS", "20"))


def main():
    with tempfile.TemporaryDirectory(prefix="stream-fuzz-") as tmp:
        corpus = os.path.join(tmp, "corpus")
        os.mkdir(corpus)
        n = 0
        for name in ("baseline_1b", "main_novui", "high_bframes_norestriction", "yuv444_matrices", "nal_hrd",
                     "interlaced_novui"):
            with open(h264_fixtures.make(name, tmp), "rb") as f:
                frames = h264_fixtures.frames_of(f.read())
            for i, fr in enumerate(frames[:4]):
                with open(os.path.join(corpus, "%s-%d" % (name, i)), "wb") as f:
                    f.write(trailers.append(fr[:4096], trailers.CYCLE[n % len(trailers.CYCLE)]))
                n += 1
        proc = subprocess.run([FUZZ, "-max_total_time=%d" % SECONDS, "-close_fd_mask=1", "-max_len=8192",
                               "-print_final_stats=1", "-artifact_prefix=" + tmp + "/", corpus], stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        out = proc.stdout.decode("latin-1")
        tail = "\n".join(out.splitlines()[-25:])
        if proc.returncode != 0 or "ERROR:" in out or "runtime error" in out:
            print(tail)
            return 1
        print(tail)
        return 0


if __name__ == "__main__":
    sys.exit(main())
