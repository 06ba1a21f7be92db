#pragma once

#include "analysis/Kinematics.h"
#include "analysis/Series.h"
#include "export/TableExport.h"
#include "measure/MeasureTable.h"

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kinetrace {

// One data row as a point of the analysis: where the object is in frame pixels and the standard
// uncertainty of each coordinate in frame pixels (NaN: not known).
struct RowPoint {
    FramePoint pixel;
    double sigmaXPixels = NAN;
    double sigmaYPixels = NAN;
};

// The one place where a data row (1 to RowCount() - 2) becomes a point of the analysis, or none
// when the row must be missing (never a point at 0 / 0): a point flagged lost or as a jump. A row
// with a known quality is its precise centre (the mean of the selected pixels' centres in frame
// pixels, or the pixel clicked) with its sigma; one without (a mark taken with no clip open) is
// its cells' pixel with an unknown uncertainty.
std::optional<RowPoint> rowPoint(const MeasureTable& table, int row);

// The table as the analysis sees it: one entry per data row, in the table's order.
struct TablePoints {
    // x and y on the user's axes from the origin (y upwards), in metres with a scale, else in
    // pixels; times from MeasureTable::rowSeconds, counted from the first row's, as the export's t.
    analysis::PointSeries x;
    analysis::PointSeries y;
    // Each row's clock (its frame, clip and how it was taken); empty for a row taken without one.
    std::vector<std::optional<RowClock>> clocks;
};

// Where frame pixel `pixel` lies on the user's axes from the origin's pixel `origin` (y upwards), as
// tablePoints puts a row's point: undistorted through the lens, then onto the plane or through the
// scale (metres), or in pixels without either. A pivot or a model's point goes through this.
FramePoint positionOf(const Calibration& calibration, FramePoint origin, FramePoint pixel);

// The frame pixel where a position on the user's axes lies (the inverse of positionOf): a model's
// point drawn over the picture. None beyond the plane's horizon.
std::optional<FramePoint> pixelAt(const Calibration& calibration, FramePoint origin, FramePoint position);

// Throws CalibrationError when the table has no origin, ConversionError for a cell that is no number.
TablePoints tablePoints(const MeasureTable& table, const Calibration& calibration);

// The velocities and accelerations of the table's points, by analysis::velocity and
// analysis::acceleration: one computation for the export, the command line and the plots.
struct TableKinematics {
    TablePoints points;
    analysis::DerivativeSeries vx, vy, ax, ay;
    // |v| = sqrt(vx^2 + vy^2), its uncertainty propagated linearly from vx's and vy's (taken as
    // independent): u = sqrt((vx u(vx))^2 + (vy u(vy))^2) / |v|.
    analysis::DerivativeSeries speed;
    std::string method; // analysis::derivativeMethod of the options
    // Why there are no derivatives when there are none (the rows' times do not rise, a window that
    // is no window); empty otherwise. The derivative series are then all missing.
    std::string problem;
};

// Throws as tablePoints does. A table whose derivatives cannot be taken still gives its points, with
// every derivative missing and the reason in `problem`.
TableKinematics tableKinematics(const MeasureTable& table, const Calibration& calibration,
                                const analysis::DerivativeOptions& options);

// The time on the table's axis (as TablePoints' times) of a moment `clipSeconds` on the own clock
// of clip `clip`, through the first row taken on that clip; none when no row was.
std::optional<double> tableSecondsAt(const TablePoints& points, int clip, double clipSeconds);

} // namespace kinetrace
