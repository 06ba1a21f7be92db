#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "cli/TrackClip.h"
#include "cli/TrackOptions.h"
#include "measure/ClipRange.h"
#include "measure/MeasureTable.h"
#include "media/ClipReader.h"
#include "track/Tracker.h"

namespace kinetrace {

// An --object that does not fit a clip: its frame past the clip's end or outside the clip range,
// its centre outside the frame, a box larger than the frame or with too little of it inside (less
// than 3 px either way or a quarter of it), a box the tracker cannot start on (its pixels all
// alike). The clip writes nothing, and the run ends with the exit status of a
// bad command line.
class ObjectStartError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The boxed objects' run over the clip range `range` (the whole clip by default): each object is
// started on its frame in its box (track::defaultBox around its centre when no size is given) and
// followed forward to the range's last taken frame and backward to its first, on the whole frame,
// one tracker each way; tables[i] (as many as objects) gets object i's rows. Every taken frame gives
// one row, in frame order: the cells its centre as track::rowPixel gives it, 0 / 0 for a frame
// where the object is lost; its clock the frame's time on the clip's clock scaled by `timeScale`
// and what the tracker says of the point (track::takeTrackedPoint: its quality, the method, the
// match score).
// The frames are decoded and converted on a thread of their own and tracked on the caller's (on a
// large picture the tracker has the more work of the two), each picture decoded once for every
// object that takes it going that way: forward in one pass from the keyframe before the earliest
// object's frame; backward a stretch at a time from a keyframe (the keyframe interval, or fewer
// frames of a long one) from the latest object's frame, each stretch decoded forward and tracked in
// reverse, so that no frame is sought on its own. (With every object on one frame, the frames
// before it in its keyframe interval are tracked backward from the first pass's pictures.) Throws
// ObjectStartError for a frame or box that does not fit the clip (before anything is decoded) and
// for a box the tracker refuses on the object's frame, naming the object when there are several; a
// range that does not fit the clip throws ClipRangeError; errors of the reader pass through.
// `progress` counts the frames tracked, of all objects.
// Where the object's box reaches beyond the frame's edge (of width x height pixels), what the run
// says of it: the part inside that the tracker starts on. Empty for a box inside the frame or
// none given.
std::string boxClippedNote(const ObjectStart& object, int width, int height);

void trackObjects(ClipReader& reader, const std::vector<ObjectStart>& objects,
                  const track::Settings& settings, double timeScale, std::vector<MeasureTable>& tables,
                  const TrackProgress& progress, const ClipRange& range = {});

} // namespace kinetrace
