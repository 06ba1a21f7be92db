#pragma once

#include "analysis/Fits.h"
#include "analysis/Series.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kinetrace::analysis {

// The air's drag on a projectile: none, linear (a = -k v, k in 1/s) or quadratic (a = -k |v| v, k in
// 1/m, or 1/px for positions in pixels).
enum class Drag { None, Linear, Quadratic };

// "none", "linear", "quadratic": the names the command line takes.
std::string_view dragName(Drag drag);
std::optional<Drag> dragFromName(std::string_view name);

// A projectile fitted in x and y at once: x(t) and y(t) (y upwards) of one motion under gravity g
// and the drag, launched at t0 (the first point's time) from (x0, y0) with speed v0 at `angle`
// above the +x axis.
struct ProjectileFit {
    Drag drag = Drag::None;
    std::string unit; // of the positions: "m" or "px"
    std::string formula;
    std::string method;
    double timeOriginSeconds = 0;
    int pointsUsed = 0; // frames with both x and y
    int degreesOfFreedom = 0;
    double chiSquared = 0;
    double reducedChiSquared = 0;
    bool weighted = false;
    bool sigmasScaled = false;
    // x0, y0, v0, angle (rad), g, and k with drag, in that order; then the launch angle in degrees
    // and the launch velocity's components among `derived`.
    std::vector<FitParameter> parameters;
    std::vector<FitParameter> derived;
    // The covariance of `parameters`, row by row, and their correlation coefficients.
    std::vector<double> covariance;
    std::vector<double> correlation;
    // Measured minus model for each frame of the range, x and y; missing where the frame has no point.
    std::vector<std::optional<double>> residualsX;
    std::vector<std::optional<double>> residualsY;
    std::size_t firstIndex = 0;
    std::size_t lastIndex = 0;

    const FitParameter& parameter(std::string_view name) const;
    // The fitted motion's position at time t.
    std::pair<double, double> at(double tSeconds) const;
};

// One weighted least squares over the points of both series (each point's own sigmas in x and y;
// without sigmas every coordinate weighs the same and the sigmas come from the residuals' scatter),
// Levenberg-Marquardt (analysis/LeastSquares) from the start that separate fits of x (a line) and y
// (a parabola) give. Without drag and with linear drag the motion is the closed form; with quadratic
// drag it is integrated by Boost.Odeint's controlled Dormand-Prince stepper (errors below 1e-12).
// Positions in metres add the scale's relative uncertainty to the parameters proportional to a
// length (and to k, inversely). Throws AnalysisError for series of other lengths or units, too few
// frames with both coordinates, or a search that does not converge.
ProjectileFit fitProjectile(const PointSeries& x, const PointSeries& y, Drag drag,
                            const FitRange& range = {});

} // namespace kinetrace::analysis
