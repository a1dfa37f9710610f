#!/bin/sh
# SPDX-License-Identifier: MIT OR Apache-2.0
# library-only-build.sh SOURCE_DIR CMAKE GENERATOR C_COMPILER CXX_COMPILER
#
# The build with VAK_BUILD_TESTS, VAK_BUILD_TOOLS and VAK_BUILD_BENCHMARKS
# off configures, builds and installs with GoogleTest, Google Benchmark,
# OpenSSL and Python hidden from CMake (a REQUIRED search for any of them
# would stop the configure), and installs the libraries, libvak with its
# headers and manual pages, and the CMake package, without the tool.
set -eu
source=$1 cmake=$2 generator=$3 cc=$4 cxx=$5
work=$(mktemp -d "${TMPDIR:-/tmp}/vak-library-only.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

"$cmake" -S "$source" -B "$work/build" -G "$generator" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_INSTALL_LIBDIR=lib \
    -DVAK_BUILD_TESTS=OFF -DVAK_BUILD_TOOLS=OFF -DVAK_BUILD_BENCHMARKS=OFF \
    -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON \
    -DCMAKE_DISABLE_FIND_PACKAGE_OpenSSL=ON -DCMAKE_DISABLE_FIND_PACKAGE_Python3=ON \
    -DCMAKE_DISABLE_FIND_PACKAGE_Python=ON -DCMAKE_DISABLE_FIND_PACKAGE_PythonInterp=ON \
    >"$work/configure.log" 2>&1 || { cat "$work/configure.log"; fail "configure"; }
"$cmake" --build "$work/build" -j 2 >"$work/build.log" 2>&1 || { cat "$work/build.log"; fail "build"; }
"$cmake" --install "$work/build" --prefix "$work/prefix" >"$work/install.log" 2>&1 || {
    cat "$work/install.log"; fail "install"; }
for f in lib/libvak.so.1 lib/libvak.a lib/libvak1280-plain.so.1 lib/libvak1536-plain.so.1 \
         include/vak/hash.h include/vak/hash.hpp include/vak/vak.h share/man/man3/libvak.3 \
         lib/cmake/Vak/VakConfig.cmake lib/pkgconfig/vak.pc; do
    test -e "$work/prefix/$f" || fail "not installed: $f"
done
test ! -e "$work/prefix/bin/vaksum" || fail "the tool was built and installed"
for name in vak-tests vak-bench vaksum; do
    test ! -e "$work/build/bin/$name" || fail "$name was built"
done
echo "library-only build: configured without GoogleTest, Google Benchmark, OpenSSL or Python;" \
    "$(find "$work/prefix" -type f | wc -l) files installed, no tool"
