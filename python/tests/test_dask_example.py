# SPDX-License-Identifier: MIT OR Apache-2.0
"""examples/dask_hash_files.py on a local cluster of two workers, against
vaksum."""

import io
import subprocess

import pytest

import vakhash
from cases import message
from conftest import REPO, load_module

pytest.importorskip("dask.distributed")


@pytest.fixture(scope="module")
def example():
    module = load_module("dask_hash_files", REPO / "examples" / "dask_hash_files.py")
    return module


@pytest.mark.parametrize("algorithm", ["vak1280-512", "vak1536-1024"])
def test_files_give_vaksums_lines_in_order(example, build_dir, tmp_path, algorithm):
    # Partitions of 4 KiB: small files share one, the 10 KB file is read in
    # pieces on its own; names vaksum escapes, an empty file and one missing.
    files = {"empty": 0, "one": 1, "a\\b": 100, "block": 3000, "large": 10_000,
             "after large": 900, "new\nline": 5, "last": 4000}
    names = []
    for i, (name, size) in enumerate(files.items()):
        (tmp_path / name).write_bytes(message(size, seed=i))
        names.append(name)
    names.insert(3, "missing")
    names.append("one")  # twice, as given

    out, err = io.StringIO(), io.StringIO()
    with pytest.MonkeyPatch.context() as patch:
        patch.chdir(tmp_path)
        status = example.main(["-a", algorithm, "--workers", "2", "--threads-only",
                               "--partition-mib", str(4 / 1024)] + names, out=out, err=err)
    vaksum = subprocess.run([str(build_dir / "bin" / "vaksum"), "-a", algorithm] + names,
                            cwd=tmp_path, capture_output=True, text=True)
    assert status == vaksum.returncode == 1
    assert out.getvalue() == vaksum.stdout
    assert len(vaksum.stdout.splitlines()) == len(names) - 1  # all but the missing file
    assert "missing: No such file or directory" in err.getvalue()


def test_partitions_keep_the_order_and_the_bound(example):
    names = list("abcdefg")
    sizes = [10, 50, 45, None, 5, 100, 0]
    # At most the limit together; unknown sizes and files of the limit alone.
    assert example.partitions(names, sizes, 60) == [["a", "b"], ["c"], ["d"], ["e"], ["f"],
                                                    ["g"]]
    assert example.partitions(names, sizes, 200) == [["a", "b", "c"], ["d"], ["e", "f", "g"]]
    assert example.partitions(names[:3], [1, 2, 3], 100) == [["a", "b", "c"]]


def test_rows_of_a_dataset(example):
    import dask.bag

    rows = [message(n, seed=n) for n in (0, 1, 63, 64, 65, 1000)] * 5
    bag = dask.bag.from_sequence(rows, npartitions=4)
    digests = example.hash_rows(bag, "vak1536-768").compute(scheduler="sync")
    assert digests == vakhash.hash_many("vak1536-768", rows)
