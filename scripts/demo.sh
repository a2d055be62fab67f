#!/usr/bin/env bash
# Builds the library, the reference host and the example modules, and runs
# each example in khost, showing its output.
set -uo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh || exit 1
cmake --preset default >/dev/null || exit 1
cmake --build --preset default -j "$(nproc)" --target khost examples >/dev/null || exit 1
khost=build/default/host/khost
ex=build/default/examples
while read -r module args; do
  [ -z "$module" ] && continue
  echo "\$ khost $module $args"
  eval "$khost $ex/$module $args"
  echo "(exit status $?)"
  echo
done < examples/demo.txt
