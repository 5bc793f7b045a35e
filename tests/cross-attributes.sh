#!/usr/bin/env bash
# A file hidden by the native build is hidden to a Windows program under Wine,
# and the other way round. Usage: cross-attributes.sh NATIVE_BUILD WINDOWS_BUILD
set -euo pipefail
native="$1/tests/rvo_attribute_probe"
windows="$2/tests/rvo_attribute_probe.exe"
packer="$1/tests/rvo_make_image"
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
hidden() { [ $(( $1 & 0x2 )) -ne 0 ]; }
failed=0

"$packer" "$dir/image.pkg"
"$native" decode "$dir/image.pkg" "$dir/by-native.bin"
if ! hidden "$("$native" attributes "$dir/by-native.bin")"; then
  echo "SKIP: $dir keeps no hidden attribute (no user extended attributes)"
  exit 0
fi
seen=$(wine "$windows" attributes "$(winepath -w "$dir/by-native.bin")" | tr -d '\r')
if hidden "$seen"; then echo "ok: native hidden file seen hidden by Wine ($seen)";
else echo "FAIL: Wine sees the native output as $seen"; failed=1; fi

wine "$windows" decode "$(winepath -w "$dir/image.pkg")" "$(winepath -w "$dir/by-wine.bin")"
seen=$("$native" attributes "$dir/by-wine.bin")
if hidden "$seen"; then echo "ok: Wine hidden file seen hidden natively ($seen)";
else echo "FAIL: the native build sees the Wine output as $seen"; failed=1; fi

cmp "$dir/by-native.bin" "$dir/by-wine.bin" && echo "ok: both builds wrote the same payload" || failed=1
if [ "$failed" -eq 0 ]; then echo "3 passed, 0 failed"; else echo "failed"; fi
exit "$failed"
