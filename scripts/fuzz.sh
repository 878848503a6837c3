#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time on a
# copy of its committed seed corpus, then prints executions and findings per
# target. Any finding fails the run; the input that found it is kept and its
# path printed, to become a regression seed in tests/fuzz/corpus/<target>/.
#
#   bash scripts/fuzz.sh            # 60 s per target, as the test command runs it
#   bash scripts/fuzz.sh 3600       # an hour per target (or FUZZ_SECONDS=3600)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/build-jobs.sh
seconds=${1:-${FUZZ_SECONDS:-60}}

echo "==> fuzz: configure and build (clang, ASan, UBSan)"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

work=$(mktemp -d)
failed=0
summary=""
for target in build/fuzz/tests/fuzz/*_fuzzer; do
  name=$(basename "$target" _fuzzer)
  mkdir -p "$work/$name" "$work/$name-artifacts"
  cp -r "tests/fuzz/corpus/$name/." "$work/$name/" 2>/dev/null || true
  echo "==> fuzz: $name for ${seconds}s"
  status=0
  "$target" -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$work/$name-artifacts/" \
      "$work/$name" >"$work/$name.log" 2>&1 || status=$?
  executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/$name.log" | tail -n 1)
  findings=$(find "$work/$name-artifacts" -type f | wc -l)
  if [[ $status -ne 0 || $findings -ne 0 ]]; then
    tail -n 40 "$work/$name.log"
    echo "FAIL: $name found an input that breaks its property:" >&2
    find "$work/$name-artifacts" -type f >&2
    failed=1
    findings=$((findings > 0 ? findings : 1))
  fi
  summary+=$(printf '%-16s %12s %9s' "$name" "${executions:-?}" "$findings")$'\n'
done
printf '\n%-16s %12s %9s\n%s' target executions findings "$summary"
if [[ $failed -eq 0 ]]; then
  rm -rf "$work"
else
  echo "the logs and inputs are kept in $work" >&2
fi
exit "$failed"
