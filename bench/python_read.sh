#!/usr/bin/env bash
# Reads every trace of a 1 GB PatchMaster bundle (20000 int16 traces of 25000 points) into numpy
# arrays in one Python process, with velmora and with Debian's python3-stfio, and compares both
# with the whole velmora program loading the same file (vlm_LoadPM/Q, single-precision waves).
# Each program runs three times, alternating; the best time of each counts (the machine is
# shared); stfio, which takes minutes, runs once, in the first round. Times are of whole
# processes (interpreter start and imports included); the time inside the Python process is
# shown beside.
#
#   bench/python_read.sh [BUILD_DIR]      (default: build)
set -euo pipefail

build=${1:-build}
bench="$build/bench/bench_load_pm"
velmora="$build/app/velmora"
python=${PYTHON:-/usr/bin/python3}
reader="$(dirname "$0")/python_read.py"
traces=20000
points=25000
runs=3

[ -x "$bench" ] || { echo "python_read.sh: $bench is missing; build first" >&2; exit 1; }
[ -f "$build/python/velmora/__init__.py" ] || { echo "python_read.sh: no Python module in $build" >&2; exit 1; }
export PYTHONPATH="$build/python${PYTHONPATH:+:$PYTHONPATH}"
dir=$(mktemp -d "${TMPDIR:-/tmp}/velmora-python-read.XXXXXX")
trap 'rm -rf "$dir"' EXIT
free_kib=$(df -Pk "$dir" | awk 'NR == 2 { print $4 }')
if [ "$free_kib" -lt $((2 * 1024 * 1024)) ]; then
  echo "python_read.sh: need 2 GiB free in $dir" >&2
  exit 1
fi
file="$dir/big.dat"
"$bench" write "$file" "$traces" "$points"
cat "$file" > /dev/null  # from the page cache from now on

# measure CMD...: prints "seconds kib stdout" of one run.
measure() {
  local log="$dir/time.log" out
  out=$(/usr/bin/time -o "$log" -f '%e %M' "$@" 2> /dev/null)
  echo "$(cat "$log") $out"
}
best() { sort -n | head -1; }
declare -a load_t=() f32_t=() f64_t=() stf_t=() f32_in=() f64_in=() stf_in=()
for ((i = 0; i < runs; i++)); do
  read -r t m _ < <(measure "$velmora" -c "vlm_LoadPM/Q \"$file\""); load_t+=("$t")
  read -r t m n b s < <(measure "$python" "$reader" velmora "$file" float32); f32_t+=("$t"); f32_in+=("$s"); f32_rss=$m
  [ "$n" = "$traces" ] || { echo "velmora read $n traces, not $traces" >&2; exit 1; }
  read -r t m n b s < <(measure "$python" "$reader" velmora "$file" float64); f64_t+=("$t"); f64_in+=("$s"); f64_rss=$m
  if [ "$i" -eq 0 ]; then
    read -r t m n b s < <(measure "$python" "$reader" stfio "$file" float32); stf_t+=("$t"); stf_in+=("$s"); stf_rss=$m
    [ "$n" = "$traces" ] || { echo "stfio read $n traces, not $traces" >&2; exit 1; }
  fi
done
load=$(printf '%s\n' "${load_t[@]}" | best)
f32=$(printf '%s\n' "${f32_t[@]}" | best)
f64=$(printf '%s\n' "${f64_t[@]}" | best)
stf=$(printf '%s\n' "${stf_t[@]}" | best)
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

echo "file:                    $(du -h --apparent-size "$file" | cut -f1), $traces traces x $points int16 points"
echo "velmora -c vlm_LoadPM/Q: ${load} s (runs: ${load_t[*]})"
echo "velmora, float32:        ${f32} s (runs: ${f32_t[*]}; inside Python ${f32_in[*]}), peak RSS $((f32_rss / 1024)) MiB"
echo "velmora, float64:        ${f64} s (runs: ${f64_t[*]}; inside Python ${f64_in[*]}), peak RSS $((f64_rss / 1024)) MiB"
echo "stfio, float32:          ${stf} s (runs: ${stf_t[*]}; inside Python ${stf_in[*]}), peak RSS $((stf_rss / 1024)) MiB"
echo "velmora float32 / vlm_LoadPM/Q: $(ratio "$f32" "$load") x (limit 1.20)"
echo "velmora float64 / vlm_LoadPM/Q: $(ratio "$f64" "$load") x"
echo "stfio / velmora float32:        $(ratio "$stf" "$f32") x (at least 10)"
status=0
awk -v a="$f32" -v b="$load" 'BEGIN { exit !(a <= 1.2 * b) }' || { echo "FAIL: slower than 1.2 x vlm_LoadPM/Q"; status=1; }
awk -v a="$stf" -v b="$f32" 'BEGIN { exit !(a >= 10 * b) }' || { echo "FAIL: not 10 x faster than stfio"; status=1; }
exit $status
