# SPDX-License-Identifier: MIT OR Apache-2.0
"""The hashlib-style surface: names, attributes, errors, file_digest."""

import importlib.util
import io
import os
import subprocess
import sys

import pytest

import vakhash
from cases import ALGORITHMS, message


def test_names_constructors_and_sizes():
    assert vakhash.algorithms_available == set(ALGORITHMS)
    assert vakhash.algorithms_guaranteed == set(ALGORITHMS)
    assert type(vakhash.algorithms_guaranteed) is frozenset
    for name, (_, bits, rate) in ALGORITHMS.items():
        constructor = getattr(vakhash, name.replace("-", "_"))
        expected = constructor(b"abc").digest()
        for spelling in (name, name.upper(), name.replace("-", "_")):
            h = vakhash.new(spelling, b"abc")
            assert (h.name, h.digest_size, h.block_size) == (name, bits // 8, rate)
            assert h.digest() == expected
        assert len(expected) == bits // 8
        assert constructor(data=b"abc", usedforsecurity=False).digest() == expected
        assert vakhash.new(name=name, data=b"abc").digest() == expected
        assert constructor().digest() == vakhash.new(name, b"").digest()
    assert len({getattr(vakhash, n.replace("-", "_"))(b"abc").digest()[:64]
                for n in ALGORITHMS}) == len(ALGORITHMS)


# Each call must raise the exception, and a failed call on the object h must
# leave it as it was.
ERRORS = [
    ("unknown name", lambda h: vakhash.new("sha512"), ValueError),
    ("near name", lambda h: vakhash.new("vak1280-513"), ValueError),
    ("empty name", lambda h: vakhash.new(""), ValueError),
    ("name with NUL", lambda h: vakhash.new("vak1280-512\0"), ValueError),
    ("bytes name", lambda h: vakhash.new(b"vak1280-512"), TypeError),
    ("str data to new", lambda h: vakhash.new("vak1280-512", "abc"), TypeError),
    ("str data to constructor", lambda h: vakhash.vak1536_512("abc"), TypeError),
    ("unknown keyword", lambda h: vakhash.vak1280_512(string=b"abc"), TypeError),
    ("str update", lambda h: h.update("abc"), TypeError),
    ("int update", lambda h: h.update(12), TypeError),
    ("None update", lambda h: h.update(None), TypeError),
    ("non-contiguous buffer", lambda h: h.update(memoryview(b"abcdef")[::2]), BufferError),
    ("str update_bits", lambda h: h.update_bits("a", 1), TypeError),
    ("float nbits", lambda h: h.update_bits(b"ab", 1.5), TypeError),
    ("missing nbits", lambda h: h.update_bits(b"ab"), TypeError),
    ("nbits past the data", lambda h: h.update_bits(b"ab", 17), ValueError),
    ("nbits of empty data", lambda h: h.update_bits(b"", 1), ValueError),
    ("negative nbits", lambda h: h.update_bits(b"ab", -1), ValueError),
    ("huge nbits", lambda h: h.update_bits(b"ab", 2**70), ValueError),
    ("unknown implementation name", lambda h: vakhash.implementation("md5"), ValueError),
    ("instantiating Hash", lambda h: vakhash.Hash(), TypeError),
    ("file_digest of unknown name", lambda h: vakhash.file_digest(io.BytesIO(b""), "x"), ValueError),
]


@pytest.mark.parametrize("call, exception", [e[1:] for e in ERRORS], ids=[e[0] for e in ERRORS])
def test_errors(call, exception):
    h = vakhash.vak1280_768(b"kept")
    with pytest.raises(exception):
        call(h)
    assert h.digest() == vakhash.vak1280_768(b"kept").digest()
    h.update(b" going")
    assert h.digest() == vakhash.vak1280_768(b"kept going").digest()


def test_str_is_refused_with_hashlib_message():
    with pytest.raises(TypeError, match="Strings must be encoded before hashing"):
        vakhash.vak1280_512().update("abc")


def test_a_partial_byte_completes_the_message():
    h = vakhash.new("vak1536-1024", b"head")
    h.update_bits(b"\xff\x00", 8)  # whole bytes: more may follow
    h.update_bits(b"\xe0", 3)
    expected = h.digest()
    for more in (lambda: h.update(b"x"), lambda: h.update(b""),
                 lambda: h.update_bits(b"x", 8), lambda: h.update_bits(b"x", 0)):
        with pytest.raises(ValueError, match="inside a byte"):
            more()
    assert h.digest() == expected
    assert h.hexdigest() == expected.hex()


class NoBuffer(io.RawIOBase):
    """A binary stream without getbuffer, read in short pieces."""

    def __init__(self, data):
        self.data, self.pos = data, 0

    def readable(self):
        return True

    def readinto(self, buffer):
        n = min(len(buffer), 777, len(self.data) - self.pos)
        buffer[:n] = self.data[self.pos : self.pos + n]
        self.pos += n
        return n


def test_file_digest(tmp_path):
    data = message(300_000, seed=5)
    expected = vakhash.vak1280_1024(data).digest()
    path = tmp_path / "data"
    path.write_bytes(b"skip" + data)

    with open(path, "rb") as f:
        f.seek(4)  # from the current position on
        assert vakhash.file_digest(f, "vak1280-1024").digest() == expected
    with open(path, "rb", buffering=0) as f:
        f.seek(4)
        assert vakhash.file_digest(f, vakhash.vak1280_1024, _bufsize=1000).digest() == expected
    assert vakhash.file_digest(io.BytesIO(data), "vak1280-1024").digest() == expected
    assert vakhash.file_digest(NoBuffer(data), vakhash.vak1280_1024).digest() == expected
    assert vakhash.file_digest(io.BytesIO(b""), "vak1280-1024").digest() == \
        vakhash.vak1280_1024().digest()

    with open(path, "r", encoding="latin-1") as text, pytest.raises(ValueError):
        vakhash.file_digest(text, "vak1280-1024")


def run_python(code, **env):
    return subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                          check=True, env={**os.environ, **env}).stdout.split()


def test_implementation_names_the_path_and_follows_vak_impl():
    paths = vakhash.implementations()
    assert paths["plain"] is True  # the portable path runs everywhere
    assert all(isinstance(runs, bool) for runs in paths.values()), paths
    for name in ALGORITHMS:
        assert paths.get(vakhash.implementation(name)) is True, name

    code = ("import vakhash; print(vakhash.implementation('vak1280-512'), "
            "vakhash.implementation('vak1536-1024'), vakhash.vak1536_1024(b'abc').hexdigest())")
    plain, plain_1536, digest = run_python(code, VAK_IMPL="plain")
    assert (plain, plain_1536) == ("plain", "plain")
    assert digest == vakhash.vak1536_1024(b"abc").hexdigest()


@pytest.fixture
def auto_afterwards():
    yield
    vakhash.select_implementation("auto")


def test_select_implementation(auto_afterwards):
    data = message(1000)
    expected = {name: vakhash.new(name, data).digest() for name in ALGORITHMS}
    started = {name: vakhash.new(name, data[:300]) for name in ALGORITHMS}
    for path, runs in vakhash.implementations().items():
        if not runs:
            with pytest.raises(vakhash.UnsupportedImplementationError):
                vakhash.select_implementation(path)
            continue
        vakhash.select_implementation(path.upper())
        for name in ALGORITHMS:
            # The 1536-bit hashes have no multi-block kernel and take "kernel".
            wanted = "kernel" if (path, name[:7]) == ("kernel-absorb", "vak1536") else path
            assert vakhash.implementation(name) == wanted, (path, name)
            assert vakhash.new(name, data).digest() == expected[name], (path, name)
            assert vakhash.hash_many(name, [data]) == [expected[name]], (path, name)
    # Objects started under another path go on with the same digests.
    for name, h in started.items():
        h.update(data[300:])
        assert h.digest() == expected[name]
    vakhash.select_implementation("auto")
    assert vakhash.implementation("vak1280-512") == run_python(
        "import vakhash; print(vakhash.implementation('vak1280-512'))", VAK_IMPL="")[0]


@pytest.mark.parametrize("name, exception", [
    ("sse9", ValueError), ("", ValueError), ("plain\0", ValueError), ("plain ", ValueError),
    (b"plain", TypeError), (None, TypeError)])
def test_select_implementation_errors_keep_the_choice(name, exception, auto_afterwards):
    vakhash.select_implementation("plain")
    with pytest.raises(exception) as raised:
        vakhash.select_implementation(name)
    assert not isinstance(raised.value, vakhash.UnsupportedImplementationError)
    assert vakhash.implementation("vak1280-768") == "plain"


def test_type_stubs_match_the_module(tmp_path):
    pytest.importorskip("mypy.stubtest")
    result = subprocess.run([sys.executable, "-m", "mypy.stubtest", "vakhash"],
                            capture_output=True, text=True, cwd=tmp_path)
    assert result.returncode == 0, result.stdout + result.stderr


def test_version_is_the_tools(build_dir):
    tool = subprocess.run([str(build_dir / "bin" / "vaksum"), "--version"], capture_output=True,
                          text=True, check=True).stdout
    assert tool == f"vaksum (Vak hash libraries) {vakhash.__version__}\n"


def test_each_module_instance_has_its_own_type():
    """Initialised in phases, the extension can be loaded again beside the
    first: the new module makes its own heap type."""
    found = importlib.util.find_spec("vakhash._vakhash")
    again = importlib.util.module_from_spec(found)
    found.loader.exec_module(again)
    assert again.Hash is not vakhash.Hash
    assert vakhash.Hash.__flags__ & (1 << 9)  # Py_TPFLAGS_HEAPTYPE
    h = again.new("vak1280-512", b"abc")
    assert type(h) is again.Hash and type(h.copy()) is again.Hash
    assert type(again.vak1536_512()) is again.Hash
    assert h.digest() == vakhash.vak1280_512(b"abc").digest()
    assert again.hash_many("vak1280-512", [b"abc"]) == [h.digest()]
    assert again.__version__ == vakhash.__version__


def test_sub_interpreter():
    interpreters = pytest.importorskip("_xxsubinterpreters")
    expected = vakhash.vak1280_512(b"abc").hexdigest()
    code = (f"import sys\nsys.path[:0] = {sys.path!r}\nimport vakhash\n"
            f"assert vakhash.vak1280_512(b'abc').hexdigest() == {expected!r}\n"
            f"assert vakhash.hash_many('vak1280-512', [b'abc'])[0].hex() == {expected!r}\n")
    interpreter = interpreters.create()
    try:
        interpreters.run_string(interpreter, code)
    finally:
        interpreters.destroy(interpreter)
    assert vakhash.vak1280_512(b"abc").hexdigest() == expected
