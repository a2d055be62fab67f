#!/usr/bin/env bash
# khost on the command line: every way a run can fail gives one clear
# message and its exit status (2 before the call: usage, module, argument or
# data file; 1 for the call's run-time error), and the successful forms the
# help shows work as it says.  Each case is compared exactly: stdout and
# stderr together, and the exit status.
#
# Usage: khost_cli_test.sh KHOST KRT_MODULE EXAMPLES_DIR
set -uo pipefail
khost=$(realpath -- "$1") krt_module=$(realpath -- "$2") examples=$(realpath -- "$3")
. "$(dirname "$0")/expect.sh"

work=$(mktemp -d "${TMPDIR:-/tmp}/krt-khost-cli.XXXXXX")
trap 'rm -rf -- "$work"' EXIT
cd "$work" || exit 1

# `expect_like STATUS PATTERN COMMAND...`: as expect, with the output
# matched against a shell pattern (for texts that carry a build's numbers).
expect_like() {
  local want_status=$1 pattern=$2
  shift 2
  local got got_status
  got=$("$@" 2>&1 </dev/null)
  got_status=$?
  if [ "$got_status" != "$want_status" ] || [[ $got != $pattern ]]; then
    fail "$(printf '%q ' "$@")"
    printf 'want (status %s): %s\ngot (status %s):  %s\n' "$want_status" "$pattern" "$got_status" "$got"
  fi
}

# Fixtures: a shared object without khFunction, a file that is no shared
# object, a data file written by a module, and a damaged copy of it; a
# module cut short, an empty one, a directory and a FIFO named like
# modules and data files.
printf 'int not_a_module(void);\nint not_a_module(void) { return 1; }\n' >nofunction.c
"$krt_module" nofunction.c >/dev/null 2>&1 || fail "krt-module nofunction.c"
echo "not a shared object" >text.so
"$khost" "$examples/keep.so" "'saved'" 3 >/dev/null 2>&1 || fail "keep.so did not write saved.kdf"
head -c 100 saved.kdf >cut.kdf
head -c 3000 "$examples/sine.so" >cut.so
: >empty.so
mkdir dir.so
mkfifo fifo.so fifo.kdf

# Modules of a few lines: one that puts a bogus address into its result
# slot, one that leaves a new global behind at every call, one that returns
# a copy of its double argument, one that returns its argument itself, and
# one that calls the host function named by its first argument with the
# others.
cat >bogus.c <<'EOF'
#include <stdint.h>
#include "kh.h"
void khFunction(int nlhs, kaArray **plhs, int nrhs, kaArray **prhs) {
    (void)nlhs; (void)nrhs; (void)prhs;
    plhs[0] = (kaArray *)(uintptr_t)0x10;
}
EOF
cat >grow.c <<'EOF'
#include <stdio.h>
#include "kh.h"
void khFunction(int nlhs, kaArray **plhs, int nrhs, kaArray **prhs) {
    static int calls;
    char name[16];
    kaArray *g = kaCreateDoubleMatrix(1, 1, 0);
    (void)nlhs; (void)plhs; (void)nrhs; (void)prhs;
    snprintf(name, sizeof name, "g%d", ++calls);
    kaSetName(g, name);
    khPutArray(g, "global");
}
EOF
cat >copy.c <<'EOF'
#include <string.h>
#include "kh.h"
void khFunction(int nlhs, kaArray **plhs, int nrhs, kaArray **prhs) {
    size_t count;
    (void)nlhs;
    if (nrhs != 1 || prhs[0]->type != 2) khErrMsgTxt("copy: one double matrix");
    count = (size_t)kaGetM(prhs[0]) * (size_t)kaGetN(prhs[0]);
    plhs[0] = kaCreateDoubleMatrix(kaGetM(prhs[0]), kaGetN(prhs[0]), 0);
    if (count > 0) memcpy(kaGetPr(plhs[0]), kaGetPr(prhs[0]), count * sizeof(double));
}
EOF
cat >same.c <<'EOF'
#include "kh.h"
void khFunction(int nlhs, kaArray **plhs, int nrhs, kaArray **prhs) {
    (void)nlhs;
    if (nrhs > 0) plhs[0] = prhs[0];
}
EOF
cat >call.c <<'EOF'
#include "kh.h"
void khFunction(int nlhs, kaArray **plhs, int nrhs, kaArray **prhs) {
    char name[16];
    if (nrhs < 1 || kaGetString(prhs[0], name, (int)sizeof name) != 0) khErrMsgTxt("call: a name first");
    khCallKORVAN(nlhs, plhs, nrhs - 1, prhs + 1, name);
}
EOF
for m in bogus grow copy same call; do
  "$krt_module" $m.c >/dev/null 2>&1 || fail "krt-module $m.c"
done

try='Try '\''khost --help'\''.'
sine=$examples/sine.so

# ---- Failures, one per line: status, exact output, arguments ----------------
expect 2 "khost: cannot load module 'missing.so': ./missing.so: cannot open shared object file: No such file or directory
" "$khost" missing.so
expect 2 "khost: cannot load module '': the path is empty
" "$khost" ''
expect 2 "khost: cannot load module 'text.so': ./text.so: file too short
" "$khost" text.so
expect 2 "khost: module 'nofunction.so' exports no khFunction: ./nofunction.so: undefined symbol: khFunction
" "$khost" nofunction.so
expect 2 "khost: malformed argument 1: missing ']'
" "$khost" "$sine" '[1 2'
expect 2 "khost: malformed argument 2: expected a number, found the end
" "$khost" "$sine" 1 '1+'
expect 2 "khost: malformed argument 1: unterminated string
" "$khost" "$sine" "'abc"
expect 2 "khost: malformed argument 1: expected @FILE:NAME
" "$khost" "$sine" @saved.kdf
expect 2 "khost: cannot read argument 1: data file 'saved.kdf' holds no variable named 'w'
" "$khost" "$sine" @saved.kdf:w
expect 2 "khost: cannot read argument 1: cannot open data file 'none.kdf': No such file or directory
" "$khost" "$sine" @none.kdf:v
expect 2 "khost: cannot read argument 1: data file 'cut.kdf' is corrupted: it ends inside the header of variable 2 (at byte 96 of 100)
" "$khost" "$sine" @cut.kdf:v
expect 2 "khost: cannot open data file 'none.kdf': No such file or directory
" "$khost" --list none.kdf
expect 2 "khost: data file 'cut.kdf' is corrupted: it ends inside the header of variable 2 (at byte 96 of 100)
" "$khost" --list cut.kdf
expect 2 "khost: --list takes one data file
$try
" "$khost" --list
expect 2 "khost: -n needs a result count from 0 to 1000
$try
" "$khost" -n 1001 "$sine"
expect 2 "khost: -n needs a result count from 0 to 1000
$try
" "$khost" -n
expect 2 "khost: unknown option '--bogus'
$try
" "$khost" --bogus "$sine"
expect 2 "khost: no module given
$try
" "$khost"
expect 1 "??? Runtime Error: Array bounds exceeded: 
    Reference to element (2) in array of size 1x1, line 2
" "$khost" "$examples/pick.so" '[1]' 2
expect 1 "??? Runtime Error: Integral valued argument required., line 1
" "$khost" "$examples/toint.so" 1 2.5
expect 1 "??? Runtime Error: Can't open file none.kdf, line 2
" "$khost" "$examples/load_back.so" "'none'"

# Files that cannot be modules are refused before the loader sees them; a
# FIFO or another file that is not a regular file is refused at once, never
# waited on (timeout turns a wait into a failure).
expect_like 2 "khost: cannot load module 'cut.so': ./cut.so: truncated: a segment (* bytes at byte *) runs past the end of the file (3000 bytes)" "$khost" cut.so
expect 2 "khost: cannot load module 'empty.so': ./empty.so: file too short
" "$khost" empty.so
expect 2 "khost: cannot load module 'dir.so': ./dir.so: not a regular file
" "$khost" dir.so
expect 2 "khost: cannot load module 'fifo.so': ./fifo.so: not a regular file
" timeout 10 "$khost" fifo.so
expect 2 "khost: cannot open data file 'fifo.kdf': it is not a regular file
" timeout 10 "$khost" --list fifo.kdf
expect 2 "khost: cannot read argument 1: cannot open data file 'fifo.kdf': it is not a regular file
" timeout 10 "$khost" "$sine" @fifo.kdf:v
expect 2 "khost: cannot open data file '/dev/zero': it is not a regular file
" "$khost" --list /dev/zero
expect 1 "??? Runtime Error: Can't open file fifo.kdf, line 2
" timeout 10 "$khost" "$examples/load_back.so" "'fifo.kdf'"
expect 1 "??? Runtime Error: Can't open file fifo.kdf, line 4
" timeout 10 "$khost" "$examples/keep.so" "'fifo.kdf'" 3
[ -p fifo.kdf ] || fail "the FIFO was replaced"

# A result slot holding what is no host array is a fault: never shown.
expect 2 "khost: fault: result 0 of the call (0x10) is not a host array
" "$khost" ./bogus.so

# Malformed literals of the named forms.
expect 2 "khost: malformed argument 1: int32: element 1 (2.5) is not a whole number
" "$khost" "$sine" 'int32(2.5)'
expect 2 "khost: malformed argument 2: zeros: 5000 x 5000 is too large for an argument (at most 16777216 elements)
" "$khost" "$sine" 1 'zeros(5000)'
expect 2 "khost: --repeat needs a call count from 1 to 1000000
$try
" "$khost" --repeat 0 "$sine" 1
expect 2 "khost: --repeat needs a call count from 1 to 1000000
$try
" "$khost" --repeat

# ---- The forms the help shows ------------------------------------------------
expect 0 "ans =
    0.8415   -0.7568    0.4121

" "$khost" "$sine" @saved.kdf:v
expect 0 "ans =
   0.0000   0.5000   1.0000

ans =
   0   1   1

" "$khost" -n 2 "$examples/steps.so" 0 1 3
expect 0 "Variables in saved.kdf:
  Name   Class   Size  Logical  Complex
  v      double  1x3   no       no
  label  char    1x7   no       no
  n      double  1x1   no       no

v =
   1   4   9

label =
squares

n =
   3
" "$khost" --list saved.kdf
expect 0 "ans =
   Empty matrix: 1-by-0

" "$khost" "$sine" 'zeros(1, 0)'
expect 0 "ans =
   3

ans =
   7

" "$khost" -n 2 "$examples/toint.so" 2.5 'int32(7)'

# ---- --repeat and --stats --------------------------------------------------------
# Each call shown as a single run shows it; the counts after each call equal
# for a module that leaks nothing, also when every call fails; growing for
# one that leaves a global behind at every call.
expect 0 "call 1 of this module
call 2 of this module
call 3 of this module
" "$khost" --repeat 3 "$examples/counter.so"
sine_stats="ans =
   0.8415   0.9093

khost: stats: call %d: call-scoped blocks 0, owned blocks 1, host arrays 1
"
# shellcheck disable=SC2059
expect 0 "$(printf "$sine_stats" 1)
$(printf "$sine_stats" 2)
$(printf "$sine_stats" 3)
" "$khost" --repeat=3 --stats "$sine" '[1 2]'
pick_stats="??? Runtime Error: Array bounds exceeded: 
    Reference to element (2) in array of size 1x1, line 2
khost: stats: call %d: call-scoped blocks 0, owned blocks 2, host arrays 2
"
# shellcheck disable=SC2059
expect 1 "$(printf "$pick_stats" 1)
$(printf "$pick_stats" 2)
" "$khost" --stats --repeat 2 "$examples/pick.so" '[1]' 2
expect 0 "khost: stats: call 1: call-scoped blocks 0, owned blocks 1, host arrays 1
khost: stats: call 2: call-scoped blocks 0, owned blocks 2, host arrays 2
khost: stats: call 3: call-scoped blocks 0, owned blocks 3, host arrays 3
" "$khost" -n 0 --repeat 3 --stats ./grow.so
expect 2 "khost: fault: result 0 of the call (0x10) is not a host array
khost: fault: result 0 of the call (0x10) is not a host array
" "$khost" --repeat 2 ./bogus.so
# An argument handed back as the result is still the next call's argument.
expect 0 "ans =
   1   2

ans =
   1   2

" "$khost" --repeat 2 ./same.so '[1 2]'

# ---- Memory that runs out ----------------------------------------------------------
# Under a limit on the address space: a variable of 800 MB read for an
# argument (outside any call), a result of 80 MB that the display cannot
# show (outside any call, after it), and the same value shown by disp inside
# a call all end in "??? Out of memory" with status 1.  The data files are
# sparse: a header, then a hole.  Skipped where khost cannot run under such
# a limit at all (the sanitizers reserve far more address space).
big_kdf() {  # FILE ROWS COLS
  local bytes=$(($2 * $3 * 8)) hex
  {
    printf 'KVDF\r\n\032\n\001\000\000\000\001\000\000\000'
    printf 'x'; head -c 31 /dev/zero
    printf '\002\000\000\000\000\000\000\000'
    for v in "$2" "$3"; do
      hex=$(printf '%08x' "$v")
      printf "\\x${hex:6:2}\\x${hex:4:2}\\x${hex:2:2}\\x${hex:0:2}"
    done
    hex=$(printf '%016x' "$bytes")
    printf "\\x${hex:14:2}\\x${hex:12:2}\\x${hex:10:2}\\x${hex:8:2}\\x${hex:6:2}\\x${hex:4:2}\\x${hex:2:2}\\x${hex:0:2}"
  } >"$1"
  truncate -s $((72 + bytes)) "$1"
}
limit_kb=300000
if { (ulimit -v $limit_kb && "$khost" "$sine" 1); } >/dev/null 2>&1; then
  big_kdf huge.kdf 100000 1000
  big_kdf mid.kdf 10000 1000
  expect 1 "??? Out of memory
" bash -c "ulimit -v $limit_kb && exec \"\$@\"" - "$khost" ./copy.so @huge.kdf:x
  expect 1 "??? Out of memory
" bash -c "ulimit -v $limit_kb && exec \"\$@\"" - "$khost" ./copy.so @mid.kdf:x
  expect 1 "??? Out of memory
" bash -c "ulimit -v $limit_kb && exec \"\$@\"" - "$khost" -n 0 ./call.so "'disp'" @mid.kdf:x
else
  echo "note: khost does not run with its address space limited to $limit_kb kB; the memory cases are skipped"
fi

help=$("$khost" --help)
for shown in "Usage: khost" "-n NRESULTS" "--repeat N" "--stats" "khost: stats: call K" "zeros(1, 0)" "int32(5)" \
             "logical(" "@FILE.kdf:NAME" "--list" "krt-module" "Exit status" "khost: fault"; do
  [[ $help == *"$shown"* ]] || fail "khost --help does not show '$shown'"
done

[ "$status" -eq 0 ] && echo "khost: every failure and the forms of the help as expected"
exit "$status"
