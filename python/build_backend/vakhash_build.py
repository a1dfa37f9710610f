# SPDX-License-Identifier: MIT OR Apache-2.0
"""Build backend of the vakhash package.

Builds the static libvak with CMake from the repository this folder sits in,
compiles the extension module against it and writes the wheel.  Uses the
standard library only, so pip can build the package in an isolated
environment with nothing to download:

    python3 -m venv venv && venv/bin/pip install ./python

It also writes a source distribution that builds the same wheel with no
repository around it (python3 -m build ./python):  the package folder with
the licence files at its top, and in its folder vak/ the repository's files
that configuring and building libvak reads (everything but the tests, the
tool, the benchmarks, the documents and the Python package).

Needs cmake and a C/C++ compiler (g++), and the Python headers (python3-dev).
Environment:
    CMAKE_BUILD_PARALLEL_LEVEL  compile jobs for libvak (default: one per CPU)
    CMAKE_GENERATOR             CMake generator (default: Ninja when installed)
    CC                          compiler for the extension module (default:
                                the one Python was built with, else cc)
"""

import base64
import hashlib
import os
import platform
import re
import shlex
import shutil
import subprocess
import sys
import sysconfig
import tempfile
import zipfile
from pathlib import Path

PACKAGE_DIR = Path(__file__).resolve().parent.parent  # python/, or the top of an sdist
# The folder of the repository's files in a source distribution.
SDIST_SOURCE = "vak"
# The repository, or its files in a source distribution.
SOURCE_DIR = (PACKAGE_DIR / SDIST_SOURCE if (PACKAGE_DIR / SDIST_SOURCE / "CMakeLists.txt").is_file()
              else PACKAGE_DIR.parent)
NAME = "vakhash"
SUMMARY = "The Vak hash with the hashlib interface, over libvak"
REQUIRES_PYTHON = ">=3.9"
LICENSE_EXPRESSION = "MIT OR Apache-2.0"
# At the top of the repository and of a source distribution; in the wheel
# below .dist-info/licenses/.
LICENSE_FILES = ("LICENSE-MIT", "LICENSE-APACHE")
AUTHOR = "The Vak hash developers"
AUTHOR_EMAIL = "vak-hash@example.org"
CLASSIFIERS = (
    "Development Status :: 5 - Production/Stable",
    "Intended Audience :: Developers",
    "Operating System :: POSIX :: Linux",
    "Programming Language :: C",
    "Programming Language :: Python :: 3",
    "Programming Language :: Python :: 3 :: Only",
    "Programming Language :: Python :: Implementation :: CPython",
    "Topic :: Security :: Cryptography",
    "Typing :: Typed",
)
# Top-level entries of the repository that building libvak does not read,
# left out of the source distribution; docs/ is left out but for docs/man/,
# which configuring reads.
SDIST_LEFT_OUT = {".ci", ".gitignore", "bench", "build", "docs", "python", "run-tests", "tests",
                  "tools"}
SDIST_KEPT = ("docs/man/",)
# The CMake target of the static libvak and the archive it writes.
LIBVAK_TARGET = "vak-static"
LIBVAK_ARCHIVE = "lib/libvak.a"
# Files of the package besides the extension module.
PACKAGE_FILES = ("__init__.py", "__init__.pyi", "py.typed")


def _version():
    text = (SOURCE_DIR / "CMakeLists.txt").read_text(encoding="utf-8")
    match = re.search(r"project\(\s*Vak\s+VERSION\s+([0-9.]+)", text)
    if not match:
        raise RuntimeError(f"no project version in {SOURCE_DIR / 'CMakeLists.txt'}")
    return match.group(1)


def _dist_info_name():
    return f"{NAME}-{_version()}.dist-info"


def _wheel_tag():
    if sys.implementation.name != "cpython":
        raise RuntimeError("vakhash builds for CPython only")
    abi = sysconfig.get_config_var("SOABI").split("-")[1]  # "311" or "311d"
    platform = sysconfig.get_platform().replace("-", "_").replace(".", "_")
    return f"cp{sys.version_info.major}{sys.version_info.minor}-cp{abi}-{platform}"


def _license_path(name):
    """A licence file: at the top of a source distribution, else at the top
    of the repository."""
    path = PACKAGE_DIR / name
    return path if path.is_file() else SOURCE_DIR / name


def _metadata():
    readme = (PACKAGE_DIR / "README.md").read_text(encoding="utf-8")
    return (
        "Metadata-Version: 2.4\n"
        f"Name: {NAME}\n"
        f"Version: {_version()}\n"
        f"Summary: {SUMMARY}\n"
        f"Author-email: {AUTHOR} <{AUTHOR_EMAIL}>\n"
        f"License-Expression: {LICENSE_EXPRESSION}\n"
        + "".join(f"License-File: {name}\n" for name in LICENSE_FILES)
        + "".join(f"Classifier: {c}\n" for c in CLASSIFIERS)
        + f"Requires-Python: {REQUIRES_PYTHON}\n"
        "Description-Content-Type: text/markdown\n"
        "\n" + readme
    )


def _wheel_file():
    return (
        "Wheel-Version: 1.0\n"
        "Generator: vakhash_build\n"
        "Root-Is-Purelib: false\n"
        f"Tag: {_wheel_tag()}\n"
    )


def _run(command, **kwargs):
    print("+", shlex.join(str(part) for part in command), flush=True)
    subprocess.run([str(part) for part in command], check=True, **kwargs)


def _build_libvak(build_dir):
    """Configures and builds only the static libvak; returns the archive."""
    if shutil.which("cmake") is None:
        raise RuntimeError("vakhash needs cmake to build libvak (Debian: apt-get install cmake g++)")
    configure = ["cmake", "-S", SOURCE_DIR, "-B", build_dir, "-DCMAKE_BUILD_TYPE=Release",
                 "-DVAK_BUILD_TESTS=OFF", "-DVAK_BUILD_TOOLS=OFF", "-DVAK_BUILD_BENCHMARKS=OFF"]
    if "CMAKE_GENERATOR" not in os.environ and shutil.which("ninja"):
        configure += ["-G", "Ninja"]
    _run(configure)
    build = ["cmake", "--build", build_dir, "--target", LIBVAK_TARGET]
    if "CMAKE_BUILD_PARALLEL_LEVEL" not in os.environ:
        build += ["--parallel", str(os.cpu_count() or 1)]
    _run(build)
    archive = Path(build_dir) / LIBVAK_ARCHIVE
    if not archive.is_file():
        raise RuntimeError(f"the libvak build did not write {archive}")
    return archive


def _compiler():
    if os.environ.get("CC"):
        return shlex.split(os.environ["CC"])
    configured = shlex.split(sysconfig.get_config_var("CC") or "")
    if configured and shutil.which(configured[0]):
        return configured
    return ["cc"]


def _build_extension(archive, out_dir):
    """Compiles the extension module into out_dir, libvak linked in."""
    paths = sysconfig.get_paths()
    module = out_dir / ("_vakhash" + sysconfig.get_config_var("EXT_SUFFIX"))
    # On x86-64 the module keeps the control-flow protection marking that
    # libvak's objects carry (CMakeLists.txt): every object linked must have it.
    cet = ["-fcf-protection=full"] if platform.machine() in ("x86_64", "AMD64") else []
    # libvak's symbols stay inside the module (--exclude-libs), so the module
    # exports only its init function and cannot clash with another libvak.
    # NDEBUG drops the asserts of Python's headers, and with them the source
    # path: the module is the same whichever folder it is built in.
    _run(_compiler() + cet + [
        "-O2", "-DNDEBUG", "-fPIC", "-shared", "-fvisibility=hidden", "-Wall", "-Wextra",
        "-I", paths["include"], "-I", paths["platinclude"], "-I", SOURCE_DIR / "include",
        PACKAGE_DIR / "src" / NAME / "_vakhash.c", archive,
        "-Wl,--exclude-libs,ALL", "-Wl,-z,relro,-z,now", "-o", module])
    return module


def _smoke_test(staging):
    """Imports the built package once, so a module that cannot load fails the build."""
    _run([sys.executable, "-c",
          "import sys; sys.path.insert(0, sys.argv[1]); import vakhash; "
          "vakhash.new('vak1280-512', b'abc').digest()", staging])


def _write_dist_info(directory):
    dist_info = Path(directory) / _dist_info_name()
    dist_info.mkdir(parents=True, exist_ok=True)
    (dist_info / "METADATA").write_text(_metadata(), encoding="utf-8")
    (dist_info / "WHEEL").write_text(_wheel_file(), encoding="utf-8")
    licenses = dist_info / "licenses"
    licenses.mkdir(exist_ok=True)
    for name in LICENSE_FILES:
        shutil.copyfile(_license_path(name), licenses / name)
    return dist_info


def _tracked_files(directory):
    """The files of directory (relative POSIX paths) that git tracks or would
    track; outside a git checkout every file but those below build/, .git/
    and __pycache__/."""
    if shutil.which("git") and (PACKAGE_DIR.parent / ".git").exists():
        listed = subprocess.run(["git", "-C", str(directory), "ls-files", "-z", "--cached",
                                 "--others", "--exclude-standard"],
                                check=True, capture_output=True).stdout
        names = sorted({n for n in listed.decode().split("\0") if n})
        return [n for n in names if (directory / n).is_file()]
    return sorted(p.relative_to(directory).as_posix() for p in directory.rglob("*")
                  if p.is_file() and not {"build", ".git", "__pycache__"} & set(
                      p.relative_to(directory).parts[:-1]))


def _package_files():
    """What the source distribution takes from the package folder: the build
    backend, pyproject.toml, the README and the package's sources."""
    return [path for path in _tracked_files(PACKAGE_DIR)
            if path in ("pyproject.toml", "README.md") or path.startswith(("build_backend/", "src/"))]


def _libvak_files():
    """The repository's files that configuring and building libvak reads."""
    return [path for path in _tracked_files(SOURCE_DIR)
            if path.split("/")[0] not in SDIST_LEFT_OUT or path.startswith(SDIST_KEPT)]


def _write_tar(path, base, files):
    """A gzipped tar of files ({relative path: bytes or a Path}) below base/,
    the same bytes for the same files (SOURCE_DATE_EPOCH dates them)."""
    import gzip
    import io
    import tarfile

    mtime = int(os.environ.get("SOURCE_DATE_EPOCH", 315532800))  # else 1980-01-01
    with open(path, "wb") as raw, \
            gzip.GzipFile(filename="", mode="wb", fileobj=raw, mtime=mtime) as zipped, \
            tarfile.open(fileobj=zipped, mode="w", format=tarfile.PAX_FORMAT) as tar:
        for name in sorted(files):
            content = files[name]
            data = content.read_bytes() if isinstance(content, Path) else content
            executable = isinstance(content, Path) and os.access(content, os.X_OK)
            info = tarfile.TarInfo(f"{base}/{name}")
            info.size, info.mtime = len(data), mtime
            info.mode = 0o755 if executable else 0o644
            info.uname = info.gname = ""
            tar.addfile(info, io.BytesIO(data))


def _record_line(name, data):
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
    return f"{name},sha256={digest},{len(data)}\n"


def _write_wheel(path, staging):
    """Zips the staged tree with its RECORD."""
    files = sorted(p for p in staging.rglob("*") if p.is_file())
    record_name = f"{_dist_info_name()}/RECORD"
    record = ""
    with zipfile.ZipFile(path, "w", compression=zipfile.ZIP_DEFLATED) as wheel:
        for file in files:
            name = file.relative_to(staging).as_posix()
            data = file.read_bytes()
            info = zipfile.ZipInfo(name, date_time=(1980, 1, 1, 0, 0, 0))
            info.external_attr = (0o755 if os.access(file, os.X_OK) else 0o644) << 16
            info.compress_type = zipfile.ZIP_DEFLATED
            wheel.writestr(info, data)
            record += _record_line(name, data)
        record += f"{record_name},,\n"
        info = zipfile.ZipInfo(record_name, date_time=(1980, 1, 1, 0, 0, 0))
        info.external_attr = 0o644 << 16
        info.compress_type = zipfile.ZIP_DEFLATED
        wheel.writestr(info, record)


# --- the hooks pip calls ------------------------------------------------------

def get_requires_for_build_wheel(config_settings=None):
    return []


def prepare_metadata_for_build_wheel(metadata_directory, config_settings=None):
    return _write_dist_info(metadata_directory).name


def build_wheel(wheel_directory, config_settings=None, metadata_directory=None):
    with tempfile.TemporaryDirectory(prefix="vakhash-build-") as tmp:
        tmp = Path(tmp)
        staging = tmp / "wheel"
        package = staging / NAME
        package.mkdir(parents=True)
        for name in PACKAGE_FILES:
            shutil.copy2(PACKAGE_DIR / "src" / NAME / name, package / name)
        _build_extension(_build_libvak(tmp / "cmake"), package)
        _smoke_test(staging)
        _write_dist_info(staging)
        wheel_name = f"{NAME}-{_version()}-{_wheel_tag()}.whl"
        _write_wheel(Path(wheel_directory) / wheel_name, staging)
    return wheel_name


def get_requires_for_build_sdist(config_settings=None):
    return []


def build_sdist(sdist_directory, config_settings=None):
    if SOURCE_DIR != PACKAGE_DIR.parent:
        raise RuntimeError("a source distribution is made from the repository, not from another one")
    base = f"{NAME}-{_version()}"
    files = {"PKG-INFO": _metadata().encode("utf-8")}
    for path in _package_files():
        files[path] = (PACKAGE_DIR / path).read_bytes()
    for name in LICENSE_FILES:
        files[name] = _license_path(name).read_bytes()
    for path in _libvak_files():
        files[f"{SDIST_SOURCE}/{path}"] = SOURCE_DIR / path
    name = f"{base}.tar.gz"
    _write_tar(Path(sdist_directory) / name, base, files)
    return name
