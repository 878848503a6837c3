#!/usr/bin/env bash
# Builds the benchmarks (Release) under build/bench and prints the table of
# bench/report.py: the library against its floor, against a reference library,
# and, with win32, kb_link.dll under Wine against the 64-bit and a 32-bit .so.
#
#   bash scripts/bench.sh [--reference REF] [--rounds N] [--scaling-rounds N] [--core C]
#                         [linux32] [win32] [-- ARGS...]
#
# REF (default: where this branch left main) is built from `git archive` into
# build/bench/ref with this tree's bench/ in place of its own, and its
# kb_link_host_bench, which needs nothing but the exported operations, runs the
# same source against both libraries, and so does kb_link_c_bench, the C
# interface against the C++ operations in one program; a REF equal to HEAD is
# skipped. Both
# shared libraries are also loaded into one process (kb_link_ab_bench), which
# checks that they make the same links and times them case by case, interleaved.
# The programs take turns for N rounds (default 3) on core C (default: the last),
# and medians over all repetitions are compared. The scaling ranges (a chain of 1
# to 100,000 records, a log of 0 to 1 MiB) run on their own afterwards: every
# size of both ranges once in each of the scaling rounds (default 5), in a new
# random order each time. ARGS go to every run of kb_link_bench (for example
# --benchmark_filter=Md5). linux32 builds a 32-bit Linux .so and its host
# benchmark with Debian's multiarch packages (scripts/setup-linux32.sh installs
# them); win32 does that too, and needs the mingw-w64 toolchain, Wine and the
# cross-built dependencies (see docs/windows.md): it builds them under build/deps.
set -euo pipefail
cd "$(dirname "$0")/.."

reference=
rounds=3
scaling_rounds=5
core=$(($(nproc) - 1))
linux32=
win32=
extra=()
while [ $# -gt 0 ]; do
  case "$1" in
    --reference) reference=$2; shift 2 ;;
    --rounds) rounds=$2; shift 2 ;;
    --scaling-rounds) scaling_rounds=$2; shift 2 ;;
    --core) core=$2; shift 2 ;;
    linux32) linux32=1; shift ;;
    win32) win32=1; linux32=1; shift ;;
    --) shift; extra=("$@"); break ;;
    *) echo "usage: $0 [--reference REF] [--rounds N] [--scaling-rounds N] [--core C] [linux32] [win32] [-- ARGS...]" >&2
       exit 2 ;;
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

build() {  # source dir, build dir, targets... (cmake options after --)
  local src=$1 dir=$2
  shift 2
  local targets=() more=()
  while [ $# -gt 0 ] && [ "$1" != -- ]; do targets+=("$1"); shift; done
  [ $# -eq 0 ] || { shift; more=("$@"); }
  set -- "${targets[@]}"
  echo "==> configure and build $dir"
  cmake -S "$src" -B "$dir" "${options[@]}" "${more[@]}" >"$dir.log" 2>&1 || { cat "$dir.log"; exit 1; }
  cmake --build "$dir" --target "$@" --parallel 3 >>"$dir.log" 2>&1 || { tail -n 40 "$dir.log"; exit 1; }
}
mkdir -p build/bench
ab=()
build . build/bench/new kb_link_bench kb_link_host_bench kb_link_ab_bench kb_link_c_bench
if [ -n "$reference" ]; then
  echo "==> reference library: $(git log -1 --format='%h %s' "$reference")"
  rm -rf build/bench/ref-src && mkdir -p build/bench/ref-src
  git archive "$reference" | tar -x -C build/bench/ref-src
  rm -rf build/bench/ref-src/bench && cp -r bench build/bench/ref-src/bench
  # The C interface's benchmark too, where the reference has the C interface.
  ref_targets=(kb_link_host_bench)
  [ -d build/bench/ref-src/c_interface ] && ref_targets+=(kb_link_c_bench)
  build build/bench/ref-src build/bench/ref "${ref_targets[@]}"
  # The two libraries at paths of one length, so that their error links, which
  # name the library's file, have the same length too.
  rm -rf build/bench/ab && mkdir -p build/bench/ab/old build/bench/ab/new
  cp -L build/bench/ref/src/libkb_link.so.1 build/bench/ab/old/
  cp -L build/bench/new/src/libkb_link.so.1 build/bench/ab/new/
  ab=(build/bench/new/bench/kb_link_ab_bench "--library=old=$PWD/build/bench/ab/old/libkb_link.so.1"
      "--library=new=$PWD/build/bench/ab/new/libkb_link.so.1")
fi
if [ -n "$linux32" ]; then
  bash scripts/setup-linux32.sh
  build . build/bench/linux32 kb_link_host_bench -- -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/linux-i686.cmake"
fi
if [ -n "$win32" ]; then
  deps=$PWD/build/deps
  bash scripts/build-openssl-mingw.sh "$deps/openssl-mingw"
  bash scripts/build-benchmark-mingw.sh "$deps/benchmark-mingw"
  echo "==> configure and build build/bench/win32"
  cmake -S . -B build/bench/win32 -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-i686.cmake" \
    "-DCMAKE_PREFIX_PATH=$deps/openssl-mingw;$deps/benchmark-mingw" -DOPENSSL_USE_STATIC_LIBS=ON "${options[@]}" \
    >build/bench/win32.log 2>&1 || { cat build/bench/win32.log; exit 1; }
  cmake --build build/bench/win32 --target kb_link_host_bench --parallel 3 >>build/bench/win32.log 2>&1 ||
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
  pin=(taskset -c "$core")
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
  run "c-$round" build/bench/new/bench/kb_link_c_bench
  [ ! -x build/bench/ref/bench/kb_link_c_bench ] || run "cold-$round" build/bench/ref/bench/kb_link_c_bench
  [ ${#ab[@]} -eq 0 ] || run "ab-$round" "${ab[@]}"
  [ -z "$linux32" ] || run "so32-$round" build/bench/linux32/bench/kb_link_host_bench
  [ -z "$reference" ] || run "old-$round" build/bench/ref/bench/kb_link_host_bench
  [ -z "$win32" ] || run "dll-$round" wine build/bench/win32/bin/kb_link_host_bench.exe
done

# One repetition of every size per round, long enough for several iterations of
# the largest, so that a moment of load on the machine falls on one size of one
# round rather than on every repetition of one size.
echo "==> scaling: $scaling_rounds rounds, every size of both ranges in each"
for round in $(seq "$scaling_rounds"); do
  echo "    round $round"
  "${pin[@]}" build/bench/new/bench/kb_link_bench --benchmark_filter='^BM_Oversize(ChainLink|Log|LogNone)/' \
    --benchmark_repetitions=1 --benchmark_min_time=0.5 --benchmark_enable_random_interleaving=true \
    --benchmark_out="$out/scaling-$round.json" --benchmark_out_format=json >"$out/scaling-$round.txt" 2>&1 ||
    { cat "$out/scaling-$round.txt"; echo "scaling round $round failed" >&2; exit 1; }
done

shopt -s nullglob
python3 bench/report.py --new "$out"/new-*.json --old "$out"/old-*.json --so "$out"/so-*.json \
  --ab "$out"/ab-*.json --so32 "$out"/so32-*.json --scaling "$out"/scaling-*.json \
  --dll "$out"/dll-*.json --c "$out"/c-*.json --c-old "$out"/cold-*.json --reference "${reference:+$(git log -1 --format='%h %s' "$reference")}"
echo
echo "all results in $out"
