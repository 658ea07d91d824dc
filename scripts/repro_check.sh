#!/usr/bin/env bash
# Checks that the release artefacts are reproducible: builds them twice from
# the committed HEAD, in two folders, one after the other, under umasks 022
# and 077 and two time zones, and compares the SHA-256 of every artefact.
# The builds are unsigned: a signature holds the time it was made.
# Prints each one that differs and, where diffoscope is installed, the
# start of its differences; checks too that each ZIP lists its members in
# order. Exits 1 when any differs.
#   bash scripts/repro_check.sh
set -euo pipefail
cd "$(dirname "$0")/.."
work=$(mktemp -d "${TMPDIR:-/tmp}/mirvo-repro-XXXXXX")
trap 'rm -rf "$work"' EXIT
sides=("a 022 UTC" "b 077 Pacific/Chatham")
for side in "${sides[@]}"; do
  read -r name mask zone <<<"$side"
  git clone -q . "$work/$name/mirvo"
  echo "== build $name: umask $mask, TZ=$zone, in $work/$name/mirvo"
  (cd "$work/$name/mirvo" && umask "$mask" && TZ=$zone \
    env -u MIRVO_SIGN_PKCS12 -u MIRVO_SIGN_PKCS11_KEY bash scripts/package.sh >"$work/$name.log" 2>&1) || {
    tail -20 "$work/$name.log"
    exit 1
  }
done
a=$work/a/mirvo/build/dist
b=$work/b/mirvo/build/dist
different=0
for f in $(ls "$a"); do
  if [ "$(sha256sum <"$a/$f")" = "$(sha256sum <"$b/$f" 2>/dev/null)" ]; then
    echo "same: $f $(sha256sum <"$a/$f" | cut -d' ' -f1)"
  else
    echo "DIFFERENT: $f"
    different=1
    if command -v diffoscope >/dev/null; then
      diffoscope "$a/$f" "$b/$f" 2>&1 | head -40 || true
    else
      cmp "$a/$f" "$b/$f" | head -5 || true
    fi
  fi
done
[ "$(ls "$a")" = "$(ls "$b")" ] || { echo "DIFFERENT: the artefacts' names"; different=1; }
# Two builds on one file system may list a folder in the same order, so the
# order of each ZIP's members is checked too.
for f in "$a"/*.zip; do
  unzip -Z1 "$f" | LC_ALL=C sort -c 2>/dev/null || {
    echo "UNSORTED: the members of $(basename "$f")"
    different=1
  }
done
exit $different
