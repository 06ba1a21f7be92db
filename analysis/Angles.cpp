/*
 * Turns an object's x and y series into one unwrapped angle series about a pivot, and
 * differentiates that series into angular velocity and acceleration. Inputs are checked for
 * matching frames and times first, so that one index then addresses the same instant in all of
 * them. Each frame passes from offsets to angle to propagated sigma, and the only state carried
 * between frames is the last angle found. The two derivative functions hand the result on to the
 * general kinematics code and rename what comes back.
 */
#include "analysis/Angles.h"

#include <cmath>
#include <numbers>

namespace kinetrace::analysis {

namespace {

void checkAlike(const PointSeries& a, const PointSeries& b, const char* what) {
    if (a.points.size() != b.points.size() || a.timeSeconds.size() != a.points.size() ||
        b.timeSeconds.size() != b.points.size())
        throw AnalysisError(std::string("the angle needs ") + what + " of one count of frames and times");
    // Times must be equal exactly, without a tolerance. NaN differs from itself, so two NaN times
    // in the same frame are let through explicitly.
    for (std::size_t i = 0; i < a.timeSeconds.size(); ++i)
        if (a.timeSeconds[i] != b.timeSeconds[i] &&
            !(std::isnan(a.timeSeconds[i]) && std::isnan(b.timeSeconds[i])))
            throw AnalysisError(std::string("the angle needs ") + what + " on the same times");
}

} // namespace

PointSeries angleAbout(const PointSeries& x, const PointSeries& y, const Pivot& pivot, AngleFrom from) {
    checkAlike(x, y, "x and y");
    // With only one of the two pointers set, the fixed x and y are used.
    const bool moving = pivot.movingX && pivot.movingY;
    if (moving) {
        checkAlike(x, *pivot.movingX, "the object and the pivot");
        checkAlike(x, *pivot.movingY, "the object and the pivot");
    }
    PointSeries angle;
    angle.quantity = "theta";
    angle.unit = "rad";
    angle.timeSeconds = x.timeSeconds;
    angle.points.resize(x.points.size());
    angle.scaleRelativeSigma = 0;
    // Survives frames without a point, so unwrapping continues across a gap from the last angle
    // found.
    std::optional<double> previous;
    for (std::size_t i = 0; i < x.points.size(); ++i) {
        if (!x.points[i] || !y.points[i])
            continue;
        Measured px = pivot.x, py = pivot.y;
        if (moving) {
            if (!pivot.movingX->points[i] || !pivot.movingY->points[i])
                continue;
            px = *pivot.movingX->points[i];
            py = *pivot.movingY->points[i];
        }
        const double dx = x.points[i]->value - px.value, dy = y.points[i]->value - py.value;
        const double r2 = dx * dx + dy * dy;
        // Written as a negation so that a NaN distance is skipped too, before the division by r2.
        if (!(r2 > 0) || !std::isfinite(r2))
            continue;
        double theta = from == AngleFrom::downwardVertical ? std::atan2(dx, -dy) : std::atan2(dy, dx);
        if (previous) {
            constexpr double turn = 2 * std::numbers::pi;
            // Adds the whole turns that bring theta within half a turn of the previous angle:
            // after 3.1, a raw -3.1 gives round(0.987) = 1 and becomes 3.183.
            theta += turn * std::round((*previous - theta) / turn);
        }
        previous = theta;
        const double sx2 = x.points[i]->sigma * x.points[i]->sigma + px.sigma * px.sigma;
        const double sy2 = y.points[i]->sigma * y.points[i]->sigma + py.sigma * py.sigma;
        // An unknown sigma (NaN) stays unknown.
        angle.points[i] = Measured{theta, std::sqrt(dy * dy * sx2 + dx * dx * sy2) / r2};
    }
    return angle;
}

DerivativeSeries angularVelocity(const PointSeries& angle, const DerivativeOptions& options) {
    DerivativeSeries omega = velocity(angle, options);
    omega.quantity = "omega";
    return omega;
}

DerivativeSeries angularAcceleration(const PointSeries& angle, const DerivativeOptions& options) {
    DerivativeSeries alpha = acceleration(angle, options);
    alpha.quantity = "alpha";
    return alpha;
}

} // namespace kinetrace::analysis
