#pragma once

#include "analysis/Series.h"

#include <optional>
#include <string>
#include <vector>

namespace kinetrace::analysis {

// How velocities and accelerations are taken. One method for the plots, the export and the
// command line:
//
// The derivative at frame i is the derivative at t_i of a parabola p(t) = c0 + c1 (t - t_i) +
// c2 (t - t_i)^2 fitted to neighbouring points on the clip's own time axis (uneven steps as they
// are): velocity c1, acceleration 2 c2.
//  - Without smoothing (window 0) the parabola goes through point i and the nearest present point
//    on each side of it: the central difference of uneven steps, exact for a parabola.
//  - With a window of w frames (odd, 5 or more) it is the least-squares parabola, equal weights, of
//    the present points among frames i - w/2 .. i + w/2: Savitzky-Golay smoothing, which on even
//    steps gives Savitzky and Golay's own coefficients and on uneven ones the local least-squares
//    derivative at t_i.
// Either way the derivative is a weighted sum sum_j w_j y_j of the points, and its standard
// uncertainty is the linear propagation sqrt(sum_j w_j^2 sigma_j^2), combined in quadrature with
// |derivative| times the scale's relative uncertainty. A frame with no point, or with no present
// point on one side within reach, has no derivative (missing, never a number made up).
struct DerivativeOptions {
    int smoothingWindowFrames = 0;
};

// A derivative frame by frame, on the same times as the series it came from.
struct DerivativeSeries {
    std::string quantity; // "vx", "ay"...
    std::string unit;     // "m/s", "px/s^2"...
    std::vector<double> timeSeconds;
    std::vector<std::optional<Measured>> points;
    std::string method; // the method in words, as README names it
};

// Throws AnalysisError for a window that is not 0 or an odd number from 5, for times and points of
// different counts, and for times that do not rise from frame to frame.
DerivativeSeries velocity(const PointSeries& series, const DerivativeOptions& options = {});
DerivativeSeries acceleration(const PointSeries& series, const DerivativeOptions& options = {});

std::string derivativeMethod(const DerivativeOptions& options);

} // namespace kinetrace::analysis
