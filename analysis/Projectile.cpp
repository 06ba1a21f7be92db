/*
 * Fits one launched motion to x and y together and evaluates the result. fitProjectile joins the
 * two coordinates into one data vector, gets a start from two linear fits, refines it with
 * fitNonlinear and then derives sigmas, velocity components and residuals. positionsAt supplies
 * the positions, in closed form or by integration, both during the search and later for
 * ProjectileFit::at. The parameter order x0, y0, v0, angle, g, k runs through launchOf, the start
 * vector, the names table and the covariance, so it has to change in all of them together.
 */
#include "analysis/Projectile.h"

#include "analysis/LeastSquares.h"

#include <boost/numeric/odeint.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <memory>
#include <numbers>

namespace kinetrace::analysis {

namespace {

constexpr double degree = std::numbers::pi / 180;

// The motion's parameters: x0, y0, v0, angle, g and k.
struct Launch {
    double x0 = 0, y0 = 0, v0 = 0, angle = 0, g = 0, k = 0;
};

Launch launchOf(const Eigen::VectorXd& p) {
    return {p[0], p[1], p[2], p[3], p[4], p.size() > 5 ? p[5] : 0.0};
}

// (1 - exp(-k t)) / k and (that - t) / k, their series near k t = 0 where the quotients lose digits.
std::pair<double, double> linearDragTerms(double k, double t) {
    const double kt = k * t;
    // At k = 0 the quotients would be 0 / 0, and a fit with drag starts exactly there. The series
    // then gives e = t and f = -t^2 / 2, which turns the linear-drag formulas into the drag-free
    // ones. At |k t| = 1e-3 the first dropped term of e is (k t)^4 / 120, below 1e-14 of the
    // result.
    if (std::abs(kt) < 1e-3) {
        const double e = t * (1 - kt / 2 + kt * kt / 6 - kt * kt * kt / 24);
        const double f = t * t * (-0.5 + kt / 6 - kt * kt / 24 + kt * kt * kt / 120);
        return {e, f};
    }
    const double e = -std::expm1(-kt) / k;
    return {e, (e - t) / k};
}

using State = std::array<double, 4>; // x, y, x', y'

// The positions at `times` (rising, from t0) of the motion launched as `l` at t0.
void positionsAt(Drag drag, const Launch& l, double t0, const std::vector<double>& times,
                 std::vector<double>& xs, std::vector<double>& ys) {
    const double vx = l.v0 * std::cos(l.angle), vy = l.v0 * std::sin(l.angle);
    xs.resize(times.size());
    ys.resize(times.size());
    if (drag != Drag::Quadratic) {
        for (std::size_t i = 0; i < times.size(); ++i) {
            const double t = times[i] - t0;
            if (drag == Drag::None) {
                xs[i] = l.x0 + vx * t;
                ys[i] = l.y0 + vy * t - l.g * t * t / 2;
            } else {
                // The solution of y'' = -g - k y' is y0 + vy e + g (e - t) / k; f is that last
                // quotient and is negative for t > 0, hence the plus sign before l.g.
                const auto [e, f] = linearDragTerms(l.k, t);
                xs[i] = l.x0 + vx * e;
                ys[i] = l.y0 + vy * e + l.g * f;
            }
        }
        return;
    }
    namespace odeint = boost::numeric::odeint;
    const auto slope = [&l](const State& z, State& dz, double) {
        const double v = std::hypot(z[2], z[3]);
        dz = {z[2], z[3], -l.k * v * z[2], -l.g - l.k * v * z[3]};
    };
    // The observer is called at t0 too: the times are the launch's and then every point's.
    std::vector<double> at;
    at.reserve(times.size() + 1);
    // In fitProjectile the first point's time is t0 itself, so the list then begins with t0 twice
    // and the second one is recorded as point 0.
    at.push_back(t0);
    at.insert(at.end(), times.begin(), times.end());
    State z{l.x0, l.y0, vx, vy};
    std::size_t seen = 0;
    // The integrator takes its observer by value. Capturing by reference lets each copy advance
    // the same seen and write to the same xs and ys.
    const auto observe = [&](const State& s, double) {
        if (seen > 0) {
            xs[seen - 1] = s[0];
            ys[seen - 1] = s[1];
        }
        ++seen;
    };
    // The absolute tolerance follows the size of the start values, so metres and pixels are
    // integrated to a like relative accuracy. The 1e-300 keeps the tolerance above zero when
    // position and speed are all 0.
    const double scale = std::max({std::abs(l.x0), std::abs(l.y0), l.v0, 1e-300});
    odeint::integrate_times(
        odeint::make_controlled(1e-12 * scale, 1e-12, odeint::runge_kutta_dopri5<State>()), slope, z,
        at.begin(), at.end(), (times.empty() ? 1.0 : std::max(1e-6, (times.back() - t0) / 1000)), observe);
    for (std::size_t i = 0; i < times.size(); ++i) {
        if (!std::isfinite(xs[i]) || !std::isfinite(ys[i]))
            throw AnalysisError("the projectile's motion has no finite value for these parameters");
    }
}

std::string lengthUnit(const std::string& unit, int power) {
    if (power == 1)
        return unit;
    return "1/" + unit;
}

} // namespace

std::string_view dragName(Drag drag) {
    switch (drag) {
    case Drag::None:
        return "none";
    case Drag::Linear:
        return "linear";
    case Drag::Quadratic:
        return "quadratic";
    }
    return "none";
}

std::optional<Drag> dragFromName(std::string_view name) {
    // Searching through dragName keeps the spelling in one place, so a name that dragName gives is
    // read back to the same value. The match is exact, case included.
    for (Drag d : {Drag::None, Drag::Linear, Drag::Quadratic})
        if (dragName(d) == name)
            return d;
    return std::nullopt;
}

const FitParameter& ProjectileFit::parameter(std::string_view name) const {
    for (const auto* list : {&parameters, &derived})
        for (const FitParameter& p : *list)
            if (p.name == name)
                return p;
    throw AnalysisError("the projectile fit has no parameter '" + std::string(name) + "'");
}

std::pair<double, double> ProjectileFit::at(double tSeconds) const {
    // The fit's parameters must still stand in their fitted order, as they are copied by position.
    // Without drag there are five, and launchOf fills in k = 0.
    Eigen::VectorXd p(Eigen::Index(drag == Drag::None ? 5 : 6));
    for (Eigen::Index i = 0; i < p.size(); ++i)
        p[i] = parameters[std::size_t(i)].value;
    // Before the launch the closed forms still hold; the integration runs forwards only.
    if (drag == Drag::Quadratic && tSeconds < timeOriginSeconds)
        return {NAN, NAN};
    std::vector<double> xs, ys;
    positionsAt(drag, launchOf(p), timeOriginSeconds, {tSeconds}, xs, ys);
    return {xs[0], ys[0]};
}

ProjectileFit fitProjectile(const PointSeries& x, const PointSeries& y, Drag drag, const FitRange& range) {
    const std::size_t n = x.points.size();
    if (y.points.size() != n || x.timeSeconds.size() != n || y.timeSeconds.size() != n)
        throw AnalysisError("x and y are not of the same frames");
    if (x.unit != y.unit)
        throw AnalysisError("x is in " + x.unit + " and y in " + y.unit);
    // This test has to come before n - 1 is formed below, which would wrap around to a huge index
    // for an empty series.
    if (n == 0)
        throw AnalysisError("the series has no frames");
    const std::size_t last = range.last.value_or(n - 1);
    if (last >= n)
        throw AnalysisError("the range ends at frame " + std::to_string(last) +
                            " but the series has frames 0 to " + std::to_string(n - 1));
    if (range.first > last)
        throw AnalysisError("the range starts at frame " + std::to_string(range.first) +
                            ", after its end at frame " + std::to_string(last));

    std::vector<std::size_t> frames;
    std::vector<double> times;
    FitData data; // the x's first, then the y's; data.x holds each value's place
    std::vector<double> ySigma, yValue;
    bool weighted = true;
    for (std::size_t i = range.first; i <= last; ++i) {
        // A frame lacking either coordinate is left out of both, so entry i of frames, times, x
        // and y belongs to the same frame throughout.
        if (!x.points[i] || !y.points[i])
            continue;
        if (!std::isfinite(x.timeSeconds[i]) || !std::isfinite(x.points[i]->value) ||
            !std::isfinite(y.points[i]->value))
            throw AnalysisError("frame " + std::to_string(i) + " has no finite time or position");
        frames.push_back(i);
        times.push_back(x.timeSeconds[i]);
        data.y.push_back(x.points[i]->value);
        data.sigma.push_back(x.points[i]->sigma);
        yValue.push_back(y.points[i]->value);
        ySigma.push_back(y.points[i]->sigma);
        // Weighting is all or nothing: a single sigma that is zero, negative or not finite, in x
        // or y, makes the whole fit unweighted.
        weighted = weighted && x.points[i]->sigma > 0 && y.points[i]->sigma > 0 &&
                   std::isfinite(x.points[i]->sigma) && std::isfinite(y.points[i]->sigma);
    }
    const int parameterCount = drag == Drag::None ? 5 : 6;
    const std::size_t m = frames.size();
    // Four frames give 8 values, which leaves 2 degrees of freedom for the 6 parameters with drag,
    // and 1 for the 3 coefficients of the starting parabola.
    if (int(2 * m) <= parameterCount || m < 4)
        throw AnalysisError("a projectile fit needs at least 4 frames with both x and y, not " +
                            std::to_string(m));
    data.y.insert(data.y.end(), yValue.begin(), yValue.end());
    data.sigma.insert(data.sigma.end(), ySigma.begin(), ySigma.end());
    if (!weighted)
        data.sigma.clear();
    // The fit's independent variable is a place in the joined data, not a time. With m = 5, place
    // 7 is past the x's and means ys[2], the y of the third used frame.
    data.x.resize(2 * m);
    for (std::size_t i = 0; i < 2 * m; ++i)
        data.x[i] = double(i);
    // The launch is put at the first frame used, which may come after range.first when the frames
    // before it lack a coordinate.
    const double t0 = times.front();

    // The start: x a line and y a parabola in t - t0, each by linear least squares.
    Eigen::MatrixXd line(Eigen::Index(m), 2), parabola(Eigen::Index(m), 3);
    for (std::size_t i = 0; i < m; ++i) {
        const double t = times[i] - t0;
        line.row(Eigen::Index(i)) << 1, t;
        parabola.row(Eigen::Index(i)) << 1, t, t * t;
    }
    const auto part = [&](std::size_t from) {
        FitData d;
        d.x.assign(times.begin(), times.end());
        d.y.assign(data.y.begin() + long(from), data.y.begin() + long(from + m));
        if (weighted)
            d.sigma.assign(data.sigma.begin() + long(from), data.sigma.begin() + long(from + m));
        return d;
    };
    const LeastSquaresResult xStart = fitLinear(line, part(0), CovarianceScaling::ByReducedChiSquared);
    const LeastSquaresResult yStart = fitLinear(parabola, part(m), CovarianceScaling::ByReducedChiSquared);
    Eigen::VectorXd start(parameterCount);
    // The line's slope is vx and the parabola's is vy; its t^2 coefficient is -g / 2. Slopes of 3
    // and 4 give v0 = 5 and an angle of 0.927 rad, and a coefficient of -4.905 gives g = 9.81.
    // atan2 keeps the quadrant for a launch towards -x.
    start.head(5) << xStart.parameters[0], yStart.parameters[0],
        std::hypot(xStart.parameters[1], yStart.parameters[1]),
        std::atan2(yStart.parameters[1], xStart.parameters[1]), -2 * yStart.parameters[2];
    if (parameterCount == 6)
        start[5] = 0;

    // Every value of one set of parameters comes from one pass over the times.
    struct Cache {
        Eigen::VectorXd p;
        std::vector<double> xs, ys;
    };
    auto cache = std::make_shared<Cache>();
    // Holds its own copy of times and a share of the cache, so the model depends on no local
    // variable. The reference returned shows the latest parameters: a call with others overwrites
    // the arrays behind it.
    const auto positions = [drag, t0, times, cache](const Eigen::VectorXd& p) -> const Cache& {
        if (cache->p.size() != p.size() || cache->p != p) {
            positionsAt(drag, launchOf(p), t0, times, cache->xs, cache->ys);
            cache->p = p;
        }
        return *cache;
    };
    NonlinearModel model;
    model.parameterCount = parameterCount;
    model.value = [positions, m](double place, const Eigen::VectorXd& p) {
        const Cache& c = positions(p);
        const auto i = std::size_t(place);
        return i < m ? c.xs[i] : c.ys[i - m];
    };
    // Without weights the residuals' scatter is the sole measure of the errors, so it sets the
    // sigmas whatever its size.
    const CovarianceScaling scaling =
        weighted ? CovarianceScaling::WhenReducedChiSquaredAboveOne : CovarianceScaling::ByReducedChiSquared;
    LeastSquaresResult result;
    if (drag == Drag::None) {
        result = fitNonlinear(model, data, start, scaling);
    } else {
        // From the motion without drag, then k free.
        const LeastSquaresResult noDrag =
            fitNonlinear(NonlinearModel{5,
                                        [t0, times, m](double place, const Eigen::VectorXd& p) {
                                            const auto i = std::size_t(place);
                                            const double t = times[i < m ? i : i - m] - t0;
                                            const double vx = p[2] * std::cos(p[3]),
                                                         vy = p[2] * std::sin(p[3]);
                                            return i < m ? p[0] + vx * t : p[1] + vy * t - p[4] * t * t / 2;
                                        },
                                        {}},
                         data, start.head(5), scaling);
        // The drag-free result replaces the first five start values while k stays at 0, so the
        // second search begins on the very curve where the first one ended.
        start.head(5) = noDrag.parameters;
        result = fitNonlinear(model, data, start, scaling);
    }

    ProjectileFit fit;
    fit.drag = drag;
    fit.unit = x.unit;
    fit.timeOriginSeconds = t0;
    fit.pointsUsed = int(m);
    fit.degreesOfFreedom = result.degreesOfFreedom;
    fit.chiSquared = result.chiSquared;
    fit.reducedChiSquared = result.reducedChiSquared;
    fit.weighted = weighted;
    fit.sigmasScaled = result.covarianceScaled;
    fit.firstIndex = range.first;
    fit.lastIndex = last;
    const std::string& u = x.unit;
    const double rel = x.scaleRelativeSigma;
    // The flag marks values that scale with the unit of length, which take on the scale's relative
    // sigma in quadrature. For g = 9.81 with a fit sigma of 0.05 and rel = 0.01 that is
    // sqrt(0.05^2 + 0.0981^2) = 0.11. The quadratic k goes as 1 / length, which to first order has
    // the same relative sigma; the angle and the linear k do not depend on the scale.
    struct Named {
        const char* name;
        std::string unit;
        const char* meaning;
        bool length;
    };
    std::vector<Named> names = {
        {"x0", u, "launch position x", true},
        {"y0", u, "launch position y", true},
        {"v0", u + "/s", "launch speed", true},
        {"angle", "rad", "launch angle above +x", false},
        {"g", u + "/s^2", "gravitational acceleration", true},
    };
    if (drag == Drag::Linear)
        names.push_back({"k", "1/s", "linear drag: a = -k v", false});
    if (drag == Drag::Quadratic)
        names.push_back({"k", lengthUnit(u, -1), "quadratic drag: a = -k |v| v", true});
    for (int i = 0; i < parameterCount; ++i) {
        const double value = result.parameters[i];
        const double scalePart = names[std::size_t(i)].length ? value * rel : 0;
        fit.parameters.push_back({names[std::size_t(i)].name, names[std::size_t(i)].unit,
                                  names[std::size_t(i)].meaning, value,
                                  std::sqrt(result.covariance(i, i) + scalePart * scalePart)});
    }
    for (int i = 0; i < parameterCount; ++i)
        for (int j = 0; j < parameterCount; ++j) {
            // Holds the fit's covariance alone, without the scale's part. When rel is above 0, the
            // diagonal is therefore smaller than the squared sigma of a length-like parameter that
            // is not 0.
            fit.covariance.push_back(result.covariance(i, j));
            const double d = std::sqrt(result.covariance(i, i) * result.covariance(j, j));
            // With a zero variance the quotient is undefined; the diagonal then gets 1 and the
            // other entries 0.
            fit.correlation.push_back(d > 0 ? result.covariance(i, j) / d : (i == j ? 1.0 : 0.0));
        }
    const double v0 = result.parameters[2], angle = result.parameters[3];
    const double sv = result.covariance(2, 2), sa = result.covariance(3, 3), sva = result.covariance(2, 3);
    const double c = std::cos(angle), s = std::sin(angle);
    // From d(v0 cos(angle)) = c dv0 - v0 s dangle, squared: the mixed term is negative for vx and
    // positive for vy. Rounding can push such a sum slightly below 0, hence the max before the
    // square roots. The scale's part is added there, once per component.
    const double vxVar = c * c * sv + v0 * v0 * s * s * sa - 2 * v0 * c * s * sva;
    const double vyVar = s * s * sv + v0 * v0 * c * c * sa + 2 * v0 * c * s * sva;
    fit.derived.push_back(
        {"launch_angle", "deg", "launch angle above +x in degrees", angle / degree, std::sqrt(sa) / degree});
    fit.derived.push_back({"vx0", u + "/s", "launch velocity x, v0 cos(angle)", v0 * c,
                           std::sqrt(std::max(0.0, vxVar) + std::pow(v0 * c * rel, 2))});
    fit.derived.push_back({"vy0", u + "/s", "launch velocity y, v0 sin(angle)", v0 * s,
                           std::sqrt(std::max(0.0, vyVar) + std::pow(v0 * s * rel, 2))});

    fit.formula = drag == Drag::None
                      ? "x = x0 + v0 cos(angle) (t - t0), y = y0 + v0 sin(angle) (t - t0) - g (t - t0)^2 / 2"
                  : drag == Drag::Linear
                      ? "x'' = -k x', y'' = -g - k y' (in closed form), from (x0, y0) with v0 at angle at t0"
                      : "x'' = -k |v| x', y'' = -g - k |v| y', from (x0, y0) with v0 at angle at t0";
    char t0Text[64];
    std::snprintf(t0Text, sizeof t0Text, ", t0 = %.6g s", t0);
    fit.formula += t0Text;
    fit.method =
        std::string("x and y fitted together by Levenberg-Marquardt (Eigen, MINPACK's lmder) from a line "
                    "fit of x and a parabola fit of y") +
        (drag == Drag::Quadratic ? "; the motion integrated by Boost.Odeint's controlled Dormand-Prince "
                                   "stepper (errors below 1e-12)"
                                 : "") +
        (weighted ? "; weighted by each point's sigmas in x and y" : "; every coordinate weighs the same") +
        (result.covarianceScaled ? "; sigmas scaled by sqrt(reduced chi-squared)" : "") +
        (rel > 0 ? "; the scale's relative uncertainty added to lengths" : "");

    // The residuals of the range's frames.
    const std::size_t span = last - range.first + 1;
    fit.residualsX.assign(span, std::nullopt);
    fit.residualsY.assign(span, std::nullopt);
    // The residuals come in the order of data.y, x's first, so y's start at m. Each goes to its
    // frame's slot in the range: with range.first = 10, frame 12 fills slot 2, and slots of
    // skipped frames stay empty.
    for (std::size_t i = 0; i < m; ++i) {
        fit.residualsX[frames[i] - range.first] = result.residuals[Eigen::Index(i)];
        fit.residualsY[frames[i] - range.first] = result.residuals[Eigen::Index(m + i)];
    }
    return fit;
}

} // namespace kinetrace::analysis
