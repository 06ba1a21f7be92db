// "View" > "Analysis": the plots of the table, the frame shown as a line across them, a click on a
// point to show its frame, and a fit over x or y against t. The numbers come from the window-free
// tableKinematics (export/TablePoints) and fitSeries (analysis/Fits), as the export's do; the
// plots' points are AnalysisPlots', the fits' text AnalysisFits', the chart AnalysisChart's.

#include "app/AnalysisWindow.h"

#include "app/AnalysisFits.h"
#include "app/Unit1.h"
#include "export/AngleSeries.h"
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
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>
#include <QValueAxis>

#include <algorithm>
#include <cmath>

namespace {

using Plot = AnalysisWindow::Plot;

// The redraw of a growing table waits this long after its first change, so that an automatic run
// (up to 100 frames a second) is drawn ten times a second, not once a row.
constexpr int kRefreshMs = 100;
// The frame line follows the player at most this often.
constexpr int kFrameLineMs = 40;

struct PlotChoice {
    Plot plot;
    const char* caption;
};

// The position here is the index in the plot box, and the formula columns follow after the last
// entry. Index 1 must stay y against t, which the constructor and showPlotChoices use as the
// default.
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

// The smoothing box's lowest value stands for "none" (central differences).
constexpr int kNoSmoothing = 3;

QString text(const std::string& s) {
    return QString::fromStdString(s);
}

} // namespace

// Builds the widgets, then the layout, then the connections, and draws once at the end. The boxes
// are filled and given their first values before their signals are connected, so no redraw runs on
// a half-built window.
AnalysisWindow::AnalysisWindow(TForm1& form) : QWidget(&form, Qt::Window), form_(form) {
    setObjectName(QStringLiteral("AnalysisWindow1"));
    setWindowTitle(QStringLiteral("Kinetrace: analysis"));
    // Closing only hides the window; it keeps its choices and goes on listening to the table.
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
    // The order of the entries is a contract: "none" is 0, then come kFits, kProjectileFits and
    // the formula. refresh and showFit turn the index back into a model by that arithmetic.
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
        // If this changes the choice, the box's signal redraws the plot; if the formula was
        // already chosen, only the focus moves.
        ComboFit->setCurrentIndex(kFormulaFit);
        EditFitFormula->setFocus();
        EditFitFormula->selectAll();
    });
    EditSmoothing = new QSpinBox(this);
    EditSmoothing->setObjectName(QStringLiteral("EditSmoothing"));
    // The lowest value is shown as "none", so the smallest window that really smooths is 5 frames.
    EditSmoothing->setRange(kNoSmoothing, 99);
    EditSmoothing->setSingleStep(2);
    EditSmoothing->setSpecialValueText(QStringLiteral("none"));
    EditSmoothing->setSuffix(QStringLiteral(" frames"));
    // Without this a typed 15 would first be taken as 1 and then as 15, with a redraw for each
    // accepted step.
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
    // This series draws nothing itself; the view paints the dots. It is added first, so it is the
    // one the view maps its points through.
    PointSeries1->setPen(Qt::NoPen);
    FitCurve1 = new QLineSeries(chart);
    FitCurve1->setObjectName(QStringLiteral("FitCurve1"));
    FitCurve1->setPen(QPen(QColor(200, 40, 40), 2));
    FrameLine1 = new QLineSeries(chart);
    FrameLine1->setObjectName(QStringLiteral("FrameLine1"));
    FrameLine1->setPen(QPen(QColor(30, 140, 30), 1, Qt::DashLine));
    // A series has to be in the chart before axes can be attached to it. Sharing both axes keeps
    // points, fit and frame line on one scale.
    for (QAbstractSeries* series :
         std::initializer_list<QAbstractSeries*>{PointSeries1, FitCurve1, FrameLine1}) {
        chart->addSeries(series);
        series->attachAxis(axisX_);
        series->attachAxis(axisY_);
    }
    ChartView1 = new AnalysisChartView(chart, this);
    ChartView1->setObjectName(QStringLiteral("ChartView1"));
    ChartView1->setMinimumSize(400, 300);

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

    // Picking an entry redraws everything, since the object, plot and fit choices depend on each
    // other.
    for (QComboBox* combo : {ComboObject, ComboPlot, ComboFit}) {
        connect(combo, &QComboBox::currentIndexChanged, this,
                [this] { kinetrace::guarded([this] { refresh(); }); });
    }
    // Setting the next odd number sends this signal again, and that second call does the work: a
    // typed 10 becomes 11 and is drawn once. The top of the range is odd, so adding 1 never leaves
    // it.
    connect(EditSmoothing, &QSpinBox::valueChanged, this, [this](int frames) {
        if (frames % 2 == 0) { // typed: the next odd window
            EditSmoothing->setValue(frames + 1);
            return;
        }
        // The setting kept by the main window uses 0 for no smoothing, while the box uses its
        // lowest value.
        form_.SmoothingWindowFrames = frames == kNoSmoothing ? 0 : frames;
        kinetrace::guarded([this] { refresh(); });
    });
    // Text boxes redraw on Enter or when they lose the focus, so a half-typed formula is not
    // tried.
    for (QLineEdit* edit : {EditLength, EditFitFormula, EditFitStart}) {
        connect(edit, &QLineEdit::editingFinished, this,
                [this] { kinetrace::guarded([this] { refresh(); }); });
    }
    connect(ChartView1, &AnalysisChartView::pointClicked, this,
            [this](std::size_t index) { kinetrace::guarded([this, index] { takePointClick(index); }); });
    // The timer is not restarted while it runs, so during playback the line moves at a steady pace
    // instead of waiting for the player to stop.
    connect(form_.MediaPlayer1, &kinetrace::MediaPlayer::positionChanged, this, [this] {
        if (!frameLineTimer_->isActive()) {
            frameLineTimer_->start();
        }
    });
    // The listener only asks for a redraw and returns, which keeps a change of the table quick.
    tableListener_ = form_.Table.addChangeListener([this] { scheduleRefresh(); });

    resize(820, 480);
    refresh();
}

AnalysisWindow::~AnalysisWindow() {
    // The listener holds a pointer to this window and must go before the window does.
    form_.Table.removeChangeListener(tableListener_);
}

// A timer already running is left alone: restarting it at each row would put the redraw off for as
// long as rows kept coming.
void AnalysisWindow::scheduleRefresh() {
    if (!refreshTimer_->isActive()) {
        refreshTimer_->start();
    }
}

// Rebuilds the whole window from the main window's current data: choices, series, points, axes,
// method text and at last the fit and the frame line. Nothing is carried over from the previous
// drawing except the user's choices. Errors in gathering the data end the redraw early with a
// message in the method label.
void AnalysisWindow::refresh() {
    // A redraw still waiting would only repeat this one.
    refreshTimer_->stop();
    // The lists come first, because the indices read below are positions in the up-to-date lists.
    showObjectChoices();
    showPlotChoices();
    const Plot plot = currentPlot();
    PointSeries1->clear();
    FitCurve1->clear();
    pointFrames_.clear();
    const std::size_t measured = form_.Objects.size();
    const std::size_t derived = form_.DerivedObjects.size();
    const int choice = std::max(0, ComboObject->currentIndex());
    // The box lists the measured objects, the derived ones, "all objects" if more than one is
    // measured, and the total. With 2 measured and 1 derived, 0 and 1 are measured, 2 is derived,
    // 3 is all and 4 is the total; with 1 and 1 there is no "all" and the total is 2.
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
        // All objects are worked out whichever is chosen, since derived objects and totals are
        // built from them.
        objects =
            kinetrace::objectKinematics(form_.objectTablesOf(tables), form_.frameCalibration(), options);
        if (std::size_t(choice) >= measured && std::size_t(choice) < measured + derived) {
            derivedOne = derivedKinematics(
                kinetrace::derivedPoints(objects, form_.DerivedObjects[std::size_t(choice) - measured]),
                options);
        } else if (total) {
            if (!isMomentum(plot)) {
                // Thrown so that the catch below shows it in the label, as it does for the other
                // choices that do not go together.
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
            // A formula may do without the angle, so a missing pivot is no error here, unlike on
            // the angle's own plots below.
            if (form_.FrameAngle) {
                angles = kinetrace::objectAngles(form_.objectTablesOf(tables), objects,
                                                 form_.frameCalibration(), *form_.FrameAngle, options);
            }
            for (std::size_t i = 0; i < objects.size(); ++i) {
                // The same index picks the column and its parsed formula, so the two lists must
                // keep one order.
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
        // The dots belong to the view and not to the series cleared above, so they are emptied
        // separately.
        ChartView1->setPoints({});
        LabelFit->setText(QString());
        LabelMethod->setText(QString::fromUtf8(e.what()));
        // With points_ reset this only takes the old line away.
        showFrameLine();
        return;
    }
    points_ = objects.at(0).kinematics.points; // the clock of the frame line
    // The sources hold pointers into objects, angles, columns, derivedOne and residualFit. Those
    // must live to the end of this function and must not grow or be moved from here on.
    std::vector<PlotSource> sources;
    std::vector<QColor> colours;
    if (derivedOne) {
        sources.push_back(
            {&*derivedOne, nullptr, text(form_.DerivedObjects[std::size_t(choice) - measured].name)});
        colours.push_back(QColor(90, 90, 90));
    } else if (!total) {
        for (std::size_t i = 0; i < objects.size(); ++i) {
            if (all || int(i) == choice) {
                // angles and columns are empty unless the plot needed them, and the source then
                // gets a null pointer.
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
    // kFits has 6 entries, so fit choices 7 to 9 become 0 to 2, places in kProjectileFits. "none",
    // the one-series fits and the formula all give -1.
    const int projectile = fitChoice > int(std::size(kFits)) && fitChoice < kFormulaFit
                               ? fitChoice - 1 - int(std::size(kFits))
                               : -1;
    std::optional<kinetrace::analysis::ProjectileFit> residualFit;
    QString residualProblem;
    QString residualModel;
    // The user's model is used only if no projectile fit is chosen, one measured object is shown,
    // and the model was set for the object of that name.
    const bool ofUserModel = isResidual(plot) && projectile < 0 && sources.size() == 1 && sources[0].object &&
                             form_.UserModelSetting &&
                             form_.UserModelSetting->object == sources[0].object->object->name;
    if (ofUserModel) {
        // Measured minus the model at each row's time.
        const kinetrace::TablePoints& p = sources[0].k->points;
        // Only a carrier for the residuals here: its parameters are not filled in and must not be
        // read. Starting at index 0, residual i belongs to row i.
        residualFit.emplace();
        residualFit->firstIndex = 0;
        for (std::size_t i = 0; i < p.x.points.size(); ++i) {
            const auto model = form_.userModelAt(p.x.timeSeconds[i]);
            // A measured 0.52 with a model of 0.50 gives 0.02. A row without a point, or a time at
            // which the model has no value, gives an empty entry, which keeps the rows in step.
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
            // The text is kept for the method label further down; the plot itself then has titles
            // but no points.
            residualProblem =
                QStringLiteral("The residuals are of a projectile fit of one object, or of its model "
                               "(Data > Model...): choose the object and a projectile fit.");
        } else {
            try {
                // Any failure leaves sources[0].fit null, which plotData answers with an empty
                // plot.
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
        // The start index is the size of pointFrames_ before this source's rows are added, so the
        // two steps must stay in this order. With two objects of 50 rows each, row 3 of the second
        // gets index 53.
        PlotData one = plotData(sources[s], plot, int(s), pointFrames_.size());
        for (const auto& clock : sources[s].k->points.clocks) {
            // A row without a clock still takes its place, or later indices would point at the
            // wrong row. Its frame of -1 makes takePointClick ignore it.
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
        // The point takes the list's size before its row is appended, and each row is appended
        // even if it has no total, so index and frame stay matched.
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
    AxisSpan xs, ys;
    for (const PlotPoint& p : data.points) {
        shown.append(QPointF(p.x, p.y));
        // The ends of the bars count towards the range: y = 2 with sigma 0.1 takes 1.9 and 2.1. An
        // unknown sigma is read as 0, since subtracting NaN would make take() drop the point
        // altogether.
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

    // On the total there is no source, and the first object stands in for the method and any
    // problem.
    const kinetrace::TableKinematics& first = sources.empty() ? objects.at(0).kinematics : *sources[0].k;
    // The blocks that follow overwrite this text, so their order is their priority: a missing mass
    // beats the method, a problem with the derivatives beats both, and a problem with the
    // residuals comes last and wins.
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
    // Needs a measured object, as the projectile fit and its model on the picture belong to one.
    const bool ofPositions =
        (plot == Plot::X || plot == Plot::Y || plot == Plot::YAgainstX || isResidual(plot)) &&
        sources.size() == 1 && sources[0].object;
    // Wider than ofPositions: x or y of a derived object can take a one-series fit, but no
    // projectile fit.
    const bool fittable =
        (plot == Plot::X || plot == Plot::Y || plot == Plot::YAgainstX || isResidual(plot) ||
         (plot == Plot::Theta && sources.size() == 1 && sources[0].angles) ||
         (plot == Plot::Column && sources.size() == 1 && sources[0].column)) &&
        sources.size() == 1;
    // Null for y against x and for the residuals, which take no fit of a single series.
    const kinetrace::analysis::PointSeries* fitted = !fittable || sources.empty() ? nullptr
                                                     : plot == Plot::Theta        ? &sources[0].angles->theta
                                                     : plot == Plot::Column       ? sources[0].column
                                                     : plot == Plot::X            ? &sources[0].k->points.x
                                                     : plot == Plot::Y            ? &sources[0].k->points.y
                                                                                  : nullptr;
    ComboFit->setEnabled(fittable);
    // The old model is removed before the fit is chosen. Only showProjectileFit sets a new one, so
    // any other outcome leaves the picture without a model.
    form_.setModelOnPicture(std::nullopt);
    if (projectile >= 0 && ofPositions) {
        // The picture's model needs the object's place in the main window's list, which is found
        // by its name.
        const auto at =
            std::find_if(form_.Objects.begin(), form_.Objects.end(), [&](const kinetrace::MeasuredObject& o) {
                return o.name == sources[0].object->object->name;
            });
        showProjectileFit(*sources[0].k, plot, std::size_t(at - form_.Objects.begin()),
                          kProjectileFits[projectile].first);
    } else if (fitted && fitChoice == kFormulaFit) {
        showFormulaFit(*fitted);
    } else if (fitted && projectile < 0) {
        // Also reached with "none", where showFit just empties the label.
        showFit(*fitted);
    } else if (ofUserModel) {
        LabelFit->setText(residualModel);
    } else if (fittable && ComboFit->currentIndex() > 0) {
        // Reached when a fit is chosen that this plot cannot take: a one-series or formula fit on
        // y against x or the residuals, or a projectile fit where the plot is not of a measured
        // object's positions.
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
    // Has to come after the axes are set, because the line runs from the lowest to the highest y
    // shown.
    showFrameLine();
}

// An index past the fixed plots is a formula column; no selection at all counts as the first plot.
Plot AnalysisWindow::currentPlot() const {
    const int index = std::max(0, ComboPlot->currentIndex());
    return index < int(std::size(kPlots)) ? kPlots[index].plot : Plot::Column;
}

// There are 16 fixed plots, so index 16 is column 0 and index 18 is column 2. A fixed plot also
// gives 0, so the result means something only when currentPlot() is Column.
int AnalysisWindow::currentColumn() const {
    return std::max(0, ComboPlot->currentIndex() - int(std::size(kPlots)));
}

// Brings the plot box in line with the formula columns and keeps the plot chosen by its name, not
// its place, so that adding or removing another column does not switch the plot.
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
    // An unchanged list is left untouched, which is the usual case while a table grows.
    if (now == names) {
        return;
    }
    // Clearing and refilling would send the box's change signal and start a second refresh from
    // within the first.
    const QSignalBlocker quiet(ComboPlot);
    const QString current = ComboPlot->currentText();
    ComboPlot->clear();
    ComboPlot->addItems(names);
    const int again = int(names.indexOf(current));
    // A column that was removed or renamed is no longer found, and the choice falls back to y
    // against t.
    ComboPlot->setCurrentIndex(again >= 0 ? again : 1);
}

// The objects' names in the choice of what is plotted, kept as they are while the objects stay.
void AnalysisWindow::showObjectChoices() {
    // The order built here is the one refresh takes apart by counting, so both must change
    // together.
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
    // As with the plot box, the refill must not set off another refresh.
    const QSignalBlocker quiet(ComboObject);
    const QString current = ComboObject->currentText();
    ComboObject->clear();
    ComboObject->addItems(names);
    const int again = int(names.indexOf(current));
    // Should two entries share a name, the first is chosen. Without a match the main window's
    // selected object is taken, which works as an index here because the measured objects come
    // first.
    ComboObject->setCurrentIndex(again >= 0 ? again : form_.SelectedObject);
}

void AnalysisWindow::hideEvent(QHideEvent* event) {
    // The model drawn over the main window's picture comes from this window and goes when it is
    // hidden; the next refresh can bring it back.
    form_.setModelOnPicture(std::nullopt);
    QWidget::hideEvent(event);
}

// The line at the time of the frame the main window shows, on the table's time axis (through the
// rows of the open clip); none while no row was taken on it, and none on y against x.
void AnalysisWindow::showFrameLine() {
    // Cleared before the checks, so that each early return leaves no line at an old time.
    FrameLine1->clear();
    const Plot plot = currentPlot();
    if (!points_ || plot == Plot::YAgainstX || !form_.MediaPlayer1->isOpen()) {
        return;
    }
    const double clipSeconds = form_.MediaPlayer1->reader()->frameTime(form_.MediaPlayer1->position());
    // The player gives a time on the clip's clock, while the plot uses the table's; the rows taken
    // on this clip link the two.
    const std::optional<double> t = kinetrace::tableSecondsAt(*points_, form_.ClipNumber, clipSeconds);
    if (!t) {
        return;
    }
    // Two points at the ends of the y axis make a line across the whole plot, so it has to be
    // drawn anew when the range changes.
    FrameLine1->replace(QList<QPointF>{QPointF(*t, axisY_->min()), QPointF(*t, axisY_->max())});
}

// A point of a row taken on the open clip shows its frame there; a row of a clip opened before, or
// taken without one, has no frame to show. While an automatic run goes on, the run keeps its frame.
void AnalysisWindow::takePointClick(std::size_t index) {
    // The click's index counts rows over all plotted sources, as refresh numbered them in
    // pointFrames_.
    if (!points_ || index >= pointFrames_.size() || form_.Timer2->isActive()) {
        return;
    }
    const auto [clip, frame] = pointFrames_[index];
    if (frame < 0 || clip != form_.ClipNumber || !form_.MediaPlayer1->isOpen()) {
        return;
    }
    form_.GoToFrame(int(frame));
}
