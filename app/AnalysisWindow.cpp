// "View" > "Analysis": the plots of the table, the frame shown as a line across them, a click on a
// point to show its frame, and a fit over x or y against t. The numbers come from the window-free
// tableKinematics (export/TablePoints) and fitSeries (analysis/Fits), as the export's do.

#include "app/AnalysisWindow.h"

#include "analysis/Pendulum.h"
#include "export/AngleSeries.h"

#include "app/dialogs/ColumnsDialog.h"
#include "app/Unit1.h"
#include "export/FormulaColumns.h"
#include "export/ObjectSeries.h"
#include "widgets/ErrorBox.h"

#include <QChart>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>
#include <QValueAxis>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

using Plot = AnalysisWindow::Plot;

// The redraw of a growing table waits this long after its first change, so that an automatic run
// (up to 100 frames a second) is drawn ten times a second, not once a row.
constexpr int kRefreshMs = 100;
// The frame line follows the player at most this often.
constexpr int kFrameLineMs = 40;
// A click this close to a point, in screen pixels, is a click on it.
constexpr double kClickPixels = 8;

struct PlotChoice {
    Plot plot;
    const char* caption;
};

constexpr PlotChoice kPlots[] = {{Plot::X, "x against t"},
                                 {Plot::Y, "y against t"},
                                 {Plot::Vx, "vx against t"},
                                 {Plot::Vy, "vy against t"},
                                 {Plot::Speed, "speed against t"},
                                 {Plot::Ax, "ax against t"},
                                 {Plot::Ay, "ay against t"},
                                 {Plot::YAgainstX, "y against x"},
                                 {Plot::Px, "px against t"},
                                 {Plot::Py, "py against t"},
                                 {Plot::Energy, "E against t"},
                                 {Plot::Theta, "theta against t"},
                                 {Plot::Omega, "omega against t"},
                                 {Plot::Alpha, "alpha against t"},
                                 {Plot::ResidualX, "x - model against t"},
                                 {Plot::ResidualY, "y - model against t"}};

constexpr kinetrace::analysis::FitModel kFits[] = {
    kinetrace::analysis::FitModel::Line,     kinetrace::analysis::FitModel::Parabola,
    kinetrace::analysis::FitModel::Sine,     kinetrace::analysis::FitModel::DampedSine,
    kinetrace::analysis::FitModel::Pendulum, kinetrace::analysis::FitModel::DampedPendulum};

// The projectile fits follow the one-series fits in the fit's choice.
constexpr std::pair<kinetrace::analysis::Drag, const char*> kProjectileFits[] = {
    {kinetrace::analysis::Drag::None, "projectile"},
    {kinetrace::analysis::Drag::Quadratic, "projectile, quadratic drag"},
    {kinetrace::analysis::Drag::Linear, "projectile, linear drag"}};

// The formula fit follows the projectile fits.
constexpr int kFormulaFit = 1 + int(std::size(kFits)) + int(std::size(kProjectileFits));

// A fit's text: its lines so far, then the reduced chi-squared and the method.
QString withFitEnd(QStringList lines, double reducedChiSquared, int degreesOfFreedom,
                   const std::string& method) {
    lines << QString()
          << QStringLiteral("reduced chi-squared = %1 (%2 degrees of freedom)")
                 .arg(reducedChiSquared, 0, 'g', 4)
                 .arg(degreesOfFreedom)
          << QString() << QStringLiteral("Method: %1").arg(QString::fromUtf8(method.c_str()));
    return lines.join(QLatin1Char('\n'));
}

// The smoothing box's lowest value stands for "none" (central differences).
constexpr int kNoSmoothing = 3;

QString text(const std::string& s) {
    return QString::fromStdString(s);
}

// A value with its uncertainty, both to the uncertainty's second significant digit.
QString withSigma(double value, double sigma) {
    if (!std::isfinite(sigma) || sigma <= 0) {
        return QString::number(value, 'g', 6);
    }
    const int decimals = std::clamp(1 - int(std::floor(std::log10(sigma))), 0, 12);
    return QStringLiteral("%1 ± %2").arg(value, 0, 'f', decimals).arg(sigma, 0, 'f', decimals);
}

QString parameterLine(const kinetrace::analysis::FitParameter& p) {
    QString line = QStringLiteral("%1 = %2").arg(text(p.name), withSigma(p.value, p.sigma));
    if (!p.unit.empty()) {
        line += QStringLiteral(" ") + text(p.unit);
    }
    if (!p.meaning.empty()) {
        line += QStringLiteral("  (%1)").arg(text(p.meaning));
    }
    return line;
}

const kinetrace::analysis::DerivativeSeries* derivativeOf(const kinetrace::TableKinematics& k, Plot plot) {
    switch (plot) {
    case Plot::Vx:
        return &k.vx;
    case Plot::Vy:
        return &k.vy;
    case Plot::Speed:
        return &k.speed;
    case Plot::Ax:
        return &k.ax;
    case Plot::Ay:
        return &k.ay;
    default:
        return nullptr;
    }
}

// The points of a plot, with the names and units of its axes.
struct PlotData {
    std::vector<PlotPoint> points;
    QString xTitle;
    QString yTitle;
};

// One object's series as a plot takes them: its points and derivatives, and its momentum and
// energy where it has a mass (empty series otherwise).
struct PlotSource {
    const kinetrace::TableKinematics* k = nullptr;
    const kinetrace::ObjectKinematics* object = nullptr;
    QString name;
    const kinetrace::ObjectAngles* angles = nullptr;          // with an angle set, on the angle's plots
    const kinetrace::analysis::ProjectileFit* fit = nullptr;  // on the residuals' plots
    const kinetrace::analysis::PointSeries* column = nullptr; // on a formula column's plot
};

bool isResidual(AnalysisWindow::Plot plot) {
    return plot == AnalysisWindow::Plot::ResidualX || plot == AnalysisWindow::Plot::ResidualY;
}

bool isAngular(Plot plot) {
    return plot == Plot::Theta || plot == Plot::Omega || plot == Plot::Alpha;
}

const kinetrace::analysis::DerivativeSeries* momentumOf(const kinetrace::ObjectKinematics* o, Plot plot) {
    if (!o) {
        return nullptr;
    }
    return plot == Plot::Px       ? &o->px
           : plot == Plot::Py     ? &o->py
           : plot == Plot::Energy ? &o->energy
                                  : nullptr;
}

bool isMomentum(Plot plot) {
    return plot == Plot::Px || plot == Plot::Py || plot == Plot::Energy;
}

// A derived object's points as the plots take a table's: their derivatives by the same method,
// each point's clock its frame.
kinetrace::TableKinematics derivedKinematics(const kinetrace::DerivedPoints& d,
                                             const kinetrace::analysis::DerivativeOptions& options) {
    kinetrace::TableKinematics k;
    k.points.x = d.x;
    k.points.y = d.y;
    for (std::size_t i = 0; i < d.frames.size(); ++i) {
        kinetrace::RowClock clock;
        clock.frame = d.frames[i];
        clock.clip = d.clips[i];
        k.points.clocks.emplace_back(clock);
    }
    k.method = kinetrace::analysis::derivativeMethod(options);
    try {
        k.vx = kinetrace::analysis::velocity(d.x, options);
        k.vy = kinetrace::analysis::velocity(d.y, options);
        k.ax = kinetrace::analysis::acceleration(d.x, options);
        k.ay = kinetrace::analysis::acceleration(d.y, options);
        k.speed = k.vx;
        k.speed.quantity = "speed";
        for (std::size_t i = 0; i < k.speed.points.size(); ++i) {
            if (k.vx.points[i] && k.vy.points[i]) {
                const double vx = k.vx.points[i]->value, vy = k.vy.points[i]->value;
                const double v = std::hypot(vx, vy);
                const double u = std::hypot(vx * k.vx.points[i]->sigma, vy * k.vy.points[i]->sigma) / v;
                k.speed.points[i] = kinetrace::analysis::Measured{v, v > 0 ? u : NAN};
            } else {
                k.speed.points[i].reset();
            }
        }
    } catch (const kinetrace::analysis::AnalysisError& e) {
        k.problem = e.what();
        const std::size_t n = d.x.points.size();
        for (auto* series : {&k.vx, &k.vy, &k.ax, &k.ay, &k.speed}) {
            series->timeSeconds = d.x.timeSeconds;
            series->points.assign(n, std::nullopt);
        }
    }
    return k;
}

PlotData plotData(const PlotSource& source, Plot plot, int series, std::size_t firstIndex) {
    const kinetrace::TableKinematics& k = *source.k;
    PlotData data;
    const kinetrace::TablePoints& p = k.points;
    const QString unit = text(p.x.unit);
    if (isResidual(plot)) {
        // Measured minus the projectile's model, with the point's own sigma.
        const bool ofX = plot == Plot::ResidualX;
        data.xTitle = QStringLiteral("t (s)");
        data.yTitle =
            QStringLiteral("%1 - model (%2)").arg(ofX ? QStringLiteral("x") : QStringLiteral("y"), unit);
        if (!source.fit) {
            return data;
        }
        const auto& residuals = ofX ? source.fit->residualsX : source.fit->residualsY;
        const kinetrace::analysis::PointSeries& measured = ofX ? p.x : p.y;
        for (std::size_t j = 0; j < residuals.size(); ++j) {
            const std::size_t i = source.fit->firstIndex + j;
            if (residuals[j] && measured.points[i]) {
                data.points.push_back({measured.timeSeconds[i], *residuals[j], NAN, measured.points[i]->sigma,
                                       firstIndex + i, series});
            }
        }
        return data;
    }
    if (plot == Plot::YAgainstX) {
        data.xTitle = QStringLiteral("x (%1)").arg(unit);
        data.yTitle = QStringLiteral("y (%1)").arg(unit);
        for (std::size_t i = 0; i < p.x.points.size(); ++i) {
            if (p.x.points[i] && p.y.points[i]) {
                data.points.push_back({p.x.points[i]->value, p.y.points[i]->value, p.x.points[i]->sigma,
                                       p.y.points[i]->sigma, firstIndex + i, series});
            }
        }
        return data;
    }
    data.xTitle = QStringLiteral("t (s)");
    if (plot == Plot::Column) {
        if (!source.column) {
            return data;
        }
        const kinetrace::analysis::PointSeries& column = *source.column;
        data.yTitle = column.unit.empty()
                          ? text(column.quantity)
                          : QStringLiteral("%1 (%2)").arg(text(column.quantity), text(column.unit));
        for (std::size_t i = 0; i < column.points.size(); ++i) {
            if (column.points[i]) {
                data.points.push_back({column.timeSeconds[i], column.points[i]->value, NAN,
                                       column.points[i]->sigma, firstIndex + i, series});
            }
        }
        return data;
    }
    if (isAngular(plot)) {
        if (!source.angles) {
            return data;
        }
        const kinetrace::analysis::PointSeries& theta = source.angles->theta;
        const auto& values = plot == Plot::Theta   ? theta.points
                             : plot == Plot::Omega ? source.angles->omega.points
                                                   : source.angles->alpha.points;
        data.yTitle = plot == Plot::Theta   ? QStringLiteral("theta (rad)")
                      : plot == Plot::Omega ? QStringLiteral("omega (rad/s)")
                                            : QStringLiteral("alpha (rad/s^2)");
        for (std::size_t i = 0; i < values.size(); ++i) {
            if (values[i]) {
                data.points.push_back(
                    {theta.timeSeconds[i], values[i]->value, NAN, values[i]->sigma, firstIndex + i, series});
            }
        }
        return data;
    }
    const kinetrace::analysis::DerivativeSeries* d =
        isMomentum(plot) ? momentumOf(source.object, plot) : derivativeOf(k, plot);
    if (isMomentum(plot) && (!d || d->points.empty())) {
        return data; // no mass
    }
    const std::vector<std::optional<kinetrace::analysis::Measured>>& values =
        d ? d->points : (plot == Plot::X ? p.x.points : p.y.points);
    data.yTitle =
        d ? QStringLiteral("%1 (%2)").arg(text(d->quantity), text(d->unit))
          : QStringLiteral("%1 (%2)").arg(plot == Plot::X ? QStringLiteral("x") : QStringLiteral("y"), unit);
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (values[i]) {
            data.points.push_back(
                {p.x.timeSeconds[i], values[i]->value, NAN, values[i]->sigma, firstIndex + i, series});
        }
    }
    return data;
}

// Lowest and highest of the values given, widened by a margin so that nothing sits on the frame.
struct Span {
    double low = std::numeric_limits<double>::infinity();
    double high = -std::numeric_limits<double>::infinity();
    void take(double v) {
        if (std::isfinite(v)) {
            low = std::min(low, v);
            high = std::max(high, v);
        }
    }
    void setOn(QValueAxis* axis) const {
        if (!(low <= high)) {
            axis->setRange(0, 1);
            return;
        }
        const double margin = high > low ? 0.05 * (high - low) : std::max(1e-3, 0.05 * std::abs(low));
        axis->setRange(low - margin, high + margin);
        // Ticks on round values (1, 2 or 5 times a power of ten), about five of them.
        const double raw = (high - low + 2 * margin) / 5;
        const double power = std::pow(10.0, std::floor(std::log10(raw)));
        const double f = raw / power;
        const double step = (f < 1.5 ? 1 : f < 3.5 ? 2 : f < 7.5 ? 5 : 10) * power;
        axis->setTickType(QValueAxis::TicksDynamic);
        axis->setTickAnchor(0);
        axis->setTickInterval(step);
        const int decimals = std::clamp(-int(std::floor(std::log10(step) + 1e-9)), 0, 9);
        axis->setLabelFormat(QStringLiteral("%.%1f").arg(decimals));
    }
};

} // namespace

// ---- The chart ------------------------------------------------------------------------------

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
    QAbstractSeries* on = chart()->series().constFirst();
    painter->save();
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
        if (distance <= nearest) {
            nearest = distance;
            chosen = p.index;
        }
    }
    if (chosen) {
        emit pointClicked(*chosen);
    }
}

// ---- The window -----------------------------------------------------------------------------

AnalysisWindow::AnalysisWindow(TForm1& form) : QWidget(&form, Qt::Window), form_(form) {
    setObjectName(QStringLiteral("AnalysisWindow1"));
    setWindowTitle(QStringLiteral("Kinetrace: analysis"));
    setAttribute(Qt::WA_DeleteOnClose, false);

    ComboObject = new QComboBox(this);
    ComboObject->setObjectName(QStringLiteral("ComboObject"));
    ComboPlot = new QComboBox(this);
    ComboPlot->setObjectName(QStringLiteral("ComboPlot"));
    for (const PlotChoice& choice : kPlots) {
        ComboPlot->addItem(QString::fromLatin1(choice.caption));
    }
    ComboPlot->setCurrentIndex(1); // y against t: a fall, a throw
    ComboFit = new QComboBox(this);
    ComboFit->setObjectName(QStringLiteral("ComboFit"));
    ComboFit->addItem(QStringLiteral("none"));
    for (kinetrace::analysis::FitModel model : kFits) {
        ComboFit->addItem(text(std::string(kinetrace::analysis::fitModelName(model))));
    }
    for (const auto& fit : kProjectileFits) {
        ComboFit->addItem(QString::fromLatin1(fit.second));
    }
    ComboFit->addItem(QStringLiteral("formula"));
    EditFitFormula = new QLineEdit(this);
    EditFitFormula->setObjectName(QStringLiteral("EditFitFormula"));
    EditFitFormula->setPlaceholderText(QStringLiteral("A*exp(-t/tau)*cos(w*t) + c"));
    EditFitStart = new QLineEdit(this);
    EditFitStart->setObjectName(QStringLiteral("EditFitStart"));
    EditFitStart->setPlaceholderText(QStringLiteral("A = 0.2, tau = 2, w = 6, c = 0"));
    MenuBar1 = new QMenuBar(this);
    MenuBar1->setObjectName(QStringLiteral("MenuBar1"));
    QMenu* fitMenu = MenuBar1->addMenu(QStringLiteral("Fit"));
    fitMenu->setObjectName(QStringLiteral("Fit1"));
    FitFormula1 = fitMenu->addAction(QStringLiteral("Formula..."));
    FitFormula1->setObjectName(QStringLiteral("FitFormula1"));
    connect(FitFormula1, &QAction::triggered, this, [this] {
        ComboFit->setCurrentIndex(kFormulaFit);
        EditFitFormula->setFocus();
        EditFitFormula->selectAll();
    });
    EditSmoothing = new QSpinBox(this);
    EditSmoothing->setObjectName(QStringLiteral("EditSmoothing"));
    EditSmoothing->setRange(kNoSmoothing, 99);
    EditSmoothing->setSingleStep(2);
    EditSmoothing->setSpecialValueText(QStringLiteral("none"));
    EditSmoothing->setSuffix(QStringLiteral(" frames"));
    EditSmoothing->setKeyboardTracking(false);
    EditSmoothing->setValue(form_.SmoothingWindowFrames == 0 ? kNoSmoothing : form_.SmoothingWindowFrames);
    EditLength = new QLineEdit(this);
    EditLength->setObjectName(QStringLiteral("EditLength"));
    EditLength->setPlaceholderText(QStringLiteral("none"));

    auto* chart = new QChart;
    chart->legend()->hide();
    axisX_ = new QValueAxis(chart);
    axisY_ = new QValueAxis(chart);
    chart->addAxis(axisX_, Qt::AlignBottom);
    chart->addAxis(axisY_, Qt::AlignLeft);
    PointSeries1 = new QLineSeries(chart);
    PointSeries1->setObjectName(QStringLiteral("PointSeries1"));
    PointSeries1->setPen(Qt::NoPen);
    FitCurve1 = new QLineSeries(chart);
    FitCurve1->setObjectName(QStringLiteral("FitCurve1"));
    FitCurve1->setPen(QPen(QColor(200, 40, 40), 2));
    FrameLine1 = new QLineSeries(chart);
    FrameLine1->setObjectName(QStringLiteral("FrameLine1"));
    FrameLine1->setPen(QPen(QColor(30, 140, 30), 1, Qt::DashLine));
    for (QAbstractSeries* series :
         std::initializer_list<QAbstractSeries*>{PointSeries1, FitCurve1, FrameLine1}) {
        chart->addSeries(series);
        series->attachAxis(axisX_);
        series->attachAxis(axisY_);
    }
    ChartView1 = new AnalysisChartView(chart, this);
    ChartView1->setObjectName(QStringLiteral("ChartView1"));
    ChartView1->setMinimumSize(480, 360);

    LabelFit = new QLabel(this);
    LabelFit->setObjectName(QStringLiteral("LabelFit"));
    LabelFit->setWordWrap(true);
    LabelFit->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    LabelFit->setTextInteractionFlags(Qt::TextSelectableByMouse);
    LabelFit->setMinimumWidth(260);
    LabelMethod = new QLabel(this);
    LabelMethod->setObjectName(QStringLiteral("LabelMethod"));
    LabelMethod->setWordWrap(true);

    auto* form1 = new QFormLayout;
    form1->addRow(QStringLiteral("Object:"), ComboObject);
    form1->addRow(QStringLiteral("Plot:"), ComboPlot);
    form1->addRow(QStringLiteral("Fit:"), ComboFit);
    form1->addRow(QStringLiteral("Smoothing:"), EditSmoothing);
    form1->addRow(QStringLiteral("Pendulum length (m):"), EditLength);
    form1->addRow(QStringLiteral("Formula (of t):"), EditFitFormula);
    form1->addRow(QStringLiteral("Start values:"), EditFitStart);
    auto* side = new QVBoxLayout;
    side->addLayout(form1);
    side->addWidget(LabelFit, 1);
    auto* top = new QHBoxLayout;
    top->addWidget(ChartView1, 1);
    top->addLayout(side);
    auto* column = new QVBoxLayout(this);
    column->setMenuBar(MenuBar1);
    column->addLayout(top, 1);
    column->addWidget(LabelMethod);

    refreshTimer_ = new QTimer(this);
    refreshTimer_->setSingleShot(true);
    refreshTimer_->setInterval(kRefreshMs);
    connect(refreshTimer_, &QTimer::timeout, this, [this] { kinetrace::guarded([this] { refresh(); }); });
    frameLineTimer_ = new QTimer(this);
    frameLineTimer_->setSingleShot(true);
    frameLineTimer_->setInterval(kFrameLineMs);
    connect(frameLineTimer_, &QTimer::timeout, this,
            [this] { kinetrace::guarded([this] { showFrameLine(); }); });

    for (QComboBox* combo : {ComboObject, ComboPlot, ComboFit}) {
        connect(combo, &QComboBox::currentIndexChanged, this,
                [this] { kinetrace::guarded([this] { refresh(); }); });
    }
    connect(EditSmoothing, &QSpinBox::valueChanged, this, [this](int frames) {
        if (frames % 2 == 0) { // typed: the next odd window
            EditSmoothing->setValue(frames + 1);
            return;
        }
        form_.SmoothingWindowFrames = frames == kNoSmoothing ? 0 : frames;
        kinetrace::guarded([this] { refresh(); });
    });
    for (QLineEdit* edit : {EditLength, EditFitFormula, EditFitStart}) {
        connect(edit, &QLineEdit::editingFinished, this,
                [this] { kinetrace::guarded([this] { refresh(); }); });
    }
    connect(ChartView1, &AnalysisChartView::pointClicked, this,
            [this](std::size_t index) { kinetrace::guarded([this, index] { takePointClick(index); }); });
    connect(form_.MediaPlayer1, &kinetrace::MediaPlayer::positionChanged, this, [this] {
        if (!frameLineTimer_->isActive()) {
            frameLineTimer_->start();
        }
    });
    tableListener_ = form_.Table.addChangeListener([this] { scheduleRefresh(); });

    resize(820, 480);
    refresh();
}

AnalysisWindow::~AnalysisWindow() {
    form_.Table.removeChangeListener(tableListener_);
}

void AnalysisWindow::scheduleRefresh() {
    if (!refreshTimer_->isActive()) {
        refreshTimer_->start();
    }
}

void AnalysisWindow::refresh() {
    refreshTimer_->stop();
    showObjectChoices();
    showPlotChoices();
    const Plot plot = currentPlot();
    PointSeries1->clear();
    FitCurve1->clear();
    pointFrames_.clear();
    const std::size_t measured = form_.Objects.size();
    const std::size_t derived = form_.DerivedObjects.size();
    const int choice = std::max(0, ComboObject->currentIndex());
    const bool all = measured > 1 && choice == int(measured + derived);
    const bool total = choice == int(measured + derived) + (measured > 1 ? 1 : 0);
    const kinetrace::analysis::DerivativeOptions options{form_.SmoothingWindowFrames};
    const std::vector<kinetrace::MeasureTable> tables = form_.objectTables();
    std::vector<kinetrace::ObjectKinematics> objects;
    std::optional<kinetrace::TableKinematics> derivedOne;
    std::optional<kinetrace::FrameSeries> totals;
    std::vector<kinetrace::ObjectAngles> angles;
    std::vector<kinetrace::analysis::PointSeries> columns; // one an object, on a formula column's plot
    try {
        objects =
            kinetrace::objectKinematics(form_.objectTablesOf(tables), form_.frameCalibration(), options);
        if (std::size_t(choice) >= measured && std::size_t(choice) < measured + derived) {
            derivedOne = derivedKinematics(
                kinetrace::derivedPoints(objects, form_.DerivedObjects[std::size_t(choice) - measured]),
                options);
        } else if (total) {
            if (!isMomentum(plot)) {
                throw kinetrace::ObjectError("The totals are of momentum and energy: choose px, py or E "
                                             "against t.");
            }
            totals = plot == Plot::Px   ? kinetrace::totalMomentumX(objects, {})
                     : plot == Plot::Py ? kinetrace::totalMomentumY(objects, {})
                                        : kinetrace::totalEnergy(objects, {});
        }
        if (plot == Plot::Column) {
            if (std::size_t(choice) >= measured) {
                throw kinetrace::ObjectError("The formula columns are of the measured objects: choose one.");
            }
            const std::size_t k = std::size_t(currentColumn());
            const std::vector<kinetrace::analysis::Formula> formulas = form_.parsedFormulaColumns();
            if (form_.FrameAngle) {
                angles = kinetrace::objectAngles(form_.objectTablesOf(tables), objects,
                                                 form_.frameCalibration(), *form_.FrameAngle, options);
            }
            for (std::size_t i = 0; i < objects.size(); ++i) {
                columns.push_back(kinetrace::formulaSeries(form_.FormulaColumns.at(k), formulas.at(k),
                                                           objects[i],
                                                           i < angles.size() ? &angles[i] : nullptr));
            }
        }
        if (isAngular(plot)) {
            if (!form_.FrameAngle) {
                throw kinetrace::ObjectError("The angle needs a pivot: Data > Angle about....");
            }
            if (std::size_t(choice) >= measured) {
                throw kinetrace::ObjectError("Angles are taken of the measured objects: choose one.");
            }
            angles = kinetrace::objectAngles(form_.objectTablesOf(tables), objects, form_.frameCalibration(),
                                             *form_.FrameAngle, options);
        }
    } catch (const std::exception& e) {
        // No origin yet, a cell that is no number, no masses for a total: said here, not in a
        // message box, for the window follows the table while it is being made.
        points_.reset();
        ChartView1->setPoints({});
        LabelFit->setText(QString());
        LabelMethod->setText(QString::fromUtf8(e.what()));
        showFrameLine();
        return;
    }
    points_ = objects.at(0).kinematics.points; // the clock of the frame line
    std::vector<PlotSource> sources;
    std::vector<QColor> colours;
    if (derivedOne) {
        sources.push_back(
            {&*derivedOne, nullptr, text(form_.DerivedObjects[std::size_t(choice) - measured].name)});
        colours.push_back(QColor(90, 90, 90));
    } else if (!total) {
        for (std::size_t i = 0; i < objects.size(); ++i) {
            if (all || int(i) == choice) {
                sources.push_back({&objects[i].kinematics, &objects[i], text(objects[i].object->name),
                                   i < angles.size() ? &angles[i] : nullptr, nullptr,
                                   i < columns.size() ? &columns[i] : nullptr});
                colours.push_back(measured > 1 ? TForm1::objectColour(objects[i].object->colour)
                                               : QColor(32, 159, 223));
            }
        }
    }
    // The residuals' plots take the projectile fit chosen, of the one object shown, or without one
    // the user's model of it.
    const int fitChoice = ComboFit->currentIndex();
    const int projectile = fitChoice > int(std::size(kFits)) && fitChoice < kFormulaFit
                               ? fitChoice - 1 - int(std::size(kFits))
                               : -1;
    std::optional<kinetrace::analysis::ProjectileFit> residualFit;
    QString residualProblem;
    QString residualModel;
    const bool ofUserModel = isResidual(plot) && projectile < 0 && sources.size() == 1 && sources[0].object &&
                             form_.UserModelSetting &&
                             form_.UserModelSetting->object == sources[0].object->object->name;
    if (ofUserModel) {
        // Measured minus the model at each row's time.
        const kinetrace::TablePoints& p = sources[0].k->points;
        residualFit.emplace();
        residualFit->firstIndex = 0;
        for (std::size_t i = 0; i < p.x.points.size(); ++i) {
            const auto model = form_.userModelAt(p.x.timeSeconds[i]);
            residualFit->residualsX.push_back(
                model && p.x.points[i] ? std::optional(p.x.points[i]->value - model->first) : std::nullopt);
            residualFit->residualsY.push_back(
                model && p.y.points[i] ? std::optional(p.y.points[i]->value - model->second) : std::nullopt);
        }
        sources[0].fit = &*residualFit;
        residualModel = QStringLiteral("Measured minus the model of Data > Model...: x(t) = %1, y(t) = %2.")
                            .arg(text(form_.UserModelSetting->x), text(form_.UserModelSetting->y));
    } else if (isResidual(plot)) {
        if (projectile < 0 || sources.size() != 1) {
            residualProblem =
                QStringLiteral("The residuals are of a projectile fit of one object, or of its model "
                               "(Data > Model...): choose the object and a projectile fit.");
        } else {
            try {
                residualFit = kinetrace::analysis::fitProjectile(
                    sources[0].k->points.x, sources[0].k->points.y, kProjectileFits[projectile].first);
                sources[0].fit = &*residualFit;
            } catch (const kinetrace::analysis::AnalysisError& e) {
                residualProblem = QStringLiteral("No %1 fit: %2.")
                                      .arg(QString::fromLatin1(kProjectileFits[projectile].second),
                                           QString::fromUtf8(e.what()));
            }
        }
    }
    PlotData data;
    QStringList noMass;
    for (std::size_t s = 0; s < sources.size(); ++s) {
        PlotData one = plotData(sources[s], plot, int(s), pointFrames_.size());
        for (const auto& clock : sources[s].k->points.clocks) {
            pointFrames_.emplace_back(clock ? clock->clip : 0, clock ? clock->frame : -1);
        }
        if (isMomentum(plot) && sources[s].object && !sources[s].object->object->mass) {
            noMass << sources[s].name;
        }
        data.xTitle = one.xTitle;
        data.yTitle = one.yTitle;
        data.points.insert(data.points.end(), one.points.begin(), one.points.end());
    }
    if (totals) {
        data.xTitle = QStringLiteral("t (s)");
        data.yTitle = QStringLiteral("total %1 (%2)").arg(text(totals->quantity), text(totals->unit));
        for (std::size_t i = 0; i < totals->points.size(); ++i) {
            if (totals->points[i]) {
                data.points.push_back({totals->timeSeconds[i], totals->points[i]->value, NAN,
                                       totals->points[i]->sigma, pointFrames_.size(), 0});
            }
            pointFrames_.emplace_back(form_.ClipNumber, totals->frames[i]);
        }
        colours.push_back(QColor(40, 40, 40));
    }
    QList<QPointF> shown;
    shown.reserve(qsizetype(data.points.size()));
    Span xs, ys;
    for (const PlotPoint& p : data.points) {
        shown.append(QPointF(p.x, p.y));
        xs.take(p.x - (std::isfinite(p.sigmaX) ? p.sigmaX : 0));
        xs.take(p.x + (std::isfinite(p.sigmaX) ? p.sigmaX : 0));
        ys.take(p.y - (std::isfinite(p.sigmaY) ? p.sigmaY : 0));
        ys.take(p.y + (std::isfinite(p.sigmaY) ? p.sigmaY : 0));
    }
    PointSeries1->replace(shown);
    axisX_->setTitleText(data.xTitle);
    axisY_->setTitleText(data.yTitle);
    xs.setOn(axisX_);
    ys.setOn(axisY_);
    ChartView1->setSeriesColours(colours);
    ChartView1->setPoints(std::move(data.points));

    const kinetrace::TableKinematics& first = sources.empty() ? objects.at(0).kinematics : *sources[0].k;
    QString method = QStringLiteral("Velocity and acceleration: %1.").arg(text(first.method));
    if (plot == Plot::Speed) {
        method += QStringLiteral(" Speed: sqrt(vx^2 + vy^2), its uncertainty propagated from vx's and vy's.");
    }
    if (totals) {
        method = QStringLiteral("Total %1: %2.").arg(text(totals->quantity), text(totals->method));
    } else if (isMomentum(plot) && !sources.empty() && sources[0].object) {
        const kinetrace::analysis::DerivativeSeries* d = momentumOf(sources[0].object, plot);
        if (d && !d->method.empty()) {
            method = text(d->method);
        }
    }
    if (!noMass.isEmpty()) {
        method = QStringLiteral("%1 has no mass: set it with Data > Objects > Object....")
                     .arg(noMass.join(QStringLiteral(", ")));
    }
    if (isAngular(plot) && !sources.empty() && sources[0].angles) {
        method = QStringLiteral("theta %1, unwrapped through full turns; omega and alpha: %2.")
                     .arg(text(kinetrace::angleSettingText(*form_.FrameAngle)), text(first.method));
        if (!sources[0].angles->problem.empty()) {
            method = text(sources[0].angles->problem);
        }
    }
    if (plot == Plot::Column) {
        const kinetrace::FormulaColumn& column = form_.FormulaColumns.at(std::size_t(currentColumn()));
        method = QStringLiteral("%1 = %2; %3.")
                     .arg(text(column.name), text(column.formula),
                          text(kinetrace::analysis::formulaUncertaintyMethod()));
    }
    if (!first.problem.empty()) {
        method = text(first.problem);
    }
    if (!residualProblem.isEmpty()) {
        method = residualProblem;
    }
    LabelMethod->setText(method);
    const bool ofPositions =
        (plot == Plot::X || plot == Plot::Y || plot == Plot::YAgainstX || isResidual(plot)) &&
        sources.size() == 1 && sources[0].object;
    const bool fittable =
        (plot == Plot::X || plot == Plot::Y || plot == Plot::YAgainstX || isResidual(plot) ||
         (plot == Plot::Theta && sources.size() == 1 && sources[0].angles) ||
         (plot == Plot::Column && sources.size() == 1 && sources[0].column)) &&
        sources.size() == 1;
    const kinetrace::analysis::PointSeries* fitted = !fittable || sources.empty() ? nullptr
                                                     : plot == Plot::Theta        ? &sources[0].angles->theta
                                                     : plot == Plot::Column       ? sources[0].column
                                                     : plot == Plot::X            ? &sources[0].k->points.x
                                                     : plot == Plot::Y            ? &sources[0].k->points.y
                                                                                  : nullptr;
    ComboFit->setEnabled(fittable);
    form_.setModelOnPicture(std::nullopt);
    if (projectile >= 0 && ofPositions) {
        const auto at =
            std::find_if(form_.Objects.begin(), form_.Objects.end(), [&](const kinetrace::MeasuredObject& o) {
                return o.name == sources[0].object->object->name;
            });
        showProjectileFit(*sources[0].k, plot, std::size_t(at - form_.Objects.begin()),
                          kProjectileFits[projectile].first);
    } else if (fitted && fitChoice == kFormulaFit) {
        showFormulaFit(*fitted);
    } else if (fitted && projectile < 0) {
        showFit(*fitted);
    } else if (ofUserModel) {
        LabelFit->setText(residualModel);
    } else if (fittable && ComboFit->currentIndex() > 0) {
        LabelFit->setText(
            plot == Plot::YAgainstX || isResidual(plot)
                ? QStringLiteral("This plot takes the projectile fits, of x and y together.")
                : QStringLiteral("The projectile fits take one object's x and y: plot x, y, or y "
                                 "against x."));
    } else if (fittable) {
        LabelFit->setText(QString());
    } else {
        LabelFit->setText(
            QStringLiteral("A fit is drawn over one object's x, y, theta or formula column against t."));
    }
    showFrameLine();
}

Plot AnalysisWindow::currentPlot() const {
    const int index = std::max(0, ComboPlot->currentIndex());
    return index < int(std::size(kPlots)) ? kPlots[index].plot : Plot::Column;
}

int AnalysisWindow::currentColumn() const {
    return std::max(0, ComboPlot->currentIndex() - int(std::size(kPlots)));
}

void AnalysisWindow::showPlotChoices() {
    QStringList names;
    for (const PlotChoice& choice : kPlots) {
        names << QString::fromLatin1(choice.caption);
    }
    for (const kinetrace::FormulaColumn& column : form_.FormulaColumns) {
        names << QStringLiteral("%1 against t").arg(text(column.name));
    }
    QStringList now;
    for (int i = 0; i < ComboPlot->count(); ++i) {
        now << ComboPlot->itemText(i);
    }
    if (now == names) {
        return;
    }
    const QSignalBlocker quiet(ComboPlot);
    const QString current = ComboPlot->currentText();
    ComboPlot->clear();
    ComboPlot->addItems(names);
    const int again = int(names.indexOf(current));
    ComboPlot->setCurrentIndex(again >= 0 ? again : 1);
}

// The objects' names in the choice of what is plotted, kept as they are while the objects stay.
void AnalysisWindow::showObjectChoices() {
    QStringList names;
    for (const kinetrace::MeasuredObject& object : form_.Objects) {
        names << text(object.name);
    }
    for (const kinetrace::DerivedObject& derived : form_.DerivedObjects) {
        names << text(derived.name);
    }
    if (form_.Objects.size() > 1) {
        names << QStringLiteral("all objects");
    }
    names << QStringLiteral("total (objects with a mass)");
    QStringList now;
    for (int i = 0; i < ComboObject->count(); ++i) {
        now << ComboObject->itemText(i);
    }
    if (now == names) {
        return;
    }
    const QSignalBlocker quiet(ComboObject);
    const QString current = ComboObject->currentText();
    ComboObject->clear();
    ComboObject->addItems(names);
    const int again = int(names.indexOf(current));
    ComboObject->setCurrentIndex(again >= 0 ? again : form_.SelectedObject);
}

void AnalysisWindow::showFit(const kinetrace::analysis::PointSeries& series) {
    const int choice = ComboFit->currentIndex();
    if (choice <= 0) {
        LabelFit->setText(QString());
        return;
    }
    const kinetrace::analysis::FitModel model = kFits[choice - 1];
    const bool pendulum = model == kinetrace::analysis::FitModel::Pendulum ||
                          model == kinetrace::analysis::FitModel::DampedPendulum;
    if (pendulum && series.unit != "rad") {
        LabelFit->setText(
            QStringLiteral("The pendulum fits take theta against t: set a pivot with Data > Angle "
                           "about... and plot theta."));
        return;
    }
    kinetrace::analysis::FitResult fit;
    try {
        fit = kinetrace::analysis::fitSeries(series, model);
        const QString length = EditLength->text().trimmed();
        if (pendulum && !length.isEmpty()) {
            double metres = 0;
            try {
                metres = kinetrace::parseLength(length.toStdString());
            } catch (const kinetrace::CalibrationError& e) {
                throw kinetrace::analysis::AnalysisError(std::string("the pendulum's length: ") + e.what());
            }
            for (kinetrace::analysis::FitParameter& p : kinetrace::analysis::pendulumGravity(fit, metres)) {
                fit.derived.push_back(std::move(p));
            }
        }
    } catch (const kinetrace::analysis::AnalysisError& e) {
        LabelFit->setText(QStringLiteral("No %1 fit: %2.")
                              .arg(text(std::string(kinetrace::analysis::fitModelName(model))),
                                   QString::fromUtf8(e.what())));
        return;
    }
    showFitResult(fit, series);
}

void AnalysisWindow::showFormulaFit(const kinetrace::analysis::PointSeries& series) {
    const QString formula = EditFitFormula->text().trimmed();
    if (formula.isEmpty()) {
        LabelFit->setText(QStringLiteral("Type a formula of t and the parameters, and each parameter's start "
                                         "value: A*exp(-t/tau) + c with A = 1, tau = 0.5, c = 0."));
        return;
    }
    kinetrace::analysis::FitResult fit;
    try {
        std::vector<kinetrace::analysis::NamedValue> given;
        try {
            given = ColumnsDialog::parseConstants(EditFitStart->text());
        } catch (const kinetrace::analysis::AnalysisError&) {
            throw kinetrace::analysis::AnalysisError(
                "the start values are no name = number each: type them as A = 0.2, tau = 2 (a decimal "
                "point in each number)");
        }
        std::vector<kinetrace::analysis::FitStart> starts;
        for (const kinetrace::analysis::NamedValue& start : given) {
            starts.push_back({start.name, start.value, {}, {}});
        }
        fit = kinetrace::analysis::fitFormula(series, formula.toStdString(), starts, {},
                                              form_.FormulaConstants);
    } catch (const kinetrace::analysis::AnalysisError& e) {
        LabelFit->setText(QStringLiteral("No formula fit: %1.").arg(QString::fromUtf8(e.what())));
        return;
    }
    showFitResult(fit, series);
}

void AnalysisWindow::showFitResult(const kinetrace::analysis::FitResult& fit,
                                   const kinetrace::analysis::PointSeries& series) {
    const double first = series.timeSeconds[fit.firstIndex];
    const double last = series.timeSeconds[fit.lastIndex];
    constexpr int kSamples = 200;
    QList<QPointF> curve;
    for (int k = 0; k <= kSamples; ++k) {
        const double t = first + (last - first) * k / kSamples;
        curve.append(QPointF(t, fit.evaluate(t)));
    }
    FitCurve1->replace(curve);

    QStringList lines;
    lines << QStringLiteral("%1 fit of %2 (%3) against t (s), %4 points:")
                 .arg(text(std::string(kinetrace::analysis::fitModelName(fit.model))), text(fit.quantity),
                      text(fit.unit))
                 .arg(fit.pointsUsed);
    lines << text(fit.formula) << QString();
    for (const auto* list : {&fit.parameters, &fit.derived}) {
        for (const kinetrace::analysis::FitParameter& p : *list) {
            lines << parameterLine(p);
        }
    }
    LabelFit->setText(withFitEnd(lines, fit.reducedChiSquared, fit.degreesOfFreedom, fit.method));
}

void AnalysisWindow::hideEvent(QHideEvent* event) {
    form_.setModelOnPicture(std::nullopt);
    QWidget::hideEvent(event);
}

void AnalysisWindow::showProjectileFit(const kinetrace::TableKinematics& kinematics, Plot plot,
                                       std::size_t object, kinetrace::analysis::Drag drag) {
    const char* name = kProjectileFits[int(drag == kinetrace::analysis::Drag::None        ? 0
                                           : drag == kinetrace::analysis::Drag::Quadratic ? 1
                                                                                          : 2)]
                           .second;
    kinetrace::analysis::ProjectileFit fit;
    try {
        fit = kinetrace::analysis::fitProjectile(kinematics.points.x, kinematics.points.y, drag);
    } catch (const kinetrace::analysis::AnalysisError& e) {
        LabelFit->setText(
            QStringLiteral("No %1 fit: %2.").arg(QString::fromLatin1(name), QString::fromUtf8(e.what())));
        return;
    }
    const std::vector<double>& times = kinematics.points.x.timeSeconds;
    const double first = times[fit.firstIndex], last = times[fit.lastIndex];
    // The model at 201 moments of the fitted range, for the plot and the picture alike (with drag,
    // each is an integration from the launch).
    constexpr int kSamples = 200;
    std::vector<std::pair<double, std::pair<double, double>>> samples;
    for (int k = 0; k <= kSamples; ++k) {
        const double t = first + (last - first) * k / kSamples;
        samples.emplace_back(t, fit.at(t));
    }
    QList<QPointF> curve;
    for (const auto& [t, at] : samples) {
        const auto [x, y] = at;
        curve.append(plot == Plot::X    ? QPointF(t, x)
                     : plot == Plot::Y  ? QPointF(t, y)
                     : isResidual(plot) ? QPointF(t, 0) // the model itself
                                        : QPointF(x, y));
    }
    FitCurve1->replace(curve);

    QStringList lines;
    lines << QStringLiteral("%1 fit of x and y (%2) against t (s), %3 points:")
                 .arg(QString::fromLatin1(name), text(fit.unit))
                 .arg(fit.pointsUsed);
    lines << text(fit.formula) << QString();
    for (const auto* list : {&fit.parameters, &fit.derived}) {
        for (const kinetrace::analysis::FitParameter& p : *list) {
            lines << parameterLine(p);
        }
    }
    // As rich text, so that the parameters' correlation coefficients stand in a table, a row each.
    QString table = QStringLiteral("<table cellspacing=\"0\" cellpadding=\"2\"><tr><td>correlation</td>");
    for (const kinetrace::analysis::FitParameter& p : fit.parameters) {
        table += QStringLiteral("<td align=\"right\">%1</td>").arg(text(p.name).toHtmlEscaped());
    }
    table += QStringLiteral("</tr>");
    const std::size_t count = fit.parameters.size();
    for (std::size_t i = 0; i < count; ++i) {
        table += QStringLiteral("<tr><td>%1</td>").arg(text(fit.parameters[i].name).toHtmlEscaped());
        for (std::size_t j = 0; j < count; ++j) {
            table +=
                QStringLiteral("<td align=\"right\">%1</td>").arg(fit.correlation[i * count + j], 0, 'f', 3);
        }
        table += QStringLiteral("</tr>");
    }
    table += QStringLiteral("</table>");
    QStringList end =
        withFitEnd({}, fit.reducedChiSquared, fit.degreesOfFreedom, fit.method).split(QLatin1Char('\n'));
    const auto html = [](const QStringList& part) {
        QStringList escaped;
        for (const QString& line : part) {
            escaped << line.toHtmlEscaped();
        }
        return escaped.join(QStringLiteral("<br>"));
    };
    LabelFit->setText(QStringLiteral("<html>") + html(lines) + QStringLiteral("<br>") + table + html(end) +
                      QStringLiteral("</html>"));

    // The model over the picture: its path through the fitted frames' times, and the marker at the
    // time of the frame shown, in the object's colour.
    TForm1::ModelOnPicture model;
    model.object = object;
    const kinetrace::Calibration calibration = form_.frameCalibration();
    const kinetrace::FramePoint origin{double(form_.Table.ReadOrigin(0)), double(form_.Table.ReadOrigin(1))};
    for (const auto& [t, at] : samples) {
        if (const auto pixel = kinetrace::pixelAt(calibration, origin, {at.first, at.second})) {
            model.path.emplace_back(pixel->x, pixel->y);
        }
    }
    model.at = [fit, calibration, origin, first, last](double tableSeconds) -> std::optional<QPointF> {
        if (!(tableSeconds >= first && tableSeconds <= last)) {
            return std::nullopt;
        }
        const auto [x, y] = fit.at(tableSeconds);
        const auto pixel = kinetrace::pixelAt(calibration, origin, {x, y});
        return pixel ? std::optional(QPointF(pixel->x, pixel->y)) : std::nullopt;
    };
    model.points = kinematics.points;
    form_.setModelOnPicture(std::move(model));
}

// The line at the time of the frame the main window shows, on the table's time axis (through the
// rows of the open clip); none while no row was taken on it, and none on y against x.
void AnalysisWindow::showFrameLine() {
    FrameLine1->clear();
    const Plot plot = currentPlot();
    if (!points_ || plot == Plot::YAgainstX || !form_.MediaPlayer1->isOpen()) {
        return;
    }
    const double clipSeconds = form_.MediaPlayer1->reader()->frameTime(form_.MediaPlayer1->position());
    const std::optional<double> t = kinetrace::tableSecondsAt(*points_, form_.ClipNumber, clipSeconds);
    if (!t) {
        return;
    }
    FrameLine1->replace(QList<QPointF>{QPointF(*t, axisY_->min()), QPointF(*t, axisY_->max())});
}

// A point of a row taken on the open clip shows its frame there; a row of a clip opened before, or
// taken without one, has no frame to show. While an automatic run goes on, the run keeps its frame.
void AnalysisWindow::takePointClick(std::size_t index) {
    if (!points_ || index >= pointFrames_.size() || form_.Timer2->isActive()) {
        return;
    }
    const auto [clip, frame] = pointFrames_[index];
    if (frame < 0 || clip != form_.ClipNumber || !form_.MediaPlayer1->isOpen()) {
        return;
    }
    form_.GoToFrame(int(frame));
}
