#!/usr/bin/env bash
# Sets up building for arm64 Linux and running its programs here: Debian's
# cross compiler, and qemu-aarch64-static registered with the kernel for
# arm64 programs, so that a test can start the program it built as any
# program. Safe to run again; run as root.
set -euo pipefail
. "$(dirname "$0")/setup_lib.sh"
install_missing g++-aarch64-linux-gnu qemu-user-static
# The programs here are static and need no arm64 libraries.
register_qemu aarch64 \
  '\x7fELF\x02\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\xb7\x00' \
  '\xff\xff\xff\xff\xff\xff\xff\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'
