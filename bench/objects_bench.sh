#!/bin/sh
# Several objects in one pass beside one run an object: kinetrace-track with the collision's two
# pucks given together (one decode a frame, both trackers on it) against a run for each puck alone,
# on the generator's collision scene made longer (both pucks stay in view).
#
# usage: bench/objects_bench.sh [BUILD_DIR [WORK_DIR]]
#   BUILD_DIR  a build with kinetrace-track and kinetrace-make-clips (default: build)
#   WORK_DIR   where the clip and outputs go (default: $TMPDIR/kinetrace-objects-bench)
# Needs /usr/bin/time (Debian package "time") and bc. The three runs go in turn, RUNS times
# (default 5): both, A alone, B alone, both, ...; the table shows the median wall time, the fastest
# CPU time (user + system) and the largest peak resident memory.
set -eu

build=${1:-build}
work=${2:-${TMPDIR:-/tmp}/kinetrace-objects-bench}
runs=${RUNS:-5}
here=$(cd "$(dirname "$0")" && pwd)
track="$build/cli/kinetrace-track"
mkdir -p "$work"
clip="$work/collision-240.mp4"
[ -f "$clip" ] || "$build/tools/kinetrace-make-clips" scene collision "$clip" frames=240 >/dev/null

. "$here/timed_runs.sh"

median() { sort -n -k1,1 "$1" | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }
fastest() { sort -n -k"$2","$2" "$1" | head -1 | cut -d' ' -f"$2"; }
largest() { sort -n -k3,3 "$1" | tail -1 | cut -d' ' -f3; }

# The pucks' boxes on frame 0, from the scene's truth.
a="A=110,250@0:33x33"
b="B=520,215@0:41x41"
: >"$work/both.runs"
: >"$work/a.runs"
: >"$work/b.runs"
i=0
while [ "$i" -lt "$runs" ]; do
    once "$work/both.runs" "$track" -q --origin 0,480 --object "$a" --object "$b" --format csv -o "$work/both.csv" "$clip"
    once "$work/a.runs" "$track" -q --origin 0,480 --object "$a" --format csv -o "$work/a.csv" "$clip"
    once "$work/b.runs" "$track" -q --origin 0,480 --object "$b" --format csv -o "$work/b.csv" "$clip"
    i=$((i + 1))
done
n=$(frames "$clip")
echo "Load average: $(cut -d' ' -f1-3 /proc/loadavg); $runs rounds; $n frames of 640 x 480"
echo
echo "| Run | Wall (median) | CPU (fastest) | Peak memory | Rows |"
echo "|---|---|---|---|---|"
for run in both a b; do
    echo "| $run | $(median "$work/$run.runs") s | $(fastest "$work/$run.runs" 2) s | $(($(largest "$work/$run.runs") / 1024)) MB | $(($(wc -l <"$work/$run.csv") - 1)) |"
done
