#include "cli/TrackClip.h"

#include "cli/FrameQueue.h"
#include "measure/ColourScan.h"
#include "measure/PointQuality.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

#include <sched.h>

namespace kinetrace {

namespace {

// The frames of a clip range a run takes: `first`, `first + step`, ... up to `last`, with the place
// of each among the clip's rows.
struct TakenFrames {
    int first = 0;
    int last = -1; // the last frame taken, itself taken
    int step = 1;

    bool taken(int n) const { return n >= first && n <= last && (n - first) % step == 0; }
    std::size_t row(int n) const { return std::size_t((n - first) / step); }
    int count() const { return last < first ? 0 : (last - first) / step + 1; }
    // The first frame taken at or after n, and the last taken before n (below `first` for none).
    int takenFrom(int n) const { return n <= first ? first : first + (n - first + step - 1) / step * step; }
    int takenBefore(int n) const { return n <= first ? first - 1 : first + (n - 1 - first) / step * step; }
};

// Frames from to to (both taken) of `reader`, every one of them decoded in order on a thread of its
// own; the taken ones converted and scanned on the calling thread, each scan put at its row's
// place in `results` and counted in `done`. The frames between the taken ones are decoded only.
void scanFrames(ClipReader& reader, int from, int to, const TakenFrames& frames, ScanArea area,
                const PanelRowScan& rowScan, std::vector<ScanResult>& results, std::atomic<int>& done,
                const std::atomic<bool>& stop, bool decodeBeside) {
    const auto scan = [&](const RgbFrame& frame) {
        return area == ScanArea::panel
                   ? rowScan.scan(frame.pixels.data(), frame.width, frame.height)
                   : rowScan.scanWholeFrame(frame.pixels.data(), frame.width, frame.height);
    };
    if (!decodeBeside) {
        // One thread does it all: with a segment a core, a second thread each would only take
        // turns with the other segments' on the same cores.
        DecodedPicture picture;
        RgbFrame frame;
        for (int n = from; n <= to && !stop; ++n) {
            reader.decodeFrame(n, picture);
            if (!frames.taken(n))
                continue;
            picture.convertInto(frame);
            results[frames.row(n)] = scan(frame);
            done.fetch_add(1, std::memory_order_relaxed);
        }
        return;
    }
    FrameQueue queue;
    const DecodingThread decoding(queue, [&] {
        DecodedPicture passedOver;
        for (int n = from; n <= to && !stop; ++n) {
            if (!frames.taken(n)) {
                reader.decodeFrame(n, passedOver);
                continue;
            }
            DecodedPicture* slot = queue.emptySlot();
            if (!slot)
                break;
            reader.decodeFrame(n, *slot);
            queue.push(slot);
        }
    });

    int n = from;
    RgbFrame frame;
    while (DecodedPicture* picture = queue.next()) {
        picture->convertInto(frame);
        queue.recycle(picture);
        results[frames.row(n)] = scan(frame);
        n += frames.step;
        done.fetch_add(1, std::memory_order_relaxed);
    }
}

void prepare(ClipReader& reader, ScanArea area) {
    if (area == ScanArea::panel)
        reader.limitConversion(panelWidth, panelHeight);
    reader.limitCache(0); // one pass forwards: nothing is shown twice
}

} // namespace

int coresOrAll(int cores) {
    return cores > 0 ? cores : availableCores();
}

int availableCores() {
    // The cores this process may run on (a Slurm task's, taskset's), not every core of the machine.
    cpu_set_t allowed;
    if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 0) {
        return CPU_COUNT(&allowed);
    }
    return int(std::max(1u, std::thread::hardware_concurrency()));
}

int segmentsFor(int length, int requested, int cores, std::int64_t pixels) {
    if (requested > 0)
        return std::clamp(requested, 1, std::max(1, length));
    // Each further segment opens the clip again and decodes from the keyframe before its first
    // frame: worth it only for a clip with some work in it, frames times pixels decoded, at least
    // that of 150 frames of the panel's size a segment. Pictures up to the panel's size count as
    // the panel's size (the decoder's work per frame does not shrink much below it).
    constexpr std::int64_t kShortestSegment = std::int64_t(150) * panelWidth * panelHeight;
    const std::int64_t work =
        std::int64_t(std::max(0, length)) * std::max<std::int64_t>(pixels, panelWidth * panelHeight);
    return int(std::clamp<std::int64_t>(work / kShortestSegment, 1, coresOrAll(cores)));
}

namespace {

// Where segment k of `count` of frames from .. to - 1 starts: frame from + k * (to - from) / count,
// or a frame near it at which decoding starts (its own keyframe), so that no segment decodes
// pictures only to reach its first frame. A start moves by an eighth of a segment at most, so the
// segments stay about equal.
std::vector<int> segmentStarts(const ClipReader& reader, int from, int to, int count) {
    const int span = to - from;
    std::vector<int> starts(std::size_t(count) + 1);
    for (int k = 0; k <= count; ++k)
        starts[std::size_t(k)] = from + int(std::int64_t(span) * k / count);
    const int reach = span / count / 8;
    for (int k = 1; k < count; ++k) {
        const int wanted = starts[std::size_t(k)];
        for (int d = 0; d <= reach; ++d) {
            if (wanted - d > starts[std::size_t(k - 1)] && reader.decodeDistance(wanted - d) == 1) {
                starts[std::size_t(k)] = wanted - d;
                break;
            }
            if (d > 0 && wanted + d < starts[std::size_t(k + 1)] && reader.decodeDistance(wanted + d) == 1) {
                starts[std::size_t(k)] = wanted + d;
                break;
            }
        }
    }
    return starts;
}

// Whether every segment after the first decodes at most half as many pictures to reach its first
// frame as it has frames: a clip with few keyframes is read faster in one pass on threaded decoding.
bool segmentsPay(const ClipReader& reader, const std::vector<int>& starts) {
    for (std::size_t k = 1; k + 1 < starts.size(); ++k)
        if (reader.decodeDistance(starts[k]) - 1 > (starts[k + 1] - starts[k]) / 2)
            return false;
    return true;
}

} // namespace

void checkRangeFits(const ClipRange& range, int length) {
    if (!range.wholeClip()) {
        try {
            checkClipRange(range, length);
        } catch (const ClipRangeError& e) {
            throw ClipRangeError("the clip range does not fit: " + e.reason() + ".");
        }
    }
}

void trackClip(ClipReader& reader, const ThresholdTexts& thresholds, ScanArea area, double timeScale,
               MeasureTable& table, const TrackProgress& progress, int segments, int cores,
               const ClipRange& range) {
    const int length = reader.length();
    checkRangeFits(range, length);
    prepare(reader, area);
    const PanelRowScan rowScan(thresholds);
    const double frameSeconds = 1 / reader.nominalFrameRate();
    const int lastWanted = range.lastFrame(length);
    const TakenFrames frames{range.first, range.first + (lastWanted - range.first) / range.step * range.step,
                             range.step};
    const int taken = frames.count();
    // The segments share the frames from the range's first to its last taken one, every one of
    // which is decoded; nothing before or after them is.
    int count = segmentsFor(frames.last - frames.first + 1, segments, cores,
                            std::int64_t(reader.width()) * reader.height());
    std::vector<int> starts = segmentStarts(reader, frames.first, frames.last + 1, count);
    while (segments <= 0 && count > 1 && !segmentsPay(reader, starts))
        starts = segmentStarts(reader, frames.first, frames.last + 1, --count);

    // Segment k is frames [starts[k], starts[k + 1]), read by a reader of its own (the first by the
    // caller's) made with the caller's index: frame-exact reading makes every frame's picture the
    // one a single pass gives, so the rows are the same whatever the segments. A segment decodes
    // from its first taken frame (from the keyframe before it) to its last, and one with no taken
    // frame decodes nothing. Each segment keeps a few pictures in flight; the rows wait as scans,
    // not as pictures.
    const auto firstOf = [&](int k) { return frames.takenFrom(starts[std::size_t(k)]); };
    const auto lastOf = [&](int k) { return frames.takenBefore(starts[std::size_t(k) + 1]); };
    std::vector<ScanResult> results(std::size_t(std::max(0, taken)));
    std::vector<char> reached(static_cast<std::size_t>(count));
    std::vector<std::exception_ptr> errors(static_cast<std::size_t>(count));
    std::atomic<int> done{0};
    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::condition_variable finished;
    int running = count;
    const bool decodeBeside = count < coresOrAll(cores);
    // Segments share the cores: each decodes on one thread of its own. The readers are made before
    // any segment decodes, as each takes the caller's index.
    std::vector<std::unique_ptr<ClipReader>> opened(static_cast<std::size_t>(count));
    if (count > 1)
        reader.setDecoderThreads(1);
    for (int k = 1; k < count; ++k)
        if (firstOf(k) <= lastOf(k))
            opened[std::size_t(k)] = reader.sameClip(1);
    std::vector<std::thread> workers;
    for (int k = 0; k < count; ++k) {
        workers.emplace_back([&, k] {
            try {
                ClipReader* segmentReader = opened[std::size_t(k)] ? opened[std::size_t(k)].get() : &reader;
                if (firstOf(k) <= lastOf(k))
                    scanFrames(*segmentReader, firstOf(k), lastOf(k), frames, area, rowScan, results, done,
                               stop, decodeBeside);
                reached[std::size_t(k)] = true;
            } catch (...) {
                errors[std::size_t(k)] = std::current_exception();
                stop = true;
            }
            std::lock_guard lock(mutex);
            --running;
            finished.notify_one();
        });
    }
    {
        std::unique_lock lock(mutex);
        while (running > 0) {
            finished.wait_for(lock, std::chrono::milliseconds(100));
            if (progress) {
                lock.unlock();
                progress(std::min(done.load(), taken), taken);
                lock.lock();
            }
        }
    }
    for (std::thread& worker : workers)
        worker.join();

    // The rows in order, those of the segments read whole before the first that is not; then the
    // error that stopped the reading (a segment cut short by another's error has none of its own).
    const auto firstError = std::find_if(errors.begin(), errors.end(), [](const auto& e) { return bool(e); });
    for (int k = 0; k < count; ++k) {
        if (!reached[std::size_t(k)] && firstError != errors.end()) {
            std::rethrow_exception(*firstError);
        }
        for (int n = firstOf(k); n <= lastOf(k); n += frames.step) {
            const ScanResult& found = results[frames.row(n)];
            RowClock clock{reader.frameTime(n), timeScale,         0, frameSeconds, n,
                           found.count,         scanQuality(found)};
            flagJump(table, n, 0, clock.quality); // in order: the rule looks at the rows before it
            table.AppendPoint(found.centreX(), found.centreY(), clock);
        }
    }
}

} // namespace kinetrace
