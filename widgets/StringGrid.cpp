#include "widgets/StringGrid.h"

#include <QAbstractTableModel>
#include <QBrush>
#include <QFont>
#include <QHeaderView>
#include <QScrollBar>

namespace kinetrace {

// The table's cells as a Qt model: model row r is table row r + 1, and the header row is the
// table's row 0. The table reports a change only after it has happened, so the model keeps the row
// count it last announced and brings the view up to the table's count on each change.
class MeasureTableModel : public QAbstractTableModel {
  public:
    explicit MeasureTableModel(const MeasureTable& table, QObject* parent)
        : QAbstractTableModel(parent), table_(table), shownRows_(table.RowCount() - 1) {}

    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : shownRows_; }
    int columnCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : table_.ColCount();
    }

    QVariant data(const QModelIndex& index, int role) const override {
        const int row = index.row() + 1;
        if (!index.isValid() || row >= table_.RowCount()) {
            return {};
        }
        if (role == Qt::DisplayRole) {
            return QString::fromStdString(table_.cell(index.column(), row));
        }
        // A doubtful row (the tracker could not tell the object from a look-alike, or found it
        // away from where its motion goes) in brown italics: it keeps its place in the table and
        // has none in the analysis.
        if (row + 1 >= table_.RowCount()) {
            return {}; // the empty row below the data rows
        }
        const std::optional<RowClock>& clock = table_.rowClock(row);
        if (!clock || clock->quality.flag != PointFlag::doubtful) {
            return {};
        }
        switch (role) {
        case Qt::ForegroundRole:
            return QBrush(StringGrid::kDoubtfulColour);
        case Qt::FontRole: {
            QFont font;
            font.setItalic(true);
            return font;
        }
        case Qt::ToolTipRole:
            return QStringLiteral("doubtful: kept out of x and y in the analysis and the export");
        default:
            return {};
        }
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section >= table_.ColCount()) {
            return {};
        }
        return QString::fromStdString(table_.cell(section, 0));
    }

    Qt::ItemFlags flags(const QModelIndex& index) const override {
        return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
    }

    void refresh() {
        const int rows = table_.RowCount() - 1;
        if (rows > shownRows_) {
            beginInsertRows({}, shownRows_, rows - 1);
            shownRows_ = rows;
            endInsertRows();
        } else if (rows < shownRows_) {
            beginRemoveRows({}, rows, shownRows_ - 1);
            shownRows_ = rows;
            endRemoveRows();
        }
        emit headerDataChanged(Qt::Horizontal, 0, table_.ColCount() - 1);
        emit dataChanged(index(0, 0), index(shownRows_ - 1, table_.ColCount() - 1));
    }

  private:
    const MeasureTable& table_;
    int shownRows_;
};

StringGrid::StringGrid(MeasureTable& table, QWidget* parent)
    : QTableView(parent), table_(table), model_(new MeasureTableModel(table, this)) {
    setModel(model_);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setSelectionMode(QAbstractItemView::ContiguousSelection);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setCornerButtonEnabled(false);
    setWordWrap(false);
    // A 2-pixel sunken border, so that the header and exactly 12 rows fill the 329-pixel grid.
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setLineWidth(2);

    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setMinimumSectionSize(1);
    verticalHeader()->setDefaultSectionSize(kRowHeight + kGridLine);

    QHeaderView* header = horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Fixed);
    header->setMinimumSectionSize(1);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    header->setHighlightSections(false);
    header->setSectionsClickable(false);
    header->setFixedHeight(kRowHeight + kGridLine);
    for (int col = 0; col < 2; ++col) {
        setColumnWidth(col, kColumnWidths[col] + kGridLine);
    }

    table_.setChangeHandler([this] { tableChanged(); });
    tableChanged();
}

StringGrid::~StringGrid() {
    table_.setChangeHandler({});
}

int StringGrid::shownTopRow() const {
    return verticalScrollBar()->value() + 1;
}

int StringGrid::fullyVisibleRows() const {
    return viewport()->height() / (kRowHeight + kGridLine);
}

void StringGrid::tableChanged() {
    model_->refresh();
    // Only a new TopRow moves the view, as in a grid whose cells are written while the user has
    // scrolled elsewhere.
    if (table_.TopRow() != appliedTopRow_) {
        appliedTopRow_ = table_.TopRow();
        // The view lays out new rows later; the scroll range has to know them now.
        updateGeometries();
        verticalScrollBar()->setValue(appliedTopRow_ - 1);
    }
}

} // namespace kinetrace
