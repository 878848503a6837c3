#!/usr/bin/env bash
# Installs kb_link into a temporary prefix as a host application's developer
# would, builds examples/host and the C host examples/c_host against it with
# find_package and with pkg-config, runs them and checks their links.
#
#   scripts/check-install.sh          the Linux shared library; also the
#                                     configure of the optional parts, the
#                                     README's quick start as printed, the
#                                     package's components and the headers'
#                                     refusal of C++14 and the old string ABI
#   scripts/check-install.sh win32    the 32-bit Windows DLL: its runtime DLLs and
#                                     version resource, the example cross-built and
#                                     run under Wine, and the release DLLs of
#                                     scripts/build-release-dll.sh (sets up the
#                                     toolchain and the cross-built libcrypto
#                                     first; as root)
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
# The host's command may start with a runner (wine). The settings are those of
# the build in $out/lib unless RELEASE_BASE_URL and RELEASE_KEY name others.
check_host_output() {
  local name=$1 module=$2
  shift 2
  echo "    $name"
  cmake "-DHOST=$(IFS=';'; echo "$*")" "-DKBLINK=$kblink" "-DMODULE=$module" \
    "-DBASE_URL=${RELEASE_BASE_URL:-$(setting KB_LINK_BASE_URL)}" "-DKEY=${RELEASE_KEY:-$(setting KB_LINK_KEY)}" \
    -P "$root/tests/package/check_host_output.cmake" || fail "$name: the links are wrong"
}

# cmake wraps its messages at about 80 columns: the checks read a log joined
# into one line.
joined() { tr -s '\n ' '  ' <"$1"; }

# One row of check_optional_parts: option | how the default asks for it | what
# hides its package | what both messages name. Its logs are kept in `scratch`.
check_optional_part() {
  local option default hide reason scratch=$2 log
  IFS='|' read -r option default hide reason <<<"$1"
  log=$scratch/$option-auto.log
  # shellcheck disable=SC2086 # an empty default adds no argument
  cmake -S . -B "$scratch/$option-auto" $default "$hide" >"$log" 2>&1 ||
    fail "$option: the default configure failed with $hide:"$'\n'"$(cat "$log")"
  [[ $(grep -c -- "left out ($option)" "$log") == 1 ]] ||
    fail "$option: not one status line for the part left out:"$'\n'"$(cat "$log")"
  grep -- "left out ($option), missing" "$log" | grep -qF -- "$reason" ||
    fail "$option: the status line does not name '$reason':"$'\n'"$(cat "$log")"
  log=$scratch/$option-on.log
  if cmake -S . -B "$scratch/$option-on" "-D$option=ON" "$hide" >"$log" 2>&1; then
    fail "$option=ON configured with $hide"
  fi
  joined "$log" | grep -F -- "$option=ON cannot build" | grep -qF -- "$reason" ||
    fail "$option=ON: the failure does not name '$reason':"$'\n'"$(cat "$log")"
  echo "    $option: left out by default, refused when ON"
}

# Configure-only trees of the source with one package hidden at a time: under
# the default (AUTO) the part is left out with one status line naming the
# Debian package (or the script), and asked for with ON the configure fails
# with that reason. A package is hidden with CMAKE_DISABLE_FIND_PACKAGE_<name>,
# a hint at an empty folder, or a compiler that lacks it. A default configure
# also warns of the development settings. The rows run three at a time.
check_optional_parts() {
  local scratch=$out/configure
  rm -rf "$scratch" && mkdir -p "$scratch/empty"
  local parts=(
    "KB_LINK_BUILD_TESTS||-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON|GTest (Debian's libgtest-dev)"
    "KB_LINK_BUILD_HTTP_TESTS||-DKB_LINK_HTTPLIB_DIR=$scratch/empty|bash scripts/setup-httplib.sh build/deps/cpp-httplib"
    "KB_LINK_BUILD_TOOLS||-DCMAKE_DISABLE_FIND_PACKAGE_CLI11=ON|CLI11 (Debian's libcli11-dev)"
    "KB_LINK_BUILD_SERVICE||-DCMAKE_DISABLE_FIND_PACKAGE_PostgreSQL=ON|PostgreSQL (Debian's libpq-dev)"
    "KB_LINK_BUILD_C_INTERFACE||-DCMAKE_DISABLE_FIND_PACKAGE_nlohmann_json=ON|nlohmann_json (Debian's nlohmann-json3-dev)"
    "KB_LINK_BUILD_BENCHMARKS|-DKB_LINK_BUILD_BENCHMARKS=AUTO|-DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON|benchmark (Debian's libbenchmark-dev)"
    "KB_LINK_BUILD_FUZZERS|-DKB_LINK_BUILD_FUZZERS=AUTO|-DCMAKE_CXX_COMPILER=g++|clang with libFuzzer (Debian's clang and libclang-rt-14-dev"
  )
  echo "==> configure-only trees, one optional package hidden at a time"
  local row first pid pids failed=0
  for ((first = 0; first < ${#parts[@]}; first += 3)); do
    pids=()
    for row in "${parts[@]:first:3}"; do
      check_optional_part "$row" "$scratch" &
      pids+=($!)
    done
    for pid in "${pids[@]}"; do wait "$pid" || failed=1; done
  done
  ((failed == 0)) || fail "an optional part is not left out or refused as it should be"
  # The tests' default tree was configured with the development settings.
  joined "$scratch/KB_LINK_BUILD_TESTS-auto.log" |
    grep -q "CMake Warning.*kb_link: KB_LINK_BASE_URL and/or KB_LINK_KEY hold DEVELOPMENT values" ||
    fail "no warning of the development settings:"$'\n'"$(cat "$scratch/KB_LINK_BUILD_TESTS-auto.log")"
  echo "    the development settings: a warning"
  rm -rf "$scratch"
}

# The README's quick start as it is printed: its C++ program and its shell
# block, taken from README.md, with the scratch prefix in place of the
# /opt/kb_link the README installs into. The program must run as built, with
# nothing set in its environment.
check_quick_start() {
  local dir=$out/quick-start section
  rm -rf "$dir" && mkdir -p "$dir"
  section=$(sed -n '/^## Quick start$/,/^## [^Q]/p' README.md)
  # The first fenced block of a language in the section.
  fenced() { awk -v lang="$1" '$0 == "```" lang {on = 1; next} on && /^```/ {exit} on' <<<"$section"; }
  fenced cpp >"$dir/app.cpp"
  fenced sh >"$dir/build.sh"
  [[ -s $dir/app.cpp && -s $dir/build.sh ]] || fail "README.md's quick start has no cpp or no sh block"
  grep -q '/opt/kb_link' "$dir/build.sh" || fail "the quick start no longer names /opt/kb_link"
  sed -i "s#/opt/kb_link#$prefix#g" "$dir/build.sh"
  echo "==> README.md's quick start as printed"
  (cd "$dir" && env -u LD_LIBRARY_PATH -u PKG_CONFIG_PATH bash -euo pipefail build.sh) >"$dir/output" 2>&1 ||
    fail "the quick start failed:"$'\n'"$(cat "$dir/build.sh")"$'\n'"$(cat "$dir/output")"
  # Two links: the one made at once and the replayed one.
  [[ $(grep -c "^$(setting KB_LINK_BASE_URL)." "$dir/output") == 2 ]] ||
    fail "the quick start did not print two links:"$'\n'"$(cat "$dir/output")"
  echo "    built and ran: two links"
}

# find_package(kb_link COMPONENTS …) in tiny consumer projects, configured
# only: each component gives its target, a required one that is not there fails
# the configure naming those there are, and an unknown optional one is merely
# not found.
check_components() {
  local dir=$out/components
  rm -rf "$dir"
  echo "==> find_package(kb_link ... COMPONENTS ...) in consumer projects"
  # what is asked for | configures? | text in the output
  local cases=(
    "COMPONENTS common|yes|target kb_link::common"
    "COMPONENTS c|yes|target kb_link::c"
    "COMPONENTS decoder|yes|target kb_link::decoder"
    "COMPONENTS c common decoder|yes|target kb_link::c -- target kb_link::common -- target kb_link::decoder"
    "COMPONENTS common nosuch|no|kb_link has no component 'nosuch'. Its components are common, c, decoder."
    "OPTIONAL_COMPONENTS nosuch|yes|kb_link_nosuch_FOUND=FALSE"
  )
  local row request works text number=0 project
  for row in "${cases[@]}"; do
    IFS='|' read -r request works text <<<"$row"
    number=$((number + 1))
    project=$dir/$number
    mkdir -p "$project"
    cat >"$project/CMakeLists.txt" <<EOF
cmake_minimum_required(VERSION 3.25)
project(kb_link_components LANGUAGES C CXX)
find_package(kb_link 1 CONFIG REQUIRED $request)
set(asked $request)
list(POP_FRONT asked)
foreach(component IN LISTS asked)
  if(kb_link_\${component}_FOUND AND NOT TARGET kb_link::\${component})
    message(FATAL_ERROR "\${component} found without its target")
  endif()
  if(TARGET kb_link::\${component})
    message(STATUS "target kb_link::\${component}")
  endif()
endforeach()
if(NOT TARGET kb_link::kb_link)
  message(FATAL_ERROR "no kb_link::kb_link")
endif()
message(STATUS "kb_link_nosuch_FOUND=\${kb_link_nosuch_FOUND}")
EOF
    if cmake -S "$project" -B "$project/build" -DCMAKE_PREFIX_PATH="$prefix" >"$project/log" 2>&1; then
      [[ $works == yes ]] || fail "find_package(kb_link $request) was found:"$'\n'"$(cat "$project/log")"
    else
      [[ $works == no ]] || fail "find_package(kb_link $request) failed:"$'\n'"$(cat "$project/log")"
    fi
    joined "$project/log" | grep -qF -- "$text" ||
      fail "find_package(kb_link $request): no '$text' in:"$'\n'"$(cat "$project/log")"
    echo "    $request: $([[ $works == yes ]] && echo found || echo refused)"
  done
}

# A host compiled as C++14 or older, or with libstdc++'s old std::string, is
# stopped by the first public header it includes, and the first error it sees
# is the reason. Each compiler at hand, each header a host may include first.
check_refused_hosts() {
  local dir=$out/refused
  rm -rf "$dir" && mkdir -p "$dir"
  echo "==> one-line hosts the headers refuse"
  local compilers=(c++) compiler header row flags text first
  if command -v clang++ >/dev/null; then compilers+=(clang++); fi
  # flags | the reason the #error gives
  local cases=(
    "-std=c++14|this header needs C++17 or later"
    "-std=c++11|this header needs C++17 or later"
    "-std=c++17 -D_GLIBCXX_USE_CXX11_ABI=0|_GLIBCXX_USE_CXX11_ABI=0 selects libstdc++'s old std::string"
  )
  for compiler in "${compilers[@]}"; do
    for header in kb_link.h common/error_record.h common/error.h; do
      printf '#include "%s"\n' "$header" >"$dir/host.cpp"
      # The control: the same line compiles as C++17.
      "$compiler" -std=c++17 -fsyntax-only -I"$prefix/include/kb_link" "$dir/host.cpp" ||
        fail "$compiler: '#include \"$header\"' does not compile as C++17"
      for row in "${cases[@]}"; do
        IFS='|' read -r flags text <<<"$row"
        # shellcheck disable=SC2086 # the flags are separate words
        if "$compiler" $flags -fsyntax-only -I"$prefix/include/kb_link" "$dir/host.cpp" >"$dir/log" 2>&1; then
          fail "$compiler $flags: '#include \"$header\"' compiled"
        fi
        # GCC prints `error: #error "…"`, clang `error: "…"`.
        first=$(grep -m1 ' error: ' "$dir/log")
        [[ $first == *" error: "*"\"kb_link: $text"* ]] ||
          fail "$compiler $flags, $header: the first error is not '$text':"$'\n'"$(cat "$dir/log")"
      done
    done
    echo "    $compiler: C++14, C++11 and _GLIBCXX_USE_CXX11_ABI=0 stopped with the reason"
  done
}

linux() {
  check_optional_parts

  # Tests, tools and benchmarks off: the libraries must build with OpenSSL and,
  # for the C interface's record JSON, nlohmann-json's headers alone; asking
  # for any of the other packages fails the configure.
  echo "==> configure and build the library alone in $out/lib"
  cmake -S . -B "$out/lib" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DKB_LINK_BUILD_TESTS=OFF -DKB_LINK_BUILD_TOOLS=OFF -DKB_LINK_BUILD_BENCHMARKS=OFF \
    -DKB_LINK_BUILD_C_INTERFACE=ON -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON \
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

  check_quick_start
  check_components
  check_refused_hosts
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

  # The DLLs to ship, from their one command with settings of their own; the
  # pkg-config host, which has no DLL beside it, loads them from the ship
  # folder, and its links must decode with those settings.
  echo "==> scripts/build-release-dll.sh, its DLLs run by the pkg-config host under Wine"
  local release_url=https://kb.release-check.example/errorcode/ release_key=5A5A0123456789AB ship
  KB_LINK_BASE_URL=$release_url KB_LINK_KEY=$release_key bash scripts/build-release-dll.sh | sed 's/^/    /'
  ship=$(to_windows "$root/build/win32-release/ship/bin")
  RELEASE_BASE_URL=$release_url RELEASE_KEY=$release_key with_wine "$ship" \
    check_host_output "the release kb_link.dll under Wine" "$ship\\kb_link.dll" wine "$out/host-pc/kb_link_host.exe"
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
