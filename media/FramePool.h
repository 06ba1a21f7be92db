#pragma once

// The decoder's picture buffers for large pictures. Private to media/.

#include "media/FFmpegObjects.h"

#include <atomic>
#include <cstddef>
#include <mutex>

namespace kinetrace {

// Buffers for the decoder's large pictures (720p and larger), each picture in one buffer that the
// kernel backs with 2 MB pages where it can, and that is not cleared first.
//
// A reader that holds many decoded pictures at once (a backward stretch of a long clip) makes the
// decoder ask for as many buffers. FFmpeg's own pool clears every new buffer, and each 4 KB page
// of it is then faulted in one by one: on a virtual machine that cost a fifth of the decoding
// time. Smaller pictures, and the pictures of decoders that do not take buffers from outside,
// keep FFmpeg's own buffers.
//
// Set as the decoder's get_buffer2 with the pool as its `opaque`; buffers still held when the pool
// goes are freed as they are let go.
class FramePool {
  public:
    FramePool() = default;
    ~FramePool();
    FramePool(const FramePool&) = delete;
    FramePool& operator=(const FramePool&) = delete;

    // Hands the pool to the decoder, before avcodec_open2.
    void attach(AVCodecContext* decoder);

    // Makes `count` buffers of the present picture size ready, their memory faulted in, for a
    // reader about to hold that many pictures: on the calling thread, which may be another than
    // the decoder's, so that the decoder finds them ready rather than waiting for new memory.
    // Nothing where the pool does not hold the present size's buffers.
    void reserve(int count);

  private:
    static int getBuffer(AVCodecContext* decoder, AVFrame* frame, int flags);
    static AVBufferRef* allocate(void* pool, std::size_t size);
    bool layOut(AVCodecContext* decoder, const AVFrame* frame);

    std::mutex mutex_; // the decoder's threads may ask at once
    int format_ = -1, width_ = 0, height_ = 0;
    int linesize_[4] = {};
    std::ptrdiff_t offset_[4] = {};
    bool ours_ = false; // the layout of the present size is held here
    AVBufferPool* pool_ = nullptr;
    std::atomic<int> made_{0}; // buffers the pool has made for the present size
};

} // namespace kinetrace
