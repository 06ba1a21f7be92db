#!/bin/sh
# Fuzz the project reader with libFuzzer: tools/fuzz-project.sh SECONDS
# Seeds: the project files in tests/fuzz-regressions/project/ (good ones and every finding kept) and
# the files of each format in tests/project/.
# Findings land in build-fuzz/project-findings; keep each one in tests/fuzz-regressions/project/. A single
# input reads in well under a millisecond: the timeout of 30 s only tells a hang from a machine so
# loaded that AddressSanitizer stalls returning memory (what a timeout of 10 s once caught).
set -eu
cd "$(dirname "$0")/.."
seconds=${1:-600}
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DKINETRACE_FUZZ=ON -DKINETRACE_GUI=OFF \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-fuzz --target fuzz_project -j2 >/dev/null
mkdir -p build-fuzz/project-corpus build-fuzz/project-findings
cp tests/fuzz-regressions/project/* tests/project/*.kinetrace build-fuzz/project-corpus/
cd build-fuzz
ASAN_OPTIONS=detect_leaks=1 nice -n 19 tests/fuzz/fuzz_project -max_total_time="$seconds" -timeout=30 \
    -rss_limit_mb=2048 -max_len=16384 -artifact_prefix=project-findings/ project-corpus
