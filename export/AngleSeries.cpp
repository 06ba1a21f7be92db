/*
 * Turns each object's positions into its angle about a pivot, with angular velocity and
 * acceleration, and adds them to an already written table as seven columns. The pivot is either a
 * fixed pixel or another object that may move, whose points are matched to the rows by clip and
 * frame. objectAngles makes one result for each object, keeping one entry a row even where there
 * is no angle, and withAngleColumns relies on that to flatten the results into lines that match
 * the table's. angleSettingText puts the same setting into words.
 */
#include "export/AngleSeries.h"

#include "export/TableExport.h"
#include "export/TablePoints.h"

#include <cmath>
#include <cstdio>
#include <map>
#include <numbers>

namespace kinetrace {

namespace {

// Each row's point of the pivot object keyed by its clip and frame.
using FramePoints = std::map<std::pair<int, std::int64_t>, std::pair<analysis::Measured, analysis::Measured>>;

// A row without a clock or without either coordinate gets no entry, so looking up its frame fails
// just as for a frame that was never measured. If a clip and frame occur twice, the later row
// replaces the earlier.
FramePoints pointsByFrame(const TablePoints& points) {
    FramePoints byFrame;
    for (std::size_t i = 0; i < points.clocks.size(); ++i) {
        if (points.clocks[i] && points.x.points[i] && points.y.points[i]) {
            byFrame[{points.clocks[i]->clip, points.clocks[i]->frame}] = {*points.x.points[i],
                                                                          *points.y.points[i]};
        }
    }
    return byFrame;
}

// Pushes exactly two fields whatever the input, so the columns after them stay in place: both are
// empty without a value, and only the second is when sigma is not finite.
void appendMeasuredFields(std::vector<std::string>& fields, const std::optional<analysis::Measured>& value,
                          int decimals) {
    fields.push_back(value ? fixedField(value->value, decimals) : std::string());
    fields.push_back(value && std::isfinite(value->sigma) ? fixedField(value->sigma, decimals)
                                                          : std::string());
}

} // namespace

// `objects` and `kinematics` must be in the same order, since one index k is used for both. The
// result follows that order too.
std::vector<ObjectAngles> objectAngles(const std::vector<ObjectTable>& objects,
                                       const std::vector<ObjectKinematics>& kinematics,
                                       const Calibration& calibration, const AngleSetting& setting,
                                       const analysis::DerivativeOptions& options) {
    std::optional<std::size_t> pivotIndex;
    if (!setting.pivotPixel) {
        // The search runs to the end, so of several objects with this name the last is the pivot.
        for (std::size_t k = 0; k < objects.size(); ++k) {
            if (objects[k].object->name == setting.pivotObject) {
                pivotIndex = k;
            }
        }
        if (!pivotIndex) {
            throw ObjectError("The pivot '" + setting.pivotObject + "' is not an object of the measurement.");
        }
    }
    const FramePoints pivotPoints =
        pivotIndex ? pointsByFrame(kinematics[*pivotIndex].kinematics.points) : FramePoints{};
    std::vector<ObjectAngles> angles;
    for (std::size_t k = 0; k < kinematics.size(); ++k) {
        const TablePoints& points = kinematics[k].kinematics.points;
        ObjectAngles one;
        // An empty pivotIndex equals no k, so with a pixel pivot this branch is never taken. The
        // pivot object has no angle about itself: its x series is copied for its shape and every
        // point is then blanked, which keeps its rows in the table.
        if (pivotIndex == k) {
            one.theta = points.x;
            one.theta.quantity = "theta";
            one.theta.unit = "rad";
            one.theta.points.assign(points.x.points.size(), std::nullopt);
        } else if (setting.pivotPixel) {
            // The pivot pixel goes through the same calibration as the points, with this object's
            // own origin, so that both are in the same coordinates when they are subtracted.
            const MeasureTable& table = *objects[k].table;
            const FramePoint origin{double(table.ReadOrigin(0)), double(table.ReadOrigin(1))};
            const FramePoint pivot = positionOf(calibration, origin, *setting.pivotPixel);
            // The pivot is exact; the scale's uncertainty does not change an angle.
            one.theta = analysis::angleAbout(points.x, points.y, {{pivot.x, 0}, {pivot.y, 0}}, setting.from);
        } else {
            // The pivot object's points on this object's rows, frame by frame.
            analysis::PointSeries px = points.x, py = points.y;
            // px and py start as copies to get the right length, and every point is then
            // overwritten. If this object has a row at clip 0, frame 12 and the pivot has no point
            // there, both become empty for that row.
            for (std::size_t i = 0; i < points.clocks.size(); ++i) {
                const auto found = points.clocks[i]
                                       ? pivotPoints.find({points.clocks[i]->clip, points.clocks[i]->frame})
                                       : pivotPoints.end();
                px.points[i] = found == pivotPoints.end() ? std::nullopt : std::optional(found->second.first);
                py.points[i] =
                    found == pivotPoints.end() ? std::nullopt : std::optional(found->second.second);
            }
            // The pivot holds only the addresses of px and py, so it must be used before this
            // block ends.
            analysis::Pivot pivot;
            pivot.movingX = &px;
            pivot.movingY = &py;
            one.theta = analysis::angleAbout(points.x, points.y, pivot, setting.from);
        }
        try {
            one.omega = analysis::angularVelocity(one.theta, options);
            one.alpha = analysis::angularAcceleration(one.theta, options);
        } catch (const analysis::AnalysisError& e) {
            // No derivatives where the rows' times do not rise: the table says why.
            one.problem = e.what();
            // Both series are blanked to theta's length, even if only the acceleration failed;
            // theta itself is kept.
            one.omega.points.assign(one.theta.points.size(), std::nullopt);
            one.alpha.points.assign(one.theta.points.size(), std::nullopt);
        }
        angles.push_back(std::move(one));
    }
    return angles;
}

std::string angleSettingText(const AngleSetting& setting) {
    std::string about;
    if (setting.pivotPixel) {
        char text[80];
        std::snprintf(text, sizeof text, "(%g, %g) px", setting.pivotPixel->x, setting.pivotPixel->y);
        about = text;
    } else {
        about = setting.pivotObject;
    }
    return "about " + about + ", from " +
           (setting.from == analysis::AngleFrom::downwardVertical ? "the downward vertical" : "+x");
}

std::string withAngleColumns(const std::string& text, const std::vector<ObjectAngles>& angles,
                             char separator) {
    // The fields of the objects' rows, in exportObjects' order: each object's rows one after the other.
    std::vector<std::vector<std::string>> rows;
    for (const ObjectAngles& one : angles) {
        for (std::size_t i = 0; i < one.theta.points.size(); ++i) {
            std::vector<std::string> fields;
            appendMeasuredFields(fields, one.theta.points[i], 6);
            // Degrees come from the unrounded radians, not from the field before: 1.5 rad gives
            // 1.5 * 180 / pi, about 85.94. They have no uncertainty column.
            fields.push_back(one.theta.points[i]
                                 ? fixedField(one.theta.points[i]->value * 180 / std::numbers::pi, 4)
                                 : std::string());
            appendMeasuredFields(fields, i < one.omega.points.size() ? one.omega.points[i] : std::nullopt, 5);
            appendMeasuredFields(fields, i < one.alpha.points.size() ? one.alpha.points[i] : std::nullopt, 4);
            rows.push_back(std::move(fields));
        }
    }
    // The names must keep the order in which the fields are pushed above: two for theta, one for
    // degrees, two for omega and two for alpha.
    const std::vector<std::string> header = {"theta (rad)",       "u(theta) (rad)",   "theta (deg)",
                                             "omega (rad/s)",     "u(omega) (rad/s)", "alpha (rad/s^2)",
                                             "u(alpha) (rad/s^2)"};
    return withFieldsAppended(text, header, rows, separator);
}

} // namespace kinetrace
