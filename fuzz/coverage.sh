#!/usr/bin/env bash
# What the fuzz corpora reach: builds the fuzz targets with source-based
# coverage (CMake preset "fuzz-coverage", no sanitizers), runs each target
# once over every input of its corpus, and prints the line, function and
# branch coverage of the library and of the reference host.
#
#   fuzz/coverage.sh [TARGET...]
#
# The corpus of a target is build/fuzz/runs/TARGET/corpus when fuzz/run.sh
# has made one, otherwise its committed seeds.  The merged profile and an
# HTML report are left in build/fuzz-coverage/report/.
set -euo pipefail
cd "$(dirname "$0")/.."
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(import datafile colon indexing messages literal)

cmake --preset fuzz-coverage >/dev/null
cmake --build --preset fuzz-coverage -j "$(nproc)" >/dev/null

out=build/fuzz-coverage/report
rm -rf "$out"
mkdir -p "$out/raw"
objects=()
for t in "${targets[@]}"; do
  corpus=build/fuzz/runs/$t/corpus
  [ -d "$corpus" ] || corpus=fuzz/corpus/$t
  echo "fuzz_$t: $(find "$corpus" -type f | wc -l) inputs from $corpus"
  # -runs=0: every input of the corpus once, then stop.
  LLVM_PROFILE_FILE="$out/raw/$t-%p.profraw" \
    build/fuzz-coverage/fuzz/fuzz_"$t" "$corpus" -runs=0 >"$out/$t.log" 2>&1
  objects+=(-object "build/fuzz-coverage/fuzz/fuzz_$t")
done
llvm-profdata merge -sparse "$out"/raw/*.profraw -o "$out/merged.profdata"
# The host library is a shared object of its own.
objects+=(-object build/fuzz-coverage/host/libkhost.so)
# llvm-cov COMMAND FIRST-BINARY -object OTHER ... over the merged profile.
cov() { llvm-cov "$1" "${objects[@]:1}" -instr-profile="$out/merged.profdata" "${@:2}"; }
echo
echo "library (src/krt):"
cov report "$PWD/src/krt" | tail -1
echo "reference host (host):"
cov report "$PWD/host" | tail -1
cov show -format=html -output-dir="$out/html" "$PWD/src/krt" "$PWD/host"
echo "per file: $out/html/index.html"
