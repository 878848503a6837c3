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

hash=$(printf 'support password\n' | "$KBLINK" serve --hash-password --hash-iterations 10000)
printf 'sam:%s\n' "$hash" >"$WORK/users"
start_service --support-users "$WORK/users"

status=$(curl -s -o /dev/null -w '%{http_code}' -u 'mallory:support password' "http://127.0.0.1:$PORT/support")
[[ "$status" == 401 ]] || { echo "FAIL: an unknown user got $status" >&2; exit 1; }

link=$("$KBLINK" link --code 0x1A \
  --text 'Disk <script>window.scriptRan = 1</script><img src=x onerror="window.scriptRan = 2"> full' \
  --param 'number:free bytes=12' --product-text Example)
rm -rf "$ARTIFACTS"
"$PYTHON" "$(dirname "$0")/browser_check.py" "$CHROMIUM" "http://127.0.0.1:$PORT" sam 'support password' \
  "$link" "$ARTIFACTS"
stop_service
