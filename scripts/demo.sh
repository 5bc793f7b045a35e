#!/usr/bin/env bash
# Builds fwunpack natively and shows it on the bundled sample image: what the
# trailer holds, then the decoded payload. No arguments needed; what the
# native build needs is installed first when it is missing.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh native

jobs=$(nproc 2>/dev/null || echo 2)
build=build/native
log=$build/demo-build.log

# The build's own chatter goes to a log; it is shown only when the build fails.
run_quietly() {
  if ! "$@" >>"$log" 2>&1; then
    cat "$log" >&2
    echo "demo: build failed (log: $log)" >&2
    exit 1
  fi
}

echo "== building fwunpack (cmake --preset native)"
mkdir -p "$build"
: >"$log"
run_quietly cmake --preset native
targets=(fwunpack)
# Captured first: grep -q would cut the pipe, and pipefail would count that.
build_targets=$(cmake --build "$build" --target help 2>/dev/null || true)
if grep -qw rvo_example <<<"$build_targets"; then
  targets+=(rvo_example)
fi
run_quietly cmake --build "$build" -j "$jobs" --target "${targets[@]}"

fwunpack=$build/tools/fwunpack
show() {
  echo
  echo "\$ fwunpack $*"
  "$fwunpack" "$@"
}

show info samples/sample.pkg
show decode samples/sample.pkg -o "$build/sample.bin" --force
echo
echo "Line 12 of the payload holds the patch region, restored:"
sed -n 12p "$build/sample.bin"

show decode samples/sample.pkg -o "$build/sample-raw.bin" --raw --force
echo
echo "With --raw it stays as stored:"
sed -n 12p "$build/sample-raw.bin"

if [[ -x $build/examples/rvo_example ]]; then
  echo
  echo "\$ $build/examples/rvo_example   (the same sample through the C API)"
  "$build/examples/rvo_example"
fi
