#pragma once

// The analysis window's chart: its points with their error bars, a click on one, and an axis's
// range on round values.

#include <QChartView>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

class QValueAxis;

// One plotted point: where it is on the plot, its standard uncertainties along the plot's axes
// (NaN: not known, no bar), what it comes from (the window's own count of the points it plots)
// and the series it belongs to (one an object, each drawn in its colour).
struct PlotPoint {
    double x = 0;
    double y = 0;
    double sigmaX = NAN;
    double sigmaY = NAN;
    std::size_t index = 0;
    int series = 0;
};

// The chart of the analysis window: the points and their error bars (drawn over the chart, a dot
// each, one bar per known sigma with short caps), and a click near a point.
class AnalysisChartView : public QChartView {
    Q_OBJECT
  public:
    explicit AnalysisChartView(QChart* chart, QWidget* parent = nullptr);
    void setPoints(std::vector<PlotPoint> points);
    // The colour of each series' dots; a series without one is drawn blue.
    void setSeriesColours(std::vector<QColor> colours);
    const std::vector<PlotPoint>& points() const { return points_; }
    // The error bars in the plot's values: each a line from one end to the other, a point's
    // vertical bar (y +- sigmaY) and, where known, its horizontal one (x +- sigmaX).
    static std::vector<QLineF> errorBars(const std::vector<PlotPoint>& points);

  signals:
    // A click within a few pixels of a point: the nearest one.
    void pointClicked(std::size_t index);

  protected:
    void drawForeground(QPainter* painter, const QRectF& rect) override;
    void mousePressEvent(QMouseEvent* event) override;

  private:
    std::vector<PlotPoint> points_;
    std::vector<QColor> colours_;
};

// Lowest and highest of the values given, widened by a margin so that nothing sits on the frame.
struct AxisSpan {
    double low = std::numeric_limits<double>::infinity();
    double high = -std::numeric_limits<double>::infinity();
    void take(double v) {
        if (std::isfinite(v)) {
            low = std::min(low, v);
            high = std::max(high, v);
        }
    }
    // The axis set to the span: its range with the margin, ticks on round values.
    void setOn(QValueAxis* axis) const;
};
