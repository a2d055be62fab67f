#!/usr/bin/env bash
# The examples show what the expected transcript says: each line of the demo
# list runs in khost, as scripts/demo.sh runs it, and the transcript (the
# command, stdout and stderr together, the exit status) must match the
# expected one exactly.  The runs happen in a fresh folder holding links to
# the built modules and the KORVAN sources of each folder given, so the data
# file the demo writes is its own; khost's cache of compiled sources is a
# fresh one there too.
#
# With --korvan, every module NAME.so of the list runs from its source
# NAME.k instead (compiled by korvanc as khost finds it), against the same
# expected transcript, whose command lines name the sources the same way.
#
# Usage: demo_test.sh [--korvan] KHOST DEMO_LIST EXPECTED DIR...
set -uo pipefail
as_k=cat
if [ "${1:-}" = --korvan ]; then
  as_k=("sed" "-E" 's/(^|[[:space:]])([A-Za-z0-9_]+)\.so([[:space:]]|$)/\1\2.k\3/')
  shift
fi
khost=$(realpath -- "$1") list=$(realpath -- "$2") expected=$(realpath -- "$3")
shift 3

work=$(mktemp -d "${TMPDIR:-/tmp}/krt-demo-test.XXXXXX")
trap 'rm -rf -- "$work"' EXIT
for dir in "$@"; do
  for file in "$dir"/*.so "$dir"/*.k; do
    [ -e "$file" ] && ln -s "$(realpath -- "$file")" "$work/"
  done
done
cd "$work" || exit 1
export XDG_CACHE_HOME=$work/cache

# The demo list's lines are argument lists written for a shell (quoted
# literals), as scripts/demo.sh reads them.
while read -r line; do
  [ -z "$line" ] && continue
  echo "\$ khost $line"
  eval "\"$khost\" $line" </dev/null 2>&1
  echo "(exit status $?)"
  echo
done < <("${as_k[@]}" "$list") >transcript

# Only the command lines of the expected transcript name modules.
if [ "${as_k[0]}" = cat ]; then
  cp -- "$expected" expected
else
  sed -E '/^\$ khost /s/(^|[[:space:]])([A-Za-z0-9_]+)\.so([[:space:]]|$)/\1\2.k\3/' "$expected" >expected
fi
if ! diff -u expected transcript; then
  echo "FAIL: the demo's output differs from $expected (- expected, + shown)"
  exit 1
fi
echo "demo: $(grep -c '^\$ khost' transcript) runs as expected"
