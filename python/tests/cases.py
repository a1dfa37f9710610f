# SPDX-License-Identifier: MIT OR Apache-2.0
"""The algorithm table and the messages the tests use."""

import random
import threading
import time

# name: (permutation width, digest bits, block size in bytes), the block
# being what the permutation holds besides the digest and 64 more bits.
ALGORITHMS = {f"vak{width}-{bits}": (width, bits, (width - 64 - bits) // 8)
              for width in (1280, 1536) for bits in (512, 768, 1024)}


def message(length, seed=0):
    """Reproducible pseudo-random bytes."""
    return random.Random(f"{length}/{seed}").randbytes(length)


def runs_beside_other_threads(work):
    """Whether this thread runs while work() runs in another one, i.e. work
    releases the GIL."""
    inside = []

    def timed():
        start = time.perf_counter()
        work()
        inside.append((start, time.perf_counter()))

    ticks = []
    worker = threading.Thread(target=timed)
    worker.start()
    while worker.is_alive():
        ticks.append(time.perf_counter())
        time.sleep(0.0005)
    worker.join()
    (start, end), = inside
    return any(start < t < end for t in ticks)
