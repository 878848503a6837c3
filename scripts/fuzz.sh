#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time on a
# copy of its committed seed corpus. Any finding fails the run; the input that
# found it is left in the working folder and printed, to become a regression seed.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-60}

echo "==> fuzz: configure and build (clang, ASan, UBSan)"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for target in build/fuzz/tests/fuzz/*_fuzzer; do
  name=$(basename "$target" _fuzzer)
  mkdir -p "$work/$name" "$work/$name-artifacts"
  cp -r "tests/fuzz/corpus/$name/." "$work/$name/" 2>/dev/null || true
  echo "==> fuzz: $name for ${seconds}s"
  if ! "$target" -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$work/$name-artifacts/" \
      "$work/$name" >"$work/$name.log" 2>&1; then
    tail -n 40 "$work/$name.log"
    echo "FAIL: $name found an input that breaks its property:" >&2
    ls -l "$work/$name-artifacts" >&2
    trap - EXIT
    exit 1
  fi
  grep -E "stat::number_of_executed_units|stat::peak_rss_mb" "$work/$name.log" | sed "s/^/    $name /"
done
