# SPDX-License-Identifier: MIT OR Apache-2.0
"""Shared tables and the C references the package is compared with.

The references are the C libraries of the build that this processor runs
(their one-shot CryptHash, called through ctypes), the vaksum tool and the
test suite's plain reference model
(vak-reference-digest), taken from a build of the repository:
VAK_BUILD_DIR, or build/release at the top of the repository.  When
VAK_BUILD_DIR is not set and that build is missing, the comparisons are
skipped; when it is set, a missing build is an error.
"""

import ctypes
import os
import subprocess
import types
from pathlib import Path

import pytest

import vakhash

from cases import ALGORITHMS

REPO = Path(__file__).resolve().parents[2]


def load_module(name, path):
    """The Python file at path run as a module of that name (not imported
    into sys.modules)."""
    module = types.ModuleType(name)
    module.__file__ = str(path)
    exec(compile(Path(path).read_text(), str(path), "exec"), module.__dict__)
    return module


@pytest.fixture(scope="session")
def build_dir():
    configured = os.environ.get("VAK_BUILD_DIR")
    path = Path(configured) if configured else REPO / "build" / "release"
    if not all((path / "bin" / tool).is_file() for tool in ("vaksum", "vak-reference-digest")):
        if configured:
            pytest.fail(f"VAK_BUILD_DIR={configured} lacks bin/vaksum or bin/vak-reference-digest")
        pytest.skip(f"no C build at {path} (cmake --workflow --preset release)")
    return path


class CReferences:
    """CryptHash of every C library this processor runs, vaksum and the
    reference model."""

    def __init__(self, build_dir):
        self.bin = build_dir / "bin"
        # The libraries of the build (lib<name>.so, name vak<width>-<code path>)
        # whose code path libvak says this processor runs.
        runs = vakhash.implementations()
        self.libraries = {width: {} for width in (1280, 1536)}
        for path in sorted((build_dir / "lib").glob("libvak[0-9]*-*.so")):
            lib = path.name[len("lib"):-len(".so")]
            width, flavour = lib[len("vak"):].split("-", 1)
            if runs.get(flavour):
                self.libraries[int(width)][lib] = ctypes.CDLL(str(path)).CryptHash
        for functions in self.libraries.values():
            for crypt_hash in functions.values():
                crypt_hash.argtypes = [ctypes.c_int, ctypes.c_char_p, ctypes.c_uint64,
                                       ctypes.c_char_p]
                crypt_hash.restype = ctypes.c_int

    def libraries_digests(self, name, data, nbits):
        """{library: digest} of the first nbits bits of data."""
        width, bits, _ = ALGORITHMS[name]
        digests = {}
        for lib, crypt_hash in self.libraries[width].items():
            out = ctypes.create_string_buffer(bits // 8)
            assert crypt_hash(bits, data, nbits, out) == 0
            digests[lib] = out.raw
        return digests

    def tool_digest(self, command, data):
        result = subprocess.run([str(self.bin / command[0])] + command[1:], input=data,
                                capture_output=True, check=True)
        line = result.stdout.decode()
        # vaksum --bits writes "TAG BITS=N (-) = HEX"; the reference model the digest alone
        return bytes.fromhex(line.rsplit(" = ", 1)[-1].split()[0])

    def assert_matches(self, name, data, nbits, digest):
        """digest is that of the first nbits bits of data for vaksum, the
        reference model and every library."""
        tools = {"vaksum": ["vaksum", "-a", name, "--bits", str(nbits)],
                 "reference model": ["vak-reference-digest", name, str(nbits)]}
        for tool, command in tools.items():
            assert digest == self.tool_digest(command, data), f"{tool}, {nbits} bits"
        for lib, expected in self.libraries_digests(name, data, nbits).items():
            assert digest == expected, f"{lib}, {nbits} bits"


@pytest.fixture(scope="session")
def c_references(build_dir):
    return CReferences(build_dir)


@pytest.fixture(params=sorted(ALGORITHMS))
def algorithm(request):
    return request.param
