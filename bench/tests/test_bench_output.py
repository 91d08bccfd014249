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


    def test_the_full_package_costs_at_most_three_times_its_size(self):
        # A sanitizer build pads every allocation: only the plain build is
        # held to the figure.
        if os.environ.get("BOX_SANITIZED") in ("ON", "1", "TRUE"):
            self.skipTest("allocations are padded under the sanitizers")
        r = subprocess.run([os.path.join(BENCH, "scenario_bench"), "--benchmark_filter=FullPackage",
                            "--benchmark_counters_tabular=true"], stdout=subprocess.PIPE,
                           stderr=subprocess.STDOUT, universal_newlines=True, timeout=240)
        self.assertEqual(r.returncode, 0, r.stdout)
        head = next(l for l in r.stdout.splitlines() if "peak_per_size" in l).split()
        row = next(l for l in r.stdout.splitlines() if l.startswith("BM_FullPackage")).split()
        # The counters are the last columns, in the heading's order.
        values = dict(zip(head[-3:], row[-3:]))
        self.assertGreater(float(values["package_MB"]), 9.5)
        self.assertLessEqual(float(values["peak_per_size"]), 3.0, r.stdout)


if __name__ == "__main__":
    unittest.main()
