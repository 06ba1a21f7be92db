// The scan's statistics (bounding box, edge, precise centre) against a computation of their own,
// in every entry point of the scan; the uncertainty of a point; the jump rule; the hand mark's
// precision as typed.

#include "measure/PointQuality.h"
#include "measure/ColourScan.h"
#include "measure/MeasureTable.h"
#include "tests/support/TestNames.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <ostream>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace kinetrace {
namespace {

constexpr std::uint32_t kBright = 0xC8DCF0; // every channel above 100
constexpr std::uint32_t kDim = 0x505050;

struct Frame {
    int width, height;
    std::vector<std::uint32_t> pixels;
};

struct ShapeCase {
    std::string name;
    int width, height;
    std::function<bool(int x, int y)> bright;
};

void PrintTo(const ShapeCase& c, std::ostream* out) {
    *out << c.name;
}

Frame paint(const ShapeCase& c) {
    Frame f{c.width, c.height, std::vector<std::uint32_t>(std::size_t(c.width) * c.height, kDim)};
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x)
            if (c.bright(x, y))
                f.pixels[std::size_t(y) * c.width + x] = kBright;
    return f;
}

// What a scan of an area of the frame (its top-left `areaWidth` x `areaHeight`) should find, from
// the set of selected pixels: the box from their extremes, the edge from looking up each
// neighbour in the set.
struct Expected {
    std::int64_t count = 0, edgeCount = 0;
    int left = 0, top = 0, right = -1, bottom = -1;
    double meanX = NAN, meanY = NAN, edgeSpreadX = 0, edgeSpreadY = 0;
};

Expected expectedShape(const ShapeCase& c, int areaWidth, int areaHeight) {
    std::set<std::pair<int, int>> selected;
    for (int y = 0; y < std::min(c.height, areaHeight); ++y)
        for (int x = 0; x < std::min(c.width, areaWidth); ++x)
            if (c.bright(x, y))
                selected.insert({x, y});
    Expected e;
    if (selected.empty())
        return e;
    e.left = e.top = 1 << 30;
    double sx = 0, sy = 0;
    for (const auto& [x, y] : selected) {
        e.left = std::min(e.left, x);
        e.right = std::max(e.right, x);
        e.top = std::min(e.top, y);
        e.bottom = std::max(e.bottom, y);
        sx += x;
        sy += y;
    }
    e.count = std::int64_t(selected.size());
    e.meanX = sx / double(e.count);
    e.meanY = sy / double(e.count);
    for (const auto& [x, y] : selected) {
        const bool inside = selected.count({x - 1, y}) && selected.count({x + 1, y}) &&
                            selected.count({x, y - 1}) && selected.count({x, y + 1});
        if (!inside) {
            ++e.edgeCount;
            e.edgeSpreadX += (x - e.meanX) * (x - e.meanX);
            e.edgeSpreadY += (y - e.meanY) * (y - e.meanY);
        }
    }
    return e;
}

void expectFound(const ScanResult& r, const Expected& e, const char* scan) {
    SCOPED_TRACE(scan);
    ASSERT_EQ(r.count, e.count);
    EXPECT_EQ(r.edgeCount, e.edgeCount);
    EXPECT_EQ(r.left, e.left);
    EXPECT_EQ(r.top, e.top);
    EXPECT_EQ(r.right, e.right);
    EXPECT_EQ(r.bottom, e.bottom);
    const PointQuality q = scanQuality(r);
    if (e.count == 0) {
        EXPECT_EQ(q.flag, PointFlag::lost);
        EXPECT_TRUE(std::isnan(q.x));
        EXPECT_FALSE(q.usable());
        return;
    }
    EXPECT_EQ(q.flag, PointFlag::none);
    EXPECT_NEAR(q.x, e.meanX, 1e-9);
    EXPECT_NEAR(q.y, e.meanY, 1e-9);
    const double n = double(e.count);
    EXPECT_NEAR(q.sigmaX, std::sqrt(edgeFlipVariance * (e.edgeSpreadX + 1)) / n, 1e-9);
    EXPECT_NEAR(q.sigmaY, std::sqrt(edgeFlipVariance * (e.edgeSpreadY + 1)) / n, 1e-9);
    EXPECT_EQ(q.left, e.left);
    EXPECT_EQ(q.bottom, e.bottom);
}

class ScanShape : public ::testing::TestWithParam<ShapeCase> {};

// The four entry points: the window's panel scan with its mask, its whole-frame scan, and the
// batch's two row scans.
TEST_P(ScanShape, EveryScanFindsTheBoxTheEdgeAndThePreciseCentre) {
    const ShapeCase& c = GetParam();
    const Frame f = paint(c);
    const ThresholdTexts thresholds{"100", "100", "100"};
    const PanelRowScan rows(thresholds);
    ScanMask mask;
    const Expected panel = expectedShape(c, panelWidth, panelHeight);
    const Expected whole = expectedShape(c, c.width, c.height);
    expectFound(scanPanelFrame(f.pixels.data(), f.width, f.height, thresholds, mask), panel,
                "scanPanelFrame");
    expectFound(rows.scan(f.pixels.data(), f.width, f.height), panel, "PanelRowScan::scan");
    expectFound(scanWholeFrame(f.pixels.data(), f.width, f.height, thresholds, mask), whole,
                "scanWholeFrame");
    expectFound(rows.scanWholeFrame(f.pixels.data(), f.width, f.height), whole,
                "PanelRowScan::scanWholeFrame");
}

const ShapeCase kShapes[] = {
    {"Nothing", 160, 120, [](int, int) { return false; }},
    {"LonePixel", 160, 120, [](int x, int y) { return x == 37 && y == 81; }},
    {"Disc", 160, 120, [](int x, int y) { return (x - 50.3) * (x - 50.3) + (y - 60.6) * (y - 60.6) <= 49; }},
    {"RingWithAHole", 160, 120,
     [](int x, int y) {
         const double r2 = (x - 80) * (x - 80) + (y - 40) * (y - 40);
         return r2 <= 100 && r2 > 16;
     }},
    {"TwoBallsAndNoise", 160, 120,
     [](int x, int y) {
         return (x - 20) * (x - 20) + (y - 20) * (y - 20) <= 16 ||
                (x - 140) * (x - 140) + (y - 100) * (y - 100) <= 9 || (x * 7 + y * 13) % 97 == 0;
     }},
    {"AgainstTheFramesCorner", 160, 120, [](int x, int y) { return x >= 150 && y >= 110; }},
    // Larger than the panel: the panel's scans see its top-left 340 x 280, cutting the block there.
    {"CutByThePanel", 480, 320, [](int x, int y) { return x >= 330 && x < 360 && y >= 270 && y < 300; }},
    {"FullRows", 160, 120, [](int, int y) { return y >= 10 && y < 13; }},
};

INSTANTIATE_TEST_SUITE_P(Shapes, ScanShape, ::testing::ValuesIn(kShapes),
                         [](const auto& info) { return info.param.name; });

// One pixel is known to within itself: sigma^2 = v, the variance of one edge pixel.
TEST(PointQuality, ALonePixelIsKnownToWithinItsOwnWidth) {
    ScanResult one;
    one.count = 1;
    one.sumX = 8;
    one.sumY = 5;
    one.left = one.right = 7;
    one.top = one.bottom = 4;
    one.edgeCount = 1;
    one.edgeSumX = 7;
    one.edgeSumXX = 49;
    one.edgeSumY = 4;
    one.edgeSumYY = 16;
    const PointQuality q = scanQuality(one);
    EXPECT_DOUBLE_EQ(q.x, 7);
    EXPECT_DOUBLE_EQ(q.y, 4);
    EXPECT_NEAR(q.sigmaX, std::sqrt(edgeFlipVariance), 1e-12);
    EXPECT_NEAR(q.sigmaY, std::sqrt(edgeFlipVariance), 1e-12);
}

TEST(PointQuality, AHandMarkCarriesItsSigmaAndIsNeverFlagged) {
    const PointQuality q = handMarkQuality(12, 34, 0.25);
    EXPECT_DOUBLE_EQ(q.x, 12);
    EXPECT_DOUBLE_EQ(q.y, 34);
    EXPECT_DOUBLE_EQ(q.sigmaX, 0.25);
    EXPECT_DOUBLE_EQ(q.sigmaY, 0.25);
    EXPECT_TRUE(q.usable());
}

// ---- The jump rule ------------------------------------------------------------------------

struct Step {
    std::int64_t frame;
    double x, y;
    PointFlag flag = PointFlag::none;
};

PointQuality ball(double x, double y, int diameter = 10) {
    PointQuality q;
    q.x = x;
    q.y = y;
    q.sigmaX = q.sigmaY = 0.05;
    q.left = int(x) - diameter / 2;
    q.right = q.left + diameter - 1;
    q.top = int(y) - diameter / 2;
    q.bottom = q.top + diameter - 1;
    return q;
}

// Appends each step as the run does, flagging it with the rule, and gives back the flags.
std::vector<PointFlag> run(const std::vector<Step>& steps, int clip = 1) {
    MeasureTable table;
    std::vector<PointFlag> flags;
    for (const Step& s : steps) {
        PointQuality q = ball(s.x, s.y);
        if (s.flag == PointFlag::lost)
            q = PointQuality{NAN, NAN, NAN, NAN, 0, 0, -1, -1, PointFlag::lost};
        flagJump(table, s.frame, clip, q);
        flags.push_back(q.flag);
        table.AppendPoint(std::int64_t(s.x), std::int64_t(s.y),
                          RowClock{s.frame * 0.04, 1, clip, 0.04, s.frame, 80, q});
    }
    return flags;
}

constexpr PointFlag ok = PointFlag::none, jump = PointFlag::jump, lost = PointFlag::lost;

TEST(JumpRule, SteadyMotionAndItsTurnsPassAJumpIsFlagged) {
    // Moving at 3 px a frame, it bounces back at frame 5 (a full turn of the velocity), then a
    // second object pulls the centre 70 px away at frames 9 and 10, then it is alone again.
    const std::vector<Step> steps = {{0, 10, 50},  {1, 13, 50},   {2, 16, 50}, {3, 19, 50}, {4, 22, 50},
                                     {5, 19, 50},  {6, 16, 50},   {7, 13, 50}, {8, 10, 50}, {9, 67, 90},
                                     {10, 64, 90}, {11, 1, 50.5}, {12, -2, 51}};
    EXPECT_EQ(run(steps), (std::vector<PointFlag>{ok, ok, ok, ok, ok, ok, ok, ok, ok, jump, jump, ok, ok}));
}

TEST(JumpRule, TheFirstTwoPointsAreNeverJudgedAndALostStretchIsBridged) {
    // Far apart at once: nothing is known of the motion yet.
    EXPECT_EQ(run({{0, 0, 0}, {1, 100, 100}}), (std::vector<PointFlag>{ok, ok}));
    // Steady at 20 px a frame; lost for four frames, found again where the motion puts it, then a
    // jump.
    const std::vector<Step> steps = {{0, 80, 100},    {1, 100, 100},   {2, 120, 100},   {3, 140, 100},
                                     {4, 0, 0, lost}, {5, 0, 0, lost}, {6, 0, 0, lost}, {7, 0, 0, lost},
                                     {8, 240, 100},   {9, 260, 100},   {10, 150, 150}};
    EXPECT_EQ(run(steps), (std::vector<PointFlag>{ok, ok, ok, ok, lost, lost, lost, lost, ok, ok, jump}));
}

TEST(JumpRule, ANewRunOrAnotherClipStartsAfresh) {
    MeasureTable table;
    for (int f = 0; f < 5; ++f)
        table.AppendPoint(f, 0, RowClock{f * 0.04, 1, 1, 0.04, f, 80, ball(2.0 * f, 50)});
    // Back at frame 0 (a new run from the start): the rows before are of a later frame.
    PointQuality rewound = ball(150, 10);
    flagJump(table, 0, 1, rewound);
    EXPECT_EQ(rewound.flag, ok);
    // Frame 5 of another clip.
    PointQuality other = ball(150, 10);
    flagJump(table, 5, 2, other);
    EXPECT_EQ(other.flag, ok);
    // Frame 5 of the same clip, far off.
    PointQuality same = ball(150, 10);
    flagJump(table, 5, 1, same);
    EXPECT_EQ(same.flag, jump);
}

TEST(PointFromOrigin, GivesThePreciseCentreFromTheOriginWithYUpAndNothingForAFlaggedRow) {
    MeasureTable table;
    table.AppendPoint(10, 20, RowClock{0, 1, 1, 0.04, 0, 80, ball(10.25, 20.75)});
    PointQuality jumped = ball(50, 50);
    jumped.flag = PointFlag::jump;
    table.AppendPoint(50, 50, RowClock{0.04, 1, 1, 0.04, 1, 80, jumped});
    table.AppendPoint(0, 0, RowClock{0.08, 1, 1, 0.04, 2, 0, scanQuality(ScanResult{})});
    table.AppendPoint(3, 4); // no clip open: no quality
    const auto point = pointFromOrigin(table, 1, 5, 30);
    ASSERT_TRUE(point);
    EXPECT_DOUBLE_EQ(point->x, 5.25);
    EXPECT_DOUBLE_EQ(point->y, 9.25);
    EXPECT_DOUBLE_EQ(point->sigmaX, 0.05);
    EXPECT_FALSE(pointFromOrigin(table, 2, 5, 30));
    EXPECT_FALSE(pointFromOrigin(table, 3, 5, 30));
    EXPECT_FALSE(pointFromOrigin(table, 4, 5, 30));
}

// ---- The hand mark's precision as typed ---------------------------------------------------

struct PrecisionText {
    std::string text;
    std::optional<double> value; // none: refused
};

class HandMarkPrecision : public ::testing::TestWithParam<PrecisionText> {};

TEST_P(HandMarkPrecision, IsANumberOfPanelPixelsAbove0AndAtMost100) {
    const PrecisionText& c = GetParam();
    if (c.value) {
        EXPECT_DOUBLE_EQ(parseHandMarkSigma(c.text), *c.value);
        return;
    }
    try {
        parseHandMarkSigma(c.text);
        FAIL() << "accepted '" << c.text << "'";
    } catch (const std::invalid_argument& e) {
        EXPECT_EQ(std::string(e.what()),
                  "'" + c.text +
                      "' is no precision of a mark: give a number of panel pixels above 0 and "
                      "at most 100, such as 0.5.");
    }
}

INSTANTIATE_TEST_SUITE_P(Texts, HandMarkPrecision,
                         ::testing::Values(PrecisionText{"0.5", 0.5}, PrecisionText{"2", 2.0},
                                           PrecisionText{"100", 100.0}, PrecisionText{"0.25 ", 0.25},
                                           PrecisionText{"", {}}, PrecisionText{"0", {}},
                                           PrecisionText{"-1", {}}, PrecisionText{"abc", {}},
                                           PrecisionText{"1e3", {}}, PrecisionText{"nan", {}},
                                           PrecisionText{"0.5px", {}}),
                         [](const auto& info) { return testing::textName(info.param.text); });

} // namespace
} // namespace kinetrace
