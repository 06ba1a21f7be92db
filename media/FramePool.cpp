#include "media/FramePool.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

#include <sys/mman.h>

#include <climits>
#include <cstdlib>
#include <vector>

namespace kinetrace {

namespace {

constexpr std::size_t kHugePage = std::size_t(2) << 20;
// The alignment of every plane, as FFmpeg's largest SIMD loads want it, and the padding FFmpeg
// gives past a plane's end.
constexpr std::size_t kAlign = 64;
constexpr std::size_t kPadding = 16 + kAlign - 1;

std::size_t alignUp(std::size_t value, std::size_t step) {
    return (value + step - 1) / step * step;
}

void freeBuffer(void*, std::uint8_t* data) {
    std::free(data);
}

AVBufferRef* allocateBuffer(std::size_t size) {
    const std::size_t whole = alignUp(size, kHugePage);
    void* data = std::aligned_alloc(kHugePage, whole);
    if (!data)
        return nullptr;
    madvise(data, whole, MADV_HUGEPAGE); // a hint: without it the picture is in small pages
    AVBufferRef* buffer = av_buffer_create(static_cast<std::uint8_t*>(data), size, freeBuffer, nullptr, 0);
    if (!buffer)
        std::free(data);
    return buffer;
}

} // namespace

AVBufferRef* FramePool::allocate(void* opaque, std::size_t size) {
    AVBufferRef* buffer = allocateBuffer(size);
    if (buffer)
        ++static_cast<FramePool*>(opaque)->made_;
    return buffer;
}

FramePool::~FramePool() {
    av_buffer_pool_uninit(&pool_);
}

void FramePool::reserve(int count) {
    // Buffers taken one at a time (free ones first, then new ones) until the pool has made
    // `count`, the decoder's own new ones counted, each faulted in by a write to every page (a
    // 2 MB page at the first, where the kernel gave one) before the next is taken: what the decoder
    // takes meanwhile is then not made twice. Each taken under the lock, so that a new size's
    // layout cannot free the pool meanwhile, and faulted in outside it.
    std::vector<AVBufferRef*> taken;
    for (;;) {
        AVBufferRef* buffer = nullptr;
        {
            std::lock_guard lock(mutex_);
            if (!ours_ || !pool_ || made_ >= count)
                break;
            buffer = av_buffer_pool_get(pool_);
        }
        if (!buffer)
            break;
        for (std::size_t at = 0; at < buffer->size; at += 4096)
            buffer->data[at] = 0;
        taken.push_back(buffer);
    }
    for (AVBufferRef* buffer : taken)
        av_buffer_unref(&buffer);
}

void FramePool::attach(AVCodecContext* decoder) {
    if (!(decoder->codec->capabilities & AV_CODEC_CAP_DR1))
        return;
    decoder->opaque = this;
    decoder->get_buffer2 = getBuffer;
}

// The planes of a picture of this frame's format and size as FFmpeg's own pool lays them out: the
// size widened as the codec needs, every row a multiple of the alignment it asks for, and each
// plane, padded, after the one before in one buffer. False to leave the picture to FFmpeg.
bool FramePool::layOut(AVCodecContext* decoder, const AVFrame* frame) {
    av_buffer_pool_uninit(&pool_);
    format_ = frame->format;
    width_ = frame->width;
    height_ = frame->height;
    ours_ = false;
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(AVPixelFormat(frame->format));
    if (!desc || (desc->flags & (AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_HWACCEL)) || frame->width <= 0 ||
        frame->height <= 0)
        return false;
    int w = frame->width, h = frame->height;
    int rowAlign[AV_NUM_DATA_POINTERS];
    avcodec_align_dimensions2(decoder, &w, &h, rowAlign);
    for (;;) {
        if (av_image_fill_linesizes(linesize_, AVPixelFormat(frame->format), w) < 0)
            return false;
        bool aligned = true;
        for (int p = 0; p < 4; ++p)
            aligned = aligned && linesize_[p] % rowAlign[p] == 0;
        if (aligned)
            break;
        w += w & ~(w - 1); // the lowest bit set: the next width of a larger power-of-two alignment
    }
    std::ptrdiff_t rows[4];
    std::size_t sizes[4];
    for (int p = 0; p < 4; ++p)
        rows[p] = linesize_[p];
    if (av_image_fill_plane_sizes(sizes, AVPixelFormat(frame->format), h, rows) < 0)
        return false;
    std::size_t total = 0;
    for (int p = 0; p < 4; ++p) {
        offset_[p] = std::ptrdiff_t(total);
        if (sizes[p] > 0)
            total += alignUp(sizes[p] + kPadding, kAlign);
    }
    // Whole 2 MB pages for pictures that fill at least two thirds of them (720p and larger);
    // smaller ones would waste more than they save.
    if (alignUp(total, kHugePage) * 2 > total * 3 || total > std::size_t(INT_MAX))
        return false;
    made_ = 0;
    pool_ = av_buffer_pool_init2(total, this, allocate, nullptr);
    ours_ = pool_ != nullptr;
    return ours_;
}

int FramePool::getBuffer(AVCodecContext* decoder, AVFrame* frame, int flags) {
    auto* self = static_cast<FramePool*>(decoder->opaque);
    AVBufferRef* buffer = nullptr;
    int linesize[4];
    std::ptrdiff_t offset[4];
    {
        std::lock_guard lock(self->mutex_);
        if (frame->format != self->format_ || frame->width != self->width_ || frame->height != self->height_)
            self->layOut(decoder, frame);
        if (!self->ours_ || frame->hw_frames_ctx)
            return avcodec_default_get_buffer2(decoder, frame, flags);
        buffer = av_buffer_pool_get(self->pool_);
        for (int p = 0; p < 4; ++p) {
            linesize[p] = self->linesize_[p];
            offset[p] = self->offset_[p];
        }
    }
    if (!buffer)
        return AVERROR(ENOMEM);
    frame->buf[0] = buffer;
    for (int p = 0; p < AV_NUM_DATA_POINTERS; ++p) {
        const bool plane = p < 4 && linesize[p] != 0;
        frame->data[p] = plane ? buffer->data + offset[p] : nullptr;
        frame->linesize[p] = plane ? linesize[p] : 0;
    }
    frame->extended_data = frame->data;
    return 0;
}

} // namespace kinetrace
