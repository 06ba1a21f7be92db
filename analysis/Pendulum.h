#pragma once

#include "analysis/Fits.h"
#include "analysis/LeastSquares.h"

#include <vector>

namespace kinetrace::analysis {

// The exact simple pendulum, at any amplitude: theta'' = -w0^2 sin(theta) - 2 gamma theta', with
// w0^2 = g / L, integrated with a Dormand-Prince Runge-Kutta pair of orders 5 and 4 whose steps keep
// the local error below 1e-11 (relative) and 1e-12 rad. Its parameters, as the pendulum fits name
// them:
//   theta0  the amplitude: the angle at the turning point (the one nearest t0 with damping),
//   T       the period 4 K(sin(theta0 / 2)) / w0 of the undamped swing at that amplitude, K the
//           complete elliptic integral of the first kind,
//   phi     the phase at t0: 2 pi (t - t0) / T + phi is pi / 2 at the turning point,
//   gamma   the damping rate (the damped pendulum only).
// The curve's derivatives by its parameters come from the equation's variational equations,
// integrated along with it.

// The angle of the pendulum at time t and its gradient by (theta0, T, phi[, gamma]) at each of
// `times` (any order).
struct PendulumPoint {
    double theta = 0;
    double gradient[4] = {0, 0, 0, 0};
};
std::vector<PendulumPoint> pendulumAt(const std::vector<double>& times, double t0, double theta0,
                                      double period, double phase, double gamma);

// The model for fitNonlinear, parameters (theta0, T, phi) or (theta0, T, phi, gamma); the points'
// times are those the fit gives it (each integration then serves every point of one set of
// parameters).
NonlinearModel pendulumModel(double t0, bool damped, const std::vector<double>& times);

// K(sin(theta0 / 2)) / (pi / 2): how much longer the exact period is than the small-angle one,
// 2 pi / w0.
double periodFactor(double theta0);

// With the pendulum's length L in metres (from the pivot to the bob's centre, taken as exact), the
// gravitational acceleration of a pendulum fit:
//   g = (4 K(sin(theta0 / 2)) / T)^2 L, its sigma from T's and theta0's sigmas and their covariance
//   (the fit's), and the small-angle formula's g = 4 pi^2 L / T^2 beside it, named so.
// Throws AnalysisError for a fit that is no pendulum fit or a length that is not positive.
std::vector<FitParameter> pendulumGravity(const FitResult& fit, double lengthMetres);

} // namespace kinetrace::analysis
