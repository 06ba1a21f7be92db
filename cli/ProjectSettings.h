#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "cli/TrackOptions.h"
#include "export/FormulaColumns.h"
#include "measure/Calibration.h"
#include "measure/ClipRange.h"
#include "measure/ColourScan.h"
#include "measure/MeasuredObject.h"
#include "optics/Lens.h"
#include "optics/Plane.h"

#include <vector>

namespace kinetrace {

// The set-up of a measurement that a batch takes from the window's project file (`--project`): the
// window writes the file with Qt; the command, which links no Qt, reads these fields of it with a
// JSON library of its own. What the window would refuse in them is refused here too.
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
};
using ProjectObject = ProjectSettings::Object;

// Throws UsageError naming the file for a file that cannot be read, is not a project of a format
// this program reads, or holds a field of the wrong type or an impossible value (a clip range is
// checked on its own terms here, against each clip when it is tracked).
ProjectSettings readProjectSettings(const std::string& path);

} // namespace kinetrace
