#pragma once

#include "media/FFmpegObjects.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kinetrace {

// Recently decoded pictures, so that a step back through what was just shown costs no decoding.
// Each holds a reference to the decoder's picture; the least recently used goes first once the
// pictures held would pass the byte limit.
class PictureCache {
  public:
    void limit(std::size_t bytes) {
        limitBytes_ = bytes;
        trim(0);
    }
    void clear() { slots_.clear(); }

    const AVFrame* find(int picture) {
        for (auto& s : slots_)
            if (s.picture == picture) {
                s.lastUse = ++clock_;
                return s.frame.get();
            }
        return nullptr;
    }

    void put(int picture, const AVFrame* f);

    static std::size_t pictureBytes(const AVFrame* f);

  private:
    struct Slot {
        int picture;
        std::uint64_t lastUse;
        FramePtr frame;
        std::size_t bytes;
    };
    // Makes room for `bytes` more.
    void trim(std::size_t bytes);

    std::vector<Slot> slots_;
    std::size_t limitBytes_ = kDefaultCacheBytes;
    std::size_t held_ = 0;
    std::uint64_t clock_ = 0;

  public:
    static constexpr std::size_t kDefaultCacheBytes = std::size_t(64) << 20;
};

} // namespace kinetrace
