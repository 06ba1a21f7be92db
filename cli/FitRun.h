#pragma once

// --fit of a run: the series it fits (each object's, each derived object's, the angle about a pivot),
// in pixels from the origin or in metres, and the lines it prints of each fit.

#include "analysis/Fits.h"
#include "analysis/Projectile.h"
#include "cli/Summary.h"
#include "cli/TrackOptions.h"
#include "export/Overlay.h"
#include "export/TablePoints.h"
#include "measure/Calibration.h"
#include "measure/MeasureTable.h"

#include <string>
#include <utility>
#include <vector>

namespace kinetrace {

// How the csv and --fit take positions: the scale or the plane of the command line or the
// project, on the project's axes.
Calibration calibrationOf(const TrackOptions& options);

// One coordinate of each frame's point, frames 0 to the last one tracked, in pixels from the origin
// (y upwards), at the precise centre with its sigma: so that the fit's frames are the clip's. A
// frame whose point is flagged (nothing selected, a jump), or that the clip range passes over, has
// no point.
analysis::PointSeries pointSeries(const TrackOptions& options, const MeasureTable& table, char coordinate);

// What --fit's metres are: "m, plane 0.420 x 0.297 m, +-0.37 %" or the scale's text.
std::string metresText(const TrackOptions& options);

// The series --fit fits, each with what it is called in its lines (nothing for the one object of
// a run): each object's, then each derived object's (derivedPoints, in pixels from the origin, y
// upwards, as the objects'), frame by frame.
std::vector<std::pair<std::string, analysis::PointSeries>>
fittedSeries(const TrackOptions& options, const std::vector<MeasureTable>& tables, char coordinate);

// The pendulum fits' series (--angle-about): the angle of each of fittedSeries' points about the
// pivot (in pixels from the origin, y upwards, as the points), from the downward vertical.
std::vector<std::pair<std::string, analysis::PointSeries>>
angleSeries(const TrackOptions& options, const std::vector<MeasureTable>& tables);

// --fit: the fit's parameters +- sigma, what they mean, the reduced chi-squared and the method, of
// the series called `name` (nothing for the one object of a run); the summary takes the first's.
std::string fitText(const TrackJob& job, const TrackOptions& options, const analysis::PointSeries& series,
                    const std::string& name, ClipSummary* summary);

// --fit projectile: x and y of the series called `name` fitted together, printed as the other fits
// are, with the parameters' correlation coefficients.
std::string projectileText(const TrackJob& job, const TrackOptions& options, const analysis::PointSeries& x,
                           const analysis::PointSeries& y, const std::string& name, ClipSummary* summary,
                           analysis::ProjectileFit* fitted);

// The fitted projectile over the video, in the object's colour: its path over the fitted frames and a
// marker on each of them, back in frame pixels as the fit's points were taken (through the scale,
// the plane, the axes and the lens, or in pixels from the origin).
OverlayModel projectileModel(const TrackOptions& options, const analysis::ProjectileFit& fit,
                             const analysis::PointSeries& series, std::uint32_t colour);

} // namespace kinetrace
