#!/usr/bin/env bash
# Create a headless Wine prefix for running the Windows tests.
# Usage: wine-prefix.sh ARCH DIR
#   ARCH  win32 (pure 32-bit prefix) or win64 (64-bit prefix, 32-bit programs
#         run through WOW64)
#   DIR   the prefix directory; kept as is when it already holds a prefix of
#         the same ARCH
# Then run a test with:
#   WINEPREFIX=DIR WINEARCH=ARCH WINEDEBUG=-all wine path/to/test.exe
set -euo pipefail

[ $# -eq 2 ] || { echo "usage: $0 win32|win64 DIR" >&2; exit 2; }
ARCH=$1
case "$ARCH" in win32|win64) ;; *) echo "error: ARCH must be win32 or win64, not '$ARCH'" >&2; exit 2;; esac
mkdir -p "$(dirname "$2")"
DIR=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")

command -v wine >/dev/null || { echo "error: wine not found (run setup-windows-toolchain.sh)" >&2; exit 1; }
if [ "$ARCH" = win64 ] && [ ! -x /usr/lib/wine/wine64 ]; then
    echo "error: 64-bit Wine loader missing (apt-get install wine64)" >&2; exit 1
fi
if [ "$ARCH" = win32 ] && [ ! -x /usr/lib/wine/wine ]; then
    echo "error: 32-bit Wine loader missing (apt-get install wine32:i386)" >&2; exit 1
fi

if [ -f "$DIR/system.reg" ]; then
    have=$(sed -n 's/^#arch=//p' "$DIR/system.reg" | head -n1)
    if [ "$have" = "$ARCH" ]; then
        echo "==> $DIR is already a $ARCH prefix, nothing to do"
        exit 0
    fi
    echo "error: $DIR is a '${have:-unknown}' prefix, not $ARCH; remove it first" >&2
    exit 1
fi

export WINEPREFIX=$DIR WINEARCH=$ARCH WINEDEBUG=-all
# no Mono/Gecko install dialogs, no desktop menu entries
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
unset DISPLAY WAYLAND_DISPLAY

SECONDS=0
echo "==> creating $ARCH prefix in $DIR (wineboot -i)"
wineboot -i
echo "==> waiting for wineserver to finish"
wineserver -w
[ -f "$DIR/system.reg" ] || { echo "error: wineboot did not create $DIR/system.reg" >&2; exit 1; }
have=$(sed -n 's/^#arch=//p' "$DIR/system.reg" | head -n1)
[ "$have" = "$ARCH" ] || { echo "error: prefix came out as '$have', not $ARCH" >&2; exit 1; }
echo "==> done in $SECONDS s: $DIR ($ARCH)"
