# SPDX-License-Identifier: MIT OR Apache-2.0
"""The algorithm table and the messages the tests use."""

import random

# name: (permutation width, digest bits, block size in bytes), the block
# being what the permutation holds besides the digest and 64 more bits.
ALGORITHMS = {f"vak{width}-{bits}": (width, bits, (width - 64 - bits) // 8)
              for width in (1280, 1536) for bits in (512, 768, 1024)}

# The nine C libraries by width; the plain ones run anywhere, the avx512 ones
# need AVX-512F and VL, the others AVX2.
LIBRARIES = {
    1280: ["vak1280-plain", "vak1280-avx2", "vak1280-kernel", "vak1280-kernel-absorb",
           "vak1280-avx512"],
    1536: ["vak1536-plain", "vak1536-avx2", "vak1536-kernel", "vak1536-avx512"],
}


def message(length, seed=0):
    """Reproducible pseudo-random bytes."""
    return random.Random(f"{length}/{seed}").randbytes(length)


def _has_flags(*flags):
    try:
        with open("/proc/cpuinfo", encoding="ascii", errors="replace") as cpuinfo:
            return any(line.startswith("flags") and all(f in line.split() for f in flags)
                       for line in cpuinfo)
    except OSError:
        return False


def runnable(library):
    """Whether this processor runs the C library of that name."""
    if library.endswith("-plain"):
        return True
    if library.endswith("-avx512"):
        return _has_flags("avx512f", "avx512vl")
    return _has_flags("avx2")
