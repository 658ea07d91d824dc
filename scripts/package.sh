#!/usr/bin/env bash
# Builds every package: the Debian package of the Linux program, and a ZIP
# of mirvo.exe and the README for each Windows target.
#   bash scripts/package.sh
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
for preset in release mingw-x86_64 mingw-i686; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  case $preset in
    release) generator=DEB ;;
    *) generator=ZIP ;;
  esac
  (cd "build/$preset" && cpack -G "$generator" >/dev/null)
done
ls -1 build/*/packages/*.deb build/*/packages/*.zip
