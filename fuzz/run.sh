#!/usr/bin/env bash
# Builds the fuzz targets (CMake preset "fuzz") and runs each one, starting
# from its committed seed corpus.
#
#   fuzz/run.sh [SECONDS [TARGET...]]
#
# SECONDS per target (default 10); the targets default to all of them.
# KRT_FUZZ_JOBS=N runs N targets at a time (default 1: one after the other).
# KRT_FUZZ_PRESET=NAME takes the targets from the build of another preset
# that has them (clang-sanitize: the tests' build, unoptimised, as CI runs
# them); the default is "fuzz", optimised, for long runs.
# Each target works on a corpus of its own under build/PRESET/runs/TARGET/
# (the seeds are copied in; the committed corpus is never changed), writes
# its log beside it, and leaves what it finds there (crash-*, leak-*,
# timeout-*, oom-* files).  The exit status is 1 when any target found
# something or could not run.
#
# fuzz/run.sh --list prints the names of all the targets.
set -uo pipefail
cd "$(dirname "$0")/.."
all_targets=(import datafile colon indexing messages literal korvan korvan_c)
if [ "${1:-}" = --list ]; then
  echo "${all_targets[*]}"
  exit 0
fi
seconds=${1:-10}
[ $# -gt 0 ] && shift
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=("${all_targets[@]}")
jobs=${KRT_FUZZ_JOBS:-1}

preset=${KRT_FUZZ_PRESET:-fuzz}
cmake --preset "$preset" >/dev/null || exit 1
cmake --build --preset "$preset" -j "$(nproc)" || exit 1

runs=build/$preset/runs
run_one() {
  local t=$1 dir=$runs/$1
  mkdir -p "$dir/corpus"
  rm -f "$dir"/crash-* "$dir"/leak-* "$dir"/timeout-* "$dir"/oom-* "$dir"/slow-unit-*
  cp -n fuzz/corpus/"$t"/* "$dir/corpus/" 2>/dev/null
  # -timeout: a single input that runs this long is a finding (a hang);
  # -rss_limit_mb: so is one that makes the process this large.
  build/"$preset"/fuzz/fuzz_"$t" "$dir/corpus" -max_total_time="$seconds" -timeout=25 -rss_limit_mb=2048 \
    -artifact_prefix="$dir/" -print_final_stats=1 >"$dir/log" 2>&1
  local rc=$?
  local runs_done cov
  runs_done=$(sed -n 's/^stat::number_of_executed_units: *//p' "$dir/log")
  cov=$(grep -o 'cov: [0-9]* ft: [0-9]* corp: [0-9]*/[0-9a-zA-Z]*' "$dir/log" | tail -1)
  if [ $rc -eq 0 ] && ! ls "$dir"/crash-* "$dir"/leak-* "$dir"/timeout-* "$dir"/oom-* >/dev/null 2>&1; then
    echo "fuzz_$t: ${seconds}s, ${runs_done:-0} executions, $cov: nothing found"
    echo ok >"$dir/result"
  else
    echo "fuzz_$t: FOUND SOMETHING (exit $rc); the end of $dir/log:"
    tail -40 "$dir/log"
    echo found >"$dir/result"
  fi
}

for t in "${targets[@]}"; do
  rm -f "$runs/$t/result"
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n; done
  run_one "$t" &
done
wait
status=0
for t in "${targets[@]}"; do
  [ "$(cat "$runs/$t/result" 2>/dev/null)" = ok ] || status=1
done
exit $status
