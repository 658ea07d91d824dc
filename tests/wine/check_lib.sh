# Shell test helpers: named checks that report and remember failures.
# Source this file; end the script with `checks_done`.
failures=0

# check LABEL COMMAND...: runs the command; reports ok or FAIL with the label.
check() {
  local label=$1
  shift
  if "$@"; then
    echo "ok: $label"
  else
    echo "FAIL: $label"
    failures=$((failures + 1))
  fi
}

# files_in DIR: every file below DIR, by its path there and its SHA-256, in
# a fixed order ("" when DIR does not exist), to compare trees byte for byte.
files_in() { (cd "$1" 2>/dev/null && find . -type f -print0 | LC_ALL=C sort -z | xargs -0r sha256sum); }

checks_done() {
  echo "$failures failed"
  [ "$failures" -eq 0 ]
}
