#!/usr/bin/env bash
# Builds every release artefact into build/dist/: the Debian packages of
# the Linux programs for amd64 and arm64, for each Windows target a ZIP and
# an MSI of mirvo.exe and mirvo-show.exe with the README, licence and
# notices (packaging/windows/archive.sh), SHA256SUMS over them all, and
# BUILDINFO, which says what they were built from and with.
#   bash scripts/package.sh
# With a key named in the environment (see scripts/sign.sh), the Windows
# programs are signed before the ZIPs and MSIs are made of them, and the
# MSIs after; without one they are left unsigned, and it says so.
#
# The artefacts are the same to the bit for the same commit, whoever builds
# it, wherever, whenever, under any umask and time zone: every time stamp
# is SOURCE_DATE_EPOCH (the commit's time unless set), archives list their
# members in a fixed order, and their modes do not follow the umask.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null) || {
    echo "package.sh: not a git checkout: set SOURCE_DATE_EPOCH to the release's time" >&2
    exit 2
  }
fi
export SOURCE_DATE_EPOCH
version=$(sed -n 's/^project(mirvo VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
dist=build/dist

for preset in release arm64; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" --target mirvo mirvo-show
done
for preset in mingw-x86_64 mingw-i686; do
  cmake --preset "$preset" >/dev/null
  # Linked again, so that the time stamp in each header is the release's
  # whenever they were built before.
  rm -f "build/$preset/mirvo.exe" "build/$preset/mirvo-show.exe"
  cmake --build --preset "$preset" --target mirvo mirvo-show
done

rm -rf "$dist"
mkdir -p "$dist"
if [ -z "${MIRVO_SIGN_PKCS12:-}${MIRVO_SIGN_PKCS11_KEY:-}" ]; then
  echo "package.sh: no signing key named (MIRVO_SIGN_PKCS12 or MIRVO_SIGN_PKCS11_KEY): the Windows programs and installers are unsigned"
fi
(
  # Modes in the archives are the usual ones, whatever the caller's umask.
  umask 022
  for preset in release arm64; do
    (cd "build/$preset" && rm -rf packages && cpack -G DEB >/dev/null)
    cp "build/$preset"/packages/mirvo_"$version"_*.deb "$dist/"
  done
  for target in mingw-x86_64:win64:x64 mingw-i686:win32:x86; do
    IFS=: read -r preset name arch <<<"$target"
    bash packaging/windows/archive.sh "build/$preset" "build/$preset/stage" "$name" "$arch" \
      "$version" "$dist"
  done
)

# What the artefacts came from, and with which tools, so that anyone can
# build them again on Debian 12 and compare.
commit=$(git rev-parse HEAD 2>/dev/null || echo unknown)
git diff --quiet HEAD 2>/dev/null || commit="$commit (with uncommitted changes)"
tools=(cmake make g++-12 gcc-12 libstdc++-12-dev libc6-dev binutils dpkg gzip zip
  g++-12-aarch64-linux-gnu libstdc++-12-dev-arm64-cross libc6-dev-arm64-cross
  binutils-aarch64-linux-gnu
  g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix gcc-mingw-w64-base
  mingw-w64-common mingw-w64-x86-64-dev mingw-w64-i686-dev
  binutils-mingw-w64-x86-64 binutils-mingw-w64-i686
  wixl msitools libmsi0 libgcab-1.0-0 faketime libfaketime)
(
  cd "$dist"
  {
    echo "Source: mirvo"
    echo "Version: $version"
    echo "Commit: $commit"
    echo "Source-Date-Epoch: $SOURCE_DATE_EPOCH"
    echo "Build-Tools:"
    dpkg-query -W -f=' ${Package} ${Version} ${Architecture}\n' "${tools[@]}"
    echo "Checksums-Sha256:"
    for f in $(ls | grep -v "^BUILDINFO$" | LC_ALL=C sort); do
      echo " $(sha256sum "$f" | cut -d' ' -f1) $(stat -c %s "$f") $f"
    done
  } >BUILDINFO
  sha256sum $(ls | grep -v '^SHA256SUMS$' | LC_ALL=C sort) >SHA256SUMS
)
ls -1 "$dist"
