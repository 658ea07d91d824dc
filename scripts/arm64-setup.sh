#!/usr/bin/env bash
# Sets up building for arm64 Linux and running its programs here: Debian's
# cross compiler, and qemu-aarch64-static registered with the kernel for
# arm64 programs, so that a test can start the program it built as any
# program. Safe to run again; run as root.
set -euo pipefail
missing=()
for p in g++-aarch64-linux-gnu qemu-user-static; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if ((${#missing[@]})); then
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
# The F flag opens the emulator now, so that it also serves programs in
# other mount namespaces; arm64 libraries are found through
# QEMU_LD_PREFIX, but the programs here are static and need none.
binfmt=/proc/sys/fs/binfmt_misc
[ -e "$binfmt/register" ] || mount -t binfmt_misc binfmt_misc "$binfmt"
if [ ! -e "$binfmt/qemu-aarch64" ]; then
  printf '%s' ':qemu-aarch64:M::\x7fELF\x02\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\xb7\x00:\xff\xff\xff\xff\xff\xff\xff\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff:/usr/bin/qemu-aarch64-static:F' \
    >"$binfmt/register"
fi
