#!/usr/bin/env bash
# The support page in headless Chromium: a support user signs in, pastes a link
# whose description holds markup and submits it; the report renders with the
# markup as text and no script runs (browser_check.py). An unknown user gets 401.
# usage: browser_test.sh KBLINK CHROMIUM PYTHON ARTIFACT_DIR
set -euo pipefail
KBLINK=$1 CHROMIUM=$2 PYTHON=$3 ARTIFACTS=$4
WORK=$(mktemp -d)
source "$(dirname "$0")/service.sh"
trap 'cleanup_service; rm -rf "$WORK"' EXIT

rm -rf "$ARTIFACTS"
hash=$(printf 'support password\n' | "$KBLINK" serve --hash-password --hash-iterations 10000)
printf 'sam:%s\n' "$hash" >"$WORK/users"
start_service --support-users "$WORK/users"

status=$(curl -s -o /dev/null -w '%{http_code}' -u 'mallory:support password' "http://127.0.0.1:$PORT/support")
[[ "$status" == 401 ]] || { echo "FAIL: an unknown user got $status" >&2; exit 1; }

# The form as Chromium renders it from the command line, signed in through the
# address, kept as a screenshot; the DOM holds the form and no script.
mkdir -p "$ARTIFACTS"
flags=(--headless --disable-gpu --no-first-run --disable-background-networking --disable-component-update
       --disable-sync --disable-dev-shm-usage --window-size=1000,700)
if ((EUID == 0)); then
  flags+=(--no-sandbox)  # Chromium refuses to run its sandbox as root
fi
chromium_run() {
  local profile
  profile=$(mktemp -d "$WORK/profile.XXXXXX")
  timeout 60 "$CHROMIUM" "${flags[@]}" --user-data-dir="$profile" "$@" 2>>"$WORK/chromium.log"
}
form="http://sam:support%20password@127.0.0.1:$PORT/support"
chromium_run --dump-dom "$form" >"$WORK/form.html"
grep -q '<form method="post" action="/support/decode"' "$WORK/form.html" ||
  { echo "FAIL: the form did not render:" >&2; cat "$WORK/form.html" >&2; exit 1; }
if grep -qi '<script' "$WORK/form.html"; then echo "FAIL: the form page holds a script" >&2; exit 1; fi
chromium_run --screenshot="$ARTIFACTS/support-form-cli.png" "$form" >/dev/null
[[ -s "$ARTIFACTS/support-form-cli.png" ]] || { echo "FAIL: no screenshot" >&2; exit 1; }

link=$("$KBLINK" link --code 0x1A \
  --text 'Disk <script>window.scriptRan = 1</script><img src=x onerror="window.scriptRan = 2"> full' \
  --param 'number:free bytes=12' --product-text Example)
"$PYTHON" "$(dirname "$0")/browser_check.py" "$CHROMIUM" "http://127.0.0.1:$PORT" sam 'support password' \
  "$link" "$ARTIFACTS"
stop_service
