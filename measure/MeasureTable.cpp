/*
 * Keeps the table as two parallel vectors, text cells and clocks, which grow, shrink and are
 * replaced together so that one index serves both. A mark fills the last, pending row and then
 * pushes a fresh one behind it; reading goes the other way, from text back to numbers. A change is
 * undone either from a full copy or from the tail of rows appended after a mark, and the rewrite
 * counter shows when the tail alone is no longer enough. Each changing operation notifies last,
 * when the table is consistent again.
 */
#include "measure/MeasureTable.h"

#include "measure/IntText.h"

#include <stdexcept>

namespace kinetrace {

MeasureTable::MeasureTable() : rows_(2), clocks_(2) {
    ClearOrigin();
}

const std::string& MeasureTable::cell(int col, int row) const {
    return rows_.at(static_cast<std::size_t>(row)).at(static_cast<std::size_t>(col));
}

void MeasureTable::ClearOrigin() {
    rows_[0] = {"X ()", "Y ()"};
    notifyChange();
}

void MeasureTable::SetOrigin(std::int32_t x, std::int32_t y) {
    rows_[0] = {"X (" + std::to_string(x) + ")", "Y (" + std::to_string(y) + ")"};
    notifyChange();
}

void MeasureTable::AppendPoint(std::int64_t x, std::int64_t y) {
    rows_.back() = {std::to_string(x), std::to_string(y)};
    rows_.emplace_back();
    clocks_.emplace_back();
    notifyChange();
}

// The clock goes in before the two-argument overload runs, because that call adds a new pending
// row and clocks_.back() would then belong to it.
void MeasureTable::AppendPoint(std::int64_t x, std::int64_t y, const RowClock& taken) {
    clocks_.back() = taken;
    AppendPoint(x, y);
}

void MeasureTable::ShowLastRows(int k) {
    // The pending row counts as one of the k: with 12 rows and k = 4 the top row is 8, showing
    // rows 8 to 11. A table that fits stays at row 1, so the header is never the top row.
    topRow_ = RowCount() > k ? RowCount() - k : 1;
    notifyChange();
}

void MeasureTable::ResetTable() {
    ++rewrites_;
    // Shrinking drops the old rows' cells, so none of their text can come back when the table
    // grows again.
    rows_.resize(1);
    rows_.emplace_back();
    clocks_.assign(2, std::nullopt);
    topRow_ = 1;
    // ClearOrigin notifies, so it runs after the rows, clocks and top row are already reset.
    ClearOrigin();
}

std::int32_t MeasureTable::ReadOrigin(int column) const {
    return StrToInt(originText(cell(column, 0)));
}

std::int32_t MeasureTable::ReadValue(int column, int row) const {
    return StrToInt(cell(column, row));
}

const std::optional<RowClock>& MeasureTable::rowClock(int row) const {
    // A fresh table has RowCount() 2, so the upper bound is 0 and every row number is refused.
    if (row < 1 || row > RowCount() - 2) {
        throw std::out_of_range("no data row " + std::to_string(row));
    }
    return clocks_[static_cast<std::size_t>(row)];
}

// Each time is the scaled clip time plus an offset that changes only where the clock does. Rows of
// one clip at 2.00 and 2.08 s, scale 1, give offset -2 and times 0 and 0.08. A next clip starting
// at 8 s with scale 0.125 and 0.04 s frames has scaled time 1, so its offset is 0.08 + 0.005 - 1
// and its row lands at 0.085.
std::vector<double> MeasureTable::rowSeconds() const {
    std::vector<double> seconds;
    double offset = 0; // where the current clip's clock stands on the table's time
    const RowClock* previous = nullptr;
    for (int row = 1; row <= RowCount() - 2; ++row) {
        const std::optional<RowClock>& clock = clocks_[static_cast<std::size_t>(row)];
        const double scaled = clock ? clock->clipSeconds * clock->scale : 0;
        if (seconds.empty()) {
            offset = -scaled; // the first row is at 0 s whatever frame it was taken on
        } else if (!clock) {
            // Here scaled is 0, so the offset alone is the row's time.
            offset = seconds.back() + unclockedRowSeconds;
        } else if (!previous || previous->clip != clock->clip) {
            offset = seconds.back() + clock->frameSeconds * clock->scale - scaled;
        }
        seconds.push_back(scaled + offset);
        // A row without a clock breaks the chain: the next clocked row gets a new offset even if
        // its clip was in use before.
        previous = clock ? &*clock : nullptr;
    }
    return seconds;
}

void MeasureTable::rescaleClip(int clip, double scale) {
    ++rewrites_;
    for (std::optional<RowClock>& clock : clocks_) {
        if (clock && clock->clip == clip) {
            clock->scale = scale;
        }
    }
    notifyChange();
}

int MeasureTable::addChangeListener(std::function<void()> listener) {
    listeners_.emplace_back(nextListener_, std::move(listener));
    // Numbers are not reused after a removal, so an old one cannot take off a later listener.
    return nextListener_++;
}

void MeasureTable::removeChangeListener(int id) {
    std::erase_if(listeners_, [id](const auto& listener) { return listener.first == id; });
}

void MeasureTable::notifyChange() const {
    if (changed_) {
        changed_();
    }
    for (const auto& listener : listeners_) {
        listener.second();
    }
}

std::string originText(const std::string& header) {
    const std::size_t open = header.find('(');
    const std::size_t close = header.find(')');
    if (open == std::string::npos || close == std::string::npos || close < open) {
        return {};
    }
    // For "X (12)" the brackets are at 2 and 5, giving 2 characters from index 3; "X ()" gives
    // length 0.
    return header.substr(open + 1, close - open - 1);
}

void MeasureTable::restore(const Contents& contents) {
    ++rewrites_;
    rows_ = contents.rows;
    clocks_ = contents.clocks;
    topRow_ = contents.topRow;
    notifyChange();
}

MeasureTable::Appended MeasureTable::appendedSince(const Appended& mark) const {
    Appended appended{rows_[0], topRow_, mark.rowCount, {}, {}};
    // The row that was pending at the mark is the first one filled since. A mark at 5 rows in a
    // table now of 8 copies rows 4 to 6 and leaves out row 7, the pending one.
    const auto from = static_cast<std::size_t>(mark.rowCount - 1);
    const auto to = static_cast<std::size_t>(RowCount() - 1);
    if (to > from) {
        appended.rows.assign(rows_.begin() + from, rows_.begin() + to);
        appended.clocks.assign(clocks_.begin() + from, clocks_.begin() + to);
    }
    return appended;
}

void MeasureTable::dropAppended(const Appended& mark) {
    const auto count = static_cast<std::size_t>(mark.rowCount);
    rows_.resize(count);
    clocks_.resize(count);
    // After the cut this row still holds the first mark made since, if there was one.
    rows_.back() = {}; // the pending row, empty again
    clocks_.back().reset();
    rows_[0] = mark.header;
    topRow_ = mark.topRow;
    notifyChange();
}

void MeasureTable::reappend(const Appended& appended) {
    // With rowCount 5 and three saved rows, 4 rows are kept, 3 added and a new pending row makes 8
    // again.
    rows_.resize(static_cast<std::size_t>(appended.rowCount - 1)); // without the pending row
    clocks_.resize(rows_.size());
    rows_.insert(rows_.end(), appended.rows.begin(), appended.rows.end());
    clocks_.insert(clocks_.end(), appended.clocks.begin(), appended.clocks.end());
    rows_.emplace_back();
    clocks_.emplace_back();
    rows_[0] = appended.header;
    topRow_ = appended.topRow;
    notifyChange();
}

} // namespace kinetrace
