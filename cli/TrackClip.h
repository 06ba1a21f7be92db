#pragma once

#include <cstdint>
#include <functional>

#include "measure/ClipRange.h"
#include "measure/ColourScan.h"
#include "measure/MeasureTable.h"
#include "media/ClipReader.h"

namespace kinetrace {

// Called now and then with the number of frames done and the number to do.
using TrackProgress = std::function<void(int done, int length)>;

// What each frame's scan reads: the panel's 340 x 280 with the frame at its top-left corner, or
// every pixel of the frame (the window's "Whole frame" view).
enum class ScanArea { panel, wholeFrame };

// The automatic run in Plots mode over the clip range `range` (the whole clip by default), without
// a window: every frame it takes in turn, shown at its own size at the top-left of the panel, is
// scanned with the thresholds and the centre of the selected pixels (0 / 0 when none) is appended
// to the table with the frame's time on the clip's clock, scaled by `timeScale` (clip rate /
// recorded rate; 1 for a clip at its own rate). The thresholds are converted before the first
// frame. The frames are read in order from the keyframe before the range's first frame to its last
// taken frame, so the clip is decoded once, without seeking; the frames between the taken ones are
// decoded only, and of the taken ones only the part the panel shows is converted (the whole frame
// with ScanArea::wholeFrame). A range that does not fit the clip throws ClipRangeError before
// anything is read.
// The frames are read in `segments` parts at once (0: as many as segmentsFor chooses for `cores`),
// each by a reader of its own on threads of its own; the rows are the same whatever the number of
// segments. `cores` is the share of the machine this clip may use (0: every core), so that clips
// tracked side by side do not each take the whole machine. A clip read in several segments has
// `reader` decode on one thread from then on (it reads the first segment). `progress` counts the
// frames taken.
// Errors of the reader and of the scan pass through; the table then holds the rows of the segments
// before the one that failed. Each row's clock carries its frame, the count of selected pixels and
// the point's quality (the precise centre, its sigma and bounding box, flagged lost or jump as in
// the window).
void trackClip(ClipReader& reader, const ThresholdTexts& thresholds, ScanArea area, double timeScale,
               MeasureTable& table, const TrackProgress& progress, int segments = 0, int cores = 0,
               const ClipRange& range = {});

// Throws ClipRangeError ("the clip range does not fit: ...") for a range that does not fit a clip of
// `length` frames.
void checkRangeFits(const ClipRange& range, int length);

// The cores this process may run on: those of its CPU affinity (a Slurm task's share, taskset's),
// else every core of the machine.
int availableCores();

// How many segments `length` frames of a clip (those its clip range spans) of `pixels` pixels each
// are read in: `requested` when
// above 0, otherwise one a core of `cores` (0: availableCores()) for a clip with enough
// work that opening it again pays (the decoding of 150 frames of 340 x 280 a segment at least;
// pictures no larger than that, or of a size not given, count as 340 x 280). trackClip reads an
// automatically split clip in fewer segments where too few keyframes would have a segment decode
// many pictures before its first frame.
int segmentsFor(int length, int requested, int cores = 0, std::int64_t pixels = 0);

} // namespace kinetrace
