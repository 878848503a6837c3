# Sourced by scripts/bench-serve.sh and scripts/bench-serve-store.sh, from the
# top of the tree: the parts of a load run of kblink serve that both make the
# same way, so that the two runs measure the same service with the same links.
source scripts/build-jobs.sh

# build_serve_bench BUILD: configures BUILD (Release, tools and benchmarks on)
# and builds kblink and the load client kblink_serve_load in it.
build_serve_bench() {
  local build=$1
  echo "==> configure $build (Release, tools on)"
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DKB_LINK_BUILD_BENCHMARKS=ON \
    -DKB_LINK_BUILD_TESTS=OFF -DKB_LINK_BUILD_TOOLS=ON -DKB_LINK_BUILD_C_INTERFACE=OFF >/dev/null
  echo "==> build kblink and kblink_serve_load"
  cmake --build "$build" --target kblink kblink_serve_load >/dev/null
}

# write_bench_links KBLINK WORK: WORK/tokens, the tokens of a typical chain
# (three records, parameters) for four head codes, one a line, and
# WORK/articles.json, an article for each of the four.
write_bench_links() {
  local kblink=$1 work=$2 code
  for code in 0x1A 0x2B 0x3C 0x4D; do
    "$kblink" link --code "$code" --text "The report could not be saved." --param 'wide:path=D:\data\May.txt' \
      --param number:size=4096 --cause 5 --cause 0x80070070 --product-version 12.5 --build 4021 \
      --product-text Example | sed 's|.*/errorcode/||' >>"$work/tokens"
  done
  printf '{"0x0000001A": "https://kb.example.com/a", "0x0000002B": "https://kb.example.com/b",\n' >"$work/articles.json"
  printf ' "0x0000003C": "https://kb.example.com/c", "0x0000004D": "https://kb.example.com/d"}\n' >>"$work/articles.json"
}

# service_port LOG: waits up to 10 s for the service started with
# `--listen 127.0.0.1:0` to name its port in LOG, its standard error, and
# prints the port; fails when none is named by then.
service_port() {
  local log=$1 port=
  for _ in $(seq 200); do
    port=$(sed -n 's/^kblink serve: listening on http:\/\/127\.0\.0\.1:\([0-9]*\)$/\1/p' "$log")
    [[ -n "$port" ]] && break
    sleep 0.05
  done
  [[ -n "$port" ]] || return 1
  echo "$port"
}
