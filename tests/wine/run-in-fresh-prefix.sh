#!/usr/bin/env bash
# Runs one Windows program under wine64 in a fresh prefix; its exit status
# is the program's.
set -u
. "$(dirname "$0")/wine_lib.sh"
wine_fresh_prefix
wine_run "$@"
