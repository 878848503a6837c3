#!/usr/bin/env bash
# Checks the fuzz targets themselves: builds copies of the library with one
# deliberate fault each and runs the target whose property covers that fault on
# its seed corpus. Every fault must be caught within the time given
# (MUTANT_SECONDS, 60 by default); a fault that passes fails the run.
#
# The copy of the tree and its build stay in build/fuzz-mutants, so that a
# second run rebuilds only the file each fault changes.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/build-jobs.sh
seconds=${MUTANT_SECONDS:-60}
root=$PWD
copy=$root/build/fuzz-mutants/tree
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# name | target that must catch it | file | perl substitution that puts the fault in
mutants=(
  "flipped-byte|link_decoder|src/token/link_token_compositions.cpp|s/(void Seal\(std::string& text, std::string_view prefix\) \{)/\$1\n    if (!text.empty()) text[0] = static_cast<char>(text[0] ^ 1);/"
  "capture-drops-key-5|error_chain|src/link/error_link.cpp|s/(SetPlacedValues\(info\.fields, values\.Entries\(\)\);)/\$1\n    info.fields.erase(KeyProductText);/"
  "link-erases-key-18-after|raw_info_link|src/link/raw_info_link.cpp|s/(SealQueryText\(link, queryLength\);)/\$1\n        info.fields.erase(KeyOrigin);/"
  "extra-reference|error_chain|src/link/error_link.cpp|s/(void BuildLinkByError\([^{]*\{)/\$1\n    const Common::Error extraReference = error;/"
  "blob-extra-4-bytes|error_chain|src/error/error_blob.cpp|s/(WriteLittleEndian\(node\.extra, 8, bytes \+ 4\);\s*blob\.Append\(bytes, sizeof bytes)\)/\$1 - 4)/"
)

echo "==> fuzz targets against broken builds: copy the tree"
mkdir -p "$copy"
# tar keeps each file's time, so an unchanged file is not rebuilt.
git ls-files -z --cached --others --exclude-standard | tar --null -T - -cf - | tar -xf - -C "$copy"
cmake -S "$copy" --preset fuzz >/dev/null

build() { cmake --build "$copy/build/fuzz" --parallel "${JOBS:-$CMAKE_BUILD_PARALLEL_LEVEL}" >"$work/build.log" 2>&1 || { tail -n 30 "$work/build.log"; exit 1; }; }

build
# The unbroken copy passes its seeds, so what follows is the faults' doing.
for target in raw_info_link error_chain link_decoder; do
  (cd "$copy" && "build/fuzz/tests/fuzz/${target}_fuzzer" -runs=0 "$root/tests/fuzz/corpus/$target") \
    >"$work/run.log" 2>&1 || { tail -n 30 "$work/run.log"; echo "FAIL: the unbroken $target fails" >&2; exit 1; }
done

failed=0
for mutant in "${mutants[@]}"; do
  IFS='|' read -r name target file substitution <<<"$mutant"
  cp "$root/$file" "$copy/$file"
  perl -0pi -e "$substitution" "$copy/$file"
  if cmp -s "$root/$file" "$copy/$file"; then
    echo "FAIL: the fault $name no longer applies to $file" >&2
    exit 1
  fi
  build
  rm -rf "$work/corpus" "$work/artifacts" && mkdir -p "$work/corpus" "$work/artifacts"
  cp -r "tests/fuzz/corpus/$target/." "$work/corpus/"
  start=$SECONDS
  caught=""
  if ! (cd "$copy" && "build/fuzz/tests/fuzz/${target}_fuzzer" -max_total_time="$seconds" \
        -artifact_prefix="$work/artifacts/" "$work/corpus") >"$work/run.log" 2>&1; then
    caught="$target after $((SECONDS - start)) s"
  fi
  cp "$root/$file" "$copy/$file"
  if [[ -n $caught ]]; then
    echo "    $name: caught by $caught"
  else
    echo "FAIL: $name passed $target for ${seconds} s" >&2
    failed=1
  fi
done
build
exit "$failed"
