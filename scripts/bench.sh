#!/usr/bin/env bash
# Builds the benchmarks (Release) in build/bench, runs them once, and prints the
# ratios the performance targets name, each measured against its floor in the
# same run. Takes about a minute. Extra arguments go to the benchmark program
# (for example --benchmark_filter=Md5).
set -euo pipefail
cd "$(dirname "$0")/.."

build=build/bench
json="$build/bench.json"

echo "==> configure $build (Release, benchmarks on)"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DKB_LINK_BUILD_BENCHMARKS=ON \
  -DKB_LINK_BUILD_TESTS=OFF -DKB_LINK_BUILD_TOOLS=OFF >/dev/null
echo "==> build kb_link_bench"
cmake --build "$build" --target kb_link_bench --parallel >/dev/null

# One core for the whole run, so that no figure pays for a migration the other did not.
pin=()
if command -v taskset >/dev/null; then
  pin=(taskset -c "$(($(nproc) - 1))")
fi

echo "==> run, about a minute (repetitions interleaved at random; medians are compared)"
"${pin[@]}" "$build/bench/kb_link_bench" \
  --benchmark_repetitions=6 --benchmark_min_time=0.1 \
  --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true \
  --benchmark_out="$json" --benchmark_out_format=json "$@" >"$build/bench.txt" 2>&1 ||
  { cat "$build/bench.txt"; echo "kb_link_bench failed" >&2; exit 1; }

echo "==> figures (medians; ratios are ours / floor unless stated)"
python3 - "$json" <<'PY'
import json
import sys

with open(sys.argv[1]) as f:
    report = json.load(f)

# A benchmark whose floor gives a different link, or whose call changed its
# input, stops with an error: its figures would compare different work.
failed = sorted({f"{b['run_name']}: {b.get('error_message', '')}" for b in report["benchmarks"]
                 if b.get("error_occurred")})
if failed:
    sys.exit("benchmarks failed:\n  " + "\n  ".join(failed))

median = {}
for b in report["benchmarks"]:
    if b.get("aggregate_name") == "median":
        median[b["run_name"]] = b

UNIT = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}


def ns(name):
    b = median.get(name)
    return None if b is None else b["real_time"] * UNIT[b["time_unit"]]


def counter(name, key):
    b = median.get(name)
    return None if b is None else b.get(key)


def time_text(t):
    if t is None:
        return "—"
    return f"{t:,.0f} ns" if t < 1e5 else f"{t / 1e3:,.1f} µs"


rows = []
missed = []


def row(figure, ours, floor, ratio, target, check):
    met = "—" if check is None or ratio is None else ("yes" if check(ratio) else "**no**")
    if met == "**no**":
        missed.append(figure)
    rows.append((figure, time_text(ours), time_text(floor), "—" if ratio is None else f"{ratio:.2f}", target, met))


def ratio(a, b):
    return None if a is None or b is None else a / b


def at_most(limit):
    return lambda r: r <= limit


def at_least(limit):
    return lambda r: r >= limit


# The link operations against the floor of the same work, and the EVP floor for reference.
for size in (512, 2048, 65536):
    ours = ns(f"BM_GetLinkByRawInfo/{size}")
    q = counter(f"BM_GetLinkByRawInfo/{size}", "query_bytes")
    label = f"GetLinkByRawInfo, {q:,.0f} B query" if q else f"GetLinkByRawInfo/{size}"
    row(label, ours, ns(f"BM_GetLinkByRawInfoFloor/{size}"),
        ratio(ours, ns(f"BM_GetLinkByRawInfoFloor/{size}")), "≤ 1.25", at_most(1.25))
for chain in ("Typical", "Long"):
    name = f"BM_GetLinkByError{chain}"
    ours = ns(name)
    q = counter(name, "query_bytes")
    label = f"GetLinkByError, {chain.lower()} chain" + (f", {q:,.0f} B query" if q else "")
    row(label, ours, ns(name + "Floor"), ratio(ours, ns(name + "Floor")), "≤ 1.25", at_most(1.25))
for size in (512, 2048, 65536):
    ours = ns(f"BM_GetLinkByRawInfo/{size}")
    evp = ns(f"BM_GetLinkByRawInfoFloorEvp/{size}")
    row(f"GetLinkByRawInfo/{size} against the EVP AES-128-ECB floor (reference only)", ours, evp,
        ratio(ours, evp), "—", None)
for size in (16, 512, 2048, 2049, 65536):
    ours = ns(f"BM_EncryptQuery/{size}")
    row(f"EncryptQuery, {size} B", ours, ns(f"BM_EncryptQueryFloor/{size}"),
        ratio(ours, ns(f"BM_EncryptQueryFloor/{size}")), "—", None)

# Throughput ratios: floor time / our time, so more is better.
for size in (64, 2048, 65536):
    ours = ns(f"BM_Md5/{size}")
    theirs = ns(f"BM_Md5OpenSsl/{size}")
    target, check = ("≥ 0.90", at_least(0.9)) if size >= 2048 else ("—", None)
    row(f"MD5 throughput, ours / OpenSSL's, {size} B", ours, theirs, ratio(theirs, ours), target, check)
for size in (48, 2064, 65552):
    ours = ns(f"BM_EncodeBase64Url/{size}")
    plain = ns(f"BM_PlainBase64Url/{size}")
    row(f"EncodeBase64Url throughput, ours / plain, {size} B", ours, plain, ratio(plain, ours), "≥ 1.00",
        at_least(1.0))

# Linear cost: time per byte at 64 KiB over time per byte at 2 KiB.
for op in ("EncryptQuery", "GetLinkByRawInfo"):
    big, small = f"BM_{op}/65536", f"BM_{op}/2048"
    qb = counter(big, "query_bytes") or 65536
    qs = counter(small, "query_bytes") or 2048
    per = None if ns(big) is None or ns(small) is None else (ns(big) / qb) / (ns(small) / qs)
    row(f"{op}, time per byte at 64 KiB / at 2 KiB", ns(big), ns(small), per, "≤ 1.20", at_most(1.2))

print("| Figure | Ours | Floor | Ratio | Target | Met |")
print("|---|---:|---:|---:|---|---|")
for r in rows:
    print("| " + " | ".join(r) + " |")

print()
print("| Heap allocations per call | Ours | Floor | Target | Met |")
print("|---|---:|---:|---|---|")


def allocs(name):
    a = counter(name, "allocs")
    return "—" if a is None else f"{a:g}"


for size in (512, 2048, 65536):
    a = counter(f"BM_GetLinkByRawInfo/{size}", "allocs")
    target = "≤ 4" if size <= 2048 else "—"
    met = "—" if a is None or size > 2048 else ("yes" if a <= 4 else "**no**")
    if met == "**no**":
        missed.append(f"allocations of GetLinkByRawInfo/{size}")
    print(f"| GetLinkByRawInfo/{size} (inserts nothing into info.fields) | {allocs(f'BM_GetLinkByRawInfo/{size}')} "
          f"| {allocs(f'BM_GetLinkByRawInfoFloor/{size}')} | {target} | {met} |")
for chain in ("Typical", "Long"):
    print(f"| GetLinkByError, {chain.lower()} chain | {allocs(f'BM_GetLinkByError{chain}')} "
          f"| {allocs(f'BM_GetLinkByError{chain}Floor')} | — | — |")
for size in (16, 2048, 2049, 65536):
    print(f"| EncryptQuery/{size} | {allocs(f'BM_EncryptQuery/{size}')} | {allocs(f'BM_EncryptQueryFloor/{size}')} "
          f"| — | — |")

print()
print("| Other operations | Time | Heap allocations per call |")
print("|---|---:|---:|")
for label, name in (("GetRawInfoByError, typical chain", "BM_GetRawInfoByError"),
                    ("CollectMachineFields", "BM_CollectMachineFields")):
    print(f"| {label} | {time_text(ns(name))} | {allocs(name)} |")

ctx = report.get("context", {})
print()
print(f"{ctx.get('num_cpus', '?')} CPUs at {ctx.get('mhz_per_cpu', '?')} MHz; "
      f"all results in {sys.argv[1]} and beside it in bench.txt")
if missed:
    print("targets missed: " + "; ".join(missed))
PY
