#pragma once

#include "analysis/Kinematics.h"
#include "measure/Calibration.h"
#include "measure/MeasureTable.h"

#include <optional>
#include <string>

namespace kinetrace {

// How the table's frame pixels become positions: the scale (none: positions stay in pixels) and
// the direction of the axes, around the table's origin.
struct Calibration {
    std::optional<Scale> scale;
    Axes axes;
};

// The table with its units, one header row and one line per data row:
//   frame, t (s), x (m), y (m), X (px), Y (px), taken, selected pixels,
//   vx (m/s), u(vx) (m/s), vy (m/s), u(vy) (m/s), ax (m/s^2), u(ax) (m/s^2), ay (m/s^2), u(ay) (m/s^2)
// frame is the frame the point was taken on; t the row's time (MeasureTable::rowSeconds) from the
// first row's; x and y the point on the user's axes from the origin, in metres, or in pixels while
// no scale is set ("x (px)", "y (px)"); X and Y the raw frame pixels of the cells; taken "click" or
// "colour scan", with the scan's count of selected pixels. A row without a clock has no frame and
// no way of taking. The velocities and accelerations, with their standard uncertainties u(), are
// tableKinematics' (export/TablePoints) with `options`, in m/s and m/s^2 (px/s and px/s^2 without
// a scale); one that cannot be taken (the first and last row, a missing neighbour, an uncertainty
// not known) is an empty field, never 0. Fields are separated by `separator`; a field holding it, a quote or
// a line break is quoted (RFC 4180). Lines end CR LF. Throws CalibrationError when the table has no origin,
// and ConversionError for a cell that is no number, before anything is written.
std::string exportTable(const MeasureTable& table, const Calibration& calibration, char separator,
                        const analysis::DerivativeOptions& options = {});

// One field of such a table: quoted (a quote doubled) when it holds `separator`, a quote or a line
// break (RFC 4180), as it is otherwise.
std::string quotedField(const std::string& text, char separator);

// exportTable as comma-separated values written to path with saveTextAtomically: a failed export
// leaves an existing file exactly as it was.
void saveCsv(const MeasureTable& table, const Calibration& calibration, const std::string& path,
             const analysis::DerivativeOptions& options = {});

} // namespace kinetrace
