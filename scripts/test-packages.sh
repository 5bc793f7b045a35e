#!/usr/bin/env bash
# Builds the installable trees and packages of both builds from fresh build
# directories (build/pkg-native, build/pkg-windows) and uses them the way a
# caller gets them:
#   native:  cmake --install into a prefix that is then moved; a separate
#            CMake project (tests/consumer) and a pkg-config build against it;
#            the .tar.gz unpacked and consumed; lintian over every .deb; the
#            .debs installed with dpkg, the manual page found, a C program
#            built against the -dev package through pkg-config and CMake, and
#            everything removed again without a trace; a project that takes
#            the library in with FetchContent (tests/subproject).
#   Windows: the installed tree consumed through the CMake package with the
#            MinGW compiler, run under Wine; the .zip unpacked, its import
#            library linked with MinGW and its .lib with lld-link, import
#            libraries made from its .def as its README-windows.txt says,
#            all run under Wine; the version resources of the DLL and of
#            fwunpack.exe read back; the FetchContent project cross-built.
#   Both:    the PE time stamps and checksums, the manual page's date and
#            the archives' member order, owners, modes and times; then built
#            a second time, later, from a copy of the source without its git
#            history, in other directories, under another umask, configured
#            with SOURCE_DATE_EPOCH set to the commit time that the first
#            build found itself (and built with a later one): every installed
#            file and every package byte-identical to the first's.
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
command -v lintian >/dev/null || missing+=(lintian)
command -v help2man >/dev/null || missing+=(help2man)
command -v man >/dev/null || missing+=(man-db)
source scripts/apt-install.sh
install_packages "${missing[@]}"

version=$(sed -n 's/^project(RaVerOdiVadevuza VERSION \([0-9][0-9.]*\).*/\1/p' CMakeLists.txt)
[ -n "$version" ] || fail "no version in the project() call of CMakeLists.txt"
major=${version%%.*}
# The Debian packages' version: a Debian revision after the version.
debversion=$version-1
# The library directory of a native install: lib/<triplet> on a multiarch
# system such as Debian.
multiarch=$(cc -print-multiarch 2>/dev/null || true)
libdir=lib${multiarch:+/$multiarch}
IFS=. read -r v_major v_minor v_patch <<<"$version"

nb=$root/build/pkg-native
wb=$root/build/pkg-windows
again=$root/build/pkg-again
rm -rf "$nb" "$wb" "$again"
mkdir -p "$nb" "$wb" "$again"

# The first builds take their source date from the commit; the second ones
# from SOURCE_DATE_EPOCH. Without a readable git history both take a fixed
# SOURCE_DATE_EPOCH, and the commit time's use is not checked.
source_date=$([ -e .git ] && git log -1 --format=%ct 2>/dev/null || true)
if [ -n "$source_date" ]; then
  unset SOURCE_DATE_EPOCH
else
  source_date=1700000000
  export SOURCE_DATE_EPOCH=$source_date
  echo "no commit time from git: both builds of each kind take SOURCE_DATE_EPOCH=$source_date"
fi
release_files=$root/tests/release-files.py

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
  local tree=$1 treelib=$2
  if grep -rlF -e "$root" -e "$tree" "$tree/$treelib/cmake" "$tree/$treelib/pkgconfig"; then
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

# The archive $1 has its members in name order, owned by root, with fixed
# modes and the source date as their time: what makes it the same when made
# on another machine, which the second build here cannot show.
check_archive_form() {
  local problems
  problems=$(python3 "$release_files" form "$1" "$source_date")
  [ -z "$problems" ] || fail "$(basename "$1") (source date $source_date):
$problems"
}

# build_again KIND CMAKE_ARGS...: the copy of the source configured with
# SOURCE_DATE_EPOCH set to the source date, then built, installed and
# packaged in $again/KIND under another umask, with a date six weeks later
# in SOURCE_DATE_EPOCH, which the configured one outranks.
build_again() {
  local dir=$again/$1
  shift
  if [ ! -d "$again/source" ]; then
    mkdir "$again/source"
    tar -C "$root" --exclude=./.git --exclude=./build -cf - . | tar -C "$again/source" -xf -
  fi
  (
    umask 0002
    SOURCE_DATE_EPOCH=$source_date cmake -S "$again/source" -B "$dir" -DCMAKE_BUILD_TYPE=Release \
      -DRVO_BUILD_TESTS=OFF -DRVO_BUILD_EXAMPLES=OFF -DRVO_BUILD_BENCH=OFF "$@" >"$dir.log" 2>&1 &&
      export SOURCE_DATE_EPOCH=$((source_date + 42 * 86400)) &&
      cmake --build "$dir" -j "$jobs" >>"$dir.log" 2>&1 &&
      cmake --install "$dir" --prefix "$dir/installed" >>"$dir.log" 2>&1 &&
      (cd "$dir" && cpack >>"$dir.log" 2>&1)
  ) || { tail -50 "$dir.log"; fail "the second build in $dir"; }
}

# Why the files $1 and $2 differ: diffoscope's report when it is at hand,
# and the first member (name, mode, owner, time, size, SHA-256) that differs.
explain_difference() {
  if command -v diffoscope >/dev/null; then diffoscope --text - "$1" "$2" 2>&1 | head -n 60 || true; fi
  case $1 in
    *.deb | *.tar.gz | *.zip)
      local first
      first=$(diff <(python3 "$release_files" members "$1") <(python3 "$release_files" members "$2") |
              sed -n '/^[<>]/{s/^</first: /;s/^>/second:/;p}' | sort -s -k1,1 -u || true)
      if [ -n "$first" ]; then echo "first member that differs:"$'\n'"$first"; else
        echo "the same members: the archives differ in their own bytes ($(cmp "$1" "$2" 2>&1))"; fi ;;
    *) cmp "$1" "$2" 2>&1 || true ;;
  esac
}

# The package files cpack wrote into $1 (not its work directory).
package_files() { (cd "$1" && find . -maxdepth 1 -type f | sed 's|^\./||' | LC_ALL=C sort); }

# same_bytes LIST FIRST SECOND: the files that LIST (tree_files or
# package_files) names in the two directories are the same files, links
# and bytes.
same_bytes() {
  local list=$1 first=$2 second=$3 f
  [ "$($list "$first")" = "$($list "$second")" ] || fail "the two builds ship different files:
$(diff <($list "$first") <($list "$second"))"
  while read -r f; do
    if [ -L "$first/$f" ]; then
      [ "$(readlink "$first/$f")" = "$(readlink "$second/$f")" ] || fail "$f links elsewhere in the second build"
    elif ! cmp -s "$first/$f" "$second/$f"; then
      explain_difference "$first/$f" "$second/$f"
      fail "$f differs between the two builds of one commit"
    fi
  done < <($list "$first")
}

# The installed trees and the packages of the build in $1 and of its second
# build in $2 are byte-identical.
same_release() {
  same_bytes tree_files "$1/installed" "$2/installed"
  same_bytes package_files "$1/packages" "$2/packages"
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
for f in include/RaVerOdiVadevuza.h "$libdir/$lib.$version" \
         $libdir/cmake/RaVerOdiVadevuza/RaVerOdiVadevuzaConfig.cmake \
         $libdir/cmake/RaVerOdiVadevuza/RaVerOdiVadevuzaConfigVersion.cmake \
         $libdir/cmake/RaVerOdiVadevuza/RaVerOdiVadevuzaTargets.cmake \
         $libdir/pkgconfig/RaVerOdiVadevuza.pc share/doc/RaVerOdiVadevuza/LICENSE \
         $($have_tool && echo share/man/man1/fwunpack.1.gz share/bash-completion/completions/fwunpack); do
  [ -f "$inst/$f" ] || fail "native install lacks $f"
done
[ "$(readlink "$inst/$libdir/$lib.$major")" = "$lib.$version" ] || fail "$lib.$major is not a link to $lib.$version"
[ "$(readlink "$inst/$libdir/$lib")" = "$lib.$major" ] || fail "$lib is not a link to $lib.$major"
soname=$(readelf -d "$inst/$libdir/$lib.$version")
contains "$soname" "Library soname: [$lib.$major]" || fail "SONAME is not $lib.$major"
check_relocatable "$inst" "$libdir"
if $have_tool; then
  # The manual page documents every command the tool lists in its help.
  page=$(MANWIDTH=80 man -l "$inst/share/man/man1/fwunpack.1.gz" 2>/dev/null)
  for command in $("$inst/bin/fwunpack" --help | sed -n '/^Commands:/,/^$/s/^  \([a-z][a-z0-9-]*\) .*/\1/p'); do
    contains "$page" "fwunpack $command " || fail "fwunpack(1) has no section for $command"
  done
  for section in "EXIT STATUS" EXAMPLES; do
    contains "$page" "$section" || fail "fwunpack(1) has no $section section"
  done
fi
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
export PKG_CONFIG_PATH=$inst/$libdir/pkgconfig
[ "$(pkg-config --modversion RaVerOdiVadevuza)" = "$version" ] || fail "pkg-config version"
pc_libdir=$(pkg-config --variable=libdir RaVerOdiVadevuza)
[ "$(cd "$pc_libdir" && pwd -P)" = "$(cd "$inst/$libdir" && pwd -P)" ] || fail "pkg-config libdir is $pc_libdir"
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

step "native .debs: names, contents, lintian"
deb_of() { echo "$nb/packages/${1}_${debversion}_$(dpkg --print-architecture).deb"; }
libpkg=libraverodivadevuza$major
debs=("$(deb_of "$libpkg")" "$(deb_of libraverodivadevuza-dev)")
$have_tool && debs+=("$(deb_of fwunpack)")
# The Python module's package, when the build has one.
[ -f "$(deb_of python3-fwunpack)" ] && debs+=("$(deb_of python3-fwunpack)")
for deb in "${debs[@]}"; do [ -f "$deb" ] || fail "no $deb"; done
[ "$(find "$nb/packages" -maxdepth 1 -name '*.deb' | wc -l)" -eq "${#debs[@]}" ] \
  || fail "unexpected packages: $(ls "$nb/packages"/*.deb)"
debian_lib=./usr/lib/$multiarch
[ -n "$multiarch" ] || fail "no multiarch triplet: the .debs need one"
# deb_has PACKAGE FILE...: the package holds each FILE.
deb_has() {
  local pkg=$1 contents
  shift
  contents=$(dpkg-deb -c "$(deb_of "$pkg")")
  for f in "$@" "./usr/share/doc/$pkg/copyright" "./usr/share/doc/$pkg/changelog.Debian.gz"; do
    contains "$contents" " $f" || fail "$pkg lacks $f"
  done
}
deb_has "$libpkg" "$debian_lib/$lib.$version" "$debian_lib/$lib.$major -> $lib.$version"
deb_has libraverodivadevuza-dev ./usr/include/RaVerOdiVadevuza.h "$debian_lib/$lib -> $lib.$major" \
  "$debian_lib/cmake/RaVerOdiVadevuza/RaVerOdiVadevuzaConfig.cmake" "$debian_lib/pkgconfig/RaVerOdiVadevuza.pc"
$have_tool && deb_has fwunpack ./usr/bin/fwunpack ./usr/share/man/man1/fwunpack.1.gz \
  ./usr/share/bash-completion/completions/fwunpack
contains "$(dpkg-deb -f "$(deb_of "$libpkg")" Depends)" "libc6" || fail "$libpkg does not depend on libc6"
contains "$(dpkg-deb --ctrl-tarfile "$(deb_of "$libpkg")" | tar -xO ./shlibs)" \
  "libRaVerOdiVadevuza $major $libpkg (>= $version)" || fail "$libpkg has no shlibs entry"
for pkg in libraverodivadevuza-dev $($have_tool && echo fwunpack); do
  contains "$(dpkg-deb -f "$(deb_of "$pkg")" Depends)" "$libpkg (= $debversion)" \
    || fail "$pkg does not depend on $libpkg (= $debversion)"
done
lintian --fail-on error,warning "${debs[@]}" >"$nb/lintian.log" 2>&1 || { cat "$nb/lintian.log"; fail "lintian"; }
# Root makes lintian say so on standard error; any tag is a failure.
if grep -E '^[EW]: ' "$nb/lintian.log"; then fail "lintian reported the above"; fi

step "native source date and form: the manual page's date, every package's members"
if $have_tool; then
  page_date=$(zcat "$inst/share/man/man1/fwunpack.1.gz" | sed -n 's/^\.TH [^"]*"[^"]*" "\([^"]*\)".*/\1/p')
  [ "$page_date" = "$(LC_ALL=C date -u -d "@$source_date" '+%B %Y')" ] || fail "fwunpack(1) is dated $page_date"
fi
for package in "${debs[@]}" "$tgz"; do check_archive_form "$package"; done

step "native build again: another directory, a later time, no git history, the same bytes"
build_again native
same_release "$nb" "$again/native"

step "native .debs installed with dpkg, used, removed"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo=sudo
if [ -n "$sudo" ] && ! sudo -n true 2>/dev/null; then
  echo "not root and no sudo: the .debs are not installed"
else
  pkgs=()
  for deb in "${debs[@]}"; do pkgs+=("$(dpkg-deb -f "$deb" Package)"); done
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
  installed_pkgs() {
    local p
    for p in "${pkgs[@]}" raverodivadevuza; do
      dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" && echo "$p"
    done
    return 0
  }
  # A run stopped half-way may have left them installed (raverodivadevuza:
  # the single package of earlier versions).
  left=$(installed_pkgs)
  if [ -n "$left" ]; then
    # shellcheck disable=SC2086
    dpkg_retry -r $left || fail "removing left-over $left"
  fi
  trap 'left=$(installed_pkgs); [ -z "$left" ] || $sudo dpkg -r $left >/dev/null 2>&1 || true' EXIT
  dpkg_retry -i "${debs[@]}" || fail "dpkg -i ${debs[*]}"
  if $have_tool; then
    out=$(/usr/bin/fwunpack --version) || fail "fwunpack --version from the .deb"
    contains "$out" "$version" || fail "the .deb's fwunpack --version says '$out'"
    [ "$(man -w fwunpack)" = /usr/share/man/man1/fwunpack.1.gz ] || fail "man -w fwunpack: $(man -w fwunpack 2>&1)"
  fi
  contains "$(/sbin/ldconfig -p)" "$lib.$major" || fail "ldconfig does not know $lib.$major"
  if [ -f "$(deb_of python3-fwunpack)" ]; then
    # postinst byte-compiled the module; Debian's interpreter finds it where
    # the package put it, and an import as root may write byte-code too, all
    # of which prerm must take away again (checked after dpkg -r below).
    pydir=/usr/lib/python3/dist-packages/fwunpack
    compgen -G "$pydir/__pycache__/__init__.*.pyc" >/dev/null || fail "python3-fwunpack: postinst compiled no byte-code"
    rm -rf "$pydir/__pycache__"  # the import itself writes it again
    out=$(cd / && env -u PYTHONDONTWRITEBYTECODE /usr/bin/python3 -c "import fwunpack, sys; print(fwunpack.__file__, fwunpack.inspect(open(sys.argv[1], 'rb').read()).payload_length)" "$image") ||
      fail "python3-fwunpack: import and inspect"
    contains "$out" $pydir/ || fail "python3-fwunpack imported from elsewhere: $out"
    compgen -G "$pydir/__pycache__/__init__.*.pyc" >/dev/null || fail "python3-fwunpack: the import wrote no byte-code"
    out=$(cd / && env -u PYTHONDONTWRITEBYTECODE /usr/bin/python3 -m fwunpack --version) || fail "python3 -m fwunpack --version from the .deb"
    contains "$out" "$version" || fail "the .deb's python3 -m fwunpack --version says '$out'"
  fi
  build_consumer "$nb/consumer-deb"
  "$nb/consumer-deb/consumer" "$image" || fail "CMake consumer against the installed .debs"
  flags=$(pkg-config --cflags --libs RaVerOdiVadevuza) || fail "pkg-config finds no RaVerOdiVadevuza"
  ! contains "$flags" ".." || fail "pkg-config gives paths with '..': $flags"
  # shellcheck disable=SC2086
  cc -std=c11 -Wall -Werror -o "$nb/consumer-deb-pc" tests/consumer/consumer.c $flags
  "$nb/consumer-deb-pc" "$image" || fail "pkg-config consumer against the installed .debs"
  dpkg_retry -r "${pkgs[@]}" || fail "dpkg -r ${pkgs[*]}"
  trap - EXIT
  # Nothing the packages held is left: no file, and no directory of their own,
  # empty or holding what was made after the install (such as byte-code).
  for deb in "${debs[@]}"; do
    while read -r path; do
      path=${path#.}
      path=${path%/}
      [ -n "$path" ] || continue
      if [ -L "$path" ] || [ -f "$path" ]; then fail "dpkg -r left $path"; fi
      if [ -d "$path" ] && [ -z "$(dpkg -S "$path" 2>/dev/null)" ]; then
        fail "dpkg -r left the directory $path: $(ls -A "$path" | tr '\n' ' ')"
      fi
    done < <(dpkg-deb --fsys-tarfile "$deb" | tar -t)
  done
  if contains "$(/sbin/ldconfig -p)" "$lib.$major"; then fail "ldconfig still knows $lib.$major"; fi
fi

step "native project that takes the library in with FetchContent"
sub=$nb/subproject
cmake -S tests/subproject -B "$sub" -DRVO_SOURCE_DIR="$root" -DCMAKE_BUILD_TYPE=Release \
  -DFETCHCONTENT_FULLY_DISCONNECTED=ON >"$sub.log" 2>&1 || { cat "$sub.log"; fail "configuring $sub"; }
cmake --build "$sub" -j "$jobs" >>"$sub.log" 2>&1 || { cat "$sub.log"; fail "building $sub"; }
"$sub/app" "$image" || fail "the FetchContent project's program"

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
README-windows.txt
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
check_relocatable "$winst" lib
readme=$(tr -d '\r' <"$winst/README-windows.txt")
for f in $(grep -v '^README-windows.txt$\|^lib/cmake/\|^lib/pkgconfig/' <<<"$expected"); do
  contains "$readme" "${f//\//\\}" || fail "README-windows.txt does not say what $f is for"
done

step "Windows version resources of the DLL and fwunpack.exe"
for binary in RaVerOdiVadevuza.dll $($have_exe && echo fwunpack.exe); do
  rc=$(i686-w64-mingw32-windres -J coff -O rc -i "$winst/bin/$binary")
  for want in "FILEVERSION $v_major, $v_minor, $v_patch, 0" "PRODUCTVERSION $v_major, $v_minor, $v_patch, 0" \
              "\"FileVersion\", \"$version\"" "\"ProductVersion\", \"$version\"" \
              '"ProductName", "RaVerOdiVadevuza"' "\"OriginalFilename\", \"$binary\"" \
              '"FileDescription", "' '"LegalCopyright", "'; do
    contains "$rc" "$want" || fail "version resource of $binary lacks $want"
  done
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

step "Windows source date and form: the PE time stamps and checksums, the .zip's members"
for binary in RaVerOdiVadevuza.dll $($have_exe && echo fwunpack.exe); do
  for file in "$winst/bin/$binary" "$z/bin/$binary"; do
    [ "$(python3 "$release_files" pe "$file")" = "$source_date checksum-right" ] ||
      fail "$file: time stamp and checksum $(python3 "$release_files" pe "$file"), source date $source_date"
  done
done
check_archive_form "$zip"

step "Windows build again: another directory, a later time, no git history, the same bytes"
build_again windows -DCMAKE_TOOLCHAIN_FILE="$again/source/cmake/toolchain-mingw-i686.cmake"
same_release "$wb" "$again/windows"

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

step "MinGW import library made from the .zip's .def as README-windows.txt says, under Wine"
# (Its lib /def line is what made RaVerOdiVadevuza.lib, checked above.)
i686-w64-mingw32-dlltool --no-leading-underscore -d "$z/lib/RaVerOdiVadevuza.def" -l "$wb/from-def.dll.a"
i686-w64-mingw32-gcc-posix -std=c11 -Wall -Werror -O2 -I "$z/include" \
  -o "$z/bin/consumer_def.exe" tests/consumer/consumer.c "$wb/from-def.dll.a"
wine "$z/bin/consumer_def.exe" "$winimage" || fail "MinGW consumer against an import library from dlltool"

step "Windows project that takes the library in with FetchContent, under Wine"
wsub=$wb/subproject
cmake -S tests/subproject -B "$wsub" -DRVO_SOURCE_DIR="$root" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DFETCHCONTENT_FULLY_DISCONNECTED=ON >"$wsub.log" 2>&1 \
  || { cat "$wsub.log"; fail "configuring $wsub"; }
cmake --build "$wsub" -j "$jobs" >>"$wsub.log" 2>&1 || { cat "$wsub.log"; fail "building $wsub"; }
wine "$wsub/app.exe" "$winimage" || fail "the cross-built FetchContent project's program"

echo "== packages: all checks passed"
