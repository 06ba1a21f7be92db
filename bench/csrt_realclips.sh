#!/bin/sh
# OpenCV's CSRT tracker (csrt-track) on the real clips, scored against their hand marks by the
# clips' own score.py: one line per clip and track (marked frames, frames found, median and 90th
# percentile distance from the marks, share within tolerance) and the summary.
#
# usage: bench/csrt_realclips.sh [BUILD_DIR]
#   BUILD_DIR  a build with csrt-track, made where OpenCV's tracking module is there (default: build)
#   REALCLIPS  the folder of the real clips with score.py (must be set)
#   OUT_DIR    where the csv files and results.md go (default: $TMPDIR/kinetrace-csrt-realclips)
# Needs python3.
set -eu

build=${1:-build}
clips=${REALCLIPS:?set REALCLIPS to the folder of the real clips and their score.py}
out=${OUT_DIR:-${TMPDIR:-/tmp}/kinetrace-csrt-realclips}
csrt="$build/bench/csrt-track"
[ -x "$csrt" ] || { echo "no $csrt: build the target csrt-track (needs OpenCV's tracking module)" >&2; exit 1; }
[ -f "$clips/score.py" ] || { echo "no score.py in $clips" >&2; exit 1; }
python3 "$clips/score.py" --kt "$(cd "$(dirname "$csrt")" && pwd)/csrt-track" --out "$out"
