/*
 * Draws measured points and their error bars over a Qt chart and turns a left click near a point
 * into a signal. The points are held in plot values and mapped to pixels through the chart's first
 * series at each paint and each click, so they follow the axes without being stored again.
 * Painting and clicking both do nothing until there are points and at least one series. Axis
 * ranges are worked out apart from this, by a span that first gathers values and is then applied
 * to an axis.
 */
#include "app/AnalysisChart.h"

#include <QMouseEvent>
#include <QPainter>
#include <QValueAxis>

#include <optional>

namespace {

// A click this close to a point, in screen pixels, is a click on it.
constexpr double kClickPixels = 8;

} // namespace

AnalysisChartView::AnalysisChartView(QChart* chart, QWidget* parent) : QChartView(chart, parent) {
    setRenderHint(QPainter::Antialiasing);
}

void AnalysisChartView::setSeriesColours(std::vector<QColor> colours) {
    colours_ = std::move(colours);
}

void AnalysisChartView::setPoints(std::vector<PlotPoint> points) {
    points_ = std::move(points);
    viewport()->update();
}

std::vector<QLineF> AnalysisChartView::errorBars(const std::vector<PlotPoint>& points) {
    std::vector<QLineF> bars;
    for (const PlotPoint& p : points) {
        // A sigma of 0 still gives a bar, one of no length.
        if (std::isfinite(p.sigmaY)) {
            bars.emplace_back(p.x, p.y - p.sigmaY, p.x, p.y + p.sigmaY);
        }
        if (std::isfinite(p.sigmaX)) {
            bars.emplace_back(p.x - p.sigmaX, p.y, p.x + p.sigmaX, p.y);
        }
    }
    return bars;
}

void AnalysisChartView::drawForeground(QPainter* painter, const QRectF& rect) {
    QChartView::drawForeground(painter, rect);
    if (points_.empty() || chart()->series().isEmpty()) {
        return;
    }
    // The series only tells mapToPosition which axes to use; its own data is not read here.
    QAbstractSeries* on = chart()->series().constFirst();
    painter->save();
    // Without the clip, dots and bars beyond the axis ranges would be painted over the tick labels
    // and titles.
    painter->setClipRect(chart()->plotArea());
    // The points: dots of 6 pixels across, one picture drawn once and copied to every point (10,000
    // smooth circles drawn one by one take a tenth of a second).
    const auto dotOf = [](const QColor& colour) {
        QPixmap picture(8, 8);
        picture.fill(Qt::transparent);
        QPainter p(&picture);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        p.drawEllipse(QPointF(4, 4), 3.0, 3.0);
        return picture;
    };
    std::vector<QPixmap> dots;
    for (const QColor& colour : colours_) {
        dots.push_back(dotOf(colour));
    }
    const QPixmap blue = dotOf(QColor(32, 159, 223));
    for (const PlotPoint& p : points_) {
        const QPointF at = chart()->mapToPosition(QPointF(p.x, p.y), on);
        const QPixmap& dot =
            p.series >= 0 && std::size_t(p.series) < dots.size() ? dots[std::size_t(p.series)] : blue;
        // Taking 4 off centres the 8-pixel picture on the point.
        painter->drawPixmap(QPointF(std::round(at.x()) - 4, std::round(at.y()) - 4), dot);
    }
    const std::vector<QLineF> bars = errorBars(points_);
    painter->setPen(QPen(QColor(40, 40, 40), 1));
    for (const QLineF& bar : bars) {
        const QPointF a = chart()->mapToPosition(bar.p1(), on);
        const QPointF b = chart()->mapToPosition(bar.p2(), on);
        painter->drawLine(a, b);
        // Caps across the bar's ends, 3 pixels either side.
        const QPointF across = (a.x() == b.x()) ? QPointF(3, 0) : QPointF(0, 3);
        painter->drawLine(a - across, a + across);
        painter->drawLine(b - across, b + across);
    }
    painter->restore();
}

void AnalysisChartView::mousePressEvent(QMouseEvent* event) {
    QChartView::mousePressEvent(event);
    if (event->button() != Qt::LeftButton || points_.empty() || chart()->series().isEmpty()) {
        return;
    }
    QAbstractSeries* on = chart()->series().constFirst();
    const QPointF at = event->position();
    double nearest = kClickPixels;
    std::optional<std::size_t> chosen;
    for (const PlotPoint& p : points_) {
        const QPointF where = mapFromScene(chart()->mapToPosition(QPointF(p.x, p.y), on));
        const double distance = std::hypot(where.x() - at.x(), where.y() - at.y());
        // With <= a point exactly 8 pixels away still counts, and of points equally near the last
        // one wins, which is the one painted on top.
        if (distance <= nearest) {
            nearest = distance;
            chosen = p.index;
        }
    }
    if (chosen) {
        emit pointClicked(*chosen);
    }
}

void AxisSpan::setOn(QValueAxis* axis) const {
    // A span that took no finite value still has low at +infinity and high at -infinity and ends
    // here.
    if (!(low <= high)) {
        axis->setRange(0, 1);
        return;
    }
    // Values from 0 to 10 give a margin of 0.5. A single value gets at least 0.001, so the range
    // has a width and the logarithm below a positive argument.
    const double margin = high > low ? 0.05 * (high - low) : std::max(1e-3, 0.05 * std::abs(low));
    axis->setRange(low - margin, high + margin);
    // Ticks on round values (1, 2 or 5 times a power of ten), about five of them.
    const double raw = (high - low + 2 * margin) / 5;
    // For 0 to 10 with its margins, raw is 11 / 5 = 2.2, power is 1 and f is 2.2, so the step is
    // 2.
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    const double f = raw / power;
    const double step = (f < 1.5 ? 1 : f < 3.5 ? 2 : f < 7.5 ? 5 : 10) * power;
    axis->setTickType(QValueAxis::TicksDynamic);
    axis->setTickAnchor(0);
    axis->setTickInterval(step);
    // A step of 0.05 has a logarithm of about -1.3, floored to -2: two decimals. The 1e-9 keeps a
    // power of ten whose logarithm comes out a hair low from gaining a decimal.
    const int decimals = std::clamp(-int(std::floor(std::log10(step) + 1e-9)), 0, 9);
    axis->setLabelFormat(QStringLiteral("%.%1f").arg(decimals));
}
