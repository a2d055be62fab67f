#!/usr/bin/env bash
# Static checks (clang-tidy, with the checks in .clang-tidy) over the
# library and the reference host.  Outside CI: a full run takes a few
# minutes.  Uses the compile commands of the plain build (configured here
# when it is missing); the exit status is 1 when a check reports anything.
#
#   scripts/tidy.sh [-j N]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=$(nproc)
[ "${1:-}" = -j ] && jobs=$2
scripts/setup.sh clang-tidy
[ -f build/default/compile_commands.json ] || cmake --preset default >/dev/null
out=$(mktemp)
trap 'rm -f "$out"' EXIT
run-clang-tidy -p build/default -j "$jobs" -quiet "^$root/(src/krt|host)/.*\.cpp$" >"$out" 2>&1 || true
if grep -E "(warning|error):" "$out"; then
  echo "clang-tidy: findings above"
  exit 1
fi
echo "clang-tidy: $(grep -c '^clang-tidy' "$out" || true) files, nothing found"
