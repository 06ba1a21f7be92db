#pragma once

#include "analysis/Kinematics.h"
#include "measure/Calibration.h"
#include "measure/MeasureTable.h"
#include "optics/Lens.h"
#include "optics/Plane.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace kinetrace {

struct TablePoints;
struct TableKinematics;

// How the table's frame pixels become positions: the scale (none: positions stay in pixels) and
// the direction of the axes, around the table's origin.
struct Calibration {
    std::optional<Scale> scale;
    Axes axes;
    // The plane of the motion: with it every pixel is mapped onto the plane (optics/Plane) instead
    // of through the scale, measured from the origin's point on the plane, and the axes turn the
    // plane's x and y by their angle.
    std::optional<Plane> plane = std::nullopt;
    // The lens the clip was filmed through: with it every pixel (the origin's too) is undistorted
    // (optics/Lens: undistortedPixel) before the plane or the scale maps it.
    std::optional<LensProfile> lens = std::nullopt;

    // Whether positions are in metres (a scale or a plane), else in pixels.
    bool inMetres() const { return scale || plane; }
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

// The pieces of exportTable's lines, for the export of several objects (export/ObjectSeries) to
// write the same fields the same way.
//
// `text` (lines ending CR LF, fields separated by `separator`) with more fields at the end of each
// line: `header` on the first, rows[i] on line i + 1, empty fields on the lines past the rows.
std::string withFieldsAppended(const std::string& text, const std::vector<std::string>& header,
                               const std::vector<std::vector<std::string>>& rows, char separator);
// A value with `decimals` decimals, or an empty field where it is not finite.
std::string fixedField(double value, int decimals);
// The decimals of positions and derivatives: 6 in metres, 3 in pixels.
int positionDecimals(const Calibration& calibration);
// Whether any row was taken by the object tracker: the table then has a "match score" column.
bool hasTrackedRows(const TablePoints& points);
// exportTable's header for these kinematics, with "match score" last when `tracked`.
std::vector<std::string> tableHeader(const TableKinematics& kinematics, bool tracked);
// exportTable's fields of entry i of the kinematics (the table's data row i + 1).
std::vector<std::string> tableRowFields(const MeasureTable& table, const TableKinematics& kinematics,
                                        std::size_t i, int decimals, bool tracked);
// A value with `decimals` decimals and its uncertainty to three significant digits, as two fields;
// empty fields for none, and an empty uncertainty where it is not known.
void appendMeasured(std::vector<std::string>& fields, const std::optional<analysis::Measured>& measured,
                    int decimals);
// The fields separated by `separator`, each quoted as quotedField does, and CR LF.
void appendLine(std::string& text, const std::vector<std::string>& fields, char separator);

// exportTable as comma-separated values written to path with saveTextAtomically: a failed export
// leaves an existing file exactly as it was.
void saveCsv(const MeasureTable& table, const Calibration& calibration, const std::string& path,
             const analysis::DerivativeOptions& options = {});

} // namespace kinetrace
