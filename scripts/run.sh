#!/usr/bin/env bash
# Sets up a fresh machine, builds the project and shows a link.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup-linux.sh
cmake --preset linux >/dev/null
cmake --build --preset linux >/dev/null
echo "==> a link for a stored record"
./build/linux/examples/kb_link_example
