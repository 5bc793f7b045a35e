#!/usr/bin/env bash
# Installs what the builds need, then builds and tests both: the native Linux
# library and the 32-bit Windows DLL, whose tests run under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc 2>/dev/null || echo 2)

bash scripts/install-deps.sh

export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

echo "== native build and tests"
cmake --preset native
cmake --build --preset native -j "$jobs"
ctest --preset native -j "$jobs"

echo "== Python module: as built, as installed by CMake and by pip"
bash scripts/test-python.sh build/native

echo "== Windows build and tests under Wine"
cmake --preset windows
cmake --build --preset windows -j "$jobs"
ctest --preset windows -j "$jobs"

echo "== files written by one build as the other sees them"
bash tests/cross-attributes.sh build/native build/windows
bash scripts/test-packages.sh
bash scripts/test-hardening.sh
