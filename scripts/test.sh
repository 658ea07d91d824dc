#!/usr/bin/env bash
# Sets up, builds and runs every test: the native Debug build, the same
# suite under AddressSanitizer and UndefinedBehaviorSanitizer with the
# store reader's fuzzer, then the Windows cross builds (x86_64 run under
# wine64, i686 under an emulated 32-bit Wine), the arm64 Linux cross build
# (its unit, end-to-end and fault tests run under qemu-aarch64-static), and
# last the packages: the
# Debian package is installed, used and removed again, lintian finds
# nothing to say of it (info tags included), and every artefact is built
# twice more to check that the builds are bit for bit the same.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/wine32-setup.sh >/dev/null
bash scripts/arm64-setup.sh
for preset in debug sanitize mingw-x86_64 mingw-i686 arm64; do
  echo "== $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  ctest --preset "$preset"
done
echo "== packages"
bash scripts/package.sh
bash scripts/package_test.sh
echo "== release checks"
# lintian as root says it would rather not be: that line is no finding.
findings=$(lintian --display-info build/dist/*.deb 2>&1 |
  grep -v 'running with root privileges is not recommended' || true)
if [ -n "$findings" ]; then
  echo "$findings"
  echo "lintian: the findings above"
  exit 1
fi
echo "lintian: nothing to say"
bash scripts/repro_check.sh
