#!/usr/bin/env bash
# Runs a GoogleTest program under Wine in a fresh prefix and judges it by
# the program's own report: every test it lists ran, none failed. The exit
# status alone is not enough: an emulated Wine can end a process early and
# still give status 0.
#   run-gtest.sh PROGRAM [GTEST_ARGS...]
set -u
. "$(dirname "$0")/wine_lib.sh"
wine_fresh_prefix
cd "$WINEPREFIX"
listed=$(wine_run "$@" --gtest_list_tests | tr -d '\r' | grep -c '^  ')
wine_run "$@" --gtest_output=xml:report.xml
status=$?
head=$(grep -m1 '<testsuites ' report.xml 2>/dev/null)
ran=$(sed -n 's/.* tests="\([0-9]*\)".*/\1/p' <<<"$head")
failed=$(sed -n 's/.* failures="\([0-9]*\)".*/\1/p' <<<"$head")
errors=$(sed -n 's/.* errors="\([0-9]*\)".*/\1/p' <<<"$head")
echo "listed $listed, ran ${ran:-none}, failed ${failed:-?}, errors ${errors:-?}, status $status"
[ "$status" -eq 0 ] && [ "$listed" -gt 0 ] && [ "${ran:-}" = "$listed" ] &&
  [ "${failed:-}" = 0 ] && [ "${errors:-}" = 0 ]
