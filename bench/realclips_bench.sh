#!/bin/sh
# The boxed object's run on real lab clips with hand marks: the folder's score.py runs
# `kinetrace-track --object` on each marked object, boxed on its first marked frame at 1.5 times its
# size, with the default method and no setting of its own, and prints how many objects are
# followed (within tolerance on at least 90 % of their marked frames; a doubtful or lost row counts
# as no position), with each object's median and 90th-percentile error in pixels.
#
# usage: bench/realclips_bench.sh CLIPS_DIR [BUILD_DIR [OUT_DIR]]
#   CLIPS_DIR  the folder of real clips with their *.truth.tsv marks and score.py
#   BUILD_DIR  a build with kinetrace-track (default: build)
#   OUT_DIR    where the csv files and results.md go (default: $TMPDIR/kinetrace-realclips)
# With OTHER=PROGRAM a second tracker taking the same command line (bench/csrt_track.cpp's
# csrt-track) is scored on the same clips after it, for the comparison in one run; OTHER may carry
# options of its own ("build/bench/csrt-track --plain" for the plain matcher).
set -eu

[ $# -ge 1 ] || { echo "usage: bench/realclips_bench.sh CLIPS_DIR [BUILD_DIR [OUT_DIR]]" >&2; exit 2; }
clips=$1
build=${2:-build}
out=${3:-${TMPDIR:-/tmp}/kinetrace-realclips}
[ -f "$clips/score.py" ] || { echo "no score.py in '$clips'" >&2; exit 2; }

python3 "$clips/score.py" --kt "$build/cli/kinetrace-track" --out "$out/kinetrace-track"
if [ -n "${OTHER:-}" ]; then
    echo
    # score.py takes a program, not a command line: a wrapper passes the options on.
    mkdir -p "$out"
    printf '#!/bin/sh\nexec %s "$@"\n' "$OTHER" >"$out/other.sh"
    chmod +x "$out/other.sh"
    python3 "$clips/score.py" --kt "$out/other.sh" --out "$out/other"
fi
