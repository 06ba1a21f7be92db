/*
 * Computes a pendulum's angle with its derivatives by the fit's parameters, and turns a fitted
 * period into g. pendulumAt maps times to a dimensionless u counted from the turning point, so one
 * start state serves both directions; integrate walks outward from u = 0, and take turns each
 * state back into derivatives by the chain rule. pendulumModel wraps this for fitNonlinear, its
 * value and gradient sharing one cached set of points. pendulumGravity works from a finished fit
 * and needs the elliptic integral but no integration.
 */
#include "analysis/Pendulum.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <numbers>
#include <numeric>

namespace kinetrace::analysis {

namespace {

constexpr double pi = std::numbers::pi;

// The swing in its own time u = w0 (t - t_turn): Theta(u), its slope, and its derivatives by the
// amplitude (s) and by zeta = gamma / w0 (q), each with its slope.
using State = std::array<double, 6>;

// The entries are three pairs of value and slope. Differentiating the angle's equation puts
// cos(Theta) in front of both derivatives; the extra -2 Theta' stands in the last entry alone,
// because zeta appears explicitly in the damping term 2 zeta Theta'.
State slope(const State& y, double zeta) {
    const double c = std::cos(y[0]);
    return {y[1], -std::sin(y[0]) - 2 * zeta * y[1],     y[3], -c * y[2] - 2 * zeta * y[3],
            y[5], -c * y[4] - 2 * zeta * y[5] - 2 * y[1]};
}

// One Dormand-Prince step of size h from y: the fifth-order result and the difference to the
// fourth-order one.
void dormandPrince(const State& y, double h, double zeta, State& next, State& error) {
    static constexpr double a[6][5] = {
        {1.0 / 5},
        {3.0 / 40, 9.0 / 40},
        {44.0 / 45, -56.0 / 15, 32.0 / 9},
        {19372.0 / 6561, -25360.0 / 2187, 64448.0 / 6561, -212.0 / 729},
        {9017.0 / 3168, -355.0 / 33, 46732.0 / 5247, 49.0 / 176, -5103.0 / 18656}};
    static constexpr double b5[7] = {35.0 / 384, 0, 500.0 / 1113, 125.0 / 192, -2187.0 / 6784, 11.0 / 84, 0};
    static constexpr double b4[7] = {5179.0 / 57600, 0,       7571.0 / 16695, 393.0 / 640, -92097.0 / 339200,
                                     187.0 / 2100,   1.0 / 40};
    std::array<State, 7> k;
    k[0] = slope(y, zeta);
    for (int stage = 1; stage < 6; ++stage) {
        State z = y;
        for (int j = 0; j < stage; ++j)
            for (int c = 0; c < 6; ++c)
                z[c] += h * a[stage - 1][j] * k[j][c];
        k[stage] = slope(z, zeta);
    }
    next = y;
    for (int j = 0; j < 6; ++j)
        for (int c = 0; c < 6; ++c)
            next[c] += h * b5[j] * k[j][c];
    // This slope enters the error alone: b5[6] is 0 while b4[6] is 1/40. It needs the finished
    // next, so it follows that sum.
    k[6] = slope(next, zeta);
    for (int c = 0; c < 6; ++c) {
        error[c] = 0;
        for (int j = 0; j < 7; ++j)
            error[c] += h * (b5[j] - b4[j]) * k[j][c];
    }
}

// The swing at each u of `targets` (sorted away from 0: rising for u >= 0, falling for u < 0),
// from the turning point Theta(0) = theta0, Theta'(0) = 0.
void integrate(double theta0, double zeta, const std::vector<double>& targets, std::vector<State>& out) {
    constexpr double relative = 1e-11, absolute = 1e-12;
    // The angle starts at theta0, so its derivative by the amplitude starts at 1. The start does
    // not depend on zeta, hence the zeros.
    State y{theta0, 0, 1, 0, 0, 0};
    double u = 0, h = 0.01;
    for (const double target : targets) {
        const double direction = target >= 0 ? 1 : -1;
        int steps = 0;
        while (direction * (target - u) > 0) {
            if (++steps > 10'000'000)
                throw AnalysisError("the pendulum's motion could not be integrated to the points' times");
            // A step that would reach or pass the target is cut to end on it, and u is then set to
            // target itself, so rounding leaves no tiny remainder to step over.
            const bool last = std::abs(h) >= std::abs(target - u);
            const double step = last ? target - u : direction * std::abs(h);
            State next, error;
            dormandPrince(y, step, zeta, next, error);
            double worst = 0;
            for (int c = 0; c < 6; ++c)
                worst =
                    std::max(worst, std::abs(error[c]) /
                                        (absolute + relative * std::max(std::abs(y[c]), std::abs(next[c]))));
            if (!std::isfinite(worst))
                throw AnalysisError("the pendulum's motion has no finite value for these parameters");
            // The error of a step goes as h^5, hence the power -1/5, with 0.9 as margin. For worst
            // = 32, 32^-0.2 is 0.5, so the step is retried at 0.45 of its size; y and u stay put
            // until a step passes.
            const double grow = worst > 0 ? std::clamp(0.9 * std::pow(worst, -0.2), 0.2, 5.0) : 5.0;
            if (worst <= 1) {
                y = next;
                u = last ? target : u + step;
                h = std::abs(step) * grow;
            } else {
                h = std::abs(step) * grow;
            }
        }
        out.push_back(y);
    }
}

// dK/dk, with its limit pi k / 4 near k = 0.
double ellipticKSlope(double k) {
    // Both terms of the closed form grow like pi / (2 k) and nearly cancel for small k; at k = 0
    // they would divide by zero.
    if (std::abs(k) < 1e-6)
        return pi * k / 4;
    return std::comp_ellint_2(k) / (k * (1 - k * k)) - std::comp_ellint_1(k) / k;
}

} // namespace

double periodFactor(double theta0) {
    return std::comp_ellint_1(std::sin(theta0 / 2)) / (pi / 2);
}

std::vector<PendulumPoint> pendulumAt(const std::vector<double>& times, double t0, double theta0,
                                      double period, double phase, double gamma) {
    const double k = std::sin(theta0 / 2);
    // The negated comparisons reject a NaN amplitude or period too. K is infinite at |k| = 1, so
    // the test comes before comp_ellint_1.
    if (!(std::abs(k) < 1) || !(period > 0) || !std::isfinite(phase) || !std::isfinite(gamma))
        throw AnalysisError("the pendulum's parameters give no motion (amplitude of 180 degrees or more, "
                            "or a period that is not positive)");
    const double K = std::comp_ellint_1(k);
    const double dK = ellipticKSlope(k) * std::cos(theta0 / 2) / 2; // dK / dtheta0
    const double w0 = 4 * K / period, zeta = gamma / w0;
    // u = w0 (t - t_turn) = K (4 (t - t0) / T - 1 + 2 phi / pi)
    std::vector<double> u(times.size());
    // With phase = pi / 2 a point at t0 gets u = 0, the turning point; with phase = 0 it gets u =
    // -K, a quarter period earlier.
    for (std::size_t i = 0; i < times.size(); ++i)
        u[i] = K * (4 * (times[i] - t0) / period - 1 + 2 * phase / pi);
    // Forward through the times after the turning point, backward through those before it.
    std::vector<std::size_t> order(times.size());
    // Sorting indices keeps the way back to the caller's order. For u = {0.5, -1, 2, -0.2} the
    // order is 1, 3, 0, 2, split before index 0: after holds 0.5, 2 and before holds -0.2, -1.
    std::iota(order.begin(), order.end(), std::size_t(0));
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return u[a] < u[b]; });
    const auto split =
        std::partition_point(order.begin(), order.end(), [&](std::size_t i) { return u[i] < 0; });
    std::vector<double> after, before;
    for (auto it = split; it != order.end(); ++it)
        after.push_back(u[*it]);
    for (auto it = std::make_reverse_iterator(split); it != order.rend(); ++it)
        before.push_back(u[*it]);
    std::vector<State> states;
    // Both calls append to states, forward points first. The take calls below must run in the same
    // sequence, since next merely counts up.
    integrate(theta0, zeta, after, states);
    integrate(theta0, zeta, before, states);
    std::vector<PendulumPoint> points(times.size());
    std::size_t next = 0;
    const auto take = [&](std::size_t i) {
        const State& y = states[next++];
        PendulumPoint& p = points[i];
        p.theta = y[0];
        // theta(t) = Theta(u; theta0, zeta), u and zeta functions of the parameters.
        const double tau = times[i] - t0;
        // theta0 acts in three ways: through u, which is proportional to K; directly through the
        // start angle; and through zeta = gamma T / (4 K), which falls as K grows.
        p.gradient[0] = y[1] * dK * u[i] / K + y[2] - y[4] * zeta * dK / K;
        p.gradient[1] = -y[1] * 4 * K * tau / (period * period) + y[4] * zeta / period;
        p.gradient[2] = y[1] * 2 * K / pi;
        p.gradient[3] = y[4] / w0;
    };
    for (auto it = split; it != order.end(); ++it)
        take(*it);
    for (auto it = std::make_reverse_iterator(split); it != order.rend(); ++it)
        take(*it);
    return points;
}

NonlinearModel pendulumModel(double t0, bool damped, const std::vector<double>& times) {
    // One integration for every point of a set of parameters: the last set's points are kept.
    struct Cache {
        std::vector<double> times;
        Eigen::VectorXd parameters;
        std::vector<PendulumPoint> points;
    };
    auto cache = std::make_shared<Cache>();
    cache->times = times;
    std::sort(cache->times.begin(), cache->times.end());
    const auto at = [cache, t0, damped](double t, const Eigen::VectorXd& p) -> PendulumPoint {
        const double gamma = damped ? p[3] : 0;
        const auto found = std::lower_bound(cache->times.begin(), cache->times.end(), t);
        if (found == cache->times.end() || *found != t)
            return pendulumAt({t}, t0, p[0], p[1], p[2], gamma).front();
        // Sizes are compared first because Eigen's != needs equal ones. The parameters are stored
        // after pendulumAt returns, so if it throws, the old points still match the old
        // parameters.
        if (cache->parameters.size() != p.size() || cache->parameters != p) {
            cache->points = pendulumAt(cache->times, t0, p[0], p[1], p[2], gamma);
            cache->parameters = p;
        }
        return cache->points[std::size_t(found - cache->times.begin())];
    };
    NonlinearModel model;
    model.parameterCount = damped ? 4 : 3;
    model.value = [at](double t, const Eigen::VectorXd& p) {
        try {
            return at(t, p).theta;
        } catch (const AnalysisError&) {
            return double(NAN); // stops the search: the model has no value here
        }
    };
    model.gradient = [at, damped](double t, const Eigen::VectorXd& p, GradientRow g) {
        const PendulumPoint point = at(t, p);
        for (int k = 0; k < (damped ? 4 : 3); ++k)
            g[k] = point.gradient[k];
    };
    return model;
}

std::vector<FitParameter> pendulumGravity(const FitResult& fit, double length) {
    if (fit.model != FitModel::Pendulum && fit.model != FitModel::DampedPendulum)
        throw AnalysisError("g from a length needs a pendulum fit");
    if (!(length > 0) || !std::isfinite(length))
        throw AnalysisError("the pendulum's length must be a positive number of metres");
    const FitParameter& amplitude = fit.parameter("theta0");
    const FitParameter& period = fit.parameter("T");
    const double theta0 = amplitude.value, T = period.value;
    const double k = std::sin(theta0 / 2), K = std::comp_ellint_1(k);
    // This is g_small times periodFactor squared. For theta0 = pi / 2 that square is about 1.39,
    // so L = 1 and T = 2 give 13.75 against 9.87.
    const double g = std::pow(4 * K / T, 2) * length;
    // dg/dT and dg/dtheta0, and the covariance of theta0 (parameter 0) and T (parameter 1).
    const double dgdT = -2 * g / T;
    const double dgdTheta = 2 * g / K * ellipticKSlope(k) * std::cos(theta0 / 2) / 2;
    const std::size_t n = fit.parameters.size();
    // Entry 1 is row 0, column 1 of the matrix stored row by row. Without a full matrix, theta0
    // and T count as uncorrelated.
    const double covariance = fit.covariance.size() == n * n ? fit.covariance[1] : 0;
    const double variance = dgdT * dgdT * period.sigma * period.sigma +
                            dgdTheta * dgdTheta * amplitude.sigma * amplitude.sigma +
                            2 * dgdT * dgdTheta * covariance;
    const double small = 4 * pi * pi * length / (T * T);
    return {{"g", "m/s^2",
             "gravitational acceleration of the exact pendulum, g = (4 K(sin(theta0/2)) / T)^2 L, L = " +
                 std::to_string(length) +
                 " m taken as exact; sigma from T's and theta0's and their covariance",
             g, std::sqrt(std::max(0.0, variance))},
            {"g_small", "m/s^2",
             "the small-angle formula's g = 4 pi^2 L / T^2 (T = 2 pi sqrt(L/g)), off by the amplitude's "
             "lengthening of the period",
             small, 2 * small * period.sigma / T}};
}

} // namespace kinetrace::analysis
