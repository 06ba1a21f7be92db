#pragma once

#include <functional>

#include "measure/ColourScan.h"
#include "measure/MeasureTable.h"
#include "media/ClipReader.h"

namespace kinetrace {

// Called after each frame with the number of frames done and the clip's length.
using TrackProgress = std::function<void(int done, int length)>;

// What each frame's scan reads: the panel's 340 x 280 with the frame at its top-left corner, or
// every pixel of the frame (the window's "Whole frame" view).
enum class ScanArea { panel, wholeFrame };

// The automatic run in Plots mode from frame 0, without a window: every frame in turn, shown at
// its own size at the top-left of the panel, is scanned with the thresholds and the centre of the
// selected pixels (0 / 0 when none) is appended to the table with the frame's time on the clip's
// clock, scaled by `timeScale` (clip rate / recorded rate; 1 for a clip at its own rate). The
// thresholds are converted before
// the first frame. The frames are read in order, so the clip is decoded once, without seeking;
// only the part the panel shows is converted (the whole frame with ScanArea::wholeFrame).
// Errors of the reader and of the scan pass through; the table then holds the rows made so far.
// `scans`, where given, receives every frame's scan: its count of selected pixels and their sums.
void trackClip(ClipReader& reader, const ThresholdTexts& thresholds, ScanArea area, double timeScale,
               MeasureTable& table, const TrackProgress& progress, std::vector<ScanResult>* scans = nullptr);

} // namespace kinetrace
