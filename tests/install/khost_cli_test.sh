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

# Fixtures: a shared object without khFunction, a file that is no shared
# object, a data file written by a module, and a damaged copy of it.
printf 'int not_a_module(void);\nint not_a_module(void) { return 1; }\n' >nofunction.c
"$krt_module" nofunction.c >/dev/null 2>&1 || fail "krt-module nofunction.c"
echo "not a shared object" >text.so
"$khost" "$examples/keep.so" "'saved'" 3 >/dev/null 2>&1 || fail "keep.so did not write saved.kdf"
head -c 100 saved.kdf >cut.kdf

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
help=$("$khost" --help)
for shown in "Usage: khost" "-n NRESULTS" "@FILE.kdf:NAME" "--list" "krt-module" "Exit status"; do
  [[ $help == *"$shown"* ]] || fail "khost --help does not show '$shown'"
done

[ "$status" -eq 0 ] && echo "khost: every failure and the forms of the help as expected"
exit "$status"
