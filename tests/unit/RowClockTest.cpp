// The time of each row: taken from the clip's clock, scaled for a slow-motion clip, carried on
// across clips, written by the export in whole milliseconds; and the recorded rate as typed.

#include "export/TextExport.h"
#include "measure/MeasureTable.h"
#include "measure/RecordedRate.h"
#include "tests/support/TestNames.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace kinetrace {
namespace {

// A row as it was taken: on a clip's frame (its time, the clip's rate, which clip), or without one.
struct Taken {
    std::optional<double> clipSeconds;
    double clipRate = 25;
    double scale = 1;
    int clip = 0;
};

Taken frame(int n, double rate, int clip = 0, double scale = 1) {
    return {n / rate, rate, scale, clip};
}

struct ClockCase {
    const char* name;
    std::vector<Taken> rows;
    std::vector<std::int64_t> expectedT; // milliseconds, as the export writes them
};

void PrintTo(const ClockCase& c, std::ostream* os) {
    *os << c.name;
}

std::vector<std::int64_t> exportedT(const MeasureTable& table) {
    std::vector<std::int64_t> times;
    const std::string text = exportText(table);
    for (std::size_t at = text.find("\r\n") + 2; at < text.size(); at = text.find("\r\n", at) + 2)
        times.push_back(std::stoll(text.substr(at, text.find('\t', at) - at)));
    return times;
}

class RowTimes : public ::testing::TestWithParam<ClockCase> {};

TEST_P(RowTimes, ExportAsTheFramesClocks) {
    MeasureTable table;
    table.SetOrigin(0, 0);
    for (const Taken& row : GetParam().rows) {
        if (row.clipSeconds)
            table.AppendPoint(1, 2, RowClock{*row.clipSeconds, row.scale, row.clip, 1 / row.clipRate});
        else
            table.AppendPoint(1, 2);
    }
    EXPECT_EQ(exportedT(table), GetParam().expectedT);
}

INSTANTIATE_TEST_SUITE_P(
    Tables, RowTimes,
    ::testing::Values(
        ClockCase{
            "At25FromFrame0", {frame(0, 25), frame(1, 25), frame(2, 25), frame(3, 25)}, {0, 40, 80, 120}},
        ClockCase{"At30", {frame(0, 30), frame(1, 30), frame(2, 30), frame(3, 30)}, {0, 33, 67, 100}},
        // T counts from the first row's frame, whichever frame that was
        ClockCase{"FromFrame5", {frame(5, 25), frame(6, 25), frame(9, 25)}, {0, 40, 160}},
        // the same frame marked twice (the step refused at the end) keeps its time
        ClockCase{"SameFrameTwice", {frame(4, 30), frame(5, 30), frame(5, 30)}, {0, 33, 33}},
        // 29.97 frames/s: frame 15 is at 500.5 ms exactly, and half a millisecond rounds up
        ClockCase{
            "At29_97HalfRoundsUp", {{0.0, 30000.0 / 1001}, {15 * 1001 / 30000.0, 30000.0 / 1001}}, {0, 501}},
        // recorded at 240, stored at 30: 8 times shorter
        ClockCase{
            "SlowMotion8x",
            {frame(0, 30, 0, 0.125), frame(1, 30, 0, 0.125), frame(2, 30, 0, 0.125), frame(3, 30, 0, 0.125)},
            {0, 4, 8, 13}},
        ClockCase{"WithoutClip", {{}, {}, {}}, {0, 40, 80}},
        // a clip opened later carries on one of its frames after the last row of the clip before
        ClockCase{"SecondClipCarriesOn",
                  {frame(0, 25), frame(1, 25), frame(7, 30, 1), frame(8, 30, 1)},
                  {0, 40, 73, 107}},
        ClockCase{"WithoutClipAfterClip", {frame(0, 30), frame(1, 30), {}}, {0, 33, 73}}),
    [](const auto& info) { return std::string(info.param.name); });

// A new recorded rate changes the rows already taken on its clip, and only those.
TEST(RowTimes, RescaleChangesOnlyItsClip) {
    MeasureTable table;
    table.SetOrigin(0, 0);
    for (int n = 0; n < 3; ++n)
        table.AppendPoint(n, n, RowClock{n / 30.0, 1, 1, 1 / 30.0});
    for (int n = 0; n < 3; ++n)
        table.AppendPoint(n, n, RowClock{n / 30.0, 1, 2, 1 / 30.0});
    table.rescaleClip(2, 30.0 / 240);
    EXPECT_EQ(exportedT(table), (std::vector<std::int64_t>{0, 33, 67, 71, 75, 79}));
    table.rescaleClip(2, 1);
    EXPECT_EQ(exportedT(table), (std::vector<std::int64_t>{0, 33, 67, 100, 133, 167}));
    table.ResetTable();
    table.AppendPoint(0, 0);
    EXPECT_FALSE(table.rowClock(1));
}

struct RateCase {
    std::string text;
    std::optional<double> rate; // none: as the clip says
    const char* error;          // the message, or nullptr for a rate that can be used
};

void PrintTo(const RateCase& c, std::ostream* os) {
    *os << "'" << c.text << "'";
}

class RecordedRateText : public ::testing::TestWithParam<RateCase> {};

TEST_P(RecordedRateText, IsARateOrOneClearMessage) {
    const RateCase& c = GetParam();
    if (!c.error) {
        EXPECT_EQ(parseRecordedRate(c.text), c.rate);
        return;
    }
    try {
        parseRecordedRate(c.text);
        ADD_FAILURE() << "no error for '" << c.text << "'";
    } catch (const RateError& e) {
        EXPECT_STREQ(e.what(), c.error);
    }
}

constexpr const char* notARate =
    "' is not a frame rate: type the frames per second the clip was recorded at, "
    "such as 240, or leave the field empty.";
std::string notARateFor(const std::string& text) {
    return "'" + text + notARate;
}

const std::string kNotNumbers[] = {"fast", "1e3", "inf", "nan", "0x10", "2..4", "24 0", ".", "-", "240fps"};

std::vector<RateCase> rateCases() {
    static std::vector<std::string> messages; // keeps the messages alive for the cases' pointers
    std::vector<RateCase> cases = {
        {"240", 240.0, nullptr},
        {"239.76", 239.76, nullptr},
        {" 120 ", 120.0, nullptr},
        {"+60", 60.0, nullptr},
        {".5", 0.5, nullptr},
        {"100000", 100000.0, nullptr},
        {"", std::nullopt, nullptr},
        {"  ", std::nullopt, nullptr},
        {"0", std::nullopt, "'0' frames/s cannot be: a recorded rate is above 0 frames/s."},
        {"0.000", std::nullopt, "'0.000' frames/s cannot be: a recorded rate is above 0 frames/s."},
        {"-30", std::nullopt, "'-30' frames/s cannot be: a recorded rate is above 0 frames/s."},
        {"100000.01", std::nullopt,
         "'100000.01' frames/s is more than any camera records: a recorded rate is at most 100000 frames/s."},
    };
    messages.reserve(std::size(kNotNumbers));
    for (const std::string& text : kNotNumbers) {
        messages.push_back(notARateFor(text));
        cases.push_back({text, std::nullopt, messages.back().c_str()});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Texts, RecordedRateText, ::testing::ValuesIn(rateCases()),
                         [](const auto& info) { return testing::textName(info.param.text); });

TEST(RecordedRateText, ScaleAndUnit) {
    EXPECT_EQ(timeScale(30, 240.0), 0.125);
    EXPECT_EQ(timeScale(30, std::nullopt), 1.0);
    EXPECT_EQ(rateText(30), "30.00 frames/s");
    EXPECT_EQ(rateText(30000.0 / 1001), "29.97 frames/s");
}

} // namespace
} // namespace kinetrace
