#!/bin/sh
# The boxed object's run beside FFmpeg's decode-only rate: kinetrace-track --object on 1080p H.264
# clips of the moving disc, started on the middle frame and on the first,
# against `ffmpeg -threads 1 -i CLIP -f null -` on the same clip.
#
# usage: bench/object_bench.sh [BUILD_DIR [WORK_DIR]]
#   BUILD_DIR  a build with kinetrace-track and kinetrace-make-clips (default: build)
#   WORK_DIR   where the clips and outputs go (default: $TMPDIR/kinetrace-object-bench)
# Needs ffmpeg, /usr/bin/time (Debian package "time") and bc.
# The object is given on the middle frame (half the clip followed backward) and on the first
# (forward only). The two programs run in turn, RUNS times (default 5): ffmpeg, kinetrace-track, ffmpeg, ...; the
# table shows the median and the fastest run's wall time as frames per second, the fastest CPU time
# (user + system) and the largest peak resident memory. Two clips: a phone's keyframe interval of
# 60 frames, and x264's default of 250, longer than the pictures a backward stretch holds.
set -eu

build=${1:-build}
work=${2:-${TMPDIR:-/tmp}/kinetrace-object-bench}
runs=${RUNS:-5}
here=$(cd "$(dirname "$0")" && pwd)
track="$build/cli/kinetrace-track"
makeclips="$build/tools/kinetrace-make-clips"
mkdir -p "$work"

# 360 frames of 1920 x 1080 at 25 frames/s, two B-frames, the disc moving through all of them.
[ -f "$work/disc-1080p-gop60.mp4" ] || "$makeclips" coded "$work/disc-1080p-gop60.mp4" libx264 1920 1080 360 2 60
[ -f "$work/disc-1080p-gop250.mp4" ] || "$makeclips" coded "$work/disc-1080p-gop250.mp4" libx264 1920 1080 360 3 250

# The disc's centre on frame N, where the generator paints it (tools/CodedDisc.h).
disc() {
    echo "n = $1; w = 1920; h = 1080; x = w * 0.5 + w * 0.3 * c(n * 0.21);
y = h * 0.6 + h * 0.25 * s(n * 0.17); scale = 3; x / 1; y / 1" | bc -l | paste -sd, -
}

. "$here/timed_runs.sh"

median() { sort -n -k1,1 "$1" | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }
fastest() { sort -n -k"$2","$2" "$1" | head -1 | cut -d' ' -f"$2"; }
largest() { sort -n -k3,3 "$1" | tail -1 | cut -d' ' -f3; }
fps() { echo "scale=0; $1 / $2" | bc; }
ratio() { echo "scale=2; $1 / $2" | bc; }

echo "Load average before: $(cut -d' ' -f1-3 /proc/loadavg); $runs rounds"
echo
echo "| Clip | Frames | Object on frame | Program | fps (wall, median) | fps (wall, fastest) | fps (CPU) | Peak memory |"
echo "|---|---|---|---|---|---|---|---|"
summary=""
for clip in disc-1080p-gop60.mp4 disc-1080p-gop250.mp4; do
    path="$work/$clip"
    n=$(frames "$path")
    # From the middle frame (half the clip followed backward) and from the first (forward only).
    for start in 180 0; do
        object="$(disc "$start")@$start"
        : >"$work/ffmpeg.runs"
        : >"$work/track.runs"
        i=0
        while [ "$i" -lt "$runs" ]; do
            once "$work/ffmpeg.runs" ffmpeg -v error -threads 1 -i "$path" -f null -
            once "$work/track.runs" "$track" -q --origin 0,0 --object "$object" -o "$work/rows.txt" "$path"
            i=$((i + 1))
        done
        fm=$(median "$work/ffmpeg.runs") tm=$(median "$work/track.runs")
        ff=$(fastest "$work/ffmpeg.runs" 1) tf=$(fastest "$work/track.runs" 1)
        echo "| $clip | $n | $start | ffmpeg -threads 1 (decode only) | $(fps "$n" "$fm") | $(fps "$n" "$ff") | $(fps "$n" "$(fastest "$work/ffmpeg.runs" 2)") | $(($(largest "$work/ffmpeg.runs") / 1024)) MB |"
        echo "| | | | kinetrace-track --object $object | $(fps "$n" "$tm") | $(fps "$n" "$tf") | $(fps "$n" "$(fastest "$work/track.runs" 2)") | $(($(largest "$work/track.runs") / 1024)) MB |"
        summary="$summary| $clip | $start | $(ratio "$fm" "$tm") | $(ratio "$ff" "$tf") | $(($(wc -l <"$work/rows.txt") - 1)) |
"
    done
done
echo
echo "| Clip | Object on frame | track / ffmpeg -threads 1 (wall, medians) | (wall, fastest) | rows written |"
echo "|---|---|---|---|---|"
printf "%s" "$summary"
echo
echo "Load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
