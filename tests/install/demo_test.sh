#!/usr/bin/env bash
# The example modules show what examples/demo.expected says: each line of the
# demo list runs in khost, as scripts/demo.sh runs it, and the transcript
# (the command, stdout and stderr together, the exit status) must match the
# expected one exactly.  The runs happen in a fresh folder holding links to
# the built modules, so the data file the demo writes is its own.
#
# Usage: demo_test.sh KHOST EXAMPLES_BUILD_DIR DEMO_LIST EXPECTED
set -uo pipefail
khost=$(realpath -- "$1") built=$(realpath -- "$2") list=$(realpath -- "$3") expected=$(realpath -- "$4")

work=$(mktemp -d "${TMPDIR:-/tmp}/krt-demo-test.XXXXXX")
trap 'rm -rf -- "$work"' EXIT
for module in "$built"/*.so; do ln -s "$module" "$work/"; done
cd "$work" || exit 1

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
