#include "measure/ColourScan.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

// A 320 x 240 frame (smaller than the panel, so the unreadable border is scanned too) with a bright
// disc on a dark background, about the picture of a tracked ball.
std::vector<std::uint32_t> ballFrame(int width, int height, int radius = 20) {
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int dx = x - width * 150 / 320;
            const int dy = y - height * 110 / 240;
            const bool ball = dx * dx + dy * dy < radius * radius;
            pixels[static_cast<std::size_t>(y) * width + x] = ball ? 0xF0E0D0u : 0x302820u + (x & 0x3F);
        }
    }
    return pixels;
}

void BM_ScanPanelFrame(benchmark::State& state) {
    constexpr int width = 320;
    constexpr int height = 240;
    const std::vector<std::uint32_t> frame = ballFrame(width, height);
    const kinetrace::ThresholdTexts thresholds{"100", "100", "100"};
    kinetrace::ScanMask mask;
    for (auto _ : state) {
        const kinetrace::ScanResult result =
            kinetrace::scanPanelFrame(frame.data(), width, height, thresholds, mask);
        benchmark::DoNotOptimize(result);
        benchmark::DoNotOptimize(mask.pixels.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kinetrace::panelWidth * kinetrace::panelHeight);
}
BENCHMARK(BM_ScanPanelFrame)->Unit(benchmark::kMicrosecond);

// The whole-frame view's scan of a 1920 x 1080 phone frame (a ball of radius 70): every pixel, row
// by row, mask painted; beside it the same scan visited column by column as the panel's scan is
// (what the whole frame would cost in that order), and the batch's row scan without a mask.
constexpr int kPhoneWidth = 1920;
constexpr int kPhoneHeight = 1080;

void BM_ScanWholeFrame(benchmark::State& state) {
    const std::vector<std::uint32_t> frame = ballFrame(kPhoneWidth, kPhoneHeight, 70);
    const kinetrace::ThresholdTexts thresholds{"100", "100", "100"};
    kinetrace::ScanMask mask;
    for (auto _ : state) {
        const kinetrace::ScanResult result =
            kinetrace::scanWholeFrame(frame.data(), kPhoneWidth, kPhoneHeight, thresholds, mask);
        benchmark::DoNotOptimize(result);
        benchmark::DoNotOptimize(mask.pixels.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kPhoneWidth * kPhoneHeight);
}

void BM_ScanWholeFrameColumnByColumn(benchmark::State& state) {
    const std::vector<std::uint32_t> frame = ballFrame(kPhoneWidth, kPhoneHeight, 70);
    const kinetrace::ThresholdTexts thresholds{"100", "100", "100"};
    kinetrace::ScanMask mask;
    const auto colourAt = [&frame](int x, int y) {
        return static_cast<std::int32_t>(frame[static_cast<std::size_t>(y) * kPhoneWidth + x] & 0xFFFFFFu);
    };
    for (auto _ : state) {
        const kinetrace::ScanResult result =
            kinetrace::scanColours(colourAt, kPhoneWidth, kPhoneHeight, thresholds, mask);
        benchmark::DoNotOptimize(result);
        benchmark::DoNotOptimize(mask.pixels.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kPhoneWidth * kPhoneHeight);
}

void BM_RowScanWholeFrame(benchmark::State& state) {
    const std::vector<std::uint32_t> frame = ballFrame(kPhoneWidth, kPhoneHeight, 70);
    const kinetrace::PanelRowScan scan({"100", "100", "100"});
    for (auto _ : state) {
        const kinetrace::ScanResult result = scan.scanWholeFrame(frame.data(), kPhoneWidth, kPhoneHeight);
        benchmark::DoNotOptimize(result);
    }
    state.SetItemsProcessed(state.iterations() * kPhoneWidth * kPhoneHeight);
}

BENCHMARK(BM_ScanWholeFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanWholeFrameColumnByColumn)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RowScanWholeFrame)->Unit(benchmark::kMillisecond);

} // namespace
