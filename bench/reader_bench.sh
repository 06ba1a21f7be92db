#!/bin/sh
# Reader benchmarks: bench/reader_bench.sh BUILD_DIR
# Writes the clips into BUILD_DIR/bench-clips, then for each prints ffmpeg's decode-only rate
# (the limit) and the reader's open time, stepping rates (forwards, backwards) and random-seek
# time, with its picture cache and without.
set -eu
build=${1:-build}
clips=$build/bench-clips
mkdir -p "$clips"
mk=$build/tools/kinetrace-make-clips
[ -f "$clips/long-340x280.avi" ] || $mk coded "$clips/long-340x280.avi" mpeg4 340 280 10000 2 25
[ -f "$clips/hd-1920x1080.mp4" ] || $mk coded "$clips/hd-1920x1080.mp4" libx264 1920 1080 250 3 250
# One keyframe: without a cache every step back decodes from the start.
[ -f "$clips/one-key-720x480.mp4" ] || $mk coded "$clips/one-key-720x480.mp4" libx264 720 480 250 3 1000
for clip in "$clips/long-340x280.avi" "$clips/hd-1920x1080.mp4" "$clips/one-key-720x480.mp4"; do
    echo "== $(basename "$clip")"
    frames=$(ffprobe -v error -select_streams v -count_packets -show_entries stream=nb_read_packets -of csv=p=0 "$clip")
    # ffmpeg's own CPU time (-benchmark: utime), so other work on the machine does not count;
    # the best of five runs, as for the reader.
    utime=$(for i in 1 2 3 4 5; do
        ffmpeg -benchmark -threads 1 -i "$clip" -f null - 2>&1 | sed -n 's/.*utime=\([0-9.]*\)s.*/\1/p'
    done | sort -n | head -1)
    echo "ffmpeg -threads 1 decode-only: $(echo "$frames / $utime" | bc -l | cut -d. -f1) frames/s (CPU time)"
    "$build/bench/bench_reader" "$clip"
done
