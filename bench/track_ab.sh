#!/bin/sh
# kinetrace-track of two builds side by side, for a change that must not cost speed: runs A and B in
# turn on each clip, RUNS times each (default 7), and prints the fastest wall and CPU (user + system)
# time of each as frames per second, with B / A.
#
# usage: bench/track_ab.sh BUILD_A BUILD_B [WORK_DIR]
#   BUILD_A, BUILD_B  builds with cli/kinetrace-track (BUILD_B also with tools/kinetrace-make-clips)
#   WORK_DIR          where the clips and outputs go (default: $TMPDIR/kinetrace-track-bench)
# Needs /usr/bin/time (Debian package "time") and bc.
set -eu

a=$1/cli/kinetrace-track
b=$2/cli/kinetrace-track
work=${3:-${TMPDIR:-/tmp}/kinetrace-track-bench}
runs=${RUNS:-7}
makeclips="$2/tools/kinetrace-make-clips"
mkdir -p "$work"

[ -f "$work/ingaora.avi" ] || "$makeclips" sample "$work"
[ -f "$work/long-340x280.avi" ] || "$makeclips" coded "$work/long-340x280.avi" mjpeg 340 280 10000
[ -f "$work/h264-640x480.mp4" ] || "$makeclips" coded "$work/h264-640x480.mp4" libx264 640 480 500
[ -f "$work/h264-1920x1080.mp4" ] || "$makeclips" coded "$work/h264-1920x1080.mp4" libx264 1920 1080 250

# One run: prints "wall cpu".
once() {
    /usr/bin/time -f "%e %U %S" -o "$work/time.txt" "$@" -q --origin 170,24 -o "$work/out.txt" "$clip" \
        >/dev/null 2>"$work/stderr.txt" || { cat "$work/stderr.txt" >&2; exit 1; }
    read -r wall user sys <"$work/time.txt"
    echo "$wall $(echo "$user + $sys" | bc)"
}
less() { [ "$(echo "$1 < $2" | bc)" = 1 ]; }

echo "| Clip | Frames | A fps (wall) | B fps (wall) | B / A (wall) | A fps (CPU) | B fps (CPU) | B / A (CPU) |"
echo "|---|---|---|---|---|---|---|---|"
for name in ingaora.avi long-340x280.avi h264-640x480.mp4 h264-1920x1080.mp4; do
    clip="$work/$name"
    "$b" -q --origin 170,24 -o "$work/frames.txt" "$clip"
    frames=$(($(wc -l <"$work/frames.txt") - 1))
    aw=; ac=; bw=; bc_=
    i=0
    while [ "$i" -lt "$runs" ]; do
        set -- $(once "$a"); { [ -z "$aw" ] || less "$1" "$aw"; } && aw=$1; { [ -z "$ac" ] || less "$2" "$ac"; } && ac=$2
        set -- $(once "$b"); { [ -z "$bw" ] || less "$1" "$bw"; } && bw=$1; { [ -z "$bc_" ] || less "$2" "$bc_"; } && bc_=$2
        i=$((i + 1))
    done
    echo "| $name | $frames | $(echo "$frames / $aw" | bc) | $(echo "$frames / $bw" | bc) | $(echo "scale=3; $aw / $bw" | bc) |" \
        "$(echo "$frames / $ac" | bc) | $(echo "$frames / $bc_" | bc) | $(echo "scale=3; $ac / $bc_" | bc) |"
done
