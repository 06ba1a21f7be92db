// Angles about a pivot and the exact pendulum: the angle's sigma against a Monte Carlo of its
// points, full turns unwrapped, missing frames kept missing; the pendulum fit of an exact swing
// (integrated here with a fine classical Runge-Kutta of fixed step, apart from the program's own)
// recovers the period, the amplitude and g, and the period agrees with 4 sqrt(L/g) K(sin(theta0/2)).

#include "analysis/Pendulum.h"
#include "analysis/Angles.h"
#include "analysis/Fits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

namespace {

using namespace kinetrace::analysis;

constexpr double pi = std::numbers::pi;
constexpr double degree = pi / 180;

// theta'' = -w0^2 sin(theta) - 2 gamma theta' from theta0 at rest at t = 0, at t = n / fps, by the
// classical fourth-order Runge-Kutta with 400 steps a frame.
std::vector<double> exactSwing(double theta0, double w0, double gamma, int fps, int frames) {
    std::vector<double> out;
    double theta = theta0, omega = 0;
    const int sub = 400;
    const double h = 1.0 / fps / sub;
    const auto accel = [&](double th, double om) { return -w0 * w0 * std::sin(th) - 2 * gamma * om; };
    for (int n = 0; n < frames; ++n) {
        out.push_back(theta);
        for (int k = 0; k < sub; ++k) {
            const double k1t = omega, k1o = accel(theta, omega);
            const double k2t = omega + h / 2 * k1o, k2o = accel(theta + h / 2 * k1t, omega + h / 2 * k1o);
            const double k3t = omega + h / 2 * k2o, k3o = accel(theta + h / 2 * k2t, omega + h / 2 * k2o);
            const double k4t = omega + h * k3o, k4o = accel(theta + h * k3t, omega + h * k3o);
            theta += h / 6 * (k1t + 2 * k2t + 2 * k3t + k4t);
            omega += h / 6 * (k1o + 2 * k2o + 2 * k3o + k4o);
        }
    }
    return out;
}

struct SwingCase {
    const char* name;
    double amplitudeDegrees;
    double gamma; // 1/s; the damped pendulum is fitted when it is not 0
    double noise; // rad, each point's sigma (with Gaussian noise of it unless exact)
    bool exact;   // no noise added: the fit must give the truth to the integration's precision
    int missingEvery;
};

class PendulumSwing : public testing::TestWithParam<SwingCase> {};

TEST_P(PendulumSwing, FitRecoversPeriodAmplitudeAndG) {
    const SwingCase& c = GetParam();
    const double length = 0.8, g = 9.81, w0 = std::sqrt(g / length);
    const double theta0 = c.amplitudeDegrees * degree;
    const int fps = 120, frames = 500; // about 2.3 periods at 40 degrees
    const std::vector<double> swing = exactSwing(theta0, w0, c.gamma, fps, frames);
    PointSeries angle;
    angle.quantity = "theta";
    angle.unit = "rad";
    std::mt19937_64 random(7);
    std::normal_distribution<double> gauss;
    for (int n = 0; n < frames; ++n) {
        angle.timeSeconds.push_back(double(n) / fps);
        if (c.missingEvery > 0 && n % c.missingEvery == c.missingEvery - 1)
            angle.points.emplace_back();
        else
            angle.points.push_back(
                Measured{swing[std::size_t(n)] + (c.exact ? 0 : c.noise * gauss(random)), c.noise});
    }
    const FitModel model = c.gamma > 0 ? FitModel::DampedPendulum : FitModel::Pendulum;
    const FitResult fit = fitSeries(angle, model);
    const double truePeriod = 4 * std::comp_ellint_1(std::sin(theta0 / 2)) / w0;
    const auto& T = fit.parameter("T");
    const auto& amplitude = fit.parameter("theta0");
    const std::vector<FitParameter> gravity = pendulumGravity(fit, length);
    const FitParameter& gExact = gravity[0];
    const FitParameter& gSmall = gravity[1];
    ASSERT_EQ(gExact.name, "g");
    ASSERT_EQ(gSmall.name, "g_small");
    if (c.exact) {
        EXPECT_NEAR(T.value, truePeriod, 1e-8 * truePeriod);
        EXPECT_NEAR(amplitude.value, theta0, 1e-8);
        EXPECT_NEAR(gExact.value, g, 1e-7 * g);
    } else {
        EXPECT_NEAR(T.value, truePeriod, 3 * T.sigma);
        EXPECT_NEAR(amplitude.value, theta0, 3 * amplitude.sigma);
        EXPECT_NEAR(gExact.value, g, 3 * gExact.sigma);
        EXPECT_LT(gExact.sigma, 0.003 * g);
        EXPECT_LT(fit.reducedChiSquared, 1.5);
    }
    if (c.gamma > 0) {
        EXPECT_NEAR(fit.parameter("gamma").value, c.gamma, c.exact ? 1e-7 : 3 * fit.parameter("gamma").sigma);
    }
    // The small-angle formula puts g low by the square of the period's lengthening.
    const double factor = periodFactor(amplitude.value);
    EXPECT_NEAR(gSmall.value / gExact.value, 1 / (factor * factor), 1e-6);
    EXPECT_NEAR(fit.parameter("T_small").value, 2 * pi / w0, c.exact ? 1e-7 : 4 * T.sigma);
    EXPECT_NEAR(fit.parameter("amplitude").value, c.amplitudeDegrees,
                c.exact ? 1e-6 : 3 * amplitude.sigma / degree);
}

INSTANTIATE_TEST_SUITE_P(Cases, PendulumSwing,
                         testing::Values(SwingCase{"FortyDegreesExact", 40, 0, 1e-6, true, 0},
                                         SwingCase{"FortyDegreesNoisy", 40, 0, 2e-3, false, 0},
                                         SwingCase{"HundredFiftyDegreesMissingFrames", 150, 0, 2e-3, false,
                                                   7},
                                         SwingCase{"DampedThirtyDegreesExact", 30, 0.08, 1e-6, true, 0},
                                         SwingCase{"DampedThirtyDegreesNoisy", 30, 0.08, 2e-3, false, 5}),
                         [](const auto& info) { return std::string(info.param.name); });

// The period at 40 degrees is about 3 % longer than the small-angle one: g by the small-angle
// formula about 6 % low.
TEST(Pendulum, PeriodLengtheningAtFortyDegrees) {
    EXPECT_NEAR(periodFactor(40 * degree), 1.0313, 1e-4);
    EXPECT_DOUBLE_EQ(periodFactor(0), 1);
}

struct AngleSigmaCase {
    const char* name;
    AngleFrom from;
    bool movingPivot;
};

class AngleSigma : public testing::TestWithParam<AngleSigmaCase> {};

// The propagated sigma against the scatter of the angle of points drawn with the points' sigmas.
TEST_P(AngleSigma, MatchesMonteCarlo) {
    const AngleSigmaCase& c = GetParam();
    const Measured bx{0.31, 0.012}, by{-0.52, 0.021}, px{0.02, 0.006}, py{0.05, 0.004};
    const int draws = 40000;
    std::mt19937_64 random(11);
    std::normal_distribution<double> gauss;
    PointSeries x, y, pivotX, pivotY;
    for (int n = 0; n < draws; ++n) {
        for (PointSeries* s : {&x, &y, &pivotX, &pivotY})
            s->timeSeconds.push_back(n * 0.01);
        x.points.push_back(Measured{bx.value + bx.sigma * gauss(random), bx.sigma});
        y.points.push_back(Measured{by.value + by.sigma * gauss(random), by.sigma});
        pivotX.points.push_back(
            Measured{px.value + (c.movingPivot ? px.sigma * gauss(random) : 0), px.sigma});
        pivotY.points.push_back(
            Measured{py.value + (c.movingPivot ? py.sigma * gauss(random) : 0), py.sigma});
    }
    Pivot pivot{px, py};
    if (c.movingPivot) {
        pivot.movingX = &pivotX;
        pivot.movingY = &pivotY;
    } else {
        pivot.x.sigma = pivot.y.sigma = 0;
    }
    const PointSeries angle = angleAbout(x, y, pivot, c.from);
    double sum = 0, sum2 = 0;
    for (const auto& p : angle.points) {
        sum += p->value;
        sum2 += p->value * p->value;
    }
    const double mean = sum / draws, scatter = std::sqrt(sum2 / draws - mean * mean);
    const double dx = bx.value - px.value, dy = by.value - py.value;
    const double atTrue = c.from == AngleFrom::downwardVertical ? std::atan2(dx, -dy) : std::atan2(dy, dx);
    const Measured& first = *angle.points.front();
    // The sigma at the true point (each draw's differs a little with its own dx, dy).
    const PointSeries one =
        angleAbout(PointSeries{"x", "m", {0}, {bx}}, PointSeries{"y", "m", {0}, {by}},
                   c.movingPivot ? Pivot{px, py} : Pivot{{px.value, 0}, {py.value, 0}}, c.from);
    EXPECT_NEAR(one.points[0]->sigma, scatter, 0.03 * scatter) << first.sigma;
    EXPECT_NEAR(mean, atTrue, 4 * scatter / std::sqrt(double(draws)) + 1e-4);
    EXPECT_EQ(angle.unit, "rad");
}

INSTANTIATE_TEST_SUITE_P(Cases, AngleSigma,
                         testing::Values(AngleSigmaCase{"FromVerticalFixedPivot", AngleFrom::downwardVertical,
                                                        false},
                                         AngleSigmaCase{"FromPlusXMovingPivot", AngleFrom::plusX, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A point going round the pivot four times, anticlockwise at 2.5 rad/s, every fifth frame without a
// point and one frame on the pivot: the angle counts the turns, and the missing frames stay missing.
TEST(Angle, UnwrapsFullTurnsAndKeepsMissingFrames) {
    const double rate = 2.5, radius = 0.4, start = 0.3;
    PointSeries x{"x", "m", {}, {}}, y{"y", "m", {}, {}};
    const int frames = 4 * 2 * 30 * 4; // 4 turns at 30 frames a second take about 10 s
    for (int n = 0; n < frames; ++n) {
        const double t = n / 30.0;
        x.timeSeconds.push_back(t);
        y.timeSeconds.push_back(t);
        const bool missing = n % 5 == 4;
        const bool onPivot = n == 101;
        const double a = start + rate * t;
        x.points.push_back(
            missing ? std::nullopt
                    : std::optional<Measured>(Measured{onPivot ? 1.0 : 1.0 + radius * std::cos(a), 0.001}));
        y.points.push_back(
            missing ? std::nullopt
                    : std::optional<Measured>(Measured{onPivot ? 2.0 : 2.0 + radius * std::sin(a), 0.001}));
    }
    const PointSeries angle = angleAbout(x, y, Pivot{{1.0, 0}, {2.0, 0}}, AngleFrom::plusX);
    const DerivativeSeries omega = angularVelocity(angle);
    const DerivativeSeries alpha = angularAcceleration(angle);
    EXPECT_EQ(omega.unit, "rad/s");
    EXPECT_EQ(alpha.unit, "rad/s^2");
    for (int n = 0; n < frames; ++n) {
        const auto i = std::size_t(n);
        if (n % 5 == 4 || n == 101) {
            EXPECT_FALSE(angle.points[i]) << n;
            EXPECT_FALSE(omega.points[i]) << n;
            continue;
        }
        ASSERT_TRUE(angle.points[i]) << n;
        EXPECT_NEAR(angle.points[i]->value, start + rate * angle.timeSeconds[i], 1e-9) << n;
        EXPECT_NEAR(angle.points[i]->sigma, 0.001 / radius, 1e-9) << n;
        if (omega.points[i]) {
            EXPECT_NEAR(omega.points[i]->value, rate, 1e-8) << n;
        }
        if (alpha.points[i]) {
            EXPECT_NEAR(alpha.points[i]->value, 0, 1e-6) << n;
        }
    }
    EXPECT_GT(angle.points[std::size_t(frames - 2)]->value, 8 * pi);
    // From the downward vertical: the point straight below is 0, to the right +pi/2.
    const PointSeries below =
        angleAbout(PointSeries{"x", "m", {0, 1}, {Measured{0, 0}, Measured{1, 0}}},
                   PointSeries{"y", "m", {0, 1}, {Measured{-1, 0}, Measured{0, 0}}}, Pivot{{0, 0}, {0, 0}});
    EXPECT_NEAR(below.points[0]->value, 0, 1e-15);
    EXPECT_NEAR(below.points[1]->value, pi / 2, 1e-15);
}

TEST(Pendulum, NeedsAnglesAndAPositiveLength) {
    PointSeries metres{"y",
                       "m",
                       {0, 1, 2, 3, 4},
                       {Measured{0, 1}, Measured{1, 1}, Measured{0, 1}, Measured{1, 1}, Measured{0, 1}}};
    EXPECT_THROW(fitSeries(metres, FitModel::Pendulum), AnalysisError);
    FitResult line;
    EXPECT_THROW(pendulumGravity(line, 0.8), AnalysisError);
}

} // namespace
