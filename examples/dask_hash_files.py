#!/usr/bin/env python3
# SPDX-License-Identifier: MIT OR Apache-2.0
"""Hashes files across a Dask cluster and prints vaksum's lines.

    dask_hash_files.py [-a ALGORITHM] [--scheduler ADDRESS] [--workers N]
                       [--partition-mib MIB] FILE...

The files are grouped into partitions of about --partition-mib MiB each (a
file larger than that is a partition of its own), and every worker hashes
its partitions with vakhash: a partition's files are read whole and hashed
in one vakhash.hash_many call into one buffer, side by side in the vector
lanes; a file of its own is read in pieces (vakhash.file_digest), so no
worker holds more than about a partition in memory.  The lines come out as
`vaksum -a ALGORITHM FILE...` prints them, in the order of the arguments; a
file that cannot be read gets a message on standard error, as vaksum's, and
the exit status 1, the others their lines.

Without --scheduler the files are hashed on a cluster started for the run on
this machine (a LocalCluster of --workers workers, threads of this process
with --threads-only).  With --scheduler tcp://HOST:8786 they are hashed on
that cluster (started with `dask scheduler` and `dask worker tcp://HOST:8786`
on each machine): every worker needs vakhash installed and must see the
files at the paths given, e.g. on a shared file system.

hash_rows() does the same for the rows of a dataset, any Dask bag of
bytes-like rows: it returns a bag of their digests, hashed with hash_many
per partition.
"""

import argparse
import sys

import vakhash

PARTITION_MIB = 64


def _shown_name(name):
    """vaksum's spelling of a file name in a digest line: a backslash,
    newline or carriage return escaped, the line then starting with a
    backslash."""
    if not any(c in name for c in "\\\n\r"):
        return "", name
    return "\\", name.replace("\\", "\\\\").replace("\n", "\\n").replace("\r", "\\r")


def _reported_name(name):
    """vaksum's spelling of a file name in a message: escaped only when it
    holds a newline."""
    return "".join(_shown_name(name)) if "\n" in name else name


def hash_partition(names, algorithm):
    """(digest line, None) or (None, error message) for each file of one
    partition, in order."""
    size = vakhash.new(algorithm).digest_size
    contents, digests, errors = [], {}, {}
    for i, name in enumerate(names):
        try:
            with open(name, "rb") as f:
                if len(names) == 1:
                    # A file of its own is read in pieces, whatever its size.
                    digests[i] = vakhash.file_digest(f, algorithm).digest()
                else:
                    contents.append((i, f.read()))
        except OSError as error:
            errors[i] = f"{_reported_name(name)}: {error.strerror or error}"
    out = bytearray(len(contents) * size)
    vakhash.hash_many(algorithm, [data for _, data in contents], out=out)
    for k, (i, _) in enumerate(contents):
        digests[i] = bytes(out[k * size:(k + 1) * size])
    lines = []
    for i, name in enumerate(names):
        if i in errors:
            lines.append((None, errors[i]))
        else:
            escape, shown = _shown_name(name)
            lines.append((f"{escape}{digests[i].hex()}  {shown}", None))
    return lines


def partitions(names, sizes, limit):
    """The names grouped, in order, into runs of at most limit bytes (sizes
    gives each file's size, None when unknown); a file of limit bytes or
    more, or of unknown size, is a run of its own."""
    runs, run, total = [], [], 0
    for name, size in zip(names, sizes):
        if size is None or size >= limit:
            runs += [run] if run else []
            runs.append([name])
            run, total = [], 0
            continue
        if run and total + size > limit:
            runs.append(run)
            run, total = [], 0
        run.append(name)
        total += size
    return runs + ([run] if run else [])


def hash_files(client, names, algorithm, partition_bytes=PARTITION_MIB << 20):
    """(digest line or None, error or None) for each of names, in order,
    hashed on the workers of client."""
    import os

    sizes = []
    for name in names:
        try:
            sizes.append(os.stat(name).st_size)
        except OSError:
            sizes.append(None)  # its worker reports it
    futures = client.map(hash_partition, partitions(names, sizes, partition_bytes),
                         algorithm=algorithm, pure=False)
    return [line for part in client.gather(futures) for line in part]


def hash_rows(rows, algorithm):
    """The digests of the rows of a Dask bag of bytes-like objects, as a bag
    of bytes in the same order: hash_many into one buffer per partition."""
    size = vakhash.new(algorithm).digest_size

    def digests(partition):
        partition = list(partition)
        out = bytearray(len(partition) * size)
        vakhash.hash_many(algorithm, partition, out=out)
        return [bytes(out[i:i + size]) for i in range(0, len(out), size)]

    return rows.map_partitions(digests)


def main(argv=None, out=sys.stdout, err=sys.stderr):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("-a", "--algorithm", default="vak1280-512",
                        help="a name of vakhash.algorithms_guaranteed (default vak1280-512)")
    parser.add_argument("--scheduler", help="address of a running Dask scheduler, "
                        "e.g. tcp://10.0.0.5:8786 (default: a local cluster for this run)")
    parser.add_argument("--workers", type=int, default=2, help="workers of the local cluster")
    parser.add_argument("--threads-only", action="store_true",
                        help="local workers as threads of this process, not processes")
    parser.add_argument("--partition-mib", type=float, default=PARTITION_MIB,
                        help="MiB of files hashed in one hash_many call")
    parser.add_argument("files", nargs="+")
    args = parser.parse_args(argv)
    if args.algorithm not in vakhash.algorithms_guaranteed:
        try:
            args.algorithm = vakhash.new(args.algorithm).name
        except ValueError:
            parser.error(f"unknown algorithm {args.algorithm!r}")

    from dask.distributed import Client, LocalCluster

    if args.scheduler:
        client, cluster = Client(args.scheduler), None
    else:
        cluster = LocalCluster(n_workers=args.workers, threads_per_worker=1,
                               processes=not args.threads_only, dashboard_address=None)
        client = Client(cluster)
    try:
        lines = hash_files(client, args.files, args.algorithm, int(args.partition_mib * 2**20))
    finally:
        client.close()
        if cluster is not None:
            cluster.close()
    status = 0
    for line, error in lines:
        if error is not None:
            out.flush()
            print(f"{parser.prog}: {error}", file=err)
            status = 1
        else:
            print(line, file=out)
    return status


if __name__ == "__main__":
    sys.exit(main())
