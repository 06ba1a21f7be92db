#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>

#include "media/ClipReader.h"

namespace kinetrace {

// Frames decoded on one thread, converted and scanned on the caller's: a small queue of decoded
// pictures between the two, which go round rather than being made anew for every frame.
class FrameQueue {
  public:
    // Deep enough by default that the two threads seldom wait for each other; a wake-up is only
    // sent to a side that waits, as wake-ups cost more than a small frame's scan. A producer that
    // holds several buffers before it hands them over (a stretch of frames given in reverse) needs
    // a depth of at least that many.
    explicit FrameQueue(std::size_t depth = 8) : depth_(depth) {}

    // Producer: a buffer to fill, or nullptr once the consumer has gone.
    DecodedPicture* emptySlot() {
        std::unique_lock lock(mutex_);
        ++producerWaits_;
        producerSide_.wait(lock, [&] { return stopped_ || !free_.empty() || buffers_.size() < depth_; });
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
    const std::size_t depth_;
    std::mutex mutex_;
    std::condition_variable producerSide_, consumerSide_;
    int producerWaits_ = 0, consumerWaits_ = 0;
    std::deque<DecodedPicture> buffers_; // stable addresses
    std::deque<DecodedPicture*> free_, ready_;
    bool done_ = false, stopped_ = false;
    std::exception_ptr error_;
};

// The producer's side of a FrameQueue on a thread of its own: `decode` fills and pushes buffers,
// and the queue is finished when it returns, or with its error when it throws. Going out of scope
// stops the queue (a consumer that leaves early) and waits for the thread.
class DecodingThread {
  public:
    template <typename Decode>
    DecodingThread(FrameQueue& queue, Decode decode)
        : queue_(queue), thread_([&queue, decode = std::move(decode)]() mutable {
              try {
                  decode();
                  queue.finish(nullptr);
              } catch (...) {
                  queue.finish(std::current_exception());
              }
          }) {}
    DecodingThread(const DecodingThread&) = delete;
    DecodingThread& operator=(const DecodingThread&) = delete;
    ~DecodingThread() {
        queue_.stop();
        thread_.join();
    }

  private:
    FrameQueue& queue_;
    std::thread thread_;
};

} // namespace kinetrace
