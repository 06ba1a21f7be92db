/*
 * Scans pictures of known pixels and checks the count, the centre and the mask that come back.
 * Picture serves colours through a callback that counts its reads, which shows where a scan
 * stopped; Frame hands over a raw pixel buffer that may be smaller or larger than the panel.
 * Either way the caller owns the ScanMask, and expectMaskOnly compares it whole. The threshold
 * texts are converted during the scan, so the failure cases depend on the visiting order that
 * scanOrder spells out.
 */
#include "measure/ColourScan.h"
#include "tests/support/TestNames.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace kinetrace {
namespace {

// Equal to neither mask value, so a pixel the scan never wrote can be told from one it wrote as
// selected or unselected.
constexpr std::uint32_t untouched = 0x123456; // what a mask holds before a scan in these tests

// Red is the lowest byte: rgb(200, 150, 101) is 200 + 38400 + 6619136 = 6657736. Channels of 0 to
// 255 never give a negative value, so the negative colours below are written as plain numbers.
std::int32_t rgb(int r, int g, int b) {
    return r + 256 * g + 65536 * b;
}

const ThresholdTexts defaultThresholds{"100", "100", "100"};

// A picture of colour values over the whole panel, black unless painted.
struct Picture {
    std::vector<std::int32_t> colours = std::vector<std::int32_t>(panelWidth * panelHeight, 0);
    // Runs on across scans and is never reset, so a test that checks it must scan a fresh Picture
    // once.
    int reads = 0;

    // Rows lie one after another and nothing is range-checked: an x equal to panelWidth would
    // paint the first pixel of the next row.
    void paint(int x, int y, std::int32_t colour) { colours[y * panelWidth + x] = colour; }
    ScanResult scan(const ThresholdTexts& thresholds, ScanMask& mask) {
        const auto colourAt = [this](int x, int y) {
            ++reads;
            return colours[y * panelWidth + x];
        };
        return scanColours(colourAt, panelWidth, panelHeight, thresholds, mask);
    }
};

ScanMask maskFilledWith(std::uint32_t value) {
    return ScanMask{panelWidth, panelHeight, std::vector<std::uint32_t>(panelWidth * panelHeight, value)};
}

// The panel pixels in the order the scan visits them: column by column.
std::vector<std::pair<int, int>> scanOrder() {
    // x is the outer loop, so (0, 279) comes before (1, 0). The failing-pixel checks count on this
    // matching the scan.
    std::vector<std::pair<int, int>> order;
    for (int x = 0; x < panelWidth; ++x) {
        for (int y = 0; y < panelHeight; ++y) {
            order.emplace_back(x, y);
        }
    }
    return order;
}

// A failed ASSERT here leaves only this helper, and the calling test carries on. Comparing whole
// vectors catches a stray black pixel as well as a missing one.
void expectMaskOnly(const ScanMask& mask, const std::vector<std::pair<int, int>>& black) {
    ASSERT_EQ(mask.width, panelWidth);
    ASSERT_EQ(mask.height, panelHeight);
    ASSERT_EQ(mask.pixels.size(), static_cast<std::size_t>(panelWidth * panelHeight));
    std::vector<std::uint32_t> expected(mask.pixels.size(), maskUnselected);
    for (const auto& [x, y] : black) {
        expected[y * panelWidth + x] = maskSelected;
    }
    EXPECT_EQ(mask.pixels, expected);
}

// Positions are summed one higher than their index: x gives 11 + 12 + 11 + 12 = 46 and y gives 21
// + 21 + 22 + 22 = 86. The quotients 11.5 and 21.5 lose their fraction. Blue 101 is the smallest
// value that passes a threshold of 100.
TEST(ColourScan, BlockOfFourRecordsItsCentreCountedFromOne) {
    Picture picture;
    const std::vector<std::pair<int, int>> block{{10, 20}, {11, 20}, {10, 21}, {11, 21}};
    for (const auto& [x, y] : block) {
        picture.paint(x, y, rgb(200, 150, 101));
    }
    ScanMask mask; // made by the scan
    const ScanResult result = picture.scan(defaultThresholds, mask);
    EXPECT_EQ(result.count, 4);
    EXPECT_EQ(result.sumX, 46);
    EXPECT_EQ(result.sumY, 86);
    EXPECT_EQ(result.centreX(), 11);
    EXPECT_EQ(result.centreY(), 21);
    expectMaskOnly(mask, block);
    EXPECT_EQ(picture.reads, panelWidth * panelHeight);
}

TEST(ColourScan, CentreRoundsTowardsZero) {
    Picture picture;
    picture.paint(0, 0, rgb(255, 255, 255));
    picture.paint(1, 0, rgb(255, 255, 255));
    picture.paint(0, 3, rgb(255, 255, 255));
    ScanMask mask;
    const ScanResult result = picture.scan(defaultThresholds, mask);
    EXPECT_EQ(result.count, 3);
    EXPECT_EQ(result.centreX(), 1); // (1 + 2 + 1) / 3
    EXPECT_EQ(result.centreY(), 2); // (1 + 1 + 4) / 3
}

// Red 100 only equals its threshold, which is not enough to pass. With a count of 0 the centre has
// to be 0 without a division.
TEST(ColourScan, NothingSelectedGivesAWhiteMaskAndZeroCentre) {
    Picture picture;
    picture.paint(5, 5, rgb(100, 255, 255));
    ScanMask mask = maskFilledWith(maskSelected); // the last scan's black must all go
    const ScanResult result = picture.scan(defaultThresholds, mask);
    EXPECT_EQ(result.count, 0);
    EXPECT_EQ(result.centreX(), 0);
    EXPECT_EQ(result.centreY(), 0);
    expectMaskOnly(mask, {});
}

struct PixelCase {
    std::int32_t colour;
    ThresholdTexts thresholds;
    bool selected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// PixelCase; otherwise a failure would print the raw bytes.
void PrintTo(const PixelCase& c, std::ostream* os) {
    *os << "colour " << c.colour << " thresholds " << c.thresholds.red << "/" << c.thresholds.green << "/"
        << c.thresholds.blue;
}

class PixelTest : public ::testing::TestWithParam<PixelCase> {};

TEST_P(PixelTest, SelectsOnlyWhenEveryChannelExceedsItsThreshold) {
    const PixelCase& c = GetParam();
    ScanMask mask;
    const ScanResult result = scanColours([&](int, int) { return c.colour; }, 1, 1, c.thresholds, mask);
    EXPECT_EQ(result.count, c.selected ? 1 : 0);
    EXPECT_EQ(result.centreX(), c.selected ? 1 : 0); // one pixel at (0, 0) records 1 / 1
    EXPECT_EQ(result.centreY(), c.selected ? 1 : 0);
    ASSERT_EQ(mask.pixels.size(), 1u);
    EXPECT_EQ(mask.pixels[0], c.selected ? maskSelected : maskUnselected);
}

// The first four rows sit on the boundary of one channel at a time. A threshold of 255 can never
// be exceeded by a byte, while -1 lets even black through. C++ division truncates towards zero, so
// -256 / 256 % 256 is -1 and -256 % 256 is 0; green -1 then passes -2 but not -1.
INSTANTIATE_TEST_SUITE_P(
    Thresholds, PixelTest,
    ::testing::Values(PixelCase{rgb(101, 101, 101), {"100", "100", "100"}, true},
                      PixelCase{rgb(100, 200, 200), {"100", "100", "100"}, false},
                      PixelCase{rgb(200, 100, 200), {"100", "100", "100"}, false},
                      PixelCase{rgb(200, 200, 100), {"100", "100", "100"}, false},
                      PixelCase{rgb(255, 255, 255), {"255", "0", "0"}, false},
                      PixelCase{rgb(0, 0, 0), {"-1", "-1", "-1"}, true},
                      PixelCase{rgb(30, 20, 10), {"+29", "19", "9"}, true},
                      // an unreadable pixel splits into R -1, G 0, B 0
                      PixelCase{-1, {"-1", "-1", "-1"}, false}, PixelCase{-1, {"-2", "-1", "-1"}, true},
                      PixelCase{-1, {"-2", "0", "-1"}, false},
                      // -256 splits into R 0, G -1, B 0
                      PixelCase{-256, {"-1", "-2", "-1"}, true}, PixelCase{-256, {"-1", "-1", "-1"}, false}),
    [](const auto& info) {
        const PixelCase& c = info.param;
        // Test names may hold only letters, digits and underscores and must be unique. A negative
        // colour would put minus signs into the split channels, so it goes through textName whole.
        const std::string colour = c.colour >= 0 ? "R" + std::to_string(c.colour % 256) + "_G" +
                                                       std::to_string(c.colour / 256 % 256) + "_B" +
                                                       std::to_string(c.colour / 65536)
                                                 : "Value_" + testing::textName(std::to_string(c.colour));
        return colour + "_Over_R_" + testing::textName(c.thresholds.red) + "_G_" +
               testing::textName(c.thresholds.green) + "_B_" + testing::textName(c.thresholds.blue);
    });

struct LazyCase {
    const char* name;
    ThresholdTexts thresholds;
    std::vector<std::pair<std::pair<int, int>, std::int32_t>> painted;
    // The pixel whose test first needs the bad text; empty when the scan never needs it and runs
    // to the end, in which case message is not looked at.
    std::optional<std::pair<int, int>> failsAt;
    std::string message;
};

void PrintTo(const LazyCase& c, std::ostream* os) {
    *os << c.name;
}

class LazyConversion : public ::testing::TestWithParam<LazyCase> {};

TEST_P(LazyConversion, ThresholdIsConvertedWhereItsTestIsFirstReached) {
    const LazyCase& c = GetParam();
    Picture picture;
    for (const auto& [at, colour] : c.painted) {
        picture.paint(at.first, at.second, colour);
    }
    ScanMask mask = maskFilledWith(untouched);
    if (!c.failsAt) {
        const ScanResult result = picture.scan(c.thresholds, mask);
        EXPECT_EQ(result.count, 0);
        expectMaskOnly(mask, {});
        return;
    }
    try {
        picture.scan(c.thresholds, mask);
        FAIL() << "no conversion error";
    } catch (const ConversionError& error) {
        EXPECT_EQ(std::string(error.what()), c.message);
    }
    // Every pixel before the failing one is written (none is selected), no pixel from it on.
    const auto order = scanOrder();
    // Turns true at the failing pixel itself, so that pixel must be untouched too. For (5, 7)
    // there are 5 * 280 + 7 = 1407 pixels before it, and 1408 reads in all, since its colour is
    // read before the conversion throws.
    bool reached = false;
    int reads = 0;
    for (const auto& at : order) {
        reached = reached || at == *c.failsAt;
        reads += reached ? 0 : 1;
        EXPECT_EQ(mask.at(at.first, at.second), reached ? untouched : maskUnselected)
            << "pixel " << at.first << "," << at.second;
    }
    EXPECT_EQ(picture.reads, reads + 1); // the scan stopped at the failing pixel
}

// Green is converted only once a red passes, and blue only once red and green both pass. Column
// order decides which pixel fails: (5, 7) comes before (9, 1), and (4, 279) before (6, 0),
// although the later ones are higher up. In the unreached blue case, greens of 100 and 50 never
// pass 100, so the bad blue text does no harm.
INSTANTIATE_TEST_SUITE_P(
    Thresholds, LazyConversion,
    ::testing::Values(
        LazyCase{"BadRedAtFirstPixel",
                 {"abc", "100", "100"},
                 {},
                 std::pair{0, 0},
                 "'abc' is not a valid integer value"},
        LazyCase{
            "EmptyRedAtFirstPixel", {"", "x", "y"}, {}, std::pair{0, 0}, "'' is not a valid integer value"},
        LazyCase{"BadGreenUnreachedWithoutRed",
                 {"100", "g", "100"},
                 {{{3, 4}, rgb(100, 255, 255)}},
                 std::nullopt,
                 ""},
        LazyCase{"BadGreenAtFirstRedPass",
                 {"100", "g", "100"},
                 {{{5, 7}, rgb(101, 0, 0)}, {{9, 1}, rgb(255, 255, 255)}},
                 std::pair{5, 7},
                 "'g' is not a valid integer value"},
        LazyCase{"BadBlueUnreachedWithoutGreen",
                 {"100", "100", " 1"},
                 {{{2, 2}, rgb(255, 100, 255)}, {{3, 3}, rgb(255, 50, 0)}},
                 std::nullopt,
                 ""},
        LazyCase{"BadBlueAtFirstRedAndGreenPass",
                 {"100", "100", "99999999999"},
                 {{{2, 2}, rgb(255, 100, 255)}, {{4, 279}, rgb(101, 101, 0)}, {{6, 0}, rgb(255, 255, 255)}},
                 std::pair{4, 279},
                 "'99999999999' is not a valid integer value"}),
    [](const ::testing::TestParamInfo<LazyCase>& info) { return std::string(info.param.name); });

// Red is needed at the very first pixel, and its failure must leave the caller's empty mask
// without a size or pixels.
TEST(ColourScan, BadRedLeavesAMissingMaskMissing) {
    Picture picture;
    ScanMask mask;
    EXPECT_THROW(picture.scan({"red", "100", "100"}, mask), ConversionError);
    EXPECT_TRUE(mask.empty());
}

// A frame of fw x fh pixels filled with one colour, with a few pixels painted.
struct Frame {
    int width;
    int height;
    std::vector<std::uint32_t> pixels;

    Frame(int w, int h, std::uint32_t fill) : width(w), height(h), pixels(w * h, fill) {}
    void paint(int x, int y, std::uint32_t colour) { pixels[y * width + x] = colour; }
    ScanResult scan(const ThresholdTexts& thresholds, ScanMask& mask) const {
        // Hands over a pointer into this Frame's own storage, with rows of width pixels and no
        // padding.
        return scanPanelFrame(pixels.data(), width, height, thresholds, mask);
    }
};

TEST(PanelFrameScan, PanelOutsideASmallFrameIsUnreadable) {
    // The panel around a 320 x 240 frame shows its own light grey (240, 240, 240) on screen; it
    // reads as unreadable, so it is never selected.
    Frame frame(320, 240, static_cast<std::uint32_t>(rgb(20, 20, 20)));
    frame.paint(319, 239, static_cast<std::uint32_t>(rgb(250, 250, 250)));
    ScanMask mask;
    const ScanResult bright = frame.scan(defaultThresholds, mask);
    EXPECT_EQ(bright.count, 1);
    EXPECT_EQ(bright.centreX(), 320);
    EXPECT_EQ(bright.centreY(), 240);
    expectMaskOnly(mask, {{319, 239}});

    // Every frame pixel beats -1 in all channels, but outside the frame red is -1 and fails.
    // Lowering red to -2 lets those in as well, so the count grows from 76800 to 95200.
    EXPECT_EQ(frame.scan({"-1", "-1", "-1"}, mask).count, 320 * 240);
    EXPECT_EQ(frame.scan({"-2", "-1", "-1"}, mask).count, panelWidth * panelHeight);
}

// Read as a signed value, 0xFF000000 would be negative, so the top byte has to go before the
// channels are split. The two outside pixels lie one step past the right and bottom edges;
// counting either would move the centre away from (340, 280).
TEST(PanelFrameScan, LargeFrameIsCutAtThePanelEdgeAndTopByteIgnored) {
    Frame frame(400, 300, 0xFF000000u); // black with a top byte set
    frame.paint(339, 279, 0xFFFFFFFFu); // white with a top byte set, the last panel pixel
    frame.paint(340, 0, 0x00FFFFFFu);   // outside the panel
    frame.paint(0, 280, 0x00FFFFFFu);
    ScanMask mask;
    const ScanResult result = frame.scan(defaultThresholds, mask);
    EXPECT_EQ(result.count, 1);
    EXPECT_EQ(result.centreX(), 340);
    EXPECT_EQ(result.centreY(), 280);
    expectMaskOnly(mask, {{339, 279}});
}

// With a size of 0 x 0 each panel pixel lies outside the frame, so the null pointer must not be
// read.
TEST(PanelFrameScan, EmptyFrameReadsUnreadableEverywhere) {
    ScanMask mask;
    EXPECT_EQ(scanPanelFrame(nullptr, 0, 0, {"-1", "-1", "-1"}, mask).count, 0);
    EXPECT_EQ(scanPanelFrame(nullptr, 0, 0, {"-2", "-1", "-1"}, mask).count, panelWidth * panelHeight);
}

} // namespace
} // namespace kinetrace
