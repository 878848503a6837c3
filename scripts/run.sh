#!/usr/bin/env bash
# Sets up a fresh machine, builds the project, makes the link for a sample
# error with kblink and decodes it again, as the knowledge-base service would.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/build-jobs.sh

bash scripts/setup-linux.sh
echo "==> configure and build (preset linux)"
cmake --preset linux >/dev/null
cmake --build --preset linux >/dev/null
kblink=./build/linux/tools/kblink/kblink

echo "==> kblink link: error 0x1A \"Disk is full\" (path, size, volume), caused by error 5; product 12.5 build 4021"
link=$("$kblink" link \
  --code 0x1A --text "Disk is full" \
  --param 'wide:path=D:\Projects\report.docx' \
  --param number:size=1048576 \
  --param narrow:volume=DATA \
  --cause 5 \
  --product-version 12.5 --build 4021 \
  --product-text "Example Editor" --product-number 7 --extra-text "trial")
echo "$link"

echo "==> kblink decode"
"$kblink" decode "$link"
