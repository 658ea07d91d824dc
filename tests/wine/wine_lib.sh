# Shell helpers for running Windows programs under Debian's wine64, each test
# run in a fresh Wine prefix of its own. Source this file.
#
# With MIRVO_WINE32 naming the folder that scripts/wine32-setup.sh made,
# programs run in the 64-bit prefix through the emulated 32-bit Wine there,
# as a 64-bit Windows runs 32-bit programs.
WINE64=${WINE64:-/usr/lib/wine/wine64}
WINESERVER=${WINESERVER:-/usr/lib/wine/wineserver64}
export WINEDEBUG=-all
if [ -n "${MIRVO_WINE32:-}" ]; then
  WINE64=$MIRVO_WINE32/usr/lib/wine/wine64
  export QEMU_LD_PREFIX=$MIRVO_WINE32 WINEARCH=win64 WINESERVER
  export WINEDLLPATH=$MIRVO_WINE32/usr/lib/i386-linux-gnu/wine
fi

# Creates a fresh prefix, in $TMPDIR or /tmp, and arranges for it to go
# when the shell exits. wineboot returns before the processes it starts have
# finished filling the prefix in (on a new machine's first start, seconds
# before), so this waits for Wine to be done, then checks that the prefix
# holds what every test needs, and ends the shell plainly when it does not.
wine_fresh_prefix() {
  WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/mirvo-wine-XXXXXX")
  export WINEPREFIX
  trap 'wine_end_prefix' EXIT
  "$WINE64" wineboot -i >/dev/null 2>&1
  "$WINESERVER" -w
  local missing=
  for f in system.reg user.reg drive_c/windows/system32/kernel32.dll \
    drive_c/windows/system32/advapi32.dll; do
    [ -s "$WINEPREFIX/$f" ] || missing="$missing $f"
  done
  grep -q 'Session Manager\\\\Environment' "$WINEPREFIX/system.reg" 2>/dev/null ||
    missing="$missing system.reg's Session Manager\\Environment key"
  if [ -n "$missing" ]; then
    echo "FAIL: wineboot left the new Wine prefix $WINEPREFIX without:$missing"
    exit 1
  fi
}

wine_end_prefix() {
  "$WINESERVER" -k >/dev/null 2>&1 || true
  rm -rf "$WINEPREFIX"
}

# Runs a Windows program, without Wine's own chatter on standard error.
wine_run() { "$WINE64" "$@"; }

# Wine's `reg query` of a key, with CRLF turned into LF.
wine_reg_query() { "$WINE64" reg query "$@" | tr -d '\r'; }

# The data of the string values that `reg query KEY ARGS...` lists ("" when
# there are none).
wine_reg_sz() { wine_reg_query "$@" 2>/dev/null | sed -n 's/^    .*    REG_SZ    //p'; }

# Runs msiexec with the given arguments and /qn, and prints its exit
# status. Wine hands Linux only the low 8 bits of a status (1603 arrives as
# 67), so a batch file echoes the whole of it. (Not named msiexec.bat: cmd
# would find that one first in its folder and call itself.)
wine_msiexec() {
  local bat=$WINEPREFIX/drive_c/run-msiexec.bat
  [ -f "$bat" ] || printf '@msiexec %%*\r\n@echo %%ERRORLEVEL%%\r\n' >"$bat"
  wine_run cmd /c 'C:\run-msiexec.bat' "$@" /qn 2>/dev/null | tr -d '\r' | tail -1
}
