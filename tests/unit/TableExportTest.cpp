// The table with its units, read back with an RFC 4180 parser of the test's own, against positions
// worked out here from the generator-style geometry (a known origin, scale and tilt).
#include "export/TableExport.h"

#include "export/TextExport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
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
                                                    "taken", "selected pixels"}));
    const double metresPerPixel = 0.0025;
    const int pixels[3][2] = {{180, 200}, {100, 120}, {130, 160}};
    for (int row = 0; row < 3; ++row) {
        const std::vector<std::string>& r = records[row + 1];
        ASSERT_EQ(r.size(), 8u);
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

TEST(TableExport, WithoutAScaleThePositionsAndTheHeaderAreInPixels) {
    const Records records = parseRecords(exportTable(sampleTable(), {}, '\t'), '\t');
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[0][2], "x (px)");
    EXPECT_EQ(records[0][3], "y (px)");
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

} // namespace
} // namespace kinetrace
