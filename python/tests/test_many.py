# SPDX-License-Identifier: MIT OR Apache-2.0
"""hash_many: many messages in one call."""

import array
import gc
import weakref

import pytest

import vakhash
from cases import ALGORITHMS, message, runs_beside_other_threads


def lengths_around_blocks(rate):
    return [0, 1, rate - 1, rate, rate + 1, 2 * rate, 3 * rate + 5, 4096]


def test_every_algorithm_matches_new_in_order(algorithm):
    rate = ALGORITHMS[algorithm][2]
    messages = [message(n, seed=i) for i, n in enumerate(lengths_around_blocks(rate) * 3)]
    expected = [vakhash.new(algorithm, m).digest() for m in messages]
    assert vakhash.hash_many(algorithm, messages) == expected
    assert vakhash.hash_many(algorithm, iter(messages)) == expected
    assert vakhash.hash_many(name=algorithm, messages=tuple(messages)) == expected
    assert vakhash.hash_many(algorithm, []) == []


def test_bytes_likes_and_spellings():
    data = message(500)
    items = [data, bytearray(data), memoryview(data), memoryview(b"xx" + data)[2:],
             array.array("Q", data[:496]), memoryview(data).cast("B", (500,))]
    expected = [vakhash.vak1536_768(bytes(memoryview(i).cast("B"))).digest() for i in items]
    for spelling in ("vak1536-768", "VAK1536-768", "vak1536_768"):
        assert vakhash.hash_many(spelling, items) == expected


@pytest.mark.parametrize("count, size", [(1000, 7), (5, 300_000), (300, 5000)],
                         ids=["many short", "a few long", "both limits"])
def test_across_chunks(count, size):
    """More messages, or more bytes, than one call to libvak takes."""
    messages = [message(size, seed=i) for i in range(count)]
    assert vakhash.hash_many("vak1280-768", messages) == \
        [vakhash.vak1280_768(m).digest() for m in messages]


def raising_generator(good, error):
    for i in range(good):
        yield message(i % 50, seed=i)
    raise error


# Each call must raise the exception.
ERRORS = [
    ("unknown name", lambda: vakhash.hash_many("sha512", [b""]), ValueError),
    ("near name", lambda: vakhash.hash_many("vak1280 512", [b""]), ValueError),
    ("bytes name", lambda: vakhash.hash_many(b"vak1280-512", [b""]), TypeError),
    ("not iterable", lambda: vakhash.hash_many("vak1280-512", 5), TypeError),
    ("str message", lambda: vakhash.hash_many("vak1280-512", [b"a", "b"]), TypeError),
    ("str messages", lambda: vakhash.hash_many("vak1280-512", "abc"), TypeError),
    ("int message", lambda: vakhash.hash_many("vak1280-512", [b"a", 3]), TypeError),
    ("None message in a later chunk",
     lambda: vakhash.hash_many("vak1280-512", [b"a"] * 700 + [None]), TypeError),
    ("non-contiguous buffer",
     lambda: vakhash.hash_many("vak1280-512", [memoryview(b"abcdef")[::2]]), BufferError),
    ("iteration fails",
     lambda: vakhash.hash_many("vak1280-512", raising_generator(600, OSError("disk"))), OSError),
    ("missing argument", lambda: vakhash.hash_many("vak1280-512"), TypeError),
]


@pytest.mark.parametrize("call, exception", [e[1:] for e in ERRORS], ids=[e[0] for e in ERRORS])
def test_errors(call, exception):
    with pytest.raises(exception):
        call()


def test_an_error_releases_every_buffer():
    """Buffers taken before a bad message, or before iteration failed, are
    let go: the bytearrays can be resized again."""
    held = [bytearray(b"x" * n) for n in range(300)]  # more than one chunk

    def then_fail():
        yield from held
        raise OSError("disk")

    for call in (lambda: vakhash.hash_many("vak1280-512", held + ["str"]),
                 lambda: vakhash.hash_many("vak1280-512", held[:5] + [None] + held[5:]),
                 lambda: vakhash.hash_many("vak1280-512", then_fail())):
        with pytest.raises((TypeError, OSError)):
            call()
        for b in held:
            b.append(0)  # BufferError if an export were still held
            del b[-1]


class Message(bytearray):
    """A bytearray that can be watched with a weak reference."""


def test_memory_stays_bounded_for_a_long_generator():
    alive, most = [], 0

    def produce():
        nonlocal most
        for i in range(300):
            m = Message(message(64 * 1024, seed=i % 7))
            alive.append(weakref.ref(m))
            gc.collect()
            most = max(most, sum(1 for r in alive if r() is not None))
            yield m

    digests = vakhash.hash_many("vak1280-512", produce())
    assert len(digests) == 300 and digests[7] == vakhash.vak1280_512(message(64 * 1024)).digest()
    # One call to libvak holds about 1 MiB of messages: 16 of these and the next.
    assert most <= 20, most


def test_other_threads_run_while_it_hashes():
    messages = [message(1 << 20, seed=1)] * 48
    assert runs_beside_other_threads(lambda: vakhash.hash_many("vak1536-512", messages))


def test_into_one_buffer_matches_the_list(algorithm):
    rate = ALGORITHMS[algorithm][2]
    messages = [message(n, seed=i) for i, n in enumerate(lengths_around_blocks(rate) * 40)]
    size = vakhash.new(algorithm).digest_size
    expected = b"".join(vakhash.hash_many(algorithm, messages))
    out = bytearray(len(messages) * size)
    assert vakhash.hash_many(algorithm, messages, out=out) is None
    assert out == expected
    # Any writable buffer, here the middle of a larger one; a generator.
    wider = bytearray(b"\xee" * (len(out) + 20))
    vakhash.hash_many(algorithm, (m for m in messages), out=memoryview(wider)[10:-10])
    assert wider == b"\xee" * 10 + expected + b"\xee" * 10
    words = array.array("Q", bytes(len(out)))
    vakhash.hash_many(algorithm.upper(), messages, out=words)
    assert words.tobytes() == expected
    vakhash.hash_many(algorithm, [], out=bytearray())


def sentinel_out(count):
    return bytearray(b"\xee" * (64 * count))


# name: (messages, out) for vak1280-512 (64-byte digests), exception; out
# must stay as it was.
OUT_ERRORS = [
    ("one digest short", lambda: ([b"a"] * 3, sentinel_out(2)), ValueError),
    ("one digest over", lambda: ([b"a"] * 3, sentinel_out(4)), ValueError),
    ("a byte over", lambda: ([b"a"] * 3, sentinel_out(3) + b"\xee"), ValueError),
    ("nothing to hash", lambda: ([], sentinel_out(1)), ValueError),
    ("a str message after good ones", lambda: ([b"a"] * 300 + ["b"], sentinel_out(301)), TypeError),
    ("out overlaps a message",
     lambda: (lambda shared: ([b"a", memoryview(shared)[100:200]], memoryview(shared)[:128]))(
         sentinel_out(4)), ValueError),
    ("out read-only", lambda: ([b"a"], bytes(64)), BufferError),
    ("out not contiguous", lambda: ([b"a"], memoryview(sentinel_out(2))[::2]), BufferError),
    ("out not a buffer", lambda: ([b"a"], [0] * 64), TypeError),
    ("messages not iterable", lambda: (5, sentinel_out(1)), TypeError),
    ("iteration fails", lambda: (raising_generator(3, OSError("disk")), sentinel_out(3)), OSError),
]


@pytest.mark.parametrize("arguments, exception", [e[1:] for e in OUT_ERRORS],
                         ids=[e[0] for e in OUT_ERRORS])
def test_into_one_buffer_errors_write_nothing(arguments, exception):
    messages, out = arguments()
    before = bytes(out)
    with pytest.raises(exception):
        vakhash.hash_many("vak1280-512", messages, out=out)
    assert bytes(out) == before


def test_into_one_buffer_releases_every_buffer():
    held = [bytearray(b"x" * n) for n in range(300)]
    out = bytearray(64 * len(held))
    vakhash.hash_many("vak1280-512", held, out=out)
    assert bytes(out[64:128]) == vakhash.vak1280_512(b"x").digest()
    with pytest.raises(TypeError):
        vakhash.hash_many("vak1280-512", held[:100] + [None] + held[100:], out=out + b"\0" * 64)
    for b in held + [out]:
        b.append(0)  # BufferError if an export were still held
        del b[-1]
