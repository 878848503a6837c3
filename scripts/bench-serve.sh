#!/usr/bin/env bash
# A bounded load run of kblink serve on the loopback address: builds kblink and
# the load client (Release) in build/bench-serve, starts the service with an
# article map, sends 20,000 GET /errorcode/<token> over 16 kept-alive
# connections, prints throughput and the 50th/99th percentile latency, and
# fails on any reply that is not the 302 to the article. Not a test: the
# figures depend on the machine.
set -euo pipefail
cd "$(dirname "$0")/.."

build=build/bench-serve
connections=${CONNECTIONS:-16}
requests=${REQUESTS:-20000}

echo "==> configure $build (Release, tools on)"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DKB_LINK_BUILD_BENCHMARKS=ON \
  -DKB_LINK_BUILD_TESTS=OFF -DKB_LINK_BUILD_TOOLS=ON -DKB_LINK_BUILD_C_INTERFACE=OFF >/dev/null
echo "==> build kblink and kblink_serve_load"
cmake --build "$build" --target kblink kblink_serve_load --parallel 4 >/dev/null
kblink=$build/tools/kblink/kblink

work=$(mktemp -d)
pid=
trap '[[ -n "$pid" ]] && kill -TERM "$pid" 2>/dev/null; rm -rf "$work"' EXIT

# Tokens of a typical chain (three records, parameters), each mapped to an article.
for code in 0x1A 0x2B 0x3C 0x4D; do
  "$kblink" link --code "$code" --text "The report could not be saved." --param 'wide:path=D:\data\May.txt' \
    --param number:size=4096 --cause 5 --cause 0x80070070 --product-version 12.5 --build 4021 \
    --product-text Example | sed 's|.*/errorcode/||' >>"$work/tokens"
done
printf '{"0x0000001A": "https://kb.example.com/a", "0x0000002B": "https://kb.example.com/b",\n' >"$work/articles.json"
printf ' "0x0000003C": "https://kb.example.com/c", "0x0000004D": "https://kb.example.com/d"}\n' >>"$work/articles.json"

"$kblink" serve --listen 127.0.0.1:0 --articles "$work/articles.json" 2>"$work/service.log" &
pid=$!
for _ in $(seq 200); do
  port=$(sed -n 's/^kblink serve: listening on http:\/\/127\.0\.0\.1:\([0-9]*\)$/\1/p' "$work/service.log")
  [[ -n "$port" ]] && break
  sleep 0.05
done
[[ -n "${port:-}" ]] || { cat "$work/service.log"; echo "the service did not start" >&2; exit 1; }

echo "==> $requests requests on $connections connections to 127.0.0.1:$port"
"$build/bench/kblink_serve_load" 127.0.0.1 "$port" "$work/tokens" "$connections" "$requests" 302

kill -TERM "$pid"
wait "$pid"
pid=
lines=$(grep -c '^GET /errorcode/… 302 ' "$work/service.log" || true)
echo "==> the service stopped cleanly; its log has $lines access lines and no token"
if grep -qF "$(head -c 24 "$work/tokens")" "$work/service.log"; then
  echo "the log holds a token" >&2
  exit 1
fi
