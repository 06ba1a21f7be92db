#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kinetrace {

class ClipReader;

// What a clip says of itself and what the check of its clock found, for "Clip information..." and
// `kinetrace-track --info`.
struct ClipInformation {
    std::string file; // the file's name, without its folder
    std::string codec;
    int width = 0;
    int height = 0;
    int rotationDegrees = 0; // how far the stored pictures are turned clockwise to show them upright
    int frames = 0;
    int keyframes = 0;
    std::int64_t declaredFrames = 0; // 0 where the header declares none
    double nominalRate = 0;          // frames/s, as the header states it
    double meanRate = 0;             // frames/s, from the time stamps
    // Each finding of the check in plain words, one sentence each; empty when the clock can be
    // trusted as it is.
    std::vector<std::string> findings;
};

// The check's thresholds. The steps between frames vary when the longest step is more than
// variableRateRatio times the median step; a step of at least gapRatio median steps is a gap, where
// the camera dropped frames.
inline constexpr double variableRateRatio = 1.5;
inline constexpr double gapRatio = 2.0;

// Reads the clip's description from the reader and checks its clock: repeat slots (frames that
// show the picture before them again), a variable rate, gaps, and a header frame count that differs
// from the frames found. Uses only the reader's index: nothing is decoded.
ClipInformation checkClock(const ClipReader& reader);

// The information as lines of text a user reads, every number with its unit; the findings last,
// or a line saying there is none.
std::string informationText(const ClipInformation& info);

} // namespace kinetrace
