#pragma once

#include "analysis/Angles.h"
#include "export/ObjectSeries.h"

#include <optional>
#include <string>
#include <vector>

namespace kinetrace {

// What an angle is taken about: a fixed pivot in frame pixels (taken as exact), or another object
// of the measurement whose point on each frame is the pivot there; counted from the downward
// vertical or from +x of the user's axes.
struct AngleSetting {
    std::optional<FramePoint> pivotPixel;
    std::string pivotObject; // the object's name, when no pivot pixel is given
    analysis::AngleFrom from = analysis::AngleFrom::downwardVertical;

    bool operator==(const AngleSetting&) const = default;
};

// One object's angle about the pivot (analysis::angleAbout on its points as the table puts them:
// through the lens, the plane or the scale), unwrapped through full turns, and its angular velocity
// and acceleration with the table's derivative options; `problem` says why there are no derivatives
// when there are none. A moving pivot's point is its row of the same frame of the same clip; a
// frame on which it has none gives no angle.
struct ObjectAngles {
    analysis::PointSeries theta;
    analysis::DerivativeSeries omega, alpha;
    std::string problem;
};

// The angles of every object of `kinematics` (objectKinematics of `objects`), in their order; the
// pivot object's own angles are all missing. Throws ObjectError for a pivot object that is not
// among the objects.
std::vector<ObjectAngles> objectAngles(const std::vector<ObjectTable>& objects,
                                       const std::vector<ObjectKinematics>& kinematics,
                                       const Calibration& calibration, const AngleSetting& setting,
                                       const analysis::DerivativeOptions& options);

// "about (320, 40) px, from the downward vertical", "about B, from +x".
std::string angleSettingText(const AngleSetting& setting);

// The angle columns after exportObjects' own fields, on each of its lines (`text`, lines ending
// CR LF, fields separated by `separator`):
//   "theta (rad)", "u(theta) (rad)", "theta (deg)", "omega (rad/s)", "u(omega) (rad/s)",
//   "alpha (rad/s^2)", "u(alpha) (rad/s^2)"
// each field empty where the frame has no angle (no point, the point on the pivot, a moving pivot
// without a point there) or no derivative; the derived objects' lines have them all empty.
std::string withAngleColumns(const std::string& text, const std::vector<ObjectAngles>& angles,
                             char separator);

} // namespace kinetrace
