// bench_reader CLIP [SEEKS]: open time (with the index), sequential stepping rate and random-seek
// time of the clip reader, with the conversion limited to a 340 x 280 display as the player does.
// Compare the stepping rate with `ffmpeg -threads 1 -i CLIP -f null -` (bench/reader_bench.sh).

#include "media/ClipReader.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <random>

// Process CPU time, so that other work on the machine does not count.
struct Clock {
    using time_point = double;
    static double now() {
        timespec t;
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return t.tv_sec + t.tv_nsec * 1e-9;
    }
};

static double seconds(double a, double b) {
    return b - a;
}

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_reader CLIP [SEEKS]\n");
        return 2;
    }
    const int seeks = argc > 2 ? std::atoi(argv[2]) : 200;
    try {
        double openBest = 1e9;
        for (int i = 0; i < 3; ++i) {
            auto t0 = Clock::now();
            kinetrace::ClipReader r(argv[1]);
            openBest = std::min(openBest, seconds(t0, Clock::now()));
        }
        // Stepping: the best of five passes, as the machine may be busy with other work.
        double stepFps = 0;
        for (int pass = 0; pass < 5; ++pass) {
            kinetrace::ClipReader r(argv[1]);
            r.limitConversion(340, 280);
            r.frameAt(0);
            auto t0 = Clock::now();
            for (int f = 1; f < r.length(); ++f)
                r.frameAt(f);
            stepFps = std::max(stepFps, (r.length() - 1) / seconds(t0, Clock::now()));
        }
        kinetrace::ClipReader reader(argv[1]);
        reader.limitConversion(340, 280);
        const int n = reader.length();

        // Random seeks, against the time decoding forward from each target's keyframe takes at
        // the stepping rate.
        std::mt19937 rng(7);
        std::uniform_int_distribution<int> pick(0, n - 1);
        double seekTotal = 0, forwardTotal = 0;
        int prev = n - 1;
        for (int i = 0; i < seeks; ++i) {
            int target = pick(rng);
            if (target == prev + 1 || target == prev)
                target = (target + n / 2) % n;
            auto s0 = Clock::now();
            reader.frameAt(target);
            seekTotal += seconds(s0, Clock::now());
            forwardTotal += reader.decodeDistance(target) / stepFps;
            prev = target;
        }
        std::printf("clip %s\nsize %d x %d, %d frames, %d keyframes\n", argv[1], reader.width(),
                    reader.height(), n, reader.keyframeCount());
        std::printf("open (with index): %.1f ms\n", openBest * 1e3);
        std::printf("stepping: %.0f frames/s\n", stepFps);
        std::printf(
            "random seek: %.2f ms mean; decoding forward from the keyframe: %.2f ms mean; ratio %.2f\n",
            seekTotal / seeks * 1e3, forwardTotal / seeks * 1e3, seekTotal / forwardTotal);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_reader: %s\n", e.what());
        return 1;
    }
    return 0;
}
