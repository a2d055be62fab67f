#!/usr/bin/env bash
# Builds and runs every test (a Release build with g++).  With --sanitize:
# the same suites built with g++'s AddressSanitizer and
# UndefinedBehaviorSanitizer.  With --preset NAME: the same suites in the
# build of that CMake preset (clang-sanitize: clang with its sanitizers,
# which also builds the fuzz targets).
#
#   scripts/test.sh [--sanitize | --preset NAME]
set -euo pipefail
cd "$(dirname "$0")/.."
preset=default
case "${1:-}" in
  --sanitize) preset=sanitize ;;
  --preset) preset=${2:?"--preset needs a name (cmake --list-presets)"} ;;
  "") ;;
  *) echo "usage: scripts/test.sh [--sanitize | --preset NAME]" >&2; exit 2 ;;
esac
scripts/setup.sh
jobs=$(nproc)
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j "$jobs"
ctest --preset "$preset" -j "$jobs"
