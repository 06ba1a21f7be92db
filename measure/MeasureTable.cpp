#include "measure/MeasureTable.h"

#include "measure/IntText.h"

namespace kinetrace {

MeasureTable::MeasureTable() : rows_(2) {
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
    notifyChange();
}

void MeasureTable::ShowLastRows(int k) {
    topRow_ = RowCount() > k ? RowCount() - k : 1;
    notifyChange();
}

void MeasureTable::ResetTable() {
    // Shrinking drops the old rows' cells, so none of their text can come back when the table
    // grows again.
    rows_.resize(1);
    rows_.emplace_back();
    topRow_ = 1;
    ClearOrigin();
}

std::int32_t MeasureTable::ReadOrigin(int column) const {
    return StrToInt(originText(cell(column, 0)));
}

std::int32_t MeasureTable::ReadValue(int column, int row) const {
    return StrToInt(cell(column, row));
}

void MeasureTable::notifyChange() const {
    if (changed_) {
        changed_();
    }
}

std::string originText(const std::string& header) {
    const std::size_t open = header.find('(');
    const std::size_t close = header.find(')');
    if (open == std::string::npos || close == std::string::npos || close < open) {
        return {};
    }
    return header.substr(open + 1, close - open - 1);
}

} // namespace kinetrace
