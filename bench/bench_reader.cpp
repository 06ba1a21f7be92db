// bench_reader CLIP [SEEKS]: open time (with the index), stepping forwards and backwards through
// the whole clip and random-seek time of the clip reader, with the conversion limited to a
// 340 x 280 display as the player does; each with the picture cache (64 MB) and without it,
// measured in turn, best of five. Compare the stepping rate with `ffmpeg -threads 1 -i CLIP -f
// null -` (bench/reader_bench.sh).

#include "media/ClipReader.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <random>

namespace {

// Process CPU time, so that other work on the machine does not count.
double now() {
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec + t.tv_nsec * 1e-9;
}

struct Figures {
    double forwardFps = 0;
    double backwardFps = 0;
    double seekMs = 1e9;
    double forwardFromKeyMs = 0; // decoding forward from each target's keyframe at the stepping rate
};

// One pass of each measurement with the given cache; keeps the best of each in `best`.
void measure(const char* path, std::size_t cacheBytes, int seeks, Figures& best) {
    {
        // Through the clip one frame at a time, as the arrow keys step: forwards to the end, then
        // backwards to the start.
        kinetrace::ClipReader r(path);
        r.limitCache(cacheBytes);
        r.limitConversion(340, 280);
        r.frameAt(0);
        double t0 = now();
        for (int f = 1; f < r.length(); ++f)
            r.frameAt(f);
        best.forwardFps = std::max(best.forwardFps, (r.length() - 1) / (now() - t0));
        t0 = now();
        for (int f = r.length() - 2; f >= 0; --f)
            r.frameAt(f);
        best.backwardFps = std::max(best.backwardFps, (r.length() - 1) / (now() - t0));
    }
    kinetrace::ClipReader reader(path);
    reader.limitCache(cacheBytes);
    reader.limitConversion(340, 280);
    const int n = reader.length();
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> pick(0, n - 1);
    double seekTotal = 0, forwardTotal = 0;
    int prev = n - 1;
    for (int i = 0; i < seeks; ++i) {
        int target = pick(rng);
        if (target == prev + 1 || target == prev)
            target = (target + n / 2) % n;
        const double s0 = now();
        reader.frameAt(target);
        seekTotal += now() - s0;
        forwardTotal += reader.decodeDistance(target) / best.forwardFps;
        prev = target;
    }
    if (seekTotal / seeks * 1e3 < best.seekMs) {
        best.seekMs = seekTotal / seeks * 1e3;
        best.forwardFromKeyMs = forwardTotal / seeks * 1e3;
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_reader CLIP [SEEKS]\n");
        return 2;
    }
    const int seeks = argc > 2 ? std::atoi(argv[2]) : 200;
    try {
        double openBest = 1e9;
        for (int i = 0; i < 3; ++i) {
            const double t0 = now();
            kinetrace::ClipReader r(argv[1]);
            openBest = std::min(openBest, now() - t0);
        }
        Figures cached, uncached;
        for (int pass = 0; pass < 5; ++pass) {
            measure(argv[1], std::size_t(64) << 20, seeks, cached);
            measure(argv[1], 0, seeks, uncached);
        }
        kinetrace::ClipReader reader(argv[1]);
        std::printf("clip %s\nsize %d x %d, %d frames, %d keyframes\n", argv[1], reader.width(),
                    reader.height(), reader.length(), reader.keyframeCount());
        std::printf("open (with index): %.1f ms\n", openBest * 1e3);
        for (const auto& [name, f] : {std::pair{"cache 64 MB", cached}, std::pair{"no cache", uncached}}) {
            std::printf(
                "%s: stepping forwards %.0f frames/s, backwards %.0f frames/s (backwards costs %.2f x "
                "forwards); random seek %.2f ms mean, decoding forward from the keyframe %.2f ms mean, "
                "ratio %.2f\n",
                name, f.forwardFps, f.backwardFps, f.forwardFps / f.backwardFps, f.seekMs, f.forwardFromKeyMs,
                f.seekMs / f.forwardFromKeyMs);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_reader: %s\n", e.what());
        return 1;
    }
    return 0;
}
