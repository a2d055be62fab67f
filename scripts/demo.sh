#!/usr/bin/env bash
# Builds the library, the reference host and the example modules, and runs
# each example in khost, showing its output.
set -uo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh || exit 1
cmake --preset default >/dev/null || exit 1
cmake --build --preset default -j "$(nproc)" --target khost examples >/dev/null || exit 1
khost=$PWD/build/default/host/khost
cd build/default/examples || exit 1
# Each line of the demo list is the argument list of one khost run.
while read -r line; do
  [ -z "$line" ] && continue
  echo "\$ khost $line"
  eval "\"$khost\" $line" </dev/null
  echo "(exit status $?)"
  echo
done < ../../../examples/demo.txt
