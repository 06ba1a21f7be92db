// The accuracy of the analysis on clips the generator made from a known motion: each frame read
// with ClipReader, the object found with the colour scan, its time from the clip's own clock, and
// the fitted g and period compared with the generator's truth.

#include "analysis/Fits.h"
#include "measure/ColourScan.h"
#include "media/ClipReader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>

namespace {

using kinetrace::analysis::FitModel;
using kinetrace::analysis::Measured;
using kinetrace::analysis::PointSeries;

// The number after `key` on the truth file's comment line that starts with it.
double truthValue(const std::string& truthFile, const std::string& key) {
    std::ifstream in(truthFile);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(key, 0) == 0)
            return std::stod(line.substr(key.size()));
    ADD_FAILURE() << truthFile << " has no line starting with '" << key << "'";
    return NAN;
}

// x and y of the selected pixels' mean centre in frame pixels (the centre of pixel (i, j) at
// (i, j), y downwards), frame by frame; a frame without a selected pixel has no point. No sigmas:
// the fit takes its sigmas from the scatter.
struct Track {
    PointSeries x, y;
};

Track track(const std::string& clip, const kinetrace::ThresholdTexts& thresholds) {
    kinetrace::ClipReader reader(clip);
    const kinetrace::PanelRowScan scan(thresholds);
    Track out;
    out.x.quantity = "x";
    out.y.quantity = "y";
    out.x.unit = out.y.unit = "px";
    for (int n = 0; n < reader.length(); ++n) {
        const kinetrace::RgbFrame& frame = reader.frameAt(n);
        const auto found = scan.scan(frame.pixels.data(), frame.width, frame.height);
        out.x.timeSeconds.push_back(reader.frameTime(n));
        out.y.timeSeconds.push_back(reader.frameTime(n));
        if (found.count == 0) {
            out.x.points.emplace_back();
            out.y.points.emplace_back();
            continue;
        }
        const double count = static_cast<double>(found.count);
        out.x.points.push_back(Measured{found.sumX / count - 1, NAN});
        out.y.points.push_back(Measured{found.sumY / count - 1, NAN});
    }
    return out;
}

// The ball in free fall at 60 frames a second, H.264 with sensor noise: the parabola fitted to its
// height in metres (upwards, by the truth's pixels per metre) gives g within 0.5 % of the truth,
// and the truth lies within 2 sigma of it.
TEST(Accuracy, FreeFallGivesTheTrueGWithinItsSigma) {
    const std::string dir = KINETRACE_TEST_CLIPS;
    const double trueG = truthValue(dir + "/freefall-truth.txt", "# True g: ");
    const double pixelsPerMetre = truthValue(dir + "/freefall-truth.txt", "# Pixels per metre: ");
    Track ball = track(dir + "/freefall.mp4", {"128", "128", "100"});
    PointSeries height = ball.y;
    height.unit = "m";
    for (auto& p : height.points) {
        ASSERT_TRUE(p) << "the ball is in every frame";
        p->value = -p->value / pixelsPerMetre;
    }
    const auto fit = kinetrace::analysis::fitSeries(height, FitModel::Parabola);
    const auto& g = fit.parameter("g");
    std::printf("free fall: g = %.4f +- %.4f m/s^2 (truth %.2f), error %.3f %% = %.2f sigma, %d points, "
                "residual standard deviation %.3f px\n",
                g.value, g.sigma, trueG, 100 * (g.value - trueG) / trueG, (g.value - trueG) / g.sigma,
                fit.pointsUsed, std::sqrt(fit.reducedChiSquared) * pixelsPerMetre);
    RecordProperty("g_m_per_s2", std::to_string(g.value));
    RecordProperty("g_sigma_m_per_s2", std::to_string(g.sigma));
    EXPECT_EQ(g.unit, "m/s^2");
    EXPECT_LT(std::abs(g.value - trueG) / trueG, 0.005);
    EXPECT_LT(std::abs(g.value - trueG), 2 * g.sigma);
}

// The sample pendulum (25 degrees, 25 frames a second, MJPEG): the sine fitted to the bob's x over
// the whole clip has the pendulum's true period within 0.2 %, the large-amplitude period, 1.2 %
// longer than 2 pi sqrt(L / g).
TEST(Accuracy, PendulumSineFitGivesTheTruePeriod) {
    const std::string dir = KINETRACE_SAMPLE_DIR;
    const double truePeriod = truthValue(dir + "/ingaora-truth.txt", "# True period: ");
    const Track bob = track(dir + "/ingaora.avi", {"100", "100", "100"});
    const auto fit = kinetrace::analysis::fitSeries(bob.x, FitModel::Sine);
    const auto& period = fit.parameter("period");
    std::printf("pendulum: period = %.5f +- %.5f s (truth %.5f s), error %.3f %% = %.2f sigma, amplitude "
                "%.2f +- %.2f px, "
                "%d points\n",
                period.value, period.sigma, truePeriod, 100 * (period.value - truePeriod) / truePeriod,
                (period.value - truePeriod) / period.sigma, fit.parameter("amplitude").value,
                fit.parameter("amplitude").sigma, fit.pointsUsed);
    RecordProperty("period_s", std::to_string(period.value));
    EXPECT_EQ(fit.pointsUsed, 250);
    EXPECT_LT(std::abs(period.value - truePeriod) / truePeriod, 0.002);
}

} // namespace
