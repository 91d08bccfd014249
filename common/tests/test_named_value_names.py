"""Each named value's name is written out once, in the header that declares
it; product code uses the declared names and never writes a name out."""
import os
import re
import unittest

SRC = os.environ.get("BOX_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))

# inline constexpr nv::Name X{"X"};  nv::Mode<E, N> X{"X", ...};  nv::Flag X = nv::flag("X");
DECLARATION = re.compile(r'nv::(?:Name|Mode<[^>]*>|Flag)\s+(\w+)\s*(?:\{\s*|=\s*nv::flag\(\s*)\n?\s*"([^"]+)"')
COMMENTS = re.compile(r'//[^\n]*|/\*.*?\*/', re.S)
SKIPPED = {"tests", "bench", "demo-root"}


def product_files():
    for top, dirs, files in os.walk(SRC):
        # Build folders and hidden ones (.git, scratch clones) hold no product code of this tree.
        dirs[:] = [d for d in dirs if d not in SKIPPED and not d.startswith(("build", "."))]
        for f in files:
            if f.endswith((".cpp", ".h", ".c")):
                path = os.path.join(top, f)
                with open(path, encoding="utf-8", errors="replace") as fh:
                    yield os.path.relpath(path, SRC), COMMENTS.sub("", fh.read())


class NamedValueNames(unittest.TestCase):
    def test_names_are_declared_once_and_only_used_through_their_declaration(self):
        files = dict(product_files())
        declared = {}
        for path, text in files.items():
            for ident, name in DECLARATION.findall(text):
                self.assertNotIn(name, declared, "%s declared in %s and %s" % (name, declared.get(name), path))
                self.assertEqual(ident, name, "%s: %s declares the name %s" % (path, ident, name))
                declared[name] = path
        for name in ("Adv_State", "STATUS", "FontSize", "ShowMSG", "TICKER_PLAYING", "MENU_TIMEOUT"):
            self.assertIn(name, declared)
        written = []
        for path, text in files.items():
            for name, home in declared.items():
                if path != home and '"%s"' % name in text:
                    written.append("%s writes out %s (declared in %s)" % (path, name, home))
        self.assertEqual(written, [])

    def test_the_check_sees_a_name_written_out(self):
        text = 'inline constexpr nv::Flag ShowMSG = nv::flag("ShowMSG");\ninline constexpr nv::Mode<A, 2> X{\n    "X", {"a", "b"}};'
        self.assertEqual(DECLARATION.findall(text), [("ShowMSG", "ShowMSG"), ("X", "X")])
        self.assertEqual(COMMENTS.sub("", 'a // "STATUS"\nb /* "STATUS" */ c'), "a \nb  c")


if __name__ == "__main__":
    unittest.main()
