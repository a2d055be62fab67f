#!/usr/bin/env bash
# khost FILE.k: a KORVAN source compiled through the cache of compiled
# modules and run, with -n and --repeat as for a module; its compile errors
# as korvanc shows them (exit 1); the cache reused until the source changes,
# and the folders it falls back to; runs with an empty environment, from
# the build tree and from an installed prefix that has been moved; and calls
# that find NAME.k and NAME.so beside the calling source.  Each run is
# compared exactly: stdout and stderr together, and the exit status.
#
# Usage: khost_korvan_test.sh KHOST KORVANC KRT_MODULE BUILD_DIR C_COMPILER
set -uo pipefail
khost=$(realpath -- "$1") korvanc=$(realpath -- "$2") krt_module=$(realpath -- "$3") build_dir=$(realpath -- "$4")
cc=$5
. "$(dirname "$0")/expect.sh"

work=$(mktemp -d "${TMPDIR:-/tmp}/krt-khost-korvan.XXXXXX")
trap 'chmod -R u+rwx -- "$work" 2>/dev/null; rm -rf -- "$work"' EXIT
cd "$work" || exit 1
mkdir -p tmp lib/sub
export XDG_CACHE_HOME=$work/cache TMPDIR=$work/tmp
uid=$(id -u)

# The C compiler behind a log of its runs: what tells a compile from a
# module taken from the cache.
cat >cc-logged <<EOF
#!/bin/sh
echo run >>"$work/cc.log"
exec "$cc" "\$@"
EOF
chmod +x cc-logged
compiles() { [ -f "$work/cc.log" ] && wc -l <"$work/cc.log" || echo 0; }

cat >stats.k <<'EOF'
function [s, n] = stats(x, w)
% The weighted sum of x and its count.
s = sum(x) * w;
n = numel(x);
EOF
cat >counter.k <<'EOF'
function n = counter
persistent k
if isempty(k)
  k = 0;
end
k = k + 1;
n = k;
EOF
mkdir -p errs
cat >errs/bad.k <<'EOF'
function y = bad(x)
y = (x + 1));
EOF

# ---- Runs, -n, --repeat, --stats, compile errors ---------------------------
expect 0 'ans =
   12

' "$khost" stats.k '[1 2 3]' 2
expect 0 'ans =
   12

ans =
   3

' "$khost" -n 2 ./stats.k '[1 2 3]' 2
expect 0 'ans =
   1

ans =
   2

ans =
   3

' "$khost" --repeat 3 counter.k
expect_stats=$("$khost" --repeat 2 --stats counter.k 2>&1 >/dev/null)
[ "$expect_stats" = "khost: stats: call 1: call-scoped blocks 0, owned blocks 0, host arrays 0
khost: stats: call 2: call-scoped blocks 0, owned blocks 0, host arrays 0" ] || fail "--stats with a .k file: $expect_stats"
# The file as given names it, as in korvanc's messages; no module is made.
bad="errs/bad.k:2:12: error: unexpected ')'
y = (x + 1));
           ^
"
expect 1 "$bad" "$khost" errs/bad.k 1
expect 1 "${bad//errs\//$work/errs/}" "$khost" "$work/errs/bad.k" 1
expect 1 "$bad" "$korvanc" errs/bad.k
ls "$XDG_CACHE_HOME/korvan" | grep -q '^bad' && fail "a module was cached for bad.k"
# The arguments are read first, as for a module; then what is not a source.
expect 2 "khost: malformed argument 1: missing ']'
" "$khost" errs/bad.k '[1'
expect 2 "khost: cannot read none.k: No such file or directory
" "$khost" none.k
mkdir dir.k
expect 2 "khost: cannot read dir.k: not a regular file
" "$khost" dir.k

# ---- The cache: reused, content-keyed, never stale -------------------------
export CC=$work/cc-logged
rm -rf -- "$XDG_CACHE_HOME"
expect 0 'ans =
   12

' "$khost" stats.k '[1 2 3]' 2
[ "$(compiles)" = 1 ] || fail "the first run compiled $(compiles) times"
entries=$(cd "$XDG_CACHE_HOME/korvan" && ls)
[[ $entries == stats-*$'.c\nstats-'*$'.key\nstats-'*.so ]] || fail "the cache holds: $entries"
grep -q '^compiler ' "$XDG_CACHE_HOME"/korvan/stats-*.key || fail "the entry does not name the compiler's build"
[ "$(stat -c %a "$XDG_CACHE_HOME/korvan")" = 700 ] || fail "the cache folder has mode $(stat -c %a "$XDG_CACHE_HOME/korvan")"
module=$(ls "$XDG_CACHE_HOME"/korvan/stats-*.so)
before=$(stat -c '%i %y' "$module")
touch stats.k  # the same text: the same module
expect 0 'ans =
   12

' "$khost" stats.k '[1 2 3]' 2
[ "$(compiles)" = 1 ] || fail "a second run of the same source compiled it again"
[ "$(stat -c '%i %y' "$module")" = "$before" ] || fail "the cached module was rewritten"
# A changed source is compiled again, never run from the old module.
sed -i 's/s = sum(x) \* w;/s = sum(x) * w + 1;/' stats.k
expect 0 'ans =
   13

' "$khost" stats.k '[1 2 3]' 2
[ "$(compiles)" = 2 ] || fail "the changed source was compiled $(($(compiles) - 1)) times"
[ "$(ls "$XDG_CACHE_HOME"/korvan/stats-*.so | wc -l)" = 2 ] || fail "the changed source has no entry of its own"
sed -i 's/ + 1;/;/' stats.k
expect 0 'ans =
   12

' "$khost" stats.k '[1 2 3]' 2
[ "$(compiles)" = 2 ] || fail "the source changed back was compiled again"
# Another build of the compiler (here: khost without its build ID, which
# names its entries by the C text instead) never takes the first one's
# modules; it compiles once, then reuses its own.
if objcopy --remove-section .note.gnu.build-id "$khost" "$work/khost-noid" 2>/dev/null; then
  expect 0 'ans =
   12

' "$work/khost-noid" stats.k '[1 2 3]' 2
  expect 0 'ans =
   12

' "$work/khost-noid" stats.k '[1 2 3]' 2
  [ "$(compiles)" = 3 ] || fail "khost without a build ID compiled $(($(compiles) - 2)) times"
  [ "$(ls "$XDG_CACHE_HOME"/korvan/stats-*.so | wc -l)" = 3 ] || fail "khost without a build ID has no entry of its own"
fi
# A C compiler that fails, and one that does not exist.
sed -i 's/n = numel(x);/n = numel(x) + 1;/' stats.k
printf '#!/bin/sh\necho "cc: out of order" >&2\nexit 1\n' >cc-broken
chmod +x cc-broken
expect 2 "khost: the C compiler failed on the code compiled from stats.k:
cc: out of order
" env CC="$work/cc-broken" "$khost" stats.k 1 1
expect 2 "khost: the C compiler failed on the code compiled from stats.k:
cannot run the C compiler '$work/none-cc': No such file or directory
" env CC="$work/none-cc" "$khost" stats.k 1 1
unset CC

# ---- Where the cache goes --------------------------------------------------
# ~/.cache/korvan without XDG_CACHE_HOME; a folder of the temporary folder
# when neither can be written; never a folder that someone else owns or can
# write, nor a link.
tmpcache=$TMPDIR/korvan-cache-$uid
one='ans =
   12

'
expect 0 "$one" env -u XDG_CACHE_HOME HOME="$work/home" "$khost" -n 1 stats.k '[1 2 3]' 2
[ -n "$(ls "$work"/home/.cache/korvan/stats-*.so 2>/dev/null)" ] || fail "no module in ~/.cache/korvan"
: >"$work/a-file"
mkdir -p "$work/open/korvan" "$work/theirs/korvan" "$work/linked" "$work/real"
chmod 0777 "$work/open/korvan"
ln -s "$work/real" "$work/linked/korvan"
others=("$work/a-file" "$work/open" "$work/linked")
if [ "$uid" = 0 ]; then
  chown 65534 "$work/theirs/korvan"
  others+=("$work/theirs")
fi
for place in "${others[@]}"; do
  rm -rf -- "$tmpcache"
  expect 0 "$one" env XDG_CACHE_HOME="$place" "$khost" stats.k '[1 2 3]' 2
  [ -n "$(ls "$tmpcache"/stats-*.so 2>/dev/null)" ] || fail "XDG_CACHE_HOME=$place: no module in $tmpcache"
  [ "$(stat -c '%a %u' "$tmpcache")" = "700 $uid" ] || fail "$tmpcache is $(stat -c '%a %u' "$tmpcache")"
done
[ -z "$(ls "$work/real")" ] || fail "a module was written through a link"
chmod 0777 "$tmpcache"
expect 2 "khost: no folder to compile into: $tmpcache is not a folder of this user's own
" env XDG_CACHE_HOME="$work/open" "$khost" stats.k 1 1
rm -rf -- "$tmpcache"
ln -s "$work/real" "$tmpcache"
expect 2 "khost: no folder to compile into: $tmpcache is not a folder of this user's own
" env XDG_CACHE_HOME="$work/open" "$khost" stats.k 1 1
rm -f -- "$tmpcache"

# ---- An empty environment: no PATH, HOME or CC -------------------------------
# (TMPDIR keeps the fallback cache inside this test's folder.)
expect 0 "$one" env -i TMPDIR="$TMPDIR" "$khost" stats.k '[1 2 3]' 2
expect 1 "$bad" env -i TMPDIR="$TMPDIR" "$khost" errs/bad.k 1

# ---- Calls that find NAME.k and NAME.so beside the calling source -----------
cat >lib/main.k <<'EOF'
function main(x)
% Calls of files beside this one: a source, a source with a module of the
% same name beside it, a source that keeps a count, a module in C.
y = helper(x)
z = pick(x)
c = tally(x);
fprintf('tally %d\n', c);
bye(x);
EOF
cat >lib/helper.k <<'EOF'
function y = helper(x)
if x > 100
  error('helper: %d is too large', x);
end
y = 2 * x;
EOF
cat >lib/pick.k <<'EOF'
function r = pick(x)
r = x + 0.5;
EOF
cat >other_pick.k <<'EOF'
function r = pick(x)
r = -1;
EOF
cat >lib/tally.k <<'EOF'
function n = tally(x)
persistent k
if isempty(k)
  k = 0;
end
k = k + x;
n = k;
EOF
cat >lib/bye.c <<'EOF'
#include "kh.h"
static void released(void) { khPrintf("bye: released\n"); }
void khFunction(int nlhs, kaArray **plhs, int nrhs, kaArray **prhs) {
    static int registered;
    (void)nlhs; (void)plhs; (void)prhs;
    if (!registered) khAtExit(released);
    registered = 1;
    khPrintf("bye: %d argument(s)\n", nrhs);
}
EOF
cat >lib/broken.k <<'EOF'
function y = broken(x)
y = (x + 1));
EOF
cat >lib/callbroken.k <<'EOF'
function callbroken(x)
y = broken(x)
EOF
cat >lib/names.k <<'EOF'
function names(which)
% Only plain names are looked for: a name with a slash finds nothing, even
% where a file of that path is.
if which == 1
  feval('sub/helper', 1)
end
if which == 2
  feval('../lib/helper', 1)
end
feval('helper', 1)
EOF
cp lib/helper.k lib/sub/helper.k
"$korvanc" other_pick.k -o lib/pick.so || fail "korvanc other_pick.k"
(cd lib && "$krt_module" bye.c >/dev/null) || fail "krt-module bye.c"
main_out='y =
   6

z =
   3.5000

tally 3
bye: 1 argument(s)
'
expect 0 "${main_out}bye: released
" "$khost" lib/main.k 3
# Kept loaded from call to call, released after the last.
expect 0 "${main_out}${main_out/tally 3/tally 6}bye: released
" "$khost" --repeat 2 lib/main.k 3
# The folder of a module file, when it was not compiled from a source here.
"$korvanc" lib/main.k -o lib/main.so || fail "korvanc lib/main.k"
expect 0 "${main_out}bye: released
" "$khost" lib/main.so 3
# An error inside a module found ends the whole call with its text and line.
expect 1 '??? Runtime Error: helper: 300 is too large, line 3
' "$khost" lib/main.k 300
# A source found that does not compile: the first line of the error.
expect 1 "??? lib/broken.k:2:12: error: unexpected ')'
" "$khost" lib/callbroken.k 1
expect 1 "??? Undefined function or variable 'sub/helper'.
" "$khost" lib/names.k 1
expect 1 "??? Undefined function or variable '../lib/helper'.
" "$khost" lib/names.k 2
expect 0 'ans =
   2

' "$khost" lib/names.k 3
expect 0 "${main_out}bye: released
" env -i TMPDIR="$TMPDIR" "$khost" lib/main.k 3

# ---- A long source: compiled in parts, side by side ---------------------------
# Forty functions, a persistent count and a recursion, long enough to be
# compiled in parts: the module built in parts gives what the same C built
# whole gives (krt-module compiles the kept C whole), the count persists
# across calls, the recursion keeps its depth check, and an error raised in
# a late part keeps its text and line.
{
  echo "function t = long(n)"
  echo "t = tally();"
  for k in $(seq 1 40); do echo "t = t + f$k(n);"; done
  echo "t = t + depth(n);"
  for k in $(seq 1 40); do
    cat <<EOF
function y = f$k(x)
% one of many
y = 0;
for i = 1:x
  y = y + mod(i * $k, 7);
end
v = zeros(1, 3);
v(2) = $k;
if x < 0 && $k == 40
  y = v(x);
end
y = y + v(2) + numel(sprintf('%d', x));
EOF
  done
  cat <<'EOF'
function c = tally()
persistent k
if isempty(k)
  k = 0;
end
k = k + 1;
c = k;
function d = depth(n)
if n <= 0
  d = 0;
else
  d = 1 + depth(n - 1);
end
EOF
} >long.k
long_sum() {  # the result of long(n) at the c-th call
  local n=$1 c=$2 t=$2 k i
  for k in $(seq 1 40); do
    for ((i = 1; i <= n; i++)); do t=$((t + i * k % 7)); done
    t=$((t + k + ${#n}))
  done
  echo $((t + n))
}
rm -f "$work/cc.log"
expect 0 "ans =
   $(long_sum 10 1)

" env CC="$work/cc-logged" "$khost" long.k 10
# Parts and a link, unless this process has one processor (then it is
# compiled whole).
if [ "$(nproc)" -gt 1 ] && [ "$(compiles)" -le 2 ]; then
  fail "long.k was compiled in one part ($(compiles) compiler runs)"
fi
expect 0 "" "$korvanc" -c long.k
grep -q '^#if KR_UNIT(1)' long.c || fail "long.c has no second part"
expect 0 "" "$krt_module" long.c -o long-whole.so
for module in long.k long.so long-whole.so; do
  expect 0 "ans =
   $(long_sum 7 1)

ans =
   $(long_sum 7 2)

" "$khost" --repeat 2 "$module" 7
  expect 1 "??? Runtime Error: Array bounds exceeded: 
    Reference to element (-1) in array of size 1x3, line $((43 + 39 * 12 + 10))
" "$khost" "$module" -1
  expect 1 "??? Runtime Error: Recursion too deep, line $((43 + 40 * 12 + 7 + 5))
" "$khost" "$module" 100000
done

# ---- An installed prefix, moved, with an empty environment -------------------
if ! cmake --install "$build_dir" --prefix "$work/stage" >"$work/install.log" 2>&1; then
  fail "cmake --install"
  cat "$work/install.log"
else
  mv -- "$work/stage" "$work/moved"
  mkdir -p "$work/tmp-installed"
  expect 0 "${main_out}bye: released
" env -i TMPDIR="$work/tmp-installed" "$work/moved/bin/khost" lib/main.k 3
  [ -n "$(ls "$work/tmp-installed/korvan-cache-$uid"/main-*.so 2>/dev/null)" ] || fail "the installed khost cached nothing"
  expect 0 "" env -i "$work/moved/bin/korvanc" stats.k -o "$work/installed-stats.so"
  expect 0 "$one" env -i "$work/moved/bin/khost" "$work/installed-stats.so" '[1 2 3]' 2
fi

[ "$status" -eq 0 ] && echo "khost FILE.k: runs, compile errors, the cache and its fallbacks, an empty environment, an installed prefix, calls beside the source as expected"
exit "$status"
