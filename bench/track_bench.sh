#!/bin/sh
# Batch tracking side by side: FFmpeg's decode-only rate (the limit), kinetrace-track, and the
# OpenCV script track_compare.py, on the sample clip and three generated clips.
#
# usage: bench/track_bench.sh [BUILD_DIR [WORK_DIR]]
#   BUILD_DIR  a build with kinetrace-track and kinetrace-make-clips (default: build)
#   WORK_DIR   where the clips and outputs go (default: $TMPDIR/kinetrace-track-bench)
# Needs ffmpeg, /usr/bin/time (Debian package "time") and Debian's python3-opencv.
# Each program runs RUNS times (default 3); the table shows the fastest run's wall and CPU
# (user + system) time as frames per second, and the largest peak resident memory.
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

frames() {
    ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 "$1"
}

# Runs a command RUNS times; prints "wall cpu maxrss_kb" of the fastest run (rss: the largest).
measure() {
    best_wall=; best_cpu=; rss=0
    i=0
    while [ "$i" -lt "$runs" ]; do
        /usr/bin/time -f "%e %U %S %M" -o "$work/time.txt" "$@" >/dev/null 2>"$work/stderr.txt" ||
            { echo "failed: $*" >&2; cat "$work/stderr.txt" >&2; exit 1; }
        read -r wall user sys kb <"$work/time.txt"
        cpu=$(echo "$user + $sys" | bc)
        if [ -z "$best_wall" ] || [ "$(echo "$wall < $best_wall" | bc)" = 1 ]; then best_wall=$wall; fi
        if [ -z "$best_cpu" ] || [ "$(echo "$cpu < $best_cpu" | bc)" = 1 ]; then best_cpu=$cpu; fi
        [ "$kb" -gt "$rss" ] && rss=$kb
        i=$((i + 1))
    done
    echo "$best_wall $best_cpu $rss"
}

fps() { echo "scale=0; $1 / $2" | bc; }
ratio() { echo "scale=2; $1 / $2" | bc; }

echo "| Clip | Frames | Program | fps (wall) | fps (CPU) | Peak memory |"
echo "|---|---|---|---|---|---|"
summary=""
for clip in ingaora.avi long-340x280.avi h264-640x480.mp4 h264-1920x1080.mp4; do
    path="$work/$clip"
    n=$(frames "$path")
    set -- $(measure ffmpeg -v error -threads 1 -i "$path" -f null -)
    fw=$1 fc=$2 fm=$3
    set -- $(measure "$track" -q --origin 170,24 -o "$work/track.txt" "$path")
    tw=$1 tc=$2 tm=$3
    set -- $(measure "$python" "$here/track_compare.py" --origin 170,24 "$path" "$work/python.txt")
    pw=$1 pc=$2 pm=$3
    echo "| $clip | $n | ffmpeg decode only | $(fps "$n" "$fw") | $(fps "$n" "$fc") | $((fm / 1024)) MB |"
    echo "| | | kinetrace-track | $(fps "$n" "$tw") | $(fps "$n" "$tc") | $((tm / 1024)) MB |"
    echo "| | | track_compare.py | $(fps "$n" "$pw") | $(fps "$n" "$pc") | $((pm / 1024)) MB |"
    summary="$summary| $clip | $(ratio "$fw" "$tw") | $(ratio "$fc" "$tc") | $(ratio "$pw" "$tw") | $(ratio "$pc" "$tc") |
"
done
echo
echo "| Clip | track / decode (wall) | track / decode (CPU) | track / python (wall) | track / python (CPU) |"
echo "|---|---|---|---|---|"
printf "%s" "$summary"

# ---- The same rows? ----
echo
for clip in ingaora.avi h264-640x480.mp4; do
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
