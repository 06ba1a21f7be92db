#pragma once

#include "analysis/Series.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace kinetrace::testing {

// Frame times on a camera's clock: even steps of 1/60 s, or the uneven steps of a phone's variable
// rate (about 30 frames a second, steps of 30, 36 and 34 ms in turn, and a dropped-frame gap of
// 150 ms after frame 29).
inline std::vector<double> frameTimes(int frames, bool uneven) {
    std::vector<double> t;
    double now = 0.1;
    for (int n = 0; n < frames; ++n) {
        t.push_back(now);
        static constexpr double steps[3] = {0.030, 0.036, 0.034};
        now += !uneven ? 1.0 / 60 : n == 29 ? 0.150 : steps[n % 3];
    }
    return t;
}

// A series of y(t) at the given times, each point with standard uncertainty sigma(n) and, when a
// generator is given, Gaussian noise of that sigma; every `missingEvery`-th frame (n % k == k - 1)
// has no point.
inline analysis::PointSeries sampled(const std::vector<double>& times, const std::function<double(double)>& y,
                                     const std::function<double(int)>& sigma,
                                     std::mt19937_64* noise = nullptr, int missingEvery = 0) {
    analysis::PointSeries series;
    series.timeSeconds = times;
    std::normal_distribution<double> gauss;
    for (int n = 0; n < static_cast<int>(times.size()); ++n) {
        if (missingEvery > 0 && n % missingEvery == missingEvery - 1) {
            series.points.emplace_back();
            continue;
        }
        const double s = sigma(n);
        const double value = y(times[static_cast<std::size_t>(n)]) + (noise ? s * gauss(*noise) : 0);
        series.points.push_back(analysis::Measured{value, s});
    }
    return series;
}

// Runs `analyse` and expects an AnalysisError whose message contains `message`; a result instead
// of the error fails with what `analyse` returned, described by `describe`.
template <typename Analyse, typename Describe>
void expectAnalysisError(Analyse&& analyse, Describe&& describe, const std::string& message) {
    try {
        const auto result = analyse();
        ADD_FAILURE() << "no error; the result: " << describe(result);
    } catch (const analysis::AnalysisError& e) {
        EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
    }
}

} // namespace kinetrace::testing
