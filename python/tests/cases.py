# SPDX-License-Identifier: MIT OR Apache-2.0
"""The algorithm table and the messages the tests use."""

import random

# name: (permutation width, digest bits, block size in bytes), the block
# being what the permutation holds besides the digest and 64 more bits.
ALGORITHMS = {f"vak{width}-{bits}": (width, bits, (width - 64 - bits) // 8)
              for width in (1280, 1536) for bits in (512, 768, 1024)}

# The C libraries of each width; all but the plain ones need AVX2.
LIBRARIES = {
    1280: ["vak1280-plain", "vak1280-avx2", "vak1280-kernel", "vak1280-kernel-absorb"],
    1536: ["vak1536-plain", "vak1536-avx2", "vak1536-kernel"],
}


def message(length, seed=0):
    """Reproducible pseudo-random bytes."""
    return random.Random(f"{length}/{seed}").randbytes(length)


def has_avx2():
    try:
        with open("/proc/cpuinfo", encoding="ascii", errors="replace") as cpuinfo:
            return any(line.startswith("flags") and " avx2" in line for line in cpuinfo)
    except OSError:
        return False
