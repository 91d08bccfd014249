"""The benchmarks print their figures and nothing else: no trace line of
the code they measure, no error of a missing font or file."""
import os
import subprocess
import sys
import unittest

BENCH = os.environ["BOX_BENCH_DIR"]


class BenchOutput(unittest.TestCase):
    def test_only_figures(self):
        cases = [("panelkit_bench", "BoxFill/argb8888"), ("scenario_bench", "ScenarioSetUp")]
        for name, only in cases:
            with self.subTest(name):
                r = subprocess.run([os.path.join(BENCH, name), "--benchmark_filter=" + only,
                                    "--benchmark_min_time=0.01"], stdout=subprocess.PIPE,
                                   stderr=subprocess.STDOUT, universal_newlines=True, timeout=120)
                self.assertEqual(r.returncode, 0, r.stdout)
                lines = [l for l in r.stdout.splitlines() if l.strip()]
                figures = [l for l in lines if l.split()[0].startswith(only.split("/")[0]) or
                           l.startswith("BM_" + only)]
                self.assertTrue(figures, r.stdout)
                for noise in ("Error", "open font", "fail", "FAIL", "ptrHeader", "strlen(buff)"):
                    self.assertNotIn(noise, r.stdout)


if __name__ == "__main__":
    unittest.main()
