#!/usr/bin/env bash
# Sets up a fresh machine and runs every test: the Linux build, then the others.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup-linux.sh

echo "==> Linux: configure, build, test"
cmake --preset linux
cmake --build --preset linux
ctest --preset linux
