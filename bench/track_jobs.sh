#!/bin/sh
# Many clips: kinetrace-track over a batch of clips one at a time (-j 1: each clip read in segments
# over the cores) and side by side (-j N: the cores shared between the clips), in turn, RUNS times
# each (default 5); prints the fastest wall time of each and the ratio. The outputs of the two are
# compared byte for byte.
#
# usage: bench/track_jobs.sh BUILD [WORK_DIR]
#   BUILD     a build with cli/kinetrace-track and tools/kinetrace-make-clips
#   WORK_DIR  where the clips and outputs go (default: $TMPDIR/kinetrace-jobs-bench)
# Needs /usr/bin/time (Debian package "time") and bc.
set -eu

track=$1/cli/kinetrace-track
makeclips=$1/tools/kinetrace-make-clips
work=${2:-${TMPDIR:-/tmp}/kinetrace-jobs-bench}
runs=${RUNS:-5}
cores=$(nproc)
mkdir -p "$work/clips"

# A lab's afternoon in small: pendulum clips (MJPEG 340 x 280, 250 frames) and short phone clips
# (H.264 640 x 480, 150 frames, a keyframe every 30), the kind a class brings back.
[ -f "$work/ingaora.avi" ] || "$makeclips" sample "$work" >/dev/null
[ -f "$work/phone.mp4" ] || "$makeclips" coded "$work/phone.mp4" libx264 640 480 150 2 30 >/dev/null
for k in 1 2 3 4 5 6; do
    cp "$work/ingaora.avi" "$work/clips/pendulum-$k.avi"
    cp "$work/phone.mp4" "$work/clips/phone-$k.mp4"
done

once() {
    rm -rf "$work/out-$1" && mkdir "$work/out-$1"
    /usr/bin/time -f "%e" -o "$work/time.txt" "$track" -q -j "$1" --origin 170,24 -o "$work/out-$1" \
        "$work"/clips/*
    cat "$work/time.txt"
}
less() { [ "$(echo "$1 < $2" | bc)" = 1 ]; }

best1=999999
bestn=999999
i=0
while [ "$i" -lt "$runs" ]; do
    t=$(once 1) && less "$t" "$best1" && best1=$t
    t=$(once "$cores") && less "$t" "$bestn" && bestn=$t
    i=$((i + 1))
done
diff -r "$work/out-1" "$work/out-$cores" >/dev/null || { echo "-j 1 and -j $cores wrote different files" >&2; exit 1; }
clips=$(ls "$work/clips" | wc -l)
echo "$clips clips, $cores cores, load $(cut -d' ' -f1-3 /proc/loadavg), fastest of $runs:"
echo "  -j 1: $best1 s   -j $cores: $bestn s   ratio $(echo "scale=2; $best1 / $bestn" | bc)"
