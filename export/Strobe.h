#pragma once

#include "export/ObjectSeries.h"
#include "export/TableExport.h"

#include <cstddef>
#include <string>
#include <vector>

namespace kinetrace {

// What a stroboscopic picture of the measurement shows: every `every`-th row of each object (its
// first row with a point first), and at each its velocity and acceleration as arrows.
struct StrobeOptions {
    int every = 5;
    bool velocity = true;
    bool acceleration = false;
};

// One object at one of the picture's moments, where its row puts it in frame pixels.
struct StrobeMark {
    std::size_t object = 0;
    std::int64_t frame = -1; // of the row's clock; -1 for a row taken without one
    double seconds = 0;      // on the measurement's clock, as the export's t
    FramePoint pixel;
};

// A velocity ('v') or acceleration ('a') arrow from a mark: its tip is where the point would be
// after the key's time with that velocity (or the key's time squared with that acceleration), so
// that on a scale's picture its length in pixels is the quantity times the key's pixels per unit.
struct StrobeArrow {
    std::size_t object = 0;
    char quantity = 'v';
    FramePoint from;
    FramePoint to;
    double magnitude = 0;    // |v| or |a|, in the key's unit
    std::int64_t frame = -1; // the mark's
};

// The key of the arrows of one quantity: an arrow of `value` `unit` ("1 m/s") drawn `pixels` long
// (on the scale, or in pixels without one; through a plane, along its x at the origin).
struct StrobeKey {
    char quantity = 'v';
    double value = 0;
    std::string unit;
    std::string text; // "1 m/s"
    double pixels = 0;
    double seconds = 0; // the key's time: pixels per unit = seconds / metres per pixel (squared for a)
};

struct StrobeLayout {
    std::vector<StrobeMark> marks;
    std::vector<StrobeArrow> arrows;
    std::vector<StrobeKey> keys;
    double stepSeconds = 0; // between the picture's moments, from the first object's marks
    std::string stepText;   // "every 5th frame: 0.0417 s"
};

// The picture's marks and arrows: the key of each quantity a round value (1, 2 or 5 times a power of
// ten) near the median of its magnitudes, its time such that the longest arrow is 80 px. `origin` is
// the origin's frame pixel. Rows without a point, and arrows of rows without the derivative, are
// left out.
StrobeLayout strobeLayout(const std::vector<ObjectKinematics>& objects, const Calibration& calibration,
                          FramePoint origin, const StrobeOptions& options);

} // namespace kinetrace
