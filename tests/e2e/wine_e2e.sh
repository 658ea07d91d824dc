#!/usr/bin/env bash
# mirvo.exe end to end under Wine, in a 64-bit prefix, read back with Wine's
# own 64-bit `reg query`:
#   wine_e2e.sh MIRVO_EXE ARCH      ARCH: x86_64 or i686
# A 32-bit program writes the 32-bit view of the registry, as on 64-bit
# Windows: reg query finds its values under WOW6432Node, and with /reg:32
# at the plain path.
set -u
exe=$1
arch=$2
here=$(dirname "$0")
. "$here/../wine/wine_lib.sh"
. "$here/../wine/check_lib.sh"
wine_fresh_prefix

key='HKLM\SOFTWARE\Orvane\Projects\Mirvo'
wow='HKLM\SOFTWARE\WOW6432Node\Orvane\Projects\Mirvo'
view=/reg:64
[ "$arch" = i686 ] && view=/reg:32
stamp='[0-9][0-9]/[0-9][0-9]/[0-9][0-9] [0-9][0-9]:[0-9][0-9]:[0-9][0-9]'
zone=MIR-14  # UTC+14: far from UTC

# The data of one value as reg query shows it in the program's own view ("" when missing).
value() { wine_reg_sz "$key" "$@" $view; }

# Runs mirvo.exe; keeps its status and what it wrote.
run() {
  TZ=$zone wine_run "$exe" "$@" >out.txt 2>err.txt
  status=$?
}

cd "$WINEPREFIX"
before=$(date +%s)
run Build
after=$(date +%s)
check "a run exits 0" test "$status" -eq 0
check "a run prints nothing" test ! -s out.txt -a ! -s err.txt
got=$(value /v Build)
check "the stamp has the form MM/DD/YY HH:MM:SS" grep -qx "$stamp" <<<"$got"
matched=false
for t in $(seq $((before - 1)) $((after + 1))); do
  [ "$(TZ=$zone date -d @"$t" '+%m/%d/%y %H:%M:%S')" = "$got" ] && matched=true
done
check "the stamp is the local time date gives ($got)" $matched
if [ "$arch" = i686 ]; then
  check "the 64-bit view has it under WOW6432Node" test "$(wine_reg_sz "$wow" /v Build)" = "$got"
  check "the 64-bit view has none at the plain path" test -z "$(wine_reg_sz "$key" /v Build /reg:64)"
else
  check "the 64-bit view has it at the plain path" test "$(wine_reg_sz "$key" /v Build /reg:64)" = "$got"
  check "the 32-bit view has none" test -z "$(wine_reg_sz "$key" /v Build /reg:32)"
fi

run
check "no argument exits 0" test "$status" -eq 0
check "no argument stamps the unnamed value" grep -qx "$stamp" <<<"$(value /ve)"

run Deploy Second Third
check "only the first of three arguments names a value" \
  test -n "$(value /v Deploy)" -a -z "$(value /v Second)" -a -z "$(value /v Third)"

run "Nightly build"
check "a quoted argument with blanks is one name" grep -qx "$stamp" <<<"$(value /v 'Nightly build')"

wine_run reg add "$key" /v Build /d "01/01/01 00:00:00" /f $view >/dev/null 2>&1
wine_run reg add "$key" /v Test /d "02/02/02 00:00:00" /f $view >/dev/null 2>&1
run BUILD
check "a second run replaces its name's stamp" \
  test "$(value /v Build)" != "01/01/01 00:00:00" -a -n "$(value /v Build)"
check "a second run keeps the other names" test "$(value /v Test)" = "02/02/02 00:00:00"
check "a replaced value keeps its first case" \
  grep -q '^    Build    REG_SZ' <<<"$(wine_reg_query "$key" $view)"
checks_done
