#!/usr/bin/env bash
# Sets up a fresh machine and runs every test: the Linux build, then the others,
# the 32-bit Windows DLL under Wine last.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/build-jobs.sh

bash scripts/setup-linux.sh

for preset in linux asan tsan; do
  echo "==> Linux ($preset): configure, build, test"
  cmake --preset "$preset"
  cmake --build --preset "$preset"
  ctest --preset "$preset"
done

bash scripts/fuzz.sh
bash scripts/check-fuzz-targets.sh

bash scripts/check-install.sh

bash scripts/test-windows.sh
bash scripts/check-install.sh win32
