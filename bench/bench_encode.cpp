// bench_encode [--frames=N] [--rounds=R] [benchmark options]: a 1080p clip (made once by
// kinetrace-make-clips, H.264, N frames, 120 unless given) exported with the overlay drawn on every frame
// (saveVideo: the reader's RGB pictures, the trail, rings, axes and time stamp, swscale to yuv420p, libx264)
// beside FFmpeg's own `ffmpeg -i CLIP -c:v libx264 -preset veryfast -crf 20 -bf 0` of the same clip, in one
// run, one after the other for R rounds (3 unless given) so that both see the same machine. Wall-clock time
// (ffmpeg runs as a process of its own); each reports frames per second and the real-time factor (the clip's
// frames per second of output over its own rate: above 1 is faster than it plays).

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "export/Overlay.h"
#include "export/VideoExport.h"
#include "media/ClipReader.h"

namespace {

namespace fs = std::filesystem;
using namespace kinetrace;

int frames = 120;
int rounds = 3;
fs::path folder;
fs::path clip;

// The clip once, in a folder of this run.
void makeClip() {
    folder = fs::temp_directory_path() / ("kinetrace-bench-encode-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    clip = folder / "hd-1920x1080.mp4";
    const std::string command = std::string(KINETRACE_MAKE_CLIPS) + " coded '" + clip.string() +
                                "' libx264 1920 1080 " + std::to_string(frames) + " 2 30";
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "bench_encode: cannot write %s\n", clip.c_str());
        std::exit(1);
    }
}

// An object crossing the picture, marked on every frame, with its origin and axes: as much as the
// command draws for one object.
Overlay crossingObject(int length) {
    Overlay overlay;
    overlay.origin = FramePoint{200, 900};
    OverlayObject object;
    object.colour = 0x00ff00;
    for (int n = 0; n < length; ++n)
        object.marks.push_back({n, 100 + 1700.0 * n / length, 540 - 300 * std::sin(n * 0.05)});
    overlay.objects.push_back(object);
    return overlay;
}

void report(benchmark::State& state, double clipRate) {
    state.counters["fps"] = benchmark::Counter(double(frames), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["realtime"] =
        benchmark::Counter(double(frames) / clipRate, benchmark::Counter::kIsIterationInvariantRate);
}

void exportWithOverlay(benchmark::State& state) {
    const fs::path out = folder / "kinetrace.mp4";
    double rate = 25;
    for (auto _ : state) {
        ClipReader reader(clip.string(), 0);
        rate = reader.nominalFrameRate();
        VideoSettings settings;
        settings.encode.preset = "veryfast";
        benchmark::DoNotOptimize(
            saveVideo(reader, crossingObject(reader.length()), ClipRange{}, out.string(), settings));
    }
    report(state, rate);
}

void ffmpegLibx264(benchmark::State& state) {
    const fs::path out = folder / "ffmpeg.mp4";
    const std::string command = "ffmpeg -v error -y -i '" + clip.string() +
                                "' -c:v libx264 -preset veryfast -crf 20 -bf 0 -pix_fmt yuv420p '" +
                                out.string() + "'";
    for (auto _ : state)
        if (std::system(command.c_str()) != 0)
            state.SkipWithError("ffmpeg failed");
    report(state, ClipReader(clip.string()).nominalFrameRate());
}

} // namespace

int main(int argc, char** argv) {
    std::vector<char*> args(argv, argv + argc);
    for (auto it = args.begin() + 1; it != args.end();)
        if (std::strncmp(*it, "--frames=", 9) == 0) {
            frames = std::atoi(*it + 9);
            it = args.erase(it);
        } else if (std::strncmp(*it, "--rounds=", 9) == 0) {
            rounds = std::atoi(*it + 9);
            it = args.erase(it);
        } else
            ++it;
    int count = int(args.size());
    benchmark::Initialize(&count, args.data());
    makeClip();
    // Ours, then ffmpeg's, round after round, so that both see the machine as it is at the time.
    for (int round = 1; round <= rounds; ++round) {
        const std::string suffix = "/1080p/round:" + std::to_string(round);
        benchmark::RegisterBenchmark(("ExportWithOverlay" + suffix).c_str(), exportWithOverlay)
            ->Unit(benchmark::kSecond)
            ->UseRealTime()
            ->Iterations(1);
        benchmark::RegisterBenchmark(("FfmpegLibx264Veryfast" + suffix).c_str(), ffmpegLibx264)
            ->Unit(benchmark::kSecond)
            ->UseRealTime()
            ->Iterations(1);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    fs::remove_all(folder);
    return 0;
}
