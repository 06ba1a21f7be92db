#pragma once

#include "analysis/Formula.h"
#include "analysis/Series.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kinetrace::analysis {

// The models a series can be fitted with, value against time t in seconds:
//   line        v = b t + c
//   parabola    v = a t^2 + b t + c
//   sine        v = A sin(2 pi (t - t0) / T + phi) + c
//   damped      v = A exp(-gamma (t - t0)) sin(2 pi (t - t0) / T + phi) + c
// with t0 the time of the first point of the range (so that A and phi belong to it), and of an angle
// theta (rad) against time:
//   pendulum          the exact simple pendulum theta'' = -(g/L) sin(theta) at any amplitude
//   damped-pendulum   the same with linear damping, theta'' = -(g/L) sin(theta) - 2 gamma theta'
// with the amplitude theta0, the period T, the phase phi at t0 (and gamma): see analysis/Pendulum.h.
// A formula of the user's own in t and named parameters (fitFormula, analysis/FormulaFit.h) is a
// model too.
enum class FitModel { Line, Parabola, Sine, DampedSine, Pendulum, DampedPendulum, Formula };

// "line", "parabola", "sine", "damped", "pendulum", "damped-pendulum", "formula": the names the
// command line takes; fitModelFromName gives none for "formula", which fitSeries does not fit.
std::string_view fitModelName(FitModel model);
std::optional<FitModel> fitModelFromName(std::string_view name);

// A named number with its unit and standard uncertainty.
struct FitParameter {
    std::string name;    // "a", "T", "g"
    std::string unit;    // "m/s^2", "s", "rad"
    std::string meaning; // "gravitational acceleration (y upwards: g = -2a)"
    double value = 0;
    double sigma = 0;
};

// Frames first .. last of the series, both included; no `last`: to the end.
struct FitRange {
    std::size_t first = 0;
    std::optional<std::size_t> last;
};

struct FitResult {
    FitModel model = FitModel::Line;
    std::string formula; // the model written out, with its t0
    std::string method;  // how it was fitted and how the sigmas are scaled, in words
    std::string quantity;
    std::string unit;
    std::size_t firstIndex = 0;
    std::size_t lastIndex = 0;
    double timeOriginSeconds = 0; // t0 of the sine models
    int pointsUsed = 0;
    int degreesOfFreedom = 0;
    double chiSquared = 0;
    double reducedChiSquared = 0;
    bool weighted = false;                // by the points' sigmas; without them, every point weighs the same
    bool sigmasScaled = false;            // whether the reduced chi-squared scaled the parameters' sigmas
    std::vector<FitParameter> parameters; // the model's own, in the order of the formula
    std::vector<FitParameter> derived;    // in physical terms: velocity, acceleration, g, period, amplitude
    // The covariance of `parameters`, row by row (their sigmas' squares on its diagonal, without the
    // scale's part).
    std::vector<double> covariance;
    // value - model for each frame of the range; missing where the frame has no point
    std::vector<std::optional<double>> residuals;
    // A formula fit's formula, over t and then `parameters` in their order; none for the other models.
    std::shared_ptr<const Formula> fittedFormula;

    // The parameter or derived quantity of that name; throws AnalysisError if there is none.
    const FitParameter& parameter(std::string_view name) const;
    // The fitted model at time t.
    double evaluate(double tSeconds) const;
};

// Fits the present points of the range by weighted least squares. With a sigma for every point the
// fit is weighted by 1 / sigma^2 and the parameters' sigmas are scaled by sqrt(reduced
// chi-squared) only where that exceeds 1; without sigmas every point weighs the same and the
// sigmas always come from the residuals' scatter (s^2 (J^T J)^-1, as NIST certifies them). Values
// in metres add the scale's relative uncertainty to every parameter proportional to length.
// Line and parabola are linear (QR of the weighted design matrix); the sines are fitted with
// Levenberg-Marquardt from start values of a least-squares periodogram; the pendulums from the sine
// fit's amplitude, period and phase, on a series of angles in radians (analysis/Angles.h).
// Throws AnalysisError for a range past the end or reversed, too few points for the model, times
// that do not determine the parameters, or a search that does not converge.
FitResult fitSeries(const PointSeries& series, FitModel model, const FitRange& range = {});

// A parameter of a formula fit: its name in the formula, the value the search starts from, and its
// unit and meaning for the report (both may be empty).
struct FitStart {
    std::string name;
    double start = 0;
    std::string unit;
    std::string meaning;
};

// Fits `formula`, an expression in t (seconds) and the parameters (see Formula for what it may
// hold), to the present points of the range by weighted least squares, as fitSeries weighs them and
// scales the sigmas: Levenberg-Marquardt (fitNonlinear) from the parameters' start values, each
// derivative a central difference of the formula in that parameter. The result's model is
// FitModel::Formula and its fittedFormula the parsed formula; `derived` is empty, and the scale's
// uncertainty is not added to any parameter (the formula's dependence on length is not known).
// Throws AnalysisError with one line: a formula that does not parse or uses a name that is not t, a
// parameter or a constant, a parameter name that is no plain name or is given twice, a parameter the formula
// does not use, no parameter, too few points, a formula with no finite value at the start, a search that does
// not converge or parameters the points do not determine.
FitResult fitFormula(const PointSeries& series, const std::string& formula,
                     const std::vector<FitStart>& parameters, const FitRange& range = {},
                     const std::vector<NamedValue>& constants = {});

} // namespace kinetrace::analysis
