#include "cli/TrackObject.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cli/FrameQueue.h"
#include "measure/PointQuality.h"
#include "track/TrackedRow.h"

namespace kinetrace {

namespace {

// The decoded pictures a backward stretch may hold at once, about 256 MB of them (4:2:0 pictures of
// the clip's size; a 1080p clip's keyframe interval of 250 frames is read in stretches of 80).
int stretchPictures(const ClipReader& reader) {
    const std::int64_t bytes = std::int64_t(reader.width()) * reader.height() * 3 / 2;
    return int(
        std::clamp<std::int64_t>((std::int64_t(256) << 20) / std::max<std::int64_t>(1, bytes), 4, 120));
}

// The frames of the run: those the clip range takes, and the object's frame it starts from.
struct RunFrames {
    int first = 0;
    int last = -1; // the last frame taken, itself taken
    int step = 1;
    int start = 0; // the object's frame, taken or not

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
        throw ObjectError("the object's frame " + std::to_string(object.frame) +
                          " is past the clip's end: its frames are 0 to " + std::to_string(length - 1) +
                          " (" + std::to_string(length) + " frames).");
    }
    if (object.frame < frames.first || object.frame > range.lastFrame(length)) {
        throw ObjectError("the object's frame " + std::to_string(object.frame) +
                          " is outside the clip range, frames " + std::to_string(frames.first) + " to " +
                          std::to_string(range.lastFrame(length)) + ".");
    }
    const int width = reader.width(), height = reader.height();
    const std::string frame = "the frame of " + sizeText(width, height);
    const std::string centre = pixelsText(object.x) + "," + pixelsText(object.y);
    if (object.x > width - 1 || object.y > height - 1) {
        throw ObjectError("the object's centre " + centre + " lies outside " + frame + " (x 0 to " +
                          std::to_string(width - 1) + ", y 0 to " + std::to_string(height - 1) + ").");
    }
    if (object.boxWidth == 0)
        return; // the default box is chosen inside the frame
    const std::string box = "the box of " + sizeText(object.boxWidth, object.boxHeight);
    if (object.boxWidth > width || object.boxHeight > height)
        throw ObjectError(box + " is larger than " + frame + ".");
    const track::Box b = boxAround(object);
    if (b.left < 0 || b.top < 0 || b.left + b.width > width || b.top + b.height > height) {
        throw ObjectError(box + " around " + centre + " reaches outside " + frame + ": it spans x " +
                          std::to_string(b.left) + " to " + std::to_string(b.left + b.width - 1) + ", y " +
                          std::to_string(b.top) + " to " + std::to_string(b.top + b.height - 1) + ".");
    }
}

// The decoding side: the object's frame, then the frames after it in one pass, then those before
// it from the last to the first, a stretch at a time: from the keyframe at or before the stretch's
// last frame, decoded forward, the stretch's taken frames kept and handed over in reverse. The
// consumer gets the taken frames in exactly that order.
void decodeInTrackingOrder(ClipReader& reader, const RunFrames& frames, int stretch, FrameQueue& queue) {
    DecodedPicture passedOver;
    const auto handOver = [&](int n) {
        DecodedPicture* slot = queue.emptySlot();
        if (!slot)
            return false;
        reader.decodeFrame(n, *slot);
        queue.push(slot);
        return true;
    };
    if (!handOver(frames.start))
        return;
    for (int n = frames.start + 1; n <= frames.last; ++n) {
        if (!frames.taken(n)) {
            reader.decodeFrame(n, passedOver);
        } else if (!handOver(n)) {
            return;
        }
    }
    std::vector<DecodedPicture*> kept;
    for (int last = frames.takenBefore(frames.start); last >= frames.first;) {
        int keyframe = last;
        while (keyframe > 0 && reader.decodeDistance(keyframe) != 1)
            --keyframe;
        // The stretch's taken frames: from the last down, as many as may be held, none before the
        // keyframe (those are read from an earlier one).
        const int lowest = std::max(keyframe, frames.first);
        int from = last;
        while (from - frames.step >= lowest && (last - from) / frames.step + 1 < stretch)
            from -= frames.step;
        kept.clear();
        for (int n = keyframe; n <= last; ++n) {
            if (n < from || !frames.taken(n)) {
                reader.decodeFrame(n, passedOver);
                continue;
            }
            DecodedPicture* slot = queue.emptySlot();
            if (!slot)
                return;
            reader.decodeFrame(n, *slot);
            kept.push_back(slot);
        }
        for (auto slot = kept.rbegin(); slot != kept.rend(); ++slot)
            queue.push(*slot);
        last = from - frames.step;
    }
}

} // namespace

void trackObject(ClipReader& reader, const ObjectStart& object, const track::Settings& settings,
                 double timeScale, MeasureTable& table, const TrackProgress& progress,
                 const ClipRange& range) {
    const int length = reader.length();
    checkRangeFits(range, length);
    const int lastWanted = range.lastFrame(length);
    RunFrames frames{range.first, range.first + (lastWanted - range.first) / range.step * range.step,
                     range.step, object.frame};
    checkObject(object, reader, frames, range);
    reader.limitCache(0); // each frame is decoded once, save the backward stretches' own keyframes

    const int stretch = stretchPictures(reader);
    const int taken = frames.count();
    std::vector<track::Point> points(std::size_t(std::max(0, taken)));
    const std::unique_ptr<track::Tracker> forward = track::makeTracker(settings);
    const std::unique_ptr<track::Tracker> backward = track::makeTracker(settings);
    {
        // Room for a stretch held by the decoding side while the one before is tracked.
        FrameQueue queue(std::size_t(2 * stretch + 2));
        const DecodingThread decoding(queue, [&] { decodeInTrackingOrder(reader, frames, stretch, queue); });
        RgbFrame frame;
        const auto nextPicture = [&](int n) {
            DecodedPicture* picture = queue.next();
            if (!picture)
                throw ClipError("'" + reader.path() + "': frame " + std::to_string(n) + " was not decoded");
            picture->convertInto(frame);
            queue.recycle(picture);
            return track::pictureOf(frame);
        };
        int done = 0;
        const auto tracked = [&](int n, const track::Point& point) {
            points[frames.row(n)] = point;
            if (progress && ++done % 16 == 0)
                progress(done, taken);
        };

        const track::Picture first = nextPicture(frames.start);
        const track::Box box =
            object.boxWidth > 0 ? boxAround(object) : track::defaultBox(first, object.x, object.y);
        try {
            forward->init(first, box, frames.start);
            backward->init(first, box, frames.start);
        } catch (const track::TrackError& e) {
            throw ObjectError(e.what());
        }
        // The object's own frame by a tracker of its own: a second point on the frame a tracker
        // started on would tell its prediction the object stands still.
        if (frames.taken(frames.start)) {
            const std::unique_ptr<track::Tracker> atStart = track::makeTracker(settings);
            atStart->init(first, box, frames.start);
            tracked(frames.start, atStart->update(first, frames.start));
        }
        for (int n = frames.start + 1; n <= frames.last; ++n)
            if (frames.taken(n))
                tracked(n, forward->update(nextPicture(n), n));
        for (int n = frames.takenBefore(frames.start); n >= frames.first; n -= frames.step)
            tracked(n, backward->update(nextPicture(n), n));
        if (progress)
            progress(done, taken);
    }

    const double frameSeconds = 1 / reader.nominalFrameRate();
    for (int n = frames.first; n <= frames.last; n += frames.step) {
        const track::Point& point = points[frames.row(n)];
        RowClock clock{reader.frameTime(n), timeScale, 0, frameSeconds, n};
        track::takeTrackedPoint(clock, point, settings.method);
        const bool lost = clock.quality.flag == PointFlag::lost;
        table.AppendPoint(lost ? 0 : track::rowPixel(point.x), lost ? 0 : track::rowPixel(point.y), clock);
    }
}

} // namespace kinetrace
