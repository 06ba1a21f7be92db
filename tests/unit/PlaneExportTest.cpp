// The table's points on the plane of the motion: every precise pixel mapped through the plane from
// the origin's point on it, turned by the axes, its sigma carried through the homography's Jacobian.
#include "export/TablePoints.h"
#include "optics/Plane.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

namespace kinetrace {
namespace {

// A camera's homography from metres on the plane to frame pixels, seen well off the normal.
constexpr std::array<double, 9> toPixels = {520, 90, 180, -40, -610, 400, 0.35, 0.12, 1};

FramePoint pixelOf(double x, double y) {
    const double w = toPixels[6] * x + toPixels[7] * y + toPixels[8];
    return {(toPixels[0] * x + toPixels[1] * y + toPixels[2]) / w,
            (toPixels[3] * x + toPixels[4] * y + toPixels[5]) / w};
}

// A barrel lens of a 640 x 480 camera.
LensProfile barrelLens() {
    LensProfile lens;
    lens.width = 640;
    lens.height = 480;
    lens.fx = lens.fy = 590;
    lens.cx = 320;
    lens.cy = 240;
    lens.k1 = -0.2;
    return lens;
}

TEST(TablePoints, OnThePlaneAreMetresFromTheOriginsPointTurnedByTheAxes) {
    const Plane plane =
        makePlane({pixelOf(0, 0.21), pixelOf(0.297, 0.21), pixelOf(0.297, 0), pixelOf(0, 0)}, 0.297, 0.21);
    MeasureTable table;
    const FramePoint origin{std::round(pixelOf(0.05, 0.02).x), std::round(pixelOf(0.05, 0.02).y)};
    table.SetOrigin(std::int32_t(origin.x), std::int32_t(origin.y));
    const std::array<FramePoint, 3> onPlane{{{0.1, 0.1}, {0.6, -0.2}, {-0.3, 0.45}}};
    for (std::size_t i = 0; i < onPlane.size(); ++i) {
        const FramePoint pixel = pixelOf(onPlane[i].x, onPlane[i].y);
        RowClock clock{0.04 * double(i), 1, 1, 0.04, std::int64_t(i), 50};
        clock.quality.x = pixel.x;
        clock.quality.y = pixel.y;
        clock.quality.sigmaX = 0.2;
        clock.quality.sigmaY = 0.5;
        table.AppendPoint(std::int32_t(pixel.x), std::int32_t(pixel.y), clock);
    }
    const double angle = 0.4;
    // A scale beside the plane changes nothing: the plane maps every pixel.
    for (const std::optional<Scale>& scale :
         {std::optional<Scale>{}, std::optional{makeScale({0, 0}, {80, 0}, 0.2)}}) {
        const TablePoints points = tablePoints(table, Calibration{scale, Axes{angle}, plane});
        EXPECT_EQ(points.x.unit, "m");
        EXPECT_EQ(points.y.unit, "m");
        EXPECT_DOUBLE_EQ(points.x.scaleRelativeSigma, plane.relativeUncertainty());
        const FramePoint from = plane.metres(origin);
        const double c = std::cos(angle), s = std::sin(angle);
        for (std::size_t i = 0; i < onPlane.size(); ++i) {
            const double dx = onPlane[i].x - from.x, dy = onPlane[i].y - from.y;
            ASSERT_TRUE(points.x.points[i] && points.y.points[i]);
            EXPECT_NEAR(points.x.points[i]->value, dx * c + dy * s, 1e-9) << "row " << i;
            EXPECT_NEAR(points.y.points[i]->value, -dx * s + dy * c, 1e-9) << "row " << i;
            // The pixel's sigmas through the Jacobian, then turned: the variance in each direction
            // u^T J diag(0.2^2, 0.5^2) J^T u.
            const auto j = plane.jacobian(pixelOf(onPlane[i].x, onPlane[i].y));
            const auto spread = [&](double ux, double uy) {
                const double a = ux * j[0] + uy * j[2], b = ux * j[1] + uy * j[3];
                return std::sqrt(a * a * 0.04 + b * b * 0.25);
            };
            EXPECT_NEAR(points.x.points[i]->sigma, spread(c, s), 1e-12) << "row " << i;
            EXPECT_NEAR(points.y.points[i]->sigma, spread(-s, c), 1e-12) << "row " << i;
        }
    }
}

// A model's point drawn over the picture: pixelAt takes a position on the axes back to the frame
// pixel positionOf took it from, through every calibration: the scale and turned axes, the plane,
// the lens before either; none beyond the plane's horizon.
TEST(TablePoints, PixelAtIsWherePositionOfTookThePosition) {
    const Plane plane =
        makePlane({pixelOf(0, 0.21), pixelOf(0.297, 0.21), pixelOf(0.297, 0), pixelOf(0, 0)}, 0.297, 0.21);
    const LensProfile lens = barrelLens();
    const FramePoint origin{210, 260};
    const std::pair<const char*, Calibration> calibrations[] = {
        {"pixels", Calibration{}},
        {"a scale on turned axes", Calibration{makeScale({0, 0}, {80, 0}, 0.2), Axes{0.4}}},
        {"the plane on turned axes", Calibration{std::nullopt, Axes{-0.3}, plane}},
        {"the plane through the lens", Calibration{std::nullopt, Axes{}, plane, lens}},
        {"a scale through the lens",
         Calibration{makeScale({0, 0}, {80, 0}, 0.2), Axes{0.2}, std::nullopt, lens}},
    };
    for (const auto& [name, calibration] : calibrations) {
        for (const FramePoint pixel : {FramePoint{35, 40}, FramePoint{600, 420}, FramePoint{330, 250}}) {
            const FramePoint position = positionOf(calibration, origin, pixel);
            const std::optional<FramePoint> back = pixelAt(calibration, origin, position);
            ASSERT_TRUE(back) << name;
            EXPECT_NEAR(back->x, pixel.x, 1e-6) << name;
            EXPECT_NEAR(back->y, pixel.y, 1e-6) << name;
        }
    }
    // Far along the plane to the left, behind the camera: beyond its horizon.
    EXPECT_FALSE(pixelAt(Calibration{std::nullopt, Axes{}, plane}, origin, {-10, 0}));
}

} // namespace
} // namespace kinetrace

namespace kinetrace {
namespace {

// With a lens every pixel, the origin's too, is undistorted before it is measured: a point near the
// corner of a barrel-distorted picture moves out by pixels, and the table takes it there.
TEST(TablePoints, ThroughALensArePointsUndistortedFirst) {
    const LensProfile lens = barrelLens();
    MeasureTable table;
    table.SetOrigin(100, 80);
    const FramePoint pixel{600, 420};
    RowClock clock{0, 1, 1, 0.04, 0, -1};
    clock.quality.x = pixel.x;
    clock.quality.y = pixel.y;
    clock.quality.sigmaX = clock.quality.sigmaY = 0.5;
    table.AppendPoint(600, 420, clock);
    const FramePoint at = undistortedPixel(lens, 640, 480, pixel);
    const FramePoint origin = undistortedPixel(lens, 640, 480, {100, 80});
    ASSERT_GT(std::hypot(at.x - pixel.x, at.y - pixel.y), 5.0); // the lens does move it
    Calibration calibration;
    calibration.lens = lens;
    const TablePoints points = tablePoints(table, calibration);
    ASSERT_TRUE(points.x.points[0] && points.y.points[0]);
    EXPECT_NEAR(points.x.points[0]->value, at.x - origin.x, 1e-9);
    EXPECT_NEAR(points.y.points[0]->value, origin.y - at.y, 1e-9); // y upwards
    EXPECT_EQ(points.x.unit, "px");
}

} // namespace
} // namespace kinetrace
