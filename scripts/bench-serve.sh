#!/usr/bin/env bash
# A bounded load run of kblink serve beside nginx answering a fixed 302, on the
# same cores in the same run: builds kblink and the load client (Release) in
# build/bench-serve, starts the service with an article map and nginx (Debian's,
# installed here if missing) on loopback ports, and sends REQUESTS
# GET /errorcode/<token> to each over 16 and then 64 kept-alive connections.
# Prints throughput, the 50th/99th percentile latency and the service's share
# of nginx's throughput; fails on any reply that is not the 302. Not a test:
# the figures depend on the machine.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/serve-bench-helpers.sh

build=build/bench-serve
requests=${REQUESTS:-100000}
cores=$(nproc)
# The servers share the first half of the cores, the load client the rest.
server_cores=$((cores > 1 ? cores / 2 : 1))
server_set="0-$((server_cores - 1))"
client_set="$server_cores-$((cores - 1))"
client_cores=$((cores - server_cores))
((cores > 1)) || { client_set=0; client_cores=1; }

if ! command -v nginx >/dev/null && [[ ! -x /usr/sbin/nginx ]]; then
  echo "==> installing nginx (Debian's package)"
  export DEBIAN_FRONTEND=noninteractive
  apt-get -o DPkg::Lock::Timeout=1200 install -y -qq --no-install-recommends nginx >/dev/null
fi
nginx_bin=$(command -v nginx || echo /usr/sbin/nginx)

build_serve_bench "$build"
kblink=$(pwd)/$build/tools/kblink/kblink
load=$build/bench/kblink_serve_load

work=$(mktemp -d)
pid=
stop_all() {
  [[ -n "$pid" ]] && kill -TERM "$pid" 2>/dev/null
  [[ -f "$work/nginx.pid" ]] && kill -QUIT "$(cat "$work/nginx.pid")" 2>/dev/null
  sleep 0.2
  rm -rf "$work"
}
trap stop_all EXIT

write_bench_links "$kblink" "$work"

echo "==> kblink serve: $server_cores loop threads on cores $server_set, the access log on"
# In the scratch folder, where its visit store (SQLite, the default) goes.
(cd "$work" && exec taskset -c "$server_set" "$kblink" serve --listen 127.0.0.1:0 --threads "$server_cores" \
  --articles "$work/articles.json" 2>"$work/service.log") &
pid=$!
port=$(service_port "$work/service.log") || { cat "$work/service.log"; echo "the service did not start" >&2; exit 1; }

# nginx as the user running this script, everything in the scratch folder,
# its access log on as the service's is.
nginx_port=$((port == 65535 ? port - 1 : port + 1))
while (echo >"/dev/tcp/127.0.0.1/$nginx_port") 2>/dev/null; do nginx_port=$((nginx_port + 1)); done
mkdir -p "$work/nginx-temp"
cat >"$work/nginx.conf" <<NGINX
worker_processes $server_cores;
pid $work/nginx.pid;
error_log $work/nginx-error.log;
events { worker_connections 4096; }
http {
  access_log $work/nginx-access.log;
  client_body_temp_path $work/nginx-temp/body;
  proxy_temp_path $work/nginx-temp/proxy;
  fastcgi_temp_path $work/nginx-temp/fastcgi;
  uwsgi_temp_path $work/nginx-temp/uwsgi;
  scgi_temp_path $work/nginx-temp/scgi;
  large_client_header_buffers 4 256k;
  keepalive_requests 1000000;
  server {
    listen 127.0.0.1:$nginx_port;
    location / { return 302 https://kb.example.com/a; }
  }
}
NGINX
echo "==> nginx: $server_cores workers on cores $server_set, port $nginx_port"
taskset -c "$server_set" "$nginx_bin" -p "$work" -c "$work/nginx.conf" -e "$work/nginx-error.log"
for _ in $(seq 100); do [[ -s "$work/nginx.pid" ]] && break; sleep 0.05; done

rps() { sed -n 's/.*: \([0-9]*\) requests\/s$/\1/p' <<<"$1"; }
for connections in 16 64; do
  echo "==> $requests requests on $connections connections, the load client on cores $client_set"
  service_run=$(taskset -c "$client_set" "$load" 127.0.0.1 "$port" "$work/tokens" "$connections" "$requests" 302 "$client_cores")
  nginx_run=$(taskset -c "$client_set" "$load" 127.0.0.1 "$nginx_port" "$work/tokens" "$connections" "$requests" 302 "$client_cores")
  echo "kblink serve: $service_run" | tr '\n' ' ' && echo
  echo "nginx fixed 302: $nginx_run" | tr '\n' ' ' && echo
  awk -v s="$(rps "$service_run")" -v n="$(rps "$nginx_run")" \
    'BEGIN { printf "kblink serve / nginx at %s connections: %.2f\n", "'"$connections"'", s / n }'
done

kill -TERM "$pid"
wait "$pid"
pid=
lines=$(grep -c '^GET /errorcode/… 302 ' "$work/service.log" || true)
echo "==> the service stopped cleanly; its log has $lines access lines and no token"
if grep -qF "$(head -c 24 "$work/tokens")" "$work/service.log"; then
  echo "the log holds a token" >&2
  exit 1
fi
