#pragma once

// What the project file's reader and writer share: the format's name and the names it gives the
// tracker's methods.

#include "measure/PointQuality.h"

#include <string>
#include <utility>

namespace kinetrace::projectfile {

inline const std::string kFormat = "kinetrace-project";

// The tracker's methods as the file names them; a row no tracker took has no "tracked" field, so
// that a file without tracked rows is written as before.
inline constexpr std::pair<TrackedBy, const char*> trackedNames[] = {{TrackedBy::templateMatch, "template"},
                                                                     {TrackedBy::colour, "colour"},
                                                                     {TrackedBy::threshold, "threshold"}};

} // namespace kinetrace::projectfile
