#!/usr/bin/env bash
# The whole system on one machine: kblink link makes the link an application
# would show, curl follows it to kblink serve, which answers 302 to the article
# mapped for the error's code; the service's log holds no token.
# usage: end_to_end.sh KBLINK
set -euo pipefail
KBLINK=$1
WORK=$(mktemp -d)
source "$(dirname "$0")/service.sh"
trap 'cleanup_service; rm -rf "$WORK"' EXIT

cat >"$WORK/articles.json" <<'JSON'
{
  "0x0000001A": "https://kb.example.com/articles/disk-full"
}
JSON
start_service --articles "$WORK/articles.json"

link=$("$KBLINK" link --code 0x1A --text "Disk is full" --param number:size=4096 --cause 5)
token=${link##*/errorcode/}
echo "link: ${link:0:60}..."
# The link's own host stands for this service: only the path is asked for here.
curl -sS -i "http://127.0.0.1:$PORT/errorcode/$token" >"$WORK/reply"
sed -n '1p;/^Location:/p' "$WORK/reply"

head -1 "$WORK/reply" | grep -q '^HTTP/1.1 302 ' || { echo "FAIL: not a 302" >&2; exit 1; }
grep -q $'^Location: https://kb.example.com/articles/disk-full\r$' "$WORK/reply" ||
  { echo "FAIL: not the mapped article" >&2; exit 1; }

stop_service
if grep -qF "${token:0:24}" "$WORK/service.log"; then
  echo "FAIL: the log holds the token" >&2
  exit 1
fi
grep -q '^GET /errorcode/… 302 ' "$WORK/service.log" || { echo "FAIL: no access log line" >&2; exit 1; }
echo "end-to-end check passed"
