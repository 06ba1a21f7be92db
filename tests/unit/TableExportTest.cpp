// The table with its units, read back with an RFC 4180 parser of the test's own, against positions
// worked out here from the generator-style geometry (a known origin, scale and tilt).
#include "export/TableExport.h"

#include "export/TablePoints.h"
#include "export/TextExport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace kinetrace {
namespace {

namespace fs = std::filesystem;

using Records = std::vector<std::vector<std::string>>;

// RFC 4180: fields separated by `separator`, records by CR LF, a quoted field may hold either and
// doubles its quotes. Every record must end CR LF.
Records parseRecords(const std::string& text, char separator) {
    Records records(1, std::vector<std::string>(1));
    bool quoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char ch = text[i];
        std::string& field = records.back().back();
        if (quoted) {
            if (ch == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (ch == '"') {
                quoted = false;
            } else {
                field += ch;
            }
        } else if (ch == '"') {
            quoted = true;
        } else if (ch == separator) {
            records.back().emplace_back();
        } else if (ch == '\r') {
            EXPECT_EQ(text.at(i + 1), '\n');
            ++i;
            records.emplace_back(1);
        } else if (ch == '\n') {
            ADD_FAILURE() << "a bare line feed at " << i;
        } else {
            field += ch;
        }
    }
    EXPECT_EQ(records.back(), std::vector<std::string>(1)) << "the last record ends CR LF";
    records.pop_back();
    return records;
}

// Three rows of a 25 frames/s clip: two clicks and one colour scan.
MeasureTable sampleTable() {
    MeasureTable table;
    table.SetOrigin(100, 200);
    table.AppendPoint(180, 200, RowClock{0.40, 1, 1, 0.04, 10, -1});
    table.AppendPoint(100, 120, RowClock{0.44, 1, 1, 0.04, 11, -1});
    table.AppendPoint(130, 160, RowClock{0.48, 1, 1, 0.04, 12, 345});
    return table;
}

TEST(TableExport, HeaderWithUnitsAndOneRecordPerRowInMetresOnTiltedAxes) {
    const MeasureTable table = sampleTable();
    // 80 px = 0.20 m; +x along (3, 4) / 5 from the origin (up and to the right).
    const Calibration calibration{makeScale({0, 0}, {80, 0}, 0.20), makeAxes({100, 200}, {130, 160})};
    const Records records = parseRecords(exportTable(table, calibration, ','), ',');
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[0], (std::vector<std::string>{"frame", "t (s)", "x (m)", "y (m)", "X (px)", "Y (px)",
                                                    "taken", "selected pixels", "vx (m/s)", "u(vx) (m/s)",
                                                    "vy (m/s)", "u(vy) (m/s)", "ax (m/s^2)", "u(ax) (m/s^2)",
                                                    "ay (m/s^2)", "u(ay) (m/s^2)"}));
    const double metresPerPixel = 0.0025;
    const int pixels[3][2] = {{180, 200}, {100, 120}, {130, 160}};
    for (int row = 0; row < 3; ++row) {
        const std::vector<std::string>& r = records[row + 1];
        ASSERT_EQ(r.size(), 16u);
        EXPECT_EQ(r[0], std::to_string(10 + row));
        EXPECT_NEAR(std::stod(r[1]), 0.04 * row, 1e-6);
        const double dx = pixels[row][0] - 100, dy = 200 - pixels[row][1];
        EXPECT_NEAR(std::stod(r[2]), (dx * 0.6 + dy * 0.8) * metresPerPixel, 1e-6);
        EXPECT_NEAR(std::stod(r[3]), (-dx * 0.8 + dy * 0.6) * metresPerPixel, 1e-6);
        EXPECT_EQ(r[4], std::to_string(pixels[row][0]));
        EXPECT_EQ(r[5], std::to_string(pixels[row][1]));
    }
    EXPECT_EQ(records[1][6], "click");
    EXPECT_EQ(records[1][7], "");
    EXPECT_EQ(records[3][6], "colour scan");
    EXPECT_EQ(records[3][7], "345");
    // The row along +x lies 50 px = 0.125 m out on x, on y = 0.
    EXPECT_NEAR(std::stod(records[3][2]), 0.125, 1e-6);
    EXPECT_NEAR(std::stod(records[3][3]), 0, 1e-6);
}

// The object tracker's rows say their method, or "lost" with no position at all (not the table's
// 0 / 0), or "doubtful" with its position kept out of x and y; the match score comes last.
TEST(TableExport, TrackedRowsNameTheirMethodAndScoreAndALostFrameHasNoPosition) {
    MeasureTable table;
    table.SetOrigin(0, 0);
    const auto tracked = [](std::int64_t frame, TrackedBy method, double score, PointFlag flag, double x) {
        RowClock clock{0.04 * double(frame), 1, 1, 0.04, frame, method == TrackedBy::colour ? 120 : -1};
        clock.tracked = method;
        clock.matchScore = score;
        clock.quality.flag = flag;
        clock.quality.x = x;
        clock.quality.y = 5;
        clock.quality.sigmaX = clock.quality.sigmaY = 0.1;
        return clock;
    };
    table.AppendPoint(10, 5, tracked(0, TrackedBy::templateMatch, 0.98765, PointFlag::none, 10.25));
    table.AppendPoint(0, 0, tracked(1, TrackedBy::templateMatch, 0.31, PointFlag::lost, NAN));
    table.AppendPoint(14, 5, tracked(2, TrackedBy::templateMatch, 0.62, PointFlag::doubtful, 14));
    table.AppendPoint(16, 5, tracked(3, TrackedBy::colour, 0.9, PointFlag::none, 16));
    table.AppendPoint(18, 5, RowClock{0.16, 1, 1, 0.04, 4, -1});
    const Records records = parseRecords(exportTable(table, {}, ','), ',');
    ASSERT_EQ(records.size(), 6u);
    ASSERT_EQ(records[0].size(), 17u);
    EXPECT_EQ(records[0][16], "match score");
    const struct {
        const char* x;
        const char* pixelX;
        const char* taken;
        const char* selected;
        const char* score;
    } expected[] = {{"10.250", "10", "template", "", "0.9877"},
                    {"", "", "lost", "", "0.3100"},
                    {"", "14", "doubtful", "", "0.6200"},
                    {"16.000", "16", "colour", "120", "0.9000"},
                    {"18.000", "18", "click", "", ""}};
    for (int row = 0; row < 5; ++row) {
        const std::vector<std::string>& r = records[row + 1];
        SCOPED_TRACE(row);
        EXPECT_EQ(r[2], expected[row].x);
        EXPECT_EQ(r[4], expected[row].pixelX);
        EXPECT_EQ(r[6], expected[row].taken);
        EXPECT_EQ(r[7], expected[row].selected);
        EXPECT_EQ(r[16], expected[row].score);
    }
    // A table with no tracked row keeps its columns as they were.
    EXPECT_EQ(parseRecords(exportTable(sampleTable(), {}, ','), ',')[0].size(), 16u);
}

TEST(TableExport, WithoutAScaleThePositionsAndTheHeaderAreInPixels) {
    const Records records = parseRecords(exportTable(sampleTable(), {}, '\t'), '\t');
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[0][2], "x (px)");
    EXPECT_EQ(records[0][3], "y (px)");
    EXPECT_EQ(records[0][8], "vx (px/s)");
    EXPECT_EQ(records[0][13], "u(ax) (px/s^2)");
    EXPECT_NEAR(std::stod(records[1][2]), 80, 1e-9); // X - x0
    EXPECT_NEAR(std::stod(records[2][3]), 80, 1e-9); // y0 - Y
}

TEST(TableExport, ATableWithoutAnOriginIsRefusedAndAnExistingFileStaysAsItWas) {
    const fs::path folder = fs::temp_directory_path() / ("kinetrace-csv-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const fs::path target = folder / "run.csv";
    std::ofstream(target, std::ios::binary) << "kept\r\n";
    MeasureTable table;
    table.AppendPoint(1, 2);
    EXPECT_THROW(saveCsv(table, {}, target.string()), CalibrationError);
    EXPECT_THROW(saveCsv(sampleTable(), {}, (folder / "missing" / "run.csv").string()), FileError);
    std::stringstream kept;
    kept << std::ifstream(target, std::ios::binary).rdbuf();
    EXPECT_EQ(kept.str(), "kept\r\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1); // no leftover

    saveCsv(sampleTable(), {}, target.string());
    std::stringstream written;
    written << std::ifstream(target, std::ios::binary).rdbuf();
    EXPECT_EQ(written.str(), exportTable(sampleTable(), {}, ','));
    fs::remove_all(folder);
}

// A uniformly accelerated object on uneven frame times (steps of 0.2 and 0.4 s), whose every
// position is a whole pixel: x = 50 t + 250 t^2 px to the right, y = -200 t^2 px (falling), so
// vx = 50 + 500 t, ax = 500, vy = -400 t, ay = -400 in px/s and px/s^2, exactly.
constexpr double kTimes[] = {0, 0.2, 0.4, 0.8, 1.0, 1.4, 1.6};
MeasureTable acceleratedTable() {
    MeasureTable table;
    table.SetOrigin(100, 200);
    for (std::size_t i = 0; i < std::size(kTimes); ++i) {
        const double t = kTimes[i];
        table.AppendPoint(std::llround(100 + 50 * t + 250 * t * t), std::llround(200 + 200 * t * t),
                          RowClock{2 + t, 1, 1, 0.2, std::int64_t(10 + i), 50});
    }
    return table;
}

struct KinematicsCase {
    const char* name;
    int smoothingWindowFrames;
    bool metres;
};

class ExportedKinematics : public ::testing::TestWithParam<KinematicsCase> {};

// Central differences and Savitzky-Golay are both exact for a parabola, on uneven steps too; the
// rows that have no neighbour on one side have none, as empty fields.
TEST_P(ExportedKinematics, AreExactForUniformAccelerationAndEmptyWhereThereIsNoNeighbour) {
    const KinematicsCase& c = GetParam();
    Calibration calibration;
    if (c.metres)
        calibration.scale = makeScale({0, 0}, {80, 0}, 0.20);
    const double perPixel = c.metres ? 0.0025 : 1;
    const Records records =
        parseRecords(exportTable(acceleratedTable(), calibration, ',', {c.smoothingWindowFrames}), ',');
    ASSERT_EQ(records.size(), std::size(kTimes) + 1);
    const std::size_t last = std::size(kTimes);
    for (std::size_t row = 1; row <= last; ++row) {
        const std::vector<std::string>& r = records[row];
        ASSERT_EQ(r.size(), 16u);
        const double t = kTimes[row - 1];
        EXPECT_NEAR(std::stod(r[1]), t, 1e-9);
        if (row == 1 || row == last) {
            for (std::size_t field = 8; field < 16; ++field)
                EXPECT_EQ(r[field], "") << "row " << row << " field " << field;
            continue;
        }
        EXPECT_NEAR(std::stod(r[8]), (50 + 500 * t) * perPixel, 1e-6 * perPixel) << "vx, row " << row;
        EXPECT_NEAR(std::stod(r[10]), -400 * t * perPixel, 1e-6 * perPixel) << "vy, row " << row;
        EXPECT_NEAR(std::stod(r[12]), 500 * perPixel, 1e-5 * perPixel) << "ax, row " << row;
        EXPECT_NEAR(std::stod(r[14]), -400 * perPixel, 1e-5 * perPixel) << "ay, row " << row;
        // The points' own uncertainty is not known yet, so neither is the derivatives'.
        for (std::size_t field : {9u, 11u, 13u, 15u})
            EXPECT_EQ(r[field], "") << "row " << row << " field " << field;
    }
}

INSTANTIATE_TEST_SUITE_P(Methods, ExportedKinematics,
                         ::testing::Values(KinematicsCase{"central_differences_in_pixels", 0, false},
                                           KinematicsCase{"central_differences_in_metres", 0, true},
                                           KinematicsCase{"savitzky_golay_5_in_metres", 5, true},
                                           KinematicsCase{"savitzky_golay_7_in_pixels", 7, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The plots and the export take their numbers from one conversion.
TEST(TablePoints, ArePositionsOnTheUsersAxesWithTheExportsTimesAndTheRowsClocks) {
    const Calibration calibration{makeScale({0, 0}, {80, 0}, 0.20), makeAxes({100, 200}, {130, 160})};
    const TablePoints points = tablePoints(sampleTable(), calibration);
    ASSERT_EQ(points.x.points.size(), 3u);
    ASSERT_EQ(points.clocks.size(), 3u);
    EXPECT_EQ(points.x.unit, "m");
    EXPECT_NEAR(points.x.scaleRelativeSigma, std::sqrt(2.0) / 80, 1e-12);
    // The third row lies along +x, 50 px out.
    EXPECT_NEAR(points.x.points[2]->value, 0.125, 1e-12);
    EXPECT_NEAR(points.y.points[2]->value, 0, 1e-12);
    EXPECT_NEAR(points.y.timeSeconds[2], 0.08, 1e-12);
    EXPECT_EQ(points.clocks[1]->frame, 11);
    // A moment of clip 1 on the table's axis, and none for a clip no row was taken on.
    EXPECT_NEAR(*tableSecondsAt(points, 1, 0.50), 0.10, 1e-12);
    EXPECT_FALSE(tableSecondsAt(points, 2, 0.50));
}

TEST(TableExport, RowsThatDoNotFollowInTimeHaveNoDerivativesAndTheReasonIsNamed) {
    MeasureTable table = acceleratedTable();
    table.AppendPoint(300, 300, RowClock{2 + 1.6, 1, 1, 0.2, 16, 50}); // the last frame marked again
    const TableKinematics kinematics = tableKinematics(table, {}, {});
    EXPECT_NE(kinematics.problem.find("row 8 is not later than row 7"), std::string::npos)
        << kinematics.problem;
    const Records records = parseRecords(exportTable(table, {}, ','), ',');
    ASSERT_EQ(records.size(), 9u);
    for (std::size_t row = 1; row < records.size(); ++row) {
        EXPECT_FALSE(records[row][2].empty());
        for (std::size_t field = 8; field < 16; ++field)
            EXPECT_EQ(records[row][field], "") << "row " << row << " field " << field;
    }
}

} // namespace
} // namespace kinetrace
