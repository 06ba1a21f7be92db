#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kinetrace {

// The measurement table: the program's only data store, a grid of text cells with two columns.
// Row 0 is the header and holds the origin ("X (x0)" / "Y (y0)", or "X ()" / "Y ()" while none is
// set); rows 1 to RowCount() - 2 are the data rows, one mark each; the last row is the empty pending
// row that the next mark fills. Numbers are kept as plain signed decimal text and converted back
// with StrToInt when read. The operations below are the only way the table is written or read.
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
    // Fills the pending row with x and y and adds a new empty pending row.
    void AppendPoint(std::int64_t x, std::int64_t y);
    // Scrolls so that the newest k rows (k rows fit below the header) are in view.
    void ShowLastRows(int k);
    // Clears the origin and discards every data row: the header and one empty pending row remain.
    void ResetTable();

    // The header text of that column strictly between its first "(" and its first ")", converted
    // with StrToInt; "X ()" throws the conversion error for an empty text.
    std::int32_t ReadOrigin(int column) const;
    // The text of a cell converted with StrToInt.
    std::int32_t ReadValue(int column, int row) const;

    // Called after every change of a cell, of RowCount or of TopRow, so that a view can redraw.
    void setChangeHandler(std::function<void()> handler) { changed_ = std::move(handler); }

  private:
    static constexpr int columnCount = 2;
    using Row = std::array<std::string, columnCount>;

    void notifyChange() const;

    std::vector<Row> rows_;
    int topRow_ = 1;
    std::function<void()> changed_;
};

// The characters strictly between the first "(" and the first ")" of a header text. A header
// missing either bracket, or with ")" before "(", has no text between them and gives "", which the
// conversion then rejects.
std::string originText(const std::string& header);

} // namespace kinetrace
