#!/usr/bin/env python3
# SPDX-License-Identifier: MIT OR Apache-2.0
"""Keeps the C and C++ sources in the layout .clang-format describes.

    tools/clang_format.py check [PATH...]   lists the files clang-format would change; exit 1 if any
    tools/clang_format.py apply [PATH...]   formats them in place

Without PATH the files are the C and C++ sources git tracks (.c, .h, .cpp,
.hpp), except the headers that assembler sources include, directly or
through another header: those hold assembler macros, not C.  CLANG_FORMAT
names the program (default clang-format).
"""
import os
import re
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SUFFIXES = (".c", ".h", ".cpp", ".hpp")
INCLUDE = re.compile(rb'^\s*#\s*include\s*"([^"]+)"', re.M)


def tracked(pattern):
    out = subprocess.run(["git", "-C", ROOT, "ls-files", "-z", "--", pattern], check=True,
                         capture_output=True).stdout
    return [p for p in out.decode().split("\0") if p]


def assembler_headers(sources):
    """The .h files reached through #include "..." from the assembler files."""
    by_name = {}
    for path in sources:
        by_name.setdefault(os.path.basename(path), []).append(path)
    reached, pending = set(), tracked("*.S")
    while pending:
        with open(os.path.join(ROOT, pending.pop()), "rb") as f:
            names = INCLUDE.findall(f.read())
        for name in names:
            for path in by_name.get(os.path.basename(name.decode()), []):
                if path.endswith(".h") and path not in reached:
                    reached.add(path)
                    pending.append(path)
    return reached


def sources():
    files = [p for p in tracked("*") if p.endswith(SUFFIXES)]
    skipped = assembler_headers(files)
    return [os.path.join(ROOT, p) for p in files if p not in skipped]


def main(argv):
    if len(argv) < 2 or argv[1] not in ("check", "apply"):
        sys.stderr.write(__doc__)
        return 2
    paths = argv[2:] or sources()
    program = os.environ.get("CLANG_FORMAT", "clang-format")
    if argv[1] == "apply":
        return subprocess.run([program, "-i", *paths]).returncode
    differ = []
    for path in paths:
        with open(path, "rb") as f:
            text = f.read()
        formatted = subprocess.run([program, "--assume-filename=" + path], input=text, check=True,
                                   capture_output=True, cwd=ROOT).stdout
        if formatted != text:
            differ.append(os.path.relpath(path, ROOT))
    for path in differ:
        print(f"{path}: not as .clang-format lays it out (tools/clang_format.py apply {path})")
    print(f"clang-format: {len(paths) - len(differ)} of {len(paths)} files as .clang-format lays them out")
    return 1 if differ else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
