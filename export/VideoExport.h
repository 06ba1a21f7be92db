#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "export/ObjectSeries.h"
#include "export/Overlay.h"
#include "measure/Calibration.h"
#include "measure/ClipRange.h"
#include "media/ClipEncoder.h"
#include "media/ClipReader.h"

namespace kinetrace {

// The overlay of a measurement: each object's marks in its colour (the precise centre of each row
// with a point, a lost row none), the origin of the first table and the axes.
Overlay overlayOf(const std::vector<ObjectTable>& objects, const Axes& axes);

// Adds to `overlay` the velocity and (or) acceleration arrows at each row of every object that has
// the derivative, with one key a quantity for the whole clip, as strobeLayout lays them out at
// every row (an arrow's length the quantity times its key's pixels per unit, the longest 80 px):
// the arrows of objects[i] (objectKinematics of overlayOf's tables, in their order) go to
// overlay.objects[i]. `origin` is the origin's frame pixel.
void addArrows(Overlay& overlay, const std::vector<ObjectKinematics>& objects, const Calibration& calibration,
               FramePoint origin, bool velocity, bool acceleration);

// The scale's bar over the picture: its two ends and its length ("0.2 m").
OverlayScale overlayScaleOf(const Scale& scale);

// A model of an object's motion over the picture, in `colour`: `position` gives the model's point
// (on the user's axes from the origin, as tablePoints' points) at a time of the measurement's
// clock. Its path runs through 201 moments from the first of `frameTimes` (a frame and its time, in
// frame order) to the last, and each of those frames gets a marker where the model puts the object
// at its time; points beyond a plane's horizon are left out.
OverlayModel overlayModelOf(const std::function<std::pair<double, double>(double)>& position,
                            const std::vector<std::pair<int, double>>& frameTimes,
                            const Calibration& calibration, FramePoint origin, std::uint32_t colour);

// Called after each picture written with how many are written and how many there are; returning
// false cancels the export.
using VideoProgress = std::function<bool(int written, int total)>;

struct VideoSettings {
    EncodeSettings encode;
    // The measurement's time scale (clip rate / recorded rate, as the rows' clocks have it), for the
    // time stamp: a slow-motion clip shows the time of the motion filmed.
    double timeScale = 1;
};

// Writes the frames of `range` (every step-th from its first to its last) of the reader's clip to
// `path` (MP4, H.264) with the overlay drawn on each: frame n at its own time, reader.frameTime(n)
// less the first's (times the slow-down), its time stamp (frameTime(n) - frameTime(first)) times
// timeScale. Throws ClipEncodeError for a clip that cannot be written or an export cancelled
// (nothing written then, an existing file of that name as it was), ClipError for a clip that
// cannot be read, ClipRangeError for a range that does not fit the clip. Returns the pictures
// written.
int saveVideo(ClipReader& reader, const Overlay& overlay, const ClipRange& range, const std::string& path,
              const VideoSettings& settings = {}, const VideoProgress& progress = {});

} // namespace kinetrace
