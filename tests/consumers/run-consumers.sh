#!/bin/sh
# SPDX-License-Identifier: MIT OR Apache-2.0
# run-consumers.sh BUILD_DIR CMAKE C_COMPILER GENERATOR [C_FLAGS [LINK_FLAGS]]
#
# Installs the build into a temporary prefix, checks the installed tree, and
# builds and runs the two out-of-tree C consumers against it: find_package/
# (CMake package, one program per library) and pkg-config/ (a Makefile that
# knows only pkg-config), each with the libvak programs of libvak/ linked
# shared and static.  Their digests must equal those of the installed
# vaksum.  The tree follows the
# build's CMAKE_INSTALL_LIBDIR (lib, lib/x86_64-linux-gnu, ...), and every
# place that states the version (header, CMake package, pkg-config, SONAME,
# vaksum --version, vak_version()) must state the same one.  C_FLAGS and
# LINK_FLAGS are those of the build (its sanitizer options, say), which the
# consumers need to run against its libraries.
set -eu
build=$1 cmake=$2 cc=$3 generator=$4 cflags=${5:-} ldflags=${6:-}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/vak-consumers.XXXXXX")
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
message="The quick brown fox jumps over the lazy dog"

fail() { echo "FAIL: $*" >&2; exit 1; }
# Whether this processor runs a code path: libvak (in the installed tool) decides.
runs() { "$prefix/bin/vaksum" --impl "$1" </dev/null >/dev/null 2>&1; }

cache_value() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
lib=$(cache_value CMAKE_INSTALL_LIBDIR)
test -n "$lib" || fail "no CMAKE_INSTALL_LIBDIR in $build/CMakeCache.txt"

"$cmake" --install "$build" --prefix "$prefix" >"$work/install.log" || {
    cat "$work/install.log"; fail "cmake --install"; }

for f in include/vak/vak.h include/vak/vak_state_interface.h include/vak/version.h \
         "$lib/cmake/Vak/VakConfig.cmake" "$lib/cmake/Vak/VakConfigVersion.cmake" \
         "$lib/cmake/Vak/VakTargets.cmake" "$lib/libvak1280-plain.so" "$lib/libvak1280-plain.so.1" \
         "$lib/pkgconfig/vak1280-plain.pc" bin/vaksum share/man/man1/vaksum.1 \
         share/bash-completion/completions/vaksum \
         include/vak/hash.h include/vak/hash.hpp share/man/man3/libvak.3 share/man/man3/vak_hash_bits.3 "$lib/libvak.so" "$lib/libvak.so.1" "$lib/libvak.a" "$lib/pkgconfig/vak.pc"; do
    test -e "$prefix/$f" || fail "not installed: $f"
done
libdir=$(cd "$prefix/$lib" && pwd -P)

# One version everywhere.
version=$(sed -n 's/^#define VAK_VERSION_STRING "\(.*\)"$/\1/p' "$prefix/include/vak/version.h")
major=${version%%.*}
case $version in [0-9]*.[0-9]*.[0-9]*) ;; *) fail "version.h: VAK_VERSION_STRING '$version'" ;; esac
tool_version=$("$prefix/bin/vaksum" --version | head -1)
test "${tool_version##* }" = "$version" || fail "vaksum --version: '$tool_version', header $version"
grep -q "PACKAGE_VERSION \"$version\"" "$prefix/$lib/cmake/Vak/VakConfigVersion.cmake" ||
    fail "CMake package version is not $version"
for pc in "$prefix/$lib"/pkgconfig/*.pc; do
    grep -qx "Version: $version" "$pc" || fail "${pc##*/}: not Version: $version"
done
for so in "$prefix/$lib"/lib*.so; do
    soname=$(readelf -d "$so" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
    test "$soname" = "${so##*/}.$major" || fail "${so##*/}: SONAME '$soname', version $version"
done

# The installed tool carries libvak (linked statically) and needs no library.
used=$(printf '%s' "$message" | "$prefix/bin/vaksum" -v --impl plain 2>&1 >/dev/null)
case $used in
"vaksum: vak1280-512: implementation plain, batches plain"*) ;;
*) fail "installed vaksum: $used" ;;
esac
if readelf -d "$prefix/bin/vaksum" | grep -q 'NEEDED.*libvak'; then
    fail "installed vaksum needs a shared Vak library"
fi

# A component the installation lacks is named when find_package fails.
if "$cmake" -S "$here/unknown_component" -B "$work/unknown_component" -G "$generator" -DCMAKE_C_COMPILER="$cc" \
        -DCMAKE_PREFIX_PATH="$prefix" >"$work/unknown.log" 2>&1; then
    fail "find_package with an unknown component succeeded"
fi
grep -q 'no component vak1280-no-such-flavour in this installation' "$work/unknown.log" || {
    cat "$work/unknown.log"; fail "find_package does not name the unknown component"; }

# find_package: one program per installed library.
"$cmake" -S "$here/find_package" -B "$work/find_package" -G "$generator" \
    -DCMAKE_C_COMPILER="$cc" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_C_FLAGS="$cflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" \
    >"$work/configure.log" 2>&1 || { cat "$work/configure.log"; fail "find_package configure"; }
"$cmake" --build "$work/find_package" >"$work/build.log" 2>&1 || {
    cat "$work/build.log"; fail "find_package build"; }
count=0
for exe in "$work"/find_package/digest-vak*; do
    library=${exe##*/digest-}          # vak1280-kernel
    width=${library#vak}; width=${width%%-*}
    flavour=${library#vak"$width"-}
    runs "$flavour" || continue  # each library's code is libvak's path of the same name
    readelf -d "$exe" | grep -q "NEEDED.*\[lib$library\.so\.1\]" ||
        fail "$library: the program does not need the SONAME lib$library.so.1"
    for bits in 512 768 1024; do
        expected=$(printf '%s' "$message" | "$prefix/bin/vaksum" -a "vak$width-$bits" --impl "$flavour")
        actual=$(printf '%s' "$message" | "$exe" "$bits")
        test "$actual" = "$expected" || fail "$library $bits: '$actual' != vaksum '$expected'"
    done
    count=$((count + 1))
done
test "$count" -ge 1 || fail "no find_package consumer was built"

# libvak's programs: the streamed digest of every algorithm, shared and
# static; the static ones need no libvak at run time.  $1 is the build dir.
check_libvak() {
    dir=$1 how=$2
    readelf -d "$dir/stream-digest-shared" | grep -q 'NEEDED.*\[libvak\.so\.1\]' ||
        fail "$how: stream-digest-shared does not need libvak.so.1"
    ! readelf -d "$dir/stream-digest-static" | grep -q 'NEEDED.*libvak' ||
        fail "$how: stream-digest-static needs libvak at run time"
    for width in 1280 1536; do
        for bits in 512 768 1024; do
            expected=$(printf '%s' "$message" | "$prefix/bin/vaksum" -a "vak$width-$bits" --impl plain)
            for exe in "$dir/stream-digest-shared" "$dir/stream-digest-static"; do
                actual=$(printf '%s' "$message" | "$exe" "vak$width-$bits")
                test "$actual" = "$expected" ||
                    fail "$how: ${exe##*/} vak$width-$bits: '$actual' != vaksum '$expected'"
            done
        done
    done
}
check_libvak "$work/find_package" find_package
# Linked to libvak and to one of the nine libraries at once, both give
# their digest.
expected=$(printf '%s' "$message" | "$prefix/bin/vaksum" --impl plain | cut -d' ' -f1)
for exe in "$work/find_package/both-shared" "$work/find_package/both-static"; do
    test "$("$exe" "$message")" = "libvak $expected
vak1280-plain $expected" || fail "${exe##*/}: $("$exe" "$message")"
done

# pkg-config: a copy of the consumer, built with make.
PKG_CONFIG_PATH=$prefix/$lib/pkgconfig
export PKG_CONFIG_PATH
flags=$(pkg-config --cflags --libs vak1280-plain | sed "s/  */ /g; s/ $//")
test "$flags" = "-I$prefix/include -L$prefix/$lib -lvak1280-plain" ||
    fail "pkg-config --cflags --libs vak1280-plain: $flags"
cp -R "$here/pkg-config" "$work/pkg-config"
CFLAGS=$cflags LDFLAGS=$ldflags make -C "$work/pkg-config" CC="$cc" LIBVAK_PROGRAMS="$here/libvak" >"$work/make.log" 2>&1 || { cat "$work/make.log"; fail "make"; }
expected=$(printf '%s' "$message" | "$prefix/bin/vaksum" --impl plain)
actual=$("$work/pkg-config/state-digest" "$message")
test "$actual" = "$expected" || fail "pkg-config consumer: '$actual' != vaksum '$expected'"
flags=$(pkg-config --cflags --libs vak | sed "s/  */ /g; s/ $//")
test "$flags" = "-I$prefix/include -L$prefix/$lib -lvak" || fail "pkg-config --cflags --libs vak: $flags"
check_libvak "$work/pkg-config" pkg-config

echo "installed tree ($lib, version $version), $count find_package consumers, the pkg-config consumer" \
    "and libvak's programs (shared, static, beside vak1280-plain) agree with vaksum"
