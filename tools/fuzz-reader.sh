#!/bin/sh
# Fuzz the clip reader with libFuzzer: tools/fuzz-reader.sh SECONDS [JOBS]
# Seeds: the generated test clips. Crashes land in build-fuzz/findings; keep each one as a
# regression case in tests/fuzz-regressions/ once it is fixed.
set -eu
cd "$(dirname "$0")/.."
seconds=${1:-600}
jobs=${2:-1}
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DKINETRACE_FUZZ=ON -DKINETRACE_GUI=OFF \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-fuzz --target fuzz_reader kinetrace-make-clips -j2 >/dev/null
mkdir -p build-fuzz/corpus build-fuzz/findings
build-fuzz/tools/kinetrace-make-clips coded build-fuzz/corpus/seed-mjpeg.avi mjpeg 96 64 8 0 1
build-fuzz/tools/kinetrace-make-clips coded build-fuzz/corpus/seed-mpeg4.avi mpeg4 96 64 12 2 4
build-fuzz/tools/kinetrace-make-clips coded build-fuzz/corpus/seed-h264.mp4 libx264 96 64 12 2 4
build-fuzz/tools/kinetrace-make-clips coded build-fuzz/corpus/seed-h264.avi libx264 96 64 12 2 4
build-fuzz/tools/kinetrace-make-clips coded build-fuzz/corpus/seed-repeat.avi mjpeg 96 64 10 0 1 3
build-fuzz/tools/kinetrace-make-clips coded build-fuzz/corpus/seed-ffv1.mkv ffv1 96 64 6 0 3
build-fuzz/tools/kinetrace-make-clips coded build-fuzz/corpus/seed-cinepak.avi cinepak 96 64 6 0 3
build-fuzz/tools/kinetrace-make-clips coded build-fuzz/corpus/seed-msmpeg4.avi msmpeg4 96 64 8 0 4
build-fuzz/tools/kinetrace-make-clips coded build-fuzz/corpus/seed-placeholders.avi msmpeg4 96 64 10 0 5 0 25 placeholders=3
build-fuzz/tools/kinetrace-make-clips coded build-fuzz/corpus/seed-hevc.mp4 libx265 96 64 12 2 4
build-fuzz/tools/kinetrace-make-clips coded build-fuzz/corpus/seed-hevc10.mov libx265 96 64 8 2 4 0 25 10bit
build-fuzz/tools/kinetrace-make-clips coded build-fuzz/corpus/seed-rotated.mp4 libx264 96 64 8 2 4 0 25 rotate=90
build-fuzz/tools/kinetrace-make-clips coded build-fuzz/corpus/seed-uneven.mkv ffv1 96 64 6 0 3 0 uneven
cp tests/fuzz-regressions/* build-fuzz/corpus/ 2>/dev/null || true
cd build-fuzz
# FFmpeg's own stream probing of a header that claims a huge picture takes over 10 s under
# AddressSanitizer (0.2 s without it): a timeout of 30 s tells such slowness from a hang.
ASAN_OPTIONS=detect_leaks=1 nice -n 19 tests/fuzz/fuzz_reader -max_total_time="$seconds" -timeout=30 \
    -rss_limit_mb=2048 -max_len=65536 -jobs="$jobs" -workers="$jobs" \
    -artifact_prefix=findings/ corpus
