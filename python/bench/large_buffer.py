# SPDX-License-Identifier: MIT OR Apache-2.0
"""Hashing one large buffer from Python (vakhash) and from C (libvak's
vak_hash, called directly through ctypes), alternating in one process.

    python bench/large_buffer.py [--mib 1024] [--rounds 5] [--libvak PATH]

Prints, per algorithm, the median MB/s of both and their ratio, from wall
time and from the CPU time of the hashing thread (which a busy machine
disturbs less); the two must give the same digest.  The load of the machine
(os.getloadavg) is printed first and last: compare ratios taken in one run,
not figures across runs.
"""

import argparse
import ctypes
import os
import statistics
import time
from pathlib import Path

import vakhash

REPO = Path(__file__).resolve().parents[2]
# vak_algorithm values, in the order the header lists them.
ALGORITHMS = ["vak1280-512", "vak1280-768", "vak1280-1024",
              "vak1536-512", "vak1536-768", "vak1536-1024"]


def load_libvak(path):
    lib = ctypes.CDLL(str(path))
    lib.vak_hash.argtypes = [ctypes.c_int, ctypes.c_void_p, ctypes.c_size_t,
                             ctypes.c_char_p, ctypes.c_size_t]
    lib.vak_hash.restype = ctypes.c_int
    lib.vak_implementation.argtypes = [ctypes.c_int]
    lib.vak_implementation.restype = ctypes.c_char_p
    return lib


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--mib", type=int, default=1024, help="buffer size in MiB")
    parser.add_argument("--rounds", type=int, default=5, help="timed runs of each side")
    parser.add_argument("--libvak", type=Path, default=REPO / "build/release/lib/libvak.so")
    parser.add_argument("algorithms", nargs="*", default=ALGORITHMS)
    args = parser.parse_args()

    lib = load_libvak(args.libvak)
    # Real bytes on every page: untouched zero pages would read faster.
    buffer = bytearray(os.urandom(1 << 20)) * args.mib
    address = ctypes.addressof((ctypes.c_char * len(buffer)).from_buffer(buffer))
    print(f"load {os.getloadavg()}; {args.mib} MiB, median of {args.rounds} runs each")
    print(f"{'':29} {'wall time':^29} {'thread CPU time':^29}")
    print(f"{'algorithm':14} {'path':14}" + f" {'Python MB/s':>12} {'C MB/s':>9} {'ratio':>6}" * 2)

    for name in args.algorithms:
        alg = ALGORITHMS.index(name) + 1
        size = vakhash.new(name).digest_size
        out = ctypes.create_string_buffer(size)

        def from_python():
            h = vakhash.new(name)
            h.update(buffer)
            return h.digest()

        def from_c():
            assert lib.vak_hash(alg, address, len(buffer), out, size) == 0
            return out.raw

        clocks = (time.perf_counter, time.thread_time)
        times = {(run, clock): [] for run in (from_python, from_c) for clock in clocks}
        digests = set()
        for round_ in range(args.rounds):
            order = (from_python, from_c) if round_ % 2 == 0 else (from_c, from_python)
            for run in order:
                start = [clock() for clock in clocks]
                digests.add(run())
                for clock, begun in zip(clocks, start):
                    times[run, clock].append(clock() - begun)
        assert len(digests) == 1, f"{name}: Python and C digests differ"
        row = f"{name:14} {lib.vak_implementation(alg).decode():14}"
        for clock in clocks:
            py, c = (len(buffer) / statistics.median(times[run, clock]) / 1e6
                     for run in (from_python, from_c))
            row += f" {py:12.0f} {c:9.0f} {py / c:6.3f}"
        print(row, flush=True)
    print(f"load {os.getloadavg()}")


if __name__ == "__main__":
    main()
