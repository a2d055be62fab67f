#!/usr/bin/env bash
# Runs one program of the KORVAN corpus through khost and compares what it
# prints with the program's expected transcript.
#
# Usage: run_corpus.sh KHOST CORPUS_DIR NAME
#
# The corpus folder is copied into a fresh temporary folder, which becomes the
# current directory (the programs write their data files there and call the
# other programs beside them), and khost's compile cache goes to a fresh
# folder of its own (XDG_CACHE_HOME), so that every run compiles from the
# sources.  Each line of NAME.run is the argument list of one khost
# invocation, written for a shell (quoted literals); blank lines are skipped.
# The transcript holds, for each line, "$ khost LINE", everything the run
# printed (standard output and standard error together, stdin empty), and
# "(exit status N)" followed by a blank line; it must equal NAME.expected.
# Exit status: 0 when it does, 1 when it differs, 2 for a usage error, 77
# (a skip) when khost does not run .k files.
set -uo pipefail

if [ $# -ne 3 ]; then
  echo "usage: run_corpus.sh KHOST CORPUS_DIR NAME" >&2
  exit 2
fi
khost=$(realpath -- "$1") || exit 2
corpus=$(realpath -- "$2") || exit 2
name=$3
for needed in "$corpus/$name.k" "$corpus/$name.run" "$corpus/$name.expected"; do
  if [ ! -f "$needed" ]; then
    echo "run_corpus.sh: $needed is missing" >&2
    exit 2
  fi
done
if [ ! -x "$khost" ]; then
  echo "run_corpus.sh: $khost is not an executable" >&2
  exit 2
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/korvan-corpus.XXXXXX") || exit 2
trap 'rm -rf -- "$work"' EXIT
mkdir "$work/probe" || exit 2
transcript=$work/transcript

export XDG_CACHE_HOME=$work/cache
export LC_ALL=C

# A khost that does not compile .k files takes one for a module and cannot
# load it: the program is skipped (status 77), not failed.
printf 'function y = corpus_probe\ny = 1;\n' >"$work/probe/corpus_probe.k"
probe=$("$khost" "$work/probe/corpus_probe.k" </dev/null 2>&1)
probe_status=$?
if [ "$probe_status" -eq 2 ] && grep -q "cannot load module" <<<"$probe"; then
  echo "korvan.$name: skipped: this khost does not run .k files:"
  echo "$probe"
  exit 77
fi

# The runs happen twice, with korvanc's optimisations and without them
# (khost -O0), each in a fresh copy of the corpus and with a fresh cache:
# both must give the expected transcript, output and errors alike.
for mode in optimised -O0; do
  option=
  [ "$mode" = -O0 ] && option=-O0
  rm -rf -- "$work/corpus" "$work/cache" && mkdir "$work/corpus" "$work/cache" || exit 2
  cp -R -- "$corpus/." "$work/corpus/" || exit 2
  (cd "$work/corpus" || exit 2
   while IFS= read -r line || [ -n "$line" ]; do
     [ -z "$line" ] && continue
     echo "\$ khost $line"
     eval "\"\$khost\" $option $line" </dev/null 2>&1
     echo "(exit status $?)"
     echo
   done <"$corpus/$name.run") >"$transcript"

  if ! diff -u "$corpus/$name.expected" "$transcript"; then
    echo "FAIL: korvan.$name ($mode): khost's transcript differs from $name.expected (- expected, + shown)"
    exit 1
  fi
done
echo "korvan.$name: $(grep -c '^\$ khost ' "$transcript") runs as expected, optimised and -O0"
