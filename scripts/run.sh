#!/usr/bin/env bash
# Sets up, builds the Release program and records one time stamp with it:
#   bash scripts/run.sh [NAME]      (NAME defaults to Build)
# then shows the store it wrote.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh build
cmake --preset release >/dev/null
cmake --build --preset release
./build/release/mirvo "${1-Build}"
state=${XDG_STATE_HOME:-}
[[ $state == /* ]] || state=$HOME/.local/state
dir=${MIRVO_REGISTRY_DIR:-$state/mirvo/registry}
echo "Recorded in $dir/HKEY_LOCAL_MACHINE.reg:"
cat "$dir/HKEY_LOCAL_MACHINE.reg"
