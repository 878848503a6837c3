#!/usr/bin/env bash
# A bounded load run of kblink serve with its visit store: the same 16
# kept-alive connections and tokens as scripts/bench-serve.sh, against the
# service with --store none, with SQLite and with PostgreSQL (a server this
# script starts on a free loopback port in a scratch folder and stops), taking
# turns for ROUNDS rounds. Prints each run's throughput and latency and, per
# store, the median ratio to the store-off run of the same round; checks that
# the rows stored equal the requests answered. Not a test: the figures depend
# on the machine.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/serve-bench-helpers.sh

build=build/bench-serve
connections=${CONNECTIONS:-16}
requests=${REQUESTS:-50000}
rounds=${ROUNDS:-3}

build_serve_bench "$build"
kblink=$(pwd)/$build/tools/kblink/kblink
load=$(pwd)/$build/bench/kblink_serve_load
pgbin=$(pg_config --bindir)

work=$(mktemp -d)
chmod 755 "$work"
pid=
pg_started=
as_server_user() { if [[ $EUID -eq 0 ]]; then runuser -u nobody -- "$@"; else "$@"; fi; }
cleanup() {
  [[ -n "$pid" ]] && kill -TERM "$pid" 2>/dev/null
  [[ -n "$pg_started" ]] && as_server_user "$pgbin/pg_ctl" -D "$work/pg/data" -m fast -w stop >/dev/null 2>&1
  rm -rf "$work"
}
trap cleanup EXIT

write_bench_links "$kblink" "$work"

echo "==> PostgreSQL: initdb and pg_ctl start in a scratch folder"
mkdir -p "$work/pg"
head -c 16 /dev/urandom | od -An -tx1 | tr -d ' \n' >"$work/pg/password"
[[ $EUID -eq 0 ]] && chown -R nobody "$work/pg"
as_server_user "$pgbin/initdb" -D "$work/pg/data" -U kblink --auth=scram-sha-256 --pwfile="$work/pg/password" \
  -E UTF8 --no-locale >"$work/pg/initdb.log" 2>&1
pgport=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
as_server_user "$pgbin/pg_ctl" -D "$work/pg/data" -l "$work/pg/server.log" -w \
  -o "-c listen_addresses=127.0.0.1 -p $pgport -c unix_socket_directories=''" start >/dev/null
pg_started=1
pguri="postgresql://kblink:$(cat "$work/pg/password")@127.0.0.1:$pgport/postgres"

# run NAME STORE: one load run against a fresh service; prints the client's
# figures and checks the rows stored.
run() {
  local name=$1 store=$2
  (cd "$work" && exec "$kblink" serve --listen 127.0.0.1:0 --articles "$work/articles.json" --store "$store" \
    2>"$work/service.log") &
  pid=$!
  local port
  port=$(service_port "$work/service.log") || { cat "$work/service.log"; echo "the service did not start" >&2; exit 1; }
  "$load" 127.0.0.1 "$port" "$work/tokens" "$connections" "$requests" 302 >"$work/$name.out"
  kill -TERM "$pid"
  wait "$pid"
  pid=
  local rps p99
  rps=$(sed -n 's/.*: \([0-9]*\) requests\/s$/\1/p' "$work/$name.out")
  p99=$(sed -n 's/.*p99 \([0-9]*\) us.*/\1/p' "$work/$name.out")
  printf '%-12s %8s requests/s  p99 %5s us' "$name" "$rps" "$p99"
  if [[ "$store" != none ]]; then
    local today rows
    today=$(date -u +%F)
    rows=$(("$("$kblink" serve --export-visits "$(date -u -d yesterday +%F)" "$today" --store "$store" | wc -l)" - 1))
    printf '  rows %d' "$rows"
    [[ $rows -eq $requests ]] || { echo; echo "stored $rows rows for $requests requests" >&2; exit 1; }
  fi
  echo
  echo "$rps $p99" >"$work/$name.figures"
}

echo "==> $rounds rounds of $requests requests on $connections connections, each store in turn"
for round in $(seq "$rounds"); do
  rm -f "$work/kblink-visits.sqlite"*
  "$pgbin/psql" -q "$pguri" -c 'DROP TABLE IF EXISTS kblink_schema, visits, visit_partitions, run_keys, closed_days, daily_totals, day_counts, counted_days CASCADE; DROP FUNCTION IF EXISTS kblink_visit_partition, kblink_drop_visit_partitions' >/dev/null 2>&1
  run "none-$round" none
  run "sqlite-$round" "sqlite:$work/kblink-visits.sqlite"
  run "pg-$round" "$pguri"
done

echo "==> against --store none in the same round, median of $rounds rounds"
median() { sort -n | sed -n "$(((rounds + 1) / 2))p"; }
for store in sqlite pg; do
  ratios=()
  for round in $(seq "$rounds"); do
    read -r base_rps base_p99 <"$work/none-$round.figures"
    read -r rps p99 <"$work/$store-$round.figures"
    ratios+=("$(awk -v a="$rps" -v b="$base_rps" -v c="$p99" -v d="$base_p99" 'BEGIN { printf "%.3f %.3f", a / b, c / d }')")
  done
  throughput=$(printf '%s\n' "${ratios[@]}" | cut -d' ' -f1 | median)
  p99=$(printf '%s\n' "${ratios[@]}" | cut -d' ' -f2 | median)
  printf '%-7s throughput x%s (want >= 0.9), p99 x%s (want <= 1.2)\n' "$store" "$throughput" "$p99"
done
