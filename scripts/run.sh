#!/usr/bin/env bash
# Sets up, builds the Release programs and records one time stamp with
# mirvo:
#   bash scripts/run.sh [NAME]      (NAME defaults to Build)
# then reads it back with mirvo-show, with its age, and shows the store
# file it wrote.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh build
cmake --preset release >/dev/null
cmake --build --preset release
name=${1-Build}
./build/release/mirvo "$name"
echo "Recorded $name at $(./build/release/mirvo-show -- "$name")"
./build/release/mirvo-show --long
file=$(./build/release/mirvo-show --path)
echo "in $file:"
cat "$file"
