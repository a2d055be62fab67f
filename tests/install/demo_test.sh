#!/usr/bin/env bash
# The examples show what the expected transcript says: each line of the demo
# list runs in khost, as scripts/demo.sh runs it, and the transcript (the
# command, stdout and stderr together, the exit status) must match the
# expected one exactly.  The runs happen in a fresh folder holding links to
# the built modules and the KORVAN sources of each folder given, so the data
# file the demo writes is its own; khost's cache of compiled sources is a
# fresh one there too.
#
# Usage: demo_test.sh KHOST DEMO_LIST EXPECTED DIR...
set -uo pipefail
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
done <"$list" >transcript

if ! diff -u "$expected" transcript; then
  echo "FAIL: the demo's output differs from $expected (- expected, + shown)"
  exit 1
fi
echo "demo: $(grep -c '^\$ khost' transcript) runs as expected"
