#!/usr/bin/env bash
# The example modules at the edges of the int range, where a C conversion of
# a double or int arithmetic of their own would be undefined: a subscript
# far beyond the int range (pick), and one column more than a matrix of
# 2147483647 columns has (clip).  Each ends in the library's own error, with
# the exact text.  In the sanitizer build any undefined behaviour on the way
# (an out-of-range conversion, a signed overflow) halts khost instead, so
# the same cases show that none happens.
#
# Usage: examples_edges_test.sh KHOST EXAMPLES_BUILD_DIR
set -uo pipefail
khost=$(realpath -- "$1") examples=$(realpath -- "$2")
. "$(dirname "$0")/expect.sh"

work=$(mktemp -d "${TMPDIR:-/tmp}/krt-examples-edges.XXXXXX")
trap 'rm -rf -- "$work"' EXIT
cd "$work" || exit 1

# A data file holding v, a 0 x 2147483647 double matrix (the most columns a
# record counts; no elements): the file header, then the 56-byte header of
# the variable with no data.
{
  printf 'KVDF\r\n\032\n\001\000\000\000\001\000\000\000'
  printf 'v'; head -c 31 /dev/zero
  printf '\002\000\000\000\000\000\000\000\000\000\000\000\377\377\377\177'
  head -c 8 /dev/zero
} >wide.kdf

# v(k) with a double k: rounded and converted by the library, saturating,
# before the bounds check.
for case in 1e300:2147483647 Inf:2147483647 NaN:2147483647 2147483647.5:2147483647 -1e300:-Inf; do
  expect 1 "??? Runtime Error: Array bounds exceeded: 
    Reference to element (${case#*:}) in array of size 1x3, line 2
" "$khost" "$examples/pick.so" '[10 20 30]' "${case%%:*}"
done
expect 0 "ans =
   30

" "$khost" "$examples/pick.so" '[10 20 30]' 2.5
# v(:, end + 1) = 0 with end = 2147483647: column 2^31 is beyond every
# record, and the growth is refused.
expect 1 "??? Runtime Error: Out of memory, line 5
" "$khost" -n 2 "$examples/clip.so" @wide.kdf:v 4

[ "$status" -eq 0 ] && echo "examples at the edges of the int range: the library's errors, as expected"
exit "$status"
