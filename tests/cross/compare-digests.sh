#!/bin/sh
# SPDX-License-Identifier: MIT OR Apache-2.0
# compare-digests.sh VAKSUM_A VAKSUM_B
#
# Hashes the same inputs with two builds of vaksum (an x86-64 build and a
# cross build run under qemu-user, say) and fails when any digest differs:
# every algorithm, lengths around each block size and past the tool's 1 MiB
# read size, and bit lengths that end inside a byte.  Each argument may be a
# command with arguments, as "qemu-aarch64 -L /usr/aarch64-linux-gnu vaksum".
set -eu
a=$1 b=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/vak-compare.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

sizes="0 1 7 8 23 24 25 55 56 57 87 88 89 119 120 121 240 1000 65543 1048573 1048576 1048579 3145745"
for n in $sizes; do head -c "$n" /dev/urandom >"$work/m$n"; done
files=$(for n in $sizes; do printf '%s ' "$work/m$n"; done)

runs=0
for algorithm in vak1280-512 vak1280-768 vak1280-1024 vak1536-512 vak1536-768 vak1536-1024; do
    # shellcheck disable=SC2086
    { $a -a "$algorithm" $files >"$work/a.$algorithm" && $b -a "$algorithm" $files >"$work/b.$algorithm"; } ||
        fail "$algorithm: a tool failed"
    diff "$work/a.$algorithm" "$work/b.$algorithm" || fail "$algorithm: digests differ"
    test "$(wc -l <"$work/a.$algorithm")" -eq "$(echo $sizes | wc -w)" || fail "$algorithm: missing lines"
    for bits in 1 3 7 9 703 961 4093; do
        x=$($a -a "$algorithm" --bits "$bits" <"$work/m1000")
        y=$($b -a "$algorithm" --bits "$bits" <"$work/m1000")
        test -n "$x" && test "$x" = "$y" || fail "$algorithm --bits $bits: '$x' != '$y'"
    done
    runs=$((runs + $(echo $sizes | wc -w) + 7))
done
echo "digests: $runs digests agree between the two builds"
