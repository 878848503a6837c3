#!/usr/bin/env bash
# Builds the benchmarks (Release) under build/bench and prints the table of
# bench/report.py: the library against its floor, against a reference library,
# and, with win32, kb_link.dll under Wine against the .so.
#
#   bash scripts/bench.sh [--reference REF] [--rounds N] [win32] [-- ARGS...]
#
# REF (default: where this branch left main) is built from `git archive` into
# build/bench/ref with this tree's bench/ in place of its own, and its
# kb_link_host_bench, which needs nothing but the exported operations, runs the
# same source against both libraries; a REF equal to HEAD is skipped. The
# programs take turns for N rounds (default 3) on one core, and medians over all
# repetitions are compared. ARGS go to every run of kb_link_bench (for example
# --benchmark_filter=Md5). win32 needs the mingw-w64 toolchain, Wine and the
# cross-built dependencies (see README): it builds them under build/deps.
set -euo pipefail
cd "$(dirname "$0")/.."

reference=
rounds=3
win32=
extra=()
while [ $# -gt 0 ]; do
  case "$1" in
    --reference) reference=$2; shift 2 ;;
    --rounds) rounds=$2; shift 2 ;;
    win32) win32=1; shift ;;
    --) shift; extra=("$@"); break ;;
    *) echo "usage: $0 [--reference REF] [--rounds N] [win32] [-- ARGS...]" >&2; exit 2 ;;
  esac
done
if [ -z "$reference" ]; then
  reference=$(git merge-base HEAD main 2>/dev/null || git rev-parse HEAD)
fi
reference=$(git rev-parse --verify "$reference^{commit}")
[ "$reference" = "$(git rev-parse HEAD)" ] && reference=

out=build/bench/results
rm -rf "$out" && mkdir -p "$out"
options=(-DCMAKE_BUILD_TYPE=Release -DKB_LINK_BUILD_BENCHMARKS=ON -DKB_LINK_BUILD_TESTS=OFF -DKB_LINK_BUILD_TOOLS=OFF)

build() {  # source dir, build dir, targets...
  local src=$1 dir=$2
  shift 2
  echo "==> configure and build $dir"
  cmake -S "$src" -B "$dir" "${options[@]}" >"$dir.log" 2>&1 || { cat "$dir.log"; exit 1; }
  cmake --build "$dir" --target "$@" --parallel 4 >>"$dir.log" 2>&1 || { tail -n 40 "$dir.log"; exit 1; }
}
mkdir -p build/bench
build . build/bench/new kb_link_bench kb_link_host_bench
if [ -n "$reference" ]; then
  echo "==> reference library: $(git log -1 --format='%h %s' "$reference")"
  rm -rf build/bench/ref-src && mkdir -p build/bench/ref-src
  git archive "$reference" | tar -x -C build/bench/ref-src
  rm -rf build/bench/ref-src/bench && cp -r bench build/bench/ref-src/bench
  build build/bench/ref-src build/bench/ref kb_link_host_bench
fi
if [ -n "$win32" ]; then
  deps=$PWD/build/deps
  bash scripts/build-openssl-mingw.sh "$deps/openssl-mingw"
  bash scripts/build-benchmark-mingw.sh "$deps/benchmark-mingw"
  echo "==> configure and build build/bench/win32"
  cmake -S . -B build/bench/win32 -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-i686.cmake" \
    "-DCMAKE_PREFIX_PATH=$deps/openssl-mingw;$deps/benchmark-mingw" -DOPENSSL_USE_STATIC_LIBS=ON "${options[@]}" \
    >build/bench/win32.log 2>&1 || { cat build/bench/win32.log; exit 1; }
  cmake --build build/bench/win32 --target kb_link_host_bench --parallel 4 >>build/bench/win32.log 2>&1 ||
    { tail -n 40 build/bench/win32.log; exit 1; }
  bash scripts/wine-prefix.sh win32 build/bench/wine >/dev/null
  export WINEPREFIX=$PWD/build/bench/wine WINEARCH=win32 WINEDEBUG=-all
  # Wine's server and services start here, off the pinned core: started by the
  # first pinned run, they would share its core with the benchmark.
  wineserver -k 2>/dev/null || true  # one left by an earlier run may sit on the pinned core
  wineserver -p
  trap 'wineserver -k 2>/dev/null || true' EXIT
  wine cmd /c exit >/dev/null 2>&1 || true
fi

# One core for the whole run, so that no figure pays for a migration another did not.
pin=()
if command -v taskset >/dev/null; then
  pin=(taskset -c "$(($(nproc) - 1))")
fi
run() {  # name, program, arguments...
  local name=$1
  shift
  "${pin[@]}" "$@" --benchmark_repetitions=3 --benchmark_min_time=0.1 --benchmark_enable_random_interleaving=true \
    --benchmark_out="$out/$name.json" --benchmark_out_format=json >"$out/$name.txt" 2>&1 ||
    { cat "$out/$name.txt"; echo "$name failed" >&2; exit 1; }
}
echo "==> $rounds rounds, each program in turn (a few minutes)"
for round in $(seq "$rounds"); do
  echo "    round $round"
  run "new-$round" build/bench/new/bench/kb_link_bench "${extra[@]}"
  run "so-$round" build/bench/new/bench/kb_link_host_bench
  [ -z "$reference" ] || run "old-$round" build/bench/ref/bench/kb_link_host_bench
  [ -z "$win32" ] || run "dll-$round" wine build/bench/win32/bin/kb_link_host_bench.exe
done

shopt -s nullglob
python3 bench/report.py --new "$out"/new-*.json --old "$out"/old-*.json --so "$out"/so-*.json \
  --dll "$out"/dll-*.json --reference "${reference:+$(git log -1 --format='%h %s' "$reference")}"
echo
echo "all results in $out"
