#!/usr/bin/env bash
# Makes the ZIP and the MSI of one Windows build:
#   archive.sh BUILD_DIR STAGE NAME ARCH VERSION DIST
# installs the build into STAGE (emptied first), then writes
# DIST/mirvo-VERSION-NAME.zip and .msi of it; ARCH is the MSI's, x64 or x86.
# With a key named in the environment (see scripts/sign.sh) the programs
# are signed before the ZIP and the MSI are made of them, and the MSI
# after; the first that fails to sign stops it, with osslsigncode's status.
#
# Both are the same to the bit for the same build and SOURCE_DATE_EPOCH
# (default: the commit's time), under any umask and time zone.
set -euo pipefail
[ $# = 6 ] || { echo "usage: archive.sh BUILD_DIR STAGE NAME x64|x86 VERSION DIST" >&2; exit 2; }
build=$1 stage=$2 name=$3 arch=$4 version=$5 dist=$(cd "$6" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git -C "$here" log -1 --format=%ct)
fi
export SOURCE_DATE_EPOCH
signed=false
[ -z "${MIRVO_SIGN_PKCS12:-}${MIRVO_SIGN_PKCS11_KEY:-}" ] || signed=true
sign() { bash "$here/../../scripts/sign.sh" "$@"; }

# Modes in the archives are the usual ones, whatever the caller's umask.
umask 022
rm -rf "$stage"
cmake --install "$build" --prefix "$stage" >/dev/null
if $signed; then sign "$stage/mirvo.exe" "$stage/mirvo-show.exe"; fi
find "$stage" -type d -exec chmod 755 {} +
find "$stage" -type f -exec chmod 644 {} +
find "$stage" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
# ZIP keeps local times: in UTC they are the same everywhere. -X leaves
# out owners and extra time fields; the members go in sorted.
zip=$dist/mirvo-$version-$name.zip
rm -f "$zip"
(cd "$stage" && find . -type f | sed 's|^\./||' | LC_ALL=C sort |
  TZ=UTC zip -X -q -@ "$zip")
msi=$dist/mirvo-$version-$name.msi
bash "$here/build-msi.sh" "$stage" "$arch" "$version" "$msi"
if $signed; then sign "$msi"; fi
