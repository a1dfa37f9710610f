#!/usr/bin/env python3
# SPDX-License-Identifier: MIT OR Apache-2.0
"""Keeps the licence line at the top of every source file.

    tools/licence_header.py check [PATH...]   lists the files without it; exit 1 if any
    tools/licence_header.py apply [PATH...]   adds it where it is missing (idempotent)

Without PATH the files are those git tracks (or, outside a git checkout,
every file below the repository root except build trees).  A source file is
known by its name: C and assembly files get a /* */ line, C++ files a //
line, CMake, shell, Python, make and pkg-config files a # line, and so does
any other file that starts with a shebang.  The line goes first, or right
after a shebang.  Data, documents and JSON are not source and are left alone.
"""
import os
import subprocess
import sys

LICENCE = "MIT OR Apache-2.0"
TAG = "SPDX-License-Identifier:"
ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# Suffix (after any trailing .in of a template) -> comment form of the line.
C_BLOCK = "/* {} {} */\n"
CXX_LINE = "// {} {}\n"
HASH_LINE = "# {} {}\n"
BY_SUFFIX = {
    ".c": C_BLOCK, ".h": C_BLOCK, ".S": C_BLOCK, ".inc": C_BLOCK,
    ".cpp": CXX_LINE, ".hpp": CXX_LINE, ".cc": CXX_LINE,
    ".cmake": HASH_LINE, ".py": HASH_LINE, ".sh": HASH_LINE, ".bash": HASH_LINE,
    ".pc": HASH_LINE,
}
BY_NAME = {"CMakeLists.txt": HASH_LINE, "Makefile": HASH_LINE}
SKIPPED_DIRS = {".git", "build"}


def comment_form(path, head):
    """The comment form for a file, or None when the file is not source."""
    name = os.path.basename(path)
    if name.endswith(".in"):
        name = name[:-3]
    if name in BY_NAME:
        return BY_NAME[name]
    suffix = os.path.splitext(name)[1]
    if suffix in BY_SUFFIX:
        return BY_SUFFIX[suffix]
    if head.startswith(b"#!"):
        return HASH_LINE
    return None


def tracked_files():
    try:
        out = subprocess.run(["git", "-C", ROOT, "ls-files", "-z"], check=True,
                             capture_output=True).stdout
        return [os.path.join(ROOT, p) for p in out.decode().split("\0") if p]
    except (OSError, subprocess.CalledProcessError):
        files = []
        for top, dirs, names in os.walk(ROOT):
            dirs[:] = [d for d in dirs if d not in SKIPPED_DIRS and not d.startswith("build-")]
            files.extend(os.path.join(top, n) for n in names)
        return files


def has_line(lines):
    wanted = f"{TAG} {LICENCE}".encode()
    return any(wanted in line for line in lines[:3])


def process(path, apply):
    """True when the file is source and lacks the line (after apply: lacked it)."""
    if os.path.islink(path) or not os.path.isfile(path):
        return False
    with open(path, "rb") as f:
        data = f.read()
    form = comment_form(path, data[:2])
    if form is None:
        return False
    lines = data.splitlines(keepends=True)
    if has_line(lines):
        return False
    if apply:
        at = 1 if data.startswith(b"#!") else 0
        lines.insert(at, form.format(TAG, LICENCE).encode())
        mode = os.stat(path).st_mode
        with open(path, "wb") as f:
            f.write(b"".join(lines))
        os.chmod(path, mode)
    return True


def main(argv):
    if len(argv) < 2 or argv[1] not in ("check", "apply"):
        sys.stderr.write(__doc__)
        return 2
    apply = argv[1] == "apply"
    paths = [os.path.abspath(p) for p in argv[2:]] or tracked_files()
    missing = [p for p in sorted(paths) if process(p, apply)]
    for p in missing:
        print(("added: " if apply else "no licence line: ") + os.path.relpath(p, ROOT))
    if apply:
        print(f"licence line added to {len(missing)} files")
        return 0
    if missing:
        print(f"{len(missing)} source files lack '{TAG} {LICENCE}' "
              "(tools/licence_header.py apply adds it)")
        return 1
    print("every source file carries the licence line")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
