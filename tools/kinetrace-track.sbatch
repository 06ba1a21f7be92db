#!/bin/bash
# A batch on a cluster: one kinetrace-track a clip, as a Slurm job array. kinetrace-track's options
# come first, then "--" and the clips; each task of the array tracks the clip of its index:
#
#   clips=(clips/*.mp4); mkdir -p results
#   sbatch --array=0-$((${#clips[@]} - 1)) kinetrace-track.sbatch --origin 170,24 -o results/ -- "${clips[@]}"
#
# Each task writes its clip's file as kinetrace-track does (beside the clip, or into -o's folder)
# and its messages into kinetrace-JOB_TASK.log; a failed clip fails its task alone.
#SBATCH --job-name=kinetrace
#SBATCH --cpus-per-task=2
#SBATCH --output=kinetrace-%A_%a.log
set -eu

options=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do
    options+=("$1")
    shift
done
if [ $# -eq 0 ]; then
    echo "kinetrace-track.sbatch: the clips follow '--'" >&2
    exit 2
fi
shift
clips=("$@")
index=${SLURM_ARRAY_TASK_ID:?"kinetrace-track.sbatch runs as a task of a Slurm job array (sbatch --array)"}
if [ "$index" -ge ${#clips[@]} ]; then
    echo "kinetrace-track.sbatch: task $index, but only ${#clips[@]} clips" >&2
    exit 2
fi
# The task's cores go to the clip's segments.
exec "${KINETRACE_TRACK:-kinetrace-track}" -j 1 "${options[@]}" -- "${clips[$index]}"
