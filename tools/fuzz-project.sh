#!/bin/sh
# Fuzz the project reader with libFuzzer: tools/fuzz-project.sh SECONDS
# Seeds: the project files in tests/fuzz-regressions/project/ (good ones and every finding kept).
# Findings land in build-fuzz/project-findings; keep each one there once it is fixed.
set -eu
cd "$(dirname "$0")/.."
seconds=${1:-600}
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DKINETRACE_FUZZ=ON -DKINETRACE_GUI=OFF \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-fuzz --target fuzz_project -j2 >/dev/null
mkdir -p build-fuzz/project-corpus build-fuzz/project-findings
cp tests/fuzz-regressions/project/* build-fuzz/project-corpus/
cd build-fuzz
ASAN_OPTIONS=detect_leaks=1 nice -n 19 tests/fuzz/fuzz_project -max_total_time="$seconds" -timeout=10 \
    -rss_limit_mb=2048 -max_len=16384 -artifact_prefix=project-findings/ project-corpus
