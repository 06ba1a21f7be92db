#pragma once

#include "analysis/Fits.h"
#include "app/AnalysisChart.h"
#include "app/AnalysisPlots.h"
#include "export/TablePoints.h"

#include <QWidget>

#include <optional>
#include <vector>

#include "analysis/Projectile.h"

class QAction;
class QComboBox;
class QMenuBar;
class QLabel;
class QLineEdit;
class QLineSeries;
class QSpinBox;
class QTimer;
class QValueAxis;
class TForm1;

// "View" > "Analysis": a window of its own beside the main one with plots of the table against t (x,
// y, vx, vy, speed, ax, ay, the momenta and energy, the angle about the pivot and its velocity and
// acceleration) or y against x, error bars where a sigma is known, a line at the time of
// the frame the main window shows, a click on a point that shows its frame there, and a fit drawn
// over x or y against t with its parameters beside the plot. It follows the table as it grows,
// redrawn at most every 100 ms, so that an automatic run keeps its pace. The numbers are
// tableKinematics' and fitSeries'; the window only draws them.
class AnalysisWindow : public QWidget {
    Q_OBJECT
  public:
    using Plot = AnalysisPlot;

    explicit AnalysisWindow(TForm1& form);
    ~AnalysisWindow() override;

    // What is plotted: one object (measured or derived), all measured objects at once, or the
    // totals over the objects with a mass.
    QComboBox* ComboObject = nullptr;
    QComboBox* ComboPlot = nullptr;
    QComboBox* ComboFit = nullptr;
    QSpinBox* EditSmoothing = nullptr;
    // The pendulum's length in metres, from the pivot to the bob's centre: g from a pendulum fit.
    QLineEdit* EditLength = nullptr;
    // The formula fit ("formula" in the fit's choice, or "Fit" > "Formula..."): a formula of t, the
    // parameters and the constants of "Columns...", and each parameter's start value.
    QLineEdit* EditFitFormula = nullptr;
    QLineEdit* EditFitStart = nullptr; // "A = 0.2, tau = 1.5"
    QMenuBar* MenuBar1 = nullptr;
    QAction* FitFormula1 = nullptr;
    AnalysisChartView* ChartView1 = nullptr;
    // The points as a series for the axes and a point's place on the plot; its markers are drawn
    // by the chart view with the error bars (a scatter series makes an item of every marker, which
    // takes seconds for a run of 10,000 rows).
    QLineSeries* PointSeries1 = nullptr;
    QLineSeries* FrameLine1 = nullptr;
    QLineSeries* FitCurve1 = nullptr;
    QLabel* LabelFit = nullptr;
    QLabel* LabelMethod = nullptr;

    // Redraws soon (coalesced): the table, the scale, the axes or the smoothing changed.
    void scheduleRefresh();
    // Redraws now.
    void refresh();

  protected:
    // The model drawn over the picture goes with the window.
    void hideEvent(QHideEvent* event) override;

  private:
    void showFrameLine();
    void showFit(const kinetrace::analysis::PointSeries& series);
    void showFormulaFit(const kinetrace::analysis::PointSeries& series);
    // The fit's curve over its range and its parameters beside the plot.
    void showFitResult(const kinetrace::analysis::FitResult& fit,
                       const kinetrace::analysis::PointSeries& series);
    // What the plot's choice stands for, and for a formula column which one.
    Plot currentPlot() const;
    int currentColumn() const;
    // The user's formula columns after the plots of the table, kept as they are while they stay.
    void showPlotChoices();
    // "projectile" and its drags: x and y of one object fitted together, drawn over the plot and,
    // as the model's path with a marker at the frame shown, over the main window's picture.
    void showProjectileFit(const kinetrace::TableKinematics& kinematics, Plot plot, std::size_t object,
                           kinetrace::analysis::Drag drag);
    void takePointClick(std::size_t index);

    TForm1& form_;
    int tableListener_ = 0;
    QTimer* refreshTimer_ = nullptr;
    QTimer* frameLineTimer_ = nullptr;
    QValueAxis* axisX_ = nullptr;
    QValueAxis* axisY_ = nullptr;
    std::optional<kinetrace::TablePoints> points_; // as last drawn; none without an origin
    // The clip and frame of every point plotted, by PlotPoint::index (frame -1: none).
    std::vector<std::pair<int, std::int64_t>> pointFrames_;
    void showObjectChoices();
};
