# Shared by the scripts of this folder: `expect STATUS OUTPUT COMMAND...`
# runs the command (no standard input) and compares its standard output and
# standard error, together and exactly (trailing newlines included), and its
# exit status with what is given; a difference is shown and remembered in
# $status.  `fail MESSAGE` remembers a failure.
status=0
fail() { echo "FAIL: $*"; status=1; }
expect() {
  local want="$2(exit status $1)"
  shift 2
  local got
  got=$("$@" 2>&1 </dev/null; echo "(exit status $?)")
  if [ "$got" != "$want" ]; then
    fail "$(printf '%q ' "$@")"
    diff -u <(echo "$want") <(echo "$got") | tail -n +3
  fi
}
