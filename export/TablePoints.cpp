#include "export/TablePoints.h"

#include "measure/Calibration.h"
#include "measure/PointQuality.h"

#include <cmath>
#include <utility>

namespace kinetrace {

std::optional<RowPoint> rowPoint(const MeasureTable& table, int row) {
    if (const std::optional<RowClock>& clock = table.rowClock(row)) {
        const PointQuality& q = clock->quality;
        if (q.flag != PointFlag::none) {
            return std::nullopt; // lost, or a jump: missing, never a point at 0 / 0
        }
        if (std::isfinite(q.x) && std::isfinite(q.y)) {
            // The precise centre (the mean of the selected pixels' centres, or the pixel clicked)
            // with its sigma.
            return RowPoint{{q.x, q.y}, q.sigmaX, q.sigmaY};
        }
    }
    // A row without a known quality: its cells, with no sigma.
    return RowPoint{{double(table.ReadValue(0, row)), double(table.ReadValue(1, row))}, NAN, NAN};
}

namespace {

// Where a row's pixel is taken before the plane or the scale maps it: undistorted through the
// lens (optics/Lens.h, for the picture size its profile was made for), on every point and on the
// origin alike; without a lens the pixel is as the frame shows it. The point's sigma is kept as it
// is: the undistortion stretches the picture by a few percent at most near its edges.
FramePoint correctedPixel(const Calibration& calibration, FramePoint pixel) {
    if (!calibration.lens) {
        return pixel;
    }
    return undistortedPixel(*calibration.lens, calibration.lens->width, calibration.lens->height, pixel);
}

// A point on the plane from the origin's point on it, turned by the axes' angle (y upwards), with
// its standard uncertainties: the pixel's sigmas (taken as independent) through the homography's
// Jacobian, turned with the point. The plane's own part from its corners is shared by all points
// (it hardly changes from one to the next, so a velocity does not carry it): it goes with the
// series as the scale's does, Plane::relativeUncertainty.
std::pair<analysis::Measured, analysis::Measured> onPlane(const Plane& plane, const Axes& axes,
                                                          FramePoint origin, const RowPoint& point) {
    const FramePoint pixel = point.pixel;
    const FramePoint at = plane.metres(pixel), from = plane.metres(origin);
    const double dx = at.x - from.x, dy = at.y - from.y;
    const std::array<double, 4> j = plane.jacobian(pixel);
    const double vx = point.sigmaXPixels * point.sigmaXPixels, vy = point.sigmaYPixels * point.sigmaYPixels;
    const double xx = j[0] * j[0] * vx + j[1] * j[1] * vy;
    const double xy = j[0] * j[2] * vx + j[1] * j[3] * vy;
    const double yy = j[2] * j[2] * vx + j[3] * j[3] * vy;
    const double c = std::cos(axes.angleRadians), s = std::sin(axes.angleRadians);
    const double turnedXX = c * c * xx + 2 * c * s * xy + s * s * yy;
    const double turnedYY = s * s * xx - 2 * c * s * xy + c * c * yy;
    return {analysis::Measured{dx * c + dy * s, std::sqrt(turnedXX)},
            analysis::Measured{-dx * s + dy * c, std::sqrt(turnedYY)}};
}

} // namespace

FramePoint positionOf(const Calibration& calibration, FramePoint origin, FramePoint pixel) {
    if (calibration.plane) {
        const auto [x, y] = onPlane(*calibration.plane, calibration.axes, correctedPixel(calibration, origin),
                                    RowPoint{correctedPixel(calibration, pixel), 0, 0});
        return {x.value, y.value};
    }
    const double perPixel = calibration.scale ? calibration.scale->metresPerPixel() : 1;
    const FramePoint at =
        onAxes(calibration.axes, correctedPixel(calibration, origin), correctedPixel(calibration, pixel));
    return {at.x * perPixel, at.y * perPixel};
}

std::optional<FramePoint> pixelAt(const Calibration& calibration, FramePoint origin, FramePoint position) {
    const double c = std::cos(calibration.axes.angleRadians), s = std::sin(calibration.axes.angleRadians);
    // Turned back from the axes: right and up.
    const double right = position.x * c - position.y * s, up = position.x * s + position.y * c;
    const FramePoint from = correctedPixel(calibration, origin);
    FramePoint corrected;
    if (calibration.plane) {
        const FramePoint start = calibration.plane->metres(from);
        const std::optional<FramePoint> at = calibration.plane->pixel({start.x + right, start.y + up});
        if (!at) {
            return std::nullopt;
        }
        corrected = *at;
    } else {
        const double perPixel = calibration.scale ? calibration.scale->metresPerPixel() : 1;
        corrected = {from.x + right / perPixel, from.y - up / perPixel};
    }
    return calibration.lens ? distortedPixel(*calibration.lens, corrected) : corrected;
}

TablePoints tablePoints(const MeasureTable& table, const Calibration& calibration) {
    if (originText(table.cell(0, 0)).empty() || originText(table.cell(1, 0)).empty()) {
        throw CalibrationError("The table has no origin: choose Data > Center and click the origin.");
    }
    const FramePoint origin{double(table.ReadOrigin(0)), double(table.ReadOrigin(1))};
    const bool metres = calibration.inMetres();
    const double perPixel = calibration.scale && !calibration.plane ? calibration.scale->metresPerPixel() : 1;
    const double c = std::cos(calibration.axes.angleRadians);
    const double s = std::sin(calibration.axes.angleRadians);

    TablePoints points;
    for (analysis::PointSeries* series : {&points.x, &points.y}) {
        series->unit = metres ? "m" : "px";
        series->scaleRelativeSigma = calibration.plane   ? calibration.plane->relativeUncertainty()
                                     : calibration.scale ? calibration.scale->metresPerPixelUncertainty() /
                                                               calibration.scale->metresPerPixel()
                                                         : 0;
    }
    points.x.quantity = "x";
    points.y.quantity = "y";
    const std::vector<double> seconds = table.rowSeconds();
    for (int row = 1; row + 1 < table.RowCount(); ++row) {
        const double t = seconds[std::size_t(row - 1)] - seconds[0];
        points.x.timeSeconds.push_back(t);
        points.y.timeSeconds.push_back(t);
        points.clocks.push_back(table.rowClock(row));
        const std::optional<RowPoint> point = rowPoint(table, row);
        if (!point) {
            points.x.points.push_back(std::nullopt);
            points.y.points.push_back(std::nullopt);
            continue;
        }
        if (calibration.plane) {
            const auto [x, y] =
                onPlane(*calibration.plane, calibration.axes, correctedPixel(calibration, origin),
                        RowPoint{correctedPixel(calibration, point->pixel), point->sigmaXPixels,
                                 point->sigmaYPixels});
            points.x.points.push_back(x);
            points.y.points.push_back(y);
            continue;
        }
        const FramePoint onAxes = kinetrace::onAxes(calibration.axes, correctedPixel(calibration, origin),
                                                    correctedPixel(calibration, point->pixel));
        // Turning the axes mixes the two pixel uncertainties (taken as independent).
        const double sx = point->sigmaXPixels, sy = point->sigmaYPixels;
        const double sigmaX = std::sqrt(c * c * sx * sx + s * s * sy * sy) * perPixel;
        const double sigmaY = std::sqrt(s * s * sx * sx + c * c * sy * sy) * perPixel;
        points.x.points.push_back(analysis::Measured{onAxes.x * perPixel, sigmaX});
        points.y.points.push_back(analysis::Measured{onAxes.y * perPixel, sigmaY});
    }
    return points;
}

namespace {

// Rows marked out of order, or twice on one frame, have no time step to take a derivative over;
// the rows are named as the grid numbers them.
std::string timeProblem(const std::vector<double>& seconds) {
    for (std::size_t i = 1; i < seconds.size(); ++i) {
        if (!(seconds[i] > seconds[i - 1])) {
            return "No velocities or accelerations: row " + std::to_string(i + 1) +
                   " is not later than row " + std::to_string(i) +
                   " (marked out of order, or twice on one frame).";
        }
    }
    return {};
}

analysis::DerivativeSeries allMissing(const analysis::PointSeries& series, const char* quantity,
                                      const char* perTime, const std::string& method) {
    return {quantity, series.unit + perTime, series.timeSeconds,
            std::vector<std::optional<analysis::Measured>>(series.points.size()), method};
}

analysis::DerivativeSeries speedOf(const analysis::DerivativeSeries& vx,
                                   const analysis::DerivativeSeries& vy) {
    analysis::DerivativeSeries speed{"speed", vx.unit, vx.timeSeconds, {}, vx.method};
    for (std::size_t i = 0; i < vx.points.size(); ++i) {
        const std::optional<analysis::Measured>& x = vx.points[i];
        const std::optional<analysis::Measured>& y = vy.points[i];
        if (!x || !y) {
            speed.points.push_back(std::nullopt);
            continue;
        }
        const double value = std::hypot(x->value, y->value);
        const double sigma = value > 0 ? std::hypot(x->value * x->sigma, y->value * y->sigma) / value
                                       : std::hypot(x->sigma, y->sigma);
        speed.points.push_back(analysis::Measured{value, sigma});
    }
    return speed;
}

} // namespace

TableKinematics tableKinematics(const MeasureTable& table, const Calibration& calibration,
                                const analysis::DerivativeOptions& options) {
    TableKinematics kinematics{tablePoints(table, calibration), {}, {}, {}, {}, {}, {}, {}};
    const TablePoints& points = kinematics.points;
    kinematics.method = analysis::derivativeMethod(options);
    kinematics.problem = timeProblem(points.x.timeSeconds);
    if (kinematics.problem.empty()) {
        try {
            kinematics.vx = analysis::velocity(points.x, options);
            kinematics.vy = analysis::velocity(points.y, options);
            kinematics.ax = analysis::acceleration(points.x, options);
            kinematics.ay = analysis::acceleration(points.y, options);
            kinematics.speed = speedOf(kinematics.vx, kinematics.vy);
            return kinematics;
        } catch (const analysis::AnalysisError& e) {
            kinematics.problem = std::string("No velocities or accelerations: ") + e.what() + ".";
        }
    }
    kinematics.vx = allMissing(points.x, "vx", "/s", kinematics.method);
    kinematics.vy = allMissing(points.y, "vy", "/s", kinematics.method);
    kinematics.ax = allMissing(points.x, "ax", "/s^2", kinematics.method);
    kinematics.ay = allMissing(points.y, "ay", "/s^2", kinematics.method);
    return kinematics;
}

std::optional<double> tableSecondsAt(const TablePoints& points, int clip, double clipSeconds) {
    for (std::size_t i = 0; i < points.clocks.size(); ++i) {
        const std::optional<RowClock>& clock = points.clocks[i];
        if (clock && clock->clip == clip) {
            return points.x.timeSeconds[i] + (clipSeconds - clock->clipSeconds) * clock->scale;
        }
    }
    return std::nullopt;
}

} // namespace kinetrace
