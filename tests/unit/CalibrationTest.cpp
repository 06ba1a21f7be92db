// The scale and the axes against geometry known in advance: bars whose length in pixels is a
// Pythagorean triple, directions whose cosine and sine are exact fractions.
#include "measure/Calibration.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace kinetrace {
namespace {

struct ScaleCase {
    const char* name;
    FramePoint end1, end2;
    double length;
    LengthUnit unit;
    double pixels; // the bar's length in pixels, by construction
};

class ScaleFromABar : public ::testing::TestWithParam<ScaleCase> {};

TEST_P(ScaleFromABar, MetresPerPixelAndItsUncertaintyFromOnePixelPerEnd) {
    const ScaleCase& c = GetParam();
    const double metres = lengthInMetres(c.length, c.unit);
    const Scale scale = makeScale(c.end1, c.end2, metres);
    EXPECT_DOUBLE_EQ(scale.lengthPixels(), c.pixels);
    EXPECT_DOUBLE_EQ(scale.metresPerPixel(), metres / c.pixels);
    // Each end to 1 px, independent: u(d) = sqrt(1 + 1) px, and u(s) / s = u(d) / d.
    EXPECT_DOUBLE_EQ(scale.metresPerPixelUncertainty(), metres / c.pixels * std::sqrt(2.0) / c.pixels);
}

INSTANTIATE_TEST_SUITE_P(
    Bars, ScaleFromABar,
    ::testing::Values(
        ScaleCase{"sample_bar_80px_of_20cm", {100, 200}, {180, 200}, 20, LengthUnit::Centimetre, 80},
        ScaleCase{"upright_bar_in_metres", {50, 10}, {50, 250}, 0.6, LengthUnit::Metre, 240},
        ScaleCase{"bar_at_an_angle_3_4_5", {20, 100}, {80, 20}, 500, LengthUnit::Millimetre, 100},
        ScaleCase{"bar_at_an_angle_ends_swapped", {80, 20}, {20, 100}, 0.5, LengthUnit::Metre, 100}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Scale, TheSampleBarReadsAsTheUserIsTold) {
    const Scale scale = makeScale({100, 200}, {180, 200}, 0.20);
    EXPECT_EQ(scaleText(scale), "0.2000 m over 80.0 px: 0.002500 \u00b1 0.000044 m/px");
}

TEST(Scale, EndsOnOnePixelOrALengthNotAboveZeroAreRefused) {
    EXPECT_THROW(makeScale({10, 10}, {10, 10}, 0.2), CalibrationError);
    EXPECT_THROW(makeScale({10, 10}, {90, 10}, 0), CalibrationError);
    EXPECT_THROW(makeScale({10, 10}, {90, 10}, -0.2), CalibrationError);
}

TEST(Scale, LengthsAsUsersTypeThem) {
    EXPECT_DOUBLE_EQ(parseLength("0.2"), 0.2);
    EXPECT_DOUBLE_EQ(parseLength("0,2"), 0.2);
    EXPECT_DOUBLE_EQ(parseLength(" 20 "), 20);
    EXPECT_DOUBLE_EQ(parseLength("2e-1"), 0.2);
    for (const char* bad : {"", "abc", "0.2 m", "1.2.3", "inf", "nan"}) {
        EXPECT_THROW(parseLength(bad), CalibrationError) << bad;
    }
    try {
        parseLength("abc");
    } catch (const CalibrationError& e) {
        EXPECT_STREQ(e.what(), "'abc' is not a valid length.");
    }
}

struct AxesCase {
    const char* name;
    FramePoint onPlusX;  // the click along +x, origin at (100, 100)
    FramePoint pixel;    // a frame pixel
    FramePoint expected; // where it lies on the user's axes, in pixels
};

class AxesFromAClick : public ::testing::TestWithParam<AxesCase> {};

TEST_P(AxesFromAClick, PixelOnTheUsersAxes) {
    const AxesCase& c = GetParam();
    const FramePoint origin{100, 100};
    const Axes axes = makeAxes(origin, c.onPlusX);
    const FramePoint on = onAxes(axes, origin, c.pixel);
    EXPECT_NEAR(on.x, c.expected.x, 1e-9);
    EXPECT_NEAR(on.y, c.expected.y, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(
    Directions, AxesFromAClick,
    ::testing::Values(AxesCase{"level_camera", {200, 100}, {150, 50}, {50, 50}},
                      AxesCase{"level_camera_below_the_origin", {130, 100}, {70, 160}, {-30, -60}},
                      // +x up and to the right along (3, 4) / 5: a camera tilted by 53 degrees.
                      AxesCase{"tilted_along_the_axis", {130, 60}, {160, 20}, {100, 0}},
                      AxesCase{"tilted_perpendicular_upwards", {130, 60}, {20, 40}, {0, 100}},
                      AxesCase{"upside_down", {40, 100}, {150, 130}, {-50, 30}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Axes, AClickOnTheOriginIsRefused) {
    EXPECT_THROW(makeAxes({100, 100}, {100, 100}), CalibrationError);
}

} // namespace
} // namespace kinetrace
