#!/usr/bin/env bash
# Installs what the Linux build, its tests and tools need, from Debian's packages.
set -euo pipefail

packages=(
  build-essential cmake pkg-config dpkg-dev
  libssl-dev libgtest-dev libgmock-dev googletest libbenchmark-dev
  libcli11-dev nlohmann-json3-dev libboost-dev
  libsqlite3-dev libpq-dev postgresql
  python3
  man-db groff-base zsh
  chromium curl openssl nginx
  clang libclang-rt-14-dev
  # The C# host of the C interface (examples/csharp): mcs builds it, mono runs it.
  mono-mcs mono-runtime
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "==> installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  # PostgreSQL and nginx are servers the tests start themselves, in scratch
  # folders: their packages must not start the system's own instances (which
  # would take ports 80 and 5432, or fail the install where they are taken).
  if [[ ! -e /usr/sbin/policy-rc.d ]]; then
    printf '#!/bin/sh\nexit 101\n' >/usr/sbin/policy-rc.d
    chmod +x /usr/sbin/policy-rc.d
    trap 'rm -f /usr/sbin/policy-rc.d' EXIT
  fi
  apt-get update -qq
  apt-get -o DPkg::Lock::Timeout=1200 install -y -qq --no-install-recommends "${missing[@]}"
else
  echo "==> Linux build dependencies already installed"
fi

# The serve tests' and the load run's HTTP client is cpp-httplib's single
# header, from Debian's source package (kblink serve itself runs on Boost.Beast).
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bash "$root/scripts/setup-httplib.sh" "$root/build/deps/cpp-httplib"
