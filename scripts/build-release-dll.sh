#!/usr/bin/env bash
# Builds the 32-bit Windows DLLs to ship, in one command: the win32-release
# preset (Release, linked stripped, the two build settings from the
# environment, the development values refused), then the files an application
# ships installed into build/win32-release/ship/, each checked and its size
# printed.
#
#   KB_LINK_BASE_URL=https://kb.yourcompany.example/errorcode/ KB_LINK_KEY=<16 characters 0-9A-F> \
#     bash scripts/build-release-dll.sh
#
# Sets up the mingw-w64 toolchain and the cross-built libcrypto first when they
# are missing (that needs root once).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/build-jobs.sh

fail() { echo "build-release-dll: $*" >&2; exit 1; }

[[ -n ${KB_LINK_BASE_URL:-} && -n ${KB_LINK_KEY:-} ]] ||
  fail "set KB_LINK_BASE_URL and KB_LINK_KEY (16 characters 0-9A-F) to the service's own values"

bash scripts/setup-windows-toolchain.sh >/dev/null
bash scripts/build-openssl-mingw.sh build/deps/openssl-mingw >/dev/null

build=build/win32-release
ship=$build/ship
echo "==> configure and build (cmake --workflow --preset win32-release)"
# The preset reads the settings from the environment; a fresh tree makes sure
# no earlier value lingers in its cache.
rm -rf "$build"
cmake --workflow --preset win32-release >"$build.log" 2>&1 ||
  { cat "$build.log" >&2; fail "the build failed (log above, also in $build.log)"; }

echo "==> the files an application ships: $ship/"
cmake --install "$build" --prefix "$ship" --component kb_link_Runtime >/dev/null

objdump=i686-w64-mingw32-objdump
imports() { "$objdump" -p "$1" | sed -n 's/^\s*DLL Name: //p'; }
for dll in "$ship"/bin/*.dll; do
  # No debug information in any; the project's own DLLs are linked without a
  # symbol table too (the runtime's copies keep the few symbols
  # --strip-unneeded leaves).
  ! "$objdump" -h "$dll" | grep -q ' \.debug_' || fail "$(basename "$dll") carries debug information"
  case "$(basename "$dll")" in
    kb_link*.dll) [[ $("$objdump" -t "$dll" | grep -c '^\[') == 0 ]] || fail "$(basename "$dll") carries a symbol table";;
  esac
  # Every DLL it imports that is not Windows' own must be shipped beside it.
  for import in $(imports "$dll"); do
    case "${import,,}" in
      lib*.dll) [[ -f $ship/bin/$import ]] || fail "$(basename "$dll") imports $import, which is not beside it";;
    esac
  done
done
[[ -f $ship/bin/kb_link.dll && -f $ship/bin/kb_link_c.dll ]] || fail "kb_link.dll or kb_link_c.dll is missing"

printf '    %-22s %10s  %s\n' file bytes "imports besides Windows' own"
for dll in "$ship"/bin/*.dll; do
  own=$(imports "$dll" | { grep -i '^lib.*\.dll$' || true; } | tr '\n' ' ')
  printf '    %-22s %10d  %s\n' "$(basename "$dll")" "$(stat -c %s "$dll")" "${own:--}"
done
echo "    (the C++ interface needs all of bin/; the C interface kb_link_c.dll alone)"
echo "==> build-release-dll: $ship/bin holds the DLLs to ship"
