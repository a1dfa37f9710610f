# SPDX-License-Identifier: MIT OR Apache-2.0
"""Many streams from Python: as many 1 MiB streams as the code path has lanes,
fed in pieces with one update() per object and piece, and with one
update_many() per piece, alternating in one process.

    python bench/streams.py [--mib 1] [--pieces 65536,1024] [--rounds 5] [ALGORITHM ...]

Prints, per algorithm and piece size, the median milliseconds of CPU time of
the thread for all the streams each way and their ratio.  The load of the
machine (os.getloadavg) is printed first and last: compare ratios taken in
one run, not figures across runs.  Pin it to one core with taskset -c N.
"""

import argparse
import os
import statistics
import time

import vakhash

# Streams side by side per code path, as libvak's lanes take them.
LANES = {"avx512": 8, "avx2": 4, "kernel": 4, "kernel-absorb": 4, "plain": 1}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--mib", type=int, default=1, help="MiB per stream")
    parser.add_argument("--pieces", default="65536,1024", help="piece sizes in bytes")
    parser.add_argument("--rounds", type=int, default=5, help="timed runs of each form")
    parser.add_argument("algorithms", nargs="*", default=["vak1280-512", "vak1536-512"])
    args = parser.parse_args()

    data = os.urandom(args.mib << 20)
    print(f"load {os.getloadavg()}; streams of {args.mib} MiB, median of {args.rounds} runs")
    print(f"{'algorithm':14} {'path':14} {'streams':>7} {'piece':>7} "
          f"{'update() ms':>12} {'update_many() ms':>17} {'ratio':>6}")
    for name in args.algorithms:
        path = vakhash.implementation(name)
        count = LANES.get(path, 1)
        for piece in (int(p) for p in args.pieces.split(",")):
            pieces = [memoryview(data)[i:i + piece] for i in range(0, len(data), piece)]

            def one_at_a_time():
                hashes = [vakhash.new(name) for _ in range(count)]
                for p in pieces:
                    for h in hashes:
                        h.update(p)
                return [h.digest() for h in hashes]

            def together():
                hashes = [vakhash.new(name) for _ in range(count)]
                for p in pieces:
                    vakhash.update_many(hashes, [p] * count)
                return [h.digest() for h in hashes]

            assert one_at_a_time() == together()
            times = {one_at_a_time: [], together: []}
            for round_ in range(args.rounds):
                for run in (one_at_a_time, together)[::1 if round_ % 2 == 0 else -1]:
                    start = time.thread_time()
                    run()
                    times[run].append(time.thread_time() - start)
            one, many = (statistics.median(times[run]) * 1e3 for run in (one_at_a_time, together))
            print(f"{name:14} {path:14} {count:7} {piece:7} {one:12.2f} {many:17.2f} "
                  f"{one / many:6.2f}", flush=True)
    print(f"load {os.getloadavg()}")


if __name__ == "__main__":
    main()
