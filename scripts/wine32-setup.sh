#!/usr/bin/env bash
# Sets up 32-bit Wine on a 64-bit Debian 12 whose kernel runs no 32-bit
# code: Debian's i386 Wine, unpacked into a folder of its own, run under
# qemu-i386-static inside a 64-bit prefix of the native wine64, as a 64-bit
# Windows runs 32-bit programs. Safe to run again; run as root.
#   bash scripts/wine32-setup.sh        prints the folder it set up
#
# Installing wine32:i386 itself would replace a hundred amd64 packages,
# libc6 among them, so the i386 packages are only downloaded and unpacked.
# tests/wine/wine_lib.sh runs programs in it when MIRVO_WINE32 names the
# folder.
set -euo pipefail
root=${MIRVO_WINE32:-/opt/mirvo-wine32}
packages=(libc6 libgcc-s1 libwine wine32 wine32-preloader)

. "$(dirname "$0")/setup_lib.sh"
install_missing qemu-user-static wine64 libz-mingw-w64
# The kernel hands i386 programs to qemu.
register_qemu i386 \
  '\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00' \
  '\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'

if [ ! -f "$root/.ready" ]; then
  dpkg --print-foreign-architectures | grep -qx i386 || {
    dpkg --add-architecture i386
    apt-get update -qq
  }
  rm -rf "$root"
  mkdir -p "$root/debs"
  (cd "$root/debs" && apt-get download -qq "${packages[@]/%/:i386}" 2>/dev/null)
  for deb in "$root"/debs/*.deb; do dpkg-deb -x "$deb" "$root"; done
  rm -rf "$root/debs"
  # Wine looks for its 32-bit and 64-bit loaders side by side.
  cp /usr/lib/wine/wine64 "$root/usr/lib/wine/wine64"
  mkdir -p "$root/usr/lib/x86_64-linux-gnu"
  ln -sfn /usr/lib/x86_64-linux-gnu/wine "$root/usr/lib/x86_64-linux-gnu/wine"
  # What libwine's install script does: MinGW's zlib marked as a Wine
  # built-in, without which some programs do not load.
  zlib=$(ls /usr/i686-w64-mingw32/lib/zlib*.dll)
  out=$root/usr/lib/i386-linux-gnu/wine/i386-windows/$(basename "$zlib")
  { head -c 64 "$zlib"; printf 'Wine builtin DLL'; head -c 16 /dev/zero; tail -c +97 "$zlib"; } >"$out"
  touch "$root/.ready"
fi
echo "$root"
