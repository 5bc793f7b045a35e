#!/usr/bin/env bash
# Runs the EXAMPLES of the manual page as written, in order, in an empty
# directory that holds the samples, with the built fwunpack first on PATH;
# every command must succeed.
#   bash man-examples-test.sh PAGE.1.gz TOOL SAMPLES_DIR
set -euo pipefail
page=$(realpath "$1") tool=$(realpath "$2") samples=$(realpath "$3")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$samples/sample.pkg" "$samples/sample.hex" "$work/"
mkdir "$work/bin"
ln -s "$tool" "$work/bin/fwunpack"

# The lines between .nf and .fi of the EXAMPLES section, roff escapes undone.
examples=$(zcat "$page" | awk '
  /^\.SH / { in_examples = ($0 ~ /EXAMPLES/) }
  in_examples && /^\.nf/ { block = 1; next }
  in_examples && /^\.fi/ { block = 0; next }
  in_examples && block { print }' | sed -e 's/\\-/-/g' -e 's/\\e/\\/g' -e 's/\\(aq/'"'"'/g')
[ -n "$examples" ] || { echo "FAIL: no examples found in $page" >&2; exit 1; }

count=0
cd "$work"
while IFS= read -r command; do
  count=$((count + 1))
  if ! PATH="$work/bin:$PATH" bash -c "set -eo pipefail; $command" >"$work/.out" 2>&1; then
    echo "FAIL: example $count: $command" >&2
    cat "$work/.out" >&2
    exit 1
  fi
done <<<"$examples"
echo "manual page: all $count example commands ran"
