#!/usr/bin/env bash
# A store written by the Linux build, with awkward names, imports into a
# fresh Wine prefix with regedit /s, every value arriving with its name,
# type and data.
set -u
mirvo=$1
here=$(dirname "$0")
. "$here/../wine/wine_lib.sh"
. "$here/../wine/check_lib.sh"
wine_fresh_prefix

export MIRVO_REGISTRY_DIR=$WINEPREFIX/mirvo-store
file=$MIRVO_REGISTRY_DIR/HKEY_LOCAL_MACHINE.reg
names=('Build' 'quote"d' 'back\slash' '[bracket]' 'a=b' ';semi' '@' 'all "[x]\y"=;@' 'x\"y')
for name in "${names[@]}"; do "$mirvo" "$name" || echo "FAIL: mirvo $name"; done
"$mirvo"
# Values the tool never writes, as another program may have left them.
printf '%s\r\n' '[HKEY_LOCAL_MACHINE\SOFTWARE\Other]' '"n"=dword:0000002a' \
  '"b"=hex:01,ff' '"e"=hex(2):25,41,25,00' '"open"=hex(1):61,62' '' >>"$file"
"$mirvo" Last  # rewrites the file, foreign values included

"$WINE64" regedit /s "Z:${file//\//\\}" >/dev/null 2>&1
check "regedit imports the file" test $? -eq 0

listing=$(wine_reg_query 'HKLM\SOFTWARE\Orvane\Projects\Mirvo')
for name in "${names[@]}" Last; do
  escaped=${name//\\/\\\\}
  escaped=${escaped//\"/\\\"}
  stamp=$(grep -aF "\"$escaped\"=\"" "$file" | sed 's/.*="\(.*\)"\r$/\1/')
  check "value $name arrives with its stamp" \
    grep -qxF "    $name    REG_SZ    $stamp" <<<"$listing"
done
stamp=$(grep -a '^@=' "$file" | sed 's/.*="\(.*\)"\r$/\1/')
check "the unnamed value arrives" grep -qxF "    (Default)    REG_SZ    $stamp" <<<"$listing"

other=$(wine_reg_query 'HKLM\SOFTWARE\Other')
check "a dword arrives" grep -qx '    n    REG_DWORD    0x2a' <<<"$other"
check "binary data arrives" grep -qx '    b    REG_BINARY    01FF' <<<"$other"
check "an expandable string arrives" grep -qx '    e    REG_EXPAND_SZ    %A%' <<<"$other"
check "a string without its zero arrives" grep -qx '    open    REG_SZ    ab' <<<"$other"
checks_done
