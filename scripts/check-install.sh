#!/usr/bin/env bash
# Installs kb_link into a temporary prefix as a host application's developer
# would, builds examples/host and the C host examples/c_host against it with
# find_package and with pkg-config, runs them and checks their links.
#
#   scripts/check-install.sh          the Linux shared library
#   scripts/check-install.sh win32    the 32-bit Windows DLL: its runtime DLLs and
#                                     version resource, the example cross-built and
#                                     run under Wine (sets up the toolchain and the
#                                     cross-built libcrypto first; as root)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/build-jobs.sh
root=$PWD
target=${1:-linux}
case "$target" in linux|win32) ;; *) echo "usage: $0 [linux|win32]" >&2; exit 2;; esac

out=$root/build/pkg/$target
prefix=$(mktemp -d)
cleanup() {
  # Stop the Wine server of this script's own prefix rather than leave it lingering.
  if [[ $target == win32 && -d $out/wine ]]; then WINEPREFIX="$out/wine" wineserver -k 2>/dev/null || true; fi
  rm -rf "$prefix"
}
trap cleanup EXIT

fail() { echo "check-install: $*" >&2; exit 1; }

# The settings as the library was built with them, from its cache.
setting() { sed -n "s/^$1:STRING=//p" "$out/lib/CMakeCache.txt"; }

# The decoder: kblink, built natively with the tools. The one the Linux suite
# built is taken when it is there (scripts/test.sh builds it first); it holds
# the same settings, which check_host_output passes to it in any case.
kblink=$root/build/linux/tools/kblink/kblink
build_kblink() {
  if [[ -x $kblink ]]; then
    echo "==> kblink from the Linux build decodes the links"
    return
  fi
  kblink=$root/build/pkg/kblink/tools/kblink/kblink
  echo "==> build kblink, to decode the links"
  cmake -S . -B "$root/build/pkg/kblink" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DKB_LINK_BUILD_TESTS=OFF -DKB_LINK_BUILD_TOOLS=ON >/dev/null
  cmake --build "$root/build/pkg/kblink" --target kblink >/dev/null
}

# The example host's two links must decode to what the example put in, and the
# error's blob must name `module`, the installed library file the example should
# have loaded (tests/package/check_host_output.cmake, which CTest runs as well).
# The host's command may start with a runner (wine).
check_host_output() {
  local name=$1 module=$2
  shift 2
  echo "    $name"
  cmake "-DHOST=$(IFS=';'; echo "$*")" "-DKBLINK=$kblink" "-DMODULE=$module" \
    "-DBASE_URL=$(setting KB_LINK_BASE_URL)" "-DKEY=$(setting KB_LINK_KEY)" \
    -P "$root/tests/package/check_host_output.cmake" || fail "$name: the links are wrong"
}

linux() {
  # Tests, tools and benchmarks off: the libraries must build with OpenSSL and,
  # for the C interface's record JSON, nlohmann-json's headers alone; asking
  # for any of the other packages fails the configure.
  echo "==> configure and build the library alone in $out/lib"
  cmake -S . -B "$out/lib" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DKB_LINK_BUILD_TESTS=OFF -DKB_LINK_BUILD_TOOLS=OFF -DKB_LINK_BUILD_BENCHMARKS=OFF \
    -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON \
    -DCMAKE_DISABLE_FIND_PACKAGE_CLI11=ON \
    --no-warn-unused-cli >/dev/null
  cmake --build "$out/lib" >/dev/null

  echo "==> install into a temporary prefix"
  cmake --install "$out/lib" --prefix "$prefix" >/dev/null
  local soname
  soname=$(readelf -d "$prefix/lib/libkb_link.so" | sed -n 's/.*Library soname: \[\(.*\)\]/\1/p')
  [[ $soname == libkb_link.so.1 ]] || fail "SONAME is '$soname', not libkb_link.so.1"
  echo "    SONAME $soname"

  echo "==> examples/host with find_package(kb_link)"
  rm -rf "$out/host-cmake"
  cmake -S examples/host -B "$out/host-cmake" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
  cmake --build "$out/host-cmake" >/dev/null
  check_host_output "find_package build" "$prefix/lib/libkb_link.so.1" "$out/host-cmake/kb_link_host"

  echo "==> examples/host with pkg-config"
  rm -rf "$out/host-pc" && mkdir -p "$out/host-pc"
  # The program finds the library through the rpath docs/integration.md suggests.
  local libdir
  libdir=$(PKG_CONFIG_PATH="$prefix/lib/pkgconfig" pkg-config --variable=libdir kb_link)
  PKG_CONFIG_PATH="$prefix/lib/pkgconfig" make -s -C "$out/host-pc" -f "$root/examples/host/Makefile" \
    LDFLAGS="-Wl,-rpath,$libdir" >/dev/null
  check_host_output "pkg-config build" "$prefix/lib/libkb_link.so.1" "$out/host-pc/kb_link_host"

  echo "==> examples/c_host with find_package(kb_link)"
  rm -rf "$out/c-host-cmake"
  cmake -S examples/c_host -B "$out/c-host-cmake" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
  cmake --build "$out/c-host-cmake" >/dev/null
  check_host_output "C host, find_package build" "$prefix/lib/libkb_link_c.so.1" "$out/c-host-cmake/kb_link_c_host"

  echo "==> examples/c_host with pkg-config: gcc -std=c99 -Wall -Werror, no C++ runtime"
  rm -rf "$out/c-host-pc" && mkdir -p "$out/c-host-pc"
  PKG_CONFIG_PATH="$prefix/lib/pkgconfig" make -s -C "$out/c-host-pc" -f "$root/examples/c_host/Makefile" CC=gcc >/dev/null
  ! readelf -d "$out/c-host-pc/kb_link_c_host" | grep -q 'libstdc++' || fail "the C host links the C++ runtime"
  check_host_output "C host, pkg-config build" "$prefix/lib/libkb_link_c.so.1" \
    env "LD_LIBRARY_PATH=$prefix/lib" "$out/c-host-pc/kb_link_c_host"
}

win32() {
  local deps=$root/build/deps
  local toolchain=$root/cmake/mingw-w64-i686.cmake
  # The same toolchain and cross-built libcrypto as the Windows tests; both
  # scripts do nothing when their work is already done.
  bash scripts/setup-windows-toolchain.sh >/dev/null
  bash scripts/build-openssl-mingw.sh "$deps/openssl-mingw" >/dev/null
  echo "==> cross-build the DLL in $out/lib"
  cmake -S . -B "$out/lib" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_PREFIX_PATH="$deps/openssl-mingw" -DOPENSSL_USE_STATIC_LIBS=ON \
    -DKB_LINK_BUILD_TESTS=OFF -DKB_LINK_BUILD_TOOLS=OFF -DKB_LINK_BUILD_BENCHMARKS=OFF >/dev/null
  cmake --build "$out/lib" >/dev/null

  echo "==> install into a temporary prefix"
  cmake --install "$out/lib" --prefix "$prefix" >/dev/null
  local dll=$prefix/bin/kb_link.dll runtime
  [[ -f $dll ]] || fail "no bin/kb_link.dll in the prefix: $(ls "$prefix/bin")"
  [[ -f $prefix/lib/libkb_link.dll.a ]] || fail "no import library lib/libkb_link.dll.a in the prefix"
  # Every non-system DLL that kb_link.dll imports must sit beside it.
  for runtime in $(i686-w64-mingw32-objdump -p "$dll" | sed -n 's/^\s*DLL Name: //p'); do
    case "${runtime,,}" in lib*.dll) [[ -f $prefix/bin/$runtime ]] || fail "$runtime is not beside kb_link.dll";; esac
  done
  # They are stripped copies: the compiler's own carry their debug information.
  for runtime in "$prefix"/bin/lib*.dll; do
    ! i686-w64-mingw32-objdump -h "$runtime" | grep -q ' \.debug_' ||
      fail "$(basename "$runtime") is installed with its debug information"
  done
  echo "    bin: $(cd "$prefix/bin" && du -k -- * | awk '{printf "%s (%d KiB) ", $2, $1}')"

  echo "==> the DLL's version resource"
  local version resource
  version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$out/lib/CMakeCache.txt")
  resource=$(i686-w64-mingw32-windres -i "$dll" -O rc)
  # The resource's four numbers, the parts the project leaves out being 0.
  local numbers part
  IFS=. read -r -a part <<<"$version.0.0.0"
  numbers="${part[0]}, ${part[1]}, ${part[2]}, ${part[3]}"
  grep -q "FILEVERSION $numbers\$" <<<"$resource" || fail "FILEVERSION is not $numbers:"$'\n'"$resource"
  grep -q "PRODUCTVERSION $numbers\$" <<<"$resource" || fail "PRODUCTVERSION is not $numbers"
  grep -q "VALUE \"FileVersion\", \"$version\"" <<<"$resource" || fail "FileVersion is not $version"
  grep -q "VALUE \"ProductVersion\", \"$version\"" <<<"$resource" || fail "ProductVersion is not $version"
  grep -q 'VALUE "FileDescription", "..*"' <<<"$resource" || fail "no FileDescription"
  grep -q 'VALUE "LegalCopyright", "Copyright ..*"' <<<"$resource" || fail "no LegalCopyright"
  echo "    file and product version $version"

  echo "==> examples/host cross-built with find_package(kb_link), run under Wine"
  rm -rf "$out/host-cmake"
  cmake -S examples/host -B "$out/host-cmake" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
  cmake --build "$out/host-cmake" >/dev/null
  bash scripts/wine-prefix.sh win32 "$out/wine" >/dev/null
  # The example's folder holds kb_link.dll; the C++ runtime DLLs come from the
  # package's bin folder.
  local winepath
  winepath=$(to_windows "$prefix/bin")
  with_wine "$winepath" check_host_output "find_package build under Wine" \
    "$(to_windows "$out/host-cmake")\\kb_link.dll" wine "$out/host-cmake/kb_link_host.exe"

  echo "==> examples/host cross-built with pkg-config, run under Wine"
  rm -rf "$out/host-pc" && mkdir -p "$out/host-pc"
  PKG_CONFIG_PATH="$prefix/lib/pkgconfig" PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig" \
    make -s -C "$out/host-pc" -f "$root/examples/host/Makefile" CXX=i686-w64-mingw32-g++-posix >/dev/null
  with_wine "$winepath" check_host_output "pkg-config build under Wine" \
    "$winepath\\kb_link.dll" wine "$out/host-pc/kb_link_host.exe"

  echo "==> the C interface: kb_link_c.dll, its .def file and import library"
  local file
  for file in bin/kb_link_c.dll bin/kb_link_c.def lib/libkb_link_c.dll.a; do
    [[ -f $prefix/$file ]] || fail "no $file in the prefix"
  done
  for file in $(i686-w64-mingw32-objdump -p "$prefix/bin/kb_link_c.dll" | sed -n 's/^\s*DLL Name: //p'); do
    case "${file,,}" in lib*.dll) fail "kb_link_c.dll imports $file";; esac
  done
  i686-w64-mingw32-windres -i "$prefix/bin/kb_link_c.dll" -O rc | grep -q "VALUE \"FileVersion\", \"$version\"" ||
    fail "kb_link_c.dll's FileVersion is not $version"

  # Run with kb_link_c.dll alone beside the program and nothing on WINEPATH.
  echo "==> examples/c_host cross-built with find_package(kb_link), run under Wine"
  rm -rf "$out/c-host-cmake"
  cmake -S examples/c_host -B "$out/c-host-cmake" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
  cmake --build "$out/c-host-cmake" >/dev/null
  with_wine "" check_host_output "C host, find_package build under Wine" \
    "$(to_windows "$out/c-host-cmake")\\kb_link_c.dll" wine "$out/c-host-cmake/kb_link_c_host.exe"

  echo "==> examples/c_host cross-built with pkg-config and the C compiler, run under Wine"
  rm -rf "$out/c-host-pc" && mkdir -p "$out/c-host-pc"
  PKG_CONFIG_PATH="$prefix/lib/pkgconfig" PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig" \
    make -s -C "$out/c-host-pc" -f "$root/examples/c_host/Makefile" CC=i686-w64-mingw32-gcc-posix >/dev/null
  cp "$prefix/bin/kb_link_c.dll" "$out/c-host-pc/"
  with_wine "" check_host_output "C host, pkg-config build under Wine" \
    "$(to_windows "$out/c-host-pc")\\kb_link_c.dll" wine "$out/c-host-pc/kb_link_c_host.exe"
}

export WINEDEBUG=-all
# No display, and no Mono or Gecko installers.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
unset DISPLAY WAYLAND_DISPLAY

to_windows() { WINEPREFIX="$out/wine" winepath -w "$1"; }

# Runs the rest of the line with this script's Wine prefix, and `path` (a
# Windows folder) searched for DLLs.
with_wine() {
  local path=$1
  shift
  WINEPREFIX="$out/wine" WINEARCH=win32 WINEPATH="$path" "$@"
}

build_kblink
"$target"
echo "==> check-install ($target): passed"
