#include "cli/TrackClip.h"

#include "measure/ColourScan.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

namespace kinetrace {

namespace {

// Frames decoded on one thread, converted and scanned on the caller's: a small queue of decoded
// pictures between the two, which go round rather than being made anew for every frame.
class FrameQueue {
  public:
    // Deep enough that the two threads seldom wait for each other; a wake-up is only sent to a
    // side that waits, as wake-ups cost more than a small frame's scan.
    static constexpr std::size_t kDepth = 8;

    // Producer: a buffer to fill, or nullptr once the consumer has gone.
    DecodedPicture* emptySlot() {
        std::unique_lock lock(mutex_);
        ++producerWaits_;
        producerSide_.wait(lock, [&] { return stopped_ || !free_.empty() || buffers_.size() < kDepth; });
        --producerWaits_;
        if (stopped_)
            return nullptr;
        if (free_.empty()) {
            buffers_.emplace_back();
            return &buffers_.back();
        }
        DecodedPicture* slot = free_.front();
        free_.pop_front();
        return slot;
    }
    void push(DecodedPicture* filled) {
        std::lock_guard lock(mutex_);
        ready_.push_back(filled);
        if (consumerWaits_)
            consumerSide_.notify_one();
    }
    void finish(std::exception_ptr error) {
        std::lock_guard lock(mutex_);
        done_ = true;
        error_ = error;
        consumerSide_.notify_one();
    }

    // Consumer: the next filled buffer, or nullptr at the end (rethrowing the producer's error).
    DecodedPicture* next() {
        std::unique_lock lock(mutex_);
        ++consumerWaits_;
        consumerSide_.wait(lock, [&] { return done_ || !ready_.empty(); });
        --consumerWaits_;
        if (ready_.empty()) {
            if (error_)
                std::rethrow_exception(error_);
            return nullptr;
        }
        DecodedPicture* slot = ready_.front();
        ready_.pop_front();
        return slot;
    }
    void recycle(DecodedPicture* used) {
        std::lock_guard lock(mutex_);
        free_.push_back(used);
        if (producerWaits_)
            producerSide_.notify_one();
    }
    void stop() {
        std::lock_guard lock(mutex_);
        stopped_ = true;
        producerSide_.notify_one();
    }

  private:
    std::mutex mutex_;
    std::condition_variable producerSide_, consumerSide_;
    int producerWaits_ = 0, consumerWaits_ = 0;
    std::deque<DecodedPicture> buffers_; // stable addresses
    std::deque<DecodedPicture*> free_, ready_;
    bool done_ = false, stopped_ = false;
    std::exception_ptr error_;
};

} // namespace

void trackClip(ClipReader& reader, const ThresholdTexts& thresholds, ScanArea area, double timeScale,
               MeasureTable& table, const TrackProgress& progress, std::vector<ScanResult>* scans) {
    if (area == ScanArea::panel)
        reader.limitConversion(panelWidth, panelHeight);
    reader.limitCache(0); // one pass forwards: nothing is shown twice
    const PanelRowScan rowScan(thresholds);
    const int length = reader.length();
    const double frameSeconds = 1 / reader.nominalFrameRate();

    FrameQueue queue;
    std::thread decoding([&] {
        try {
            for (int n = 0; n < length; ++n) {
                DecodedPicture* slot = queue.emptySlot();
                if (!slot)
                    break;
                reader.decodeFrame(n, *slot);
                queue.push(slot);
            }
            queue.finish(nullptr);
        } catch (...) {
            queue.finish(std::current_exception());
        }
    });
    struct Join {
        FrameQueue& queue;
        std::thread& thread;
        ~Join() {
            queue.stop();
            thread.join();
        }
    } join{queue, decoding};

    int n = 0;
    RgbFrame frame;
    while (DecodedPicture* picture = queue.next()) {
        picture->convertInto(frame);
        queue.recycle(picture);
        const ScanResult found = area == ScanArea::panel
                                     ? rowScan.scan(frame.pixels.data(), frame.width, frame.height)
                                     : rowScan.scanWholeFrame(frame.pixels.data(), frame.width, frame.height);
        if (scans)
            scans->push_back(found);
        table.AppendPoint(found.centreX(), found.centreY(),
                          RowClock{reader.frameTime(n), timeScale, 0, frameSeconds, n, found.count});
        if (progress)
            progress(++n, length);
    }
}

} // namespace kinetrace
