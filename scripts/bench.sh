#!/usr/bin/env bash
# Builds the benchmark programs in release mode and runs them on a maximum
# image: rvo_bench natively (Google Benchmark), rvo_timing in the 32-bit
# Windows build under Wine. Each ends with the ratios of the medians.
#
#   bash scripts/bench.sh            # both builds
#   bash scripts/bench.sh native     # or: windows, python
#   bash scripts/bench.sh --readme   # both builds and the whole-process
#                                    # benchmarks, then the figures section
#                                    # of bench/README.md written from them
#
# Build trees: build/bench-native and build/bench-windows, or the
# directories in RVO_BENCH_NATIVE_DIR and RVO_BENCH_WINDOWS_DIR.
set -euo pipefail
cd "$(dirname "$0")/.."

which_builds=${1:-both}
readme=false
if [[ $which_builds == --readme ]]; then
  readme=true
  which_builds=both
fi
jobs=$(nproc 2>/dev/null || echo 2)
native_dir=$(realpath -m "${RVO_BENCH_NATIVE_DIR:-build/bench-native}")
windows_dir=$(realpath -m "${RVO_BENCH_WINDOWS_DIR:-build/bench-windows}")

# The file cases write their image and output here; the outputs are kept
# here too for the README.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
load_before=$(cut -d' ' -f1 /proc/loadavg)

if [[ $which_builds == both || $which_builds == native ]]; then
  echo "== native (x86-64 Linux), Google Benchmark"
  cmake --preset native -B "$native_dir" -DRVO_BUILD_BENCH=ON >/dev/null
  cmake --build "$native_dir" -j "$jobs" --target rvo_bench >/dev/null
  RVO_BENCH_DIR="$scratch/" "$native_dir/bench/rvo_bench" | tee "$scratch/native.txt"
fi

if [[ $which_builds == both || $which_builds == python ]]; then
  echo "== the Python module against the same work in C++"
  cmake --preset native -B "$native_dir" -DRVO_BUILD_BENCH=ON >/dev/null
  cmake --build "$native_dir" -j "$jobs" --target rvo_python rvo_python_bench >/dev/null
  PYTHONPATH="$native_dir/python:$native_dir/bench" /usr/bin/python3 bench/python_bench.py
fi

if [[ $which_builds == both || $which_builds == windows ]]; then
  echo "== 32-bit Windows (mingw-w64 i686) under Wine"
  cmake --preset windows -B "$windows_dir" -DRVO_BUILD_BENCH=ON >/dev/null
  cmake --build "$windows_dir" -j "$jobs" --target rvo_timing >/dev/null
  (cd "$scratch" && WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" \
     wine "$windows_dir/bench/rvo_timing.exe") | tr -d '\r' | tee "$scratch/windows.txt"
fi

$readme || exit 0

RVO_BENCH_NATIVE_DIR="$native_dir" bash scripts/bench-processes.sh both \
  --markdown "$scratch/processes.md"
load_after=$(cut -d' ' -f1 /proc/loadavg)

# "name<TAB>value<TAB>target" for each line of a summary section: the
# medians ("  NAME   1.23 us") or the ratios ("  LABEL   1.23x  (target: T)").
section() {  # section FILE medians|ratios
  awk -F '  +' -v want="$2" '
    /^Median times/ { in_section = (want == "medians"); next }
    /^Ratios of medians/ { in_section = (want == "ratios"); next }
    in_section && NF >= 3 {
      value = $3; sub(/ us$/, "", value)
      target = $4; sub(/^\(target: /, "", target); sub(/\)$/, "", target)
      print $2 "\t" value "\t" target
    }' "$1"
}

# One table of both builds, joined by the first column, in the native order.
joined() {  # joined medians|ratios
  awk -F '\t' -v kind="$1" '
    FNR == 1 { file++ }
    file == 1 { order[++n] = $1; native[$1] = $2; target[$1] = $3; next }
    { windows[$1] = $2 }
    END {
      for (i = 1; i <= n; i++) {
        k = order[i]
        w = (k in windows) ? windows[k] : "-"
        if (kind == "medians") printf "| `%s` | %s | %s |\n", k, native[k], w
        else printf "| %s | %s | %s | %s |\n", k, native[k], w, target[k]
      }
    }' <(section "$scratch/native.txt" "$1") <(section "$scratch/windows.txt" "$1")
}

cpu_line=$(sed -n 's/^CPU: //p' "$scratch/native.txt")
features_line=$(sed -n 's/^CPU features the library uses: //p' "$scratch/native.txt")
class_line=$(sed -n 's/^CPU class: //p' "$scratch/native.txt")
figures="$scratch/figures.md"
{
  echo "<!-- figures: begin; written by bash scripts/bench.sh --readme, do not edit -->"
  echo "## Latest figures"
  echo
  echo "Measured on $(date -u +%Y-%m-%d) on the processor as the benchmark detects it"
  echo "(cpuid): **$cpu_line**, $(nproc) cores; features the library uses:"
  echo "$features_line; class **$class_line**, whose targets the ratios are judged by."
  echo "Load average $load_before before the run, $load_after after."
  echo "Medians in microseconds, and ratios of medians within one run."
  echo
  echo "| Case | native x86-64 | Windows i686 under Wine |"
  echo "|---|---:|---:|"
  joined medians
  echo
  echo "| Ratio | native | Windows | Target |"
  echo "|---|---:|---:|---|"
  joined ratios
  echo
  echo "Whole processes, native build (\`scripts/bench-processes.sh\`), median"
  echo "wall times:"
  echo
  cat "$scratch/processes.md"
  echo "<!-- figures: end -->"
} >"$figures"

# The section replaces what stands between the markers.
awk -v figures="$figures" '
  /^<!-- figures: begin/ { while ((getline line < figures) > 0) print line; skip = 1; next }
  /^<!-- figures: end -->/ { skip = 0; next }
  !skip { print }' bench/README.md >"$scratch/README.md"
cp "$scratch/README.md" bench/README.md
echo "bench/README.md: figures section written"
