#pragma once

// The analysis window's plots: what each one plots, and its points with the names and units of its
// axes, from the window-free kinematics of an object or a derived object.

#include "analysis/Projectile.h"
#include "app/AnalysisChart.h"
#include "export/AngleSeries.h"
#include "export/ObjectSeries.h"
#include "export/TablePoints.h"

#include <QString>

#include <cstddef>
#include <vector>

// What a plot shows against t (or y against x).
enum class AnalysisPlot {
    X,
    Y,
    Vx,
    Vy,
    Speed,
    Ax,
    Ay,
    YAgainstX,
    Px,
    Py,
    Energy,
    Theta,
    Omega,
    Alpha,
    ResidualX,
    ResidualY,
    Column // one of the user's formula columns, after the others in the plot's choice
};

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

// Whether a plot is of a fit's residuals, of the angle about the pivot, of a momentum or the energy.
bool isResidual(AnalysisPlot plot);
bool isAngular(AnalysisPlot plot);
bool isMomentum(AnalysisPlot plot);

// An object's momentum or energy series for such a plot; none without the object or for another plot.
const kinetrace::analysis::DerivativeSeries* momentumOf(const kinetrace::ObjectKinematics* o,
                                                        AnalysisPlot plot);

// A derived object's points as the plots take a table's: their derivatives by the same method,
// each point's clock its frame.
kinetrace::TableKinematics derivedKinematics(const kinetrace::DerivedPoints& d,
                                             const kinetrace::analysis::DerivativeOptions& options);

// The points of `plot` for one source, in series `series`, each indexed from `firstIndex` on.
PlotData plotData(const PlotSource& source, AnalysisPlot plot, int series, std::size_t firstIndex);
