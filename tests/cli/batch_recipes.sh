#!/bin/sh
# The README's recipes for batches over many machines, run on this machine over the clip matrix:
# GNU parallel (with the local machine as its one --sshlogin) and the Slurm job array script (each
# task started as Slurm starts it, with its SLURM_ARRAY_TASK_ID). Every file they write must be the
# file of a single kinetrace-track run on that clip, byte for byte.
# usage: batch_recipes.sh KINETRACE_TRACK CLIP_FOLDER SBATCH_SCRIPT
set -eu
track=$1
matrix=$2
sbatch_script=$3

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/clips" "$work/single" "$work/slurm"
for clip in "$matrix"/*.avi "$matrix"/*.mp4 "$matrix"/*.mkv "$matrix"/*.mov; do
    [ -e "$clip" ] || continue
    name=$(basename "$clip")
    # Named apart: the matrix has clips of one name in two containers.
    cp "$clip" "$work/clips/${name%.*}-${name##*.}.${name##*.}"
done
cd "$work"
set -- clips/* # the clips, before any file is written beside them

for clip in "$@"; do
    "$track" -q --origin 10,20 --format csv -o single/ "$clip"
done

# GNU parallel: the recipe with "2/:" (two jobs on this machine) for the list of machines.
parallel --will-cite --sshlogin 2/: --trc '{.}.csv' "$track" -q -j 1 --origin 10,20 --format csv '{}' ::: "$@"

# Slurm: every task of the array.
task=0
while [ "$task" -lt $# ]; do
    SLURM_ARRAY_TASK_ID=$task KINETRACE_TRACK=$track bash "$sbatch_script" -q --origin 10,20 --format csv -o slurm/ -- "$@"
    task=$((task + 1))
done

compared=0
for clip in "$@"; do
    name=$(basename "${clip%.*}").csv
    cmp "single/$name" "clips/$name" || { echo "GNU parallel wrote another $name" >&2; exit 1; }
    cmp "single/$name" "slurm/$name" || { echo "the Slurm array wrote another $name" >&2; exit 1; }
    compared=$((compared + 1))
done
if [ "$compared" -lt 15 ]; then
    echo "only $compared clips compared" >&2
    exit 1
fi
echo "$compared clips: GNU parallel and the Slurm array wrote the files of single runs"
