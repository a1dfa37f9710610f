# SPDX-License-Identifier: MIT OR Apache-2.0
"""What the wheel and the source distribution carry: the licence, the
metadata and, in the source distribution, what building libvak reads."""

import email
import importlib.metadata
import tarfile

import pytest

from conftest import REPO, load_module

LICENSE_FILES = ["LICENSE-MIT", "LICENSE-APACHE"]


@pytest.fixture(scope="module")
def backend():
    module = load_module("vakhash_build", REPO / "python" / "build_backend" / "vakhash_build.py")
    return module


def check_metadata(fields, readme):
    assert fields["Name"] == "vakhash"
    assert fields["License-Expression"] == "MIT OR Apache-2.0"
    assert fields.get_all("License-File") == LICENSE_FILES
    assert fields["Summary"] and fields["Requires-Python"] == ">=3.9"
    assert "Topic :: Security :: Cryptography" in fields.get_all("Classifier")
    assert not [c for c in fields.get_all("Classifier") if c.startswith("License ::")]
    assert fields["Description-Content-Type"] == "text/markdown"
    assert fields.get_payload() == readme


def test_installed_package_carries_its_licence_and_metadata():
    try:
        fields = importlib.metadata.metadata("vakhash")
    except importlib.metadata.PackageNotFoundError:
        pytest.skip("vakhash is not installed as a distribution (no .dist-info)")
    check_metadata(fields, (REPO / "python" / "README.md").read_text(encoding="utf-8"))
    files = {f.name: f for f in importlib.metadata.files("vakhash")
             if f.parent.name == "licenses"}
    assert sorted(files) == sorted(LICENSE_FILES)
    for name, file in files.items():
        assert file.read_text(encoding="utf-8") == (REPO / name).read_text(encoding="utf-8")


def test_source_distribution(backend, tmp_path):
    name = backend.build_sdist(str(tmp_path))
    with tarfile.open(tmp_path / name) as sdist:
        top = name[:-len(".tar.gz")]
        members = {m.name[len(top) + 1:]: m for m in sdist.getmembers()}
        assert all(m.name.startswith(top + "/") and m.isfile() for m in members.values())
        read = lambda path: sdist.extractfile(members[path]).read()  # noqa: E731
        # The package as pip builds it, the licence files at the top.
        package = ["pyproject.toml", "README.md", "build_backend/vakhash_build.py",
                   "src/vakhash/_vakhash.c", "src/vakhash/__init__.pyi"]
        for path in package:
            assert read(path) == (REPO / "python" / path).read_bytes(), path
        for path in LICENSE_FILES:
            assert read(path) == (REPO / path).read_bytes(), path
        check_metadata(email.message_from_bytes(read("PKG-INFO")),
                       (REPO / "python" / "README.md").read_text(encoding="utf-8"))
        # What configuring and building libvak reads, and not the rest.
        for path in ["CMakeLists.txt", "include/vak/hash.h", "libvak/CMakeLists.txt",
                     "cmake/VakLibrary.cmake", "docs/man/CMakeLists.txt", "asm/CMakeLists.txt"]:
            assert read("vak/" + path) == (REPO / path).read_bytes(), path
        for left_out in ("vak/tests/", "vak/tools/", "vak/bench/", "vak/python/",
                         "vak/docs/performance.md", "vak/run-tests"):
            assert not [m for m in members if m.startswith(left_out)], left_out
    # The same bytes when made again.
    again = tmp_path / "again"
    again.mkdir()
    backend.build_sdist(str(again))
    assert (again / name).read_bytes() == (tmp_path / name).read_bytes()
