// Velocities and accelerations against motions whose derivatives are known exactly, on even and
// uneven time steps, with missing points; their uncertainties against exact formulas and a
// Monte-Carlo estimate.

#include "analysis/Kinematics.h"

#include "tests/analysis/Motion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using kinetrace::analysis::DerivativeOptions;
using kinetrace::analysis::Measured;
using kinetrace::analysis::PointSeries;
using kinetrace::testing::frameTimes;
using kinetrace::testing::sampled;

// A ball thrown upwards: y = 1.2 m + 3.1 m/s t - 4.905 m/s^2 t^2.
double thrown(double t) {
    return 1.2 + 3.1 * t - 4.905 * t * t;
}
double thrownVelocity(double t) {
    return 3.1 - 9.81 * t;
}

struct ExactCase {
    const char* name;
    bool uneven;
    int window;
    int missingEvery;
};

class ParabolaDerivatives : public testing::TestWithParam<ExactCase> {};

// Central differences and Savitzky-Golay both fit a parabola: on a parabola both are exact, on any
// steps, around any missing point. The end frames (no point on one side) have no derivative.
TEST_P(ParabolaDerivatives, AreExactWhereverBothSidesHaveAPoint) {
    const auto& c = GetParam();
    const PointSeries y = sampled(
        frameTimes(60, c.uneven), thrown, [](int) { return 0.002; }, nullptr, c.missingEvery);
    const DerivativeOptions options{c.window};
    const auto v = kinetrace::analysis::velocity(y, options);
    const auto a = kinetrace::analysis::acceleration(y, options);
    EXPECT_EQ(v.unit, "m/s");
    EXPECT_EQ(a.unit, "m/s^2");
    EXPECT_EQ(a.quantity, "ay");
    // Within reach: half the window each way, or any distance without smoothing.
    const auto pointWithinReach = [&](std::size_t i, int step) {
        const int reach = c.window == 0 ? 1000 : c.window / 2;
        for (int k = 1; k <= reach; ++k) {
            const auto j = static_cast<std::ptrdiff_t>(i) + step * k;
            if (j < 0 || j >= static_cast<std::ptrdiff_t>(y.points.size()))
                return false;
            if (y.points[static_cast<std::size_t>(j)])
                return true;
        }
        return false;
    };
    int present = 0;
    for (std::size_t i = 0; i < y.points.size(); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        ASSERT_EQ(v.points[i].has_value(), a.points[i].has_value());
        if (!y.points[i] || !pointWithinReach(i, -1) || !pointWithinReach(i, 1)) {
            EXPECT_FALSE(v.points[i]) << "a derivative where there is no point, or no point on one side";
            continue;
        }
        ASSERT_TRUE(v.points[i]);
        ++present;
        EXPECT_NEAR(v.points[i]->value, thrownVelocity(y.timeSeconds[i]), 1e-9);
        EXPECT_NEAR(a.points[i]->value, -9.81, 1e-7);
        EXPECT_GT(v.points[i]->sigma, 0);
    }
    EXPECT_GT(present, 40);
}

INSTANTIATE_TEST_SUITE_P(Kinematics, ParabolaDerivatives,
                         testing::Values(ExactCase{"EvenCentral", false, 0, 0},
                                         ExactCase{"UnevenCentral", true, 0, 0},
                                         ExactCase{"UnevenCentralMissing", true, 0, 7},
                                         ExactCase{"EvenSavitzkyGolay5", false, 5, 0},
                                         ExactCase{"UnevenSavitzkyGolay7", true, 7, 0},
                                         ExactCase{"UnevenSavitzkyGolay9Missing", true, 9, 4}),
                         [](const auto& info) { return std::string(info.param.name); });

// On even steps the smoothing is Savitzky and Golay's: their published 5-point quadratic
// coefficients, velocity (-2, -1, 0, 1, 2) / 10h and acceleration (2, -1, -2, -1, 2) / 7h^2, read off
// as the response to a single point of 1 m.
TEST(Kinematics, SavitzkyGolayOnEvenStepsHasTheTabulatedCoefficients) {
    const double h = 1.0 / 60;
    PointSeries impulse;
    impulse.timeSeconds = frameTimes(11, false);
    for (int n = 0; n < 11; ++n)
        impulse.points.push_back(Measured{n == 5 ? 1.0 : 0.0, 0.001});
    const auto v = kinetrace::analysis::velocity(impulse, {5});
    const auto a = kinetrace::analysis::acceleration(impulse, {5});
    const double velocityWeights[5] = {-2, -1, 0, 1, 2}, accelerationWeights[5] = {2, -1, -2, -1, 2};
    for (int k = -2; k <= 2; ++k) {
        // the point at frame 5 is at offset -k from frame 5 + k
        EXPECT_NEAR(v.points[5 + k]->value, velocityWeights[2 - k] / (10 * h), 1e-9) << k;
        EXPECT_NEAR(a.points[5 + k]->value, accelerationWeights[2 - k] / (7 * h * h), 1e-6) << k;
    }
}

// With equal sigma s on even steps h, the central difference (y+ - y-) / 2h has sigma s / (sqrt(2) h)
// and (y+ - 2 y0 + y-) / h^2 has sigma sqrt(6) s / h^2.
TEST(Kinematics, CentralDifferenceSigmaIsTheExactPropagation) {
    const double s = 0.003, h = 1.0 / 60;
    const PointSeries y = sampled(frameTimes(20, false), thrown, [&](int) { return s; });
    const auto v = kinetrace::analysis::velocity(y);
    const auto a = kinetrace::analysis::acceleration(y);
    EXPECT_NEAR(v.points[10]->sigma, s / (std::sqrt(2.0) * h), 1e-9);
    EXPECT_NEAR(a.points[10]->sigma, std::sqrt(6.0) * s / (h * h), 1e-6);
}

struct MonteCarloCase {
    const char* name;
    int window;
    double scaleRelativeSigma;
};

class DerivativeSigma : public testing::TestWithParam<MonteCarloCase> {};

// The propagated sigma against the scatter of the derivative over 4000 noisy copies of the same
// motion (uneven steps, a sigma that changes from point to point, the scale drawn with its own
// relative uncertainty): they agree within 5 % (the scatter's own standard error is about 1.1 %).
TEST_P(DerivativeSigma, MatchesTheScatterOfNoisyRuns) {
    const auto& c = GetParam();
    const auto times = frameTimes(50, true);
    const auto sigma = [](int n) { return 0.001 * (1 + n % 4); };
    std::mt19937_64 noise(1234);
    std::normal_distribution<double> gauss;
    const std::size_t frames[3] = {10, 30, 31}; // 30 and 31 either side of the 150 ms gap
    std::vector<double> sum(6, 0), sumSq(6, 0), propagated(6, 0);
    const int runs = 4000;
    for (int run = 0; run < runs; ++run) {
        const double scale = 1 + c.scaleRelativeSigma * gauss(noise);
        PointSeries y = sampled(
            times, [&](double t) { return scale * thrown(t); }, sigma, &noise);
        y.scaleRelativeSigma = c.scaleRelativeSigma;
        const auto v = kinetrace::analysis::velocity(y, {c.window});
        const auto a = kinetrace::analysis::acceleration(y, {c.window});
        for (int k = 0; k < 3; ++k) {
            for (int d = 0; d < 2; ++d) {
                const Measured& m = *(d == 0 ? v : a).points[frames[k]];
                sum[k * 2 + d] += m.value;
                sumSq[k * 2 + d] += m.value * m.value;
                propagated[k * 2 + d] += m.sigma / runs;
            }
        }
    }
    for (int j = 0; j < 6; ++j) {
        const double mean = sum[j] / runs;
        const double scatter = std::sqrt(sumSq[j] / runs - mean * mean);
        EXPECT_NEAR(propagated[j] / scatter, 1, 0.05)
            << (j % 2 ? "acceleration" : "velocity") << " at frame " << frames[j / 2] << ": propagated "
            << propagated[j] << ", scatter " << scatter;
    }
}

INSTANTIATE_TEST_SUITE_P(Kinematics, DerivativeSigma,
                         testing::Values(MonteCarloCase{"Central", 0, 0},
                                         MonteCarloCase{"SavitzkyGolay7", 7, 0},
                                         MonteCarloCase{"CentralWithScale", 0, 0.01},
                                         MonteCarloCase{"SavitzkyGolay5WithScale", 5, 0.02}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Kinematics, UnknownPointSigmasGiveAnUnknownSigmaNotZero) {
    const PointSeries y = sampled(frameTimes(10, false), thrown, [](int) { return NAN; });
    const auto v = kinetrace::analysis::velocity(y);
    ASSERT_TRUE(v.points[5]);
    EXPECT_NEAR(v.points[5]->value, thrownVelocity(y.timeSeconds[5]), 1e-9);
    EXPECT_TRUE(std::isnan(v.points[5]->sigma));
}

TEST(Kinematics, ASeriesWithoutPointsHasNoDerivatives) {
    PointSeries y;
    y.timeSeconds = frameTimes(8, false);
    y.points.resize(8);
    for (const auto& p : kinetrace::analysis::acceleration(y, {5}).points)
        EXPECT_FALSE(p);
}

struct BadInput {
    const char* name;
    PointSeries series;
    int window;
    const char* message;
};

class KinematicsBadInput : public testing::TestWithParam<BadInput> {};

TEST_P(KinematicsBadInput, IsAClearError) {
    const auto& c = GetParam();
    kinetrace::testing::expectAnalysisError(
        [&] { return kinetrace::analysis::velocity(c.series, {c.window}); },
        [](const auto& v) { return std::to_string(v.points.size()) + " frames"; }, c.message);
}

PointSeries evenSeries(int frames) {
    return sampled(frameTimes(frames, false), thrown, [](int) { return 0.001; });
}

PointSeries withTimes(std::vector<double> times) {
    PointSeries s = sampled(times, thrown, [](int) { return 0.001; });
    return s;
}

PointSeries withMoreTimesThanPoints() {
    PointSeries s = evenSeries(6);
    s.points.pop_back();
    return s;
}

INSTANTIATE_TEST_SUITE_P(
    Kinematics, KinematicsBadInput,
    testing::Values(BadInput{"EvenWindow", evenSeries(10), 4, "odd number of frames"},
                    BadInput{"WindowOfThree", evenSeries(10), 3, "5 or more"},
                    BadInput{"NegativeWindow", evenSeries(10), -5, "odd number of frames"},
                    BadInput{"AllTimesEqual", withTimes({1, 1, 1, 1}), 0,
                             "does not rise from frame 0 to frame 1"},
                    BadInput{"TimeGoingBack", withTimes({0, 0.1, 0.05, 0.2}), 0, "from frame 1 to frame 2"},
                    BadInput{"NoTime", withTimes({0, NAN, 0.2}), 0, "frame 1 has no time"},
                    BadInput{"MoreTimesThanPoints", withMoreTimesThanPoints(), 0, "6 times but 5 points"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
