#!/usr/bin/env bash
# Builds the coverage preset, runs the whole suite under it and prints what
# of app/, registry/, platform/ and show/ the suite ran: gcovr's table of
# lines and branches per file, its summary, and then each line with a
# branch never taken. Branches the compiler adds for exceptions and for
# code it cannot reach are left out. Exits with the suite's status.
# Run as root, as the suite wants: bash scripts/coverage.sh
set -euo pipefail
cd "$(dirname "$0")/.."
build=build/coverage
objects=$build/CMakeFiles # the programs' and the library's, not the tests'
cmake --preset coverage >/dev/null
cmake --build --preset coverage
# Each measurement starts from nothing.
find "$build" -name '*.gcda' -delete
rm -rf "$build/other-users"
status=0
ctest --preset coverage || status=$?
# Runs as other users left their counts in a folder of each user's own (see
# tests/support/process_posix.h): they are added to the build tree's.
for counts in "$build"/other-users/*/CMakeFiles; do
  [ -d "$counts" ] || continue
  gcov-tool merge -o "$objects" "$counts" "$objects"
done
rm -rf "$build/other-users"
# The tests that kill runs at random moments can catch one while it writes
# its counts, leaving a line gcov reads as a negative count: such a line
# is skipped, and gcovr says so, rather than the whole report lost.
options=(--root . --filter app/ --filter registry/ --filter platform/
  --filter show/ --exclude-throw-branches --exclude-unreachable-branches -j 2
  --gcov-ignore-parse-errors)
gcovr "${options[@]}" --json "$build/coverage.json" "$objects" >/dev/null
gcovr "${options[@]}" --add-tracefile "$build/coverage.json" --print-summary
gcovr "${options[@]}" --add-tracefile "$build/coverage.json" --branches
echo
echo "Branches never taken (file:line: taken of all):"
jq -r '.files[] | .file as $file | .lines[]
  | select(.branches | map(select(.count == 0)) | length > 0)
  | "\($file):\(.line_number): \(.branches | map(select(.count > 0)) | length) of \(.branches | length)"' \
  "$build/coverage.json"
exit "$status"
