#!/usr/bin/env bash
# Builds the installable trees and packages of both builds from fresh build
# directories (build/pkg-native, build/pkg-windows) and uses them the way a
# caller gets them:
#   native:  cmake --install into a prefix that is then moved; a separate
#            CMake project (tests/consumer) and a pkg-config build against it;
#            the .tar.gz unpacked and consumed; the .deb installed with dpkg,
#            used, and removed again.
#   Windows: the installed tree consumed through the CMake package with the
#            MinGW compiler, run under Wine; the .zip unpacked, its import
#            library linked with MinGW and its .lib with lld-link, both run
#            under Wine; the DLL's version resource read back.
# The image decoded is samples/sample.pkg, or a stand-in until it exists.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=$(nproc 2>/dev/null || echo 2)
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

fail() { echo "test-packages: FAILED: $*" >&2; exit 1; }
step() { echo "== packages: $*"; }

# Tools this script needs beyond the builds' own (Debian 12 names).
missing=()
command -v lld-link >/dev/null || missing+=(lld)
command -v llvm-readobj >/dev/null || missing+=(llvm)
command -v clang >/dev/null || missing+=(clang)
command -v pkg-config >/dev/null || missing+=(pkgconf)
command -v dpkg-shlibdeps >/dev/null || missing+=(dpkg-dev)
command -v unzip >/dev/null || missing+=(unzip)
source scripts/apt-install.sh
install_packages "${missing[@]}"

version=$(sed -n 's/^project(RaVerOdiVadevuza VERSION \([0-9][0-9.]*\).*/\1/p' CMakeLists.txt)
[ -n "$version" ] || fail "no version in the project() call of CMakeLists.txt"
major=${version%%.*}
IFS=. read -r v_major v_minor v_patch <<<"$version"

nb=$root/build/pkg-native
wb=$root/build/pkg-windows
rm -rf "$nb" "$wb"
mkdir -p "$nb" "$wb"

image=$root/samples/sample.pkg
if [ ! -f "$image" ]; then
  # Any length from 1025 to 66,559 bytes is a packed image to the library.
  image=$nb/stand-in.pkg
  yes 'stand-in packed image for the package tests' | head -c 5000 >"$image" || true
  echo "samples/sample.pkg is not there yet: decoding a 5000-byte stand-in"
fi

# Succeeds when $1 (text) contains the fixed string $2.
contains() { grep -qF -- "$2" <<<"$1"; }

# The files of an installed or unpacked tree, relative to it, sorted.
tree_files() { (cd "$1" && find . \( -type f -o -type l \) | sed 's|^\./||' | LC_ALL=C sort); }

# No package file may name the place it was built or installed.
check_relocatable() {
  local tree=$1
  if grep -rlF -e "$root" -e "$tree" "$tree/lib/cmake" "$tree/lib/pkgconfig"; then
    fail "absolute paths in the package files of $tree"
  fi
}

# Configures and builds tests/consumer in $1 against the CMake package;
# the remaining arguments go to cmake.
build_consumer() {
  local dir=$1
  shift
  cmake -S "$root/tests/consumer" -B "$dir" -DCMAKE_BUILD_TYPE=Release "$@" >"$dir.log" 2>&1 \
    || { cat "$dir.log"; fail "configuring the consumer in $dir"; }
  cmake --build "$dir" >>"$dir.log" 2>&1 || { cat "$dir.log"; fail "building the consumer in $dir"; }
}

# ---------------------------------------------------------------------------
step "native build"
cmake -S . -B "$nb" -DCMAKE_BUILD_TYPE=Release \
  -DRVO_BUILD_TESTS=OFF -DRVO_BUILD_EXAMPLES=OFF -DRVO_BUILD_BENCH=OFF >"$nb/configure.log"
cmake --build "$nb" -j "$jobs" >"$nb/build.log" || { tail -50 "$nb/build.log"; fail "native build"; }
have_tool=false
[ -x "$nb/tools/fwunpack" ] && have_tool=true

step "native install into a prefix that is then moved"
cmake --install "$nb" --prefix "$nb/staged" >/dev/null
mv "$nb/staged" "$nb/installed"
inst=$nb/installed
lib=libRaVerOdiVadevuza.so
for f in include/RaVerOdiVadevuza.h "lib/$lib.$version" \
         lib/cmake/RaVerOdiVadevuza/RaVerOdiVadevuzaConfig.cmake \
         lib/cmake/RaVerOdiVadevuza/RaVerOdiVadevuzaConfigVersion.cmake \
         lib/cmake/RaVerOdiVadevuza/RaVerOdiVadevuzaTargets.cmake \
         lib/pkgconfig/RaVerOdiVadevuza.pc share/doc/RaVerOdiVadevuza/LICENSE; do
  [ -f "$inst/$f" ] || fail "native install lacks $f"
done
[ "$(readlink "$inst/lib/$lib.$major")" = "$lib.$version" ] || fail "$lib.$major is not a link to $lib.$version"
[ "$(readlink "$inst/lib/$lib")" = "$lib.$major" ] || fail "$lib is not a link to $lib.$major"
soname=$(readelf -d "$inst/lib/$lib.$version")
contains "$soname" "Library soname: [$lib.$major]" || fail "SONAME is not $lib.$major"
check_relocatable "$inst"
if $have_tool; then
  out=$("$inst/bin/fwunpack" --version) || fail "installed fwunpack --version"
  contains "$out" "$version" || fail "fwunpack --version says '$out', not $version"
else
  echo "fwunpack is not built yet: not checked"
fi

step "native consumer through the CMake package"
build_consumer "$nb/consumer" -DCMAKE_PREFIX_PATH="$inst" -DRVO_REQUIRED_VERSION="$major.0"
"$nb/consumer/consumer" "$image" || fail "consumer against the installed tree"
# Same major version only: an older major and the next major are refused.
for wanted in 0.1 $((major + 1)).0; do
  if cmake -S tests/consumer -B "$nb/consumer-$wanted" -DCMAKE_PREFIX_PATH="$inst" \
       -DRVO_REQUIRED_VERSION="$wanted" >"$nb/consumer-$wanted.log" 2>&1; then
    fail "find_package accepted version $wanted of a $version package"
  fi
  grep -q "compatible with requested version" "$nb/consumer-$wanted.log" \
    || { cat "$nb/consumer-$wanted.log"; fail "find_package $wanted failed for another reason"; }
done

step "native consumer through pkg-config"
export PKG_CONFIG_PATH=$inst/lib/pkgconfig
[ "$(pkg-config --modversion RaVerOdiVadevuza)" = "$version" ] || fail "pkg-config version"
pc_libdir=$(pkg-config --variable=libdir RaVerOdiVadevuza)
[ "$(cd "$pc_libdir" && pwd -P)" = "$(cd "$inst/lib" && pwd -P)" ] || fail "pkg-config libdir is $pc_libdir"
# shellcheck disable=SC2046
cc -std=c11 -Wall -Werror -o "$nb/consumer-pc" tests/consumer/consumer.c \
  $(pkg-config --cflags --libs RaVerOdiVadevuza)
LD_LIBRARY_PATH=$pc_libdir "$nb/consumer-pc" "$image" || fail "pkg-config consumer"
unset PKG_CONFIG_PATH

step "native packages"
(cd "$nb" && cpack -G "DEB;TGZ" >"$nb/cpack.log" 2>&1) || { cat "$nb/cpack.log"; fail "cpack"; }
tgz=$nb/packages/RaVerOdiVadevuza-$version-Linux.tar.gz
[ -f "$tgz" ] || fail "no $tgz"
mkdir "$nb/tgz"
tar -xzf "$tgz" -C "$nb/tgz"
unpacked=$nb/tgz/RaVerOdiVadevuza-$version-Linux
[ "$(tree_files "$unpacked")" = "$(tree_files "$inst")" ] || fail "the .tar.gz differs from the installed tree"
build_consumer "$nb/consumer-tgz" -DCMAKE_PREFIX_PATH="$unpacked"
"$nb/consumer-tgz/consumer" "$image" || fail "consumer against the unpacked .tar.gz"

debs=("$nb"/packages/raverodivadevuza_"$version"*.deb)
deb=${debs[0]}
[ -f "$deb" ] || fail "no .deb in $nb/packages"
contents=$(dpkg-deb -c "$deb")
for f in "./usr/lib/$lib.$version" ./usr/include/RaVerOdiVadevuza.h \
         ./usr/lib/cmake/RaVerOdiVadevuza/RaVerOdiVadevuzaConfig.cmake \
         ./usr/lib/pkgconfig/RaVerOdiVadevuza.pc; do
  contains "$contents" "$f" || fail ".deb lacks $f"
done
if $have_tool; then contains "$contents" ./usr/bin/fwunpack || fail ".deb lacks fwunpack"; fi

step "native .deb installed with dpkg, used, removed"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo=sudo
if [ -n "$sudo" ] && ! sudo -n true 2>/dev/null; then
  echo "not root and no sudo: the .deb is not installed"
else
  pkg=raverodivadevuza
  # dpkg waits for nobody: retry while another dpkg holds its lock.
  dpkg_retry() {
    local i
    for i in $(seq 1 30); do
      if $sudo dpkg "$@" >"$nb/dpkg.log" 2>&1; then return 0; fi
      grep -qi "lock" "$nb/dpkg.log" || { cat "$nb/dpkg.log"; return 1; }
      sleep 2
    done
    cat "$nb/dpkg.log"
    return 1
  }
  # A run stopped half-way may have left it installed.
  if dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "ok installed"; then
    dpkg_retry -r "$pkg" || fail "removing a left-over $pkg"
  fi
  trap 'dpkg-query -W "$pkg" >/dev/null 2>&1 && $sudo dpkg -r "$pkg" >/dev/null 2>&1 || true' EXIT
  dpkg_retry -i "$deb" || fail "dpkg -i $deb"
  if $have_tool; then
    out=$(/usr/bin/fwunpack --version) || fail "fwunpack --version from the .deb"
    contains "$out" "$version" || fail "the .deb's fwunpack --version says '$out'"
  fi
  contains "$(/sbin/ldconfig -p)" "$lib.$major" || fail "ldconfig does not know $lib.$major"
  build_consumer "$nb/consumer-deb"
  "$nb/consumer-deb/consumer" "$image" || fail "consumer against the installed .deb"
  dpkg_retry -r "$pkg" || fail "dpkg -r $pkg"
  trap - EXIT
  [ ! -e "/usr/lib/$lib.$version" ] || fail "dpkg -r left /usr/lib/$lib.$version"
  [ ! -e /usr/bin/fwunpack ] || ! $have_tool || fail "dpkg -r left /usr/bin/fwunpack"
fi

# ---------------------------------------------------------------------------
step "Windows build"
toolchain=$root/cmake/toolchain-mingw-i686.cmake
cmake -S . -B "$wb" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
  -DRVO_BUILD_TESTS=OFF -DRVO_BUILD_EXAMPLES=OFF -DRVO_BUILD_BENCH=OFF >"$wb/configure.log"
cmake --build "$wb" -j "$jobs" >"$wb/build.log" || { tail -50 "$wb/build.log"; fail "Windows build"; }
have_exe=false
[ -f "$wb/tools/fwunpack.exe" ] && have_exe=true

step "Windows install"
cmake --install "$wb" --prefix "$wb/installed" >/dev/null
winst=$wb/installed
expected="LICENSE
README.md
bin/RaVerOdiVadevuza.dll
$($have_exe && echo bin/fwunpack.exe)
include/RaVerOdiVadevuza.h
lib/RaVerOdiVadevuza.def
lib/RaVerOdiVadevuza.lib
lib/cmake/RaVerOdiVadevuza/RaVerOdiVadevuzaConfig.cmake
lib/cmake/RaVerOdiVadevuza/RaVerOdiVadevuzaConfigVersion.cmake
lib/cmake/RaVerOdiVadevuza/RaVerOdiVadevuzaTargets.cmake
lib/libRaVerOdiVadevuza.dll.a
lib/pkgconfig/RaVerOdiVadevuza.pc"
expected=$(grep -v '^$' <<<"$expected" | LC_ALL=C sort)
actual=$(tree_files "$winst")
[ "$actual" = "$expected" ] || fail "Windows install holds
$actual
expected
$expected"
cmp -s "$winst/lib/RaVerOdiVadevuza.def" interface/RaVerOdiVadevuza.def || fail "installed .def is not the export definitions"
check_relocatable "$winst"

step "Windows DLL version resource"
rc=$(i686-w64-mingw32-windres -J coff -O rc -i "$winst/bin/RaVerOdiVadevuza.dll")
for want in "FILEVERSION $v_major, $v_minor, $v_patch, 0" "PRODUCTVERSION $v_major, $v_minor, $v_patch, 0" \
            "\"FileVersion\", \"$version\"" "\"ProductVersion\", \"$version\"" \
            '"ProductName", "RaVerOdiVadevuza"' '"OriginalFilename", "RaVerOdiVadevuza.dll"' \
            '"FileDescription", "' '"LegalCopyright", "'; do
  contains "$rc" "$want" || fail "version resource lacks $want"
done

step "Windows import libraries"
# MinGW: the stdcall names as the compiler references them.
nm_out=$(i686-w64-mingw32-nm "$winst/lib/libRaVerOdiVadevuza.dll.a")
# MSVC-style: one short import per export, imported by its decorated name.
readobj=$(llvm-readobj "$winst/lib/RaVerOdiVadevuza.lib")
imports=$(awk '/^Format: COFF-import-file/ {m=1; next}
               m && /^Name type:/ {t=$3}
               m && /^Symbol: _[^_]/ {print $2, t; m=0}' <<<"$readobj" | LC_ALL=C sort)
expected_imports=""
for name in DecryptB DecryptF KvDecryptBuf KvDecryptFile KvEncryptFile; do
  contains "$nm_out" " __imp__$name@16" || fail "libRaVerOdiVadevuza.dll.a lacks __imp__$name@16"
  contains "$readobj" "Symbol: __imp__$name@16" || fail "RaVerOdiVadevuza.lib lacks __imp__$name@16"
  expected_imports+="_$name@16 name"$'\n'
done
expected_imports=$(LC_ALL=C sort <<<"${expected_imports%$'\n'}")
[ "$imports" = "$expected_imports" ] || fail "RaVerOdiVadevuza.lib imports
$imports
expected (symbol, imported by its own name)
$expected_imports"
contains "$readobj" "File: RaVerOdiVadevuza.dll" || fail "RaVerOdiVadevuza.lib names another DLL"

winimage="Z:$image"
if $have_exe; then
  out=$(wine "$winst/bin/fwunpack.exe" --version | tr -d '\r') || fail "fwunpack.exe --version"
  contains "$out" "$version" || fail "fwunpack.exe --version says '$out'"
fi

step "Windows consumer through the CMake package, under Wine"
build_consumer "$wb/consumer" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DRaVerOdiVadevuza_DIR="$winst/lib/cmake/RaVerOdiVadevuza" -DRVO_REQUIRED_VERSION="$major.0"
[ -f "$wb/consumer/RaVerOdiVadevuza.dll" ] || fail "the CMake package did not name the DLL"
wine "$wb/consumer/consumer.exe" "$winimage" || fail "Windows consumer against the installed tree"

step "Windows .zip"
(cd "$wb" && cpack -G ZIP >"$wb/cpack.log" 2>&1) || { cat "$wb/cpack.log"; fail "cpack"; }
zip=$wb/packages/RaVerOdiVadevuza-$version-win32.zip
[ -f "$zip" ] || fail "no $zip"
mkdir "$wb/zip"
unzip -q "$zip" -d "$wb/zip"
z=$wb/zip/RaVerOdiVadevuza-$version-win32
[ "$(tree_files "$z")" = "$expected" ] || fail "the .zip holds
$(tree_files "$z")"

step "MinGW program linked against the .zip's import library, under Wine"
i686-w64-mingw32-gcc-posix -std=c11 -Wall -Werror -O2 -I "$z/include" \
  -o "$z/bin/consumer.exe" tests/consumer/consumer.c "$z/lib/libRaVerOdiVadevuza.dll.a"
wine "$z/bin/consumer.exe" "$winimage" || fail "MinGW consumer against the .zip"

step "MSVC-style program linked against the .zip's .lib with lld-link, under Wine"
clang --target=i686-pc-windows-msvc -ffreestanding -O1 -Wall -Werror -I "$z/include" \
  -c tests/consumer/msvc_probe.c -o "$wb/msvc_probe.obj"
lld-link -nologo -machine:x86 -entry:probe_main -subsystem:console -nodefaultlib \
  "$wb/msvc_probe.obj" "$z/lib/RaVerOdiVadevuza.lib" -out:"$z/bin/msvc_probe.exe"
wine "$z/bin/msvc_probe.exe" || fail "MSVC-style probe against the .zip (check $?)"

echo "== packages: all checks passed"
