/*
 * Drives a two-column table of points through its public calls and checks the text, scroll
 * position and notifications that result. Most tests read the whole grid back through cellsOf, so
 * an unexpected extra row or a changed header fails along with a wrong value. Numbers live in the
 * grid as text, so reading one back can fail, and expectConversionError pins the exact message.
 * Scrolling and the bracket parser run as parameterized suites. Each test builds its own table and
 * shares no state with the others.
 */
#include "measure/MeasureTable.h"

#include "measure/IntText.h"
#include "tests/support/TestNames.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace kinetrace {
namespace {

// Every cell, row by row, so a test can compare the whole table at once.
std::vector<std::vector<std::string>> cellsOf(const MeasureTable& table) {
    // Cells are addressed column first, row second. Row 0 is the header and the last row is the
    // blank pending one, so a table of n points yields n + 2 rows here.
    std::vector<std::vector<std::string>> cells;
    for (int row = 0; row < table.RowCount(); ++row) {
        cells.push_back({table.cell(0, row), table.cell(1, row)});
    }
    return cells;
}

// An exception of another type is not caught here and fails the test by escaping. FAIL returns
// from this helper only, so the calling test carries on with its next check.
void expectConversionError(const std::function<void()>& call, const std::string& message) {
    try {
        call();
        FAIL() << "no conversion error";
    } catch (const ConversionError& error) {
        EXPECT_EQ(std::string(error.what()), message);
    }
}

TEST(MeasureTable, FreshTableHasHeaderAndPendingRowOnly) {
    const MeasureTable table;
    EXPECT_EQ(table.RowCount(), 2);
    EXPECT_EQ(table.ColCount(), 2);
    EXPECT_EQ(table.TopRow(), 1);
    EXPECT_EQ(cellsOf(table), (std::vector<std::vector<std::string>>{{"X ()", "Y ()"}, {"", ""}}));
}

TEST(MeasureTable, AppendPointFillsThePendingRowInOrder) {
    MeasureTable table;
    table.AppendPoint(12, 34);
    table.AppendPoint(-5, 0);
    // Three points on top of the header and the pending row make the 5 rows expected below.
    table.AppendPoint(9000000000, -9000000000); // wider than 32 bits is kept as text
    EXPECT_EQ(table.RowCount(), 5);
    EXPECT_EQ(cellsOf(table),
              (std::vector<std::vector<std::string>>{
                  {"X ()", "Y ()"}, {"12", "34"}, {"-5", "0"}, {"9000000000", "-9000000000"}, {"", ""}}));
    EXPECT_EQ(table.ReadValue(0, 1), 12);
    EXPECT_EQ(table.ReadValue(0, 2), -5);
    // The wide number is accepted when appended and refused only when read as an integer. Row 4 is
    // the pending row: its empty text is an error too, not a 0.
    expectConversionError([&] { table.ReadValue(1, 3); }, "'-9000000000' is not a valid integer value");
    expectConversionError([&] { table.ReadValue(0, 4); }, "'' is not a valid integer value");
}

// The expected top row is rowCount - k, but at least 1, the first row under the header: 40 - 12 =
// 28, while 12 - 12 = 0 is raised to 1. Both counts include the header and the pending row.
struct ScrollCase {
    int rowCount;
    int k;
    int topRow;
};

class ShowLastRows : public ::testing::TestWithParam<ScrollCase> {};

TEST_P(ShowLastRows, KeepsTheNewestRowsInView) {
    MeasureTable table;
    // A fresh table already has 2 rows and each append adds one, so the loop stops exactly at
    // rowCount provided that is 2 or more.
    while (table.RowCount() < GetParam().rowCount) {
        table.AppendPoint(table.RowCount(), 0);
    }
    table.ShowLastRows(GetParam().k);
    EXPECT_EQ(table.TopRow(), GetParam().topRow);
}

INSTANTIATE_TEST_SUITE_P(Rows, ShowLastRows,
                         ::testing::Values(ScrollCase{2, 12, 1}, ScrollCase{12, 12, 1}, ScrollCase{13, 12, 1},
                                           ScrollCase{14, 12, 2}, ScrollCase{40, 12, 28},
                                           ScrollCase{23, 23, 1}, ScrollCase{24, 23, 1},
                                           ScrollCase{25, 23, 2}),
                         [](const auto& info) {
                             // gtest accepts only letters, digits and underscores in these names
                             // and wants each one unique. A negative number in a case would bring
                             // in a minus sign and break that.
                             const ScrollCase& c = info.param;
                             return "Rows" + std::to_string(c.rowCount) + "_Last" + std::to_string(c.k) +
                                    "_TopRow" + std::to_string(c.topRow);
                         });

TEST(MeasureTable, SetOriginWritesTheHeaderAndReadsBack) {
    MeasureTable table;
    table.AppendPoint(1, 2);
    table.SetOrigin(-3, 7);
    EXPECT_EQ(table.cell(0, 0), "X (-3)");
    EXPECT_EQ(table.cell(1, 0), "Y (7)");
    EXPECT_EQ(table.ReadOrigin(0), -3);
    EXPECT_EQ(table.ReadOrigin(1), 7);
    EXPECT_EQ(table.RowCount(), 3); // the data row stays
    // A second origin replaces the first in the header. Its 0 reads back as a number, unlike the
    // empty brackets of an origin that is not set.
    table.SetOrigin(120, 0);
    EXPECT_EQ(table.ReadOrigin(0), 120);
    EXPECT_EQ(table.ReadOrigin(1), 0);
}

TEST(MeasureTable, ClearOriginLeavesTheRows) {
    MeasureTable table;
    table.SetOrigin(5, 6);
    table.AppendPoint(1, 2);
    table.ClearOrigin();
    EXPECT_EQ(cellsOf(table),
              (std::vector<std::vector<std::string>>{{"X ()", "Y ()"}, {"1", "2"}, {"", ""}}));
    // Without an origin, reading throws instead of returning 0, so a cleared origin cannot pass
    // for one at (0, 0).
    expectConversionError([&] { table.ReadOrigin(0); }, "'' is not a valid integer value");
    expectConversionError([&] { table.ReadOrigin(1); }, "'' is not a valid integer value");
}

TEST(MeasureTable, ResetThenAppendShowsOnlyTheNewRows) {
    MeasureTable table;
    table.SetOrigin(50, 60);
    for (int i = 0; i < 20; ++i) {
        table.AppendPoint(100 + i, 200 + i);
    }
    // The 22 rows scroll to top row 10, so the top row of 1 checked after the reset shows that the
    // scroll position is reset as well.
    table.ShowLastRows(12);
    table.ResetTable();
    EXPECT_EQ(table.RowCount(), 2);
    EXPECT_EQ(table.ColCount(), 2);
    EXPECT_EQ(table.TopRow(), 1);
    table.AppendPoint(7, 8);
    table.AppendPoint(9, 10);
    EXPECT_EQ(cellsOf(table),
              (std::vector<std::vector<std::string>>{{"X ()", "Y ()"}, {"7", "8"}, {"9", "10"}, {"", ""}}));
}

TEST(MeasureTable, CellOutsideTheGridThrows) {
    const MeasureTable table;
    EXPECT_THROW(table.cell(2, 0), std::out_of_range);
    EXPECT_THROW(table.cell(0, 2), std::out_of_range);
    // A row outside the grid is reported as a range error, not as a failed conversion of its text.
    EXPECT_THROW(table.ReadValue(0, -1), std::out_of_range);
}

TEST(MeasureTable, EveryChangeIsReported) {
    MeasureTable table;
    int changes = 0;
    table.setChangeHandler([&] { ++changes; });
    table.SetOrigin(1, 1);
    table.AppendPoint(2, 2);
    // With 3 rows and k = 12 the top row stays 1, yet the call still counts as a change.
    table.ShowLastRows(12);
    table.ClearOrigin();
    table.ResetTable();
    EXPECT_EQ(changes, 5);
}

// A second view (the analysis window) hears every change beside the grid's handler, until it
// takes itself off.
TEST(MeasureTable, ListenersHearEveryChangeBesideTheHandler) {
    MeasureTable table;
    int handled = 0, first = 0, second = 0;
    table.setChangeHandler([&] { ++handled; });
    const int one = table.addChangeListener([&] { ++first; });
    table.addChangeListener([&] { ++second; });
    table.SetOrigin(1, 1);
    table.AppendPoint(2, 2);
    // The number returned on registration selects the listener to remove. It has heard two changes
    // by now, and the rescale that follows reaches only the handler and the second listener,
    // giving 3, 2 and 3.
    table.removeChangeListener(one);
    table.rescaleClip(0, 0.5);
    EXPECT_EQ(handled, 3);
    EXPECT_EQ(first, 2);
    EXPECT_EQ(second, 3);
}

struct OriginCase {
    std::string header;
    std::string between;
};

class OriginText : public ::testing::TestWithParam<OriginCase> {};

// The text runs from the first opening bracket to the first closing one after it, so "X ((4))"
// gives "(4". A missing bracket, or a pair in the wrong order as in "X )5(", gives empty text, not
// an error.
TEST_P(OriginText, TakesTheTextStrictlyBetweenTheFirstBrackets) {
    EXPECT_EQ(originText(GetParam().header), GetParam().between);
}

// Several headers differ only in punctuation, such as "X (5" and "X 5)", so textName has to keep
// them apart for the test names to stay unique.
INSTANTIATE_TEST_SUITE_P(Headers, OriginText,
                         ::testing::Values(OriginCase{"X (120)", "120"}, OriginCase{"Y (-3)", "-3"},
                                           OriginCase{"X ()", ""}, OriginCase{"X (1) (2)", "1"},
                                           OriginCase{"X ((4))", "(4"}, OriginCase{"X 5", ""},
                                           OriginCase{"X (5", ""}, OriginCase{"X 5)", ""},
                                           OriginCase{"X )5(", ""}, OriginCase{"", ""}),
                         [](const auto& info) { return testing::textName(info.param.header); });

} // namespace
} // namespace kinetrace
