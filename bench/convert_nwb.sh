#!/usr/bin/env bash
# Converting the 1 GiB PatchMaster bundle of load_pm.sh (20000 int16 traces of 25000 points) to
# NWB with `velmora convert`, against `cp` of the same file to the same disk, in one run: each
# runs three times, alternating, and the best time of each counts (the machine is shared). Peak
# memory (/usr/bin/time) must stay under 128 MiB: the writer streams, it never holds a trace.
# Then the same gigabyte in 400 long traces, and --jobs across files: four bundles of 2000
# traces with --jobs 1 and --jobs 4 (plain and --compress), against four processes of parallel.
#
#   bench/convert_nwb.sh [BUILD_DIR] [--validate]    (default: build; --validate also runs
#                                                     ../shared/nwb/validate --strict on the big
#                                                     file, some eight minutes)
set -euo pipefail

build=${1:-build}
validate=${2:-}
bench="$build/bench/bench_load_pm"
velmora="$build/app/velmora"
traces=20000
points=25000
runs=3

[ -x "$bench" ] && [ -x "$velmora" ] || { echo "convert_nwb.sh: build first ($bench, $velmora)" >&2; exit 1; }
dir=$(mktemp -d "${TMPDIR:-/tmp}/velmora-convert-nwb.XXXXXX")
trap 'rm -rf "$dir"' EXIT
free_kib=$(df -Pk "$dir" | awk 'NR == 2 { print $4 }')
if [ "$free_kib" -lt $((4 * 1024 * 1024)) ]; then
  echo "convert_nwb.sh: need 4 GiB free in $dir" >&2
  exit 1
fi

file="$dir/big.dat"
"$bench" write "$file" "$traces" "$points" > /dev/null
cat "$file" > /dev/null  # from the page cache from now on, for both

# measure CMD...: "seconds peak-KiB" of one run.
measure() {
  local out
  out=$( { /usr/bin/time -f '%e %M' "$@" > /dev/null; } 2>&1 | tail -1)
  echo "$out"
}
best() { sort -n | head -1; }

declare -a cp_t=() nwb_t=()
rss=0
for ((i = 0; i < runs; i++)); do
  rm -f "$dir/copy.dat" "$dir/out/big.nwb" "$dir/out/big.nwb.json"
  read -r t _ < <(measure cp "$file" "$dir/copy.dat"); cp_t+=("$t")
  rm -f "$dir/copy.dat"
  read -r t m < <(measure "$velmora" convert --jobs 1 --out "$dir/out" "$file"); nwb_t+=("$t")
  [ "$m" -gt "$rss" ] && rss=$m
done
cp_best=$(printf '%s\n' "${cp_t[@]}" | best)
nwb_best=$(printf '%s\n' "${nwb_t[@]}" | best)
ratio=$(awk -v a="$nwb_best" -v b="$cp_best" 'BEGIN { printf "%.2f", a / b }')

echo "file:              $(du -h "$file" | cut -f1), $traces traces x $points int16 points"
echo "cp:                ${cp_best} s (runs: ${cp_t[*]})"
echo "velmora convert:   ${nwb_best} s (runs: ${nwb_t[*]}), peak RSS $((rss / 1024)) MiB, $(du -h "$dir/out/big.nwb" | cut -f1) of NWB"
echo "time ratio:        $ratio x cp (goal 1.50)"
echo "memory:            $((rss / 1024)) MiB peak (goal under 128 MiB)"
if [ "$validate" = "--validate" ]; then
  here=$(cd "$(dirname "$0")/.." && pwd)
  "$here/../shared/nwb/validate" --strict "$dir/out/big.nwb" | tail -5
fi

# The same gigabyte in 400 traces of 1.25 M points: what the samples cost, without the
# per-series cost of 20000 short traces.
long="$dir/long.dat"
"$bench" write "$long" 400 1250000 > /dev/null
cat "$long" > /dev/null
declare -a lcp_t=() long_t=()
for ((i = 0; i < runs; i++)); do
  rm -f "$dir/copy.dat" "$dir/out/long.nwb" "$dir/out/long.nwb.json"
  read -r t _ < <(measure cp "$long" "$dir/copy.dat"); lcp_t+=("$t")
  rm -f "$dir/copy.dat"
  read -r t _ < <(measure "$velmora" convert --jobs 1 --out "$dir/out" "$long"); long_t+=("$t")
done
lcp=$(printf '%s\n' "${lcp_t[@]}" | best)
lnwb=$(printf '%s\n' "${long_t[@]}" | best)
echo "long traces:       cp ${lcp} s, convert ${lnwb} s (runs: ${long_t[*]}), $(awk -v a="$lnwb" -v b="$lcp" 'BEGIN { printf "%.2f", a / b }') x cp"
rm -f "$long" "$dir/out/long.nwb"

# --jobs across files: four bundles of a tenth of the size.
mkdir -p "$dir/many"
for k in 1 2 3 4; do "$bench" write "$dir/many/b$k.dat" 2000 "$points" > /dev/null; done
cat "$dir"/many/*.dat > /dev/null
declare -a one_t=() four_t=()
for ((i = 0; i < runs; i++)); do
  rm -rf "$dir/many-out"
  read -r t _ < <(measure "$velmora" convert --jobs 1 --out "$dir/many-out" "$dir"/many/*.dat); one_t+=("$t")
  rm -rf "$dir/many-out"
  read -r t _ < <(measure "$velmora" convert --jobs 4 --out "$dir/many-out" "$dir"/many/*.dat); four_t+=("$t")
done
one=$(printf '%s\n' "${one_t[@]}" | best)
four=$(printf '%s\n' "${four_t[@]}" | best)
echo "4 files, --jobs 1: ${one} s (runs: ${one_t[*]})"
echo "4 files, --jobs 4: ${four} s (runs: ${four_t[*]}), $(awk -v a="$one" -v b="$four" 'BEGIN { printf "%.2f", a / b }') x faster"
# Each --jobs worker, as each process of parallel, is a process with a library of its own.
rm -rf "$dir/many-out"
read -r cone _ < <(measure "$velmora" convert --compress --jobs 1 --out "$dir/many-out" "$dir"/many/*.dat)
rm -rf "$dir/many-out"
read -r cfour _ < <(measure "$velmora" convert --compress --jobs 4 --out "$dir/many-out" "$dir"/many/*.dat)
echo "4 files, --compress: --jobs 1 ${cone} s, --jobs 4 ${cfour} s, $(awk -v a="$cone" -v b="$cfour" 'BEGIN { printf "%.2f", a / b }') x faster"
if command -v parallel > /dev/null; then
  rm -rf "$dir/many-out"
  read -r procs _ < <(measure sh -c "printf '%s\\n' \"$dir\"/many/*.dat | parallel --will-cite -j 4 \"$velmora\" convert --jobs 1 --out \"$dir/many-out\" {}")
  echo "4 files, 4 processes (parallel -j 4): ${procs} s, $(awk -v a="$one" -v b="$procs" 'BEGIN { printf "%.2f", a / b }') x --jobs 1"
fi

status=0
awk -v r="$ratio" 'BEGIN { exit !(r <= 1.5) }' || { echo "OVER GOAL: time"; status=1; }
[ "$rss" -lt $((128 * 1024)) ] || { echo "OVER GOAL: memory"; status=1; }
exit $status
