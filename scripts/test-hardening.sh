#!/usr/bin/env bash
# Hardening checks of the native build, with clang:
#   sanitize  the whole test suite under AddressSanitizer and UBSan
#   tsan      the concurrency test under ThreadSanitizer
#   fuzz      every fuzz target: its seeds and kept findings replayed, then
#             FUZZ_SECONDS (30) of fuzzing in FUZZ_JOBS (1) processes each
# Exits non-zero on any finding. Steps to run may be named; default is all:
#   bash scripts/test-hardening.sh
#   FUZZ_SECONDS=600 FUZZ_JOBS=4 bash scripts/test-hardening.sh fuzz   # longer run
# New findings are written to build/fuzz/findings/; the fuzzers' own corpus
# growth goes to a scratch directory, so fuzz/corpus stays as committed.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc 2>/dev/null || echo 2)
FUZZ_SECONDS=${FUZZ_SECONDS:-30}
FUZZ_JOBS=${FUZZ_JOBS:-1}
steps=("$@")
[ ${#steps[@]} -gt 0 ] || steps=(sanitize tsan fuzz)
wants() { [[ " ${steps[*]} " == *" $1 "* ]]; }

# clang 14 with its sanitizer and libFuzzer runtimes (Debian 12 names).
missing=()
command -v clang++ >/dev/null || missing+=(clang)
[ -f "$(clang++ -print-resource-dir 2>/dev/null)/lib/linux/libclang_rt.fuzzer-x86_64.a" ] ||
  missing+=(libclang-rt-14-dev)
command -v llvm-symbolizer >/dev/null || missing+=(llvm)
source scripts/apt-install.sh
install_packages "${missing[@]}"

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export TSAN_OPTIONS="halt_on_error=1"

# ThreadSanitizer of clang 14 cannot map its shadow under the widest address
# randomisation of newer kernels; without randomisation it always can.
no_aslr=()
if setarch "$(uname -m)" -R true 2>/dev/null; then
  no_aslr=(setarch "$(uname -m)" -R)
fi

if wants sanitize; then
  echo "== ASan and UBSan: the whole test suite"
  cmake --preset sanitize
  cmake --build --preset sanitize -j "$jobs"
  ctest --preset sanitize -j "$jobs"
fi

if wants tsan; then
  echo "== ThreadSanitizer: the concurrency test"
  cmake --preset tsan
  "${no_aslr[@]}" cmake --build --preset tsan -j "$jobs" --target rvo_concurrency_tests
  "${no_aslr[@]}" ctest --preset tsan
fi

if wants fuzz; then
  echo "== fuzz targets: replay, then ${FUZZ_SECONDS} s x ${FUZZ_JOBS} each"
  cmake --preset fuzz
  cmake --build --preset fuzz -j "$jobs"
  findings=build/fuzz/findings
  mkdir -p "$findings"
  scratch=$(mktemp -d)
  trap 'rm -rf "$scratch"' EXIT
  export TMPDIR="$scratch"
  failed=0
  for target in decode_buffer decode_file hex_to_bin repack; do
    fuzzer=build/fuzz/fuzz/fuzz_$target
    if [ ! -x "$fuzzer" ]; then
      echo "-- $target: not built, skipped"
      continue
    fi
    inputs=(fuzz/corpus/$target)
    [ -d fuzz/regressions/$target ] && inputs+=(fuzz/regressions/$target)
    echo "-- $target: replay of ${inputs[*]}"
    "$fuzzer" -runs=0 "${inputs[@]}" >"$findings/$target-replay.log" 2>&1 || {
      tail -n 40 "$findings/$target-replay.log"; failed=1; continue; }

    mkdir -p "$scratch/corpus-$target"
    options=()
    [ -f fuzz/$target.dict ] && options+=(-dict=fuzz/$target.dict)
    pids=()
    for ((j = 0; j < FUZZ_JOBS; j++)); do
      "$fuzzer" -max_total_time="$FUZZ_SECONDS" -timeout=30 -print_final_stats=1 "${options[@]}" \
        -artifact_prefix="$findings/$target-" "$scratch/corpus-$target" "fuzz/corpus/$target" \
        >"$findings/$target-$j.log" 2>&1 &
      pids+=($!)
    done
    for ((j = 0; j < FUZZ_JOBS; j++)); do
      if wait "${pids[$j]}"; then
        runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$findings/$target-$j.log")
        echo "-- $target[$j]: ${runs:-?} runs, no finding"
      else
        echo "-- $target[$j]: FINDING (log: $findings/$target-$j.log)"
        tail -n 40 "$findings/$target-$j.log"
        failed=1
      fi
    done
  done
  [ "$failed" -eq 0 ] || { echo "fuzzing found faults: see $findings"; exit 1; }
fi
echo "== hardening checks passed"
