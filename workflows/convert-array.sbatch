#!/usr/bin/env bash
# HEKA recordings into NWB files as a Slurm job array: task i converts line i of LIST (one
# recording path a line) into OUT/BASE.nwb with its sidecar, and appends its outcome to
# OUT/manifest.jsonl. A task whose recording was converted before by the same Velmora version
# does nothing (--skip-existing), so a failed array can be submitted again as it was.
#
#   sbatch --array=1-$(wc -l < recordings.txt) workflows/convert-array.sbatch recordings.txt nwb
#
# Optional environment: VELMORA (the program, default velmora on PATH), VELMORA_TIMEZONE (the
# rig's IANA zone), VELMORA_FLAGS (more options, e.g. --compress).
#SBATCH --job-name=velmora-convert
#SBATCH --cpus-per-task=1
#SBATCH --mem=512M
#SBATCH --time=01:00:00
#SBATCH --output=velmora-convert-%A_%a.log
set -euo pipefail

list=${1:?usage: convert-array.sbatch LIST OUT}
out=${2:?usage: convert-array.sbatch LIST OUT}
task=${SLURM_ARRAY_TASK_ID:?not run as a Slurm array task (sbatch --array=1-N)}
input=$(sed -n "${task}p" "$list")
[ -n "$input" ] || { echo "convert-array: $list has no line $task" >&2; exit 2; }

flags=(--jobs 1 --skip-existing --out "$out" --manifest "$out/manifest.jsonl")
[ -n "${VELMORA_TIMEZONE:-}" ] && flags+=(--timezone "$VELMORA_TIMEZONE")
# shellcheck disable=SC2206  # VELMORA_FLAGS holds options, split as words
extra=(${VELMORA_FLAGS:-})
exec "${VELMORA:-velmora}" convert "${flags[@]}" "${extra[@]}" "$input"
