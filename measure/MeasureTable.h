#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "measure/PointQuality.h"

namespace kinetrace {

// When a row's point was taken: the time of the frame shown, on the clock of the clip it was taken
// on, and how that clock turns into real time. A slow-motion clip stored at 30 frames/s but recorded
// at 240 has scale 30 / 240: its times are 8 times shorter than the clip's own. `clip` tells the
// clips of one table apart, so that a new recorded rate rescales only the rows of its own clip;
// `frameSeconds` is one frame of that clip at its nominal rate. `frame` is the number of the frame
// shown when the point was taken, and `selectedPixels` how it was taken: -1 for a click by hand,
// otherwise the colour scan's count of selected pixels; `quality` how well the point is known.
// A row the object tracker took says which of its methods followed the object (`tracked`; the
// colour method and the threshold method count their selected pixels too) and the match score.
// The object tracker's methods, for its rows; none for a click and the Auto view's colour scan.
enum class TrackedBy { none, templateMatch, colour, threshold };

struct RowClock {
    double clipSeconds = 0;
    double scale = 1;
    int clip = 0;
    double frameSeconds = 0.040;
    std::int64_t frame = -1;
    std::int64_t selectedPixels = -1;
    // The precise point, its uncertainty and its flag (a hand mark's: the pixel clicked and the
    // setting's sigma). The row's text stays the program's integer centre, 0 / 0 for a lost point.
    PointQuality quality{};
    TrackedBy tracked = TrackedBy::none;
    // The template's correlation peak (-1 to 1) or the colour method's share of the object's
    // pixels found; NaN for a method without one.
    double matchScore = NAN;
};

// A row taken with no clip to give it a time is one frame of 25 frames/s after the row before it,
// the first such row at 0 s: the step every row had before rows took their frame's time.
inline constexpr double unclockedRowSeconds = 0.040;

// The measurement table: the program's only data store, a grid of text cells with two columns.
// Row 0 is the header and holds the origin ("X (x0)" / "Y (y0)", or "X ()" / "Y ()" while none is
// set); rows 1 to RowCount() - 2 are the data rows, one mark each; the last row is the empty pending
// row that the next mark fills. Numbers are kept as plain signed decimal text and converted back
// with StrToInt when read. Each data row also keeps when its point was taken (RowClock), beside
// its cells: the text holds the position, the clock the time. The operations below are the only
// way the table is written or read.
class MeasureTable {
  public:
    MeasureTable();

    int RowCount() const { return static_cast<int>(rows_.size()); }
    int ColCount() const { return columnCount; }
    // The first data row in view below the header.
    int TopRow() const { return topRow_; }
    // The text of one cell; throws std::out_of_range outside the grid.
    const std::string& cell(int col, int row) const;

    // Header := "X ()" / "Y ()". The rows are not touched.
    void ClearOrigin();
    // Header := "X (x)" / "Y (y)". The data rows stay and are measured against the new origin.
    void SetOrigin(std::int32_t x, std::int32_t y);
    // Fills the pending row with x and y and adds a new empty pending row. Without a clock the row
    // has no time of its own (unclockedRowSeconds).
    void AppendPoint(std::int64_t x, std::int64_t y);
    void AppendPoint(std::int64_t x, std::int64_t y, const RowClock& taken);
    // Scrolls so that the newest k rows (k rows fit below the header) are in view.
    void ShowLastRows(int k);
    // Clears the origin and discards every data row: the header and one empty pending row remain.
    void ResetTable();

    // The header text of that column strictly between its first "(" and its first ")", converted
    // with StrToInt; "X ()" throws the conversion error for an empty text.
    std::int32_t ReadOrigin(int column) const;
    // The text of a cell converted with StrToInt.
    std::int32_t ReadValue(int column, int row) const;

    // The clock of data row `row` (1 to RowCount() - 2), empty for a row taken without one.
    const std::optional<RowClock>& rowClock(int row) const;
    // The time of every data row in seconds, in order. The rows of one clip are as far apart as
    // their frames on the clip's clock, scaled. The rows of a clip opened after rows were taken
    // carry on the table's time: its first row comes one of its frames after the row before it.
    // A row without a clock is unclockedRowSeconds after the row before it; the first row is at 0 s.
    std::vector<double> rowSeconds() const;
    // Every row taken on clip `clip` gets the time scale `scale`, the rows already taken included.
    void rescaleClip(int clip, double scale);

    // Everything the table holds (cells, clocks, the row in view), to be put back as it was: how a
    // mark or a Clear is taken back and done again.
    struct Contents {
        std::vector<std::array<std::string, 2>> rows;
        std::vector<std::optional<RowClock>> clocks;
        int topRow = 1;
    };
    Contents contents() const { return {rows_, clocks_, topRow_}; }
    void restore(const Contents& contents);

    using Row = std::array<std::string, 2>;
    // What a mark changes: the header, the row in view and data rows appended after the table's
    // first `rowCount` rows, never a row already there. Taking one and putting it back costs the
    // rows appended, not the table: an automatic run of 10,000 rows is taken back at once.
    struct Appended {
        Row header;
        int topRow = 1;
        int rowCount = 2; // RowCount() before the rows below were appended
        std::vector<Row> rows;
        std::vector<std::optional<RowClock>> clocks;
    };
    // The header, TopRow and RowCount as they are now, with nothing appended yet.
    Appended mark() const { return {rows_[0], topRow_, RowCount(), {}, {}}; }
    // The rows appended since `mark` was taken, with the header and TopRow now. Only valid while no
    // row there at the mark was changed since (rewrites() is the same).
    Appended appendedSince(const Appended& mark) const;
    // The table as at `mark`: the rows appended since dropped, its header and TopRow back.
    void dropAppended(const Appended& mark);
    // The rows of `appended` added again after its first rowCount rows (the table must hold exactly
    // those), with its header and TopRow.
    void reappend(const Appended& appended);
    // Counts the changes that may rewrite rows already there (Clear, restore, a new time scale), so
    // that a change can tell it only appended rows.
    long rewrites() const { return rewrites_; }

    // Called after every change of a cell, of RowCount or of TopRow, so that a view can redraw.
    void setChangeHandler(std::function<void()> handler) { changed_ = std::move(handler); }
    // Further views, each called after the change handler; the number returned takes one off again.
    int addChangeListener(std::function<void()> listener);
    void removeChangeListener(int id);

  private:
    static constexpr int columnCount = 2;

    void notifyChange() const;

    std::vector<Row> rows_;
    std::vector<std::optional<RowClock>> clocks_; // one per row; the header's and the pending row's empty
    int topRow_ = 1;
    std::function<void()> changed_;
    std::vector<std::pair<int, std::function<void()>>> listeners_;
    int nextListener_ = 1;
    long rewrites_ = 0;
};

// The characters strictly between the first "(" and the first ")" of a header text. A header
// missing either bracket, or with ")" before "(", has no text between them and gives "", which the
// conversion then rejects.
std::string originText(const std::string& header);

} // namespace kinetrace
