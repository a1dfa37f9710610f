# SPDX-License-Identifier: MIT OR Apache-2.0
"""Many threads on one shared object and on objects of their own."""

import threading
from concurrent.futures import ThreadPoolExecutor

import pytest

import vakhash
from cases import message

THREADS = 8
# Sizes on both sides of the size from which updates run without the GIL.
SIZES = [1, 100, 2047, 2048, 3001, 65536, 100_003]


@pytest.mark.parametrize("name", ["vak1280-512", "vak1536-1024"])
def test_shared_object_is_never_corrupted(name):
    # Every thread adds runs of one byte value, so the message is the same
    # whatever order the updates take; a lost, doubled or torn update changes
    # its length or contents and so the digest.
    h = vakhash.new(name)
    start = threading.Barrier(THREADS + 2)
    writers_done = threading.Event()

    def writer(seed):
        start.wait()
        for i in range(5):
            h.update(b"\x5a" * SIZES[(seed + i) % len(SIZES)])
        return 5

    def reader():
        # digest(), hexdigest() and copy() racing the writers.
        start.wait()
        seen = 0
        while not writers_done.is_set() or seen == 0:
            assert len(h.copy().digest()) == h.digest_size
            assert len(h.hexdigest()) == 2 * h.digest_size
            seen += 1
        return seen

    with ThreadPoolExecutor(THREADS + 2) as pool:
        readers = [pool.submit(reader) for _ in range(2)]
        writers = [pool.submit(writer, seed) for seed in range(THREADS)]
        for w in writers:
            w.result()
        writers_done.set()
        for r in readers:
            r.result()

    total = sum(SIZES[(seed + i) % len(SIZES)] for seed in range(THREADS) for i in range(5))
    assert h.digest() == vakhash.new(name, b"\x5a" * total).digest()


def test_separate_objects_in_threads_match_one_thread(algorithm):
    messages = [message(1000 + 40_000 * k, seed=k) for k in range(THREADS * 2)]

    def hash_in_pieces(data):
        h = vakhash.new(algorithm)
        for at in range(0, len(data), 7_001):
            h.update(data[at : at + 7_001])
        fork = h.copy()
        fork.update_bits(b"\xc0", 2)
        return h.digest(), fork.digest()

    expected = [hash_in_pieces(m) for m in messages]
    with ThreadPoolExecutor(THREADS) as pool:
        assert list(pool.map(hash_in_pieces, messages)) == expected
