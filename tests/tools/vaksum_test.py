#!/usr/bin/env python3
# SPDX-License-Identifier: MIT OR Apache-2.0
"""Golden-output tests of vaksum.

    vaksum_test.py --vaksum PATH --reference PATH [--sanitized] [unittest arguments]

Every digest the tool prints is compared with the plain reference model
(vak-reference-digest, built from tests/reference), and every line around it
with the exact text the coreutils *sum conventions give.
"""
import argparse
import hashlib
import os
import random
import re
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest

VAKSUM = None
REFERENCE = None
SANITIZED = False  # the tool is built with a sanitizer, which has memory of its own

ALGORITHMS = {  # name: (width, digest bits, rate in bytes)
    "vak1280-512": (1280, 512, 88),
    "vak1280-768": (1280, 768, 56),
    "vak1280-1024": (1280, 1024, 24),
    "vak1536-512": (1536, 512, 120),
    "vak1536-768": (1536, 768, 88),
    "vak1536-1024": (1536, 1024, 56),
}
# The tool reads 1 MiB chunks and streams them through the library's hasher.
CHUNK = 1 << 20
# Regular files larger than SMALL bytes are hashed side by side in the
# lanes, each read in pieces of PIECE bytes in turn.
SMALL = 64 * 1024
PIECE = 256 * 1024


def read_known_answers():
    """The digest lines of tests/data/known_answers.txt (the file the C++
    tests read too): {(algorithm, message, bits): leading digest hex}."""
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data", "known_answers.txt")
    answers = {}
    with open(path) as f:
        for line in f:
            words = line.split()
            if words and words[0] == "digest":
                width, bits, message, databits, leading = words[1:]
                answers[("vak%s-%s" % (width, bits), message, int(databits))] = leading
    return answers


# Fixed answers, so that the tests do not rest on the reference model alone.
KNOWN_ANSWERS = read_known_answers()
ABC_512 = KNOWN_ANSWERS[("vak1280-512", "text:abc", 24)]  # the whole digest
# vak1280-512 of the three-bit message 1, 0, 1.
THREE_BITS_HEAD = KNOWN_ANSWERS[("vak1280-512", "hex:a0", 3)]


def known_message(name):
    """The bytes of a message as the known-answer file names it."""
    kind, _, value = name.partition(":")
    if kind == "empty":
        return b""
    if kind == "hex":
        return bytes.fromhex(value)
    if kind == "text":
        return value.encode()
    if kind == "count":
        return bytes(i % 256 for i in range(int(value)))
    raise ValueError("unknown message " + name)

_reference_cache = {}


def reference(algorithm, data, bits=None):
    key = (algorithm, bytes(data), bits)
    if key not in _reference_cache:
        args = [REFERENCE, algorithm] + ([str(bits)] if bits is not None else [])
        out = subprocess.run(args, input=data, stdout=subprocess.PIPE, check=True).stdout
        _reference_cache[key] = out.decode().strip()
    return _reference_cache[key]


def run(args, stdin=b"", cwd=None):
    """Runs vaksum; returns (exit status, stdout bytes, stderr text)."""
    p = subprocess.run([VAKSUM] + args, input=stdin, cwd=cwd, stdout=subprocess.PIPE,
                       stderr=subprocess.PIPE)
    return p.returncode, p.stdout, p.stderr.decode(errors="replace")


def run_redirected(args, redirections, cwd=None, stdin=None):
    """Runs vaksum through sh with redirections such as "<&-" (standard input
    closed); returns (exit status, stdout bytes, stderr text)."""
    p = subprocess.run(["sh", "-c", 'exec "$0" "$@" ' + redirections, VAKSUM] + args, cwd=cwd,
                       stdin=stdin, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    return p.returncode, p.stdout, p.stderr.decode(errors="replace")


def help_options():
    """The options --help lists, e.g. ["-a", "--algorithm", ...]."""
    out = subprocess.run([VAKSUM, "--help"], stdout=subprocess.PIPE, check=True).stdout.decode()
    found = []
    for line in out.splitlines():
        if line.startswith("  -") or line.startswith("      --"):
            found += re.findall(r"(?<![\w-])(--?[a-z][a-z-]*)", line.strip().split("  ")[0])
    return found


def tool_file(name):
    return os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "vaksum",
                        name)


def sha512sum(args, cwd, stdin=b""):
    """Runs coreutils' sha512sum, the model of the formats; returns (exit
    status, stdout bytes, stderr text) with its names in messages replaced by
    vaksum's and sha512 digests by vak1280-512 ones of the same files, ready
    to compare with vaksum's."""
    p = subprocess.run(["sha512sum"] + args, input=stdin, cwd=cwd, stdout=subprocess.PIPE,
                       stderr=subprocess.PIPE)
    err = p.stderr.decode(errors="replace").replace("sha512sum:", "vaksum:")
    return p.returncode, p.stdout, err.replace("SHA512", "VAK1280-512")


def line_digest(line):
    """The digest of an output line, tagged ("TAG ... = HEX") or not."""
    return line.split(" = ")[-1].strip() if " = " in line else line.split()[0]


def bits_line(alg, bits, name, digest):
    """The line vaksum writes for the first bits bits of an input."""
    return "%s BITS=%d (%s) = %s\n" % (alg.upper(), bits, name, digest)


def needs_sha512sum(test):
    return unittest.skipIf(shutil.which("sha512sum") is None, "no sha512sum to compare with")(test)


_listed = []


def listed_flavours():
    """The code paths the tool lists for an --impl name it does not know:
    libvak's registry, "auto" left out."""
    if not _listed:
        err = run(["--impl", "?"], b"")[2]
        _listed.extend(err.split("Valid arguments are: auto, ")[1].split("\n")[0].split(", "))
    return _listed


_runnable = []


def runnable_flavours():
    """The --impl names the tool accepts here: the processor (or the emulator
    the tool runs under) decides, as libvak reports it."""
    if not _runnable:
        _runnable.extend(f for f in listed_flavours() if run(["--impl", f], b"")[0] == 0)
    return _runnable


def pattern(n, seed=1):
    return random.Random(seed).randbytes(n)


class TempDirTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="vaksum-test-")

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def write(self, name, data):
        if isinstance(data, str):
            data = data.encode()
        with open(os.path.join(self.dir, name), "wb") as f:
            f.write(data)
        return name

    def vaksum(self, args, stdin=b""):
        return run(args, stdin, cwd=self.dir)


class OutputTest(TempDirTest):
    def test_known_answers(self):
        rc, out, _ = run([], b"abc")
        self.assertEqual((rc, out), (0, (ABC_512 + "  -\n").encode()))
        for (alg, message, bits), head in KNOWN_ANSWERS.items():
            data = known_message(message)
            args = ["-a", alg] + (["--bits", str(bits)] if bits != 8 * len(data) else [])
            with self.subTest(alg=alg, message=message, bits=bits):
                rc, out, _ = run(args, data)
                self.assertEqual(rc, 0)
                self.assertTrue(line_digest(out.decode()).startswith(head), out)

    def test_every_format_and_algorithm_matches_the_reference(self):
        messages = {"empty": b"", "abc": b"abc", "random": pattern(1000)}
        for name, data in messages.items():
            self.write(name, data)
        for alg, (width, bits, rate) in ALGORITHMS.items():
            tag = alg.upper()
            for name, data in messages.items():
                d = reference(alg, data)
                self.assertEqual(len(d), bits // 4)
                cases = [
                    ([], "%s  %s\n" % (d, name)),
                    (["--tag"], "%s (%s) = %s\n" % (tag, name, d)),
                    (["-b"], "%s *%s\n" % (d, name)),
                    (["-t"], "%s  %s\n" % (d, name)),
                    (["-z"], "%s  %s\0" % (d, name)),
                    (["--tag", "-z"], "%s (%s) = %s\0" % (tag, name, d)),
                ]
                for opts, expected in cases:
                    with self.subTest(alg=alg, message=name, options=opts):
                        rc, out, err = self.vaksum(["-a", alg] + opts + [name])
                        self.assertEqual((rc, out.decode(), err), (0, expected, ""))

    def test_standard_input(self):
        d = reference("vak1536-768", b"piped")
        for args in ([], ["-"]):
            rc, out, _ = run(["-a", "vak1536-768"] + args, b"piped")
            self.assertEqual((rc, out.decode()), (0, d + "  -\n"))
        rc, out, _ = run(["--tag", "-"], b"abc")
        self.assertEqual(out.decode(), "VAK1280-512 (-) = %s\n" % ABC_512)

    def test_several_files_and_stdin_in_argument_order(self):
        self.write("a", b"A")
        self.write("b", b"B")
        rc, out, _ = self.vaksum(["a", "-", "b", "a"], b"S")
        ra, rs, rb = (reference("vak1280-512", x) for x in (b"A", b"S", b"B"))
        self.assertEqual(out.decode(), "%s  a\n%s  -\n%s  b\n%s  a\n" % (ra, rs, rb, ra))
        # A second "-" finds standard input already at its end.
        rc, out, _ = run(["-", "-"], b"S")
        self.assertEqual(out.decode(), "%s  -\n%s  -\n" % (rs, reference("vak1280-512", b"")))


class EscapingTest(TempDirTest):
    NAMES = [
        # name, as written in digest lines, as reported by -c
        ("back\\slash", "\\back\\\\slash", "back\\slash"),
        ("new\nline", "\\new\\nline", "\\new\\nline"),
        ("carriage\rreturn", "\\carriage\\rreturn", "carriage\rreturn"),
        ("all\\\n\r", "\\all\\\\\\n\\r", "\\all\\\\\\n\\r"),
        ("plain name", "plain name", "plain name"),
        (" lead*ing (x) = y", " lead*ing (x) = y", " lead*ing (x) = y"),
    ]

    def test_escaped_names(self):
        for name, shown, _ in self.NAMES:
            self.write(name, name)
            d = reference("vak1280-512", name.encode())
            escaped = shown.startswith("\\")
            body = shown[1:] if escaped else shown
            mark = "\\" if escaped else ""
            with self.subTest(name=name):
                rc, out, _ = self.vaksum([name])
                self.assertEqual(out.decode(), "%s%s  %s\n" % (mark, d, body))
                rc, out, _ = self.vaksum(["--tag", name])
                self.assertEqual(out.decode(), "%sVAK1280-512 (%s) = %s\n" % (mark, body, d))
                # -z writes names as they are.
                rc, out, _ = self.vaksum(["-z", name])
                self.assertEqual(out.decode(), "%s  %s\0" % (d, name))

    def test_escaped_names_check_round_trip(self):
        names = [n for n, _, _ in self.NAMES]
        for n in names:
            self.write(n, n)
        for opts in ([], ["--tag"], ["-b"]):
            with self.subTest(options=opts):
                rc, sums, _ = self.vaksum(opts + names)
                self.assertEqual(rc, 0)
                self.write("SUMS", sums)
                rc, out, err = self.vaksum(["-c", "SUMS"])
                expected = "".join("%s: OK\n" % reported for _, _, reported in self.NAMES)
                self.assertEqual((rc, out.decode(), err), (0, expected, ""))
                # --quiet leaves only failures, which are reported the same way.
                self.write(names[1], b"changed")
                self.write(names[0], b"changed")
                rc, out, _ = self.vaksum(["-c", "--quiet", "SUMS"])
                self.assertEqual((rc, out.decode()), (1, "back\\slash: FAILED\n\\new\\nline: FAILED\n"))
                self.write(names[0], names[0])
                self.write(names[1], names[1])

    @needs_sha512sum
    def test_names_as_sha512sum_writes_them(self):
        """Digest lines and -c reports, for names with every character that
        is escaped and for missing files, are sha512sum's byte for byte."""
        names = [n for n, _, _ in self.NAMES] + ["tab\tname", "it's", "\\"]
        for n in names:
            self.write(n, n)
        digests = {}
        for n in names:
            data = n.encode()
            digests[hashlib.sha512(data).hexdigest().encode()] = reference("vak1280-512", data).encode()

        def as_vak(out):
            for sha, vak in digests.items():
                out = out.replace(sha, vak)
            return out.replace(b"SHA512 (", b"VAK1280-512 (")

        for opts in ([], ["--tag"], ["-b"], ["-z"], ["--tag", "-z"]):
            with self.subTest(options=opts):
                rc, out, err = sha512sum(opts + names, self.dir)
                self.assertEqual(self.vaksum(opts + names), (rc, as_vak(out), err))
        # Untagged and tagged lines.
        self.write("SUMS", self.vaksum(names)[1] + self.vaksum(["--tag"] + names)[1])
        self.write("SHA-SUMS", sha512sum(names, self.dir)[1] + sha512sum(["--tag"] + names, self.dir)[1])
        self.write(names[2], b"changed")  # carriage return: FAILED
        os.remove(os.path.join(self.dir, names[1]))  # newline: FAILED open or read
        os.remove(os.path.join(self.dir, names[0]))  # backslash: FAILED open or read
        for opts in ([], ["--quiet"]):
            with self.subTest(check=opts):
                rc, out, err = self.vaksum(["-c"] + opts + ["SUMS"])
                # vaksum's own note on the algorithm of untagged lines aside
                err = "".join(l for l in err.splitlines(True) if not l.startswith("vaksum: NOTE"))
                self.assertEqual((rc, out, err), sha512sum(["-c"] + opts + ["SHA-SUMS"], self.dir))

    def test_bad_escapes_are_improperly_formatted(self):
        d = reference("vak1280-512", b"x")
        self.write("x", b"x")
        for line in ["\\%s  a\\tb" % d, "\\%s  trailing\\" % d, "\\VAK1280-512 (a\\qb) = %s" % d]:
            with self.subTest(line=line):
                self.write("SUMS", "%s\n%s  x\n" % (line, d))
                rc, out, err = self.vaksum(["-c", "-w", "SUMS"])
                self.assertEqual((rc, out.decode()), (0, "x: OK\n"))
                self.assertIn("SUMS: 1: improperly formatted VAK1280-512 checksum line", err)


class CheckTest(TempDirTest):
    def setUp(self):
        super().setUp()
        self.digests = {}
        for name in ("good1", "good2", "bad"):
            self.write(name, name)
            self.digests[name] = reference("vak1280-512", name.encode())
        self.wrong = reference("vak1280-512", b"something else")

    def line(self, name, digest=None):
        return "%s  %s\n" % (digest or self.digests.get(name, self.wrong), name)

    def test_check_cases(self):
        g1, g2 = self.line("good1"), self.line("good2")
        bad = self.line("bad", self.wrong)
        missing = self.line("missing")
        tagged = "VAK1280-512 (good2) = %s\n" % self.digests["good2"]
        upper = self.line("good1", self.digests["good1"].upper())
        W_BAD = "vaksum: WARNING: 1 computed checksum did NOT match\n"
        W_MISS = ("vaksum: missing: No such file or directory\n"
                  "vaksum: WARNING: 1 listed file could not be read\n")
        W_FMT = "vaksum: WARNING: 1 line is improperly formatted\n"
        NONE = "vaksum: SUMS: no properly formatted checksum lines found\n"
        cases = [
            # (what, SUMS content, options, exit status, stdout, stderr)
            ("all ok", g1 + g2, [], 0, "good1: OK\ngood2: OK\n", ""),
            ("tagged, uppercase hex, binary mark, blanks before, comment",
             tagged + upper + "# comment\n  " + self.line("good2").replace("  ", " *", 1),
             [], 0, "good2: OK\ngood1: OK\ngood2: OK\n", ""),
            ("no final newline", g1.rstrip("\n"), [], 0, "good1: OK\n", ""),
            ("mismatch", g1 + bad, [], 1, "good1: OK\nbad: FAILED\n", W_BAD),
            ("two mismatches", bad + bad, [], 1, "bad: FAILED\nbad: FAILED\n",
             "vaksum: WARNING: 2 computed checksums did NOT match\n"),
            ("missing file", g1 + missing, [], 1, "good1: OK\nmissing: FAILED open or read\n",
             W_MISS),
            ("directory", g1 + self.line("."), [], 1, "good1: OK\n.: FAILED open or read\n",
             "vaksum: .: Is a directory\nvaksum: WARNING: 1 listed file could not be read\n"),
            ("malformed line", g1 + "junk\n", [], 0, "good1: OK\n", W_FMT),
            ("malformed with --warn", "junk\n" + g1 + "\n-\n", ["-w"], 0, "good1: OK\n",
             "vaksum: SUMS: 1: improperly formatted VAK1280-512 checksum line\n"
             "vaksum: SUMS: 4: improperly formatted VAK1280-512 checksum line\n"
             "vaksum: WARNING: 2 lines are improperly formatted\n"),
            ("malformed with --strict", g1 + "junk\n", ["--strict"], 1, "good1: OK\n", W_FMT),
            ("nothing well formed", "junk\n\n", [], 1, "", NONE),
            ("only comments", "# a\n# b\n", [], 1, "", NONE),
            ("empty file", "", [], 1, "", NONE),
            ("other algorithm's tag, checked with it", "VAK1536-512 (good1) = %s\n"
             % self.digests["good1"], [], 1, "good1: FAILED\n", W_BAD),
            ("digest one digit short", "%s  good1\n" % self.digests["good1"][:-1], [], 1, "",
             NONE),
            ("--quiet", g1 + bad, ["--quiet"], 1, "bad: FAILED\n", W_BAD),
            ("--status", g1 + bad + "junk\n", ["--status"], 1, "", ""),
            ("--status, all ok", g1 + g2, ["--status"], 0, "", ""),
            ("--status shows read errors", g1 + missing, ["--status"], 1, "",
             "vaksum: missing: No such file or directory\n"),
            ("last of --status/--warn/--quiet wins", g1 + "junk\n", ["--status", "-w"], 0,
             "good1: OK\n",
             "vaksum: SUMS: 2: improperly formatted VAK1280-512 checksum line\n" + W_FMT),
            ("--ignore-missing", missing + g1, ["--ignore-missing"], 0, "good1: OK\n", ""),
            ("--ignore-missing, nothing verified", missing, ["--ignore-missing"], 1, "",
             "vaksum: SUMS: no file was verified\n"),
            ("--ignore-missing still fails mismatches", missing + bad, ["--ignore-missing"], 1,
             "bad: FAILED\n", W_BAD + "vaksum: SUMS: no file was verified\n"),
        ]
        for what, sums, opts, status, out, err in cases:
            with self.subTest(what):
                self.write("SUMS", sums)
                rc, o, e = self.vaksum(["-c"] + opts + ["SUMS"])
                self.assertEqual((rc, o.decode(), e), (status, out, err))

    # Check files (several to a case), {D} standing for the digest of "x" and
    # {T} for the tag.
    SHA512SUM_CASES = [
        # Between digest and name: one blank, then a mode character or not.
        [["{D}  x", "{D} *x", "{D}\t x", "{D}\t*x", "{D}   x", "{D}  *x", "{D} **x"]],
        [["{D} x", "{D}\tx", "{D} *x", "{D}  x", "{D}\t x", "{D} \tx"]],
        # The first well-formed untagged line decides the form for the run.
        [["{D}  x", "{D} x", "{D}\tx", "{D}  ", "{D} *"]],
        [["{D}  ", "{D} *", "{D}  x"]],
        [["{D} x"], ["{D}  x", "{D} *x"]],
        [["{D}  x"], ["{D} x"]],
        [["{E} x", "{D}0 x", "{D} ", "{D}  x", "{D} x"]],
        [["\\{D} a\\qb", "{D}  x"]],
        [["{T} (x) = {D}", "{D} x", "{D}  x"]],
        # Names, escapes, blanks and line ends.
        [["{D}  \tx", "{D}\t\tx", "{D}  x ", "{D}  x\r", "{D}  x\r\r", "{D} x\0junk"]],
        [["\\{D}  a\\\\b", "\\{D}  a\\rb", "\\{D}  a\\tb", "\\{D}  a\\", "\\{D} a\\\\b"]],
        [[" {D}  x", "\t{D}  x", "\\{D}  x", "{U}  x", "{D}", "{D}\t", "{D}\0 x", "{E}  x"]],
        # Tagged lines.
        [["{T} (x) = {D}", "{T}(x)= {D}", "{T} (x)={D}", "{T} (x) =  {D}", "{T} (x)\t= {D}",
          "{T} (x)  = {D}", " {T} (x) = {D}", "\\{T} (a\\\\b) = {D}", "{T} () = {D}"]],
        [["{T}  (x) = {D}", "{T} (x) = {D} ", "{T} (x) = {D}\t", "{T}\t(x) = {D}",
          "{t} (x) = {D}", "{T} (x) = {E}", "{T} (x) x= {D}", "{T} (x) = {D}"]],
    ]

    @needs_sha512sum
    def test_check_lines_as_sha512sum_reads_them(self):
        """What sha512sum -c accepts, vaksum -c accepts, with the same
        output, messages and exit status; what it refuses, vaksum refuses."""
        for name in ("x", " x", "*x", "\tx", "x ", "a\\b", "a\rb", "x\r", "*", " "):
            self.write(name, b"x")
        forms = {"sha512sum": (hashlib.sha512(b"x").hexdigest(), "SHA512"),
                 "vaksum": (reference("vak1280-512", b"x"), "VAK1280-512")}
        for files in self.SHA512SUM_CASES:
            results = {}
            for tool, (digest, tag) in forms.items():
                names = []
                for i, lines in enumerate(files):
                    names.append("SUMS%d" % i)
                    self.write(names[-1], "".join(
                        line.format(D=digest, E=digest[:-2], U=digest.upper(), T=tag,
                                    t=tag.lower()) + "\n" for line in lines))
                if tool == "vaksum":
                    rc, out, err = self.vaksum(["-c", "-w"] + names)
                    # vaksum's own note on the algorithm of untagged lines aside
                    err = "".join(l for l in err.splitlines(True) if not l.startswith("vaksum: NOTE"))
                    results[tool] = (rc, out, err)
                else:
                    results[tool] = sha512sum(["-c", "-w"] + names, self.dir)
            with self.subTest(files=files):
                self.assertEqual(results["vaksum"], results["sha512sum"])

    def test_round_trip_with_every_algorithm(self):
        for alg in ALGORITHMS:
            for opts in ([], ["--tag"]):
                with self.subTest(alg=alg, options=opts):
                    rc, sums, _ = self.vaksum(["-a", alg] + opts + ["good1", "good2"])
                    self.write("SUMS", sums)
                    rc, out, err = self.vaksum(["-a", alg, "-c", "SUMS"])
                    self.assertEqual((rc, out.decode(), err), (0, "good1: OK\ngood2: OK\n", ""))

    def test_tagged_lines_name_their_algorithm(self):
        """A tagged line is checked with the algorithm of its tag whatever -a
        says; untagged lines that fail under an -a whose digest length another
        algorithm shares get one note naming that -a."""
        same_length = {"vak1280-512": "vak1536-512", "vak1536-512": "vak1280-512",
                       "vak1280-768": "vak1536-768", "vak1536-768": "vak1280-768",
                       "vak1280-1024": "vak1536-1024", "vak1536-1024": "vak1280-1024"}
        OK = "good1: OK\ngood2: OK\n"
        for alg in ALGORITHMS:
            rc, tagged, _ = self.vaksum(["-a", alg, "--tag", "good1", "good2"])
            rc, untagged, _ = self.vaksum(["-a", alg, "good1", "good2"])
            twin = same_length[alg]
            note = ("vaksum: NOTE: untagged lines were checked with -a %s; sums made with %s "
                    "need -a %s\n" % (twin, alg, alg))
            cases = [
                # (SUMS, options, exit status, stdout, stderr)
                (tagged, [], 0, OK, ""),
                (tagged, ["-a", twin], 0, OK, ""),
                (tagged, ["-a", "vak1536-1024" if alg != "vak1536-1024" else "vak1280-768"], 0,
                 OK, ""),
                (untagged, ["-a", alg], 0, OK, ""),
                (untagged, ["-a", twin], 1, "good1: FAILED\ngood2: FAILED\n",
                 "vaksum: WARNING: 2 computed checksums did NOT match\n" + note),
                (untagged, ["-a", twin, "--status"], 1, "", ""),
                # Two check files, one note.
                (tagged + untagged, ["-a", twin, "--quiet", "SUMS"], 1,
                 "good1: FAILED\ngood2: FAILED\n" * 2,
                 "vaksum: WARNING: 2 computed checksums did NOT match\n" * 2 + note),
            ]
            for sums, opts, status, out, err in cases:
                with self.subTest(alg=alg, sums=sums.split(b" ")[0], options=opts):
                    self.write("SUMS", sums)
                    rc, o, e = self.vaksum(["-c"] + opts + ["SUMS"])
                    self.assertEqual((rc, o.decode(), e), (status, out, err))

    def test_untagged_lines_of_another_digest_length(self):
        """They are improperly formatted, and a note names the algorithm of
        -a and those that give digests of their length."""
        sums = {alg: self.vaksum(["-a", alg, "good1", "good2"])[1].decode() for alg in ALGORITHMS}
        g1 = self.line("good1")
        NONE = "vaksum: SUMS: no properly formatted checksum lines found\n"
        note = "vaksum: NOTE: untagged lines were checked with -a %s; %s, as %s make\n"
        cases = [
            # (SUMS, options, exit status, stdout, stderr)
            (sums["vak1280-768"], [], 1, "", NONE + note % (
                "vak1280-512", "2 lines hold 96-byte digests", "vak1280-768 or vak1536-768")),
            (sums["vak1536-768"], ["-a", "vak1536-1024"], 1, "", NONE + note % (
                "vak1536-1024", "2 lines hold 96-byte digests", "vak1280-768 or vak1536-768")),
            (sums["vak1280-1024"].splitlines(True)[0] + g1 + sums["vak1536-512"], ["-a", "vak1536-768"],
             1, "", NONE + note % ("vak1536-768", "3 lines hold 64-byte digests",
                                   "vak1280-512 or vak1536-512")
             + note % ("vak1536-768", "1 line holds a 128-byte digest", "vak1280-1024 or vak1536-1024")),
            # A line verified with -a: -a is not the cause, and no note.
            (g1 + sums["vak1536-1024"], [], 0, "good1: OK\n",
             "vaksum: WARNING: 2 lines are improperly formatted\n"),
            (g1 + sums["vak1536-1024"], ["--status"], 0, "", ""),
        ]
        for sums_text, opts, status, out, err in cases:
            with self.subTest(sums=sums_text, options=opts):
                self.write("SUMS", sums_text)
                rc, o, e = self.vaksum(["-c"] + opts + ["SUMS"])
                self.assertEqual((rc, o.decode(), e), (status, out, err))

    @needs_sha512sum
    def test_no_note_on_a_changed_file_or_another_tools_sums(self):
        """When files changed, vaksum -c reports them as sha512sum -c does,
        without advice about -a (an untagged line that verified shows -a is
        right; one that fails under every algorithm of its length shows -a
        is not the cause); so it does for a check file sha512sum made, as
        sha512sum does for one vaksum made."""
        for changed in (["a"], ["a", "b"]):
            with self.subTest(changed=changed):
                self.write("a", "A")
                self.write("b", "B")
                self.write("VAKSUMS", self.vaksum(["a", "b"])[1])
                self.write("SHASUMS", sha512sum(["a", "b"], self.dir)[1])
                for name in changed:
                    self.write(name, "changed")
                self.assertEqual(self.vaksum(["-c", "VAKSUMS"]), sha512sum(["-c", "SHASUMS"], self.dir))
        self.write("a", "A")
        self.write("b", "B")
        self.assertEqual(self.vaksum(["-c", "SHASUMS"]), sha512sum(["-c", "VAKSUMS"], self.dir))

    @needs_sha512sum
    def test_lines_tagged_with_another_algorithm_are_named(self):
        """A line tagged with an algorithm vaksum does not have is improperly
        formatted, as sha512sum has it for a tag it does not know, and vaksum
        names the tag once per check file ({F} the foreign tag and {f} its
        digest, {O} and {o} the tool's own)."""
        self.write("x", b"x")
        own = {"vaksum": ("VAK1280-512", reference("vak1280-512", b"x")),
               "sha512sum": ("SHA512", hashlib.sha512(b"x").hexdigest())}
        md5 = hashlib.md5(b"x").hexdigest()
        cases = [
            # (lines, options, the tags vaksum names)
            (["{F} (x) = {f}"], [], ["SHA512"]),
            (["{O} (x) = {o}", "{F} (x) = {f}", "MD5 (x) = " + md5, "{F}(x)= {f}"], ["-w"],
             ["SHA512", "MD5"]),
            (["{F} (x) = {f}", "{O} (x) = {o}"], ["--strict"], ["SHA512"]),
            (["{F} (x) = {f}"], ["--status"], []),
            # Not tags: a digest of the wrong length before a parenthesis,
            # the tool's own tag in lower case.
            (["{O} (x) = {o}", "{e} (x) = {o}", "{t} (x) = {o}"], ["-w"], []),
        ]
        for lines, opts, named in cases:
            results = {}
            for tool, (tag, digest) in own.items():
                foreign_tag, foreign = own["sha512sum" if tool == "vaksum" else "vaksum"]
                self.write("SUMS", "".join(line.format(F=foreign_tag, f=foreign, O=tag, o=digest,
                                                       e=digest[:-2], t=tag.lower()) + "\n"
                                           for line in lines))
                results[tool] = (self.vaksum(["-c"] + opts + ["SUMS"]) if tool == "vaksum" else
                                 sha512sum(["-c"] + opts + ["SUMS"], self.dir))
            with self.subTest(lines=lines, options=opts):
                rc, out, err = results["vaksum"]
                names = [l for l in err.splitlines(True) if l.endswith(" is not a Vak algorithm\n")]
                self.assertEqual(names, ["vaksum: SUMS: %s is not a Vak algorithm\n" % t for t in named])
                rest = "".join(l for l in err.splitlines(True) if l not in names)
                self.assertEqual((rc, out, rest), results["sha512sum"])

    def test_lines_of_a_bit_count_are_checked(self):
        """A --bits line records its count; -c hashes that many bits of the
        file, whatever -a says, and a line whose count is changed or cannot
        be read is refused or fails, never passes."""
        data = pattern(300, seed=5)
        self.write("f", data)
        for alg in ("vak1280-512", "vak1536-1024"):
            for bits in (0, 3, 8, 8 * 56 + 5, 2400):
                with self.subTest(alg=alg, bits=bits):
                    rc, line, _ = self.vaksum(["-a", alg, "--bits", str(bits), "f"])
                    self.assertEqual(line.decode(), bits_line(alg, bits, "f", reference(alg, data, bits)))
                    self.write("B", line)
                    self.assertEqual(self.vaksum(["-c", "-a", "vak1536-768", "B"]), (0, b"f: OK\n", ""))
        line = bits_line("vak1280-512", 3, "f", reference("vak1280-512", data, 3))
        whole = "%s  f\n" % reference("vak1280-512", data)
        W_BAD = "vaksum: WARNING: 1 computed checksum did NOT match\n"
        NONE = "vaksum: B: no properly formatted checksum lines found\n"
        cases = [
            # (B, exit status, stdout, stderr)
            (whole + line + whole, 0, "f: OK\n" * 3, ""),
            (line.replace("BITS=3", "BITS=4"), 1, "f: FAILED\n", W_BAD),
            (line.replace(" BITS=3", ""), 1, "f: FAILED\n", W_BAD),
            (line.replace("BITS=3", "BITS=2401"), 1, "f: FAILED open or read\n",
             "vaksum: f: input is shorter than 2401 bits\n"
             "vaksum: WARNING: 1 listed file could not be read\n"),
            (line.replace("BITS=3", "BITS=x"), 1, "", NONE),
            (line.replace("BITS=3", "BITS="), 1, "", NONE),
            (line.replace("BITS=3", "BITS=18446744073709551616"), 1, "", NONE),
            (line.replace("BITS=3 ", "BITS=3"), 1, "", NONE),
            (line.replace("BITS=3", "BITS=3  "), 1, "", NONE),
        ]
        for sums, status, out, err in cases:
            with self.subTest(sums=sums):
                self.write("B", sums)
                self.assertEqual(self.vaksum(["-c", "B"]), (status, out.encode(), err))

    @needs_sha512sum
    def test_sha512sum_refuses_lines_of_a_bit_count(self):
        """sha512sum, shown a --bits line, finds no line it can read rather
        than checking the whole file against it."""
        self.write("f", pattern(100))
        self.write("B", self.vaksum(["--bits", "3", "f"])[1])
        rc, out, err = sha512sum(["-c", "B"], self.dir)
        self.assertEqual((rc, out, err), (1, b"", "vaksum: B: no properly formatted checksum lines found\n"))

    def test_check_files_from_stdin_and_several(self):
        sums = self.line("good1")
        rc, out, err = self.vaksum(["-c"], sums.encode())
        self.assertEqual((rc, out.decode()), (0, "good1: OK\n"))
        rc, out, err = self.vaksum(["-c", "-"], b"junk\n")
        self.assertEqual((rc, err),
                         (1, "vaksum: 'standard input': no properly formatted checksum lines found\n"))
        # In a check file read from standard input, "-" cannot name an input.
        rc, out, err = self.vaksum(["-c", "-w"], (self.line("-", self.digests["good1"])).encode())
        self.assertEqual(rc, 1)
        self.assertIn("'standard input': 1: improperly formatted", err)
        # A check file on disk may list standard input.
        self.write("SUMS", self.line("-", reference("vak1280-512", b"in")))
        rc, out, err = self.vaksum(["-c", "SUMS"], b"in")
        self.assertEqual((rc, out.decode()), (0, "-: OK\n"))
        # Several check files: each gets its own summary, any failure fails.
        self.write("OK1", self.line("good1"))
        self.write("BAD1", self.line("bad", self.wrong))
        rc, out, err = self.vaksum(["-c", "OK1", "BAD1", "nosuch"])
        self.assertEqual((rc, out.decode()), (1, "good1: OK\nbad: FAILED\n"))
        self.assertEqual(err, "vaksum: WARNING: 1 computed checksum did NOT match\n"
                              "vaksum: nosuch: No such file or directory\n")
        rc, out, err = self.vaksum(["-c", "."])
        self.assertEqual(rc, 1)
        self.assertIn("vaksum: .: Is a directory", err)


    def test_line_endings_and_blank_lines(self):
        self.write("carriage\rreturn", b"cr")
        g1, g2 = self.line("good1"), self.line("good2")
        t2 = "VAK1280-512 (good2) = %s\n" % self.digests["good2"]
        cr = "\\%s  carriage\\rreturn\n" % reference("vak1280-512", b"cr")
        crlf = lambda text: text.replace("\n", "\r\n")
        W_FMT = "vaksum: WARNING: 1 line is improperly formatted\n"
        cases = [
            # (what, SUMS content, options, exit status, stdout, stderr)
            ("CRLF", crlf(g1 + g2), ["--strict"], 0, "good1: OK\ngood2: OK\n", ""),
            ("CRLF, tagged", crlf(t2 + t2), ["--strict"], 0, "good2: OK\ngood2: OK\n", ""),
            ("CRLF, escaped carriage return in a name", crlf(cr + g1), [], 0,
             "carriage\rreturn: OK\ngood1: OK\n", ""),
            ("CRLF, no final newline", g1 + g2.rstrip("\n") + "\r", [], 0,
             "good1: OK\ngood2: OK\n", ""),
            ("only one carriage return is dropped", g1.replace("\n", "\r\r\n"), [], 1,
             "good1\r: FAILED open or read\n",
             "vaksum: 'good1'$'\\r': No such file or directory\n"
             "vaksum: WARNING: 1 listed file could not be read\n"),
            ("blank lines", "\n" + g1 + "\n\n" + t2 + "\n", ["--strict", "-w"], 0,
             "good1: OK\ngood2: OK\n", ""),
            ("blank CRLF lines", crlf("\n" + g1 + "\n"), ["--strict"], 0, "good1: OK\n", ""),
            ("only blank lines", "\n\r\n\n", [], 1, "",
             "vaksum: SUMS: no properly formatted checksum lines found\n"),
            ("a line of blanks is not empty", g1 + "  \n", ["-w"], 0, "good1: OK\n",
             "vaksum: SUMS: 2: improperly formatted VAK1280-512 checksum line\n" + W_FMT),
        ]
        for what, sums, opts, status, out, err in cases:
            with self.subTest(what):
                self.write("SUMS", sums)
                rc, o, e = self.vaksum(["-c"] + opts + ["SUMS"])
                self.assertEqual((rc, o.decode(), e), (status, out, err))


class StreamingTest(TempDirTest):
    def feed(self, args, data, seed=7):
        """Runs vaksum with data written to a pipe in pieces of random size."""
        rng = random.Random(seed)

        def writer():
            i = 0
            try:
                while i < len(data):
                    n = rng.choice([1, 7, 88, 4096, 65536, 200000])
                    p.stdin.write(data[i:i + n])
                    p.stdin.flush()
                    i += n
            except BrokenPipeError:
                pass
            p.stdin.close()

        with subprocess.Popen([VAKSUM] + args, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE) as p:
            t = threading.Thread(target=writer)
            t.start()
            out, err = p.stdout.read(), p.stderr.read()
            t.join()
            return p.wait(), out.decode(), err.decode()

    def test_chunk_boundaries_in_pipes_and_files(self):
        for alg in ("vak1280-512", "vak1536-1024"):
            rate = ALGORITHMS[alg][2]
            chunk = CHUNK // rate * rate
            for n in (chunk - 1, chunk, chunk + 1, 2 * chunk + rate + 5):
                data = pattern(n, seed=n)
                d = reference(alg, data)
                with self.subTest(alg=alg, size=n):
                    self.assertEqual(self.feed(["-a", alg], data), (0, d + "  -\n", ""))
                    self.write("f", data)
                    rc, out, _ = self.vaksum(["-a", alg, "f"])
                    self.assertEqual(out.decode(), d + "  f\n")

    def test_every_built_flavour_streams_alike(self):
        data = pattern(2 * CHUNK + 1001, seed=3)
        self.write("f", data)
        for alg in ALGORITHMS:
            d = reference(alg, data)
            for flavour in runnable_flavours():
                with self.subTest(alg=alg, impl=flavour):
                    rc, out, err = self.vaksum(["-a", alg, "--impl", flavour, "f"])
                    self.assertEqual((rc, out.decode(), err), (0, d + "  f\n", ""))
                    rc, out, err = self.vaksum(["-a", alg, "--impl", flavour], data[:5000])
                    self.assertEqual(out.decode(), reference(alg, data[:5000]) + "  -\n")

    def test_bits(self):
        data = pattern(CHUNK + 500, seed=11)
        self.write("f", data)
        rate = 88
        chunk = CHUNK // rate * rate
        for bits in (0, 1, 3, 7, 8, 9, 8 * rate - 4, 8 * rate - 3, 8 * rate - 1, 8 * rate,
                     8 * 1000 + 5, 8 * chunk - 3, 8 * chunk, 8 * chunk + 1, 8 * (chunk + 200) + 7):
            d = reference("vak1280-512", data, bits)
            with self.subTest(bits=bits):
                rc, out, err = self.vaksum(["--bits", str(bits), "f"])
                self.assertEqual((rc, out.decode(), err), (0, bits_line("vak1280-512", bits, "f", d), ""))
                rc, out, err = self.feed(["--bits=%d" % bits], data)
                self.assertEqual((rc, out), (0, bits_line("vak1280-512", bits, "-", d)))
        # The three-bit message 1, 0, 1 in a byte whose other bits differ.
        for byte in (b"\xa0", b"\xbf"):
            rc, out, _ = run(["--bits", "3"], byte)
            self.assertTrue(line_digest(out.decode()).startswith(THREE_BITS_HEAD))
        rc, out, _ = run(["-a", "vak1536-1024", "--bits", "13"], b"\x12\x34")
        self.assertEqual(out.decode(), bits_line("vak1536-1024", 13, "-",
                                                 reference("vak1536-1024", b"\x12\x34", 13)))

    def test_bits_beyond_the_input_is_an_error(self):
        self.write("f", b"12345")
        for bits in ("41", "48"):
            rc, out, err = self.vaksum(["--bits", bits, "f"])
            self.assertEqual((rc, out), (1, b""))
            self.assertEqual(err, "vaksum: f: input is shorter than %s bits\n" % bits)
        big = 8 * (2 * CHUNK) + 1
        rc, out, err = self.feed(["--bits", str(big)], pattern(2 * CHUNK))
        self.assertEqual((rc, out), (1, ""))
        self.assertIn("input is shorter than %d bits" % big, err)

    def large_files(self):
        """More large files than lanes, of lengths around the small-file
        limit and the pieces, with small and empty files between them and a
        long one first that stays in its lane while the others come and go:
        [(name, data)]."""
        rate = 88
        sizes = [SMALL + 1, PIECE - 1, PIECE, PIECE + 1, 2 * PIECE + rate + 5, 3 * PIECE + 17,
                 SMALL + 100]
        files = [("long", pattern(5 * PIECE + 3, seed=40))]
        for i in range(21):
            files.append(("L%02d" % i, pattern(sizes[i % len(sizes)], seed=50 + i)))
            if i % 4 == 1:
                files.append(("s%02d" % i, pattern(i * 37, seed=80 + i)))
        for name, data in files:
            self.write(name, data)
        return files

    def test_large_files_side_by_side(self):
        """Large files hashed side by side, among small ones, failures and
        digests of other sizes: every digest, verdict and message as one at
        a time, in order, on every code path, at any -j."""
        files = self.large_files()
        names = [n for n, _ in files]
        names[5:5] = ["nosuch", "."]
        rng = random.Random(3)
        expected = {}
        for alg in ("vak1536-768", "vak1280-512"):
            expected[alg] = "".join("%s  %s\n" % (reference(alg, d), n) for n, d in files)
        errors = "vaksum: nosuch: No such file or directory\nvaksum: .: Is a directory\n"
        # Check mode mixes algorithms, and so digest sizes, in the lanes.
        sums, verdicts = "", ""
        for i, (name, data) in enumerate(files):
            alg = rng.choice(list(ALGORITHMS))
            digest = reference(alg, data + (b"!" if i % 5 == 2 else b""))
            sums += "%s (%s) = %s\n" % (alg.upper(), name, digest)
            verdicts += "%s: %s\n" % (name, "FAILED" if i % 5 == 2 else "OK")
        self.write("SUMS", sums)
        failed = sum(1 for i in range(len(files)) if i % 5 == 2)
        for flavour in runnable_flavours():
            for jobs in (["-j", "1"], ["-j", "3"], []):
                with self.subTest(impl=flavour, jobs=jobs):
                    for alg in expected:
                        rc, out, err = self.vaksum(["-a", alg, "--impl", flavour] + jobs + names)
                        self.assertEqual((rc, out.decode(), err), (1, expected[alg], errors))
                    rc, out, err = self.vaksum(["-c", "--impl", flavour] + jobs + ["SUMS"])
                    self.assertEqual((rc, out.decode(), err),
                                     (1, verdicts, "vaksum: WARNING: %d computed checksums did NOT "
                                      "match\n" % failed))

    def test_few_descriptors_left(self):
        """With descriptors for fewer files than lanes, the files in the
        lanes are finished to make room: nothing fails."""
        if SANITIZED:
            self.skipTest("a sanitizer opens files of its own")
        files = self.large_files()
        names = [n for n, _ in files]
        expected = "".join("%s  %s\n" % (reference("vak1280-512", d), n) for n, d in files)
        for limit in (4, 6):  # one file open at a time, three
            with self.subTest(limit=limit):
                p = subprocess.run([VAKSUM, "-j", "1"] + names, cwd=self.dir, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE,
                                   preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_NOFILE,
                                                                         (limit, limit)))
                self.assertEqual((p.returncode, p.stdout.decode(), p.stderr), (0, expected, b""))

    def test_large_file_failing_mid_way(self):
        """A large file whose read fails, at the start or after a piece or
        two in its lane, is reported as such; the files beside it in the
        lanes are hashed right."""
        if shutil.which("strace") is None or SANITIZED:
            self.skipTest("needs strace (which a sanitizer's leak check refuses)")
        files = self.large_files()[:12]
        bad = files[4][0]
        lines = {n: "%s  %s\n" % (reference("vak1280-512", d), n) for n, d in files}
        self.write("SUMS", "".join(lines.values()))
        for when in (1, 2, 3):  # the read that fails: the first, the first or second piece
            for jobs in ("1", "3"):
                for check in (False, True):
                    args = ["-j", jobs] + (["-c", "SUMS"] if check else [n for n, _ in files])
                    with self.subTest(when=when, jobs=jobs, check=check):
                        p = subprocess.run(
                            ["strace", "-f", "-qq", "-o", "/dev/null", "-P", os.path.join(self.dir, bad),
                             "-e", "trace=read", "-e", "inject=read:error=EIO:when=%d" % when,
                             VAKSUM] + args, cwd=self.dir, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                        if check:
                            out = "".join("%s: %s\n" % (n, "FAILED open or read" if n == bad else "OK")
                                          for n, _ in files)
                            err = ("vaksum: %s: Input/output error\n"
                                   "vaksum: WARNING: 1 listed file could not be read\n" % bad)
                        else:
                            out = "".join(lines[n] for n, _ in files if n != bad)
                            err = "vaksum: %s: Input/output error\n" % bad
                        self.assertEqual((p.returncode, p.stdout.decode(), p.stderr.decode()), (1, out, err))

    def test_resident_memory_with_large_files(self):
        """The lanes hold a piece of each file, not the files: larger files
        cost no more memory."""
        if SANITIZED:
            self.skipTest("a sanitizer keeps freed memory of its own in quarantine")
        fifo = os.path.join(self.dir, "fifo")
        os.mkfifo(fifo)

        def peak(size):
            names = []
            for i in range(16):
                names.append(self.write("f%d" % i, pattern(size, seed=i)))
            # The run stops at the pipe, after every file before it is done.
            with subprocess.Popen([VAKSUM, "-j", "1"] + names + ["fifo"], cwd=self.dir,
                                  stdout=subprocess.PIPE) as p:
                lines = [p.stdout.readline() for _ in names]
                with open("/proc/%d/status" % p.pid) as f:
                    hwm = [line for line in f if line.startswith("VmHWM:")][0]
                with open(fifo, "wb"):
                    pass
                lines.append(p.stdout.read())
                self.assertEqual(p.wait(), 0)
            self.assertEqual(b"".join(lines).count(b"\n"), 17)
            return int(hwm.split()[1])

        short, long = peak(SMALL + 1), peak(6 * CHUNK)
        self.assertLess(long - short, 2048, "peak resident set %d KiB for 16 files of 64 KiB, %d KiB "
                        "for 16 of 6 MiB" % (short, long))
        self.assertLess(long, 16 * 1024, "peak resident set %d KiB for 16 files of 6 MiB" % long)

    @staticmethod
    def peak_resident_kib(total):
        """Streams total bytes into vaksum; returns its peak resident set.

        VmHWM is read while the tool still waits for the end of its input,
        after all but a pipe's worth has gone through.  (The rusage of a child
        started from Python would count the interpreter's own pages, inherited
        up to the exec.)"""
        piece = bytes(range(256)) * 4096
        with subprocess.Popen([VAKSUM, "--impl", "plain"], stdin=subprocess.PIPE,
                              stdout=subprocess.PIPE) as p:
            for _ in range(total // len(piece)):
                p.stdin.write(piece)
            p.stdin.flush()
            with open("/proc/%d/status" % p.pid) as f:
                hwm = [line for line in f if line.startswith("VmHWM:")][0]
            p.stdin.close()
            out = p.stdout.read()
            assert p.wait() == 0 and len(out) == 128 + len("  -\n")
        return int(hwm.split()[1])

    def test_resident_memory_stays_small_for_a_long_pipe(self):
        short, long = self.peak_resident_kib(8 << 20), self.peak_resident_kib(96 << 20)
        # 88 MiB more input may not cost more memory.
        self.assertLess(long - short, 2048, "peak resident set %d KiB for 8 MiB, %d KiB for "
                        "96 MiB" % (short, long))
        if not SANITIZED:
            self.assertLess(long, 16 * 1024, "peak resident set %d KiB for 96 MiB" % long)


class ParallelTest(TempDirTest):
    def test_output_follows_argument_order(self):
        names, expected_out, expected_err = [], "", ""
        rng = random.Random(5)
        for i in range(40):
            name = "f%02d" % i
            if i % 9 == 4:
                expected_err += "vaksum: %s: No such file or directory\n" % name
            else:
                data = pattern(rng.choice([0, 1, 100, 5000, CHUNK + 77]), seed=i)
                self.write(name, data)
                expected_out += "%s  %s\n" % (reference("vak1280-768", data), name)
            names.append(name)
        names.append(".")
        expected_err += "vaksum: .: Is a directory\n"
        for jobs in ("1", "4", "16"):
            with self.subTest(jobs=jobs):
                rc, out, err = self.vaksum(["-a", "vak1280-768", "-j", jobs] + names)
                self.assertEqual((rc, out.decode(), err), (1, expected_out, expected_err))
        # Check mode hashes in parallel too and reports in line order.
        self.write("SUMS", expected_out)
        rc, out, err = self.vaksum(["-a", "vak1280-768", "-j", "8", "-c", "SUMS"])
        self.assertEqual((rc, err), (0, ""))
        self.assertEqual(out.decode(), "".join("%s: OK\n" % line.split("  ")[1]
                                               for line in expected_out.splitlines()))


    def test_batches_of_small_files(self):
        """Small files are hashed together, in groups of one algorithm, with
        larger files, failures and other algorithms between them: every
        digest and verdict as one at a time, in order, at any -j."""
        names, lines = [], ""
        rng = random.Random(9)
        sizes = [0, 1, 23, 24, 25, 55, 56, 57, 87, 88, 89, 119, 120, 121, 4095, 4096,
                 65535, 65536, 65537, 300_000]
        for i in range(150):
            name = "m%03d" % i
            alg = rng.choice(list(ALGORITHMS)) if i % 3 == 0 else "vak1536-768"
            if i % 37 == 5:
                lines += "%s (%s) = %s\n" % (alg.upper(), name, "0" * (ALGORITHMS[alg][1] // 4))
                names.append((name, "FAILED open or read"))
                continue
            data = pattern(sizes[i % len(sizes)] if i % 2 else rng.randrange(4097), seed=i)
            self.write(name, data)
            digest = reference(alg, data)
            if i % 11 == 7:  # changed since
                digest = reference(alg, data + b"!")
            lines += "%s (%s) = %s\n" % (alg.upper(), name, digest)
            names.append((name, "FAILED" if i % 11 == 7 else "OK"))
        self.write("SUMS", lines)
        expected = "".join("%s: %s\n" % n for n in names)
        for jobs in ("1", "3", "16"):
            with self.subTest(jobs=jobs):
                rc, out, err = self.vaksum(["-j", jobs, "-c", "SUMS"])
                self.assertEqual((rc, out.decode()), (1, expected))
                self.assertTrue(err.endswith("vaksum: WARNING: 4 listed files could not be read\n"
                                             "vaksum: WARNING: 13 computed checksums did NOT match\n"),
                                err)
        # The same files hashed: as one at a time.
        present = [n for n, verdict in names if verdict != "FAILED open or read"]
        for alg in ("vak1280-1024", "vak1536-512"):
            expected = "".join("%s  %s\n" % (reference(alg, open(os.path.join(self.dir, n), "rb").read()), n)
                               for n in present)
            for jobs in ("1", "5"):
                with self.subTest(alg=alg, jobs=jobs):
                    self.assertEqual(self.vaksum(["-a", alg, "-j", jobs] + present),
                                     (0, expected.encode(), ""))

    def test_closed_standard_descriptors(self):
        """A closed standard input or output is never stood in for by a file:
        every file's digest is right at any -j and "-" alone fails."""
        files = {"big": pattern(CHUNK + 77, seed=21), "small": b"small", "empty": b""}
        lines = {}
        for name, data in files.items():
            self.write(name, data)
            lines[name] = "%s  %s\n" % (reference("vak1280-512", data), name)
        bad_fd = "vaksum: -: Bad file descriptor\n"
        W_READ = "vaksum: WARNING: 1 listed file could not be read\n"
        self.write("SUMS", lines["small"] + "%s  -\n" % reference("vak1280-512", b""))
        cases = [
            # (redirections, arguments, exit status, stdout, stderr)
            ("<&-", ["big", "big", "big", "big", "big", "-"], 1, lines["big"] * 5, bad_fd),
            ("<&-", ["big", "-", "small", "empty", "big"], 1,
             lines["big"] + lines["small"] + lines["empty"] + lines["big"], bad_fd),
            ("<&-", ["big", "small", "empty"], 0, lines["big"] + lines["small"] + lines["empty"],
             ""),
            ("<&-", ["-c"], 1, "", bad_fd),
            ("<&-", ["-c", "SUMS"], 1, "small: OK\n-: FAILED open or read\n", bad_fd + W_READ),
            (">&-", ["big", "small"], 1, "", "vaksum: write error: Bad file descriptor\n"),
            ("<&- >&-", ["small", "-"], 1, "",
             bad_fd + "vaksum: write error: Bad file descriptor\n"),
            ("2>&-", ["small", "nosuch"], 1, lines["small"], ""),
        ]
        for redirections, args, status, out, err in cases:
            for jobs in (["-j", "1"], ["-j", "2"], ["-j", "5"], []):
                for _ in range(3):  # the fault this catches was a race
                    with self.subTest(redirections=redirections, args=args, jobs=jobs):
                        rc, o, e = run_redirected(jobs + args, redirections, cwd=self.dir)
                        self.assertEqual((rc, o.decode(), e), (status, out, err))

    def test_lines_appear_as_soon_as_done(self):
        """A run stopped while it waits for one input has written the line of
        every input before it, to a file as to a pipe."""
        self.write("a", b"a")
        self.write("b", pattern(CHUNK + 5, seed=2))
        os.mkfifo(os.path.join(self.dir, "fifo"))
        self.write("c", b"c")
        la, lb = ("%s  %s\n" % (reference("vak1280-512", d), n)
                  for n, d in (("a", b"a"), ("b", pattern(CHUNK + 5, seed=2))))
        self.write("SUMS", la + lb + "%s  fifo\n%s  c\n" % (ABC_512, ABC_512))
        cases = [
            # (arguments, output expected before the stop)
            (["a", "b", "fifo", "c"], la + lb),
            (["a", "a", "fifo", "c"], la + la),
            (["a", "b", "b", "b", "fifo", "c"], la + lb * 3),  # in the lanes together
            (["a", "b", "-", "c"], la + lb),
            (["-c", "SUMS"], "a: OK\nb: OK\n"),
        ]
        for args, expected in cases:
            for jobs in (["-j", "1"], ["-j", "4"], []):
                for to_pipe in (False, True):
                    with self.subTest(args=args, jobs=jobs, pipe=to_pipe):
                        self.assertEqual(self.output_before_kill(jobs + args, expected, to_pipe),
                                         expected)

    def test_pipes_among_small_files(self):
        """A named pipe or a pipe among small files is read whole, however
        late its writer comes, and the files before it are reported first."""
        self.write("a", b"a")
        self.write("c", b"c")
        fifo = os.path.join(self.dir, "fifo")
        os.mkfifo(fifo)
        late = pattern(100_000, seed=8)  # more than a small file
        line = lambda name, data: "%s  %s\n" % (reference("vak1280-512", data), name)
        la, lc = line("a", b"a"), line("c", b"c")

        def write_to(path_or_fd, pieces, delay):
            time.sleep(delay)
            fd = os.open(path_or_fd, os.O_WRONLY) if isinstance(path_or_fd, str) else path_or_fd
            for piece in pieces:
                os.write(fd, piece)
                time.sleep(delay)
            os.close(fd)

        for jobs in ("1", "4"):
            for writer in ("already waiting", "comes late", "anonymous pipe"):
                with self.subTest(jobs=jobs, writer=writer):
                    pass_fds, name = (), "fifo"
                    if writer == "anonymous pipe":
                        r, w = os.pipe()
                        pass_fds, name, target = (r,), "/dev/fd/%d" % r, w
                    else:
                        target = fifo
                    delay = 0 if writer == "already waiting" else 0.3
                    t = threading.Thread(target=write_to,
                                         args=(target, [late[:70_000], late[70_000:]], delay))
                    t.start()
                    p = subprocess.run([VAKSUM, "-j", jobs, "a", name, "c"], cwd=self.dir,
                                       pass_fds=pass_fds, stdout=subprocess.PIPE,
                                       stderr=subprocess.PIPE, timeout=60)
                    t.join()
                    if pass_fds:
                        os.close(r)
                    self.assertEqual((p.returncode, p.stdout.decode(), p.stderr),
                                     (0, la + line(name, late) + lc, b""))

    def output_before_kill(self, args, expected, to_pipe):
        """Starts vaksum with an open, silent standard input; returns what it
        wrote once that is as long as expected (or after 20 s), and kills it."""
        out_path = os.path.join(self.dir, "out")
        with open(out_path, "wb") as out:
            if to_pipe:
                reader = subprocess.Popen(["cat"], stdin=subprocess.PIPE, stdout=out)
                sink = reader.stdin
            else:
                reader, sink = None, out
            p = subprocess.Popen([VAKSUM] + args, cwd=self.dir, stdin=subprocess.PIPE,
                                 stdout=sink, stderr=subprocess.DEVNULL)
            if reader:
                reader.stdin.close()
            deadline = time.monotonic() + 20
            while os.path.getsize(out_path) < len(expected) and time.monotonic() < deadline:
                time.sleep(0.02)
            time.sleep(0.1)  # nothing more may come
            p.send_signal(signal.SIGKILL)
            p.wait()
            p.stdin.close()
            if reader:
                reader.wait()
        with open(out_path) as f:
            return f.read()

    def test_default_jobs_with_many_small_files(self):
        """Many small files are batched: the digests stay in order and at
        most a few workers start, never more than there are files."""
        names = ["s%03d" % i for i in range(300)]
        expected = ""
        for i, name in enumerate(names):
            data = pattern(i % 200, seed=i)
            self.write(name, data)
            expected += "%s  %s\n" % (reference("vak1280-512", data), name)
        for jobs in ([], ["-j", "1"], ["-j", "64"], ["-j", "4096"]):
            with self.subTest(jobs=jobs):
                rc, out, err = self.vaksum(jobs + names)
                self.assertEqual((rc, out.decode(), err), (0, expected, ""))
        # Threads counted under strace (which a sanitizer's leak check refuses).
        if shutil.which("strace") is None or SANITIZED:
            return
        for jobs, files, most in ((["-j", "4096"], names, 300 // 64 + 1), (["-j", "64"], names[:2], 0),
                                  (["-j", "64"], ["big1", "big2", "big3"], 3)):
            if files[0].startswith("big"):
                for f in files:
                    self.write(f, pattern(CHUNK, seed=4))
            with self.subTest(jobs=jobs, files=len(files)):
                trace = os.path.join(self.dir, "trace")
                subprocess.run(["strace", "-f", "-qq", "-e", "trace=clone,clone3", "-o", trace,
                                VAKSUM] + jobs + files, cwd=self.dir, stdout=subprocess.DEVNULL,
                               check=True)
                with open(trace) as f:
                    threads = sum(1 for line in f if "clone" in line)
                self.assertLessEqual(threads, most)


class OptionsTest(TempDirTest):
    def test_usage_errors(self):
        self.write("f", b"x")
        try_help = "Try 'vaksum --help' for more information.\n"
        cases = [
            (["-a", "sha512", "f"], "vaksum: invalid argument 'sha512' for '--algorithm'\n"
             "Valid arguments are:\n" + "".join("  - '%s'\n" % a for a in ALGORITHMS)),
            (["-a", "vak1280 512", "f"], "vaksum: invalid argument 'vak1280 512' for '--algorithm'\n"
             "Valid arguments are:\n" + "".join("  - '%s'\n" % a for a in ALGORITHMS)),
            (["--self-test", "f"], "vaksum: --self-test takes no FILE, but f was given\n"),
            (["--self-test", "a b", "f", "f"],
             "vaksum: --self-test takes no FILE, but 'a b' and 2 others were given\n"),
            (["--self-test", "-c"], "vaksum: the --self-test option is meaningless with --check\n"),
            (["--self-test", "-c", "f"], "vaksum: the --self-test option is meaningless with --check\n"),
            (["--frobnicate", "f"], "vaksum: unrecognized option '--frobnicate'\n"),
            (["--libdir", "/usr/lib", "f"], "vaksum: unrecognized option '--libdir'\n"),
            (["-x", "f"], "vaksum: invalid option -- 'x'\n"),
            (["-a"], "vaksum: option requires an argument -- 'a'\n"),
            (["--tag", "-c", "f"], "vaksum: the --tag option is meaningless when verifying checksums\n"),
            (["-b", "-c", "f"], "vaksum: the --binary and --text options are meaningless when "
             "verifying checksums\n"),
            (["-z", "-c", "f"], "vaksum: the --zero option is not supported when verifying checksums\n"),
            (["--bits", "8", "-c", "f"], "vaksum: the --bits option is meaningless when verifying "
             "checksums\n"),
            (["--tag", "-t", "f"], "vaksum: --tag does not support --text mode\n"),
            (["--bits", "8", "f", "f"], "vaksum: --bits hashes a single input, but 2 were given\n"),
            (["--bits", "-8", "f"], "vaksum: invalid number of bits: '-8'\n"),
            (["--bits", "99999999999999999999", "f"],
             "vaksum: invalid number of bits: '99999999999999999999'\n"),
            (["-j", "0", "f"], "vaksum: invalid number of jobs: '0' (1 to 4096)\n"),
            (["--impl", "fast", "f"], "vaksum: invalid argument 'fast' for '--impl'\n"
             "Valid arguments are: auto, %s\n" % ", ".join(listed_flavours())),
        ]
        for opt in ("--ignore-missing", "--status", "--warn", "--quiet", "--strict"):
            cases.append(([opt, "f"], "vaksum: the %s option is meaningful only when verifying "
                          "checksums\n" % opt))
        for args, err in cases:
            with self.subTest(args=args):
                self.assertEqual(self.vaksum(args), (1, b"", err + try_help))

    def test_help_and_version(self):
        rc, out, err = run(["--help"])
        self.assertEqual((rc, err), (0, ""))
        self.assertTrue(out.startswith(b"Usage: vaksum [OPTION]... [FILE]...\n"))
        for opt in (b"--algorithm", b"--check", b"--bits", b"--impl", b"--jobs"):
            self.assertIn(opt, out)
        rc, out, err = run(["--version"])
        self.assertEqual((rc, err), (0, ""))
        self.assertRegex(out.decode(), r"^vaksum \(Vak hash libraries\) \d+\.\d+\.\d+\n$")

    def test_option_order(self):
        self.write("f", b"x")
        d = reference("vak1280-512", b"x")
        tagged, text, binary = "VAK1280-512 (f) = %s\n" % d, "%s  f\n" % d, "%s *f\n" % d
        cases = [
            # (options, output); "--tag -t" is refused (test_usage_errors)
            (["-t", "--tag"], tagged),
            (["--tag", "-b"], tagged),
            (["-b", "--tag"], tagged),
            (["-b", "-t"], text),
            (["-t", "-b"], binary),
        ]
        for opts, expected in cases:
            with self.subTest(options=opts):
                self.assertEqual(self.vaksum(opts + ["f"]), (0, expected.encode(), ""))

    def test_algorithm_spellings(self):
        """Any letter case, '_' for '-': the output spells the name as usual."""
        self.write("f", b"x")
        expected = self.vaksum(["-a", "vak1536-768", "--tag", "f"])
        self.assertTrue(expected[1].startswith(b"VAK1536-768 (f) = "))
        for spelling in ("VAK1536-768", "vak1536_768", "Vak1536_768"):
            with self.subTest(spelling=spelling):
                self.assertEqual(self.vaksum(["-a", spelling, "--tag", "f"]), expected)
                rc, out, err = self.vaksum(["-v", "--algorithm=" + spelling, "f"])
                self.assertTrue(err.startswith("vaksum: vak1536-768: implementation "), err)

    def test_help_and_version_write_errors(self):
        for opt in ("--help", "--version"):
            for redirection, reason in ((">/dev/full", "No space left on device"),
                                        (">&-", "Bad file descriptor")):
                with self.subTest(option=opt, redirection=redirection):
                    self.assertEqual(run_redirected([opt], redirection),
                                     (1, b"", "vaksum: write error: %s\n" % reason))

    def test_man_page_lists_every_option(self):
        env = dict(os.environ, LC_ALL="C.UTF-8", MANWIDTH="200")
        p = subprocess.run(["man", "--warnings", "-l", tool_file("vaksum.1")], env=env,
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        page = re.sub(r".\x08", "", p.stdout.decode())
        self.assertEqual((p.returncode, p.stderr.decode()), (0, ""))
        for section in ("SYNOPSIS", "OPTIONS", "CHECK FILES", "EXIT STATUS", "EXAMPLES"):
            self.assertIn("\n" + section + "\n", page)
        options = help_options()
        self.assertIn("--algorithm", options)
        for opt in options:
            self.assertRegex(page, r"(?<![\w-])%s(?![\w-])" % re.escape(opt))
        for alg in ALGORITHMS:
            self.assertIn(alg, page)

    def complete(self, *words):
        """The completions bash offers for the last of words."""
        script = ('source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _vaksum; '
                  'printf "%s\\n" "${COMPREPLY[@]}"')
        p = subprocess.run(["bash", "-c", script, "bash", tool_file("vaksum.bash"), VAKSUM] +
                           list(words), cwd=self.dir, stdout=subprocess.PIPE, check=True)
        return sorted(w for w in p.stdout.decode().split("\n") if w)

    def test_bash_completion(self):
        self.write("SUMS", b"")
        self.write("SUMMARY", b"")
        offered = [w.rstrip("=") for w in self.complete("-")]
        self.assertEqual(sorted(offered), sorted(help_options()))
        self.assertEqual(self.complete("--al"), ["--algorithm="])
        self.assertEqual(self.complete("-a", ""), sorted(ALGORITHMS))
        self.assertEqual(self.complete("--algorithm", "=", "vak1536-"),
                         ["vak1536-1024", "vak1536-512", "vak1536-768"])
        _, _, err = self.vaksum(["--impl", "?"])
        flavours = err.split("Valid arguments are: ")[1].split("\n")[0].split(", ")
        self.assertEqual(self.complete("--impl", "=", ""), sorted(flavours))
        self.assertEqual(self.complete("-c", "SUM"), ["SUMMARY", "SUMS"])
        self.assertEqual(self.complete("-j", ""), [])
        self.assertEqual(self.complete("--", "-"), [])

    def test_unreadable_inputs_print_no_line(self):
        self.write("ok", b"ok")
        d = reference("vak1280-512", b"ok")
        for bad, reason in (("nosuch", "No such file or directory"), (".", "Is a directory"),
                            ("/proc/self/mem", "Input/output error")):
            with self.subTest(bad=bad):
                rc, out, err = self.vaksum(["ok", bad, "ok"])
                self.assertEqual((rc, out.decode()), (1, "%s  ok\n%s  ok\n" % (d, d)))
                self.assertEqual(err, "vaksum: %s: %s\n" % (bad, reason))
        rc, out, err = self.vaksum(["a b'c"])
        self.assertEqual(err, "vaksum: 'a b'\\''c': No such file or directory\n")
        rc, out, err = self.vaksum(["new\nline"])
        self.assertEqual(err, "vaksum: 'new'$'\\n''line': No such file or directory\n")

    def test_write_error(self):
        if not os.path.exists("/dev/full"):
            self.skipTest("no /dev/full")
        with open("/dev/full", "wb") as full:
            p = subprocess.run([VAKSUM], input=b"x", stdout=full, stderr=subprocess.PIPE)
        self.assertEqual(p.returncode, 1)
        self.assertEqual(p.stderr.decode(), "vaksum: write error: No space left on device\n")


# Messages hashed side by side on each code path.
LANES = {"plain": 1, "avx2": 4, "kernel": 4, "kernel-absorb": 4, "avx512": 8}


def verbose_line(alg, path):
    """What -v says of an algorithm whose code path is path: the path of
    files hashed one at a time and that of batches of small files, with its
    lanes."""
    lanes = LANES[path]
    return "vaksum: %s: implementation %s, batches %s, %d lane%s\n" % (
        alg, path, path, lanes, "" if lanes == 1 else "s")


class ImplementationTest(TempDirTest):
    def test_lists_the_code_paths(self):
        names = listed_flavours()
        self.assertIn("plain", names)  # the portable path runs everywhere
        self.assertEqual(len(set(names)), len(names), names)
        self.assertIn("plain", runnable_flavours())

    def test_verbose_names_the_implementation(self):
        # A name runs its own flavour, or, for a width without one, the same
        # flavour for every digest of that width.
        stands_in = {}
        for alg, (width, _, _) in ALGORITHMS.items():
            for flavour in runnable_flavours():
                with self.subTest(alg=alg, impl=flavour):
                    rc, out, err = run(["-v", "-a", alg, "--impl", flavour], b"abc")
                    self.assertEqual((rc, out.decode()), (0, reference(alg, b"abc") + "  -\n"))
                    prefix = "vaksum: %s: implementation " % alg
                    self.assertTrue(err.startswith(prefix), err)
                    used = err[len(prefix):].split(",")[0]
                    self.assertIn(used, listed_flavours())
                    self.assertEqual(err, verbose_line(alg, used))
                    if used != flavour:
                        self.assertEqual(stands_in.setdefault((width, flavour), used), used)
        # Check mode names each algorithm it uses, once.
        self.write("a", b"a")
        rc, sums, _ = self.vaksum(["--tag", "-a", "vak1536-768", "a", "a"])
        self.write("SUMS", sums)
        rc, out, err = self.vaksum(["-c", "-v", "--impl", "plain", "SUMS"])
        self.assertEqual((rc, out, err), (0, b"a: OK\na: OK\n",
                                          verbose_line("vak1280-512", "plain") +
                                          verbose_line("vak1536-768", "plain")))
        # --bits hashes one input, never in a batch.
        rc, out, err = self.vaksum(["-v", "--impl", "plain", "--bits", "8", "a"])
        self.assertEqual((rc, err), (0, "vaksum: vak1280-512: implementation plain\n"))

    def test_self_test(self):
        """One line per code path of libvak, each named; the known answers are
        those of tests/data/known_answers.txt, whatever path is forced."""
        expected = "".join(
            "%s: OK, %d known answers, each in one call, streamed and in a batch\n"
            % (path, len(KNOWN_ANSWERS)) if path in runnable_flavours() else
            "%s: not run, this processor cannot run it\n" % path
            for path in listed_flavours())
        for env in ({}, {"VAK_IMPL": "plain"}):
            p = subprocess.run([VAKSUM, "--self-test", "-v"], env=dict(os.environ, **env),
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            with self.subTest(env=env):
                self.assertEqual((p.returncode, p.stderr), (0, b""))
                self.assertEqual(sorted(p.stdout.decode().splitlines(True)),
                                 sorted(expected.splitlines(True)))

    def test_environment_and_option(self):
        env = dict(os.environ, VAK_IMPL="plain")
        cases = [
            # (VAK_IMPL, options, implementation reported)
            ("plain", [], "plain"),
            ("plain", ["--impl", "auto"], None),  # the automatic choice
            ("", [], None),  # set but empty: as if unset
            ("nonsense", ["--impl", "auto"], None),  # --impl wins: VAK_IMPL is not read
        ]
        # Another path this processor runs, given as an option, wins over VAK_IMPL.
        for other in runnable_flavours():
            if other != "plain":
                cases.append(("plain", ["--impl", other], other))
                break
        automatic = run(["-v"], b"abc")[2]
        for value, opts, reported in cases:
            with self.subTest(VAK_IMPL=value, options=opts):
                env["VAK_IMPL"] = value
                p = subprocess.run([VAKSUM, "-v"] + opts, input=b"abc", env=env,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                self.assertEqual(p.stdout.decode(), ABC_512 + "  -\n")
                self.assertEqual(p.stderr.decode(),
                                 verbose_line("vak1280-512", reported) if reported else automatic)

    def test_vak_impl_that_the_option_would_refuse_is_an_error(self):
        """VAK_IMPL is refused as --impl would be, whatever vaksum was asked
        to do, before any output."""
        self.write("SUMS", "%s  -\n" % ABC_512)
        cases = [("nonsense", "vaksum: invalid VAK_IMPL 'nonsense'\nValid values are: auto, %s\n"
                  % ", ".join(listed_flavours()))]
        refused = [f for f in listed_flavours() if f not in runnable_flavours()]
        if refused:
            cases.append((refused[0], "vaksum: VAK_IMPL=%s: implementation cannot run on this "
                          "processor or operating system\n" % refused[0]))
        for value, err in cases:
            for args in (["-v"], ["-c", "SUMS"], ["--self-test"]):
                with self.subTest(VAK_IMPL=value, args=args):
                    p = subprocess.run([VAKSUM] + args, input=b"abc", cwd=self.dir,
                                       env=dict(os.environ, VAK_IMPL=value),
                                       stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                    self.assertEqual((p.returncode, p.stdout, p.stderr.decode()), (1, b"", err))

    def test_needs_only_the_c_library(self):
        """The C++ runtime is linked in: the program loads nothing but the C
        library (and its loader), as the coreutils programs do."""
        with open(VAKSUM, "rb") as f:
            if SANITIZED or f.read(4) != b"\x7fELF" or shutil.which("readelf") is None:
                self.skipTest("not a native, unsanitized program, or no readelf")
        out = subprocess.run(["readelf", "-d", VAKSUM], stdout=subprocess.PIPE, check=True).stdout.decode()
        needed = re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", out)
        self.assertIn("libc.so.6", needed)
        self.assertEqual([n for n in needed if n != "libc.so.6" and not n.startswith("ld-linux")], [])

    def test_implementation_this_processor_cannot_run(self):
        refused = [f for f in listed_flavours() if f not in runnable_flavours()]
        if not refused:
            self.skipTest("this processor runs every implementation")
        rc, out, err = run(["--impl", refused[0]], b"abc")
        self.assertEqual((rc, out), (1, b""))
        self.assertTrue(err.startswith("vaksum: --impl %s: " % refused[0]), err)


def main():
    global VAKSUM, REFERENCE, SANITIZED
    parser = argparse.ArgumentParser(add_help=False)
    parser.add_argument("--vaksum", required=True)
    parser.add_argument("--reference", required=True)
    parser.add_argument("--sanitized", action="store_true")
    args, rest = parser.parse_known_args()
    VAKSUM, REFERENCE = os.path.abspath(args.vaksum), os.path.abspath(args.reference)
    SANITIZED = args.sanitized
    unittest.main(argv=[sys.argv[0]] + rest)


if __name__ == "__main__":
    main()
