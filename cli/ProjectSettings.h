#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "cli/TrackOptions.h"
#include "export/AngleSeries.h"
#include "export/FormulaColumns.h"
#include "measure/Calibration.h"
#include "measure/ClipRange.h"
#include "measure/ColourScan.h"
#include "measure/MeasuredObject.h"
#include "optics/Lens.h"
#include "optics/Plane.h"
#include "project/Project.h"

#include <vector>

namespace kinetrace {

// The set-up of a measurement that a batch takes from the window's project file (`--project`), read
// by the window's own reader (project/): what the window refuses is refused here too, and every
// field the window writes is read.
struct ProjectSettings {
    ThresholdTexts thresholds;
    std::optional<std::int32_t> originX; // with originY; none while the project has no origin
    std::optional<std::int32_t> originY;
    std::optional<double> recordedRate;
    bool wholeFrame = false;
    Axes axes;
    std::optional<Scale> scale;
    ClipRange range; // the whole clip for a project without one
    // The measured objects, in their order, each with where it is followed from: the frame, precise
    // centre and box of its first row that has a point (none for an object without one; no size,
    // the default box, where the row has no box). A version 1 project: one object, "A", followed
    // from nowhere (its batch stays the colour scan, as it always was).
    struct Object {
        MeasuredObject object;
        std::optional<ObjectStart> start;
    };
    std::vector<Object> objects;
    std::vector<DerivedObject> derived;
    // The plane of the motion and the lens of a version 3 project; none in an older one.
    std::optional<Plane> plane;
    std::optional<LensProfile> lens;
    // The formula columns and their constants of a version 4 project, as the window has them.
    std::vector<FormulaColumn> columns;
    std::vector<analysis::NamedValue> constants;
    // What the angles are taken about (version 3): --angle-about's default where it is a pivot pixel
    // counted from the downward vertical, which is what --angle-about gives.
    std::optional<AngleSetting> angle;
    // The user's model drawn over the picture (version 4): read and kept; a batch draws none.
    std::optional<Project::Model> model;
};
using ProjectObject = ProjectSettings::Object;

// Throws UsageError naming the file for a file that cannot be read, or that the window's reader
// refuses (its reason after the file's name), or whose plane, lens or first marked point a batch
// cannot use. A clip range is checked against the project's clip here, and against each clip when
// it is tracked.
ProjectSettings readProjectSettings(const std::string& path);

} // namespace kinetrace
