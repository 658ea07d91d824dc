#!/usr/bin/env bash
# Installs the Debian package that scripts/package.sh built, runs the
# installed mirvo once against a temporary store, finds its manual page,
# and removes the package again, checking that none of its files remain;
# checks that each Windows ZIP holds both programs and the same files as
# the MSI of its build. Needs root.
set -euo pipefail
cd "$(dirname "$0")/.."
. tests/wine/check_lib.sh
deb=$(ls build/dist/mirvo_*_amd64.deb)
dpkg -i "$deb" >/dev/null
files=$(dpkg -L mirvo | while read -r f; do if [ -f "$f" ]; then echo "$f"; fi; done)
echo "installed:" $files
store=$(mktemp -d /tmp/mirvo-package-XXXXXX)
chmod 777 "$store"
trap 'rm -rf "$store"' EXIT
MIRVO_REGISTRY_DIR=$store/registry /usr/bin/mirvo Build
check "the installed mirvo stores a stamp" \
  grep -q '^"Build"="[0-9/]* [0-9:]*"' "$store/registry/HKEY_LOCAL_MACHINE.reg"
check "the installed mirvo-show reads it back" \
  grep -qx '[0-9/]* [0-9:]*' <<<"$(MIRVO_REGISTRY_DIR=$store/registry /usr/bin/mirvo-show Build)"
check "man finds the manual page" test -n "$(man -w mirvo 2>/dev/null)"
check "man finds mirvo-show's manual page" test -n "$(man -w mirvo-show 2>/dev/null)"
check "the README is installed" test -f /usr/share/doc/mirvo/README.md
check "so are the documents the README links to" \
  test -f /usr/share/doc/mirvo/doc/reliability.md -a -f /usr/share/doc/mirvo/doc/sharing.md \
  -a -f /usr/share/doc/mirvo/doc/monitoring.md
check "with the alert rules that monitoring.md gives" \
  promtool check rules /usr/share/doc/mirvo/doc/mirvo-alerts.yml
check "and the copyright file" test -f /usr/share/doc/mirvo/copyright
dpkg -r mirvo >/dev/null
left=$(for f in $files; do if [ -e "$f" ]; then echo "$f"; fi; done)
check "removing the package leaves none of its files" test -z "$left"

# Each Windows ZIP holds both programs side by side at its top, with the
# README, the licence and the notices, and the MSI of the same build holds
# the very same files.
for zip in build/dist/mirvo-*-win*.zip; do
  name=$(basename "$zip" .zip)
  members=$(unzip -Z1 "$zip")
  for f in mirvo.exe mirvo-show.exe README.md LICENSE.txt THIRD-PARTY-NOTICES.txt doc/windows.md; do
    check "$name.zip holds $f" grep -qxF "$f" <<<"$members"
  done
  unzip -q "$zip" -d "$store/$name.zip"
  msiextract -C "$store/$name.msi" "build/dist/$name.msi" >/dev/null
  installed=$(dirname "$(find "$store/$name.msi" -name mirvo.exe)")
  check "$name.msi holds the ZIP's files, byte for byte" \
    test "$(files_in "$installed")" = "$(files_in "$store/$name.zip")"
done

# A user's own build installs into a folder of the user's without root.
# The user builds a copy of the sources, since the clone itself may sit
# where that user cannot read (root's home is mode 0700).
as_user() { runuser -u nobody -- "$@" >/dev/null; }
prefix=$store/prefix
mkdir "$store/src"
tar -cf - --exclude=./build --exclude=./.git . | tar -xf - -C "$store/src"
chmod -R a+rX "$store/src"
check "an ordinary user builds and installs with --prefix" \
  as_user sh -c "cmake -S '$store/src' -B '$store/build' -DBUILD_TESTING=OFF -DCMAKE_BUILD_TYPE=Release &&
    cmake --build '$store/build' -j2 && cmake --install '$store/build' --prefix '$prefix'"
check "it places the programs, the manual page and the README" test -x "$prefix/bin/mirvo" \
  -a -x "$prefix/bin/mirvo-show" \
  -a -f "$prefix/share/man/man1/mirvo.1.gz" -a -f "$prefix/share/doc/mirvo/README.md"
checks_done
