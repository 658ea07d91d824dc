#!/usr/bin/env bash
# Each Windows program is a console program for its target that needs no
# DLL beyond the system's own and carries its asInvoker manifest and its
# own version resource:
#   check_windows_program.sh ARCH VERSION PROGRAM.exe...
set -u
arch=$1
version=$2
shift 2
here=$(dirname "$0")
. "$here/../wine/check_lib.sh"
objdump=$arch-w64-mingw32-objdump
case $arch in
  i686) format=pei-i386 ;;
  *) format=pei-x86-64 ;;
esac
for exe in "$@"; do
  name=$(basename "$exe")
  headers=$($objdump -p "$exe")
  check "$name: a $format program" grep -q "file format $format" <<<"$headers"
  check "$name: a console program" grep -q 'Subsystem.*(Windows CUI)' <<<"$headers"
  dlls=$(sed -n 's/^\tDLL Name: //p' <<<"$headers" | tr 'A-Z' 'a-z' | sort -u)
  echo "$name imports: " $dlls
  foreign=$(grep -vxE 'kernel32\.dll|advapi32\.dll|msvcrt\.dll|ucrtbase\.dll|api-ms-win-crt-.*\.dll' <<<"$dlls")
  check "$name: imports only system DLLs" test -z "$foreign"
  check "$name: carries the asInvoker manifest" grep -q 'level="asInvoker"' <<<"$(strings -a "$exe")"
  resources=$(strings -a -el "$exe")
  check "$name: carries its product name" grep -qx 'Mirvo' <<<"$resources"
  check "$name: carries its version, $version" grep -qx -- "$version" <<<"$resources"
  # Explorer's properties and the installer name the file by this.
  check "$name: carries its own file name" grep -qxF -- "$name" <<<"$resources"
done
checks_done
