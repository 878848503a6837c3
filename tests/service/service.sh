# Shell helpers of the serve tests: start kblink serve on a free loopback port
# and stop it. Sourced; KBLINK is the built tool, WORK a fresh folder.

# start_service ARGS...: sets SERVICE_PID and PORT, the log in $WORK/service.log.
start_service() {
  # In WORK, where the service keeps its default visit store.
  (cd "$WORK" && exec "$KBLINK" serve --listen 127.0.0.1:0 "$@" 2>"$WORK/service.log") &
  SERVICE_PID=$!
  for _ in $(seq 200); do
    PORT=$(sed -n 's/^kblink serve: listening on http:\/\/127\.0\.0\.1:\([0-9]*\)$/\1/p' "$WORK/service.log")
    [[ -n "$PORT" ]] && return 0
    kill -0 "$SERVICE_PID" 2>/dev/null || break
    sleep 0.05
  done
  echo "the service did not start:" >&2
  cat "$WORK/service.log" >&2
  return 1
}

# stop_service: SIGTERM, and the exit status must be 0.
stop_service() {
  kill -TERM "$SERVICE_PID"
  local status=0
  wait "$SERVICE_PID" || status=$?
  SERVICE_PID=
  if ((status != 0)); then
    echo "the service exited with $status" >&2
    return 1
  fi
}

cleanup_service() {
  if [[ -n "${SERVICE_PID:-}" ]]; then
    kill -TERM "$SERVICE_PID" 2>/dev/null || true
    wait "$SERVICE_PID" 2>/dev/null || true
  fi
}
