#!/usr/bin/env bash
# Installs kb_link into a temporary prefix as a host application's developer
# would, builds examples/host against it with find_package and with pkg-config,
# runs both and checks their links.
#
#   scripts/check-install.sh          the Linux shared library
#   scripts/check-install.sh win32    the 32-bit Windows DLL: its runtime DLLs and
#                                     version resource, the example cross-built and
#                                     run under Wine (sets up the toolchain and the
#                                     cross-built libcrypto first; as root)
set -euo pipefail
cd "$(dirname "$0")/.."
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

# The decoder: kblink, built natively with the tools (the tests stay off).
kblink=$root/build/pkg/kblink/tools/kblink/kblink
build_kblink() {
  echo "==> build kblink, to decode the links"
  cmake -S . -B "$root/build/pkg/kblink" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DKB_LINK_BUILD_TESTS=OFF -DKB_LINK_BUILD_TOOLS=ON >/dev/null
  cmake --build "$root/build/pkg/kblink" -j "$(nproc)" --target kblink >/dev/null
}

# Fails unless `text` holds `line` as one of its lines, spaces at either end aside.
expect_line() {
  local name=$1 text=$2 line=$3
  grep -qxF -- "$line" <<<"$(sed 's/^ *//; s/ *$//' <<<"$text")" ||
    fail "$name: no line '$line' in"$'\n'"$text"
}

# Decodes a link with the settings the library was built with, as the service would.
decode() {
  "$kblink" decode --base-url "$(setting KB_LINK_BASE_URL)" --key "$(setting KB_LINK_KEY)" "$1" ||
    fail "cannot decode '$1'"
}

# The example host prints "link for the error:" and "link for the record:"
# lines; each must decode to what the example put in, and the error's blob must
# name `module`, the installed library file the example should have loaded.
check_host_output() {
  local name=$1 output=$2 module=$3 error_link record_link decoded
  output=${output//$'\r'/}
  error_link=$(sed -n 's/^link for the error: *//p' <<<"$output")
  record_link=$(sed -n 's/^link for the record: *//p' <<<"$output")
  [[ -n $error_link && -n $record_link ]] || fail "$name printed no links:"$'\n'"$output"

  decoded=$(decode "$error_link")
  expect_line "$name, link for the error" "$decoded" "5  product text            Example host"
  expect_line "$name, link for the error" "$decoded" "6  product extra text      trial"
  expect_line "$name, link for the error" "$decoded" "record 1  code 0x0000001A  extra 0x0000000000000000"
  expect_line "$name, link for the error" "$decoded" "description  The report could not be saved."
  expect_line "$name, link for the error" "$decoded" "record 2  code 0x00000005  extra 0x0000000000000000"
  expect_line "$name, link for the error" "$decoded" 'parameter    path  wide    C:\Reports\May.txt'
  local loaded
  loaded=$(sed -n 's/^ *parameter *\$module *wide *//p' <<<"$decoded")
  [[ $loaded == "$module" ]] || fail "$name: the library loaded was '$loaded', not the installed one ($module)"

  decoded=$(decode "$record_link")
  expect_line "$name, link for the record" "$decoded" "15  error codes             0x0000001A+0x00000005"
  expect_line "$name, link for the record" "$decoded" "5  product text            Example host"
  expect_line "$name, link for the record" "$decoded" "Saving May.txt failed after 2 attempts."
  echo "    $name: both links decode; the library loaded was $loaded"
}

linux() {
  # Tests, tools and benchmarks off: the library must build with OpenSSL alone,
  # and asking for any of the other packages fails the configure.
  echo "==> configure and build the library alone in $out/lib"
  cmake -S . -B "$out/lib" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DKB_LINK_BUILD_TESTS=OFF -DKB_LINK_BUILD_TOOLS=OFF -DKB_LINK_BUILD_BENCHMARKS=OFF \
    -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON \
    -DCMAKE_DISABLE_FIND_PACKAGE_CLI11=ON -DCMAKE_DISABLE_FIND_PACKAGE_nlohmann_json=ON \
    --no-warn-unused-cli >/dev/null
  cmake --build "$out/lib" -j "$(nproc)" >/dev/null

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
  check_host_output "find_package build" "$("$out/host-cmake/kb_link_host")" "$prefix/lib/libkb_link.so.1"

  echo "==> examples/host with pkg-config"
  rm -rf "$out/host-pc" && mkdir -p "$out/host-pc"
  PKG_CONFIG_PATH="$prefix/lib/pkgconfig" make -s -C "$out/host-pc" -f "$root/examples/host/Makefile" >/dev/null
  check_host_output "pkg-config build" "$(LD_LIBRARY_PATH="$prefix/lib" "$out/host-pc/kb_link_host")" \
    "$prefix/lib/libkb_link.so.1"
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
  cmake --build "$out/lib" -j "$(nproc)" >/dev/null

  echo "==> install into a temporary prefix"
  cmake --install "$out/lib" --prefix "$prefix" >/dev/null
  local dll=$prefix/bin/kb_link.dll runtime
  [[ -f $dll ]] || fail "no bin/kb_link.dll in the prefix: $(ls "$prefix/bin")"
  [[ -f $prefix/lib/libkb_link.dll.a ]] || fail "no import library lib/libkb_link.dll.a in the prefix"
  # Every non-system DLL that kb_link.dll imports must sit beside it.
  for runtime in $(i686-w64-mingw32-objdump -p "$dll" | sed -n 's/^\s*DLL Name: //p'); do
    case "${runtime,,}" in lib*.dll) [[ -f $prefix/bin/$runtime ]] || fail "$runtime is not beside kb_link.dll";; esac
  done
  echo "    bin: $(cd "$prefix/bin" && echo *)"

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
  check_host_output "find_package build under Wine" "$(run_wine "$winepath" "$out/host-cmake/kb_link_host.exe")" \
    "$(to_windows "$out/host-cmake")\\kb_link.dll"

  echo "==> examples/host cross-built with pkg-config, run under Wine"
  rm -rf "$out/host-pc" && mkdir -p "$out/host-pc"
  PKG_CONFIG_PATH="$prefix/lib/pkgconfig" PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig" \
    make -s -C "$out/host-pc" -f "$root/examples/host/Makefile" CXX=i686-w64-mingw32-g++-posix >/dev/null
  check_host_output "pkg-config build under Wine" "$(run_wine "$winepath" "$out/host-pc/kb_link_host.exe")" \
    "$winepath\\kb_link.dll"
}

export WINEDEBUG=-all
# No display, and no Mono or Gecko installers.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
unset DISPLAY WAYLAND_DISPLAY

to_windows() { WINEPREFIX="$out/wine" winepath -w "$1"; }

run_wine() {
  WINEPREFIX="$out/wine" WINEARCH=win32 WINEPATH="$1" wine "$2"
}

build_kblink
"$target"
echo "==> check-install ($target): passed"
