#!/usr/bin/env bash
# Whole-process benchmarks of the native fwunpack, each against a standard
# tool doing the same file work, timed side by side in alternating runs:
#
#   hex2bin  fwunpack hex2bin FILE OUT --type 0 on a 2.5 MB Intel HEX file
#            (16 segments of 64 KiB behind type 04 records, CR LF lines)
#            against objcopy -I ihex -O binary FILE OUT
#   many     fwunpack decode DIR/*.pkg -d OUT -j N on 10,000 packed images of
#            mixed sizes against cp of the same files into an empty directory
#            by N processes (xargs -P N), for N = 1, 2, 4 and every core
#
#   bash scripts/bench-processes.sh [hex2bin|many|both] [--markdown FILE]
#
# Prints the median wall time of each (RVO_BENCH_RUNS runs, default 11 for
# hex2bin and 5 for many) and their ratio. --markdown also writes the tables
# to FILE. Build tree: build/bench-native, or RVO_BENCH_NATIVE_DIR; the
# files go to a temporary directory under RVO_BENCH_SCRATCH (default: /tmp).
set -euo pipefail
cd "$(dirname "$0")/.."

which=${1:-both}
markdown=
if [[ ${2:-} == --markdown ]]; then markdown=$3; fi
native_dir=$(realpath -m "${RVO_BENCH_NATIVE_DIR:-build/bench-native}")
cores=$(nproc)
scratch=$(mktemp -d "${RVO_BENCH_SCRATCH:-/tmp}/rvo-bench.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

cmake --preset native -B "$native_dir" -DRVO_BUILD_BENCH=ON >/dev/null
cmake --build "$native_dir" -j "$cores" --target fwunpack rvo_bench_files >/dev/null
tool="$native_dir/tools/fwunpack"
files="$native_dir/bench/rvo_bench_files"

now_us() { echo $(( $(date +%s%N) / 1000 )); }

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# time_runs RUNS PREPARE COMMAND...: the median microseconds of COMMAND,
# PREPARE (a shell snippet, untimed) run before each.
declare -A samples
sample() {  # sample NAME PREPARE COMMAND...
  local name=$1 prepare=$2; shift 2
  eval "$prepare"
  local start end
  start=$(now_us)
  "$@" >/dev/null
  end=$(now_us)
  samples[$name]+="$(( end - start )) "
}

median_of() { tr ' ' '\n' <<<"${samples[$1]}" | grep . | median; }

ms() { awk -v us="$1" 'BEGIN { printf "%.1f", us / 1000 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

out_md() { if [[ -n $markdown ]]; then echo "$*" >>"$markdown"; fi; }
[[ -z $markdown ]] || : >"$markdown"

if [[ $which == both || $which == hex2bin ]]; then
  command -v objcopy >/dev/null || { echo "objcopy is missing (binutils)" >&2; exit 1; }
  hex="$scratch/segments.hex"
  "$files" hex "$hex"
  runs=${RVO_BENCH_RUNS:-11}
  for ((i = 0; i < runs; i++)); do
    sample tool "rm -f '$scratch/tool.bin'" "$tool" hex2bin "$hex" "$scratch/tool.bin" --type 0
    sample objcopy "rm -f '$scratch/objcopy.bin'" objcopy -I ihex -O binary "$hex" "$scratch/objcopy.bin"
  done
  t=$(median_of tool); o=$(median_of objcopy)
  echo "== hex2bin, $(stat -c %s "$hex") bytes of Intel HEX, median of $runs runs"
  echo "  fwunpack hex2bin --type 0   $(ms "$t") ms"
  echo "  objcopy -I ihex -O binary   $(ms "$o") ms"
  echo "  ratio                       $(ratio "$t" "$o")x  (target: at most 1)"
  out_md "| Command, $(stat -c %s "$hex")-byte HEX file | Median (ms) |"
  out_md "|---|---:|"
  out_md "| \`fwunpack hex2bin FILE OUT --type 0\` | $(ms "$t") |"
  out_md "| \`objcopy -I ihex -O binary FILE OUT\` | $(ms "$o") |"
  out_md "| ratio | $(ratio "$t" "$o")x |"
  out_md ""
fi

if [[ $which == both || $which == many ]]; then
  images="$scratch/images"
  out="$scratch/out"
  mkdir -p "$images"
  "$files" images "$images" 10000
  bytes=$(du -sb "$images" | cut -f1)
  runs=${RVO_BENCH_RUNS:-5}
  fresh="rm -rf '$out' && mkdir '$out' && sync"
  copy() {  # copy N: cp of every image by N processes
    find "$images" -name '*.pkg' -print0 | xargs -0 -P "$1" -n $(( (10000 + $1 - 1) / $1 )) cp -t "$out"
  }
  levels=(1 2 4)
  (( cores > 4 )) && levels+=("$cores")
  load_before=$(cut -d' ' -f1-3 /proc/loadavg)
  for ((i = 0; i < runs; i++)); do
    for j in "${levels[@]}"; do
      sample "decode$j" "$fresh" "$tool" decode "$images"/*.pkg -d "$out" -j "$j" --quiet
      sample "cp$j" "$fresh" copy "$j"
    done
  done
  fs_type=$(df --output=fstype "$scratch" | tail -n 1)
  echo "== many images: 10,000 packed images, $bytes bytes, median of $runs runs, on $fs_type"
  echo "   (load average before: $load_before; after: $(cut -d' ' -f1-3 /proc/loadavg))"
  printf '  %-6s %14s %10s %8s\n' "-j" "decode (ms)" "cp (ms)" "ratio"
  out_md "| Threads / processes | \`fwunpack decode -d\` (ms) | \`cp\` (ms) | ratio |"
  out_md "|---:|---:|---:|---:|"
  for j in "${levels[@]}"; do
    d=$(median_of "decode$j"); c=$(median_of "cp$j")
    printf '  %-6s %14s %10s %7sx\n' "$j" "$(ms "$d")" "$(ms "$c")" "$(ratio "$d" "$c")"
    out_md "| $j | $(ms "$d") | $(ms "$c") | $(ratio "$d" "$c")x |"
  done
  echo "  (target: at most 1.5x)"
  out_md ""
  out_md "Both on $fs_type, load average $load_before before and $(cut -d' ' -f1-3 /proc/loadavg) after."
fi
