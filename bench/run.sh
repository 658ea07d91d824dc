#!/usr/bin/env bash
# Measures one whole run of mirvo, as the release preset builds it and as a
# plain CMake Release build makes it, against the usual ways of recording a
# time, and one of its reader mirvo-show against reading them back, on this
# machine, and prints one Markdown table:
#   bash bench/run.sh
# Instructions are user-space instructions of the whole process, counted by
# callgrind (deterministic); peak memory is GNU time's %M; wall time is
# hyperfine's mean. Each measured run starts from a fresh copy of its store.
set -euo pipefail
cd "$(dirname "$0")/.."
need=()
for p in valgrind time hyperfine git gawk cmake g++ make; do
  dpkg -s "$p" >/dev/null 2>&1 || need+=("$p")
done
if ((${#need[@]})); then
  apt-get update >/dev/null
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${need[@]}" >/dev/null
fi
cmake --preset release >/dev/null
cmake --build --preset release >/dev/null
mirvo=$PWD/build/release/mirvo
show=$PWD/build/release/mirvo-show
# The program as a packager builds it, with plain CMake and no preset.
cmake -S . -B build/bench-plain -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build build/bench-plain -j2 --target mirvo >/dev/null
plain=$PWD/build/bench-plain/mirvo

work=$(mktemp -d /tmp/mirvo-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT
sizes=(0 10 100 10000 100000)

# A store and a git config file with N stamps each, kept pristine: stamps an
# hour and seven seconds apart back from now, so that the reader meets
# every hour of the day and changes of offset among them.
for n in "${sizes[@]}"; do
  mkdir -p "$work/pristine/$n"
  if ((n > 0)); then
    gawk -v n="$n" 'BEGIN {
      printf "REGEDIT4\r\n\r\n"
      printf "[HKEY_LOCAL_MACHINE\\SOFTWARE]\r\n\r\n"
      printf "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Orvane]\r\n\r\n"
      printf "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Orvane\\Projects]\r\n\r\n"
      printf "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Orvane\\Projects\\Mirvo]\r\n"
      for (i = 0; i < n; i++)
        printf "\"Step%d\"=\"%s\"\r\n", i, strftime("%m/%d/%y %H:%M:%S", systime() - i * 3607)
      printf "\r\n" }' >"$work/pristine/$n/HKEY_LOCAL_MACHINE.reg"
  fi
  gawk -v n="$n" 'BEGIN { if (n) print "[stamps]"
    for (i = 0; i < n; i++)
      printf "\tstep%d = %s\n", i, strftime("%m/%d/%y %H:%M:%S", systime() - i * 3607) }' \
    >"$work/pristine/$n.gitconfig"
done

# reset N: puts the pristine stores of size N in place.
reset() {
  rm -rf "$work/store" "$work/stamps.gitconfig" "$work/stampfile"
  cp -r "$work/pristine/$1" "$work/store"
  cp "$work/pristine/$1.gitconfig" "$work/stamps.gitconfig"
}
export MIRVO_REGISTRY_DIR=$work/store
stamp="12/16/26 08:00:00"

instructions() {
  valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 |
    gawk '/Collected/ { print $NF }'
}
peak_kib() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1; }
wall_ms() {
  local size=$1
  shift
  hyperfine -N --warmup 3 --runs 40 --prepare "bash -c 'source $work/reset.sh $size'" \
    --export-csv "$work/h.csv" "$1" >/dev/null 2>&1
  gawk -F, 'NR == 2 { printf "%.2f", $2 * 1000 }' "$work/h.csv"
}
cat >"$work/reset.sh" <<EOS
rm -rf "$work/store" "$work/stamps.gitconfig" "$work/stampfile"
cp -r "$work/pristine/\$1" "$work/store"
cp "$work/pristine/\$1.gitconfig" "$work/stamps.gitconfig"
EOS

rows=()
measure() {  # measure LABEL SIZE COMMAND...
  local label=$1 size=$2
  shift 2
  reset "$size"
  local ir
  ir=$(instructions "$@")
  reset "$size"
  local kib
  kib=$(peak_kib "$@")
  local ms
  ms=$(wall_ms "$size" "$(printf '%q ' "$@")")
  rows+=("$label|$size|$ir|$kib|$ms")
}

measure '`true`' 0 /bin/true
measure '`touch stampfile`' 0 touch "$work/stampfile"
measure '`mirvo Build`, plain CMake build' 0 "$plain" Build
for n in "${sizes[@]}"; do
  measure '`mirvo Build`' "$n" "$mirvo" Build
  measure '`git config --file`' "$n" git config --file "$work/stamps.gitconfig" stamps.build "$stamp"
done
measure '`mirvo-show Step3`' 10 "$show" Step3
measure '`mirvo-show --check -w 1d Step3`' 10 "$show" --check -w 1d Step3
measure '`mirvo-show --json`' 10000 "$show" --json
measure '`mirvo-show --prometheus`' 10000 "$show" --prometheus
measure '`git config --file --list`' 10000 git config --file "$work/stamps.gitconfig" --list

touch_ir=$(printf '%s\n' "${rows[@]}" | gawk -F'|' '$1 ~ /touch/ { print $3 }')
touch_ms=$(printf '%s\n' "${rows[@]}" | gawk -F'|' '$1 ~ /touch/ { print $5 }')
echo "Measured $(date -u +%Y-%m-%d) on $(nproc) cores, $(uname -m), $(gawk -F': ' '/model name/ { print $2; exit }' /proc/cpuinfo)."
echo
echo "| command | values in the store | instructions | × touch | peak memory (KiB) | wall time (ms) | × touch |"
echo "|---|---:|---:|---:|---:|---:|---:|"
printf '%s\n' "${rows[@]}" | gawk -F'|' -v ti="$touch_ir" -v tm="$touch_ms" '{
  printf "| %s | %s | %\047d | %.2f | %s | %s | %.2f |\n", $1, ($1 ~ /true|touch/ ? "—" : $2), $3, $3 / ti, $4, $5, $5 / tm }'
echo
store_kib=$(($(stat -c %s "$work/pristine/100000/HKEY_LOCAL_MACHINE.reg") / 1024))
printf '%s\n' "${rows[@]}" | gawk -F'|' -v store="$store_kib" '
  { ir[$1 "|" $2] = $3; kib[$1 "|" $2] = $4 }
  END {
    m0 = ir["`mirvo Build`|0"]; t = ir["`touch stampfile`|0"]; tr = ir["`true`|0"]
    printf "- empty store: %.2f × touch (target ≤ 0.5), %.2f × true (target ≤ 1), memory %s KiB against touch %s KiB: %s\n",
      m0 / t, m0 / tr, kib["`mirvo Build`|0"], kib["`touch stampfile`|0"],
      (m0 <= 0.5 * t && m0 <= tr && kib["`mirvo Build`|0"] <= kib["`touch stampfile`|0"]) ? "met" : "NOT met"
    p0 = ir["`mirvo Build`, plain CMake build|0"]
    printf "- empty store, plain CMake Release build: %.2f × touch (target ≤ 0.7): %s\n", p0 / t, (p0 <= 0.7 * t) ? "met" : "NOT met"
    m = ir["`mirvo Build`|10000"]; g = ir["`git config --file`|10000"]
    printf "- 10,000 values: %.3f × git config (target ≤ 0.25): %s\n", m / g, (m <= 0.25 * g) ? "met" : "NOT met"
    k0 = kib["`mirvo Build`|0"]; k = kib["`mirvo Build`|100000"]
    printf "- peak memory, 100,000 values: %s KiB for a %s KiB store, %.2f × the store above the empty store'"'"'s %s KiB (target ≤ 2): %s\n",
      k, store, (k - k0) / store, k0, (k - k0 <= 2 * store) ? "met" : "NOT met"
    s = ir["`mirvo-show Step3`|10"]; c = ir["`mirvo-show --check -w 1d Step3`|10"]
    printf "- reading one stamp of 10: %.2f × touch (target ≤ 0.5): %s\n", s / t, (s <= 0.5 * t) ? "met" : "NOT met"
    printf "- checking one stamp of 10: %.2f × touch (target ≤ 0.5): %s\n", c / t, (c <= 0.5 * t) ? "met" : "NOT met"
    j = ir["`mirvo-show --json`|10000"]; l = ir["`git config --file --list`|10000"]
    printf "- --json of 10,000 values: %.3f × git config --list (target ≤ 0.25): %s\n", j / l, (j <= 0.25 * l) ? "met" : "NOT met"
    p = ir["`mirvo-show --prometheus`|10000"]
    printf "- --prometheus of 10,000 values: %.3f × git config --list (target ≤ 0.25): %s\n", p / l, (p <= 0.25 * l) ? "met" : "NOT met"
    a = ir["`mirvo Build`|100"]; b = ir["`mirvo Build`|10000"]; c = ir["`mirvo Build`|100000"]
    printf "- growth: %.0f instructions a value from 100 to 10,000 values, %.0f from 10,000 to 100,000 (linear when about equal): %s\n",
      (b - a) / 9900, (c - b) / 90000, ((c - b) / 90000 <= 1.2 * (b - a) / 9900) ? "met" : "NOT met"
  }'
