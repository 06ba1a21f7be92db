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

// Frames decoded on one thread, converted and scanned on the caller's: a small queue of pictures
// between the two (decoded ones, or converted ones), which go round rather than being made anew for
// every frame.
template <typename Picture> class PictureQueue {
  public:
    // Deep enough that the two threads seldom wait for each other; a wake-up is only sent to a side
    // that waits, as wake-ups cost more than a small frame's scan.
    static constexpr std::size_t kDepth = 8;

    // Producer: a buffer to fill, or nullptr once the consumer has gone. A new buffer is made while
    // there are fewer than `depth` (a producer that holds pictures back to hand them over in
    // another order asks for more than kDepth).
    Picture* emptySlot(std::size_t depth = kDepth) {
        std::unique_lock lock(mutex_);
        ++producerWaits_;
        producerSide_.wait(lock, [&] { return stopped_ || !free_.empty() || buffers_.size() < depth; });
        --producerWaits_;
        if (stopped_)
            return nullptr;
        if (free_.empty()) {
            buffers_.emplace_back();
            return &buffers_.back();
        }
        Picture* slot = free_.front();
        free_.pop_front();
        return slot;
    }
    void push(Picture* filled) {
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
    Picture* next() {
        std::unique_lock lock(mutex_);
        ++consumerWaits_;
        consumerSide_.wait(lock, [&] { return done_ || !ready_.empty(); });
        --consumerWaits_;
        if (ready_.empty()) {
            if (error_)
                std::rethrow_exception(error_);
            return nullptr;
        }
        Picture* slot = ready_.front();
        ready_.pop_front();
        return slot;
    }
    void recycle(Picture* used) {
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
    std::deque<Picture> buffers_; // stable addresses
    std::deque<Picture*> free_, ready_;
    bool done_ = false, stopped_ = false;
    std::exception_ptr error_;
};

// Decoded pictures, converted on the consumer's side.
using FrameQueue = PictureQueue<DecodedPicture>;

// The producer's side of a PictureQueue on a thread of its own: `decode` fills and pushes buffers,
// and the queue is finished when it returns, or with its error when it throws. Going out of scope
// stops the queue (a consumer that leaves early) and waits for the thread.
template <typename Queue> class DecodingThread {
  public:
    template <typename Decode>
    DecodingThread(Queue& queue, Decode decode)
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
    Queue& queue_;
    std::thread thread_;
};

} // namespace kinetrace
