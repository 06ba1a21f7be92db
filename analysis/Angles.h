#pragma once

#include "analysis/Kinematics.h"
#include "analysis/Series.h"

namespace kinetrace::analysis {

// Where an angle about a pivot is counted from: the downward vertical (a pendulum's angle: 0 with
// the object straight below the pivot, positive with it to the right, +x) or the +x axis (positive
// turning towards +y, anticlockwise on the user's axes).
enum class AngleFrom { downwardVertical, plusX };

// The pivot an angle is taken about: a fixed point (its sigma 0 when it is exact), or another
// object's points frame by frame (its x and y on the same times as the object's).
struct Pivot {
    Measured x;
    Measured y;
    const PointSeries* movingX = nullptr; // both set: a moving pivot, x and y taken from them
    const PointSeries* movingY = nullptr;
};

// The angle of the object's point about the pivot, frame by frame, in radians ("theta", "rad"), on
// the object's times:
//   from the downward vertical  theta = atan2(dx, -dy),   from +x  theta = atan2(dy, dx),
// with (dx, dy) = (x - x_pivot, y - y_pivot) on the user's axes (y upwards), unwrapped: each angle
// is the one nearest to the angle of the frame before it with a point (a turn by a multiple of
// 2 pi), so that a pendulum going over the top counts its full turns. Its standard uncertainty is
// the linear propagation of the point's and the pivot's sigmas (taken as independent):
//   u(theta)^2 = (dy^2 (u(x)^2 + u(xp)^2) + dx^2 (u(y)^2 + u(yp)^2)) / r^4,   r^2 = dx^2 + dy^2.
// The scale's uncertainty does not enter (an angle has no length). A frame without a point, or
// whose moving pivot has none there, or whose point is on the pivot, has no angle (missing).
// Throws AnalysisError for x and y (or a moving pivot) of other times or counts.
PointSeries angleAbout(const PointSeries& x, const PointSeries& y, const Pivot& pivot,
                       AngleFrom from = AngleFrom::downwardVertical);

// The angle's velocity ("omega", rad/s) and acceleration ("alpha", rad/s^2): analysis::velocity
// and analysis::acceleration of the angle series, with the same options as every derivative.
DerivativeSeries angularVelocity(const PointSeries& angle, const DerivativeOptions& options = {});
DerivativeSeries angularAcceleration(const PointSeries& angle, const DerivativeOptions& options = {});

} // namespace kinetrace::analysis
