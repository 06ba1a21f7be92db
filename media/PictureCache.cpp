/*
 * Keeps references to decoded pictures under a byte budget. A put skips a picture already held or
 * too big, trims the least recently used ones, then adds its reference. Lookups and puts stamp
 * slots from one shared clock, so stamps never tie.
 */
#include "media/PictureCache.h"

extern "C" {
#include <libavutil/imgutils.h>
}

#include <algorithm>
#include <utility>

namespace kinetrace {

void PictureCache::put(int picture, const AVFrame* f) {
    if (picture < 0 || limitBytes_ == 0 || find(picture))
        return;
    const std::size_t bytes = pictureBytes(f);
    if (bytes > limitBytes_)
        return;
    trim(bytes);
    Slot s{picture, ++clock_, FramePtr(av_frame_alloc()), bytes};
    if (!s.frame || av_frame_ref(s.frame.get(), f) < 0)
        return; // out of memory: the picture is simply not kept
    held_ += bytes;
    slots_.push_back(std::move(s));
}

std::size_t PictureCache::pictureBytes(const AVFrame* f) {
    // Rows are counted unpadded: a 1920 x 1080 yuv420p picture counts 3110400 bytes. Where FFmpeg
    // gives no size, 4 bytes a pixel stand in.
    const int n = av_image_get_buffer_size(AVPixelFormat(f->format), f->width, f->height, 1);
    return n > 0 ? std::size_t(n) : std::size_t(f->width) * f->height * 4;
}

void PictureCache::trim(std::size_t bytes) {
    while (!slots_.empty() && held_ + bytes > limitBytes_) {
        auto oldest = std::min_element(slots_.begin(), slots_.end(),
                                       [](const Slot& a, const Slot& b) { return a.lastUse < b.lastUse; });
        held_ -= oldest->bytes;
        slots_.erase(oldest);
    }
}

} // namespace kinetrace
