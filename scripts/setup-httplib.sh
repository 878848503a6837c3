#!/usr/bin/env bash
# Puts cpp-httplib's single header, from Debian's cpp-httplib source package
# with Debian's patches applied, into DEST/include/httplib.h. kblink serve is
# built from that header rather than from Debian's split library, whose request
# line limit (8 KiB) is compiled in: a link with a long log needs far more.
# Usage: setup-httplib.sh DEST. Needs root for the deb-src entries. Idempotent.
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive

[ $# -eq 1 ] || { echo "usage: $0 DEST" >&2; exit 2; }
mkdir -p "$1"
DEST=$(cd "$1" && pwd)
if [ -f "$DEST/include/httplib.h" ]; then
  echo "==> $DEST/include/httplib.h already exists, nothing to do"
  exit 0
fi

if ! dpkg-query -W -f='${Status}' dpkg-dev 2>/dev/null | grep -q "install ok installed"; then
  echo "==> installing dpkg-dev (apt-get source unpacks with it)"
  apt-get -o DPkg::Lock::Timeout=1200 install -y -qq --no-install-recommends dpkg-dev
fi
bash "$(dirname "${BASH_SOURCE[0]}")/enable-deb-src.sh"

work=$DEST/source
rm -rf "$work" && mkdir -p "$work"
cd "$work"
echo "==> apt-get source cpp-httplib (into $work)"
apt-get source -q cpp-httplib >/dev/null
header=$(find . -mindepth 2 -maxdepth 2 -name httplib.h | head -n1)
[ -n "$header" ] || { echo "error: no httplib.h in the cpp-httplib source" >&2; exit 1; }
# The single header holds the whole library (the split one only declarations).
grep -q 'inline bool Server::listen_internal()' "$header" ||
  { echo "error: $header is not the single-header library" >&2; exit 1; }
mkdir -p "$DEST/include"
cp "$header" "$DEST/include/httplib.h"
echo "==> $DEST/include/httplib.h ($(dirname "$header"))"
