#!/usr/bin/env bash
# Installs what building and testing need, from Debian's packages, when any
# of it is missing. Run as root on Debian 12.
#   bash scripts/setup.sh         everything the tests need
#   bash scripts/setup.sh build   only what building the program needs
set -euo pipefail
packages=(cmake make g++)
if [ "${1-}" != build ]; then
  packages+=(libgtest-dev libgmock-dev googletest coreutils passwd binutils
    g++-mingw-w64-i686 g++-mingw-w64-x86-64 wine64 strace
    clang libclang-rt-14-dev man-db mandoc groff-base dpkg-dev file zip lintian
    g++-aarch64-linux-gnu qemu-user-static wixl msitools faketime osslsigncode openssl jq tzdata curl gcovr)
fi
. "$(dirname "$0")/setup_lib.sh"
install_missing "${packages[@]}"
if [ "${1-}" != build ]; then
  # The monitoring tests start their own exporter and server, on their own
  # ports; the packages' system services stay stopped.
  install_missing_without_services prometheus prometheus-node-exporter
fi
