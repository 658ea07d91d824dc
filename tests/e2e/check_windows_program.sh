#!/usr/bin/env bash
# mirvo.exe is a console program for its target that needs no DLL beyond
# the system's own and carries its asInvoker manifest and version.
set -u
exe=$1
arch=$2
version=$3
here=$(dirname "$0")
. "$here/../wine/check_lib.sh"
objdump=$arch-w64-mingw32-objdump
headers=$($objdump -p "$exe")
case $arch in
  i686) format=pei-i386 ;;
  *) format=pei-x86-64 ;;
esac
check "a $format program" grep -q "file format $format" <<<"$headers"
check "a console program" grep -q 'Subsystem.*(Windows CUI)' <<<"$headers"
dlls=$(sed -n 's/^\tDLL Name: //p' <<<"$headers" | tr 'A-Z' 'a-z' | sort -u)
echo "imports: " $dlls
foreign=$(grep -vxE 'kernel32\.dll|advapi32\.dll|msvcrt\.dll|ucrtbase\.dll|api-ms-win-crt-.*\.dll' <<<"$dlls")
check "imports only system DLLs" test -z "$foreign"
check "carries the asInvoker manifest" grep -q 'level="asInvoker"' <<<"$(strings -a "$exe")"
resources=$(strings -a -el "$exe")
check "carries its product name" grep -qx 'Mirvo' <<<"$resources"
check "carries its version, $version" grep -qx -- "$version" <<<"$resources"
checks_done
