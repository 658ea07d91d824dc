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

checks_done() {
  echo "$failures failed"
  [ "$failures" -eq 0 ]
}
