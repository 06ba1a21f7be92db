#!/bin/sh
# Batch tracking side by side: FFmpeg's decode-only rate (the limit), kinetrace-track, and the
# OpenCV script track_compare.py, on the sample clip and three generated clips.
#
# usage: bench/track_bench.sh [BUILD_DIR [WORK_DIR]]
#   BUILD_DIR  a build with kinetrace-track and kinetrace-make-clips (default: build)
#   WORK_DIR   where the clips and outputs go (default: $TMPDIR/kinetrace-track-bench)
#   OLD_SCRIPT an earlier version of track_compare.py to run beside the current one
# Needs ffmpeg, /usr/bin/time (Debian package "time"), bc and Debian's python3-opencv.
# Each program runs RUNS times (default 3), the programs in turn (ffmpeg on one thread, ffmpeg on
# its threads, kinetrace-track, the script; A B C D A B C D ...); the table shows the fastest run's
# wall and CPU (user + system) time as frames per second, and the largest peak resident memory.
set -eu

build=${1:-build}
work=${2:-${TMPDIR:-/tmp}/kinetrace-track-bench}
runs=${RUNS:-3}
here=$(cd "$(dirname "$0")" && pwd)
track="$build/cli/kinetrace-track"
makeclips="$build/tools/kinetrace-make-clips"
python=/usr/bin/python3
mkdir -p "$work"

# ---- The clips ----
[ -f "$work/ingaora.avi" ] || "$makeclips" sample "$work"
[ -f "$work/long-340x280.avi" ] || "$makeclips" coded "$work/long-340x280.avi" mjpeg 340 280 10000
[ -f "$work/h264-640x480.mp4" ] || "$makeclips" coded "$work/h264-640x480.mp4" libx264 640 480 500
[ -f "$work/h264-1920x1080.mp4" ] || "$makeclips" coded "$work/h264-1920x1080.mp4" libx264 1920 1080 250

. "$here/timed_runs.sh"

# "wall cpu maxrss_kb" of the runs in a file: the fastest wall and CPU time, the largest memory.
best() {
    sort -n -k1,1 "$1" | head -1 | cut -d' ' -f1
    sort -n -k2,2 "$1" | head -1 | cut -d' ' -f2
    sort -n -k3,3 "$1" | tail -1 | cut -d' ' -f3
}

fps() { echo "scale=0; $1 / $2" | bc; }
ratio() { echo "scale=2; $1 / $2" | bc; }

# The programs, run in turn (one run of each, then the next round), so that a busy moment of the
# machine falls on all of them alike. OLD_SCRIPT adds an earlier version of the script.
programs="ff1 ffn track python"
[ -n "${OLD_SCRIPT:-}" ] && programs="$programs old"
run() {
    case $1 in
    ff1) once "$work/$1.runs" ffmpeg -v error -threads 1 -i "$path" -f null - ;;
    ffn) once "$work/$1.runs" ffmpeg -v error -i "$path" -f null - ;;
    track) once "$work/$1.runs" "$track" -q --origin 170,24 -o "$work/track.txt" "$path" ;;
    python) once "$work/$1.runs" "$python" "$here/track_compare.py" --origin 170,24 "$path" "$work/python.txt" ;;
    old) once "$work/$1.runs" "$python" "$OLD_SCRIPT" --origin 170,24 "$path" "$work/python.txt" ;;
    esac
}
label() {
    case $1 in
    ff1) echo "ffmpeg -threads 1 (decode only)" ;;
    ffn) echo "ffmpeg, its threads (decode only)" ;;
    track) echo "kinetrace-track" ;;
    python) echo "track_compare.py" ;;
    old) echo "track_compare.py before" ;;
    esac
}

echo "Load average before: $(cut -d' ' -f1-3 /proc/loadavg); $runs rounds, fastest run of each"
echo
echo "| Clip | Frames | Program | fps (wall) | fps (CPU) | Peak memory |"
echo "|---|---|---|---|---|---|"
summary=""
for clip in ingaora.avi long-340x280.avi h264-640x480.mp4 h264-1920x1080.mp4; do
    path="$work/$clip"
    n=$(frames "$path")
    for p in $programs; do : >"$work/$p.runs"; done
    i=0
    while [ "$i" -lt "$runs" ]; do
        for p in $programs; do run "$p"; done
        i=$((i + 1))
    done
    first=1
    for p in $programs; do
        set -- $(best "$work/$p.runs")
        eval "${p}_wall=$1 ${p}_cpu=$2"
        if [ "$first" = 1 ]; then shown="$clip | $n"; first=0; else shown=" | "; fi
        echo "| $shown | $(label "$p") | $(fps "$n" "$1") | $(fps "$n" "$2") | $(($3 / 1024)) MB |"
    done
    summary="$summary| $clip | $(ratio "$ff1_wall" "$track_wall") | $(ratio "$ff1_cpu" "$track_cpu") | $(ratio "$ffn_wall" "$track_wall") | $(ratio "$python_wall" "$track_wall") | $(ratio "$python_cpu" "$track_cpu") |"
    [ -n "${OLD_SCRIPT:-}" ] && summary="$summary $(ratio "$old_wall" "$python_wall") |"
    summary="$summary
"
done
echo
heading="| Clip | track / ffmpeg -threads 1 (wall) | (CPU) | track / ffmpeg threaded (wall) | track / script (wall) | (CPU) |"
[ -n "${OLD_SCRIPT:-}" ] && heading="$heading script before / script (wall) |"
echo "$heading"
if [ -n "${OLD_SCRIPT:-}" ]; then echo "|---|---|---|---|---|---|---|"; else echo "|---|---|---|---|---|---|"; fi
printf "%s" "$summary"
echo
echo "Load average after: $(cut -d' ' -f1-3 /proc/loadavg)"

# ---- The same rows? ----
echo
for clip in ingaora.avi h264-640x480.mp4 h264-1920x1080.mp4; do
    "$track" -q --origin 170,24 -o "$work/track.txt" "$work/$clip"
    "$python" "$here/track_compare.py" --origin 170,24 "$work/$clip" "$work/python.txt"
    "$python" - "$work/track.txt" "$work/python.txt" "$clip" <<'PY'
import sys
a = open(sys.argv[1], newline="").read().split("\r\n")
b = open(sys.argv[2], newline="").read().split("\r\n")
rows = [(x.split("\t"), y.split("\t")) for x, y in zip(a[1:], b[1:]) if x or y]
diff = [max(abs(int(p) - int(q)) for p, q in zip(x, y)) for x, y in rows if x != y]
if len(a) != len(b):
    print(f"{sys.argv[3]}: {len(a) - 2} rows from kinetrace-track, {len(b) - 2} from the script")
elif not diff:
    print(f"{sys.argv[3]}: the same {len(rows)} rows, byte for byte")
else:
    print(f"{sys.argv[3]}: {len(diff)} of {len(rows)} rows differ, by at most {max(diff)} pixels")
PY
done
