#!/usr/bin/env bash
# Loads every trace of a 1 GB PatchMaster bundle (20000 int16 traces of 25000 points) with
# vlm_LoadPM/Q and compares, in one run, the whole velmora process with the floor of any loader:
# a plain reference that reads each trace and converts it into a new float array it keeps.
# Each program runs three times, alternating; the best time of each counts (the machine is
# shared). Peak memory must stay within the waves made plus 64 MiB.
#
#   bench/load_pm.sh [BUILD_DIR]      (default: build)
set -euo pipefail

build=${1:-build}
bench="$build/bench/bench_load_pm"
velmora="$build/app/velmora"
traces=20000
points=25000
runs=3

[ -x "$bench" ] || { echo "load_pm.sh: $bench is missing; build first" >&2; exit 1; }
dir=$(mktemp -d "${TMPDIR:-/tmp}/velmora-load-pm.XXXXXX")
trap 'rm -rf "$dir"' EXIT
free_kib=$(df -Pk "$dir" | awk 'NR == 2 { print $4 }')
if [ "$free_kib" -lt $((2 * 1024 * 1024)) ]; then
  echo "load_pm.sh: need 2 GiB free in $dir" >&2
  exit 1
fi

file="$dir/big.dat"
"$bench" write "$file" "$traces" "$points"
cat "$file" > /dev/null  # from the page cache from now on, like the reference figures

# The velmora program when it runs commands; else the same load inside the bench program.
if "$velmora" -c 'Variable/G x = 1' > /dev/null 2>&1; then
  load=("$velmora" -c "vlm_LoadPM/Q \"$file\"")
  label="velmora -c 'vlm_LoadPM/Q \"FILE\"'"
else
  load=("$bench" load "$file")
  label="bench_load_pm load FILE (in-process; velmora -c not available)"
fi

# measure NAME CMD...: prints "seconds kib" of one run.
measure() {
  local out
  out=$( { /usr/bin/time -f '%e %M' "$@" > /dev/null; } 2>&1 | tail -1)
  echo "$out"
}

best() { sort -n | head -1; }
declare -a ref_t=() thp_t=() load_t=()
ref_rss=0 load_rss=0
for ((i = 0; i < runs; i++)); do
  read -r t m < <(measure "$bench" reference "$file"); ref_t+=("$t"); ref_rss=$m
  read -r t m < <(measure "$bench" reference-thp "$file"); thp_t+=("$t")
  read -r t m < <(measure "${load[@]}"); load_t+=("$t")
  [ "$m" -gt "$load_rss" ] && load_rss=$m
done
ref=$(printf '%s\n' "${ref_t[@]}" | best)
thp=$(printf '%s\n' "${thp_t[@]}" | best)
ours=$(printf '%s\n' "${load_t[@]}" | best)
waves_kib=$((traces * points * 4 / 1024))
limit_kib=$((waves_kib + 64 * 1024))

echo "file:              $(du -h "$file" | cut -f1), $traces traces x $points int16 points"
echo "plain reference:   ${ref} s (runs: ${ref_t[*]}), peak RSS $((ref_rss / 1024)) MiB"
echo "huge-page ref.:    ${thp} s (runs: ${thp_t[*]})"
echo "vlm_LoadPM/Q:      ${ours} s (runs: ${load_t[*]}), peak RSS $((load_rss / 1024)) MiB"
echo "                   $label"
ratio=$(awk -v a="$ours" -v b="$ref" 'BEGIN { printf "%.2f", a / b }')
echo "time ratio:        $ratio x the plain reference (limit 1.50)"
echo "memory:            $((load_rss / 1024)) MiB peak for $((waves_kib / 1024)) MiB of waves (limit $((limit_kib / 1024)) MiB)"
status=0
awk -v r="$ratio" 'BEGIN { exit !(r <= 1.5) }' || { echo "FAIL: too slow"; status=1; }
[ "$load_rss" -le "$limit_kib" ] || { echo "FAIL: too much memory"; status=1; }
exit $status
