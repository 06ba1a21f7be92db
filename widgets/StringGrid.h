#pragma once

#include "measure/MeasureTable.h"

#include <QColor>
#include <QTableView>

namespace kinetrace {

class MeasureTableModel;

// The string grid: a view of a MeasureTable. The table's row 0 (the origin cells) is the fixed
// header row, drawn as the column headers and never scrolled; the table's rows 1 onwards are the
// scrolling rows. Cells can be selected and scrolled, never edited. The table's TopRow, the first
// row in view below the header, sets the vertical scroll position whenever it changes.
class StringGrid : public QTableView {
    Q_OBJECT
  public:
    // Rows are 24 pixels high plus a 1-pixel grid line; the two columns are 61 and 59 pixels wide
    // plus their grid lines.
    static constexpr int kRowHeight = 24;
    static constexpr int kGridLine = 1;
    static constexpr int kColumnWidths[2] = {61, 59};
    // The text of a doubtful row.
    static inline const QColor kDoubtfulColour{150, 80, 0};

    StringGrid(MeasureTable& table, QWidget* parent = nullptr);
    ~StringGrid() override;

    const MeasureTable& table() const { return table_; }

    // The table row shown at the top of the scrolling rows, just below the header.
    int shownTopRow() const;
    // The table rows wholly in view below the header.
    int fullyVisibleRows() const;

  private:
    void tableChanged();

    MeasureTable& table_;
    MeasureTableModel* model_ = nullptr;
    int appliedTopRow_ = 0;
};

} // namespace kinetrace
