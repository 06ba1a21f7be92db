#pragma once

// What a run says: its lines, formatted as printf does, and the --summary file's line of each clip.

#include <string>
#include <vector>

namespace kinetrace {

// printf into a string, for the lines a clip says.
std::string formatted(const char* format, ...) __attribute__((format(printf, 1, 2)));

// One line of --summary: what became of a clip.
struct ClipSummary {
    std::string clip;
    std::string status = "written";
    int frames = 0;
    int lost = 0;
    int jumps = 0;
    std::string findings;
    std::string fit;
    std::string parameters;
    std::string reducedChiSquared;
    bool objectRefused = false; // the --object does not fit the clip (exit status 2)
};

// The parts joined by "; ".
std::string joined(const std::vector<std::string>& parts);

// The --summary file: a header, then a CSV line a clip.
std::string summaryText(const std::vector<ClipSummary>& clips);

} // namespace kinetrace
