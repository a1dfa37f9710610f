# SPDX-License-Identifier: MIT OR Apache-2.0
"""update_many: a piece for each of many objects in one call."""

import array
import importlib.util
import threading

import pytest

import vakhash
from cases import ALGORITHMS, message, runs_beside_other_threads


def objects_in_every_state():
    """(object, what it absorbed so far) of every algorithm: fresh, holding a
    partial block, after whole blocks, and after a long message."""
    objects = []
    for i, name in enumerate(sorted(ALGORITHMS)):
        rate = ALGORITHMS[name][2]
        for j, length in enumerate((0, rate - 1, 2 * rate, 100_003)):
            head = message(length, seed=10 * i + j)
            objects.append((vakhash.new(name, head), head))
    return objects


def piece_lengths(rate):
    return [0, 1, rate - 1, rate, rate + 1, 7 * rate + 3, 65_536]


def test_matches_one_update_per_object():
    objects = objects_in_every_state()
    # Pieces of every length around the block edges, as different buffer types.
    kinds = [bytes, bytearray, memoryview, lambda b: memoryview(b"--" + b)[2:]]
    pieces = []
    for k, (h, _) in enumerate(objects):
        lengths = piece_lengths(h.block_size)
        data = message(lengths[k % len(lengths)], seed=100 + k)
        pieces.append(kinds[k % len(kinds)](data))
    expected = []
    for (h, head), piece in zip(objects, pieces):
        one = h.copy()
        one.update(piece)
        expected.append(one.digest())
        assert one.digest() == vakhash.new(h.name, head + bytes(piece)).digest()
    assert vakhash.update_many([h for h, _ in objects], pieces) is None
    assert [h.digest() for h, _ in objects] == expected

    # Again, with the arguments as iterators and keywords: the objects stay open.
    more = [message(50, seed=k) for k in range(len(objects))]
    vakhash.update_many(hashes=iter(h for h, _ in objects), buffers=iter(more))
    for (h, head), piece, tail in zip(objects, pieces, more):
        assert h.digest() == vakhash.new(h.name, head + bytes(piece) + tail).digest()


def test_objects_of_another_module_instance_and_other_buffers():
    found = importlib.util.find_spec("vakhash._vakhash")
    again = importlib.util.module_from_spec(found)
    found.loader.exec_module(again)
    hashes = [again.vak1280_512(b"a"), vakhash.vak1536_1024(b"b")]
    buffers = [array.array("Q", range(40)), memoryview(b"xyz").cast("c")]
    vakhash.update_many(hashes, buffers)
    assert hashes[0].digest() == vakhash.vak1280_512(b"a" + bytes(buffers[0])).digest()
    assert hashes[1].digest() == vakhash.vak1536_1024(b"bxyz").digest()
    vakhash.update_many([], [])
    vakhash.update_many((), iter(()))


def ended_inside_a_byte():
    h = vakhash.vak1536_768(b"x")
    h.update_bits(b"\x80", 1)
    return h


# name: (hashes, buffers, exception) given the objects a, b and the buffer kept.
ERRORS = [
    ("more hashes than buffers", lambda a, b, kept: ([a, b], [kept]), ValueError),
    ("more buffers than hashes", lambda a, b, kept: ([a], [kept, kept]), ValueError),
    ("an object twice", lambda a, b, kept: ([a, b, a], [kept, kept, kept]), ValueError),
    ("a message that ended inside a byte",
     lambda a, b, kept: ([a, ended_inside_a_byte(), b], [kept, b"", kept]), ValueError),
    ("not a vakhash object", lambda a, b, kept: ([a, "b"], [kept, kept]), TypeError),
    ("a str buffer", lambda a, b, kept: ([a, b], [kept, "text"]), TypeError),
    ("no buffer protocol", lambda a, b, kept: ([a, b], [kept, None]), TypeError),
    ("non-contiguous buffer",
     lambda a, b, kept: ([a, b], [kept, memoryview(b"abcdef")[::2]]), BufferError),
    ("hashes not iterable", lambda a, b, kept: (a, [kept]), TypeError),
    ("buffers not iterable", lambda a, b, kept: ([a], 5), TypeError),
]


@pytest.mark.parametrize("arguments, exception", [e[1:] for e in ERRORS],
                         ids=[e[0] for e in ERRORS])
def test_errors_change_nothing(arguments, exception):
    a, b = vakhash.vak1280_768(b"kept"), vakhash.vak1536_512(b"also kept")
    kept = bytearray(message(5000))  # large enough to run without the GIL
    hashes, buffers = arguments(a, b, kept)
    with pytest.raises(exception):
        vakhash.update_many(hashes, buffers)
    assert a.digest() == vakhash.vak1280_768(b"kept").digest()
    assert b.digest() == vakhash.vak1536_512(b"also kept").digest()
    kept.append(0)  # BufferError if an export were still held


def test_threads_sharing_objects_in_any_order():
    """Calls that share objects, given in opposite orders, with single updates
    and digests racing them: none waits for ever, none is lost or torn.  Every
    piece of an object is a run of one byte value, so the message does not
    depend on the order of the updates."""
    hashes = [vakhash.new(name) for name in sorted(ALGORITHMS)]
    sizes = [1, 3000, 70_000]
    rounds = 20
    total = [0] * len(hashes)
    lock = threading.Lock()

    def run(order, seed):
        for r in range(rounds):
            size = sizes[(seed + r) % len(sizes)]
            vakhash.update_many([hashes[i] for i in order], [b"\x5a" * size] * len(order))
            hashes[order[0]].update(b"\x5a" * size)
            hashes[order[-1]].copy().digest()
            with lock:
                for i in order:
                    total[i] += size
                total[order[0]] += size

    orders = [list(range(6)), list(range(5, -1, -1)), [1, 3, 5], [4, 2, 0, 3]]
    threads = [threading.Thread(target=run, args=(order, seed), daemon=True)
               for seed, order in enumerate(orders * 2)]
    for t in threads:
        t.start()
    for t in threads:
        t.join(timeout=30)
        assert not t.is_alive(), "update_many calls wait for each other"
    for h, n in zip(hashes, total):
        assert h.digest() == vakhash.new(h.name, b"\x5a" * n).digest(), h.name


def test_other_threads_run_while_it_hashes():
    hashes = [vakhash.new(name) for name in sorted(ALGORITHMS)]
    buffers = [message(1 << 20, seed=1)] * len(hashes)

    def hash_them():
        for _ in range(8):
            vakhash.update_many(hashes, buffers)

    assert runs_beside_other_threads(hash_them)
