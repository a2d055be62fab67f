#!/usr/bin/env bash
# Builds the library, the reference host, the compiler and the example
# modules, then runs each example in khost, showing its output: first from
# its KORVAN source (khost FILE.k compiles it with korvanc, into its cache,
# and runs it), then as the hand-written module beside it, which shows the
# same; last the runs of hand-written modules that make choices korvanc
# does not (INT32 records, arguments imported as scalars).
set -uo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh || exit 1
cmake --preset default >/dev/null || exit 1
cmake --build --preset default -j "$(nproc)" --target khost korvanc examples >/dev/null || exit 1
top=$PWD
khost=$top/build/default/host/khost

# Each line of a demo list is the argument list of one khost run, in the
# folder given; FILTER rewrites the lines first.
run_list() {
  local dir=$1 list=$2
  shift 2
  (cd "$dir" || exit 1
   while read -r line; do
     [ -z "$line" ] && continue
     echo "\$ khost $line"
     eval "\"$khost\" $line" </dev/null
     echo "(exit status $?)"
     echo
   done < <("$@" "$list"))
}
as_sources() { sed -E 's/(^|[[:space:]])([A-Za-z0-9_]+)\.so([[:space:]]|$)/\1\2.k\3/' "$1"; }

# The sources are linked into one folder, where the data file the demo
# writes is read back.
sources=$top/build/default/examples/korvan
mkdir -p "$sources"
ln -sf "$top"/examples/*/*.k "$sources/"
echo "==== KORVAN sources, compiled and run by khost (examples/*/*.k)"
echo
run_list "$sources" "$top/examples/demo.txt" as_sources
echo "==== The same examples as hand-written modules (examples/*/*.c)"
echo
run_list "$top/build/default/examples" "$top/examples/demo.txt" cat
echo "==== Hand-written modules that keep INT32 records and import scalars"
echo
run_list "$top/build/default/examples" "$top/examples/demo-c.txt" cat
