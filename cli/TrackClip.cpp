#include "cli/TrackClip.h"

#include "cli/CentreScan.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

namespace kinetrace {

namespace {

// Frames decoded on one thread and scanned on the caller's: a small queue of pictures between
// the two, whose buffers go round rather than being made anew for every frame.
class FrameQueue {
  public:
    static constexpr std::size_t kDepth = 4;

    // Producer: a buffer to fill, or nullptr once the consumer has gone.
    RgbFrame* emptySlot() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return stopped_ || !free_.empty() || buffers_.size() < kDepth; });
        if (stopped_)
            return nullptr;
        if (free_.empty()) {
            buffers_.emplace_back();
            return &buffers_.back();
        }
        RgbFrame* slot = free_.front();
        free_.pop_front();
        return slot;
    }
    void push(RgbFrame* filled) {
        std::lock_guard lock(mutex_);
        ready_.push_back(filled);
        changed_.notify_all();
    }
    void finish(std::exception_ptr error) {
        std::lock_guard lock(mutex_);
        done_ = true;
        error_ = error;
        changed_.notify_all();
    }

    // Consumer: the next filled buffer, or nullptr at the end (rethrowing the producer's error).
    RgbFrame* next() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return done_ || !ready_.empty(); });
        if (ready_.empty()) {
            if (error_)
                std::rethrow_exception(error_);
            return nullptr;
        }
        RgbFrame* slot = ready_.front();
        ready_.pop_front();
        return slot;
    }
    void recycle(RgbFrame* used) {
        std::lock_guard lock(mutex_);
        free_.push_back(used);
        changed_.notify_all();
    }
    void stop() {
        std::lock_guard lock(mutex_);
        stopped_ = true;
        changed_.notify_all();
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<RgbFrame> buffers_; // stable addresses
    std::deque<RgbFrame*> free_, ready_;
    bool done_ = false, stopped_ = false;
    std::exception_ptr error_;
};

} // namespace

void trackClip(ClipReader& reader, const ThresholdTexts& thresholds, MeasureTable& table,
               const TrackProgress& progress) {
    reader.limitConversion(panelWidth, panelHeight);
    const CentreScan centreScan(thresholds);
    const int length = reader.length();

    FrameQueue queue;
    std::thread decoding([&] {
        try {
            for (int n = 0; n < length; ++n) {
                RgbFrame* slot = queue.emptySlot();
                if (!slot)
                    break;
                reader.readFrame(n, *slot);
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
    while (RgbFrame* frame = queue.next()) {
        const ScanResult found = centreScan.scan(frame->pixels.data(), frame->width, frame->height);
        queue.recycle(frame);
        table.AppendPoint(found.centreX(), found.centreY());
        if (progress)
            progress(++n, length);
    }
}

} // namespace kinetrace
