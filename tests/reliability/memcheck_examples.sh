#!/usr/bin/env bash
# valgrind's memcheck over khost running every line of the demo list and
# every example module the list does not name: no invalid read or write,
# no use of an undefined value, no leak (definite or possible), in libkrt,
# the modules or the host.  Nothing is suppressed.
#
#   memcheck_examples.sh KHOST EXAMPLES_DIR DEMO_LIST
#
# khost exits with 1 when the function raises an error (some demo lines
# do), so each run is judged by valgrind's error summary in its log, and
# valgrind also exits with 1 when it reports an error (--error-exitcode=1).
set -uo pipefail
khost=$1 examples=$2 demo=$3
command -v valgrind >/dev/null || { echo "valgrind is not installed"; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/krt-memcheck-XXXXXX")
trap 'rm -rf "$work"' EXIT
# The modules by their file names in a directory of their own, where the
# demo's data files are written too.
for so in "$examples"/*.so; do ln -s "$so" "$work/"; done
cd "$work" || exit 1

runs=()
while read -r line; do
  [ -n "$line" ] && runs+=("$line")
done < "$demo"
# Modules the demo does not run, called without arguments.
for so in *.so; do
  grep -q "\b$so\b" "$demo" || runs+=("$so")
done

failed=0
n=0
for line in "${runs[@]}"; do
  n=$((n + 1))
  log="$work/memcheck-$n.log"
  eval "valgrind --tool=memcheck --error-exitcode=1 --leak-check=full --track-origins=yes \
        --log-file=\"$log\" \"$khost\" $line" </dev/null >/dev/null 2>&1
  if grep -q "ERROR SUMMARY: 0 errors" "$log"; then
    echo "ok    khost $line"
  else
    echo "FAIL  khost $line"
    cat "$log"
    failed=1
  fi
done
echo "memcheck: ${#runs[@]} runs of khost, $([ $failed -eq 0 ] && echo "no error" || echo "errors above")"
exit $failed
