#!/usr/bin/env bash
# `kblink decode --batch` per line against ReadLink of the same link: the
# typical link of the benchmarks' fixtures, LINES times (default 100000),
# decoded by the tool from a file and by kb_link_reader_bench's
# BM_ReadLinkTypicalChain/0 (the decoder's benchmarks without the counting
# allocator, which the tool does not have either), in turn for ROUNDS rounds
# (default 5) on core C (default: the last); prints the medians and their
# ratio. Builds the tool and the benchmarks (Release) under build/bench-batch.
#
#   bash scripts/bench-batch.sh [--lines N] [--rounds N] [--core C]
set -euo pipefail
cd "$(dirname "$0")/.."

lines=100000
rounds=5
core=$(($(nproc) - 1))
while [ $# -gt 0 ]; do
  case "$1" in
    --lines) lines=$2; shift 2 ;;
    --rounds) rounds=$2; shift 2 ;;
    --core) core=$2; shift 2 ;;
    *) echo "usage: $0 [--lines N] [--rounds N] [--core C]" >&2; exit 2 ;;
  esac
done

dir=build/bench-batch
echo "==> configure and build $dir"
mkdir -p "$dir"
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release -DKB_LINK_BUILD_BENCHMARKS=ON -DKB_LINK_BUILD_TESTS=OFF \
  >"$dir.log" 2>&1 || { cat "$dir.log"; exit 1; }
cmake --build "$dir" --target kblink kb_link_reader_bench kb_link_typical_links --parallel 4 >>"$dir.log" 2>&1 ||
  { tail -n 40 "$dir.log"; exit 1; }

pin=()
command -v taskset >/dev/null && pin=(taskset -c "$core")
input=$dir/links.txt
"$dir/bench/kb_link_typical_links" "$lines" >"$input"

batch=()
reader=()
echo "==> $rounds rounds of $lines lines"
for round in $(seq "$rounds"); do
  start=$(date +%s%N)
  "${pin[@]}" "$dir/tools/kblink/kblink" decode --batch - <"$input" >"$dir/out.jsonl"
  end=$(date +%s%N)
  batch+=("$(( (end - start) / lines ))")
  reader+=("$("${pin[@]}" "$dir/bench/kb_link_reader_bench" --benchmark_filter='^BM_ReadLinkTypicalChain/0$' \
    --benchmark_min_time=0.5 --benchmark_format=json | python3 -c \
    'import json, sys; print(round(json.load(sys.stdin)["benchmarks"][0]["real_time"]))')")
  echo "    round $round: batch ${batch[-1]} ns per line, ReadLink ${reader[-1]} ns"
done
if [ "$(wc -l <"$dir/out.jsonl")" -ne "$lines" ] || grep -q '"fault"' "$dir/out.jsonl"; then
  echo "the batch did not decode every line" >&2
  exit 1
fi
python3 - "${batch[*]}" "${reader[*]}" <<'PY'
import statistics, sys
batch = statistics.median(int(x) for x in sys.argv[1].split())
reader = statistics.median(int(x) for x in sys.argv[2].split())
print(f"kblink decode --batch: {batch:,} ns per line; ReadLink: {reader:,} ns; ratio {batch / reader:.2f} (target ≤ 2.00)")
PY
