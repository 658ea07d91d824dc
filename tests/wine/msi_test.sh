#!/usr/bin/env bash
# The whole life of a Windows Installer package under Wine, in a fresh
# 64-bit prefix: install, both programs found on the Path by name, the
# same version again, an upgrade, a refused downgrade, and removal, the
# installed files compared byte for byte with the build's at each step.
#   msi_test.sh MSI STAGE ARCH      ARCH: x86_64 or i686
# STAGE holds the files the package was made from; the test makes the
# higher version from them with packaging/windows/build-msi.sh.
set -u
msi=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
stage=$(cd "$2" && pwd)
arch=$3
here=$(cd "$(dirname "$0")" && pwd)
. "$here/wine_lib.sh"
. "$here/check_lib.sh"
wine_fresh_prefix
work=$WINEPREFIX/drive_c/msi-test
mkdir "$work"
cd "$work"

if [ "$arch" = x86_64 ]; then
  folder='C:\Program Files\Mirvo\'
  unix_folder="$WINEPREFIX/drive_c/Program Files/Mirvo"
  msi_arch=x64 template='x64;1033' bits=64 view=/reg:64
else
  folder='C:\Program Files (x86)\Mirvo\'
  unix_folder="$WINEPREFIX/drive_c/Program Files (x86)/Mirvo"
  msi_arch=x86 template='Intel;1033' bits=32 view=/reg:32
fi

property() { msiinfo export "$1" Property | tr -d '\r' | sed -n "s/^$2\t//p"; }
version=$(property "$msi" ProductVersion)
IFS=. read -r major minor patch <<<"$version"
higher=$major.$minor.$((patch + 1))
build() { bash "$here/../../packaging/windows/build-msi.sh" "$stage" $msi_arch "$@"; }
cp "$msi" "$work/this.msi"
build "$version" "$work/again.msi"
build "$higher" "$work/higher.msi"

environment='HKLM\System\CurrentControlSet\Control\Session Manager\Environment'
system_path() { wine_reg_query "$environment" /v Path | sed -n 's/^    Path    REG_EXPAND_SZ    //p'; }
# The versions of Mirvo that Add/Remove Programs lists, in both views.
listed() {
  for v in /reg:64 /reg:32; do
    wine_reg_query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' /s $v 2>/dev/null |
      awk '/^HKEY/ {name = ""} /^    DisplayName    REG_SZ    Mirvo$/ {name = 1}
           name && /^    DisplayVersion    REG_SZ/ {print $3; name = ""}'
  done | sort
}
stamp_of() { wine_reg_sz 'HKLM\SOFTWARE\Orvane\Projects\Mirvo' /v "$1" $view; }
# What a new cmd prints for a command line, found by name on the Path.
run_by_name() { wine_run cmd /c "$1" 2>/dev/null | tr -d '\r'; }
before=$(system_path)

# What the package says of itself: its platform, and every component
# marked 64-bit (attribute 256) in the 64-bit one, none in the other.
check "the package's platform is $template" \
  grep -qx "Template: $template" <<<"$(msiinfo suminfo "$msi")"
marked=$(msiinfo export "$msi" Component | tr -d '\r' | awk -F'\t' 'NR > 3 {print ($4 % 512 >= 256 ? 64 : 32)}' | sort -u)
check "its components are all $bits-bit" test "$marked" = $bits

check "msiexec /i installs it (status 0)" test "$(wine_msiexec /i 'C:\msi-test\this.msi')" = 0
check "into $folder, every file of the build, byte for byte" \
  test "$(files_in "$unix_folder")" = "$(files_in "$stage")"
check "the folder goes first on the system Path, the rest as it was" \
  test "$(system_path)" = "$folder;$before"
check "Add/Remove Programs lists $version" test "$(listed)" = "$version"
wine_run cmd /c "mirvo.exe Build" >/dev/null 2>&1
check "a new cmd finds mirvo.exe by name, and it stores the stamp" test -n "$(stamp_of Build)"
check "and finds mirvo-show.exe, which gives its version" \
  test "$(run_by_name "mirvo-show.exe --version")" = "mirvo-show $version"
check "and reads the stamp back as reg query shows it" \
  test "$(run_by_name "mirvo-show Build")" = "$(stamp_of Build)"
if [ "$arch" = i686 ]; then
  check "in the 32-bit view: under WOW6432Node for 64-bit readers" \
    test -n "$(wine_reg_query 'HKLM\SOFTWARE\WOW6432Node\Orvane\Projects\Mirvo' /v Build /reg:64 2>/dev/null)"
fi

# The same version has the same product code, however often it is built:
# installing a new build of it is a repair, not a second product.
check "a new build of the same version is taken (status 0)" \
  test "$(wine_msiexec /i 'C:\msi-test\again.msi')" = 0
check "and is still one product" test "$(listed)" = "$version"

check "a higher version installs (status 0)" test "$(wine_msiexec /i 'C:\msi-test\higher.msi')" = 0
check "and replaces the lower one" test "$(listed)" = "$higher"
# The upgrade removes the lower version's files: each must come back from
# the higher one.
check "leaving every file of the build, byte for byte" \
  test "$(files_in "$unix_folder")" = "$(files_in "$stage")"
check "the Path holds the folder once" test "$(system_path)" = "$folder;$before"

# Windows and Wine both refuse a downgrade with 1603, the installer's
# general failure, after the package's own message, and touch no file.
check "the lower version over the higher is refused (status 1603)" \
  test "$(wine_msiexec /i 'C:\msi-test\this.msi')" = 1603
check "and the higher one stays" test "$(listed)" = "$higher"
check "with every file of the build, byte for byte" \
  test "$(files_in "$unix_folder")" = "$(files_in "$stage")"

check "msiexec /x removes it (status 0)" test "$(wine_msiexec /x 'C:\msi-test\higher.msi')" = 0
check "its folder is gone" test ! -e "$unix_folder"
check "the Path is as it was before the install, byte for byte" test "$(system_path)" = "$before"
check "Add/Remove Programs lists it no more" test -z "$(listed)"
# With the Path entry and the files gone, cmd finds the programs nowhere.
check "a new cmd finds neither program" \
  test -z "$(run_by_name "mirvo-show.exe --version")$(run_by_name "mirvo.exe Gone")$(stamp_of Gone)"
check "the stamps stay: they are the users' data" test -n "$(stamp_of Build)"

# Wine answers these two as Windows does not: a missing package gives 2
# (file not found) where Windows gives 1619, and removing what is not
# installed gives 0 where Windows gives 1605.
check "a missing package is refused (Wine: status 2)" test "$(wine_msiexec /i 'C:\msi-test\none.msi')" = 2
check "removing it again changes nothing (Wine: status 0)" \
  test "$(wine_msiexec /x 'C:\msi-test\higher.msi')" = 0 -a "$(system_path)" = "$before"
checks_done
