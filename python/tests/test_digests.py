# SPDX-License-Identifier: MIT OR Apache-2.0
"""Digests against the C libraries and vaksum, whole and in pieces."""

import random

import pytest

import vakhash
from cases import ALGORITHMS, message


def lengths_around_blocks(rate):
    """Message lengths in bytes at the block edges, and one past the size at
    which an update runs without the GIL."""
    return [0, 1, 3, rate - 1, rate, rate + 1, 2 * rate + 5, 1000, 3001]


def bit_lengths(rate):
    """Bit lengths ending inside a byte: at the start, just before a block
    edge (where the padding spills into one more block), and past one."""
    r = 8 * rate
    return [1, 7, 9, r - 3, r - 2, r - 1, r + 3, 2 * r + 5, 8 * 1000 + 6]


def test_whole_messages_match_c(algorithm, c_references):
    for length in lengths_around_blocks(ALGORITHMS[algorithm][2]):
        data = message(length)
        digest = vakhash.new(algorithm, data).digest()
        c_references.assert_matches(algorithm, data, 8 * length, digest)


def test_bit_level_ends_match_c(algorithm, c_references):
    for nbits in bit_lengths(ALGORITHMS[algorithm][2]):
        data = message((nbits + 7) // 8, seed=1)
        h = vakhash.new(algorithm)
        h.update_bits(data, nbits)
        c_references.assert_matches(algorithm, data, nbits, h.digest())

        # The same message as whole bytes first and then the bit tail; the
        # low bits of the last byte beyond nbits must not count.
        whole = nbits // 8
        tail = bytearray(data[whole:])
        tail[-1] |= 0xFF >> (nbits % 8)
        streamed = vakhash.new(algorithm, data[: whole // 2])
        streamed.update(data[whole // 2 : whole])
        streamed.update_bits(tail, nbits % 8)
        assert streamed.digest() == h.digest(), f"{nbits} bits streamed"


def chunkings(rate, length):
    """Named lists of chunk sizes covering length bytes."""
    rng = random.Random(rate)
    cut = sorted(rng.sample(range(1, length), 6))
    return {
        "bytes": [1] * length,
        "blocks": [rate] * (length // rate) + [length % rate],
        "block-1": [rate - 1] * (length // (rate - 1)) + [length % (rate - 1)],
        "random": [b - a for a, b in zip([0] + cut, cut + [length])],
        "empty-between": [0, rate + 1, 0, 0, length - rate - 1, 0],
    }


@pytest.mark.parametrize("chunking", ["bytes", "blocks", "block-1", "random", "empty-between"])
def test_chunked_updates_and_digest_midway(algorithm, chunking):
    rate = ALGORITHMS[algorithm][2]
    data = message(5 * rate + 7, seed=2)
    sizes = chunkings(rate, len(data))[chunking]
    assert sum(sizes) == len(data)
    h = vakhash.new(algorithm)
    done = 0
    for size in sizes:
        h.update(data[done : done + size])
        done += size
        # digest() and hexdigest() leave the object open for more data.
        assert h.digest() == vakhash.new(algorithm, data[:done]).digest()
        assert h.hexdigest() == h.digest().hex()
    assert h.digest() == vakhash.new(algorithm, data).digest()


def test_copy_forks_the_hash(algorithm):
    rate = ALGORITHMS[algorithm][2]
    data = message(3 * rate + 11, seed=3)
    for split in (0, rate - 1, rate, 2 * rate + 3):
        h = vakhash.new(algorithm, data[:split])
        fork = h.copy()
        h.update(data[split:])
        fork.update(b"other" + data[split:])
        assert h.digest() == vakhash.new(algorithm, data).digest()
        assert fork.digest() == vakhash.new(algorithm, data[:split] + b"other" + data[split:]).digest()
        assert (fork.name, fork.digest_size, fork.block_size) == (h.name, h.digest_size, h.block_size)

    # A copy of a message that ends inside a byte is complete too.
    h = vakhash.new(algorithm, data[:rate])
    h.update_bits(b"\xa5", 5)
    fork = h.copy()
    assert fork.digest() == h.digest()
    with pytest.raises(ValueError):
        fork.update(b"x")


@pytest.mark.parametrize("kind", ["bytes", "bytearray", "memoryview slice", "array", "mmap"])
def test_any_buffer_is_accepted(kind, tmp_path):
    import array
    import mmap

    data = message(4000, seed=4)
    expected = vakhash.vak1536_768(data).digest()
    if kind == "bytes":
        buffer = data
    elif kind == "bytearray":
        buffer = bytearray(data)
    elif kind == "memoryview slice":
        buffer = memoryview(b"xx" + data + b"yy")[2:-2]
    elif kind == "array":
        buffer = array.array("I", data)
    else:
        path = tmp_path / "data"
        path.write_bytes(data)
        with open(path, "rb") as f:
            buffer = mmap.mmap(f.fileno(), 0, access=mmap.ACCESS_READ)
    h = vakhash.vak1536_768()
    h.update(buffer)
    assert h.digest() == expected
    assert vakhash.new("vak1536-768", buffer).digest() == expected


def test_random_messages_chunkings_and_bit_ends(algorithm, c_references):
    rng = random.Random(f"random cases {algorithm}")
    for _ in range(15):
        nbits = rng.randrange(8 * 1200)
        data = rng.randbytes((nbits + 7) // 8)
        h = vakhash.new(algorithm)
        at = 0
        while at < nbits // 8:
            step = min(rng.choice([0, 1, 5, 64, 300]), nbits // 8 - at)
            piece = data[at : at + step]
            if rng.random() < 0.5:
                h.update(piece)
            else:
                h.update_bits(piece, 8 * step)
            at += step
        h.update_bits(data[at:], nbits - 8 * at)
        c_references.assert_matches(algorithm, data, nbits, h.digest())
