/*
 * Turns one object's kinematics into the points and axis titles of a chosen plot. plotData picks
 * the series that belongs to the plot, skips rows without a value, and numbers each point by its
 * row from the caller's start, so that a gap in the data leaves a gap in the numbers and a click
 * can be led back to its row. Derived objects are first brought into the same form as a table's by
 * derivedKinematics, so one path serves both.
 */
#include "app/AnalysisPlots.h"

#include "analysis/Kinematics.h"

#include <cmath>
#include <optional>

namespace {

using Plot = AnalysisPlot;

QString text(const std::string& s) {
    return QString::fromStdString(s);
}

// Null means that the plot is no velocity, speed or acceleration; plotData then falls back on the
// positions.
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

} // namespace

bool isResidual(AnalysisPlot plot) {
    return plot == AnalysisPlot::ResidualX || plot == AnalysisPlot::ResidualY;
}

bool isAngular(Plot plot) {
    return plot == Plot::Theta || plot == Plot::Omega || plot == Plot::Alpha;
}

bool isMomentum(Plot plot) {
    return plot == Plot::Px || plot == Plot::Py || plot == Plot::Energy;
}

kinetrace::TableKinematics derivedKinematics(const kinetrace::DerivedPoints& d,
                                             const kinetrace::analysis::DerivativeOptions& options) {
    kinetrace::TableKinematics k;
    k.points.x = d.x;
    k.points.y = d.y;
    // frames and clips are read in step, so there must be a clip for each frame.
    for (std::size_t i = 0; i < d.frames.size(); ++i) {
        kinetrace::RowClock clock;
        clock.frame = d.frames[i];
        clock.clip = d.clips[i];
        k.points.clocks.emplace_back(clock);
    }
    k.method = kinetrace::analysis::derivativeMethod(options);
    // The five series stand or fall together: an error in one blanks them all below, including
    // those already worked out.
    try {
        k.vx = kinetrace::analysis::velocity(d.x, options);
        k.vy = kinetrace::analysis::velocity(d.y, options);
        k.ax = kinetrace::analysis::acceleration(d.x, options);
        k.ay = kinetrace::analysis::acceleration(d.y, options);
        // Copying vx gives speed its times, unit and method; the values are then replaced one by
        // one.
        k.speed = k.vx;
        k.speed.quantity = "speed";
        for (std::size_t i = 0; i < k.speed.points.size(); ++i) {
            if (k.vx.points[i] && k.vy.points[i]) {
                const double vx = k.vx.points[i]->value, vy = k.vy.points[i]->value;
                const double v = std::hypot(vx, vy);
                // Propagates the two sigmas as if independent. With vx = 3, vy = 4 and sigmas 0.1
                // and 0.2, v is 5 and u is hypot(0.3, 0.8) / 5, about 0.17.
                const double u = std::hypot(vx * k.vx.points[i]->sigma, vy * k.vy.points[i]->sigma) / v;
                // At v = 0 the quotient has no meaning, so the sigma is NaN, which plots as a
                // point without a bar.
                k.speed.points[i] = kinetrace::analysis::Measured{v, v > 0 ? u : NAN};
            } else {
                // The copy still holds vx's value here, which would pass for a speed.
                k.speed.points[i].reset();
            }
        }
    } catch (const kinetrace::analysis::AnalysisError& e) {
        // The error is kept as text and not thrown on, so the positions can still be plotted.
        k.problem = e.what();
        const std::size_t n = d.x.points.size();
        for (auto* series : {&k.vx, &k.vy, &k.ax, &k.ay, &k.speed}) {
            series->timeSeconds = d.x.timeSeconds;
            // As many empty points as there are rows keep each series in step with its times.
            series->points.assign(n, std::nullopt);
        }
    }
    return k;
}

// source.k must be set whatever the plot, as it is read at once; the other pointers may be null
// and then give a plot without points.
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
        // The titles are already set, so a plot without a fit still has named axes.
        if (!source.fit) {
            return data;
        }
        const auto& residuals = ofX ? source.fit->residualsX : source.fit->residualsY;
        const kinetrace::analysis::PointSeries& measured = ofX ? p.x : p.y;
        for (std::size_t j = 0; j < residuals.size(); ++j) {
            // Residuals are counted from the first fitted row: with the fit starting at row 5,
            // residual 2 belongs to row 7. The caller's firstIndex is a different number, added on
            // top for the click.
            const std::size_t i = source.fit->firstIndex + j;
            if (residuals[j] && measured.points[i]) {
                // Time carries no uncertainty here, hence the NaN for the horizontal bar.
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
            // A point needs both coordinates of the same row.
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
        // All three angular series are plotted against theta's times, so omega and alpha must
        // match theta row for row.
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
    // This has to come before the fallback below, which would otherwise draw y under a momentum's
    // choice.
    if (isMomentum(plot) && (!d || d->points.empty())) {
        return data; // no mass
    }
    // Without a derivative series the plot can only be x or y, as the other kinds have returned by
    // now.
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

// The pointer leads into the object passed in and is good only as long as that object lives.
const kinetrace::analysis::DerivativeSeries* momentumOf(const kinetrace::ObjectKinematics* o, Plot plot) {
    if (!o) {
        return nullptr;
    }
    return plot == Plot::Px       ? &o->px
           : plot == Plot::Py     ? &o->py
           : plot == Plot::Energy ? &o->energy
                                  : nullptr;
}
