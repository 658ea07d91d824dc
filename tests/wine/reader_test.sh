#!/usr/bin/env bash
# mirvo-show.exe under Wine, in a fresh 64-bit prefix, against the Linux
# reader reading the same values:
#   reader_test.sh LINUX_SHOW BUILD_DIR ARCH      ARCH: x86_64 or i686
# BUILD_DIR is a Windows build's folder, with mirvo.exe, mirvo-show.exe and
# tests/hold_open.exe. The same REGEDIT4 file goes into the registry (reg
# import, in the build's own view) and into a Linux store; each way of
# asking gets the same answer from both readers in two zones, with a
# repeated and a skipped hour among the stamps. The two readers run moments
# apart, so ages are compared within a few seconds.
set -u
linux_show=$(realpath "$1")
build=$(cd "$2" && pwd)
arch=$3
here=$(cd "$(dirname "$0")" && pwd)
. "$here/wine_lib.sh"
. "$here/check_lib.sh"
wine_fresh_prefix
cd "$WINEPREFIX/drive_c"

if [ "$arch" = x86_64 ]; then
  own=64 other=32
else
  own=32 other=64
fi
key='HKEY_LOCAL_MACHINE\SOFTWARE\Orvane\Projects\Mirvo'
winpath() { echo "Z:${1//\//\\}"; }
show_exe=$(winpath "$build/mirvo-show.exe")

# A plain stamp; the hour New York repeats in 2026 and the one it skips;
# the hour Berlin repeats; a year of the 1960s; a stamp two days ahead of
# the clock; a text that names no real time; the unnamed value; a number;
# a name of the ANSI code page (é), which only the Windows reader can turn
# into UTF-8.
ahead=$(TZ=America/New_York date -d '+2 days' '+%m/%d/%y %H:%M:%S')
{
  printf 'REGEDIT4\r\n\r\n[%s]\r\n' "$key"
  printf '"%s"="%s"\r\n' Build "12/17/26 04:30:07" Repeated "11/01/26 01:30:00" \
    Skipped "03/08/26 02:30:00" Berlin "10/25/26 02:30:00" \
    Old "01/01/69 00:00:00" Ahead "$ahead" Bad "12/17/26 25:00:00"
  printf '@="12/15/26 08:00:00"\r\n"Count"=dword:00000005\r\n\r\n'
} >values.reg
mkdir linux-store
cp values.reg linux-store/HKEY_LOCAL_MACHINE.reg
wine_run reg import 'C:\values.reg' /reg:$own >/dev/null 2>&1
check "reg import takes the values into the $own-bit view" test $? -eq 0
names=(Build Repeated Skipped Berlin Old Ahead Bad "" Count)

# Each reader's output in win.out and lin.out, its status in $win and $lin.
both() {
  TZ=$zone wine_run "$show_exe" "$@" >win.out 2>win.err
  win=$?
  TZ=$zone MIRVO_REGISTRY_DIR=$PWD/linux-store "$linux_show" "$@" >lin.out 2>lin.err
  lin=$?
}
same() { test "$win" = "$lin" && cmp -s win.out lin.out; }
# The same lines in any order: Wine gives a key's values sorted by name,
# where Windows and the Linux store keep the order they were made in.
same_lines() { test "$win" = "$lin" && cmp -s <(sort win.out) <(sort lin.out); }
# The same JSON, each age left out, objects in any order.
same_but_ages() {
  local sorted='if type == "array" then sort_by(.name) else . end'
  test "$win" = "$lin" &&
    cmp -s <(sed -E 's/"age":-?[0-9]+/"age":0/g' win.out | jq -S "$sorted") \
      <(sed -E 's/"age":-?[0-9]+/"age":0/g' lin.out | jq -S "$sorted")
}
jq_true() { jq -e "$@" >/dev/null; }
near() { test "$win" = "$lin" && (($(cat win.out) - $(cat lin.out) <= 5 && $(cat lin.out) - $(cat win.out) <= 5)); }

for zone in America/New_York Europe/Berlin; do
  both
  check "$zone: the listing has the Linux reader's lines, byte for byte" same_lines
  for name in "${names[@]}"; do
    both -- "$name"
    check "$zone: the text of \"$name\" is the Linux reader's" same
    both --older-than 1d -- "$name"
    check "$zone: --older-than 1d \"$name\" has the Linux reader's status ($win)" same
  done
  for name in Build Repeated Skipped Berlin Old Ahead; do
    both --age "$name"
    check "$zone: --age $name is the Linux reader's within 5 s ($(cat win.out))" near
  done
  both --age Bad
  check "$zone: --age of a value that is not a stamp fails as on Linux" \
    test "$win" = 2 -a "$lin" = 2
  both --json
  check "$zone: --json is the Linux reader's but for the ages" same_but_ages
  check "$zone: jq reads --json" jq_true 'length == 9' win.out
  both --json Repeated
  check "$zone: --json of one stamp is the Linux reader's but for its age" same_but_ages
  both --prometheus
  check "$zone: --prometheus has the Linux reader's lines, byte for byte" same_lines
  check "$zone: promtool finds --prometheus well formed" promtool check metrics <win.out
  check "$zone: --prometheus writes no CR" test "$(tr -cd '\r' <win.out | wc -c)" = 0
done

# --check's status through a batch file, as a monitoring agent on Windows
# sees it, against the Linux reader's.
printf '@%s %%*\r\n@echo %%ERRORLEVEL%%\r\n' "$show_exe" >status.bat
zone=America/New_York
check_status() {
  local expected=$1
  shift
  local got
  got=$(TZ=$zone wine_run cmd /c 'C:\status.bat' "$@" 2>/dev/null | tr -d '\r' | tail -1)
  TZ=$zone MIRVO_REGISTRY_DIR=$PWD/linux-store "$linux_show" "$@" >/dev/null 2>&1
  local linux=$?
  check "--check $* gives %ERRORLEVEL% $expected, as on Linux" \
    test "$got" = "$expected" -a "$linux" = "$expected"
}
check_status 0 --check -w 3650d Build
check_status 1 --check -w 1s Build
check_status 2 --check -c 1s Build
check_status 1 --check -w 1h Ahead
check_status 2 --check -w 1h Missing
check_status 0 --check -w 1h -i Missing
check_status 3 --check -w 1h Bad
check_status 3 --check Build

# Names of the ANSI code page come out of --json and --prometheus in UTF-8
# (Wine's code page here is 1252).
printf 'REGEDIT4\r\n\r\n[%s]\r\n"caf\xe9"="12/17/26 04:30:07"\r\n\r\n' "$key" >ansi.reg
wine_run reg import 'C:\ansi.reg' /reg:$own >/dev/null 2>&1
TZ=UTC wine_run "$show_exe" --json café >win.out 2>/dev/null
check "--json gives an ANSI name in UTF-8" \
  jq_true '.name == "café" and (has("name_hex") | not)' win.out
TZ=UTC wine_run "$show_exe" --prometheus >win.out 2>/dev/null
check "--prometheus gives an ANSI name in UTF-8" \
  grep -qF 'mirvo_stamp_timestamp_seconds{name="café"}' win.out

# mirvo.exe's stamp, read back: what reg query shows, in the build's own
# view; the other view is read only when asked for.
wine_run "$(winpath "$build/mirvo.exe")" Fresh
TZ=UTC wine_run "$show_exe" Fresh >win.out 2>/dev/null
check "mirvo-show.exe shows mirvo.exe's stamp as reg query does" \
  test "$(cat win.out)" = "$(wine_reg_sz "$key" /v Fresh /reg:$own)" -a -s win.out
wine_run reg add "$key" /v Elsewhere /d "12/17/26 01:00:00" /f /reg:$other >/dev/null 2>&1
TZ=UTC wine_run "$show_exe" Elsewhere >win.out 2>win.err
check "the $other-bit view's value is not in the build's own view" test $? = 1
TZ=UTC wine_run "$show_exe" --view $other Elsewhere >win.out 2>/dev/null
check "--view $other reads the $other-bit view" test "$(cat win.out)" = "12/17/26 01:00:00"
wine_run "$show_exe" --path >win.out 2>/dev/null
check "--path names the key and the $own-bit view" \
  test "$(cat win.out)" = "$key ($own-bit view)"

# --textfile: the exposition with LF line ends and no byte-order mark, and
# the file replaced even while an exporter holds it open for a moment; held
# for longer than the reader waits, it stays as it was.
prom=$PWD/mirvo.prom
TZ=UTC wine_run "$show_exe" --textfile 'C:\mirvo.prom' >/dev/null 2>win.err
check "--textfile writes the file" test $? = 0 -a -s "$prom"
TZ=UTC MIRVO_REGISTRY_DIR=$PWD/linux-store "$linux_show" --prometheus >lin.out
check "--textfile writes no CR" test "$(tr -cd '\r' <"$prom" | wc -c)" = 0
check "--textfile writes no byte-order mark" test "$(head -c 3 "$prom" | od -An -tx1 | tr -d ' ')" != efbbbf
check "promtool finds the file well formed" promtool check metrics <"$prom"
hold() {
  wine_run "$(winpath "$build/tests/hold_open.exe")" 'C:\mirvo.prom' "$1" >held.txt 2>/dev/null &
  holder=$!
  for _ in $(seq 300); do
    grep -q open held.txt 2>/dev/null && return 0
    sleep 0.1
  done
  echo "FAIL: hold_open did not open the file within 30 s"
  return 1
}
wine_run reg add "$key" /v Build /d "12/17/26 04:30:08" /f /reg:$own >/dev/null 2>&1
hold 3000
TZ=UTC wine_run "$show_exe" --textfile 'C:\mirvo.prom' >/dev/null 2>win.err
status=$?
wait "$holder"
check "--textfile waits for a reader that holds the file, then replaces it" \
  test "$status" = 0 -a -z "$(cat win.err)"
check "the replaced file has the new stamp" \
  grep -q "name=\"Build\"} $(date -u -d '2026-12-17 04:30:08' +%s)\$" "$prom"
cp "$prom" before.prom
wine_run reg add "$key" /v Build /d "12/17/26 04:30:09" /f /reg:$own >/dev/null 2>&1
hold 20000
TZ=UTC wine_run "$show_exe" --textfile 'C:\mirvo.prom' >/dev/null 2>win.err
status=$?
wait "$holder"
check "--textfile gives up on a file held too long, with one line" \
  test "$status" = 2 -a "$(wc -l <win.err)" = 1
check "the file held too long is as it was" cmp -s before.prom "$prom"
check "no temporary file is left" test ! -e "$prom.tmp"
checks_done
