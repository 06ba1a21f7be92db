/*
 * Widens a finished CSV text by seven angle fields per line. A first pass turns each object's
 * points into angle, angular velocity and angular acceleration and formats them as ready strings;
 * a second walks the text line by line and puts one string at each line's end. The passes meet
 * only by position, so the strings must lie in the order of the CSV's rows.
 */
#include "cli/AngleColumns.h"

#include "analysis/Angles.h"
#include "export/TableExport.h"

#include <cmath>
#include <numbers>

namespace kinetrace {

namespace {

// Puts a comma before each of its two fields, so that a missing value still holds its columns: no
// value gives ",,", and a sigma that is not finite empties only the second field.
void appendMeasuredFields(std::string& line, const std::optional<analysis::Measured>& value, int decimals) {
    line += ',';
    line += value ? fixedField(value->value, decimals) : std::string();
    line += ',';
    line += value && std::isfinite(value->sigma) ? fixedField(value->sigma, decimals) : std::string();
}

} // namespace

std::string withAngleColumns(const std::string& csv, const std::vector<ObjectTable>& objects,
                             const Calibration& calibration, FramePoint pivot,
                             const analysis::DerivativeOptions& options) {
    const std::vector<ObjectKinematics> kinematics = objectKinematics(objects, calibration, options);
    // The lines the objects' rows take, in exportObjects' order, each with its angle fields.
    std::vector<std::string> fields;
    for (std::size_t k = 0; k < kinematics.size(); ++k) {
        const MeasureTable& table = *objects[k].table;
        const FramePoint origin{double(table.ReadOrigin(0)), double(table.ReadOrigin(1))};
        // Without a scale the factor is 1 and the pivot stays in pixels.
        const double perPixel = calibration.scale ? calibration.scale->metresPerPixel() : 1;
        const FramePoint onAxes = kinetrace::onAxes(calibration.axes, origin, pivot);
        const TablePoints& points = kinematics[k].kinematics.points;
        // The typed pivot is exact; its scale's uncertainty does not change an angle.
        const analysis::Pivot about{{onAxes.x * perPixel, 0}, {onAxes.y * perPixel, 0}};
        const analysis::PointSeries angle = analysis::angleAbout(points.x, points.y, about);
        analysis::DerivativeSeries omega, alpha;
        try {
            omega = analysis::angularVelocity(angle, options);
            alpha = analysis::angularAcceleration(angle, options);
        } catch (const analysis::AnalysisError&) {
            // No derivatives where the rows' times do not rise: the table says why; the fields stay empty.
            omega.points.assign(angle.points.size(), std::nullopt);
            // Both series are reset, since the second call may throw after the first has filled
            // omega, and both need one entry per angle because the loop below indexes them by i.
            alpha.points.assign(angle.points.size(), std::nullopt);
        }
        for (std::size_t i = 0; i < angle.points.size(); ++i) {
            std::string line;
            appendMeasuredFields(line, angle.points[i], 6);
            line += ',';
            line += angle.points[i] ? fixedField(angle.points[i]->value * 180 / std::numbers::pi, 4)
                                    : std::string();
            appendMeasuredFields(line, omega.points[i], 5);
            appendMeasuredFields(line, alpha.points[i], 4);
            fields.push_back(std::move(line));
        }
    }
    // Seven commas, one for each added column, keep the lines past the last measured row as wide
    // as the header.
    const std::string none = ",,,,,,,";
    std::string text;
    std::size_t start = 0, line = 0;
    while (start < csv.size()) {
        std::size_t end = csv.find("\r\n", start);
        if (end == std::string::npos)
            end = csv.size();
        text.append(csv, start, end - start);
        if (line == 0)
            text += ",theta (rad),u(theta) (rad),theta (deg),omega (rad/s),u(omega) (rad/s),alpha (rad/s^2),"
                    "u(alpha) (rad/s^2)";
        else
            text += line - 1 < fields.size() ? fields[line - 1] : none;
        // A last line without an ending gets one here; start then lies past the text's end and the
        // loop stops.
        text += "\r\n";
        start = end + 2;
        ++line;
    }
    return text;
}

} // namespace kinetrace
