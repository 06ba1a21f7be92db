// Decoded pictures to RGB: the clip's own colour matrix and range, its turn to upright, and only
// the part that is shown.

#include "media/ReaderImpl.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <cstring>

namespace kinetrace {

// Byte offsets into each plane of a picture for starting at column x0; false where the format
// does not allow it (palettes, bit-packed pixels, a column between two chroma samples).
bool PictureConverter::columnOffsets(const AVFrame* f, int x0, std::ptrdiff_t offsets[4]) {
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(AVPixelFormat(f->format));
    if (!desc || (desc->flags & (AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_BITSTREAM | AV_PIX_FMT_FLAG_HWACCEL)))
        return false;
    if (x0 % (1 << desc->log2_chroma_w) != 0)
        return false;
    bool seen[4] = {};
    for (int p = 0; p < 4; ++p)
        offsets[p] = 0;
    for (int c = 0; c < desc->nb_components; ++c) {
        const AVComponentDescriptor& comp = desc->comp[c];
        if (seen[comp.plane])
            continue;
        seen[comp.plane] = true;
        const bool chroma = !(desc->flags & AV_PIX_FMT_FLAG_RGB) && (c == 1 || c == 2);
        offsets[comp.plane] = std::ptrdiff_t(x0 >> (chroma ? desc->log2_chroma_w : 0)) * comp.step;
    }
    return true;
}

// A conversion context for w x h pictures of the frame's format, made again only when that
// changes; it converts with the clip's own colour matrix and range, so a bright object reads
// bright.
SwsContext* PictureConverter::context(Slot& slot, const AVFrame* f, int w, int h, int flags,
                                      const std::string& name) {
    if (slot.ctx && slot.w == w && slot.h == h && slot.format == f->format && slot.flags == flags)
        return slot.ctx.get();
    slot.ctx.reset(sws_getContext(w, h, AVPixelFormat(f->format), w, h, AV_PIX_FMT_RGB0, flags, nullptr,
                                  nullptr, nullptr));
    if (!slot.ctx)
        throw ClipError("'" + name + "' cannot be shown: its picture format cannot be converted.");
    slot.w = w;
    slot.h = h;
    slot.format = f->format;
    slot.flags = flags;
    const AVColorSpace cs = f->colorspace;
    int matrix = SWS_CS_DEFAULT;
    if (cs == AVCOL_SPC_BT709)
        matrix = SWS_CS_ITU709;
    else if (cs == AVCOL_SPC_BT2020_NCL || cs == AVCOL_SPC_BT2020_CL)
        matrix = SWS_CS_BT2020;
    else if (cs == AVCOL_SPC_SMPTE240M)
        matrix = SWS_CS_SMPTE240M;
    else if (cs == AVCOL_SPC_UNSPECIFIED && f->height >= 720)
        matrix = SWS_CS_ITU709;
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(AVPixelFormat(f->format));
    if (desc && !(desc->flags & AV_PIX_FMT_FLAG_RGB) && desc->nb_components >= 3) {
        const int srcRange = f->color_range == AVCOL_RANGE_JPEG || std::strncmp(desc->name, "yuvj", 4) == 0;
        sws_setColorspaceDetails(slot.ctx.get(), sws_getCoefficients(matrix), srcRange,
                                 sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
    }
    return slot.ctx.get();
}

// swscale's fast YUV to RGB path converts whole blocks of 16 pixels and leaves the rest of a row
// black (340 = 21 x 16 + 4). So the blocks are converted straight into the picture, and the last
// 32 columns once more on their own, of which the few past the last block are copied over.
void PictureConverter::convert(const AVFrame* f, int rotation, int limitW, int limitH, RgbFrame& out,
                               const std::string& name) {
    if (rotation == 0) {
        convertStored(f, limitW, limitH, out, name);
        return;
    }
    // The whole stored picture, then the upright part that is wanted, pixel by pixel.
    convertStored(f, f->width, f->height, stored, name);
    const int sw = stored.width, sh = stored.height;
    const bool sideways = rotation == 90 || rotation == 270;
    const int w = std::min(sideways ? sh : sw, limitW), h = std::min(sideways ? sw : sh, limitH);
    out.width = w;
    out.height = h;
    out.pixels.resize(std::size_t(w) * h);
    for (int y = 0; y < h; ++y) {
        std::uint32_t* row = out.pixels.data() + std::size_t(y) * w;
        for (int x = 0; x < w; ++x) {
            // Upright (x, y) is stored (y, sh - 1 - x) turned by 90, (sw - 1 - x, sh - 1 - y) by
            // 180, and (sw - 1 - y, x) by 270.
            const int sx = rotation == 90 ? y : rotation == 180 ? sw - 1 - x : sw - 1 - y;
            const int sy = rotation == 90 ? sh - 1 - x : rotation == 180 ? sh - 1 - y : x;
            row[x] = stored.pixels[std::size_t(sy) * sw + sx];
        }
    }
}

void PictureConverter::convertStored(const AVFrame* f, int limitW, int limitH, RgbFrame& rgb,
                                     const std::string& name) {
    const int w = std::min(f->width, limitW), h = std::min(f->height, limitH);
    rgb.width = w;
    rgb.height = h;
    rgb.pixels.resize(std::size_t(w) * h);
    const int blocks = w & ~15;
    constexpr int kTail = 32;
    std::ptrdiff_t offsets[4];
    const bool split = blocks != w && w >= kTail && columnOffsets(f, w - kTail, offsets);
    const int mainWidth = split ? blocks : w;
    const int flags =
        split || blocks == w ? SWS_BILINEAR : SWS_BILINEAR | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT;

    std::uint8_t* dst[4] = {reinterpret_cast<std::uint8_t*>(rgb.pixels.data()), nullptr, nullptr, nullptr};
    int dstStride[4] = {w * 4, 0, 0, 0};
    sws_scale(context(main, f, mainWidth, h, flags, name), f->data, f->linesize, 0, h, dst, dstStride);
    if (!split)
        return;

    const std::uint8_t* src[4] = {};
    for (int p = 0; p < 4; ++p)
        src[p] = f->data[p] ? f->data[p] + offsets[p] : nullptr;
    tail.resize(std::size_t(kTail) * h);
    std::uint8_t* tailDst[4] = {reinterpret_cast<std::uint8_t*>(tail.data()), nullptr, nullptr, nullptr};
    int tailStride[4] = {kTail * 4, 0, 0, 0};
    sws_scale(context(last, f, kTail, h, SWS_BILINEAR, name), src, f->linesize, 0, h, tailDst, tailStride);
    const int from = blocks - (w - kTail);
    for (int y = 0; y < h; ++y)
        std::memcpy(rgb.pixels.data() + std::size_t(y) * w + blocks,
                    tail.data() + std::size_t(y) * kTail + from, std::size_t(w - blocks) * 4);
}

DecodedPicture::DecodedPicture() : impl_(std::make_unique<Impl>()) {}
DecodedPicture::~DecodedPicture() = default;
DecodedPicture::DecodedPicture(DecodedPicture&&) noexcept = default;
DecodedPicture& DecodedPicture::operator=(DecodedPicture&&) noexcept = default;

void DecodedPicture::convertInto(RgbFrame& out) {
    if (!impl_->frame->data[0])
        throw ClipError("No picture has been decoded.");
    impl_->converter.convert(impl_->frame.get(), impl_->rotation, impl_->limitW, impl_->limitH, out,
                             impl_->name);
}

} // namespace kinetrace
