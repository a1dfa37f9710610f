#!/usr/bin/env python3
# SPDX-License-Identifier: MIT OR Apache-2.0
"""The OpenSSL provider through the programs of the system.

    provider_test.py --openssl PATH --modules DIR --libvak PATH --python PATH
                     [unittest arguments]

OpenSSLCommandTest runs the openssl command with the provider loaded in each
way a user loads it (command line, OPENSSL_MODULES, configuration file);
HashlibTest runs Python's hashlib (the given interpreter, linked with the
system's libcrypto) under a configuration file that loads it.  Every digest
is compared with libvak's vak_hash, called through ctypes.
"""
import argparse
import ctypes
import json
import os
import re
import subprocess
import sys
import tempfile
import unittest

OPENSSL = MODULES = PYTHON = None
LIBVAK = None

# name: libvak's vak_algorithm value
ALGORITHMS = {"vak1280-512": 1, "vak1280-768": 2, "vak1280-1024": 3,
              "vak1536-512": 4, "vak1536-768": 5, "vak1536-1024": 6}
SHORT = ["vak1280-512", "vak1536-512"]  # 64 bytes at most, offered by default


def libvak_digest(name, data):
    alg = ALGORITHMS[name]
    size = LIBVAK.vak_digest_size(alg)
    out = ctypes.create_string_buffer(size)
    assert LIBVAK.vak_hash(alg, data, len(data), out, size) == 0
    return out.raw.hex()


def messages():
    """Messages around the block sizes: empty, short, a few blocks."""
    return {"empty": b"", "abc": b"abc", "count1000": bytes(i % 251 for i in range(1000)),
            "block120": bytes(range(120))}


def config(long_digests=None):
    """A configuration file's text that loads the default provider and the
    provider of the build, with long_digests when given."""
    text = ("openssl_conf = openssl_init\n[openssl_init]\nproviders = provider_sect\n"
            "[provider_sect]\ndefault = default_sect\nvak = vak_sect\n"
            "[default_sect]\nactivate = 1\n"
            "[vak_sect]\nmodule = %s\nactivate = 1\n" % os.path.join(MODULES, "vak.so"))
    if long_digests is not None:
        text += "long_digests = %s\n" % long_digests
    return text


class TempDirTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)
        self.files = {}
        for name, data in messages().items():
            path = os.path.join(self.dir.name, name)
            with open(path, "wb") as f:
                f.write(data)
            self.files[name] = path

    def write_config(self, long_digests=None):
        path = os.path.join(self.dir.name, "openssl-%s.cnf" % long_digests)
        with open(path, "w") as f:
            f.write(config(long_digests))
        return path


def clean_env(**extra):
    env = {k: v for k, v in os.environ.items() if k not in ("OPENSSL_CONF", "OPENSSL_MODULES")}
    env.update(extra)
    return env


class OpenSSLCommandTest(TempDirTest):
    def openssl(self, args, env=None):
        return subprocess.run([OPENSSL] + args, capture_output=True, text=True, env=env or clean_env())

    def test_lists_its_digests(self):
        cases = [  # how it is loaded, environment, names listed
            (["-provider-path", MODULES, "-provider", "vak"], None, SHORT),
            (["-provider", "vak"], clean_env(OPENSSL_MODULES=MODULES), SHORT),
            ([], clean_env(OPENSSL_CONF=self.write_config("no")), SHORT),
            ([], clean_env(OPENSSL_CONF=self.write_config("yes")), list(ALGORITHMS)),
            ([], clean_env(), []),
        ]
        for args, env, names in cases:
            with self.subTest(args=args, env=env and {k: v for k, v in env.items() if k.startswith("OPENSSL")}):
                run = self.openssl(["list", "-digest-algorithms"] + args, env)
                self.assertEqual(run.returncode, 0, run.stderr)
                listed = re.findall(r"^\s*(VAK\S*) @ vak$", run.stdout, re.M)
                self.assertEqual(listed, [n.upper() for n in names])

    def test_dgst_gives_libvaks_digests(self):
        # (loading arguments, environment, algorithms): the digest is named
        # as an option, -vak1280-512, in any letter case.
        long_config = self.write_config("yes")
        loads = [
            (["-provider-path", MODULES, "-provider", "vak", "-provider", "default"], None, SHORT),
            (["-provider-path", MODULES, "-provider", "vak"], None, SHORT),
            (["-provider", "vak"], clean_env(OPENSSL_MODULES=MODULES), SHORT),
            ([], clean_env(OPENSSL_CONF=long_config), list(ALGORITHMS)),
        ]
        for args, env, algorithms in loads:
            for name in algorithms:
                for spelling in (name, name.upper()):
                    for message, path in self.files.items():
                        with self.subTest(args=args, env=env is not None, name=spelling, message=message):
                            run = self.openssl(["dgst"] + args + ["-" + spelling, "-r", path], env)
                            self.assertEqual(run.returncode, 0, run.stderr)
                            self.assertEqual(run.stdout, "%s *%s\n" % (
                                libvak_digest(name, messages()[message]), path))

    def test_refusals(self):
        # An unknown digest, and a long one without the configuration
        # asking for it: an error, no digest printed.
        base = ["dgst", "-provider-path", MODULES, "-provider", "vak", "-provider", "default"]
        for name in ["vak1280-256", "vak1280", "vak1280-1024", "vak1536-768"]:
            with self.subTest(name=name):
                run = self.openssl(base + ["-" + name, self.files["abc"]])
                self.assertNotEqual(run.returncode, 0)
                self.assertEqual(run.stdout, "")
                self.assertIn(name, run.stderr)
        # A configuration value it does not know: the provider does not load.
        bad = os.path.join(self.dir.name, "bad.cnf")
        with open(bad, "w") as f:
            f.write(config("maybe"))
        run = self.openssl(["dgst", "-vak1280-512", self.files["abc"]], clean_env(OPENSSL_CONF=bad))
        self.assertNotEqual(run.returncode, 0)
        self.assertEqual(run.stdout, "")


# Run by the Python under test with OPENSSL_CONF set: hashlib.new for every
# spelling, fed whole and in pieces, a copy taken mid-stream, the sizes, and
# the refusal of an unknown name.
HASHLIB_PROGRAM = r"""
import hashlib, json, sys
names, data = json.loads(sys.stdin.read())
data = bytes.fromhex(data)
out = {}
for name in names:
    for spelling in (name, name.upper()):
        h = hashlib.new(spelling, data)
        pieces = hashlib.new(spelling)
        for i in range(0, len(data), 7):
            pieces.update(data[i:i + 7])
        head = hashlib.new(spelling, data[:50])
        fork = head.copy()
        head.update(data[50:])
        fork.update(b"fork")
        out[spelling] = [h.hexdigest(), pieces.hexdigest(), h.digest().hex(), head.hexdigest(),
                         fork.hexdigest(), h.digest_size, h.block_size]
try:
    hashlib.new("vak1280-256")
    out["unknown"] = "accepted"
except ValueError:
    out["unknown"] = "refused"
print(json.dumps(out))
"""


class HashlibTest(TempDirTest):
    def run_python(self, env, names, data):
        run = subprocess.run([PYTHON, "-c", HASHLIB_PROGRAM], input=json.dumps([names, data.hex()]),
                             capture_output=True, text=True, env=env)
        self.assertEqual(run.returncode, 0, run.stderr)
        return json.loads(run.stdout)

    def test_hashlib_new_gives_libvaks_digests(self):
        data = messages()["count1000"]
        got = self.run_python(clean_env(OPENSSL_CONF=self.write_config()), SHORT, data)
        self.assertEqual(got.pop("unknown"), "refused")
        for name in SHORT:
            alg = ALGORITHMS[name]
            whole = libvak_digest(name, data)
            for spelling in (name, name.upper()):
                self.assertEqual(got[spelling], [
                    whole, whole, whole, whole, libvak_digest(name, data[:50] + b"fork"),
                    LIBVAK.vak_digest_size(alg), LIBVAK.vak_block_size(alg)], spelling)

    def test_not_found_without_the_provider(self):
        run = subprocess.run([PYTHON, "-c", "import hashlib; hashlib.new('vak1280-512')"],
                             capture_output=True, text=True, env=clean_env())
        self.assertNotEqual(run.returncode, 0)
        self.assertIn("unsupported hash type", run.stderr)


def main():
    global OPENSSL, MODULES, PYTHON, LIBVAK
    parser = argparse.ArgumentParser(add_help=False)
    parser.add_argument("--openssl", required=True)
    parser.add_argument("--modules", required=True)
    parser.add_argument("--libvak", required=True)
    parser.add_argument("--python", default=sys.executable)
    args, rest = parser.parse_known_args()
    OPENSSL, MODULES, PYTHON = args.openssl, os.path.abspath(args.modules), args.python
    LIBVAK = ctypes.CDLL(os.path.abspath(args.libvak))
    LIBVAK.vak_hash.argtypes = [ctypes.c_int, ctypes.c_char_p, ctypes.c_size_t, ctypes.c_char_p,
                                ctypes.c_size_t]
    for f in (LIBVAK.vak_digest_size, LIBVAK.vak_block_size):
        f.argtypes, f.restype = [ctypes.c_int], ctypes.c_size_t
    unittest.main(argv=[sys.argv[0]] + rest)


if __name__ == "__main__":
    main()
