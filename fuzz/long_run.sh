#!/usr/bin/env bash
# A long fuzzing run that anyone can start, and the table of what it did.
#
#   fuzz/long_run.sh SECONDS [TARGET...]
#
# Builds the preset "fuzz" and runs the targets (all of them by default)
# for SECONDS each, as many at a time as there are processors (at most one
# per target; KRT_FUZZ_JOBS overrides), through fuzz/run.sh, which starts
# each from its committed seeds plus whatever earlier runs kept in
# build/fuzz/runs/TARGET/corpus.  Then prints, as a Markdown table, the
# figures libFuzzer reported for each target: time, executions, executions
# per second, edge and feature coverage at start and at the end, the corpus
# at the end, peak memory, and what was found.  The table goes to stdout
# and to build/fuzz/runs/long-run.md, with the date, the commit and the
# command.  The exit status is run.sh's: 1 when a target found something.
set -uo pipefail
cd "$(dirname "$0")/.."
if [ $# -lt 1 ] || ! [[ $1 =~ ^[0-9]+$ ]]; then
  echo "usage: fuzz/long_run.sh SECONDS [TARGET...]" >&2
  exit 2
fi
seconds=$1
shift
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  read -ra targets <<<"$(fuzz/run.sh --list)"
fi
jobs=${KRT_FUZZ_JOBS:-$(nproc)}
[ "$jobs" -gt ${#targets[@]} ] && jobs=${#targets[@]}

started=$(date -u '+%Y-%m-%d %H:%M UTC')
KRT_FUZZ_JOBS=$jobs fuzz/run.sh "$seconds" "${targets[@]}"
status=$?

runs=build/fuzz/runs
table=$runs/long-run.md
{
  echo "Run of $started, commit $(git rev-parse --short HEAD 2>/dev/null || echo unknown)$(git diff --quiet 2>/dev/null || echo ' (with local changes)'),"
  echo "$(nproc) processors, $jobs targets at a time:"
  echo
  echo '```sh'
  echo "KRT_FUZZ_JOBS=$jobs fuzz/long_run.sh $seconds ${targets[*]}"
  echo '```'
  echo
  echo "| target | time | executions | per second | edges at start → end | features at start → end | corpus at the end | peak memory | found |"
  echo "|---|---|---|---|---|---|---|---|---|"
  for t in "${targets[@]}"; do
    log=$runs/$t/log
    [ -f "$log" ] || continue
    execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
    rss=$(sed -n 's/^stat::peak_rss_mb: *//p' "$log")
    start=$(grep -m1 -o 'INITED cov: [0-9]* ft: [0-9]*' "$log")
    end=$(grep -o 'cov: [0-9]* ft: [0-9]* corp: [0-9]*/[0-9a-zA-Z]*' "$log" | tail -1)
    read -r _ _ c0 _ f0 <<<"$start"
    read -r _ c1 _ f1 _ corp <<<"$end"
    # The time the target ran: libFuzzer's own figure when it ran to the
    # end, else (it stopped at a finding) its executions at its rate.
    took=$(sed -n 's/^Done [0-9]* runs in \([0-9]*\) second.*/\1 s/p' "$log")
    if [ -z "$took" ] && [[ ${execs:-} =~ ^[0-9]+$ && ${rate:-} =~ ^[1-9][0-9]*$ ]]; then
      took="about $((execs / rate)) s"
    fi
    found="nothing"
    if [ "$(cat "$runs/$t/result" 2>/dev/null)" != ok ]; then
      found="$(cd "$runs/$t" && ls crash-* leak-* timeout-* oom-* 2>/dev/null | sed 's/-.*//' | sort | uniq -c |
        awk '{printf "%s%s %s", sep, $1, $2; sep=", "}')"
      [ -n "$found" ] || found="the target did not run"
    fi
    echo "| \`$t\` | ${took:-?} | ${execs:-?} | ${rate:-?} | ${c0:-?} → ${c1:-?} | ${f0:-?} → ${f1:-?} | ${corp:-?} | ${rss:-?} MB | $found |"
  done
} | tee "$table"
exit $status
