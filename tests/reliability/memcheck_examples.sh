#!/usr/bin/env bash
# valgrind's memcheck over khost running every line of the demo lists and
# every example module the lists do not name: no invalid read or write,
# no use of an undefined value, no leak (definite or possible), in libkrt,
# the modules or the host.  Nothing is suppressed.
#
#   memcheck_examples.sh KHOST EXAMPLES_DIR DEMO_LIST...
#
# khost exits with 1 when the function raises an error (some demo lines
# do), so each run is judged by valgrind's error summary in its log, and
# valgrind also exits with 1 when it reports an error (--error-exitcode=1).
set -uo pipefail
khost=$1 examples=$2
shift 2
lists=()
for list in "$@"; do lists+=("$(realpath -- "$list")"); done
command -v valgrind >/dev/null || { echo "valgrind is not installed"; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/krt-memcheck-XXXXXX")
trap 'rm -rf "$work"' EXIT
# The modules by their file names in a directory of their own, where the
# demo's data files are written too.
for so in "$examples"/*.so; do ln -s "$so" "$work/"; done
cd "$work" || exit 1

runs=()
for list in "${lists[@]}"; do
  while read -r line; do
    [ -n "$line" ] && runs+=("$line")
  done < "$list"
done
# Modules the demo does not run, called without arguments.
for so in *.so; do
  grep -q "\b$so\b" "${lists[@]}" || runs+=("$so")
done

# One valgrind per run, as many at a time as there are processors.  The
# runs that write or read the demo's data file (keep, --list, load_back)
# depend on each other's order: they run one after the other, in the
# order of the list, as one job.  Each run's verdict is read from its log
# once all have ended.
memcheck() {  # LOG ARGS...: one run of khost
  local log=$1
  shift
  eval "valgrind --tool=memcheck --error-exitcode=1 --leak-check=full --track-origins=yes \
        --log-file=\"$log\" \"$khost\" $*" </dev/null >/dev/null 2>&1
}
is_data_run() { [[ $1 == *keep.so* || $1 == *load_back.so* || $1 == *--list* ]]; }
jobs=$(nproc 2>/dev/null || echo 2)
(
  n=0
  for line in "${runs[@]}"; do
    n=$((n + 1))
    if is_data_run "$line"; then memcheck "$work/memcheck-$n.log" "$line"; fi
  done
) &
n=0
for line in "${runs[@]}"; do
  n=$((n + 1))
  is_data_run "$line" && continue
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n; done
  memcheck "$work/memcheck-$n.log" "$line" &
done
wait

failed=0
n=0
for line in "${runs[@]}"; do
  n=$((n + 1))
  log="$work/memcheck-$n.log"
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
