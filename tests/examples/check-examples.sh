#!/bin/sh
# SPDX-License-Identifier: MIT OR Apache-2.0
# check-examples.sh VAKSUM HASH_EXAMPLE HASH_STRING HASH_FILE HASH_FILE_CXX
#
# The programs of examples/ give vaksum's digests: the one-shot calls of a
# text, and the streamed file (read in several pieces, from a path and from
# standard input) with the default and a named algorithm; a name libvak
# does not know is refused with a message and exit status 2.
set -eu
vaksum=$1 example=$2 string=$3 file=$4 file_cxx=$5
work=$(mktemp -d "${TMPDIR:-/tmp}/vak-examples.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

text="The quick brown fox"
expected=$(printf '%s' "$text" | "$vaksum" | cut -d' ' -f1)
test "$("$example" "$text")" = "$expected  \"$text\"" || fail "vak-hash-example: $("$example" "$text")"
expected=$(printf '%s' "$text" | "$vaksum" -a vak1536-1024)
test "$("$string" "$text")" = "$expected" || fail "vak-hash-string: $("$string" "$text")"

# 200000 bytes: three reads of 64 KiB and a tail.
awk 'BEGIN { for (i = 0; i < 20000; i++) printf "%09d\n", i * 7919 }' >"$work/data"
runs=0
for program in "$file" "$file_cxx"; do
    name=${program##*/}
    for algorithm in "" vak1536-768; do
        expected=$("$vaksum" ${algorithm:+-a "$algorithm"} "$work/data")
        actual=$("$program" $algorithm "$work/data")
        test "$actual" = "$expected" || fail "$name $algorithm FILE: '$actual', vaksum '$expected'"
        expected=$("$vaksum" ${algorithm:+-a "$algorithm"} - <"$work/data")
        actual=$("$program" $algorithm - <"$work/data")
        test "$actual" = "$expected" || fail "$name $algorithm -: '$actual', vaksum '$expected'"
        runs=$((runs + 2))
    done
    status=0
    "$program" vak1280-500 "$work/data" >/dev/null 2>"$work/err" || status=$?
    test "$status" = 2 && grep -q 'vak1280-500' "$work/err" || fail "$name vak1280-500: exit $status, '$(cat "$work/err")'"
    status=0
    "$program" "$work/missing" >/dev/null 2>"$work/err" || status=$?
    test "$status" = 1 && test -s "$work/err" || fail "$name on a missing file: exit $status"
done
echo "examples: the one-shot programs and $runs streamed digests agree with vaksum"
