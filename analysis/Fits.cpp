/*
 * Fits a model curve to the present points of a time series and reports parameters, sigmas,
 * derived quantities and residuals. Both entry points gather finite points from the requested
 * frames, require more points than parameters, run a linear or Levenberg-Marquardt solver, and
 * fill one result. Oscillating models take their start from a frequency scan, while a user's
 * formula starts from the caller's values. Parameter order is the shared contract: start vector,
 * gradient, covariance, parameter table and evaluation all index the same positions. Residuals
 * come last, because they evaluate the finished result.
 */
#include "analysis/Fits.h"

#include "analysis/Formula.h"
#include "analysis/LeastSquares.h"
#include "analysis/Pendulum.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kinetrace::analysis {

namespace {

constexpr double twoPi = 2 * std::numbers::pi;

// The points that take part in a fit. Entry k of frames is the series index of entry k of data,
// which lets residuals be put back at their frames. When weighted is false, data.sigma is empty
// rather than partly filled.
struct Points {
    std::vector<std::size_t> frames;
    FitData data;
    bool weighted = true;
};

// Resolves the range and collects its present points. The resolved inclusive end goes back through
// last, since the callers need it for their messages and for the result. Missing points are
// skipped, but a present point with a non-finite time or value stops the fit.
Points pointsOf(const PointSeries& series, const FitRange& range, std::size_t& last) {
    const std::size_t n = series.points.size();
    if (series.timeSeconds.size() != n)
        throw AnalysisError("the series has " + std::to_string(series.timeSeconds.size()) + " times but " +
                            std::to_string(n) + " points");
    // Must come before the default end is worked out: with n = 0 the unsigned n - 1 would wrap to
    // a huge index.
    if (n == 0)
        throw AnalysisError("the series has no frames");
    last = range.last.value_or(n - 1);
    if (last >= n)
        throw AnalysisError("the range ends at frame " + std::to_string(last) +
                            " but the series has frames 0 to " + std::to_string(n - 1));
    if (range.first > last)
        throw AnalysisError("the range starts at frame " + std::to_string(range.first) +
                            ", after its end at frame " + std::to_string(last));
    Points points;
    for (std::size_t i = range.first; i <= last; ++i) {
        if (!series.points[i])
            continue;
        if (!std::isfinite(series.timeSeconds[i]) || !std::isfinite(series.points[i]->value))
            throw AnalysisError("frame " + std::to_string(i) + " has no finite time or value");
        points.frames.push_back(i);
        points.data.x.push_back(series.timeSeconds[i]);
        points.data.y.push_back(series.points[i]->value);
        const double sigma = series.points[i]->sigma;
        points.data.sigma.push_back(sigma);
        // Weighting is all or nothing: a single zero, negative or non-finite sigma makes the whole
        // fit unweighted, and the sigmas gathered so far are dropped below.
        points.weighted = points.weighted && std::isfinite(sigma) && sigma > 0;
    }
    if (!points.weighted)
        points.data.sigma.clear();
    return points;
}

// The period of the strongest sinusoid in the points: the frequency whose least-squares fit
// a sin(2 pi f t) + b cos(2 pi f t) + c leaves the smallest residual (a least-squares periodogram,
// which needs no even steps), searched from half a cycle over the range up to the Nyquist frequency
// of the median step. Gives A, phi and c with it.
Eigen::VectorXd sineStart(const FitData& data, double t0) {
    const auto m = static_cast<Eigen::Index>(data.x.size());
    const double span = data.x.back() - data.x.front();
    std::vector<double> steps;
    for (std::size_t i = 1; i < data.x.size(); ++i)
        steps.push_back(data.x[i] - data.x[i - 1]);
    // Partial sorting is enough to find the middle step. The median keeps one long gap from
    // lowering the frequency limit: steps 0.1, 0.5 and 0.1 give 0.1.
    std::nth_element(steps.begin(), steps.begin() + static_cast<std::ptrdiff_t>(steps.size() / 2),
                     steps.end());
    const double medianStep = steps[steps.size() / 2];
    if (!(span > 0) || !(medianStep > 0))
        throw AnalysisError("a sine needs points at different times");
    const double fMin = 0.5 / span, fMax = 0.5 / medianStep;
    // Steps by an eighth of a cycle over the whole span, or more coarsely if that would need over
    // about 4000 trials. For a 2 s span at 0.02 s steps, the scan runs from 0.25 to 25 Hz in steps
    // of 0.0625 Hz, about 400 trials.
    const double df = std::max(1 / (8 * span), (fMax - fMin) / 4000);
    const Eigen::VectorXd y = Eigen::Map<const Eigen::VectorXd>(data.y.data(), m);
    double bestResidual = INFINITY;
    Eigen::Vector3d best = Eigen::Vector3d::Zero();
    // Zero means that no frequency has been accepted. It cannot be a real result, because the scan
    // starts above zero.
    double bestFrequency = 0;
    Eigen::MatrixXd design(m, 3);
    for (double f = fMin; f <= fMax; f += df) {
        for (Eigen::Index i = 0; i < m; ++i) {
            const double phase = twoPi * f * (data.x[static_cast<std::size_t>(i)] - t0);
            design.row(i) << std::sin(phase), std::cos(phase), 1;
        }
        // For a fixed frequency the model is linear in a, b and c, so the 3 by 3 normal equations
        // give the best fit directly, with no iteration.
        const Eigen::Vector3d c = (design.transpose() * design).ldlt().solve(design.transpose() * y);
        const double residual = (y - design * c).squaredNorm();
        // A NaN residual compares false and so cannot win, and on a tie the lower frequency is
        // kept.
        if (residual < bestResidual) {
            bestResidual = residual;
            best = c;
            bestFrequency = f;
        }
    }
    if (bestFrequency == 0)
        throw AnalysisError("no periodic motion found in the points");
    // a sin x + b cos x = A sin(x + phi)
    Eigen::VectorXd start(4);
    // Returned in sineModel's order A, T, phi, c. For a = 3 and b = 4 the amplitude is 5 and the
    // phase atan2(4, 3) = 0.927.
    start << std::hypot(best[0], best[1]), 1 / bestFrequency, std::atan2(best[1], best[0]), best[2];
    return start;
}

// Builds the curve and its analytic derivatives. The lambdas capture t0 by value, so the model can
// outlive this call.
NonlinearModel sineModel(double t0) {
    NonlinearModel model;
    model.parameterCount = 4; // A, T, phi, c
    model.value = [t0](double t, const Eigen::VectorXd& p) {
        return p[0] * std::sin(twoPi * (t - t0) / p[1] + p[2]) + p[3];
    };
    model.gradient = [t0](double t, const Eigen::VectorXd& p, GradientRow g) {
        const double tau = t - t0, theta = twoPi * tau / p[1] + p[2];
        const double s = std::sin(theta), c = std::cos(theta);
        // Derivatives in parameter order. The one in T has a minus sign and 1 / T^2 because T
        // divides the time inside the sine.
        g << s, -p[0] * c * twoPi * tau / (p[1] * p[1]), p[0] * c, 1;
    };
    return model;
}

// The sine with an exponential envelope that equals 1 at t0, so A is the amplitude there. Gamma
// sits at index 1, which moves T and phi to 2 and 3; callers that index these parameters must
// allow for the shift.
NonlinearModel dampedModel(double t0) {
    NonlinearModel model;
    model.parameterCount = 5; // A, gamma, T, phi, c
    model.value = [t0](double t, const Eigen::VectorXd& p) {
        const double tau = t - t0;
        return p[0] * std::exp(-p[1] * tau) * std::sin(twoPi * tau / p[2] + p[3]) + p[4];
    };
    model.gradient = [t0](double t, const Eigen::VectorXd& p, GradientRow g) {
        const double tau = t - t0, theta = twoPi * tau / p[2] + p[3], e = std::exp(-p[1] * tau);
        const double s = std::sin(theta), c = std::cos(theta);
        g << e * s, -tau * p[0] * e * s, -p[0] * e * c * twoPi * tau / (p[2] * p[2]), p[0] * e * c, 1;
    };
    return model;
}

// The same curve with A > 0, T > 0 and phi in (-pi, pi]: sin(-x) = -sin(x), sin(x + pi) = -sin(x).
void normaliseSine(Eigen::VectorXd& p, Eigen::MatrixXd& covariance, Eigen::Index a, Eigen::Index period,
                   Eigen::Index phase) {
    // Changing a parameter's sign negates its covariances with the others. The diagonal entry is
    // negated twice, by row and by column, so the variance stays positive.
    const auto flip = [&](Eigen::Index k) {
        p[k] = -p[k];
        covariance.row(k) *= -1;
        covariance.col(k) *= -1;
    };
    // With T negative, sin(-x + phi) = -sin(x - phi), so period, phase and amplitude all change
    // sign together. This has to precede the amplitude test, since it can itself make the
    // amplitude negative.
    if (p[period] < 0) {
        flip(period);
        flip(phase);
        flip(a);
    }
    if (p[a] < 0) {
        flip(a);
        // A constant shift leaves the covariance as it is. For A = -2 and phi = 0.5 the result is
        // A = 2 and phi = 3.642, which the wrap below turns into -2.642.
        p[phase] += std::numbers::pi;
    }
    p[phase] = std::remainder(p[phase], twoPi);
    // std::remainder can return -pi itself, which the half-open interval excludes, so that end is
    // moved to +pi.
    if (p[phase] <= -std::numbers::pi)
        p[phase] += twoPi;
}

// Without weights the scaled flag is not consulted, because the sigmas then come from the scatter
// in any case.
std::string scalingInWords(bool weighted, bool scaled) {
    if (!weighted)
        return "points without sigmas, equal weights: sigmas from the residuals' scatter, s^2 (J^T J)^-1";
    return scaled ? "weighted by the points' sigmas; reduced chi-squared above 1, so the sigmas are scaled "
                    "by its "
                    "square root"
                  : "weighted by the points' sigmas; reduced chi-squared at most 1, so the sigmas are the "
                    "points' "
                    "own propagated, (J^T W J)^-1";
}

// A fit's result before its solution: what was fitted, over which frames.
FitResult startFit(FitModel model, const PointSeries& series, const FitRange& range, std::size_t last,
                   const Points& points) {
    FitResult fit;
    fit.model = model;
    fit.quantity = series.quantity;
    fit.unit = series.unit;
    fit.firstIndex = range.first;
    fit.lastIndex = last;
    // Needs at least one point; both callers check the number of points before they get here. The
    // sine and pendulum models measure time from this value, so the fit and later evaluation must
    // use the same one.
    fit.timeOriginSeconds = points.data.x.front();
    fit.weighted = points.weighted;
    return fit;
}

// The solution's figures and the residuals of the fitted model (its parameters already in `fit`).
void finishFit(FitResult& fit, const LeastSquaresResult& solution, const Points& points,
               const PointSeries& series) {
    fit.pointsUsed = static_cast<int>(points.frames.size());
    fit.degreesOfFreedom = solution.degreesOfFreedom;
    fit.chiSquared = solution.chiSquared;
    fit.reducedChiSquared = solution.reducedChiSquared;
    fit.sigmasScaled = solution.covarianceScaled;
    // One slot per frame of the range, empty until a point fills it. For frames 10 to 14 there are
    // five slots, and the residual of frame 12 goes to slot 2. The call to evaluate needs the
    // model, time origin, parameters and any parsed formula to be set already.
    fit.residuals.assign(fit.lastIndex - fit.firstIndex + 1, std::nullopt);
    for (const auto i : points.frames)
        fit.residuals[i - fit.firstIndex] = series.points[i]->value - fit.evaluate(series.timeSeconds[i]);
}

} // namespace

std::string_view fitModelName(FitModel model) {
    switch (model) {
    case FitModel::Line:
        return "line";
    case FitModel::Parabola:
        return "parabola";
    case FitModel::Sine:
        return "sine";
    case FitModel::DampedSine:
        return "damped";
    case FitModel::Pendulum:
        return "pendulum";
    case FitModel::DampedPendulum:
        return "damped-pendulum";
    case FitModel::Formula:
        return "formula";
    }
    // Reached only by a value outside the enumerators, as each of them returns above.
    return "";
}

std::optional<FitModel> fitModelFromName(std::string_view name) {
    // Compares against fitModelName, so the spelling is kept in one place. A new model has to be
    // added to this list before it can be chosen by name.
    for (const auto model : {FitModel::Line, FitModel::Parabola, FitModel::Sine, FitModel::DampedSine,
                             FitModel::Pendulum, FitModel::DampedPendulum})
        if (fitModelName(model) == name)
            return model;
    return std::nullopt;
}

// Looks through the fitted parameters before the derived ones, so a fitted parameter wins if a
// name occurs in both. The reference points into this result's own lists and is good only while
// they are left unchanged.
const FitParameter& FitResult::parameter(std::string_view name) const {
    for (const auto* list : {&parameters, &derived})
        for (const auto& p : *list)
            if (p.name == name)
                return p;
    throw AnalysisError("the " + std::string(fitModelName(model)) + " fit has no parameter " +
                        std::string(name));
}

// Rebuilds the parameter vector from the stored list and uses the same model functions as the fit,
// so residuals and later evaluations follow the fitted curve. The list must keep the order in
// which the fit stored it.
double FitResult::evaluate(double t) const {
    Eigen::VectorXd p(static_cast<Eigen::Index>(parameters.size()));
    for (std::size_t k = 0; k < parameters.size(); ++k)
        p[static_cast<Eigen::Index>(k)] = parameters[k].value;
    switch (model) {
    case FitModel::Line:
        return p[0] * t + p[1];
    case FitModel::Parabola:
        return (p[0] * t + p[1]) * t + p[2];
    case FitModel::Sine:
        return sineModel(timeOriginSeconds).value(t, p);
    case FitModel::DampedSine:
        return dampedModel(timeOriginSeconds).value(t, p);
    case FitModel::Pendulum:
    case FitModel::DampedPendulum:
        // The solver works on a list of times, so a single time is passed and the single state
        // taken out. The undamped pendulum stores three parameters, hence p[3] is read only for
        // the damped one.
        return pendulumAt({t}, timeOriginSeconds, p[0], p[1], p[2], model == FitModel::Pendulum ? 0 : p[3])
            .front()
            .theta;
    case FitModel::Formula: {
        if (!fittedFormula)
            return NAN;
        // Time goes first and the parameters follow, matching the order of names with which
        // fitFormula parsed the formula.
        std::vector<double> values{t};
        for (const FitParameter& parameter : parameters)
            values.push_back(parameter.value);
        return fittedFormula->value(values).value_or(NAN);
    }
    }
    return NAN;
}

// Checks the input, solves with the method that suits the model, then attaches names and units,
// adds the scale's uncertainty, derives physical quantities and computes residuals. The solver
// branches leave their results in solution, parameters and solver, which the common part below
// turns into the result.
FitResult fitSeries(const PointSeries& series, FitModel model, const FitRange& range) {
    std::size_t last = 0;
    if (model == FitModel::Formula)
        throw AnalysisError("a formula fit needs its formula and its parameters' start values (fitFormula)");
    Points points = pointsOf(series, range, last);
    const bool pendulum = model == FitModel::Pendulum || model == FitModel::DampedPendulum;
    if (pendulum && series.unit != "rad")
        throw AnalysisError("a " + std::string(fitModelName(model)) +
                            " fit needs a series of angles in radians, not of " + series.quantity + " in " +
                            series.unit);
    const int parameterCount = model == FitModel::Line                                        ? 2
                               : model == FitModel::Parabola || model == FitModel::Pendulum   ? 3
                               : model == FitModel::Sine || model == FitModel::DampedPendulum ? 4
                                                                                              : 5;
    // Equality is refused as well, so at least one degree of freedom remains for the reduced
    // chi-squared: a parabola needs four points.
    if (static_cast<int>(points.frames.size()) <= parameterCount)
        throw AnalysisError("a " + std::string(fitModelName(model)) + " fit needs more than " +
                            std::to_string(parameterCount) + " points, frames " +
                            std::to_string(range.first) + " to " + std::to_string(last) + " have " +
                            std::to_string(points.frames.size()));
    const auto scaling = points.weighted ? CovarianceScaling::WhenReducedChiSquaredAboveOne
                                         : CovarianceScaling::ByReducedChiSquared;

    FitResult fit = startFit(model, series, range, last, points);
    const std::string& u = series.unit;
    const std::string& q = series.quantity;

    LeastSquaresResult solution;
    std::vector<FitParameter> parameters;
    std::string solver;
    if (model == FitModel::Line || model == FitModel::Parabola) {
        const auto m = static_cast<Eigen::Index>(points.frames.size());
        // One row per point and one column per parameter, in the order of the parameter tables
        // below. The time is the series' own and not counted from t0, so c is the value at t = 0 s
        // even when that lies outside the range.
        Eigen::MatrixXd design(m, parameterCount);
        for (Eigen::Index i = 0; i < m; ++i) {
            const double t = points.data.x[static_cast<std::size_t>(i)];
            if (model == FitModel::Line)
                design.row(i) << t, 1;
            else
                design.row(i) << t * t, t, 1;
        }
        solution = fitLinear(design, points.data, scaling);
        solver = "linear weighted least squares (QR of the weighted design matrix)";
        if (model == FitModel::Line) {
            fit.formula = q + " = b t + c";
            // Only name, unit and meaning are given here; value and sigma are filled from the
            // solution further down.
            parameters = {{"b", u + "/s", "slope"}, {"c", u, q + " at t = 0 s"}};
        } else {
            fit.formula = q + " = a t^2 + b t + c";
            parameters = {{"a", u + "/s^2", "half the acceleration"},
                          {"b", u + "/s", "velocity at t = 0 s"},
                          {"c", u, q + " at t = 0 s"}};
        }
    } else {
        const double t0 = fit.timeOriginSeconds;
        const Eigen::VectorXd sine = sineStart(points.data, t0);
        char origin[48];
        std::snprintf(origin, sizeof origin, "t0 = %.6g s", t0);
        if (model == FitModel::Sine) {
            solution = fitNonlinear(sineModel(t0), points.data, sine, scaling);
            normaliseSine(solution.parameters, solution.covariance, 0, 1, 2);
            fit.formula = q + " = A sin(2 pi (t - t0) / T + phi) + c, " + origin;
            parameters = {{"A", u, "amplitude"},
                          {"T", "s", "period"},
                          {"phi", "rad", "phase at t0"},
                          {"c", u, "centre"}};
        } else if (pendulum) {
            // The sine's amplitude, period and phase start the exact swing.
            LeastSquaresResult first = fitNonlinear(sineModel(t0), points.data, sine, scaling);
            // Gives the pendulum fit a positive amplitude and period to start from, whichever
            // equivalent sine the search ended on.
            normaliseSine(first.parameters, first.covariance, 0, 1, 2);
            const bool damped = model == FitModel::DampedPendulum;
            Eigen::VectorXd start(damped ? 4 : 3);
            // The sine's centre is left out, since the pendulum equation swings about theta = 0
            // and has no offset parameter.
            start.head(3) << first.parameters[0], first.parameters[1], first.parameters[2];
            if (damped)
                start[3] = 0;
            solution = fitNonlinear(pendulumModel(t0, damped, points.data.x), points.data, start, scaling);
            fit.formula = std::string("theta'' = -(2 K(sin(theta0/2)) / (pi T/2))^2 sin(theta)") +
                          (damped ? " - 2 gamma theta'" : "") +
                          ", theta = theta0 and theta' = 0 where 2 pi (t - t0) / T + phi = pi/2, " + origin;
            // Gamma comes last here, unlike in the damped sine, so that theta0, T and phi keep the
            // same indices with and without damping.
            parameters = {
                {"theta0", "rad", damped ? "amplitude at the turning point nearest t0" : "amplitude"},
                {"T", "s", damped ? "period of the undamped swing at amplitude theta0" : "period"},
                {"phi", "rad", "phase at t0"}};
            if (damped)
                parameters.push_back({"gamma", "1/s", "damping rate"});
        } else {
            Eigen::VectorXd start(5);
            // Starts undamped, with gamma = 0 inserted second to suit dampedModel's order. The
            // scan's estimate is used directly, without a sine fit in between.
            start << sine[0], 0, sine[1], sine[2], sine[3];
            solution = fitNonlinear(dampedModel(t0), points.data, start, scaling);
            normaliseSine(solution.parameters, solution.covariance, 0, 2, 3);
            fit.formula = q + " = A exp(-gamma (t - t0)) sin(2 pi (t - t0) / T + phi) + c, " + origin;
            parameters = {{"A", u, "amplitude at t0"},
                          {"gamma", "1/s", "damping rate"},
                          {"T", "s", "period"},
                          {"phi", "rad", "phase at t0"},
                          {"c", u, "centre"}};
        }
        solver =
            pendulum
                ? "the equation of motion integrated by Dormand-Prince Runge-Kutta (local error "
                  "1e-11), Levenberg-Marquardt (Eigen, MINPACK's lmder) from a sine fit's start"
                : "Levenberg-Marquardt (Eigen, MINPACK's lmder) from a least-squares periodogram's start";
    }
    fit.method = solver + "; " + scalingInWords(points.weighted, solution.covarianceScaled) +
                 (series.scaleRelativeSigma > 0 ? "; the scale's relative uncertainty added to lengths" : "");

    // A value proportional to length carries the scale's relative uncertainty as well.
    const auto withScale = [&](double value, double sigma, const std::string& unit) {
        // A parameter counts as a length when its unit begins with the series' unit: for a series
        // in m, "m" and "m/s^2" do, while "s", "rad" and "1/s" do not.
        const bool length = unit.rfind(u, 0) == 0;
        const double scalePart = length ? value * series.scaleRelativeSigma : 0;
        // The two parts are independent and add in quadrature. With value 4.9, sigma 0.02 and a
        // relative scale uncertainty of 0.01, the scale part is 0.049 and the total about 0.053.
        return std::sqrt(sigma * sigma + scalePart * scalePart);
    };
    for (std::size_t k = 0; k < parameters.size(); ++k) {
        const auto e = static_cast<Eigen::Index>(k);
        parameters[k].value = solution.parameters[e];
        parameters[k].sigma =
            withScale(solution.parameters[e], std::sqrt(solution.covariance(e, e)), parameters[k].unit);
    }
    fit.parameters = parameters;
    // Eigen stores the matrix column by column, but a covariance is symmetric, so the same
    // sequence also reads row by row.
    fit.covariance.assign(solution.covariance.data(),
                          solution.covariance.data() + solution.covariance.size());
    const auto& p = fit.parameters;
    switch (model) {
    case FitModel::Line:
        fit.derived = {{"v", u + "/s", "velocity", p[0].value, p[0].sigma}};
        break;
    case FitModel::Parabola:
        // Doubling a parameter doubles its sigma: a = -4.905 gives an acceleration of -9.81 and,
        // for y, g = 9.81.
        fit.derived = {{"acceleration", u + "/s^2", "acceleration, 2a", 2 * p[0].value, 2 * p[0].sigma}};
        if (q == "y")
            fit.derived.push_back({"g", u + "/s^2", "gravitational acceleration (y upwards: g = -2a)",
                                   -2 * p[0].value, 2 * p[0].sigma});
        break;
    case FitModel::Sine:
    case FitModel::DampedSine: {
        // Looked up by name because T has index 1 in the sine and 2 in the damped sine, while the
        // amplitude is first in both.
        const auto& period = fit.parameter("T");
        fit.derived = {{"period", "s", "period T", period.value, period.sigma},
                       {"amplitude", u, p[0].meaning, p[0].value, p[0].sigma}};
        break;
    }
    case FitModel::Pendulum:
    case FitModel::DampedPendulum: {
        constexpr double degrees = 180 / std::numbers::pi;
        // The ratio of the exact period to the small-angle one at the fitted amplitude. At 90
        // degrees it is about 1.18, so a fitted T of 2 s corresponds to a small-angle period near
        // 1.69 s.
        const double factor = periodFactor(p[0].value);
        fit.derived = {
            {"period", "s", "period T of the exact pendulum", p[1].value, p[1].sigma},
            {"amplitude", "deg", "amplitude theta0 in degrees", p[0].value * degrees, p[0].sigma * degrees},
            {"T_small", "s",
             "the small-angle formula's period 2 pi sqrt(L/g) of the same pendulum, T / (K(sin(theta0/2)) "
             "/ (pi/2)), factor " +
                 std::to_string(factor),
             p[1].value / factor, p[1].sigma / factor}};
        break;
    }
    case FitModel::Formula:
        break;
    }

    finishFit(fit, solution, points, series);
    return fit;
}

FitResult fitFormula(const PointSeries& series, const std::string& formula,
                     const std::vector<FitStart>& parameters, const FitRange& range,
                     const std::vector<NamedValue>& constants) {
    if (parameters.empty())
        throw AnalysisError("a formula fit needs at least one parameter to fit");
    // Index 0 belongs to the time, so parameter k is variable k + 1 in the parsed formula and in
    // each list of values passed to it.
    std::vector<std::string> names{"t"};
    for (const FitStart& p : parameters) {
        if (p.name == "t")
            throw AnalysisError("a formula fit's parameter cannot be called t: t is the time");
        if (!std::isfinite(p.start))
            throw AnalysisError("the start value of " + p.name + " is not a finite number");
        names.push_back(p.name);
    }
    // Shared between the model's function and the returned result, which can therefore be
    // evaluated after this call has ended.
    auto parsed = std::make_shared<const Formula>(formula, names, constants);
    for (std::size_t k = 0; k < parameters.size(); ++k)
        if (!parsed->uses(k + 1))
            throw AnalysisError("the formula '" + formula + "' does not use the parameter " +
                                parameters[k].name + ": the points cannot determine it");
    std::size_t last = 0;
    Points points = pointsOf(series, range, last);
    const int parameterCount = static_cast<int>(parameters.size());
    if (static_cast<int>(points.frames.size()) <= parameterCount)
        throw AnalysisError("a formula fit of " + std::to_string(parameterCount) +
                            " parameters needs more than " + std::to_string(parameterCount) +
                            " points, frames " + std::to_string(range.first) + " to " + std::to_string(last) +
                            " have " + std::to_string(points.frames.size()));

    NonlinearModel model;
    model.parameterCount = parameterCount;
    // The list of values lives inside the lambda and is overwritten on each call, which avoids an
    // allocation per point; this is why the lambda is mutable. A formula without a value at some t
    // gives NaN.
    model.value = [parsed, values = std::vector<double>(names.size())](double t,
                                                                       const Eigen::VectorXd& p) mutable {
        values[0] = t;
        for (Eigen::Index k = 0; k < p.size(); ++k)
            values[static_cast<std::size_t>(k) + 1] = p[k];
        return parsed->value(values).value_or(NAN);
    };
    // Central differences in each parameter, the step near the cube root of the machine's precision
    // relative to the parameter (the best balance of truncation and rounding for a central difference).
    model.gradient = [value = model.value](double t, const Eigen::VectorXd& p, GradientRow gradient) mutable {
        Eigen::VectorXd q = p;
        for (Eigen::Index k = 0; k < p.size(); ++k) {
            // For a parameter of 2 the step is 1.2e-5. The floor of 1e-6 keeps the step above
            // zero, at 6e-12, when the parameter is 0.
            const double step = 6e-6 * std::max(std::abs(p[k]), 1e-6);
            // Volatile makes both ends be stored as rounded doubles, so above - below is the
            // distance really used and not the nominal 2 * step.
            const volatile double above = p[k] + step, below = p[k] - step;
            q[k] = above;
            const double fAbove = value(t, q);
            q[k] = below;
            const double fBelow = value(t, q);
            // Restored before the next parameter is varied, so that each derivative changes one
            // parameter alone.
            q[k] = p[k];
            gradient[k] = (fAbove - fBelow) / (above - below);
        }
    };
    Eigen::VectorXd start(parameterCount);
    for (int k = 0; k < parameterCount; ++k)
        start[k] = parameters[static_cast<std::size_t>(k)].start;
    // Tries the start values at each time to be fitted, so a bad start is reported with the time
    // at which it fails, before the search begins.
    for (const double t : points.data.x)
        if (!std::isfinite(model.value(t, start))) {
            char at[48];
            std::snprintf(at, sizeof at, "%.6g s", t);
            throw AnalysisError("the formula '" + formula + "' has no finite value at t = " + at +
                                " with the start values: start elsewhere");
        }
    const auto scaling = points.weighted ? CovarianceScaling::WhenReducedChiSquaredAboveOne
                                         : CovarianceScaling::ByReducedChiSquared;
    LeastSquaresResult solution;
    try {
        solution = fitNonlinear(model, points.data, start, scaling);
    } catch (const AnalysisError& e) {
        std::string what = e.what();
        // Where the times differ, parameters go undetermined where the search ran off to a place
        // where some of them no longer change the formula.
        const std::string times = " (are all their times the same?)";
        // Rewords the solver's hint only when the first and last times differ, as its question
        // about equal times would then mislead. If the hint is not in the message, the message is
        // passed on unchanged.
        if (const auto at = what.find(times);
            at != std::string::npos && points.data.x.front() != points.data.x.back())
            what.replace(at, times.size(),
                         " where the search ended: some no longer change the formula there; start nearer");
        throw AnalysisError("the formula fit of " + series.quantity + " = " + formula + ": " + what);
    }

    FitResult fit = startFit(FitModel::Formula, series, range, last, points);
    fit.formula = series.quantity + " = " + formula;
    fit.method = "Levenberg-Marquardt (Eigen, MINPACK's lmder) from the given start values, the "
                 "derivatives central differences of the formula in each parameter; " +
                 scalingInWords(points.weighted, solution.covarianceScaled) +
                 (series.scaleRelativeSigma > 0 ? "; the scale's relative uncertainty not included" : "");
    for (int k = 0; k < parameterCount; ++k) {
        const FitStart& p = parameters[static_cast<std::size_t>(k)];
        fit.parameters.push_back(
            {p.name, p.unit, p.meaning, solution.parameters[k], std::sqrt(solution.covariance(k, k))});
    }
    fit.covariance.assign(solution.covariance.data(),
                          solution.covariance.data() + solution.covariance.size());
    // Has to be set before finishFit, because evaluate returns NaN for a formula fit without it
    // and the residuals would be NaN too.
    fit.fittedFormula = parsed;
    finishFit(fit, solution, points, series);
    return fit;
}

} // namespace kinetrace::analysis
