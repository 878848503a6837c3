#!/usr/bin/env bash
# examples/serve/nginx-kblink.conf run for real in Debian's nginx, in front of
# kblink serve and of a static server that stands for the knowledge base, all
# on loopback ports. The example is used as it is, with only its ports,
# folders and upstream addresses changed. Checks: a support post through nginx
# off port 443 passes the origin check (Host goes on with its port), a link
# redirects, pages that are not the service's come from the knowledge base,
# and neither of nginx's logs holds a token, also after requests to the
# stopped service.
# usage: nginx_test.sh KBLINK NGINX EXAMPLE_CONF
set -euo pipefail
KBLINK=$1
NGINX=$2
EXAMPLE=$3
WORK=$(mktemp -d)
source "$(dirname "$0")/service.sh"
NGINX_PID=
stop_nginx() {
  if [[ -n "$NGINX_PID" ]]; then
    kill -QUIT "$NGINX_PID" 2>/dev/null || true
    wait "$NGINX_PID" 2>/dev/null || true
    NGINX_PID=
  fi
}
trap 'stop_nginx; cleanup_service; [[ -n "${KEEP_WORK:-}" ]] || rm -rf "$WORK"' EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# nginx's workers run as an unprivileged user when the test runs as root, so
# what they read must be readable to everyone.
chmod 755 "$WORK"
mkdir -p "$WORK/log" "$WORK/temp" "$WORK/kb/articles" "$WORK/tls/live/kb.yourcompany.example"
echo "knowledge base: disk full" >"$WORK/kb/articles/disk-full.html"
echo "knowledge base: support centre" >"$WORK/kb/supportive-care.html"
chmod -R a+rX "$WORK/kb"
openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj "/CN=kb.yourcompany.example" \
  -addext "subjectAltName=DNS:kb.yourcompany.example" \
  -keyout "$WORK/tls/live/kb.yourcompany.example/privkey.pem" \
  -out "$WORK/tls/live/kb.yourcompany.example/fullchain.pem" 2>/dev/null

cat >"$WORK/articles.json" <<'JSON'
{ "0x0000001A": "https://kb.yourcompany.example/articles/disk-full.html" }
JSON
password="right password"
printf '%s\n' "$password" | "$KBLINK" serve --hash-password --hash-iterations 10000 | sed 's/^/alice:/' >"$WORK/users"
start_service --articles "$WORK/articles.json" --support-users "$WORK/users"
SERVICE_PORT=$PORT

# nginx's workers run as an unprivileged user when the test runs as root.
user_line=
if ((EUID == 0)); then
  user_line="user nobody $(id -gn nobody);"
fi

# Writes the configuration for two fresh ports. A port found free can be taken
# by another test before nginx binds it, so a start that fails to bind is
# tried again with new ports.
write_config() {
  TLS_PORT=$(free_port)
  KB_PORT=$(free_port)
  sed -e "s|listen 443 |listen 127.0.0.1:$TLS_PORT |" \
      -e "s|/etc/letsencrypt|$WORK/tls|g" \
      -e "s|/var/log/nginx|$WORK/log|g" \
      -e "s|server 127.0.0.1:8080;|server 127.0.0.1:$SERVICE_PORT;|" \
      -e "s|proxy_pass http://127.0.0.1:8090;|proxy_pass http://127.0.0.1:$KB_PORT;|" \
      "$EXAMPLE" >"$WORK/nginx-kblink.conf"
  cat >"$WORK/nginx.conf" <<CONF
$user_line
daemon off;
worker_processes 1;
pid $WORK/nginx.pid;
error_log $WORK/log/error.log info;
events { worker_connections 64; }
http {
    client_body_temp_path $WORK/temp/body;
    proxy_temp_path $WORK/temp/proxy;
    fastcgi_temp_path $WORK/temp/fastcgi;
    uwsgi_temp_path $WORK/temp/uwsgi;
    scgi_temp_path $WORK/temp/scgi;
    # The knowledge base's own site.
    server {
        listen 127.0.0.1:$KB_PORT;
        access_log off;
        root $WORK/kb;
    }
    include $WORK/nginx-kblink.conf;
}
CONF
}

# Starts nginx and waits until it serves; fails unless it could not bind.
start_nginx() {
  : >"$WORK/log/error.log"
  : >"$WORK/log/stderr.log"
  "$NGINX" -t -q -p "$WORK" -c "$WORK/nginx.conf" || fail "nginx does not take the example"
  "$NGINX" -p "$WORK" -c "$WORK/nginx.conf" 2>>"$WORK/log/stderr.log" &
  NGINX_PID=$!
  for _ in $(seq 600); do
    curl -sf -o /dev/null "http://127.0.0.1:$KB_PORT/articles/disk-full.html" && return 0
    if ! kill -0 "$NGINX_PID" 2>/dev/null; then
      wait "$NGINX_PID" 2>/dev/null || true
      NGINX_PID=
      grep -q 'Address already in use' "$WORK/log/error.log" "$WORK/log/stderr.log" && return 1
      fail "nginx did not start: $(cat "$WORK/log/error.log")"
    fi
    sleep 0.05
  done
  fail "nginx did not answer within 30 s"
}

for attempt in 1 2 3 4 5; do
  write_config
  start_nginx && break
  ((attempt < 5)) || fail "nginx found no free ports in five tries"
  echo "nginx could not bind its ports; trying others"
done

site="kb.yourcompany.example:$TLS_PORT"
kb() {
  curl -sS --max-time 10 --cacert "$WORK/tls/live/kb.yourcompany.example/fullchain.pem" \
    --resolve "$site:127.0.0.1" "$@"
}

link=$("$KBLINK" link --code 0x1A --text "Disk is full")
token=${link##*/errorcode/}

# A support post as a browser sends it from the form, off port 443.
status=$(kb -o "$WORK/report.html" -w '%{http_code}' -u "alice:$password" -H "Origin: https://$site" \
  -H "Sec-Fetch-Site: same-origin" -F "link=$link" "https://$site/support/decode")
[[ $status == 200 ]] || fail "the support post through nginx answered $status: $(cat "$WORK/report.html")"
grep -q "What the link carries" "$WORK/report.html" || fail "no report page"
grep -q "0x0000001A" "$WORK/report.html" || fail "the report does not show the code"
echo "support post through nginx: 200"

# The link, and the knowledge base's own pages beside the service's.
location=$(kb -o /dev/null -w '%{http_code} %{redirect_url}' "https://$site/errorcode/$token")
[[ $location == "302 https://kb.yourcompany.example/articles/disk-full.html" ]] || fail "the link answered $location"
[[ $(kb "https://$site/articles/disk-full.html") == "knowledge base: disk full" ]] ||
  fail "a knowledge-base page did not come from the knowledge base"
[[ $(kb "https://$site/supportive-care.html") == "knowledge base: support centre" ]] ||
  fail "a path that only begins like /support went to the service"
[[ $(kb "https://$site/healthz") == "ok" ]] || fail "no health check through nginx"
kb -o /dev/null "https://$site/style.css" -w '%{content_type}' | grep -q '^text/css' || fail "no style sheet"
echo "link: 302; knowledge-base pages: from the knowledge base"

# The service stopped: nginx now fails these requests and writes errors.
stop_service
for path in "/errorcode/$token" /healthz; do
  status=$(kb -o /dev/null -w '%{http_code}' "https://$site$path")
  [[ $status == 502 ]] || fail "$path answered $status with the service stopped"
done
stop_nginx

grep -Eq 'connect\(\) failed|no live upstreams' "$WORK/log/error.log" ||
  fail "nginx logged no error for the stopped service"
grep -qF '"GET /errorcode/... HTTP/' "$WORK/log/access.log" || fail "the access log has no line for the link"
for log in access.log error.log; do
  if grep -qF "${token:0:24}" "$WORK/log/$log"; then
    echo "--- $log" >&2
    cat "$WORK/log/$log" >&2
    fail "nginx's $log holds the token"
  fi
done
echo "neither nginx log holds the token"
echo "nginx check passed"
