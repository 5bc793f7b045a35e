#!/usr/bin/env bash
# Installs the cross toolchain, Wine and the build tools when they are
# missing (Debian 12).
#
#   bash scripts/install-deps.sh          # everything the tests need
#   bash scripts/install-deps.sh native   # the native build alone (no mingw-w64, no Wine)
set -euo pipefail

case ${1:-all} in
  all) windows=true ;;
  native) windows=false ;;
  *) echo "usage: install-deps.sh [native]" >&2; exit 2 ;;
esac

missing=()
command -v cmake >/dev/null || missing+=(cmake)
command -v g++ >/dev/null || missing+=(g++)
if $windows; then
  command -v i686-w64-mingw32-g++-posix >/dev/null || missing+=(g++-mingw-w64-i686)
  command -v wine >/dev/null || missing+=(wine wine32:i386)
fi
[ -d /usr/src/googletest ] || missing+=(googletest)
[ -f /usr/include/gtest/gtest.h ] || missing+=(libgtest-dev)
[ -f /usr/include/benchmark/benchmark.h ] || missing+=(libbenchmark-dev)
# The manual page of fwunpack is made from its help by help2man.
command -v help2man >/dev/null || missing+=(help2man)
# The Python module: Debian's interpreter and pybind11, pytest, and what pip
# needs to build it offline into a virtual environment; NumPy for the buffer tests.
for package in python3-dev pybind11-dev python3-pybind11 python3-pytest python3-venv \
               python3-setuptools python3-wheel python3-pip python3-numpy; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
    missing+=("$package")
done

source "$(dirname "${BASH_SOURCE[0]}")/apt-install.sh"
# wine32 is an i386 package.
! $windows || [ ${#missing[@]} -eq 0 ] || as_root dpkg --add-architecture i386
install_packages "${missing[@]}"

# A Wine prefix made once, quietly, before tests start many Wine processes.
if $windows && [ ! -d "${WINEPREFIX:-$HOME/.wine}/drive_c" ]; then
  WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" wineboot --init >/dev/null 2>&1 || true
  wineserver -w 2>/dev/null || true
fi
