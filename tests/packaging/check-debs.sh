#!/bin/sh
# SPDX-License-Identifier: MIT OR Apache-2.0
# check-debs.sh BUILD_DIR
#
# Checks the Debian packages that `cmake --workflow --preset deb` left in
# BUILD_DIR (configured with VAK_DEBIAN_PACKAGING and a /usr prefix):
#   - lintian reports no error and no warning on any of them;
#   - the runtime package is Multi-Arch: same, has no maintainer scripts and
#     a symbols file listing every export of its ten libraries;
#   - each package holds the files of its table row and has its dependencies;
#   - together they hold exactly what `cmake --install` of the build installs,
#     nothing outside /usr and no file twice;
#   - the tool extracted into a temporary root, with nothing else of the
#     build, loads its libraries from that root, gives the regression files'
#     digests of the empty message with every library it can run, and checks
#     a file it hashed (OK, then FAILED once the file changed);
#   - the OpenSSL provider, where the build has it, extracted alone, lies in
#     the directory `openssl version -m` names, needs only the C library and
#     gives the extracted tool's digests through `openssl dgst`;
#   - the Python package extracted alone imports in the system's Python it
#     was built for, with its metadata, and gives those digests too;
#   - find_package and pkg-config consumers build against the build's install
#     tree, with its multiarch library directory (tests/consumers).
set -eu
build=$(cd "$1" && pwd)
source=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/vak-debs.XXXXXX")
trap 'rm -rf "$work"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }
cache_value() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$build/CMakeCache.txt")
lib=$(cache_value CMAKE_INSTALL_LIBDIR)
arch=$(dpkg --print-architecture)
major=${version%%.*}
test "$(cache_value CMAKE_INSTALL_PREFIX)" = /usr || fail "the build's prefix is not /usr"

# package | files it must hold (shell patterns, below /usr) | Depends it must have
rows="libvak$major|$lib/libvak.so.$major $lib/libvak1280-plain.so.$major $lib/libvak1536-plain.so.$major share/doc/libvak$major/copyright share/doc/libvak$major/changelog.gz|libc6
libvak-dev|include/vak/hash.h include/vak/hash.hpp include/vak/vak.h share/man/man3/libvak.3.gz share/man/man3/vak_hash_bits.3.gz include/vak/version.h $lib/libvak.so $lib/libvak.a $lib/libvak1280-plain.so $lib/pkgconfig/vak.pc $lib/pkgconfig/vak1280-plain.pc $lib/cmake/Vak/VakConfig.cmake $lib/cmake/Vak/VakTargets.cmake share/doc/libvak-dev/copyright|libvak$major (= $version)
vaksum|bin/vaksum share/doc/vaksum/copyright|libc6"
provider=$(cache_value VAK_OPENSSL_PROVIDER)
if test "$provider" = ON; then
    rows="$rows
openssl-provider-vak|$lib/ossl-modules/vak.so share/man/man7/vak-provider.7.gz share/doc/openssl-provider-vak/copyright|libc6"
fi
if test "$(cache_value VAK_PYTHON_MODULE)" = ON; then
    rows="$rows
python3-vakhash|lib/python3/dist-packages/vakhash/__init__.py lib/python3/dist-packages/vakhash/__init__.pyi lib/python3/dist-packages/vakhash/py.typed share/doc/python3-vakhash/copyright|python3"
fi

echo "$rows" | while IFS='|' read -r package files depends; do
    deb=$build/${package}_${version}_$arch.deb
    test -f "$deb" || fail "no $deb"
    dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|' >"$work/$package.list"
    for f in $files; do
        grep -q "^/usr/$f\$" "$work/$package.list" || fail "$package lacks /usr/$f"
    done
    dpkg-deb -f "$deb" Depends | tr ',' '\n' | sed 's/^ *//' | grep -qxF "$depends" ||
        dpkg-deb -f "$deb" Depends | tr ',' '\n' | sed 's/^ *//; s/ (.*//' | grep -qxF "$depends" ||
        fail "$package: Depends '$(dpkg-deb -f "$deb" Depends)' lacks '$depends'"
done
debs=$(echo "$rows" | while IFS='|' read -r package rest; do echo "$build/${package}_${version}_$arch.deb"; done)

# lintian: no errors and no warnings.
# shellcheck disable=SC2086
lintian --fail-on error,warning --tag-display-limit 0 $debs >"$work/lintian.log" 2>&1 || {
    cat "$work/lintian.log"; fail "lintian reports errors or warnings"; }

# The runtime package: Multi-Arch: same, no maintainer scripts (the ldconfig
# trigger does their work), and a symbols file that lists every symbol each
# of its libraries exports, at this version.
runtime=$build/libvak${major}_${version}_$arch.deb
test "$(dpkg-deb -f "$runtime" Multi-Arch)" = same || fail "libvak$major is not Multi-Arch: same"
dpkg-deb -e "$runtime" "$work/control"
for script in preinst postinst prerm postrm; do
    test ! -e "$work/control/$script" || fail "libvak$major has a $script"
done
test -f "$work/control/symbols" || fail "libvak$major has no symbols file"
dpkg-deb -x "$runtime" "$work/runtime"
libraries=0
for so in "$work/runtime/usr/$lib"/lib*.so.*.*; do
    soname=$(readelf -d "$so" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
    nm -D --defined-only --format=posix "$so" | awk -v v="$version" '{print " " $1 "@Base " v}' |
        sort >"$work/exported"
    awk -v s="$soname libvak$major #MINVER#" '$0 == s {on = 1; next} /^[^ *]/ {on = 0} on && /^ /' \
        "$work/control/symbols" | sort >"$work/listed"
    test -s "$work/exported" && diff "$work/exported" "$work/listed" >"$work/diff" || {
        cat "$work/diff"; fail "symbols file: $soname differs from what it exports (<)"; }
    libraries=$((libraries + 1))
done
test "$libraries" = 10 || fail "libvak$major holds $libraries libraries, not libvak and the nine"

# Exactly what the build installs, each file in one package.
cat "$work"/*.list | grep -v '/$' | sort >"$work/packaged"
test -z "$(uniq -d "$work/packaged")" || fail "in two packages: $(uniq -d "$work/packaged")"
DESTDIR=$work/staged "$(cache_value CMAKE_COMMAND)" --install "$build" >/dev/null
# (manual pages are packed compressed)
(cd "$work/staged" && find . ! -type d | sed -E 's|^\.||; \|^/usr/share/man/|{/\.gz$/!s/$/.gz/}' | sort) \
    >"$work/installed"
diff "$work/installed" "$work/packaged" >"$work/diff" || {
    cat "$work/diff"; fail "installed files (<) and packaged files (>) differ"; }

# The tool from its package and the packages of ours it depends on, nothing
# else of the build.
root=$work/root
dpkg-deb -x "$build/vaksum_${version}_$arch.deb" "$root"
for deb in $debs; do
    package=$(dpkg-deb -f "$deb" Package)
    if dpkg-deb -f "$build/vaksum_${version}_$arch.deb" Depends | tr ',' '\n' |
            grep -qx " *$package (= $version)"; then
        dpkg-deb -x "$deb" "$root"
    fi
done
vaksum=$root/usr/bin/vaksum
# libvak and the C++ runtime are linked in: the C library (and its loader) is
# all the program loads.
others=$(readelf -d "$vaksum" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | grep -v -e '^libc\.so\.6$' -e '^ld-linux' || true)
test -z "$others" || fail "the extracted vaksum needs $others besides the C library"
used=$("$vaksum" -v </dev/null 2>&1 >/dev/null) || fail "extracted vaksum: $used"
case $used in *"$build"*) fail "the extracted vaksum uses the build tree: $used" ;; esac
# Every code path the tool lists (for a name it does not know) that this
# processor runs.
listed=$("$vaksum" --impl=? 2>&1 | sed -n 's/^Valid arguments are: auto, //p' | tr -d ,)
test -n "$listed" || fail "vaksum --impl=? lists no code path"
impls=""
for impl in $listed; do
    "$vaksum" --impl "$impl" </dev/null >/dev/null 2>&1 && impls="$impls $impl"
done
runs=0
for file in "$source"/tests/regression/vak*.txt; do
    algorithm=$(basename "$file" .txt)
    expected=$(sed -n 's/^0 //p' "$file")
    for impl in $impls; do
        actual=$("$vaksum" -a "$algorithm" --impl "$impl" </dev/null)
        test "$actual" = "$expected  -" || fail "$algorithm --impl $impl: '$actual', expected '$expected  -'"
        runs=$((runs + 1))
    done
done
printf 'packaged data\n' >"$work/data"
(cd "$work" && "$vaksum" -a vak1536-768 data >SUMS && "$vaksum" -a vak1536-768 -c SUMS >check.out) ||
    fail "vaksum -c of a file it hashed"
test "$(cat "$work/check.out")" = "data: OK" || fail "vaksum -c: $(cat "$work/check.out")"
printf 'changed\n' >>"$work/data"
if (cd "$work" && "$vaksum" -a vak1536-768 -c SUMS >check.out 2>/dev/null); then
    fail "vaksum -c passed a changed file"
fi
test "$(cat "$work/check.out")" = "data: FAILED" || fail "vaksum -c: $(cat "$work/check.out")"

# The OpenSSL provider from its package alone: in the module directory
# libcrypto searches (`openssl version -m`), needing the C library only, and
# giving the extracted tool's digests through `openssl dgst`.
if test "$provider" = ON && command -v openssl >/dev/null; then
    dpkg-deb -x "$build/openssl-provider-vak_${version}_$arch.deb" "$work/provider"
    modules=/usr/$lib/ossl-modules
    test "$(openssl version -m | sed -n 's/^MODULESDIR: "\(.*\)"$/\1/p')" = "$modules" ||
        fail "the provider is not in the module directory of openssl version -m: $(openssl version -m)"
    needed=$(readelf -d "$work/provider$modules/vak.so" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
    test "$needed" = libc.so.6 || fail "vak.so needs $needed"
    for algorithm in vak1280-512 vak1536-512; do
        expected=$(cd "$work" && "$vaksum" -a $algorithm data)
        actual=$(cd "$work" && openssl dgst -provider-path "$work/provider$modules" -provider vak -r -$algorithm data)
        test "$actual" = "${expected%% *} *data" || fail "openssl dgst -$algorithm: '$actual', vaksum: '$expected'"
    done
fi

# The Python package alone, in the Python it was built for.
pyruns=0
if test "$(cache_value VAK_PYTHON_MODULE)" = ON; then
    pyroot=$work/pyroot
    dpkg-deb -x "$build/python3-vakhash_${version}_$arch.deb" "$pyroot"
    python=$(cache_value Python3_EXECUTABLE)
    for file in "$source"/tests/regression/vak*.txt; do
        algorithm=$(basename "$file" .txt)
        expected=$(sed -n 's/^0 //p' "$file")
        actual=$(PYTHONPATH=$pyroot/usr/lib/python3/dist-packages "$python" -s -c '
import sys, importlib.metadata, vakhash
assert vakhash.__file__.startswith(sys.argv[2]), vakhash.__file__
assert importlib.metadata.version("vakhash") == vakhash.__version__ == sys.argv[3]
print(vakhash.new(sys.argv[1]).hexdigest())' "$algorithm" "$pyroot" "$version") ||
            fail "python3-vakhash does not import"
        test "$actual" = "$expected" || fail "python3-vakhash $algorithm: '$actual', expected '$expected'"
        pyruns=$((pyruns + 1))
    done
fi

# Consumers against the multiarch tree.
sh "$source/tests/consumers/run-consumers.sh" "$build" "$(cache_value CMAKE_COMMAND)" \
    "$(cache_value CMAKE_C_COMPILER)" "$(cache_value CMAKE_GENERATOR)" >"$work/consumers.log" 2>&1 || {
    cat "$work/consumers.log"; fail "consumers"; }
cat "$work/consumers.log"

echo "packages: $(echo "$debs" | wc -l) packages without lintian errors or warnings, symbols of $libraries libraries, contents as installed," \
    "extracted vaksum agreed in $runs runs and checked a file, extracted vakhash in $pyruns"
