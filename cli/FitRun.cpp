/*
 * Turns measured tables into time series, fits them and words the results. The series are indexed
 * by frame number, not by table row, so that a fit's frame range can be used directly as indices;
 * frames without a row hold a NaN time and no point. fittedSeries or angleSeries gives the named
 * series, and fitText or projectileText fits them, returns the report and fills the clip's summary
 * where one is passed. projectileModel then takes a finished projectile fit back to the picture as
 * an overlay.
 */
#include "cli/FitRun.h"

#include "analysis/Angles.h"
#include "analysis/Pendulum.h"
#include "export/AngleSeries.h"
#include "export/ObjectSeries.h"
#include "export/VideoExport.h"
#include "measure/PointQuality.h"
#include "optics/Plane.h"

#include <cmath>
#include <cstdio>

namespace kinetrace {

namespace {

// With --scale or --plane the same, in metres on the axes as the csv gives them (tablePoints).
analysis::PointSeries pointSeriesInMetres(const TrackOptions& options, const MeasureTable& table,
                                          char coordinate) {
    // The points come one per table row; the loop below spreads them out by frame. Rows of frames
    // 3, 4 and 6 give a series of 7 entries in which 0, 1, 2 and 5 stay empty.
    const TablePoints points = tablePoints(table, calibrationOf(options));
    const analysis::PointSeries& from = coordinate == 'x' ? points.x : points.y;
    analysis::PointSeries series;
    series.quantity = from.quantity;
    series.unit = from.unit;
    series.scaleRelativeSigma = from.scaleRelativeSigma;
    const std::vector<double> seconds = table.rowSeconds();
    // The size comes from the last clock, so the rows must be in rising order of frames; an
    // earlier row with a higher frame would be written past the end.
    const std::size_t frames = points.clocks.empty() ? 0 : std::size_t(points.clocks.back()->frame) + 1;
    series.timeSeconds.assign(frames, NAN);
    series.points.assign(frames, std::nullopt);
    for (std::size_t i = 0; i < points.clocks.size(); ++i) {
        const auto frame = std::size_t(points.clocks[i]->frame);
        series.timeSeconds[frame] = seconds[i];
        series.points[frame] = from.points[i];
    }
    return series;
}

// The value gets seven significant digits and its sigma two, so 9.81 with 0.0213 reads "9.81 +-
// 0.021". Text beyond the buffer's 159 characters is cut off, not overrun.
std::string withSigma(const analysis::FitParameter& p) {
    char text[160];
    std::snprintf(text, sizeof text, "%s = %.7g +- %.2g %s", p.name.c_str(), p.value, p.sigma,
                  p.unit.c_str());
    return text;
}

// A fit's lines after its formula: each parameter and derived quantity +- sigma with its meaning,
// the parameters' correlation coefficients where given (row by row), the reduced chi-squared and the
// method; the summary takes the parameters and the chi-squared.
std::string fitLines(const std::vector<analysis::FitParameter>& own,
                     const std::vector<analysis::FitParameter>& derived,
                     const std::vector<double>& correlation, double reducedChiSquared, int degreesOfFreedom,
                     const std::string& method, ClipSummary* summary) {
    std::string text;
    std::vector<std::string> parameters;
    for (const auto* list : {&own, &derived})
        for (const analysis::FitParameter& p : *list) {
            text += "  " + withSigma(p) + " (" + p.meaning + ")\n";
            parameters.push_back(withSigma(p));
        }
    if (!correlation.empty()) {
        text += "  correlation of";
        for (const analysis::FitParameter& p : own)
            text += " " + p.name;
        text += ":\n";
        // The matrix covers the fit's own parameters, not the derived ones, and lies row by row:
        // with three parameters, the second's correlation with the third is at 1 * 3 + 2 = 5. A
        // list that is not empty must therefore hold the square of their number.
        for (std::size_t i = 0; i < own.size(); ++i) {
            text += formatted("    %-6s", own[i].name.c_str());
            for (std::size_t j = 0; j < own.size(); ++j)
                text += formatted(" %+.3f", correlation[i * own.size() + j]);
            text += "\n";
        }
    }
    text += formatted("  reduced chi-squared = %.4g (%d degrees of freedom)\n", reducedChiSquared,
                      degreesOfFreedom);
    text += "  method: " + method + "\n";
    if (summary) {
        summary->parameters = joined(parameters);
        summary->reducedChiSquared = formatted("%.4g", reducedChiSquared);
    }
    return text;
}

} // namespace

// Gathers the options into the one calibration that the series and the overlay share, so that both
// use the same axes. Axes that were not given become the default ones.
Calibration calibrationOf(const TrackOptions& options) {
    std::optional<Plane> plane = options.plane;
    if (plane && options.lens) // the corners were given on the picture taken through the lens
        plane = planeThroughLens(*plane, *options.lens);
    return {options.scale, options.axes.value_or(Axes{}), plane, options.lens};
}

analysis::PointSeries pointSeries(const TrackOptions& options, const MeasureTable& table, char coordinate) {
    if (options.metresGiven || options.lens) // the lens's undistortion as the csv takes it
        return pointSeriesInMetres(options, table, coordinate);
    analysis::PointSeries series;
    series.quantity = std::string(1, coordinate);
    series.unit = "px";
    const std::vector<double> seconds = table.rowSeconds();
    // The first and the last of the table's rows are not measurements: the data rows run from 1 to
    // RowCount() - 2, while rowSeconds counts them from 0, hence the row - 1 below. A table with
    // no data rows gives an empty series.
    const int rows = table.RowCount() - 2;
    const std::size_t frames = rows > 0 ? std::size_t(table.rowClock(rows)->frame) + 1 : 0;
    series.timeSeconds.assign(frames, NAN);
    series.points.assign(frames, std::nullopt);
    for (int row = 1; row <= rows; ++row) {
        const auto frame = std::size_t(table.rowClock(row)->frame);
        series.timeSeconds[frame] = seconds[std::size_t(row) - 1];
        // A row without a point still keeps its time; only its entry in points stays empty.
        if (const std::optional<OriginPoint> point =
                pointFromOrigin(table, row, options.originX, options.originY))
            series.points[frame] = coordinate == 'x' ? analysis::Measured{point->x, point->sigmaX}
                                                     : analysis::Measured{point->y, point->sigmaY};
    }
    return series;
}

// A plane takes precedence over a scale. Without a plane the scale must be set, as it is read
// unchecked; the callers ask for this text only when metresGiven is set.
std::string metresText(const TrackOptions& options) {
    return "m, " + (options.plane ? planeText(*options.plane) : "scale " + scaleText(*options.scale));
}

std::vector<std::pair<std::string, analysis::PointSeries>>
fittedSeries(const TrackOptions& options, const std::vector<MeasureTable>& tables, char coordinate) {
    std::vector<std::pair<std::string, analysis::PointSeries>> fitted;
    // A lone object with nothing derived gets an empty name, which keeps the "object '...'" prefix
    // out of the report and the error messages.
    const bool named = tables.size() > 1 || !options.derived.empty();
    std::vector<ObjectTable> objects;
    // tables and options.measured run in parallel, one table for each measured object. The list
    // built here holds pointers into both, so neither may change before the kinematics are
    // computed.
    for (std::size_t i = 0; i < tables.size(); ++i) {
        fitted.emplace_back(named ? "object '" + options.measured[i].name + "'" : "",
                            pointSeries(options, tables[i], coordinate));
        objects.push_back({&options.measured[i], &tables[i]});
    }
    if (options.derived.empty())
        return fitted;
    const std::vector<ObjectKinematics> kinematics = objectKinematics(
        objects, options.metresGiven ? calibrationOf(options) : Calibration{std::nullopt, Axes{}},
        {options.smoothingWindowFrames});
    for (const DerivedObject& derived : options.derived) {
        const DerivedPoints points = derivedPoints(kinematics, derived);
        const analysis::PointSeries& from = coordinate == 'x' ? points.x : points.y;
        analysis::PointSeries series;
        series.quantity = from.quantity;
        series.unit = from.unit;
        // The highest frame is searched for, so the frames need not be in order here.
        const std::size_t frames =
            points.frames.empty()
                ? 0
                : std::size_t(*std::max_element(points.frames.begin(), points.frames.end())) + 1;
        series.timeSeconds.assign(frames, NAN);
        series.points.assign(frames, std::nullopt);
        for (std::size_t i = 0; i < points.frames.size(); ++i) {
            series.timeSeconds[std::size_t(points.frames[i])] = from.timeSeconds[i];
            series.points[std::size_t(points.frames[i])] = from.points[i];
        }
        fitted.emplace_back("derived object '" + derived.name + "'", std::move(series));
    }
    return fitted;
}

std::vector<std::pair<std::string, analysis::PointSeries>>
angleSeries(const TrackOptions& options, const std::vector<MeasureTable>& tables) {
    // The pivot is in frame pixels: the angle is taken on the pixels (a scale does not turn it).
    TrackOptions pixels = options;
    // Only the copy is changed; the caller's options keep their metres.
    pixels.metresGiven = false;
    auto xs = fittedSeries(pixels, tables, 'x');
    const auto ys = fittedSeries(pixels, tables, 'y');
    // Moves the pivot to the origin and turns y upwards, as the points are: with the origin at
    // (100, 400), a pivot at (160, 100) becomes (60, 300). The zeros are its sigmas, as a typed
    // pivot counts as exact. options.pivot must be set.
    const analysis::Pivot pivot{{options.pivot->x - options.originX, 0},
                                {options.originY - options.pivot->y, 0}};
    // The x and y series come from the same tables in the same order, so index i is the same
    // object in both. The angle replaces the x series and the name stays.
    for (std::size_t i = 0; i < xs.size(); ++i)
        xs[i].second = analysis::angleAbout(xs[i].second, ys[i].second, pivot);
    return xs;
}

// Serves both coordinates and angles: a series in "rad" is taken as an angle about the pivot, so
// options.pivot must then be set. options.fit must be set and its model name must be a known one,
// since both are dereferenced unchecked.
std::string fitText(const TrackJob& job, const TrackOptions& options, const analysis::PointSeries& series,
                    const std::string& name, ClipSummary* summary) {
    const TrackOptions::Fit& fit = *options.fit;
    // From the clip range's first frame at the earliest: the frames before it have no point.
    analysis::FitRange range{std::size_t(std::max(fit.firstFrame, options.range.first)), std::nullopt};
    if (fit.lastFrame)
        range.last = std::size_t(*fit.lastFrame);
    analysis::FitResult result;
    // Set before the fit runs, so the summary names the model even when the fit throws.
    if (summary)
        summary->fit = fit.model + " of " +
                       (series.unit == "rad" ? std::string("theta") : std::string(1, fit.coordinate));
    const std::string of = name.empty() ? "" : name + ": ";
    try {
        result = analysis::fitSeries(series, *analysis::fitModelFromName(fit.model), range);
    } catch (const analysis::AnalysisError& e) {
        // Rethrown with the object's name and the model in front, so that the message tells which
        // of several fits failed.
        throw std::runtime_error(of + "the " + fit.model + " fit of " + series.quantity + ": " + e.what());
    }
    const bool angle = series.unit == "rad";
    std::string text =
        angle ? formatted(
                    "'%s': %s%s fit of theta (rad, about the pivot (%g, %g) px from the downward vertical) "
                    "against t (s), frames %zu to %zu, %d points\n",
                    job.clip.c_str(), of.c_str(), fit.model.c_str(), options.pivot->x, options.pivot->y,
                    result.firstIndex, result.lastIndex, result.pointsUsed)
              : formatted(
                    "'%s': %s%s fit of %c (%s, from the origin, y upwards) against t (s), frames %zu to %zu, "
                    "%d points\n",
                    job.clip.c_str(), of.c_str(), fit.model.c_str(), fit.coordinate,
                    options.metresGiven ? metresText(options).c_str() : "px", result.firstIndex,
                    result.lastIndex, result.pointsUsed);
    // The gravity values join the derived quantities before fitLines runs, which puts them in both
    // the report and the summary.
    if (angle && options.pendulumLength) {
        for (analysis::FitParameter& p : analysis::pendulumGravity(result, *options.pendulumLength))
            result.derived.push_back(std::move(p));
    }
    text += "  " + result.formula + "\n";
    // The empty list stands for the correlations and leaves their block out of the report.
    return text + fitLines(result.parameters, result.derived, {}, result.reducedChiSquared,
                           result.degreesOfFreedom, result.method, summary);
}

// Fits x and y together, so both series must belong to the same object. The report includes the
// correlations, and the result is copied to fitted, when given, for later use such as
// projectileModel.
std::string projectileText(const TrackJob& job, const TrackOptions& options, const analysis::PointSeries& x,
                           const analysis::PointSeries& y, const std::string& name, ClipSummary* summary,
                           analysis::ProjectileFit* fitted) {
    const TrackOptions::Fit& fit = *options.fit;
    analysis::FitRange range{std::size_t(std::max(fit.firstFrame, options.range.first)), std::nullopt};
    if (fit.lastFrame)
        range.last = std::size_t(*fit.lastFrame);
    const analysis::Drag drag = *analysis::dragFromName(fit.drag);
    const std::string of = name.empty() ? "" : name + ": ";
    const std::string model =
        drag == analysis::Drag::None ? "projectile" : "projectile with " + fit.drag + " drag";
    analysis::ProjectileFit result;
    try {
        result = analysis::fitProjectile(x, y, drag, range);
    } catch (const analysis::AnalysisError& e) {
        throw std::runtime_error(of + "the " + model + " fit: " + e.what());
    }
    // Reached only when the fit succeeded; a failed one leaves the summary's fit as it was.
    if (summary)
        summary->fit = model + " of x and y";
    if (fitted)
        *fitted = result;
    std::string text = formatted(
        "'%s': %s%s fit of x and y (%s, from the origin, y upwards) against t (s), frames "
        "%zu to %zu, %d points\n",
        job.clip.c_str(), of.c_str(), model.c_str(), options.metresGiven ? metresText(options).c_str() : "px",
        result.firstIndex, result.lastIndex, result.pointsUsed);
    text += "  " + result.formula + "\n";
    return text + fitLines(result.parameters, result.derived, result.correlation, result.reducedChiSquared,
                           result.degreesOfFreedom, result.method, summary);
}

OverlayModel projectileModel(const TrackOptions& options, const analysis::ProjectileFit& fit,
                             const analysis::PointSeries& series, std::uint32_t colour) {
    // Takes the fitted frames that have a time. Frames without a row have NaN there and are
    // skipped, and the size check guards against a series shorter than the fit's range.
    std::vector<std::pair<int, double>> frameTimes;
    for (std::size_t frame = fit.firstIndex; frame <= fit.lastIndex && frame < series.timeSeconds.size();
         ++frame)
        if (std::isfinite(series.timeSeconds[frame]))
            frameTimes.emplace_back(int(frame), series.timeSeconds[frame]);
    // The same condition as in pointSeries, so that the curve is taken back to the picture with
    // the calibration its points were fitted in.
    const Calibration calibration =
        options.metresGiven || options.lens ? calibrationOf(options) : Calibration{std::nullopt, Axes{}};
    return overlayModelOf([&fit](double t) { return fit.at(t); }, frameTimes, calibration,
                          {double(options.originX), double(options.originY)}, colour);
}

} // namespace kinetrace
