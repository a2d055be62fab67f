#!/usr/bin/env bash
# The installed package, used as a user outside the tree uses it.
#
# Installs the build tree into a temporary prefix, moves the prefix (the
# package must find everything relative to its own place), checks the
# installed files, then builds one tiny module in every way the docs show:
# through CMake (find_package(krt CONFIG), krt_add_module, with a program on
# krt::host beside it), through pkg-config (krt.pc) with its flags after the
# source and before it, and with the installed krt-module and its flags.
# Each module runs in the installed khost, whose output and exit status are
# compared exactly; then the prefix is moved once more and each module runs
# in the moved khost.
#
# Usage: install_test.sh BUILD_DIR CONSUMER_DIR GENERATOR C_COMPILER CXX_COMPILER SANITIZE
set -uo pipefail
build_dir=$(realpath -- "$1") consumer=$(realpath -- "$2") generator=$3 c_compiler=$4 cxx_compiler=$5 sanitize=$6

work=$(mktemp -d "${TMPDIR:-/tmp}/krt-install-test.XXXXXX")
trap 'rm -rf -- "$work"' EXIT
. "$(dirname "$0")/expect.sh"
run_quiet() {  # runs a command, showing its output only when it fails
  local log=$work/step.log
  "$@" >"$log" 2>&1 || { echo "FAIL: $*"; cat "$log"; exit 1; }
}

run_quiet cmake --install "$build_dir" --prefix "$work/stage"
mv -- "$work/stage" "$work/prefix"
prefix=$work/prefix

# ---- What is installed ------------------------------------------------------
for f in bin/khost bin/krt-module include/krt/krt.h include/krt/ka.h include/krt/kh.h include/krt/kdf.h \
         include/krt/khost/host.hpp lib/cmake/krt/krtConfig.cmake lib/cmake/krt/krtConfigVersion.cmake \
         lib/pkgconfig/krt.pc share/doc/krt/guide.md share/doc/krt/host.md; do
  [ -e "$prefix/$f" ] || fail "not installed: $f"
done
# The API reference, when the build made it.
if [ -e "$build_dir/docs/api.stamp" ]; then
  [ -e "$prefix/share/doc/krt/api/index.html" ] || fail "the API reference was built but not installed"
fi
for lib in krt khost; do
  [ "$(readlink "$prefix/lib/lib$lib.so")" = "lib$lib.so.0" ] || fail "lib$lib.so is no link to lib$lib.so.0"
  [ "$(readlink "$prefix/lib/lib$lib.so.0")" = "lib$lib.so.0.1.0" ] || fail "lib$lib.so.0 is no link to lib$lib.so.0.1.0"
  soname=$(readelf -d "$prefix/lib/lib$lib.so.0.1.0" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
  [ "$soname" = "lib$lib.so.0" ] || fail "lib$lib.so.0.1.0 has SONAME '$soname'"
done
if [ "$sanitize" != ON ] && readelf -d "$prefix/lib/libkrt.so.0.1.0" | grep -q '(NEEDED)'; then
  fail "the installed libkrt names a library:"
  readelf -d "$prefix/lib/libkrt.so.0.1.0" | grep '(NEEDED)'
fi

# ---- One module, built in every way the docs show --------------------------------
# Through CMake: the module and a program on the host library.
sanitize_flags=()
[ "$sanitize" = ON ] && sanitize_flags=(-DCMAKE_CXX_FLAGS=-fsanitize=address,undefined)
run_quiet cmake -S "$consumer" -B "$work/cmake" -G "$generator" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_C_COMPILER="$c_compiler" -DCMAKE_CXX_COMPILER="$cxx_compiler" -DCMAKE_EXPORT_COMPILE_COMMANDS=ON \
  "${sanitize_flags[@]}"
run_quiet cmake --build "$work/cmake"
module_command=$(grep -F '"command"' "$work/cmake/compile_commands.json" | grep -F twice.c)
[ "$(cat "$work/cmake/khost.path")" = "$prefix/bin/khost" ] || fail "krt::khost is $(cat "$work/cmake/khost.path")"

# Through pkg-config: the link flags after the source (docs/host.md), and
# every flag before it (the README).  The toolchain may link with
# --as-needed by default, which drops a library that comes before what uses
# it: krt.pc keeps libkrt needed wherever its flags stand.
export PKG_CONFIG_PATH=$prefix/lib/pkgconfig
read -ra cflags <<<"$(pkg-config --cflags krt)" || fail "pkg-config --cflags krt"
read -ra libs <<<"$(pkg-config --libs krt)" || fail "pkg-config --libs krt"
read -ra both <<<"$(pkg-config --cflags --libs krt)" || fail "pkg-config --cflags --libs krt"
mkdir -p "$work/pc" "$work/pc-first"
run_quiet "$c_compiler" -shared -Wall -Wextra -Werror "${cflags[@]}" "$consumer/twice.c" -o "$work/pc/twice.so" "${libs[@]}"
run_quiet "$c_compiler" -shared -Wall -Wextra -Werror "${both[@]}" "$consumer/twice.c" -o "$work/pc-first/twice.so"
[ "$(pkg-config --variable=khost krt)" -ef "$prefix/bin/khost" ] || fail "krt.pc names khost $(pkg-config --variable=khost krt)"
[ "$(pkg-config --modversion krt)" = 0.1.0 ] || fail "krt.pc has version $(pkg-config --modversion krt)"

# With the installed tool, and with its flags before the source.
mkdir -p "$work/tool" "$work/tool-flags"
(cd "$work/tool" && run_quiet "$prefix/bin/krt-module" -Wall -Wextra -Werror "$consumer/twice.c") || status=1
read -ra tool_flags <<<"$("$prefix/bin/krt-module" --cflags) $("$prefix/bin/krt-module" --libs)"
run_quiet "$c_compiler" "${tool_flags[@]}" -Wall -Wextra -Werror "$consumer/twice.c" -o "$work/tool-flags/twice.so"

# Each way compiles with the flags that modules need.
for way in "krt_add_module: $module_command" "krt.pc: ${cflags[*]}" "krt-module: $("$prefix/bin/krt-module" --cflags)"; do
  for flag in -fPIC -fexceptions -ffp-contract=off; do
    case " $way " in
      *" $flag "*) ;;
      *) fail "${way%%:*} compiles without $flag: ${way#*: }" ;;
    esac
  done
done

# ---- Each runs in the installed khost ------------------------------------------
results='ans =
   2   4   6

ans =
   1

'
bounds='??? Runtime Error: Array bounds exceeded: 
    Reference to element (1) in array of size 0x0, line 3
'
modules=("$work"/{cmake,pc,pc-first,tool,tool-flags}/twice.so)
for module in "${modules[@]}"; do
  readelf -d "$module" | grep -q 'NEEDED.*\[libkrt\.so\.0\]' || fail "$module does not record libkrt.so.0"
  expect 0 "$results" "$prefix/bin/khost" -n 2 "$module" '[1 2 3]'
  expect 1 "$bounds" "$prefix/bin/khost" "$module" '[]'
done
expect 0 'ans =
   2   4
   6   8

ans =
   1

' "$work/cmake/embed" "$work/cmake/twice.so"

# ---- The prefix moved after the modules were built ------------------------------
# The run path each module recorded leads into the old prefix, which is gone;
# the moved khost loads its own libkrt before the module, and the module is
# given that one.  khost's run path is searched before LD_LIBRARY_PATH, so a
# libkrt.so.0 that the environment names (here one without a single entry
# point) is not taken instead.
mv -- "$prefix" "$work/moved"
for module in "${modules[@]}"; do
  expect 0 "$results" "$work/moved/bin/khost" -n 2 "$module" '[1 2 3]'
done
mkdir -p "$work/other"
echo 'int krt_nothing;' >"$work/other/other.c"
run_quiet "$c_compiler" -shared -fPIC -Wl,-soname,libkrt.so.0 "$work/other/other.c" -o "$work/other/libkrt.so.0"
expect 1 "$bounds" env LD_LIBRARY_PATH="$work/other" "$work/moved/bin/khost" "$work/pc/twice.so" '[]'

[ "$status" -eq 0 ] && echo "installed package: files, CMake package, pkg-config and krt-module (flags before and after the source), modules in a moved prefix as expected"
exit "$status"
