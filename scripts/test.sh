#!/usr/bin/env bash
# Sets up, builds and runs every test: the native Debug build, the same
# suite under AddressSanitizer and UndefinedBehaviorSanitizer with the
# store reader's fuzzer, then the Windows cross builds (x86_64 run under
# wine64, i686 under an emulated 32-bit Wine; each one's mirvo-show.exe
# answers as the Linux reader does), the arm64 Linux cross build
# (its unit, end-to-end and fault tests run under qemu-aarch64-static), and
# last the packages: the
# Debian package is installed, used and removed again; each MSI is
# installed, upgraded, refused as a downgrade and removed under Wine, and
# a ZIP and an MSI are made signed with a throwaway certificate; lintian finds
# nothing to say of the Debian package (info tags included), and every
# artefact is built twice more to check that the builds are bit for bit
# the same.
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
echo "== the Windows reader against the Linux one, under Wine"
bash tests/wine/reader_test.sh build/debug/mirvo-show build/mingw-x86_64 x86_64
MIRVO_WINE32=/opt/mirvo-wine32 bash tests/wine/reader_test.sh build/debug/mirvo-show \
  build/mingw-i686 i686
echo "== packages"
bash scripts/package.sh
bash scripts/package_test.sh
echo "== Windows installers and signing, under Wine"
bash tests/wine/msi_test.sh build/dist/mirvo-*-win64.msi build/mingw-x86_64/stage x86_64
MIRVO_WINE32=/opt/mirvo-wine32 bash tests/wine/msi_test.sh build/dist/mirvo-*-win32.msi \
  build/mingw-i686/stage i686
bash tests/wine/signing_test.sh build/mingw-x86_64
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
