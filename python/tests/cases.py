"""The algorithm table and the messages the tests use."""

import random

# name: (permutation width, digest bits, block size in bytes = (width - 64 - bits) / 8)
ALGORITHMS = {
    "vak1280-512": (1280, 512, 88),
    "vak1280-768": (1280, 768, 56),
    "vak1280-1024": (1280, 1024, 24),
    "vak1536-512": (1536, 512, 120),
    "vak1536-768": (1536, 768, 88),
    "vak1536-1024": (1536, 1024, 56),
}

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
