#!/usr/bin/env bash
# Install the 32-bit Windows cross toolchain (mingw-w64, posix threads), Wine
# (32-bit and WOW64), and what is needed to cross-build OpenSSL from Debian's
# source package and GoogleTest from its Debian sources; kblink.exe takes the
# header-only CLI11 and nlohmann-json from the build machine. Run as root on
# Debian 12. Safe to run again.
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive

[ "$(id -u)" -eq 0 ] || { echo "error: run as root" >&2; exit 1; }

if ! dpkg --print-foreign-architectures | grep -qx i386; then
    echo "==> dpkg --add-architecture i386"
    dpkg --add-architecture i386
fi

pkgs=(g++-mingw-w64-i686 gcc-mingw-w64-i686 binutils-mingw-w64-i686
      wine wine32:i386 wine64
      perl make patch dpkg-dev file cmake googletest ca-certificates
      libcli11-dev nlohmann-json3-dev)
missing=()
for p in "${pkgs[@]}"; do
    if ! dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q '^install ok installed$'; then
        missing+=("$p")
    fi
done

if [ "${#missing[@]}" -gt 0 ]; then
    echo "==> apt-get update"
    apt-get update
    echo "==> apt-get install ${missing[*]}"
    apt-get install -y --no-install-recommends "${missing[@]}"
else
    echo "==> all packages already installed"
fi

for tool in gcc g++; do
    target=/usr/bin/i686-w64-mingw32-$tool-posix
    current=$(readlink -f "/usr/bin/i686-w64-mingw32-$tool")
    if [ "$current" != "$target" ]; then
        echo "==> selecting posix thread flavour for i686-w64-mingw32-$tool"
        update-alternatives --set "i686-w64-mingw32-$tool" "$target"
    fi
done

echo "==> toolchain:"
i686-w64-mingw32-g++ --version | head -n1
i686-w64-mingw32-g++ -v 2>&1 | grep -i '^thread model'
echo "==> wine: $(wine --version)"
