# SPDX-License-Identifier: MIT OR Apache-2.0
"""Many short messages from Python: hash_many into a list of bytes, hash_many
into one buffer (out=), and one object per message, alternating in one
process.

    python bench/many_small.py [--count 100000] [--size 64] [--rounds 7] [ALGORITHM ...]

Prints, per algorithm, the median nanoseconds per message of each form, from
wall time and from the CPU time of the thread, and the gain of out= over the
list.  The load of the machine (os.getloadavg) is printed first and last:
compare ratios taken in one run, not figures across runs.  Pin it to one core
with taskset -c N for steadier figures.
"""

import argparse
import os
import statistics
import time

import vakhash


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--count", type=int, default=100_000, help="messages")
    parser.add_argument("--size", type=int, default=64, help="bytes per message")
    parser.add_argument("--rounds", type=int, default=7, help="timed runs of each form")
    parser.add_argument("algorithms", nargs="*", default=["vak1280-512", "vak1536-512"])
    args = parser.parse_args()

    messages = [os.urandom(args.size) for _ in range(args.count)]
    print(f"load {os.getloadavg()}; {args.count} messages of {args.size} bytes, "
          f"median of {args.rounds} runs each")
    forms = ["objects", "hash_many list", "hash_many out="]
    print(f"{'algorithm':14} {'path':14}" + "".join(f" {f:>15}" for f in forms) +
          f" {'out=/list':>10} {'out=/objects':>13}   (ns per message, wall | thread CPU)")

    for name in args.algorithms:
        out = bytearray(args.count * vakhash.new(name).digest_size)

        def objects():
            return [vakhash.new(name, m).digest() for m in messages]

        def as_list():
            return vakhash.hash_many(name, messages)

        def into_buffer():
            vakhash.hash_many(name, messages, out=out)

        runs = [objects, as_list, into_buffer]
        clocks = (time.perf_counter, time.thread_time)
        times = {(run, clock): [] for run in runs for clock in clocks}
        for round_ in range(args.rounds):
            for run in runs[round_ % 3:] + runs[:round_ % 3]:
                start = [clock() for clock in clocks]
                run()
                for clock, begun in zip(clocks, start):
                    times[run, clock].append(clock() - begun)
        assert b"".join(as_list()) == bytes(out) == b"".join(objects())
        for clock, label in zip(clocks, ("wall", "CPU")):
            ns = [statistics.median(times[run, clock]) / args.count * 1e9 for run in runs]
            print(f"{name:14} {vakhash.implementation(name):14}" +
                  "".join(f" {v:15.1f}" for v in ns) +
                  f" {ns[1] / ns[2]:10.2f} {ns[0] / ns[2]:13.2f}   {label}", flush=True)
    print(f"load {os.getloadavg()}")


if __name__ == "__main__":
    main()
