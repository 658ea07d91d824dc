#!/usr/bin/env bash
# Builds the Windows Installer package of one Windows build from its
# installed files:
#   build-msi.sh STAGE ARCH VERSION OUT.msi      ARCH: x64 or x86
# STAGE holds what `cmake --install` put there: mirvo.exe, mirvo-show.exe
# and the files beside them, and doc/. VERSION is the product's version, three numbers.
#
# The package is the same to the bit for the same files, version and
# SOURCE_DATE_EPOCH (the time in its summary; default: the commit's time).
# Its codes are derived from what they name, so that they never change by
# chance: the product code from the architecture and the version (the same
# version is always the same product, installed once), each component's from
# the architecture and its name, the package code from all of that and the
# files' contents. Each program is the key of a component of its own, as
# Windows Installer wants of every executable: its version decides whether
# a repair or an upgrade replaces it.
set -euo pipefail
[ $# = 4 ] || { echo "usage: build-msi.sh STAGE x64|x86 VERSION OUT.msi" >&2; exit 2; }
stage=$(cd "$1" && pwd)
arch=$2
version=$3
out=$(cd "$(dirname "$4")" && pwd)/$(basename "$4")
here=$(cd "$(dirname "$0")" && pwd)
case $arch in x64 | x86) ;; *) echo "build-msi.sh: ARCH is x64 or x86, not $arch" >&2; exit 2 ;; esac
for program in mirvo.exe mirvo-show.exe; do
  [ -f "$stage/$program" ] || { echo "build-msi.sh: $stage holds no $program" >&2; exit 2; }
done
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git -C "$here" log -1 --format=%ct)
fi

# A name-based (version 5) UUID of a text, in Mirvo's own namespace.
namespace=d9a0d3bc-ca26-4da3-9e79-b203becedcbc
name_uuid() {
  local h
  h=$( (printf "$(tr -d - <<<"$namespace" | sed 's/../\\x&/g')"; printf '%s' "$1") | sha1sum)
  local variant=$(printf '%x' $(((0x${h:16:1} & 3) | 8)))
  echo "${h:0:8}-${h:8:4}-5${h:13:3}-$variant${h:17:3}-${h:20:12}" | tr a-f A-F
}

# File identifiers allow letters, digits, dots and underscores only.
file_id() { tr -c 'A-Za-z0-9._\n' _ <<<"$1"; }

work=$(mktemp -d "${TMPDIR:-/tmp}/mirvo-msi-XXXXXX")
trap 'rm -rf "$work"' EXIT
top=$(cd "$stage" && find . -maxdepth 1 -type f ! -name mirvo.exe ! -name mirvo-show.exe | sed 's|^\./||' | LC_ALL=C sort)
docs=$(cd "$stage" && find doc -type f | LC_ALL=C sort)
{
  echo '<Include>'
  echo "<Component Id=\"Program\" Guid=\"$(name_uuid "component $arch Program")\" Win64=\"\$(var.Win64)\">"
  echo '  <File Id="mirvo.exe" Source="mirvo.exe" KeyPath="yes"/>'
  for f in $top; do echo "  <File Id=\"$(file_id "$f")\" Source=\"$f\"/>"; done
  echo '</Component>'
  echo "<Component Id=\"Reader\" Guid=\"$(name_uuid "component $arch Reader")\" Win64=\"\$(var.Win64)\">"
  echo '  <File Id="mirvo_show.exe" Source="mirvo-show.exe" KeyPath="yes"/>'
  echo '</Component>'
  echo '<Directory Id="DOCDIR" Name="doc">'
  echo "<Component Id=\"Documents\" Guid=\"$(name_uuid "component $arch Documents")\" Win64=\"\$(var.Win64)\">"
  for f in $docs; do echo "  <File Id=\"$(file_id "$f")\" Source=\"$f\"/>"; done
  echo '</Component>'
  echo '</Directory>'
  echo '</Include>'
} >"$work/files.wxi"

contents=$(cd "$stage" && find . -type f | LC_ALL=C sort | xargs sha256sum | sha256sum)
product=$(name_uuid "product $arch $version")
package=$(name_uuid "package $arch $version $contents")

# wixl and msibuild write the time of the build into the summary and take
# no SOURCE_DATE_EPOCH: their clock is stopped at it instead.
at=$(date -u -d "@$SOURCE_DATE_EPOCH" '+%Y-%m-%d %H:%M:%S')
fixed_clock() { TZ=UTC faketime -f "$at" "$@"; }
rm -f "$out"
(cd "$stage" && fixed_clock wixl -a "$arch" -D Arch="$arch" -D Version="$version" \
  -D ProductCode="$product" -I "$work" -o "$out" "$here/mirvo.wxs")

# wixl knows no Environment element: the Path entry and the actions that
# write and remove it go into the database here. The folder goes first on
# the Path: Wine leaves a stray separator behind when it takes away an
# entry that was appended at the end.
fixed_clock msibuild "$out" \
  -q 'CREATE TABLE `Environment` (`Environment` CHAR(72) NOT NULL, `Name` CHAR(255) NOT NULL LOCALIZABLE, `Value` CHAR(255) LOCALIZABLE, `Component_` CHAR(72) NOT NULL PRIMARY KEY `Environment`)' \
  -q "INSERT INTO \`Environment\` (\`Environment\`, \`Name\`, \`Value\`, \`Component_\`) VALUES ('Path', '=-*Path', '[INSTALLDIR];[~]', 'Program')" \
  -q "INSERT INTO \`InstallExecuteSequence\` (\`Action\`, \`Sequence\`) VALUES ('RemoveEnvironmentStrings', 3300)" \
  -q "INSERT INTO \`InstallExecuteSequence\` (\`Action\`, \`Sequence\`) VALUES ('WriteEnvironmentStrings', 5200)"
template=$([ "$arch" = x64 ] && echo "x64;1033" || echo "Intel;1033")
fixed_clock msibuild "$out" -s "Mirvo $version" "The Mirvo developers" "$template" "{$package}"
