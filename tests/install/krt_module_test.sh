#!/usr/bin/env bash
# krt-module of the build tree: the compiler it runs gets exactly the
# argument vector it should (flags, sources, output, link flags; nothing
# split or interpreted by a shell), usage errors are refused, the compiler's
# failure is the tool's, and a module it builds runs in khost as the one the
# build made.
#
# Usage: krt_module_test.sh KRT_MODULE KHOST SOURCE_DIR LIB_DIR EXAMPLES_DIR C_COMPILER
set -uo pipefail
tool=$(realpath -- "$1") khost=$(realpath -- "$2") source_dir=$3 lib_dir=$4 examples=$(realpath -- "$5") cc=$6
. "$(dirname "$0")/expect.sh"

work=$(mktemp -d "${TMPDIR:-/tmp}/krt-module-test.XXXXXX")
trap 'rm -rf -- "$work"' EXIT
cd "$work" || exit 1

# A stand-in compiler that shows the arguments it was given, one a line.
printf '#!/bin/sh\nfor a in "$@"; do printf "<%%s>\\n" "$a"; done\n' >showargs
chmod +x showargs
show() { CC=$work/showargs "$tool" "$@"; }
flags="<-fPIC>
<-fexceptions>
<-ffp-contract=off>
<-O2>
<-I$source_dir/src/krt/include>
<-I$source_dir/extern/include>
"
links="<-shared>
<-L$lib_dir>
<-Wl,-rpath,$lib_dir>
<-Wl,--push-state,--no-as-needed>
<-lkrt>
<-lm>
<-Wl,--pop-state>
"

# ---- The argument vector -------------------------------------------------------
expect 0 "${flags}<dir/my module.c>
<-g>
<-o>
<my module.so>
${links}" show 'dir/my module.c' -g
expect 0 "${flags}<\$(touch pwned); it's.c>
<-DGREETING=\"a b\">
<b.c>
<-o>
<out/m.so>
${links}" show "\$(touch pwned); it's.c" '-DGREETING="a b"' -o out/m.so b.c
expect 0 "${flags}<a.c>
<-o>
<x.so>
${links}" show -ox.so a.c
[ -e pwned ] && fail "an argument was run by a shell"
# --dry-run shows the command, quoted for a shell where a word needs it.
expect 0 "$cc -fPIC -fexceptions -ffp-contract=off -O2 -I$source_dir/src/krt/include -I$source_dir/extern/include \
'it'\\''s a.c' -o 'it'\\''s a.so' -shared -L$lib_dir -Wl,-rpath,$lib_dir \
-Wl,--push-state,--no-as-needed -lkrt -lm -Wl,--pop-state
" env -u CC "$tool" --dry-run "it's a.c"

# ---- Usage errors -----------------------------------------------------------------
try="Try 'krt-module --help'."
expect 2 "krt-module: no C source given (a file whose name ends in .c)
$try
" "$tool"
expect 2 "krt-module: no C source given (a file whose name ends in .c)
$try
" "$tool" -O2 module.o
expect 2 "krt-module: -o needs a file name
$try
" "$tool" a.c -o
expect 2 "krt-module: --cflags comes before the sources
$try
" "$tool" a.c --cflags
help=$("$tool" --help) || fail "krt-module --help failed"
[[ $help == "Usage: krt-module "* ]] || fail "krt-module --help shows no usage"

# ---- The compiler's own failure ------------------------------------------------------
echo 'void khFunction(int nlhs, kaArray **plhs, int nrhs, kaArray **prhs) { oops }' >broken.c
"$tool" broken.c >broken.log 2>&1
[ $? -eq 1 ] || fail "a source that does not compile: exit status is not the compiler's 1"
grep -q 'error' broken.log || fail "the compiler's message is not shown"
[ -e broken.so ] && fail "a module was written from a broken source"

# ---- A module it builds runs as the build's own ----------------------------------------
mkdir -p 'built here'
"$tool" -Wall -Wextra -Werror "$source_dir/examples/math/sine.c" -o 'built here/sine.so' || fail "krt-module sine.c"
want=$("$khost" "$examples/sine.so" '[0 1; 2 3]' 2>&1; echo "(exit status $?)")
expect 0 "${want%(exit status 0)}" "$khost" 'built here/sine.so' '[0 1; 2 3]'
readelf -d 'built here/sine.so' | grep -q 'NEEDED.*\[libkrt\.so\.0\]' || fail "the module does not record libkrt.so.0"

[ "$status" -eq 0 ] && echo "krt-module: argument vectors, usage errors, compiler failures and a module as expected"
exit "$status"
