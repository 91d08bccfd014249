"""A library exports only its public headers: every probe named *_public
builds, every other probe fails because its header cannot be found (a
failure of any other kind does not count)."""
import subprocess
import sys
import unittest

CMAKE, BUILD, PROBES = sys.argv[1], sys.argv[2], [p.split(":", 1) for p in sys.argv[3:]]
sys.argv = sys.argv[:1]


def build(name):
    r = subprocess.run([CMAKE, "--build", BUILD, "--target", "probe_" + name],
                       stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    return r.returncode, r.stdout


class PrivateHeaders(unittest.TestCase):
    def test_probes(self):
        self.assertTrue(any(n.endswith("_public") for n, _ in PROBES))
        self.assertTrue(any(not n.endswith("_public") for n, _ in PROBES))
        for name, header in PROBES:
            with self.subTest(probe=name):
                code, out = build(name)
                if name.endswith("_public"):
                    self.assertEqual(code, 0, out)
                else:
                    self.assertNotEqual(code, 0, header + " was reachable:\n" + out)
                    self.assertRegex(out, header.replace(".", r"\.") + r".*(No such file|not found)", out)


if __name__ == "__main__":
    unittest.main()
