#!/usr/bin/env python3
"""Golden-output tests of vaksum.

    vaksum_test.py --vaksum PATH --reference PATH [--sanitized] [unittest arguments]

Every digest the tool prints is compared with the plain reference model
(vak-reference-digest, built from tests/reference), and every line around it
with the exact text the coreutils *sum conventions give.
"""
import argparse
import os
import random
import shutil
import subprocess
import sys
import tempfile
import threading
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
FLAVOURS = {1280: ["plain", "avx2", "kernel", "kernel-absorb", "avx512"], 1536: ["plain", "avx2", "kernel", "avx512"]}
# The tool reads 1 MiB chunks, trimmed to whole blocks; an input that fits in
# the first chunk goes to CryptHash, a longer one streams through the state
# interface.
CHUNK = 1 << 20

# vak1280-512 of "abc", fixed here so that the tests do not rest on the
# reference model alone.
ABC_512 = ("9e11ace1aa87339d4c1695908a787cf7cdddc0dfa8b8dc290e0605e0960fdf26"
           "b054343ceedb7de549f8891df137821bad98488f1d143fd5747966a77abf84be")
# First 16 digest bytes of the empty message.
EMPTY_HEADS = {
    "vak1280-512": "66b4c625fe1be01277c8c80787fe6cbd",
    "vak1280-768": "62813e3ab69438fe4ce200500517a7ca",
    "vak1280-1024": "93ebe4da4f15410be9b61484ff9d5dc4",
    "vak1536-512": "14bc2df684f9666b524194cbeae87016",
    "vak1536-768": "b429544e276a355f06bf8ed7e8c99687",
    "vak1536-1024": "5a91fcdf1a3e60784d3f164bfa457436",
}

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


def cpu_flags():
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("flags"):
                return set(line.split(":", 1)[1].split())
    return set()


def avx2_available():
    return "avx2" in cpu_flags()


def avx512_available():
    """AVX-512F and VL; the kernel lists them only when it enables their register state."""
    return {"avx512f", "avx512vl"} <= cpu_flags()


def library_dir():
    return os.path.normpath(os.path.join(os.path.dirname(VAKSUM), "..", "lib"))


def built_flavours(width):
    """The flavours of a width whose library the build produced and this
    processor can run."""
    out = []
    for f in FLAVOURS[width]:
        if f != "plain" and not avx2_available():
            continue
        if f == "avx512" and not avx512_available():
            continue
        if os.path.exists(os.path.join(library_dir(), "libvak%d-%s.so" % (width, f))):
            out.append(f)
    return out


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
        for alg, head in EMPTY_HEADS.items():
            rc, out, _ = run(["-a", alg])
            self.assertEqual(rc, 0)
            self.assertTrue(out.startswith(head.encode()), alg)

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
        # name, as written in untagged lines
        ("back\\slash", "\\back\\\\slash"),
        ("new\nline", "\\new\\nline"),
        ("carriage\rreturn", "\\carriage\\rreturn"),
        ("all\\\n\r", "\\all\\\\\\n\\r"),
        ("plain name", "plain name"),
        (" lead*ing (x) = y", " lead*ing (x) = y"),
    ]

    def test_escaped_names(self):
        for name, shown in self.NAMES:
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
        names = [n for n, _ in self.NAMES]
        for n in names:
            self.write(n, n)
        for opts in ([], ["--tag"], ["-b"]):
            with self.subTest(options=opts):
                rc, sums, _ = self.vaksum(opts + names)
                self.assertEqual(rc, 0)
                self.write("SUMS", sums)
                rc, out, err = self.vaksum(["-c", "SUMS"])
                expected = "".join("%s: OK\n" % shown for _, shown in self.NAMES)
                self.assertEqual((rc, out.decode(), err), (0, expected, ""))
                # --quiet leaves only failures, which are escaped the same way.
                self.write(names[1], b"changed")
                rc, out, _ = self.vaksum(["-c", "--quiet", "SUMS"])
                self.assertEqual((rc, out.decode()), (1, "\\new\\nline: FAILED\n"))
                self.write(names[1], names[1])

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
            ("malformed with --warn", "junk\n" + g1 + "\n", ["-w"], 0, "good1: OK\n",
             "vaksum: SUMS: 1: improperly formatted VAK1280-512 checksum line\n"
             "vaksum: SUMS: 3: improperly formatted VAK1280-512 checksum line\n"
             "vaksum: WARNING: 2 lines are improperly formatted\n"),
            ("malformed with --strict", g1 + "junk\n", ["--strict"], 1, "good1: OK\n", W_FMT),
            ("nothing well formed", "junk\n\n", [], 1, "", NONE),
            ("only comments", "# a\n# b\n", [], 1, "", NONE),
            ("empty file", "", [], 1, "", NONE),
            ("other algorithm's tag", "VAK1536-512 (good1) = %s\n" % self.digests["good1"], [],
             1, "", NONE),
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

    def test_round_trip_with_every_algorithm(self):
        for alg in ALGORITHMS:
            for opts in ([], ["--tag"]):
                with self.subTest(alg=alg, options=opts):
                    rc, sums, _ = self.vaksum(["-a", alg] + opts + ["good1", "good2"])
                    self.write("SUMS", sums)
                    rc, out, err = self.vaksum(["-a", alg, "-c", "SUMS"])
                    self.assertEqual((rc, out.decode(), err), (0, "good1: OK\ngood2: OK\n", ""))
                    # The line of another algorithm does not verify.
                    other = "vak1536-512" if alg != "vak1536-512" else "vak1280-512"
                    rc, out, err = self.vaksum(["-a", other, "-c", "SUMS"])
                    self.assertEqual(rc, 1)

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
        for alg, (width, _, _) in ALGORITHMS.items():
            d = reference(alg, data)
            for flavour in built_flavours(width):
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
                self.assertEqual((rc, out.decode(), err), (0, d + "  f\n", ""))
                rc, out, err = self.feed(["--bits=%d" % bits], data)
                self.assertEqual((rc, out), (0, d + "  -\n"))
        # The three-bit message 1, 0, 1 in a byte whose other bits differ.
        for byte in (b"\xa0", b"\xbf"):
            rc, out, _ = run(["--bits", "3"], byte)
            self.assertTrue(out.startswith(b"7c2f295be1dcc740b0615d43b16dd867"))
        rc, out, _ = run(["-a", "vak1536-1024", "--bits", "13"], b"\x12\x34")
        self.assertEqual(out.decode(), reference("vak1536-1024", b"\x12\x34", 13) + "  -\n")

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


class OptionsTest(TempDirTest):
    def test_usage_errors(self):
        self.write("f", b"x")
        try_help = "Try 'vaksum --help' for more information.\n"
        cases = [
            (["-a", "sha512", "f"], "vaksum: invalid argument 'sha512' for '--algorithm'\n"
             "Valid arguments are:\n" + "".join("  - '%s'\n" % a for a in ALGORITHMS)),
            (["--frobnicate", "f"], "vaksum: unrecognized option '--frobnicate'\n"),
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
             "Valid arguments are: auto, plain, avx2, kernel, kernel-absorb, avx512\n"),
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
        for opt in (b"--algorithm", b"--check", b"--bits", b"--impl", b"--libdir", b"--jobs"):
            self.assertIn(opt, out)
        rc, out, err = run(["--version"])
        self.assertEqual((rc, err), (0, ""))
        self.assertRegex(out.decode(), r"^vaksum \(Vak hash libraries\) \d+\.\d+\.\d+\n$")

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


class LibraryTest(TempDirTest):
    def copy_library(self, name, as_name=None):
        libs = os.path.join(self.dir, "libs")
        os.makedirs(libs, exist_ok=True)
        src = os.path.join(library_dir(), "lib%s.so" % name)
        shutil.copy(src, os.path.join(libs, "lib%s.so.1" % (as_name or name)))
        return libs

    def test_verbose_names_the_loaded_library(self):
        for alg, (width, _, _) in ALGORITHMS.items():
            for flavour in built_flavours(width):
                with self.subTest(alg=alg, impl=flavour):
                    rc, out, err = run(["-v", "-a", alg, "--impl", flavour], b"abc")
                    path = os.path.join(os.path.realpath(library_dir()),
                                        "libvak%d-%s.so.1" % (width, flavour))
                    self.assertEqual(err, "vaksum: using %s (vak%d-%s)\n" % (path, width, flavour))
                    self.assertEqual(out.decode(), reference(alg, b"abc") + "  -\n")
        rc, out, err = run(["-v"], b"abc")
        fastest = built_flavours(1280)[-1]
        self.assertIn("(vak1280-%s)" % fastest, err)

    def test_auto_falls_back_to_what_is_installed(self):
        libs = self.copy_library("vak1280-plain")
        rc, out, err = run(["-v", "--libdir", libs], b"abc")
        self.assertEqual((rc, out.decode()), (0, ABC_512 + "  -\n"))
        self.assertTrue(err.endswith("vaksum: using %s/libvak1280-plain.so.1 (vak1280-plain)\n"
                                     % os.path.realpath(libs)), err)
        if avx2_available():
            self.assertIn("no libvak1280-kernel-absorb.so in", err)

    def test_library_errors(self):
        libs = self.copy_library("vak1280-plain")
        real = os.path.realpath(libs)
        rc, out, err = run(["--libdir", libs, "--impl", "avx2"], b"abc")
        self.assertEqual((rc, out), (1, b""))
        if avx2_available():
            self.assertEqual(err, "vaksum: library vak1280-avx2 not found in %s "
                                  "(libvak1280-avx2.so.1)\n" % real)
        rc, out, err = run(["--libdir", libs, "-a", "vak1536-512"], b"abc")
        self.assertEqual((rc, out, err), (1, b"", "vaksum: no vak1536 library found in %s\n" % real))
        rc, out, err = run(["--libdir", os.path.join(self.dir, "nowhere")], b"abc")
        self.assertEqual((rc, out), (1, b""))
        self.assertEqual(err, "vaksum: library directory %s/nowhere: No such file or directory\n"
                         % self.dir)
        rc, out, err = run(["-a", "vak1536-512", "--impl", "kernel-absorb"], b"abc")
        self.assertEqual((rc, out, err), (1, b"", "vaksum: --impl kernel-absorb exists only for "
                                               "the 1280-bit algorithms, not for vak1536-512\n"))
        # A file of the right name that is not a library, or the wrong library.
        with open(os.path.join(libs, "libvak1280-plain.so.1"), "wb") as f:
            f.write(b"not a library")
        rc, out, err = run(["--libdir", libs], b"abc")
        self.assertEqual((rc, out), (1, b""))
        self.assertTrue(err.startswith("vaksum: cannot load %s/libvak1280-plain.so.1: " % real), err)
        self.copy_library("vak1536-plain", as_name="vak1280-plain")
        rc, out, err = run(["--libdir", libs], b"abc")
        self.assertEqual((rc, out, err), (1, b"", "vaksum: %s/libvak1280-plain.so.1: not a Vak "
                                               "library (no symbol Vak1280_plain_Initialize)\n" % real))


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
