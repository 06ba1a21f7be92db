#pragma once

#include "analysis/Kinematics.h"
#include "export/ObjectSeries.h"
#include "measure/Calibration.h"

#include <string>
#include <vector>

namespace kinetrace {

// --angle-about's columns of the CSV, after exportObjects' own: each object's angle about the pivot
// (given in frame pixels, put on the user's axes as the points are) from the downward vertical,
// unwrapped through full turns (analysis::angleAbout), and its angular velocity and acceleration
// with the same derivative options as the table's:
//   "theta (rad)", "u(theta) (rad)", "theta (deg)", "omega (rad/s)", "u(omega) (rad/s)",
//   "alpha (rad/s^2)", "u(alpha) (rad/s^2)"
// each field empty where the frame has no angle (no point, or the point on the pivot) or no
// derivative; the derived objects' lines have them all empty. `csv` is exportObjects' text for
// these objects with ',' between fields.
std::string withAngleColumns(const std::string& csv, const std::vector<ObjectTable>& objects,
                             const Calibration& calibration, FramePoint pivot,
                             const analysis::DerivativeOptions& options);

} // namespace kinetrace
