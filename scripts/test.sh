#!/usr/bin/env bash
# Sets up, builds and runs every test: the native Debug build, the same
# suite under AddressSanitizer and UndefinedBehaviorSanitizer with the
# store reader's fuzzer, then the Windows cross builds (x86_64 run under
# wine64, i686 under an emulated 32-bit Wine), and last the packages: the
# Debian package is installed, used and removed again.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/wine32-setup.sh >/dev/null
for preset in debug sanitize mingw-x86_64 mingw-i686; do
  echo "== $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  ctest --preset "$preset"
done
echo "== packages"
bash scripts/package.sh
bash scripts/package_test.sh
