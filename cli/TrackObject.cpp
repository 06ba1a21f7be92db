#include "cli/TrackObject.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "cli/FrameQueue.h"
#include "measure/MeasuredObject.h"
#include "measure/PointQuality.h"
#include "track/TrackedRow.h"

namespace kinetrace {

namespace {

// The decoded pictures a backward stretch may hold at once: about 512 MB of them (4:2:0 pictures of
// the clip's size), 160 at most, so that a keyframe interval of up to 160 frames (of 1080p, or
// smaller pictures) is decoded once; a longer one is read in stretches of that many, each decoded
// from the interval's keyframe.
int stretchPictures(const ClipReader& reader) {
    const std::int64_t bytes = std::int64_t(reader.width()) * reader.height() * 3 / 2;
    return int(
        std::clamp<std::int64_t>((std::int64_t(512) << 20) / std::max<std::int64_t>(1, bytes), 4, 160));
}

// The frames of the run: those the clip range takes, and the objects' frames they start from.
struct RunFrames {
    int first = 0;
    int last = -1; // the last frame taken, itself taken
    int step = 1;
    std::vector<int> starts; // each object's frame, taken or not

    int earliest() const { return *std::min_element(starts.begin(), starts.end()); }
    int latest() const { return *std::max_element(starts.begin(), starts.end()); }
    bool isStart(int n) const { return std::find(starts.begin(), starts.end(), n) != starts.end(); }
    bool taken(int n) const { return n >= first && n <= last && (n - first) % step == 0; }
    std::size_t row(int n) const { return std::size_t((n - first) / step); }
    int count() const { return last < first ? 0 : (last - first) / step + 1; }
    // The last taken frame before n (below `first` for none).
    int takenBefore(int n) const { return n <= first ? first - 1 : first + (n - 1 - first) / step * step; }
};

std::string pixelsText(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

std::string sizeText(int width, int height) {
    return std::to_string(width) + " x " + std::to_string(height) + " pixels";
}

// The box around the object's centre: W x H with the centre at its middle, the nearest pixels.
track::Box boxAround(const ObjectStart& object) {
    const int left = int(std::floor(object.x - (object.boxWidth - 1) / 2.0 + 0.5));
    const int top = int(std::floor(object.y - (object.boxHeight - 1) / 2.0 + 0.5));
    return {left, top, object.boxWidth, object.boxHeight};
}

// What can be said of the object against the clip before a frame is decoded.
void checkObject(const ObjectStart& object, const ClipReader& reader, const RunFrames& frames,
                 const ClipRange& range) {
    const int length = reader.length();
    if (object.frame >= length) {
        throw ObjectStartError("the object's frame " + std::to_string(object.frame) +
                               " is past the clip's end: its frames are 0 to " + std::to_string(length - 1) +
                               " (" + std::to_string(length) + " frames).");
    }
    if (object.frame < frames.first || object.frame > range.lastFrame(length)) {
        throw ObjectStartError("the object's frame " + std::to_string(object.frame) +
                               " is outside the clip range, frames " + std::to_string(frames.first) + " to " +
                               std::to_string(range.lastFrame(length)) + ".");
    }
    const int width = reader.width(), height = reader.height();
    const std::string frame = "the frame of " + sizeText(width, height);
    const std::string centre = pixelsText(object.x) + "," + pixelsText(object.y);
    if (object.x > width - 1 || object.y > height - 1) {
        throw ObjectStartError("the object's centre " + centre + " lies outside " + frame + " (x 0 to " +
                               std::to_string(width - 1) + ", y 0 to " + std::to_string(height - 1) + ").");
    }
    if (object.boxWidth == 0)
        return; // the default box is chosen inside the frame
    const std::string box = "the box of " + sizeText(object.boxWidth, object.boxHeight);
    if (object.boxWidth > width || object.boxHeight > height)
        throw ObjectStartError(box + " is larger than " + frame + ".");
    // A box reaching beyond the frame's edge is clipped to it (boxClippedNote says so); one with too
    // little inside to match is refused.
    const track::Box b = boxAround(object);
    if (!track::enoughInside(b, track::insideFrame(b, width, height))) {
        throw ObjectStartError(box + " around " + centre + " lies mostly outside " + frame + ": it spans x " +
                               std::to_string(b.left) + " to " + std::to_string(b.left + b.width - 1) +
                               ", y " + std::to_string(b.top) + " to " +
                               std::to_string(b.top + b.height - 1) + ", too little inside to match.");
    }
}

} // namespace

std::string boxClippedNote(const ObjectStart& object, int width, int height) {
    if (object.boxWidth == 0 || object.boxWidth > width || object.boxHeight > height)
        return {};
    const track::Box b = boxAround(object);
    const track::Box inside = track::insideFrame(b, width, height);
    if ((inside.width == b.width && inside.height == b.height) || !track::enoughInside(b, inside))
        return {};
    return "the box of " + sizeText(object.boxWidth, object.boxHeight) + " around " + pixelsText(object.x) +
           "," + pixelsText(object.y) + " reaches beyond the frame's edge; it is clipped to x " +
           std::to_string(inside.left) + " to " + std::to_string(inside.left + inside.width - 1) + ", y " +
           std::to_string(inside.top) + " to " + std::to_string(inside.top + inside.height - 1) +
           ", and the object's point stays its centre.";
}

namespace {

// One pass of the decoder: frames `from` to `to` decoded in order, `from` a keyframe (or the
// frame after the pass before), and the frames it hands over, in the order the tracking takes them.
struct Pass {
    int from = 0;
    int to = -1;
    std::vector<int> handed; // in the order they are handed over
    bool reverse = false;    // handed over last first, once the pass is decoded
};

// The frame at or before n that decoding can start from without a picture before it.
int keyframeAtOrBefore(const ClipReader& reader, int n) {
    while (n > 0 && reader.decodeDistance(n) != 1)
        --n;
    return n;
}

// The taken frames of `last` and down to `lowest` or to as many as `room`, last first.
std::vector<int> stretchDown(const RunFrames& frames, int last, int lowest, int room) {
    std::vector<int> handed;
    for (int n = last; n >= lowest && n >= frames.first && int(handed.size()) < room; n -= frames.step)
        handed.push_back(n);
    return handed;
}

// The passes of a run, so that every frame is decoded once for all the objects that take it going
// one way, and once where the pictures a backward stretch may hold allow. With every object on one
// frame: first from the keyframe before it up to it, which is handed over first (the trackers
// start on it) and then the frames before it, last first; then on from that frame to the range's
// end in one pass. With objects on several frames: from the keyframe before the earliest one on
// to the range's end (or the latest object's frame) in one pass, each object's trackers starting
// on its frame as it comes. Then the frames further back than the latest object's frame (or than
// the first pass's) a stretch at a time (a keyframe interval, or `stretch` pictures of a longer
// one), each decoded from its keyframe and handed over last first. Each tracker gets its frames in
// its own order, going away from its object's frame: a forward pass serves the forward trackers
// of the objects before the frame, a reversed one the backward trackers of those after it.
std::vector<Pass> runPasses(const ClipReader& reader, const RunFrames& frames, int stretch) {
    std::vector<Pass> passes;
    const int earliest = frames.earliest(), latest = frames.latest();
    int last = frames.takenBefore(latest); // the last frame the backward stretches take
    if (earliest == latest) {
        const int startKey = keyframeAtOrBefore(reader, earliest);
        Pass start{startKey, earliest, {earliest}, true};
        for (int n : stretchDown(frames, frames.takenBefore(earliest), startKey, stretch - 1))
            start.handed.push_back(n);
        passes.push_back(start);
        if (start.handed.size() > 1)
            last = frames.takenBefore(start.handed.back());
        if (frames.last > earliest) {
            Pass on{earliest + 1, frames.last, {}, false};
            for (int n = earliest + 1; n <= frames.last; ++n)
                if (frames.taken(n))
                    on.handed.push_back(n);
            passes.push_back(on);
        }
    } else {
        Pass on{keyframeAtOrBefore(reader, earliest), std::max(frames.last, latest), {}, false};
        for (int n = earliest; n <= on.to; ++n)
            if (frames.taken(n) || frames.isStart(n))
                on.handed.push_back(n);
        passes.push_back(on);
    }
    while (last >= frames.first) {
        const int key = keyframeAtOrBefore(reader, last);
        Pass back{key, last, stretchDown(frames, last, key, stretch), true};
        last = frames.takenBefore(back.handed.back());
        passes.push_back(std::move(back));
    }
    return passes;
}

// The decoding side of the passes. A forward pass hands each handed frame over as it is decoded.
// A reversed one holds its handed frames decoded and hands them over last first once the pass is
// decoded; the frames between are decoded only.
//
// Handed over decoded (a DecodedPicture: the template reads its luma and the colour method
// converts the part it searches, so that decoding alone is left on this side), a reversed pass
// decodes its frames straight into the queue's pictures, up to two stretches of them: the next
// pass is decoded while the tracking side takes the one before. Handed over in RGB (the threshold
// method, which scans the whole picture: on a large one the more work of the two sides), each
// frame is converted here as it is handed over.
template <typename Slot>
void decodePasses(ClipReader& reader, const std::vector<Pass>& passes, PictureQueue<Slot>& queue,
                  int stretch) {
    constexpr bool decodedSlots = std::is_same_v<Slot, DecodedPicture>;
    DecodedPicture decoded;
    std::vector<DecodedPicture> held;
    std::vector<Slot*> heldSlots;
    const auto handOver = [&](DecodedPicture& picture) {
        Slot* slot = queue.emptySlot();
        if (!slot)
            return false;
        if constexpr (decodedSlots)
            std::swap(picture, *slot);
        else
            picture.convertInto(*slot);
        queue.push(slot);
        return true;
    };
    for (const Pass& pass : passes) {
        // The handed frames in the order they are decoded.
        std::vector<int> wanted = pass.handed;
        if (pass.reverse)
            std::reverse(wanted.begin(), wanted.end());
        if (pass.reverse && !decodedSlots)
            held.resize(std::max(held.size(), wanted.size()));
        std::size_t next = 0;
        heldSlots.clear();
        for (int n = pass.from; n <= pass.to; ++n) {
            if (next == wanted.size() || wanted[next] != n) {
                reader.decodeFrame(n, decoded);
            } else if (pass.reverse) {
                ++next;
                if constexpr (decodedSlots) {
                    Slot* slot = queue.emptySlot(2 * std::size_t(stretch) + PictureQueue<Slot>::kDepth);
                    if (!slot)
                        return;
                    reader.decodeFrame(n, *slot);
                    heldSlots.push_back(slot);
                } else {
                    reader.decodeFrame(n, held[next - 1]);
                }
            } else {
                ++next;
                reader.decodeFrame(n, decoded);
                if (!handOver(decoded))
                    return;
            }
        }
        if (!pass.reverse)
            continue;
        if constexpr (decodedSlots) {
            for (std::size_t k = heldSlots.size(); k-- > 0;)
                queue.push(heldSlots[k]);
        } else {
            for (std::size_t k = wanted.size(); k-- > 0;)
                if (!handOver(held[k]))
                    return;
        }
    }
}

// What each object is called in a message: by its name when there are several.
std::string objectNamed(const std::vector<ObjectStart>& objects, std::size_t i) {
    if (objects.size() < 2)
        return "";
    return "object " + (objects[i].name.empty() ? defaultObjectName(int(i)) : objects[i].name) + ": ";
}

// One object's trackers: each going away from its frame.
struct Followed {
    std::unique_ptr<track::Tracker> forward, backward;
    bool started = false;
};

// The run's points, one a taken frame and object: the passes decoded on a thread of their own, each
// frame handed over as a Slot (DecodedPicture or RgbFrame) once and tracked on this one for every
// object that takes it.
template <typename Slot>
void trackPasses(ClipReader& reader, const std::vector<ObjectStart>& objects, const track::Settings& settings,
                 const RunFrames& frames, const TrackProgress& progress,
                 std::vector<std::vector<track::Point>>& points) {
    const int taken = frames.count() * int(objects.size());
    std::vector<Followed> followed(objects.size());
    PictureQueue<Slot> queue;
    const int stretch = stretchPictures(reader);
    const std::vector<Pass> passes = runPasses(reader, frames, stretch);
    const DecodingThread decoding(queue, [&] { decodePasses(reader, passes, queue, stretch); });
    if constexpr (std::is_same_v<Slot, DecodedPicture>) {
        // The most pictures held at once: a backward stretch being tracked while the next pass is
        // decoded (held too, where it goes backward), and the queue's; readied here while this side
        // waits for its first picture.
        std::size_t held = 0;
        for (std::size_t k = 0; k < passes.size(); ++k)
            if (passes[k].reverse) {
                const bool nextHeld = k + 1 < passes.size() && passes[k + 1].reverse;
                held = std::max(held, passes[k].handed.size() + (nextHeld ? passes[k + 1].handed.size() : 0));
            }
        reader.reservePictures(int(held + PictureQueue<Slot>::kDepth));
    }
    const auto nextPicture = [&](int n) {
        Slot* picture = queue.next();
        if (!picture)
            throw ClipError("'" + reader.path() + "': frame " + std::to_string(n) + " was not decoded");
        return picture;
    };
    // A picture done with goes back to the queue; a decoded one lets go of the decoder's buffer
    // first, which a queue's worth of backward stretches would otherwise keep from the decoder.
    const auto recycle = [&](Slot* picture) {
        if constexpr (std::is_same_v<Slot, DecodedPicture>)
            picture->release();
        queue.recycle(picture);
    };
    int done = 0;
    const auto tracked = [&](std::size_t i, int n, const track::Point& point) {
        points[i][frames.row(n)] = point;
        if (progress && ++done % 16 == 0)
            progress(done, taken);
    };
    // Object i's trackers started on its frame's picture.
    const auto start = [&](std::size_t i, const track::Picture& picture) {
        const ObjectStart& object = objects[i];
        const int n = object.frame;
        const track::Box box =
            object.boxWidth > 0 ? boxAround(object) : track::defaultBox(picture, object.x, object.y);
        Followed& f = followed[i];
        f.forward = track::makeTracker(settings);
        f.backward = track::makeTracker(settings);
        try {
            f.forward->init(picture, box, n);
            f.backward->init(picture, box, n);
        } catch (const track::TrackError& e) {
            throw ObjectStartError(objectNamed(objects, i) + e.what());
        }
        f.started = true;
        // The object's own frame by a tracker of its own: a second point on the frame a tracker
        // started on would tell its prediction the object stands still.
        if (frames.taken(n)) {
            const std::unique_ptr<track::Tracker> atStart = track::makeTracker(settings);
            atStart->init(picture, box, n);
            tracked(i, n, atStart->update(picture, n));
        }
    };
    for (const Pass& pass : passes)
        for (int n : pass.handed) {
            Slot* slot = nextPicture(n);
            const track::Picture picture = track::pictureOf(*slot);
            for (std::size_t i = 0; i < objects.size(); ++i) {
                const int from = objects[i].frame;
                Followed& f = followed[i];
                if (n == from) {
                    if (!f.started)
                        start(i, picture);
                } else if (f.started && frames.taken(n) && n > from && !pass.reverse) {
                    tracked(i, n, f.forward->update(picture, n));
                } else if (f.started && frames.taken(n) && n < from && pass.reverse) {
                    tracked(i, n, f.backward->update(picture, n));
                }
            }
            recycle(slot);
        }
    if (progress)
        progress(done, taken);
}

} // namespace

void trackObjects(ClipReader& reader, const std::vector<ObjectStart>& objects,
                  const track::Settings& settings, double timeScale, std::vector<MeasureTable>& tables,
                  const TrackProgress& progress, const ClipRange& range) {
    const int length = reader.length();
    checkRangeFits(range, length);
    const int lastWanted = range.lastFrame(length);
    RunFrames frames{
        range.first, range.first + (lastWanted - range.first) / range.step * range.step, range.step, {}};
    for (const ObjectStart& object : objects)
        frames.starts.push_back(object.frame);
    for (std::size_t i = 0; i < objects.size(); ++i) {
        try {
            checkObject(objects[i], reader, frames, range);
        } catch (const ObjectStartError& e) {
            throw ObjectStartError(objectNamed(objects, i) + e.what());
        }
    }
    reader.limitCache(0); // each frame is decoded once, save the backward stretches' own keyframes

    std::vector<std::vector<track::Point>> points(
        objects.size(), std::vector<track::Point>(std::size_t(std::max(0, frames.count()))));
    // A turned picture has no luma plane upright, and the colour method's part of it would be
    // converted whole each frame: such clips, and the threshold method, are handed over in RGB.
    if (settings.method == track::Method::threshold || reader.rotation() != 0)
        trackPasses<RgbFrame>(reader, objects, settings, frames, progress, points);
    else
        trackPasses<DecodedPicture>(reader, objects, settings, frames, progress, points);

    const double frameSeconds = 1 / reader.nominalFrameRate();
    for (std::size_t i = 0; i < objects.size(); ++i)
        for (int n = frames.first; n <= frames.last; n += frames.step) {
            const track::Point& point = points[i][frames.row(n)];
            RowClock clock{reader.frameTime(n), timeScale, 0, frameSeconds, n};
            track::takeTrackedPoint(clock, point, settings.method);
            const bool lost = clock.quality.flag == PointFlag::lost;
            tables[i].AppendPoint(lost ? 0 : track::rowPixel(point.x), lost ? 0 : track::rowPixel(point.y),
                                  clock);
        }
}

} // namespace kinetrace
