// Fits of generated motion with noise: the fitted parameters scatter about the truth as their
// sigmas say (a pull test over many seeds), in the model's terms and in physical ones (g, period,
// amplitude); missing points are skipped; degenerate input is a clear error.

#include "analysis/Fits.h"

#include "tests/analysis/Motion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <numbers>
#include <string>
#include <vector>

namespace {

using kinetrace::analysis::FitModel;
using kinetrace::analysis::FitRange;
using kinetrace::analysis::PointSeries;
using kinetrace::testing::frameTimes;
using kinetrace::testing::sampled;

constexpr double twoPi = 2 * std::numbers::pi;

struct PullCase {
    const char* name;
    FitModel model;
    bool uneven;
    // Every how many frames one has no point; 0 leaves none out.
    int missingEvery;
    bool sigmasKnown; // otherwise every point has an unknown sigma and the scatter decides
    int frames;
    // Holds the names that motion() reads as well as the quantities derived from them. Each entry
    // is looked up in the fit and checked, so a name here must be one the fit reports.
    std::map<std::string, double> truth; // parameters and derived quantities
};

// The generated motion of each model, with its truth; t0 is the first frame's time.
double motion(const PullCase& c, double t, double t0) {
    // A missing name makes at() throw, so a case with an incomplete truth can't quietly run with a
    // zero.
    const auto& p = c.truth;
    switch (c.model) {
    case FitModel::Line:
        return p.at("b") * t + p.at("c");
    case FitModel::Parabola:
        return (p.at("a") * t + p.at("b")) * t + p.at("c");
    case FitModel::Sine:
        // The phase counts from the first frame, so phi is the phase at t0. The line and the
        // parabola use the time t itself.
        return p.at("A") * std::sin(twoPi * (t - t0) / p.at("T") + p.at("phi")) + p.at("c");
    case FitModel::DampedSine:
        return p.at("A") * std::exp(-p.at("gamma") * (t - t0)) *
                   std::sin(twoPi * (t - t0) / p.at("T") + p.at("phi")) +
               p.at("c");
    case FitModel::Pendulum: // tested against the exact swing in PendulumTest.cpp
    case FitModel::DampedPendulum:
    case FitModel::Formula: // tested in FormulaTest.cpp
        break;
    }
    return NAN;
}

// Empty, since the fixture only carries the parameter.
class FitPulls : public testing::TestWithParam<PullCase> {};

// Over 300 seeds about 68 % of the fits lie within one sigma of the truth, for every parameter: a
// check that value and sigma belong together, not a ratio to hit (0.60 to 0.76 is three binomial
// standard deviations either side).
TEST_P(FitPulls, AboutTwoThirdsOfTheFitsLieWithinOneSigmaOfTheTruth) {
    const auto& c = GetParam();
    const auto times = frameTimes(c.frames, c.uneven);
    const int seeds = 300;
    std::map<std::string, int> within;
    std::map<std::string, double> worstPull;
    for (int seed = 0; seed < seeds; ++seed) {
        // Every seed gets its own generator with a fixed start (17, 7936, ...), so a failure
        // repeats on the next run.
        std::mt19937_64 noise(static_cast<std::uint64_t>(seed) * 7919 + 17);
        // The sigmas cycle through 0.002, 0.004 and 0.006 from frame to frame. Being unequal, they
        // make a fit that ignores the weights differ from one that uses them.
        PointSeries series = sampled(
            times, [&](double t) { return motion(c, t, times.front()); },
            [](int n) { return 0.002 * (1 + n % 3); }, &noise, c.missingEvery);
        series.quantity = "y";
        // The noise has been drawn by now; only the knowledge of its size is removed. The fit then
        // has to estimate the sigmas from the scatter, and it must report that as sigmasScaled and
        // not as weighted.
        if (!c.sigmasKnown) {
            for (auto& p : series.points)
                if (p)
                    p->sigma = NAN;
        }
        const auto fit = kinetrace::analysis::fitSeries(series, c.model);
        ASSERT_EQ(fit.weighted, c.sigmasKnown);
        if (!c.sigmasKnown) {
            ASSERT_TRUE(fit.sigmasScaled);
        }
        for (const auto& [name, truth] : c.truth) {
            const auto& p = fit.parameter(name);
            // Must come before the division: a sigma of zero would give an infinite or undefined
            // pull. NaN fails this comparison as well.
            ASSERT_GT(p.sigma, 0) << name;
            // The pull is the error in units of the fit's own sigma: a g of 9.83 with sigma 0.04
            // against 9.81 gives 0.5 and counts as within. The comparison adds 1 or 0, and a
            // name's first use starts its count at 0.
            const double pull = (p.value - truth) / p.sigma;
            within[name] += std::abs(pull) < 1;
            worstPull[name] = std::max(worstPull[name], std::abs(pull));
        }
    }
    for (const auto& [name, count] : within) {
        // The limits mean 180 to 228 of the 300 fits. Too low a fraction says the sigmas are too
        // small, too high a one that they are too large.
        const double fraction = double(count) / seeds;
        EXPECT_GE(fraction, 0.60) << name;
        EXPECT_LE(fraction, 0.76) << name;
        // The fraction would hardly notice one fit that settled on a wrong solution; the worst
        // pull does.
        EXPECT_LT(worstPull[name], 5) << name;
    }
}

// The slope b is also reported as the velocity v, so both names carry the same truth.
const std::map<std::string, double> lineTruth = {{"b", 1.4}, {"c", 0.35}, {"v", 1.4}};
// The derived values follow from a: the acceleration is 2a = -9.81, and g is its opposite, 9.81.
const std::map<std::string, double> parabolaTruth = {
    {"a", -4.905}, {"b", 3.1}, {"c", 1.2}, {"acceleration", -9.81}, {"g", 9.81}};
const std::map<std::string, double> sineTruth = {{"A", 0.1},  {"T", 1.42},      {"phi", 0.6},
                                                 {"c", 0.02}, {"period", 1.42}, {"amplitude", 0.1}};
const std::map<std::string, double> dampedTruth = {{"A", 0.1},    {"gamma", 0.3}, {"T", 1.42},
                                                   {"phi", -2.4}, {"c", 0.02},    {"period", 1.42}};

// The cases vary the frame spacing, missing points and knowledge of the sigmas for each model.
// LineUnevenUnknownSigmas, for instance, drops every fifth of 40 frames and fits the remaining 32.
// The last argument makes the case's name part of the test's name, so names must be unique and
// contain only characters GoogleTest accepts.
INSTANTIATE_TEST_SUITE_P(
    Fit, FitPulls,
    testing::Values(
        PullCase{"LineEven", FitModel::Line, false, 0, true, 40, lineTruth},
        PullCase{"LineUnevenUnknownSigmas", FitModel::Line, true, 5, false, 40, lineTruth},
        PullCase{"ParabolaEven", FitModel::Parabola, false, 0, true, 40, parabolaTruth},
        PullCase{"ParabolaUnevenMissing", FitModel::Parabola, true, 6, true, 30, parabolaTruth},
        PullCase{"ParabolaUnknownSigmas", FitModel::Parabola, false, 0, false, 40, parabolaTruth},
        PullCase{"SineEven", FitModel::Sine, false, 0, true, 200, sineTruth},
        PullCase{"SineUnevenMissingUnknownSigmas", FitModel::Sine, true, 9, false, 100, sineTruth},
        PullCase{"DampedSineEven", FitModel::DampedSine, false, 0, true, 300, dampedTruth},
        PullCase{"DampedSineUnevenMissing", FitModel::DampedSine, true, 7, true, 150, dampedTruth}),
    [](const auto& info) { return std::string(info.param.name); });

// A noisy parabola with g = 9.81 and a sigma of 0.003 at every point. The generator restarts from
// the same seed on each call, so equal arguments give the same series.
PointSeries thrownBall(int frames, int missingEvery = 0) {
    std::mt19937_64 noise(5);
    return sampled(
        frameTimes(frames, false), [](double t) { return 1.2 + 3.1 * t - 4.905 * t * t; },
        [](int) { return 0.003; }, &noise, missingEvery);
}

TEST(Fit, SkipsMissingPointsAndLeavesTheirResidualsMissing) {
    const PointSeries y = thrownBall(50, 4);
    // Both ends of the range belong to it: 10 to 29 is 20 frames.
    const auto fit = kinetrace::analysis::fitSeries(y, FitModel::Parabola, FitRange{10, 29});
    EXPECT_EQ(fit.firstIndex, 10u);
    EXPECT_EQ(fit.lastIndex, 29u);
    EXPECT_EQ(fit.pointsUsed, 15); // 20 frames, 5 of them (11, 15, ..., 27) without a point
    // 15 points less the 3 parameters of the parabola.
    EXPECT_EQ(fit.degreesOfFreedom, 12);
    ASSERT_EQ(fit.residuals.size(), 20u);
    double chiSquared = 0;
    // Residuals count from the start of the range, so residual k belongs to frame 10 + k. A frame
    // without a point keeps an empty place, which holds this alignment.
    for (std::size_t k = 0; k < 20; ++k) {
        EXPECT_EQ(fit.residuals[k].has_value(), y.points[10 + k].has_value()) << k;
        if (fit.residuals[k])
            chiSquared += std::pow(*fit.residuals[k] / 0.003, 2);
    }
    // Summing the residuals over the known sigma of 0.003 must reproduce the fit's own figure,
    // which shows that the residuals are in the data's unit and not already divided by sigma.
    EXPECT_NEAR(fit.chiSquared, chiSquared, 1e-9 * chiSquared);
    EXPECT_NEAR(fit.reducedChiSquared, chiSquared / 12, 1e-9 * chiSquared);
    EXPECT_EQ(fit.parameter("g").unit, "m/s^2");
    EXPECT_NE(fit.method.find("QR"), std::string::npos);
}

// g is proportional to the scale: its relative uncertainty adds in quadrature, |g| times it.
TEST(Fit, TheScalesUncertaintyAddsToLengthsNotToPeriods) {
    PointSeries y = thrownBall(40);
    const auto without = kinetrace::analysis::fitSeries(y, FitModel::Parabola);
    // The points stay the same and only the scale's uncertainty changes, so the fitted value must
    // be identical and just its sigma may grow. Here 1 % of about 9.81 adds roughly 0.098 in
    // quadrature.
    y.scaleRelativeSigma = 0.01;
    const auto with = kinetrace::analysis::fitSeries(y, FitModel::Parabola);
    const auto& g0 = without.parameter("g");
    EXPECT_DOUBLE_EQ(with.parameter("g").value, g0.value);
    EXPECT_NEAR(with.parameter("g").sigma, std::hypot(g0.sigma, 0.01 * g0.value), 1e-12);

    std::mt19937_64 noise(9);
    PointSeries x = sampled(
        frameTimes(120, false), [](double t) { return 0.1 * std::sin(twoPi * t / 0.9); },
        [](int) { return 0.002; }, &noise);
    const auto sine = kinetrace::analysis::fitSeries(x, FitModel::Sine);
    x.scaleRelativeSigma = 0.05;
    const auto scaled = kinetrace::analysis::fitSeries(x, FitModel::Sine);
    // A period is a time and doesn't depend on the length scale. The amplitude does: 5 % of 0.1
    // adds 0.005, against a sigma of about 0.002 * sqrt(2 / 120) = 0.00026 from the noise alone,
    // so doubling is a loose limit.
    EXPECT_DOUBLE_EQ(scaled.parameter("period").sigma, sine.parameter("period").sigma);
    EXPECT_GT(scaled.parameter("amplitude").sigma, 2 * sine.parameter("amplitude").sigma);
}

struct BadFit {
    const char* name;
    PointSeries series;
    FitModel model;
    FitRange range;
    const char* message;
};

class FitBadInput : public testing::TestWithParam<BadFit> {};

TEST_P(FitBadInput, IsAClearErrorNotANumber) {
    const auto& c = GetParam();
    // The fit is passed as a callback, so it runs inside the helper. The second callback turns a
    // fit into text through its first parameter.
    kinetrace::testing::expectAnalysisError(
        [&] { return kinetrace::analysis::fitSeries(c.series, c.model, c.range); },
        [](const auto& fit) { return std::to_string(fit.parameters.front().value); }, c.message);
}

// There are still enough points for the model, so the count isn't what fails: at a single time,
// different parameters give the same curve value and can't be told apart.
PointSeries atOneTime(int frames) {
    PointSeries s = thrownBall(frames);
    for (auto& t : s.timeSeconds)
        t = 0.5;
    return s;
}

// The frames and their times remain and only the points go. This differs from an empty
// PointSeries, which has no frames at all and gets another message.
PointSeries withoutPoints(int frames) {
    PointSeries s = thrownBall(frames);
    for (auto& p : s.points)
        p.reset();
    return s;
}

// With an amplitude of zero, period and phase have no effect on the curve, so no data of this kind
// can determine them, however many frames there are.
PointSeries flat(int frames) {
    return sampled(
        frameTimes(frames, false), [](double) { return 0.25; }, [](int) { return 0.001; });
}

// Counts sit right at the limits. Three points fix a parabola exactly and leave no scatter to
// judge; frames 2 to 5 give a sine as many points as it has parameters. Ten frames end at index 9,
// so an end of 10 is the first one outside, and the range 6 to 5 is reversed by a single frame.
INSTANTIATE_TEST_SUITE_P(
    Fit, FitBadInput,
    testing::Values(
        BadFit{"ParabolaOfThreePoints", thrownBall(3), FitModel::Parabola, {}, "needs more than 3 points"},
        BadFit{"SineOfFourPoints", thrownBall(10), FitModel::Sine, {2, 5}, "frames 2 to 5 have 4"},
        BadFit{"LineAllAtOneTime", atOneTime(10), FitModel::Line, {}, "do not determine all 2 parameters"},
        BadFit{"ParabolaAllAtOneTime", atOneTime(10), FitModel::Parabola, {}, "do not determine all 3"},
        BadFit{"SineAllAtOneTime", atOneTime(10), FitModel::Sine, {}, "points at different times"},
        BadFit{"RangePastTheEnd",
               thrownBall(10),
               FitModel::Line,
               {0, 10},
               "ends at frame 10 but the series has frames 0 to 9"},
        BadFit{"RangeReversed",
               thrownBall(10),
               FitModel::Line,
               {6, 5},
               "starts at frame 6, after its end at frame 5"},
        BadFit{"NoPointInRange", withoutPoints(10), FitModel::Line, {}, "have 0"},
        BadFit{"EmptySeries", PointSeries{}, FitModel::Parabola, {}, "no frames"},
        BadFit{"SineOfAStillObject", flat(60), FitModel::Sine, {}, "do not determine all 4"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Fit, ModelNamesAreTheCommandLinesWords) {
    // Name and model must convert back and forth without loss for these four models. An unknown
    // word gives an empty result, not some default model.
    for (const auto model : {FitModel::Line, FitModel::Parabola, FitModel::Sine, FitModel::DampedSine})
        EXPECT_EQ(kinetrace::analysis::fitModelFromName(kinetrace::analysis::fitModelName(model)), model);
    EXPECT_EQ(kinetrace::analysis::fitModelName(FitModel::DampedSine), "damped");
    EXPECT_FALSE(kinetrace::analysis::fitModelFromName("cubic"));
}

} // namespace
