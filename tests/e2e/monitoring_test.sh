#!/usr/bin/env bash
# The stamps as a fleet's monitoring sees them, against Debian's own
# promtool, node_exporter and Prometheus server: each server started here on
# 127.0.0.1, on a free port, with a data folder of its own, and stopped
# here, pass or fail.
#   monitoring_test.sh MIRVO MIRVO_SHOW RULE_FILE
set -u
mirvo=$1
show=$2
rules=$(realpath "$3")
here=$(dirname "$0")
. "$here/../wine/check_lib.sh"

work=$(mktemp -d /tmp/mirvo-monitoring-XXXXXX)
pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT
export MIRVO_REGISTRY_DIR=$work/store
export TZ=UTC
store=$MIRVO_REGISTRY_DIR/HKEY_LOCAL_MACHINE.reg
textfiles=$work/textfile
prom=$textfiles/mirvo.prom
mkdir -p "$textfiles"

# write_store VALUE_LINE...: the project key holding exactly those lines.
write_store() {
  mkdir -p "$MIRVO_REGISTRY_DIR"
  {
    printf 'REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Orvane\\Projects\\Mirvo]\r\n'
    printf '%s\r\n' "$@"
    printf '\r\n'
  } >"$store"
}

# stamp_ago SECONDS: the stamp mirvo writes that many seconds before now.
stamp_ago() {
  date -d "@$(($(date +%s) - $1))" '+%m/%d/%y %H:%M:%S'
}

# A port that nothing listens on: random, and not in the kernel's list.
free_port() {
  local port
  while true; do
    port=$((20000 + RANDOM % 40000))
    printf -v hex '%04X' "$port"
    grep -qi ":$hex 00000000:0000 0A\|:$hex 00000000000000000000000000000000:0000 0A" \
      /proc/net/tcp /proc/net/tcp6 2>/dev/null || break
  done
  echo "$port"
}

# start NAME READY_PATH COMMAND... : starts a server whose command line
# holds PORT where its port goes, and waits up to 30 s until READY_PATH
# answers; a port someone took meanwhile is tried again with another. Sets
# $port. Fails with the server's log when it never gets ready.
start() {
  local name=$1 ready=$2 try arg args log=$work/$1.log
  shift 2
  for try in 1 2 3 4 5; do
    port=$(free_port)
    args=()
    for arg in "$@"; do args+=("${arg//PORT/$port}"); done
    "${args[@]}" >"$log" 2>&1 &
    local pid=$!
    pids+=("$pid")
    local waited=0
    while ((waited < 300)); do
      curl -fs "http://127.0.0.1:$port$ready" >/dev/null && return 0
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
      waited=$((waited + 1))
    done
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    grep -q 'address already in use' "$log" || break
  done
  echo "$name did not start within 30 s; its log:"
  cat "$log"
  return 1
}

# The samples of a text as "LABELS VALUE" lines, sorted, with the empty
# name_hex label the exporter gives every sample left out and each value
# as an integer.
samples() {
  grep -a '^mirvo_stamp_timestamp_seconds{' |
    sed 's/,name_hex=""}/}/' |
    awk '{ i = length($0); while (substr($0, i, 1) != " ") i--;
           printf "%s %.0f\n", substr($0, 1, i - 1), substr($0, i + 1) }' |
    LC_ALL=C sort
}

# --- The exposition, as promtool reads it.
echo "== The exposition, as promtool reads it. ($SECONDS s)"
high=$(printf '%b' "$(printf '\\x%02x' $(seq 128 255))")
names=(Build 'say "hi"' 'back\slash' $'two\nlines' "$high" "caf$(printf '\xc3\xa9')" '')
for name in "${names[@]}"; do "$mirvo" "$name" || echo "FAIL: mirvo $name"; done
printf '"Broken"="not a stamp"\r\n\r\n' >>"$store"
"$show" --prometheus >"$work/out.prom"
check "--prometheus succeeds" test $? -eq 0
lint=$(promtool check metrics <"$work/out.prom" 2>&1)
check "promtool check metrics reports nothing" test $? -eq 0 -a -z "$lint"
[ -z "$lint" ] || echo "$lint"
check "one sample a stamp" test "$(samples <"$work/out.prom" | wc -l)" -eq "${#names[@]}"
check "the value that is not a stamp is counted" \
  grep -qx 'mirvo_invalid_stamps 1' "$work/out.prom"

# --- node_exporter's textfile collector reads what --textfile writes.
echo "== node_exporter's textfile collector reads what --textfile writes. ($SECONDS s)"
"$show" --textfile "$prom"
check "--textfile succeeds" test $? -eq 0
start node_exporter /metrics prometheus-node-exporter --collector.disable-defaults \
  --collector.textfile --collector.textfile.directory="$textfiles" \
  --web.listen-address=127.0.0.1:PORT || exit 1
exporter=$port
scrape() { curl -fsS "http://127.0.0.1:$exporter/metrics"; }
scraped=$(scrape)
check "the exporter shows each stamp with its value" \
  test "$(samples <<<"$scraped")" = "$(samples <"$work/out.prom")"
check "the exporter reads the file without error" \
  grep -qx 'node_textfile_scrape_error 0' <<<"$scraped"
check "the exporter shows the count of values that are not stamps" \
  grep -qx 'mirvo_invalid_stamps 1' <<<"$scraped"

# While one loop rewrites the file 300 times, another scrapes 300 times:
# each scrape finds every series. A store of 1000 stamps makes each write
# long enough that a file written in place is caught half written.
lines=()
for i in $(seq 1000); do lines+=("\"Job$i\"=\"$(stamp_ago $((i * 60)))\""); done
write_store "${lines[@]}"
"$show" --textfile "$prom" || echo "FAIL: --textfile of 1000 stamps"
(
  for i in $(seq 300); do "$show" --textfile "$prom" || echo "write $i failed"; done
) >"$work/writes.log" 2>&1 &
writer=$!
pids+=("$writer")
bad=0
for i in $(seq 300); do
  scraped=$(scrape)
  if [ "$(grep -c '^mirvo_stamp_timestamp_seconds{' <<<"$scraped")" -ne 1000 ] ||
    ! grep -qx 'node_textfile_scrape_error 0' <<<"$scraped"; then
    bad=$((bad + 1))
  fi
done
wait "$writer"
check "300 rewrites all succeed" test ! -s "$work/writes.log"
check "300 scrapes during them each find all 1000 series ($bad did not)" test "$bad" -eq 0
check "nothing is left beside the file" test "$(ls -A "$textfiles")" = mirvo.prom

# --- A Prometheus server alerts with the documented rules.
echo "== A Prometheus server alerts with the documented rules. ($SECONDS s)"
check "promtool check rules accepts the rule file" promtool check rules "$rules"
shown=$(sed -n '/^```yaml$/,/^```$/p' "$(dirname "$rules")/monitoring.md" | sed '1d;$d')
check "doc/monitoring.md shows the rule file as it is" \
  test "$shown" = "$(sed -n '/^groups:/,$p' "$rules")"
write_store "\"Build\"=\"$(stamp_ago 60)\"" '"Broken"="12/32/26 00:00:00"'
"$show" --textfile "$prom"
cat >"$work/prometheus.yml" <<EOF
global:
  scrape_interval: 1s
  evaluation_interval: 1s
rule_files:
  - $rules
scrape_configs:
  - job_name: node
    static_configs:
      - targets: ['127.0.0.1:$exporter']
EOF
start prometheus /-/ready prometheus --config.file="$work/prometheus.yml" \
  --storage.tsdb.path="$work/data" --web.listen-address=127.0.0.1:PORT || exit 1
server=$port

# The names of the firing alerts, one a line, sorted.
firing() {
  curl -fsS "http://127.0.0.1:$server/api/v1/alerts" |
    jq -r '.data.alerts[] | select(.state == "firing") | .labels.alertname' |
    LC_ALL=C sort -u
}

# await WHAT EXPECTED: waits up to 60 s until the firing alerts are exactly
# EXPECTED (names, one a line).
await() {
  local what=$1 expected=$2 now waited=0
  while ((waited < 600)); do
    now=$(firing)
    [ "$now" = "$expected" ] && { echo "ok: $what"; return; }
    sleep 0.1
    waited=$((waited + 1))
  done
  echo "FAIL: $what: after 60 s the firing alerts are [${now//$'\n'/ }]," \
    "not [${expected//$'\n'/ }]"
  failures=$((failures + 1))
}

await "no Backup stamp and a broken one: those two alerts fire" \
  "$(printf '%s\n' MirvoBackupMissing MirvoInvalidStamp)"
write_store "\"Backup\"=\"$(stamp_ago $((27 * 3600)))\"" "\"Build\"=\"$(stamp_ago 60)\""
"$show" --textfile "$prom"
await "a Backup stamp 27 hours old: the stale-stamp alert fires" MirvoBackupStale
"$mirvo" Backup
"$show" --textfile "$prom"
await "a fresh Backup stamp: no alert fires" ""
touch -d '-20 minutes' "$prom"
await "a textfile not refreshed for 20 minutes: its alert fires" MirvoTextfileStale

checks_done
