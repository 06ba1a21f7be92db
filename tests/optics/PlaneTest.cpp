// The plane of the motion: its mapping against a camera's known homography, the corners in any
// order, its uncertainty against corners shaken by one pixel, and the corners it refuses.
#include "optics/Plane.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <random>
#include <string>

namespace {

using kinetrace::FramePoint;
using kinetrace::Plane;

// A camera's homography from the plane's metres to frame pixels, seen well off the normal: the
// far side of the rectangle smaller, its edges converging.
constexpr std::array<double, 9> toPixels = {520, 90, 180, -40, -610, 400, 0.35, 0.12, 1};

// Maps a point in metres to its pixel by the homography: both numerators are divided by w, so the
// plane's origin, where w is 1, lands on pixel (180, 400). Nothing guards against w at or below
// zero, so callers must pass points in front of the horizon.
FramePoint pixelOf(double x, double y) {
    const double w = toPixels[6] * x + toPixels[7] * y + toPixels[8];
    return {(toPixels[0] * x + toPixels[1] * y + toPixels[2]) / w,
            (toPixels[3] * x + toPixels[4] * y + toPixels[5]) / w};
}

// In metres. The text expected of planeText further down spells out these two values, so they
// change together.
constexpr double width = 0.297, height = 0.210;

// Top-left, top-right, bottom-right, bottom-left in the frame.
std::array<FramePoint, 4> trueCorners() {
    // The plane's y grows upward while the frame's grows downward, so the top corners are those at
    // y = height: (0, 0.210) shows near pixel (194, 265), above the origin's (180, 400).
    return {pixelOf(0, height), pixelOf(width, height), pixelOf(width, 0), pixelOf(0, 0)};
}

TEST(Plane, MapsEveryPixelToItsPointOnThePlane) {
    const Plane plane = kinetrace::makePlane(trueCorners(), width, height);
    // The grid reaches well outside the rectangle, so extrapolation is checked too. Its smallest
    // w, at (-0.5, -0.3), is 1 - 0.175 - 0.036 = 0.789, so each point has a pixel.
    for (double x = -0.5; x <= 0.8; x += 0.1)
        for (double y = -0.3; y <= 0.6; y += 0.1) {
            const FramePoint pixel = pixelOf(x, y);
            const FramePoint at = plane.metres(pixel);
            EXPECT_NEAR(at.x, x, 1e-9) << x << ", " << y;
            EXPECT_NEAR(at.y, y, 1e-9) << x << ", " << y;
            // And back: the pixel that shows the point (the grid drawn over the panel).
            const std::optional<FramePoint> back = plane.pixel({x, y});
            // An assertion that stops the test, because the next lines dereference the optional.
            ASSERT_TRUE(back) << x << ", " << y;
            EXPECT_NEAR(back->x, pixel.x, 1e-6);
            EXPECT_NEAR(back->y, pixel.y, 1e-6);
            // The Jacobian against central differences of a hundredth of a pixel.
            const auto j = plane.jacobian(pixel);
            const double h = 0.01;
            const FramePoint right = plane.metres({pixel.x + h, pixel.y}),
                             left = plane.metres({pixel.x - h, pixel.y});
            const FramePoint below = plane.metres({pixel.x, pixel.y + h}),
                             above = plane.metres({pixel.x, pixel.y - h});
            // The Jacobian is laid out row by row: x by pixel x, x by pixel y, y by pixel x, y by
            // pixel y, in metres per pixel.
            EXPECT_NEAR(j[0], (right.x - left.x) / (2 * h), 1e-9);
            EXPECT_NEAR(j[1], (below.x - above.x) / (2 * h), 1e-9);
            EXPECT_NEAR(j[2], (right.y - left.y) / (2 * h), 1e-9);
            EXPECT_NEAR(j[3], (below.y - above.y) / (2 * h), 1e-9);
        }
}

TEST(Plane, HasNoPixelBeyondItsHorizon) {
    // w = 0.35 x + 0.12 y + 1 vanishes on the horizon: points past it are behind the camera.
    const Plane plane = kinetrace::makePlane(trueCorners(), width, height);
    // Here w is 0.35 * -4 + 1 = -0.4, and at (0, -9) it is -0.08. At (-2.5, 0) it is still 0.125,
    // so that far point keeps a pixel.
    EXPECT_FALSE(plane.pixel({-4, 0}));
    EXPECT_FALSE(plane.pixel({0, -9}));
    EXPECT_TRUE(plane.pixel({-2.5, 0}));
}

TEST(Plane, TakesTheCornersInAnyOrder) {
    const std::array<FramePoint, 4> sorted = trueCorners();
    // Must start ascending: next_permutation returns false once it wraps round to the sorted
    // order, so a later start would skip orders and the count of 4! = 24 would fail.
    std::array<int, 4> order{0, 1, 2, 3};
    int orders = 0;
    do {
        std::array<FramePoint, 4> given;
        for (std::size_t i = 0; i < 4; ++i)
            given[i] = sorted[std::size_t(order[i])];
        const Plane plane = kinetrace::makePlane(given, width, height);
        for (std::size_t i = 0; i < 4; ++i) {
            // Compared exactly, since the corners should only be reordered, not recomputed.
            EXPECT_EQ(plane.corners[i].x, sorted[i].x) << "order " << orders << ", corner " << i;
            EXPECT_EQ(plane.corners[i].y, sorted[i].y) << "order " << orders << ", corner " << i;
        }
        const FramePoint at = plane.metres(pixelOf(0.5, 0.4));
        EXPECT_NEAR(at.x, 0.5, 1e-9);
        EXPECT_NEAR(at.y, 0.4, 1e-9);
        ++orders;
    } while (std::next_permutation(order.begin(), order.end()));
    EXPECT_EQ(orders, 24);
}

// Each corner coordinate shaken by a normal one pixel, 20000 times: the spread of the rectangle's
// width and height measured through the shaken planes, and of a point far from the rectangle
// measured from one beside it, against the linear propagation.
TEST(Plane, UncertaintyIsThatOfCornersShakenByOnePixel) {
    const std::array<FramePoint, 4> corners = trueCorners();
    const Plane plane = kinetrace::makePlane(corners, width, height);
    const FramePoint far = pixelOf(0.9, 0.5), near = pixelOf(-0.1, -0.05);
    // A fixed seed repeats the same shakes on each run with the same standard library.
    std::mt19937 random(7);
    std::normal_distribution<double> onePixel(0, 1);
    constexpr int trials = 20000;
    double sumW = 0, sumW2 = 0, sumH = 0, sumH2 = 0, sumX = 0, sumX2 = 0, sumY = 0, sumY2 = 0;
    for (int i = 0; i < trials; ++i) {
        // A fresh copy for each trial, so that the shakes do not add up.
        std::array<FramePoint, 4> shaken = corners;
        for (FramePoint& c : shaken) {
            c.x += onePixel(random);
            c.y += onePixel(random);
        }
        const Plane p = kinetrace::makePlane(shaken, width, height);
        // The pixels measured stay at the true corners and only the plane is shaken, so the spread
        // comes from the mapping alone. Bottom-right less bottom-left gives the width, top-left
        // less bottom-left the height.
        const double w = p.metres(corners[2]).x - p.metres(corners[3]).x;
        const double h = p.metres(corners[0]).y - p.metres(corners[3]).y;
        // Both points go through the same shaken plane, so the errors they share partly cancel in
        // the difference, as the covariance of the pair must reflect.
        const double x = p.metres(far).x - p.metres(near).x, y = p.metres(far).y - p.metres(near).y;
        sumW += w, sumW2 += w * w, sumH += h, sumH2 += h * h;
        sumX += x, sumX2 += x * x, sumY += y, sumY2 += y * y;
    }
    const auto spread = [](double sum, double sum2) {
        // The sample standard deviation from running sums. The lambda can read trials without
        // capturing it because it is a constexpr integer.
        return std::sqrt((sum2 - sum * sum / trials) / (trials - 1));
    };
    const double relative = std::max(spread(sumW, sumW2) / width, spread(sumH, sumH2) / height);
    // With 20000 trials the spread itself is uncertain by about 1 / sqrt(40000) = 0.5 %, so the 5
    // % mainly leaves room for what a linear propagation omits.
    EXPECT_NEAR(plane.relativeUncertainty(), relative, 0.05 * relative);
    const auto cov = plane.cornerCovariance(far, near);
    // Elements 0 and 2 are the variances of the x and y differences, hence the square roots before
    // comparing with spreads.
    EXPECT_NEAR(std::sqrt(cov[0]), spread(sumX, sumX2), 0.08 * spread(sumX, sumX2));
    EXPECT_NEAR(std::sqrt(cov[2]), spread(sumY, sumY2), 0.08 * spread(sumY, sumY2));
    // Searching backwards from position 0 can match only there, which makes this a test of the
    // prefix.
    EXPECT_EQ(kinetrace::planeText(plane).rfind("plane 0.297 x 0.210 m, +-", 0), 0u)
        << kinetrace::planeText(plane);
    EXPECT_NE(kinetrace::planeText(plane).find(" %"), std::string::npos);
}

// One input makePlane must refuse, with the exact message expected. The name becomes the end of
// the test's name, so it must be unique and made of letters and digits.
struct RefusedCase {
    const char* name;
    std::array<FramePoint, 4> corners;
    double width, height;
    const char* message;
};

class PlaneRefused : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(PlaneRefused, SaysWhyInOneSentence) {
    const RefusedCase& c = GetParam();
    try {
        kinetrace::makePlane(c.corners, c.width, c.height);
        // Reached only when makePlane returns; a PlaneError jumps past it to the comparison of the
        // text.
        ADD_FAILURE() << "no PlaneError";
    } catch (const kinetrace::PlaneError& e) {
        EXPECT_STREQ(e.what(), c.message);
    }
}

// The case has (200, 130) inside the triangle of the other three corners, 30 px from the top edge
// and so too far to count as on its line.
constexpr const char* dent =
    "The four corners make a figure with a dent, which no rectangle seen in perspective does: "
    "click the four corners of the rectangle.";
// In the nearly straight case the middle corner (200, 101) is 1 px off the line through its
// neighbours, inside the 2 px limit.
constexpr const char* line =
    "Three corners of the plane are on one line (or within 2 px of it): click the four "
    "corners of the rectangle.";
// (200, 100) and (201, 101) are 1.41 px apart. Two equal corners are also in line with any third,
// so expecting this message fixes which refusal wins.
constexpr const char* same =
    "Two corners of the plane are the same pixel (less than 2 px apart): click the four "
    "corners of the rectangle.";
constexpr const char* size = "The rectangle's width and height must be above zero.";
// Kept apart from the message on size: infinity is above zero, and NaN compares false with
// everything, so a plain "not above zero" check would miss both.
constexpr const char* number = "The rectangle's width and height must be numbers, in metres.";
// Good corners, so that the cases using them can be refused only for their width or height.
constexpr std::array<FramePoint, 4> square{{{100, 100}, {200, 100}, {200, 200}, {100, 200}}};

INSTANTIATE_TEST_SUITE_P(
    Corners, PlaneRefused,
    ::testing::Values(
        RefusedCase{"Repeated", {{{100, 100}, {200, 100}, {200, 100}, {100, 200}}}, 0.3, 0.2, same},
        RefusedCase{"NearlyRepeated", {{{100, 100}, {200, 100}, {201, 101}, {100, 200}}}, 0.3, 0.2, same},
        RefusedCase{"OnOneLine", {{{100, 100}, {200, 100}, {300, 100}, {400, 100}}}, 0.3, 0.2, line},
        RefusedCase{"ThreeOnOneLine", {{{100, 100}, {200, 100}, {300, 100}, {150, 250}}}, 0.3, 0.2, line},
        RefusedCase{
            "ThreeNearlyOnOneLine", {{{100, 100}, {200, 101}, {300, 100}, {150, 250}}}, 0.3, 0.2, line},
        RefusedCase{"WithADent", {{{100, 100}, {300, 100}, {200, 130}, {200, 300}}}, 0.3, 0.2, dent},
        RefusedCase{"ZeroWidth", square, 0, 0.2, size},
        RefusedCase{"NegativeHeight", square, 0.3, -0.2, size},
        RefusedCase{"WidthNoNumber", square, NAN, 0.2, number},
        RefusedCase{"HeightInfinite", square, 0.3, INFINITY, number}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
