#!/usr/bin/env python3
# SPDX-License-Identifier: MIT OR Apache-2.0
"""Tests of tools/licence_header.py on a small tree of each kind of file."""
import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools",
                      "licence_header.py")
LINE = "SPDX-License-Identifier: MIT OR Apache-2.0"

# name, contents before, contents after apply (None: not source, left alone)
CASES = [
    ("a.cpp", "#include <x>\n", f"// {LINE}\n#include <x>\n"),
    ("a.hpp", "#pragma once\n", f"// {LINE}\n#pragma once\n"),
    ("a.c", "int x;\n", f"/* {LINE} */\nint x;\n"),
    ("a.h", "/*\n * doc\n */\n", f"/* {LINE} */\n/*\n * doc\n */\n"),
    ("k.S", "\tret\n", f"/* {LINE} */\n\tret\n"),
    ("r.inc", "\tvpxor\n", f"/* {LINE} */\n\tvpxor\n"),
    ("CMakeLists.txt", "project(x)\n", f"# {LINE}\nproject(x)\n"),
    ("f.cmake", "set(x 1)\n", f"# {LINE}\nset(x 1)\n"),
    ("Config.cmake.in", "@PACKAGE_INIT@\n", f"# {LINE}\n@PACKAGE_INIT@\n"),
    ("v.h.in", "#define V @V@\n", f"/* {LINE} */\n#define V @V@\n"),
    ("x.pc.in", "prefix=@P@\n", f"# {LINE}\nprefix=@P@\n"),
    ("Makefile", "all:\n", f"# {LINE}\nall:\n"),
    ("t.py", '"""doc"""\n', f'# {LINE}\n"""doc"""\n'),
    # A shebang stays first, whatever the name.
    ("s.sh", "#!/bin/sh\necho\n", f"#!/bin/sh\n# {LINE}\necho\n"),
    ("run-things", "#!/usr/bin/env bash\nexit 0\n", f"#!/usr/bin/env bash\n# {LINE}\nexit 0\n"),
    ("p.py", "#!/usr/bin/env python3\nx = 1\n", f"#!/usr/bin/env python3\n# {LINE}\nx = 1\n"),
    # An empty source file still gets it.
    ("empty.hpp", "", f"// {LINE}\n"),
    # Not source.
    ("README.md", "# Title\n", None),
    ("CMakePresets.json", "{}\n", None),
    ("vak1280-512.txt", "00 ab\n", None),
    ("corpus-entry", "\x01\x02binary", None),
    ("changelog.in", "vak (@V@) unstable; urgency=medium\n", None),
]


class LicenceHeader(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.paths = {}
        for name, before, _ in CASES:
            path = os.path.join(self.dir.name, name)
            with open(path, "w") as f:
                f.write(before)
            self.paths[name] = path
        os.chmod(self.paths["run-things"], 0o755)

    def tearDown(self):
        self.dir.cleanup()

    def run_script(self, mode, *names):
        paths = [self.paths[n] for n in names] or list(self.paths.values())
        return subprocess.run([sys.executable, SCRIPT, mode, *paths], capture_output=True,
                              text=True)

    def contents(self, name):
        with open(self.paths[name]) as f:
            return f.read()

    def test_apply_writes_each_comment_form_and_keeps_shebangs_first(self):
        self.assertEqual(self.run_script("apply").returncode, 0)
        for name, before, after in CASES:
            with self.subTest(name=name):
                self.assertEqual(self.contents(name), before if after is None else after)
        self.assertTrue(os.access(self.paths["run-things"], os.X_OK), "mode lost")

    def test_apply_is_idempotent(self):
        self.run_script("apply")
        first = {n: self.contents(n) for n in self.paths}
        result = self.run_script("apply")
        self.assertIn("licence line added to 0 files", result.stdout)
        self.assertEqual({n: self.contents(n) for n in self.paths}, first)

    def test_check_names_every_file_without_the_line_and_fails(self):
        result = self.run_script("check")
        self.assertEqual(result.returncode, 1)
        sources = sorted(n for n, _, after in CASES if after is not None)
        named = sorted(os.path.basename(l.split(": ", 1)[1])
                       for l in result.stdout.splitlines() if l.startswith("no licence line: "))
        self.assertEqual(named, sources)
        self.run_script("apply")
        self.assertEqual(self.run_script("check").returncode, 0)

    def test_a_line_further_down_or_another_licence_does_not_count(self):
        with open(self.paths["a.cpp"], "w") as f:
            f.write("// one\n// two\n// three\n// SPDX-License-Identifier: MIT OR Apache-2.0\n")
        self.assertEqual(self.run_script("check", "a.cpp").returncode, 1)
        with open(self.paths["a.c"], "w") as f:
            f.write("/* SPDX-License-Identifier: GPL-2.0-only */\n")
        self.assertEqual(self.run_script("check", "a.c").returncode, 1)

    def test_existing_line_near_the_top_is_kept_as_it_is(self):
        text = f"#!/bin/sh\n# {LINE}\necho\n"
        with open(self.paths["s.sh"], "w") as f:
            f.write(text)
        self.assertEqual(self.run_script("check", "s.sh").returncode, 0)
        self.run_script("apply", "s.sh")
        self.assertEqual(self.contents("s.sh"), text)


if __name__ == "__main__":
    unittest.main()
