#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace kinetrace::analysis {

// Raised when an analysis cannot give a number for its input (too few points, all times equal, a
// range past the end...); the message says what is wrong. No junk number is ever returned instead.
class AnalysisError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A value and its standard uncertainty, in the same unit. sigma is NaN where it is not known.
struct Measured {
    double value = 0;
    double sigma = 0;
};

// One coordinate of a tracked object frame by frame: the time of each frame on the clip's own
// clock (uneven steps allowed) and the measured value, or nothing where the frame has no point
// (not marked, the object lost, a flagged jump). A missing point is skipped by every analysis; it
// is never read as 0.
struct PointSeries {
    std::string quantity = "y"; // what is measured: "x" or "y" (y upwards)
    std::string unit = "m";     // the unit of every value and sigma: "m" or "px"
    std::vector<double> timeSeconds;
    std::vector<std::optional<Measured>> points; // one per time
    // The relative standard uncertainty of the scale (metres per pixel) the values were converted
    // with; 0 for values in pixels. It applies to every value at once (fully correlated).
    double scaleRelativeSigma = 0;
};

} // namespace kinetrace::analysis
