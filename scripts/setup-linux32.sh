#!/usr/bin/env bash
# Installs what a 32-bit Linux build of the library and its host benchmark need,
# from Debian's packages: the multilib compiler, and libcrypto and Google
# Benchmark for i386 beside the 64-bit ones (Debian's multiarch).
set -euo pipefail

packages=(g++-multilib libssl-dev:i386 libbenchmark-dev:i386)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]} == 0)); then
  echo "==> 32-bit Linux build dependencies already installed"
  exit 0
fi
export DEBIAN_FRONTEND=noninteractive
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  echo "==> dpkg --add-architecture i386"
  dpkg --add-architecture i386
fi
echo "==> installing: ${missing[*]}"
apt-get -o DPkg::Lock::Timeout=1200 update -qq
apt-get -o DPkg::Lock::Timeout=1200 install -y -qq --no-install-recommends "${missing[@]}"
