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
# The pages a user who followed a link sees, in English and German: the link's
# UI language (key 4) comes from the locale it was made in, the damaged link's
# page from Accept-Language alone.
english=$(LC_ALL=en_US.UTF-8 LANG=en_US.UTF-8 "$KBLINK" link --code 0x2B --product-text Studio --product-version 12.5)
german=$(LC_ALL=de_DE.UTF-8 LANG=de_DE.UTF-8 "$KBLINK" link --code 0x2C --product-text Studio --product-version 13.0)
german_key=$("$KBLINK" decode "$german" | sed -n 's/^ *4  UI language *\(0x[0-9A-F]*\).*/\1/p')
pages='[
 {"name": "no-article-en", "path": "/errorcode/'"${english##*/}"'", "lang": "en", "accept": "en",
  "expect": ["No article for this error", "0x0000002B", "Studio 12.5"]},
 {"name": "damaged-en", "path": "/errorcode/AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA", "lang": "en", "accept": "en",
  "expect": ["This link is damaged"]},
 {"name": "damaged-de", "path": "/errorcode/AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA", "lang": "de", "accept": "de-DE,de;q=0.9",
  "expect": ["Dieser Link ist beschädigt"]}'
if [[ "$german_key" == 0x0407 ]]; then
  pages+=',
 {"name": "no-article-de", "path": "/errorcode/'"${german##*/}"'", "lang": "de", "accept": "en",
  "expect": ["Kein Artikel zu diesem Fehler", "0x0000002C", "Studio 13.0"]}'
else
  echo "note: this machine gives links the UI language $german_key whatever the locale; the German no-article page is left out" >&2
fi
# The insights pages over the visits these loads recorded, once the store holds them.
pages+=',
 {"name": "insights-overview", "path": "/support/insights?window=24h", "lang": "en", "expect": ["Top head codes", "0x0000002B"]},
 {"name": "insights-gaps", "path": "/support/insights/gaps?window=24h", "lang": "en", "expect": ["Codes with no article", "0x0000002B"]},
 {"name": "insights-versions", "path": "/support/insights/versions?window=24h", "lang": "en", "expect": ["What each version changed", "12.5"]},
 {"name": "insights-code", "path": "/support/insights/code?code=0x0000002B&window=24h", "lang": "en", "expect": ["By product version", "12.5"]}
]'
# Each user page is loaded twice (two widths) before the insights pages; the
# visits are recorded first, so that the insights show them.
curl -s -o /dev/null "http://127.0.0.1:$PORT/errorcode/${english##*/}"
curl -s -o /dev/null "http://127.0.0.1:$PORT/errorcode/${german##*/}"
for _ in $(seq 100); do
  stored=$(curl -s "http://127.0.0.1:$PORT/healthz/store" | sed -n 's/.*"stored": *\([0-9]*\).*/\1/p')
  [[ "${stored:-0}" -ge 2 ]] && break
  sleep 0.1
done
"$PYTHON" "$(dirname "$0")/browser_check.py" "$CHROMIUM" "http://127.0.0.1:$PORT" sam 'support password' \
  "$link" "$ARTIFACTS" "$pages"
stop_service
