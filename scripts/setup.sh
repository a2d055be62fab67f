#!/usr/bin/env bash
# Installs what the build needs (Debian packages), when it is not there yet;
# packages given as arguments are added (scripts/tidy.sh: clang-tidy).
set -euo pipefail
packages=(g++ gcc cmake ninja-build libgtest-dev binutils liblapacke-dev liblapack-dev libblas-dev libbenchmark-dev libopenblas-serial-dev doxygen pkgconf clang libclang-rt-14-dev valgrind "$@")
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
fi
