#!/usr/bin/env bash
# Builds the benchmark programs in release mode and runs them on a maximum
# image: rvo_bench natively (Google Benchmark), rvo_timing in the 32-bit
# Windows build under Wine. Each ends with the ratios of the medians.
#
#   bash scripts/bench.sh            # both builds
#   bash scripts/bench.sh native     # or: windows
#
# Build trees: build/bench-native and build/bench-windows, or the
# directories in RVO_BENCH_NATIVE_DIR and RVO_BENCH_WINDOWS_DIR.
set -euo pipefail
cd "$(dirname "$0")/.."

which_builds=${1:-both}
jobs=$(nproc 2>/dev/null || echo 2)
native_dir=$(realpath -m "${RVO_BENCH_NATIVE_DIR:-build/bench-native}")
windows_dir=$(realpath -m "${RVO_BENCH_WINDOWS_DIR:-build/bench-windows}")

# The file cases write their image and output here.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

if [[ $which_builds == both || $which_builds == native ]]; then
  echo "== native (x86-64 Linux), Google Benchmark"
  cmake --preset native -B "$native_dir" -DRVO_BUILD_BENCH=ON >/dev/null
  cmake --build "$native_dir" -j "$jobs" --target rvo_bench >/dev/null
  RVO_BENCH_DIR="$scratch/" "$native_dir/bench/rvo_bench"
fi

if [[ $which_builds == both || $which_builds == windows ]]; then
  echo "== 32-bit Windows (mingw-w64 i686) under Wine"
  cmake --preset windows -B "$windows_dir" -DRVO_BUILD_BENCH=ON >/dev/null
  cmake --build "$windows_dir" -j "$jobs" --target rvo_timing >/dev/null
  (cd "$scratch" && WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" \
     wine "$windows_dir/bench/rvo_timing.exe")
fi
