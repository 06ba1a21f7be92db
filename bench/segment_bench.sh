#!/bin/sh
# kinetrace-track reading a long clip in segments, side by side with FFmpeg's decode-only rate on
# one thread and on its own threads, on the two clips of the segment targets: 10,000 frames of
# MJPEG 340 x 280, and H.264 1280 x 720 with B-frames and a keyframe every 30 frames.
#
# usage: bench/segment_bench.sh BUILD_DIR [WORK_DIR]
#   BUILD_DIR  a build with cli/kinetrace-track and tools/kinetrace-make-clips
#   WORK_DIR   where the clips and outputs go (default: $TMPDIR/kinetrace-track-bench)
#   OLD_BUILD  (environment) an earlier build whose kinetrace-track runs beside the new one
# Needs ffmpeg, /usr/bin/time (Debian package "time") and bc. The commands run in turn, RUNS
# rounds (default 5); the table shows the fastest wall time and the fastest CPU time (user +
# system) of each, and checks that every kinetrace-track run wrote the rows of one pass.
set -eu

build=$1
work=${2:-${TMPDIR:-/tmp}/kinetrace-track-bench}
runs=${RUNS:-5}
track="$build/cli/kinetrace-track"
makeclips="$build/tools/kinetrace-make-clips"
mkdir -p "$work"

[ -f "$work/long-340x280.avi" ] || "$makeclips" coded "$work/long-340x280.avi" mjpeg 340 280 10000
[ -f "$work/h264-1280x720-k30.mp4" ] || "$makeclips" coded "$work/h264-1280x720-k30.mp4" libx264 1280 720 900 2 30

# One run, its "wall user system" in time.txt.
timed() {
    /usr/bin/time -f "%e %U %S" -o "$work/time.txt" "$@" >/dev/null 2>"$work/stderr.txt" ||
        { echo "failed: $*" >&2; cat "$work/stderr.txt" >&2; exit 1; }
}

commands="one auto ff1 ffn"
[ -n "${OLD_BUILD:-}" ] && commands="$commands old"
run() {
    case $1 in
    one) timed "$track" -q --segments 1 --origin 170,24 -o "$work/one.txt" "$clip" ;;
    auto) timed "$track" -q --origin 170,24 -o "$work/auto.txt" "$clip" ;;
    old) timed "$OLD_BUILD/cli/kinetrace-track" -q --origin 170,24 -o "$work/old.txt" "$clip" ;;
    ff1) timed ffmpeg -v error -threads 1 -i "$clip" -f null - ;;
    ffn) timed ffmpeg -v error -i "$clip" -f null - ;;
    esac
}
label() {
    case $1 in
    one) echo "kinetrace-track --segments 1" ;;
    auto) echo "kinetrace-track (its segments)" ;;
    old) echo "kinetrace-track before (its segments)" ;;
    ff1) echo "ffmpeg -threads 1 -f null" ;;
    ffn) echo "ffmpeg -f null (its threads)" ;;
    esac
}

echo "Load average before: $(cut -d' ' -f1-3 /proc/loadavg); $runs rounds, fastest of each"
echo
echo "| Clip | Command | wall | CPU | ffmpeg -threads 1 / it (wall) | ffmpeg threaded / it (wall) |"
echo "|---|---|---|---|---|---|"
for name in long-340x280.avi h264-1280x720-k30.mp4; do
    clip="$work/$name"
    for c in $commands; do : >"$work/$c.runs"; done
    i=0
    while [ "$i" -lt "$runs" ]; do
        for c in $commands; do
            run "$c"
            read -r wall user sys <"$work/time.txt"
            echo "$wall $(echo "$user + $sys" | bc)" >>"$work/$c.runs"
        done
        i=$((i + 1))
    done
    for c in $commands; do
        eval "${c}_wall=$(sort -n -k1,1 "$work/$c.runs" | head -1 | cut -d' ' -f1)"
        eval "${c}_cpu=$(sort -n -k2,2 "$work/$c.runs" | head -1 | cut -d' ' -f2)"
    done
    first=1
    for c in $commands; do
        eval "w=\$${c}_wall c_=\$${c}_cpu"
        if [ "$first" = 1 ]; then shown=$name; first=0; else shown=; fi
        echo "| $shown | $(label "$c") | $w s | $c_ s | $(echo "scale=2; $ff1_wall / $w" | bc) | $(echo "scale=2; $ffn_wall / $w" | bc) |"
    done
    cmp "$work/one.txt" "$work/auto.txt" >/dev/null || { echo "$name: the segments gave other rows" >&2; exit 1; }
done
echo
echo "Load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
