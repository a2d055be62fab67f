#!/usr/bin/env bash
# The API reference: Doxygen over krt.h, ka.h, kh.h and kdf.h gives no
# warning (an undocumented declaration is one) and a page for each header
# that shows its entry points.
#
# Usage: docs_test.sh DOXYGEN DOXYFILE
set -uo pipefail
doxygen=$1 doxyfile=$2
. "$(dirname "$0")/expect.sh"

work=$(mktemp -d "${TMPDIR:-/tmp}/krt-docs-test.XXXXXX")
trap 'rm -rf -- "$work"' EXIT

# The configured Doxyfile, writing into the work folder instead.
{ cat "$doxyfile"; echo "OUTPUT_DIRECTORY = $work"; } | "$doxygen" - >"$work/log" 2>&1
rc=$?
if [ $rc -ne 0 ] || [ -s "$work/log" ]; then
  fail "doxygen exit status $rc, output:"
  cat "$work/log"
fi
[ -f "$work/api/index.html" ] || fail "no api/index.html"
for page in krt_8h ka_8h kh_8h kdf_8h; do
  [ -f "$work/api/$page.html" ] || fail "no page $page.html"
done
for name in krtImport krtMultiply krmSetLineNumber kaGetPr khErrMsgTxt kdfOpen; do
  grep -q "$name" "$work"/api/*_8h.html || fail "$name is not in the reference"
done

[ "$status" -eq 0 ] && echo "API reference: built without warnings"
exit "$status"
