#!/usr/bin/env bash
# Adds deb-src entries derived from the machine's own apt sources, so that
# apt-get source can fetch Debian's source packages, and updates the indexes.
# Needs root. Idempotent.
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive

SRC822=/etc/apt/sources.list.d/kb-link-deb-src.sources
SRCLIST=/etc/apt/sources.list.d/kb-link-deb-src.list
if [ ! -e "$SRC822" ] && [ ! -e "$SRCLIST" ]; then
    echo "==> deriving deb-src entries from existing apt sources"
    # deb822 files: copy every stanza whose Types include "deb" as Types: deb-src
    shopt -s nullglob
    for f in /etc/apt/sources.list.d/*.sources; do
        awk 'BEGIN { RS=""; ORS="\n\n" }
             { n = split($0, l, "\n"); out = ""; isdeb = 0
               for (i = 1; i <= n; i++) {
                   if (tolower(l[i]) ~ /^types:/) {
                       t = l[i]; sub(/^[^:]*:/, "", t)
                       if ((" " t " ") ~ /[ \t]deb[ \t]/) isdeb = 1
                       l[i] = "Types: deb-src"
                   }
                   out = out l[i] "\n"
               }
               if (isdeb) printf "%s\n", out }' "$f"
    done > "$SRC822.tmp"
    # one-line form: deb ... -> deb-src ...
    for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [ -f "$f" ] || continue
        sed -n 's/^[[:space:]]*deb[[:space:]]\+/deb-src /p' "$f"
    done > "$SRCLIST.tmp"
    shopt -u nullglob
    if [ -s "$SRC822.tmp" ]; then mv "$SRC822.tmp" "$SRC822"; else rm -f "$SRC822.tmp"; fi
    if [ -s "$SRCLIST.tmp" ]; then mv "$SRCLIST.tmp" "$SRCLIST"; else rm -f "$SRCLIST.tmp"; fi
    [ -e "$SRC822" ] || [ -e "$SRCLIST" ] || { echo "error: no deb entries found in apt sources" >&2; exit 1; }
    for f in "$SRC822" "$SRCLIST"; do [ -e "$f" ] && echo "    wrote $f"; done
    echo "==> apt-get update"
    apt-get -o DPkg::Lock::Timeout=1200 update
elif ! compgen -G '/var/lib/apt/lists/*_Sources*' >/dev/null; then
    echo "==> apt-get update (no source indexes yet)"
    apt-get -o DPkg::Lock::Timeout=1200 update
fi

