#!/usr/bin/env bash
# Builds the 32-bit Windows DLL with mingw-w64 and tests it under Wine: the
# cross-built unit tests and the DLL checks (CTest), the machine facts read
# through kb_link.dll as a host loads it, and the kblink tool, in a fresh 32-bit
# prefix; then, in a fresh 64-bit (WOW64) prefix, only what depends on the
# system's bitness (the CTest label "bitness" and key 2). Run as root on
# Debian 12; it installs what it needs.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/build-jobs.sh

bash scripts/setup-windows-toolchain.sh
bash scripts/build-openssl-mingw.sh build/deps/openssl-mingw
bash scripts/build-gtest-mingw.sh build/deps/gtest-mingw

echo "==> Windows (win32): configure, build"
cmake --preset win32
cmake --build --preset win32

bin=$PWD/build/win32/bin
work=$(mktemp -d "${TMPDIR:-/tmp}/kb-link-wine.XXXXXX")
prefixes=()
cleanup() {
  for prefix in "${prefixes[@]}"; do
    WINEPREFIX=$prefix wineserver -k 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT

export WINEDEBUG=-all
# Wine writes Windows file names in the locale's character set; the checks use a
# folder whose name is not ASCII, which a C locale cannot hold.
unset LC_ALL LC_CTYPE
export LANG=C.UTF-8
# No Mono or Gecko installers, no desktop menu entries, no display.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
unset DISPLAY WAYLAND_DISPLAY

failures=0

shown() { if ((${#1} > 48)); then echo "${1:0:20}...(${#1} bytes)"; else echo "$1"; fi; }
pass() { echo "    ok    $1"; }
fail() { echo "    FAIL  $1"; failures=$((failures + 1)); }
check() {  # what expected actual
  if [[ "$3" == "$2" ]]; then pass "$1: $(shown "$3")"; else fail "$1: expected '$(shown "$2")', got '$(shown "$3")'"; fi
}
check_prefix() {  # what prefix actual
  if [[ "$3" == "$2"* ]]; then pass "$1: $(shown "$3")"; else fail "$1: expected '$2...', got '$(shown "$3")'"; fi
}

# A fresh prefix, with a wineserver that stays up until the end: HKLM\HARDWARE
# is volatile, so the firmware values written below live only as long as it.
# The first program also starts Wine's background services, which inherit its
# output and keep it open for as long as the server runs; started here with
# nothing attached, they cannot hold up a test's or a command's output.
use_prefix() {  # win32|win64
  local prefix=$work/$1
  bash scripts/wine-prefix.sh "$1" "$prefix"
  prefixes+=("$prefix")
  export WINEPREFIX=$prefix
  wineserver -p
  wine cmd /c exit </dev/null >/dev/null 2>&1
}

probe() { wine "$bin/windows_host_probe.exe" "$@" | tr -d '\r'; }
# The value of one machine key as the DLL reports it, or "(absent)".
field() {
  local value
  value=$(probe fields | sed -n "s/^$1=//p")
  echo "${value:-(absent)}"
}
registry() { wine "$bin/windows_registry_value.exe" "$@"; }

bios='HARDWARE\DESCRIPTION\System\BIOS'

check_unit_tests() {  # [ctest options]
  echo "==> unit tests and DLL checks under Wine ($WINEPREFIX)${1:+: $*}"
  # A label that matches no test must fail rather than pass with nothing run.
  if ctest --preset win32 --no-tests=error "$@"; then pass "CTest${1:+ $*}"; else fail "CTest${1:+ $*} (see above)"; fi
}

check_name() {
  echo "==> key 1: the MiniNT key makes the system WinPE"
  check "key 1" "Windows" "$(field 1)"
  wine reg add 'HKLM\SYSTEM\CurrentControlSet\Control\MiniNT' /f >/dev/null
  check "key 1 with MiniNT" "WinPE" "$(field 1)"
  wine reg delete 'HKLM\SYSTEM\CurrentControlSet\Control\MiniNT' /f >/dev/null
  check "key 1 without MiniNT again" "Windows" "$(field 1)"
}

# Wine answers as the Windows version set for it. Without a compatibility
# manifest GetVersionExA claims 6.2.9200 on Windows 10, which is why key 3 is
# read with RtlGetVersion.
check_version() {
  echo "==> key 3: the version Wine is set to"
  wine reg add 'HKCU\Software\Wine' /v Version /d win10 /f >/dev/null
  check_prefix "key 3 as Windows 10" "10.0." "$(field 3)"
  check "GetVersionExA as Windows 10 (what key 3 would be)" "6.2.9200" "$(probe getversionexa)"
  wine reg add 'HKCU\Software\Wine' /v Version /d win7 /f >/dev/null
  check "key 3 as Windows 7" "6.1.7601" "$(field 3)"
  wine reg delete 'HKCU\Software\Wine' /v Version /f >/dev/null
}

check_language() {
  echo "==> key 4: the prefix's user-interface language"
  check "key 4" "$(probe ui-language)" "$(field 4)"
  # Wine takes the language from the locale variables, installed locale or not.
  check "key 4 in German" "0x0407" "$(LC_ALL=de_DE.UTF-8 field 4)"
  check "the German prefix's own answer" "0x0407" "$(LC_ALL=de_DE.UTF-8 probe ui-language)"
}

# Each case writes SystemManufacturer with exact bytes; SystemProductName holds
# "abc" without a terminating zero throughout, so it is read after every kind of
# manufacturer value from the same buffer.
check_firmware() {
  echo "==> keys 12 and 13: firmware values of every type and size"
  local m255 m256 m257
  m255=$(printf 'M%.0s' $(seq 255)); m256=${m255}M; m257=${m256}M
  registry set "$bios" SystemProductName REG_SZ text:abc
  check "SystemProductName stored without its zero (bytes)" "3" "$(registry size "$bios" SystemProductName | tr -d '\r')"

  wine reg add "HKLM\\$bios" /v SystemManufacturer /t REG_SZ /d "Contoso Ltd" /f >/dev/null
  check "key 12 from a REG_SZ" "Contoso Ltd" "$(field 12)"
  check "key 13 from a REG_SZ without zero" "abc" "$(field 13)"
  local type
  for type in REG_EXPAND_SZ REG_MULTI_SZ REG_BINARY; do
    registry set "$bios" SystemManufacturer "$type" "text:Contoso Ltd"
    check "key 12 from a $type" "(absent)" "$(field 12)"
  done
  check "key 13 beside a non-string manufacturer" "abc" "$(field 13)"

  registry set "$bios" SystemManufacturer REG_SZ "text:${m255}"
  check "key 12 from 255 bytes without zero" "$m255" "$(field 12)"
  registry set "$bios" SystemManufacturer REG_SZ "repeat:M:256"
  check "SystemManufacturer stored without its zero (bytes)" "256" "$(registry size "$bios" SystemManufacturer | tr -d '\r')"
  check "key 12 from 256 bytes without zero" "$m256" "$(field 12)"
  check "key 13 after a full buffer" "abc" "$(field 13)"
  wine reg add "HKLM\\$bios" /v SystemManufacturer /t REG_SZ /d "$m256" /f >/dev/null
  check "key 12 from 256 characters and their zero (257 bytes)" "(absent)" "$(field 12)"
  registry set "$bios" SystemManufacturer REG_SZ "text:${m257}"
  check "key 12 from 257 bytes" "(absent)" "$(field 12)"
  registry set "$bios" SystemManufacturer REG_SZ "repeat:M:300"
  check "key 12 from 300 bytes" "(absent)" "$(field 12)"
  check "key 13 after a value too long for the buffer" "abc" "$(field 13)"
}

check_kblink() {
  echo "==> kblink.exe over the DLL: link, then decode"
  local link report
  link=$(wine "$bin/kblink.exe" link --code 0x1A --text "Disk is full" | tr -d '\r')
  check_prefix "kblink link" "https://" "$link"
  if report=$(wine "$bin/kblink.exe" decode "$link" | tr -d '\r'); then
    pass "kblink decode exits with 0"
  else
    fail "kblink decode exits with $?"
  fi
  check "kblink decode shows the code" "1" "$(grep -c 'code 0x0000001A' <<<"$report" || true)"
  check "kblink decode shows the description" "1" "$(grep -c 'Disk is full' <<<"$report" || true)"
  # Key 2 is 86 in this 32-bit prefix, which the report labels.
  check "kblink decode shows the bitness" "32-bit" "$(sed -n 's/^ *2  OS bitness *//p' <<<"$report")"
}

echo "==> 32-bit prefix"
use_prefix win32
check_unit_tests
check "key 2 in a 32-bit prefix" "86" "$(field 2)"
check_name
check_version
check_language
check_firmware
check_kblink

# Under WOW64 only what a 64-bit system shows a 32-bit process otherwise: the
# registry keys and folders the other checks read are the same in both views
# (docs/windows-tests.md says which and why).
echo "==> 64-bit prefix (WOW64)"
use_prefix win64
check_unit_tests -L '^bitness$'
check "key 2 in a 64-bit prefix" "64" "$(field 2)"

if ((failures > 0)); then
  echo "==> Windows: $failures check(s) failed" >&2
  exit 1
fi
echo "==> Windows: all checks passed"
