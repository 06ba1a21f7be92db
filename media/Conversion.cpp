// Decoded pictures to RGB: the clip's own colour matrix and range, its turn to upright, and only
// the part that is shown.

#include "media/ReaderImpl.h"

extern "C" {
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace kinetrace {

namespace {

// Whether a picture's levels span the whole 0..255 (JPEG's range) rather than the limited 16..235.
bool fullRange(const AVFrame* f, const AVPixFmtDescriptor* desc) {
    return f->color_range == AVCOL_RANGE_JPEG || std::strncmp(desc->name, "yuvj", 4) == 0;
}

} // namespace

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
    setColourDetails(slot.ctx.get(), f);
    return slot.ctx.get();
}

void PictureConverter::setColourDetails(SwsContext* ctx, const AVFrame* f) {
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
        const int srcRange = fullRange(f, desc);
        sws_setColorspaceDetails(ctx, sws_getCoefficients(matrix), srcRange,
                                 sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
    }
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

namespace {

// Where the chroma samples of a subsampled picture lie, in 1/256 of a luma pixel from the
// top-left luma sample of their block, as swscale takes them. A clip that does not say is taken
// as its kind of codec writes them: JPEG's full-range pictures centred, the rest (MPEG-2, H.264,
// HEVC) beside the left luma sample, half way down.
void chromaPlace(const AVFrame* f, const AVPixFmtDescriptor* desc, int& x, int& y) {
    AVChromaLocation at = f->chroma_location;
    if (at == AVCHROMA_LOC_UNSPECIFIED)
        at = fullRange(f, desc) ? AVCHROMA_LOC_CENTER : AVCHROMA_LOC_LEFT;
    const bool left = at == AVCHROMA_LOC_LEFT || at == AVCHROMA_LOC_TOPLEFT || at == AVCHROMA_LOC_BOTTOMLEFT;
    const int down = at == AVCHROMA_LOC_TOPLEFT || at == AVCHROMA_LOC_TOP         ? 0
                     : at == AVCHROMA_LOC_BOTTOMLEFT || at == AVCHROMA_LOC_BOTTOM ? 256
                                                                                  : 128;
    // Without subsampling in a direction the sample sits on its pixel.
    x = desc->log2_chroma_w == 0 || left ? 0 : 128;
    y = desc->log2_chroma_h == 0 ? 0 : down;
}

int roundUp(int value, int step) {
    return (value + step - 1) / step * step;
}

// The part of `from` at (left, top), w x h, into `out`.
void copyPart(const RgbFrame& from, int left, int top, int w, int h, RgbFrame& out) {
    out.width = w;
    out.height = h;
    out.pixels.resize(std::size_t(w) * h);
    for (int y = 0; y < h; ++y)
        std::memcpy(out.pixels.data() + std::size_t(y) * w,
                    from.pixels.data() + std::size_t(top + y) * from.width + left, std::size_t(w) * 4);
}

} // namespace

void PictureConverter::convertPartExactly(const AVFrame* f, int rotation, int left, int top, int w, int h,
                                          RgbFrame& out, const std::string& name) {
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(AVPixelFormat(f->format));
    const bool subsampled = desc && !(desc->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL)) &&
                            desc->nb_components >= 3 && (desc->log2_chroma_w > 0 || desc->log2_chroma_h > 0);
    std::ptrdiff_t offsets[4];
    // A margin round the part, so that the chroma rows and columns interpolated from lie inside
    // what is converted; the area widened to whole chroma blocks, and to a multiple of 16 pixels
    // where the picture allows, so that areas of nearly one size share a context.
    constexpr int kMargin = 4;
    const int blockW = subsampled ? 1 << desc->log2_chroma_w : 1,
              blockH = subsampled ? 1 << desc->log2_chroma_h : 1;
    const int x0 = std::max(0, left - kMargin) / blockW * blockW;
    const int y0 = std::max(0, top - kMargin) / blockH * blockH;
    const int cw = std::min(roundUp(std::min(f->width, left + w + kMargin) - x0, 16), f->width - x0);
    const int ch = std::min(roundUp(std::min(f->height, top + h + kMargin) - y0, 16), f->height - y0);
    if (rotation != 0 || !subsampled || !columnOffsets(f, x0, offsets)) {
        // Nothing to interpolate, or a turned picture: the pixels frameAt gives.
        convert(f, rotation, left + w, top + h, whole, name);
        copyPart(whole, left, top, w, h, out);
        return;
    }
    constexpr int kFlags = SWS_BILINEAR | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT | SWS_FULL_CHR_H_INP;
    int chromaX = 0, chromaY = 0;
    chromaPlace(f, desc, chromaX, chromaY);
    // swscale interpolates the chroma down the picture only from samples on whole luma rows: a
    // siting between two rows (half way down, as H.264, MPEG-2 and centred chroma have it) it takes
    // as the lower row, which moves the colour half a pixel down. Interpolated at s of the way from
    // the upper row to the lower (s = chromaY / 256), each pixel's chroma is (1 - s) times what it
    // is with the samples on the upper rows plus s times what it is with them on the lower rows,
    // and the conversion to RGB is linear: such a picture is converted both ways and so blended.
    // A slot's flags hold the rows its context puts the samples on (0 upper, 256 lower).
    const auto make = [&](Slot& slot, int rowPlace) {
        if (slot.ctx && slot.w == cw && slot.h == ch && slot.format == f->format && slot.flags == rowPlace)
            return;
        slot.ctx.reset(sws_alloc_context());
        SwsContext* ctx = slot.ctx.get();
        const bool made =
            ctx && av_opt_set_int(ctx, "srcw", cw, 0) >= 0 && av_opt_set_int(ctx, "srch", ch, 0) >= 0 &&
            av_opt_set_int(ctx, "src_format", f->format, 0) >= 0 && av_opt_set_int(ctx, "dstw", cw, 0) >= 0 &&
            av_opt_set_int(ctx, "dsth", ch, 0) >= 0 &&
            av_opt_set_int(ctx, "dst_format", AV_PIX_FMT_RGB0, 0) >= 0 &&
            av_opt_set_int(ctx, "sws_flags", kFlags, 0) >= 0 &&
            av_opt_set_int(ctx, "src_h_chr_pos", chromaX, 0) >= 0 &&
            av_opt_set_int(ctx, "src_v_chr_pos", rowPlace, 0) >= 0 &&
            sws_init_context(ctx, nullptr, nullptr) >= 0;
        if (!made) {
            slot.ctx.reset();
            throw ClipError("'" + name + "' cannot be shown: its picture format cannot be converted.");
        }
        setColourDetails(ctx, f);
        slot.w = cw;
        slot.h = ch;
        slot.format = f->format;
        slot.flags = rowPlace;
    };
    const int lower = chromaY, upper = chromaY == 0 || chromaY == 256 ? -1 : 0;
    make(exact, upper < 0 ? lower : 256);
    if (upper >= 0)
        make(exactUpper, upper);
    const int chromaPlanes[2] = {desc->comp[1].plane, desc->comp[2].plane};
    const std::uint8_t* src[4] = {};
    for (int p = 0; p < 4; ++p) {
        if (!f->data[p])
            continue;
        const bool chroma = p == chromaPlanes[0] || p == chromaPlanes[1];
        src[p] = f->data[p] + offsets[p] +
                 std::ptrdiff_t(chroma ? y0 >> desc->log2_chroma_h : y0) * f->linesize[p];
    }
    const auto scale = [&](Slot& slot, RgbFrame& into) {
        into.width = cw;
        into.height = ch;
        into.pixels.resize(std::size_t(cw) * ch);
        std::uint8_t* dst[4] = {reinterpret_cast<std::uint8_t*>(into.pixels.data()), nullptr, nullptr,
                                nullptr};
        int dstStride[4] = {cw * 4, 0, 0, 0};
        sws_scale(slot.ctx.get(), src, f->linesize, 0, ch, dst, dstStride);
    };
    scale(exact, whole);
    if (upper >= 0) {
        scale(exactUpper, wholeUpper);
        // Blended in 1/256ths, rounded, channel by channel (the fourth byte is padding).
        const std::uint32_t s = std::uint32_t(lower), r = 256 - s;
        for (std::size_t i = 0; i < whole.pixels.size(); ++i) {
            const std::uint32_t a = wholeUpper.pixels[i], b = whole.pixels[i];
            std::uint32_t blended = 0;
            for (int shift = 0; shift < 24; shift += 8)
                blended |= ((((a >> shift) & 255) * r + ((b >> shift) & 255) * s + 128) >> 8) << shift;
            whole.pixels[i] = blended | (b & 0xFF000000u);
        }
    }
    copyPart(whole, left - x0, top - y0, w, h, out);
}

DecodedPicture::DecodedPicture() : impl_(std::make_unique<Impl>()) {}
DecodedPicture::~DecodedPicture() = default;
DecodedPicture::DecodedPicture(DecodedPicture&&) noexcept = default;
DecodedPicture& DecodedPicture::operator=(DecodedPicture&&) noexcept = default;

void DecodedPicture::release() {
    av_frame_unref(impl_->frame.get());
}

void DecodedPicture::convertInto(RgbFrame& out) {
    if (!impl_->frame->data[0])
        throw ClipError("No picture has been decoded.");
    impl_->converter.convert(impl_->frame.get(), impl_->rotation, impl_->limitW, impl_->limitH, out,
                             impl_->name);
}

int DecodedPicture::width() const {
    const AVFrame* f = impl_->frame.get();
    const bool sideways = impl_->rotation == 90 || impl_->rotation == 270;
    return std::min(sideways ? f->height : f->width, impl_->limitW);
}

int DecodedPicture::height() const {
    const AVFrame* f = impl_->frame.get();
    const bool sideways = impl_->rotation == 90 || impl_->rotation == 270;
    return std::min(sideways ? f->width : f->height, impl_->limitH);
}

LumaPlane DecodedPicture::luma() const {
    const AVFrame* f = impl_->frame.get();
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(AVPixelFormat(f->format));
    if (!f->data[0] || impl_->rotation != 0 || !desc ||
        (desc->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_BITSTREAM |
                        AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_BE)))
        return {};
    const AVComponentDescriptor& y = desc->comp[0];
    if (y.plane != 0 || y.step != 1 || y.offset != 0 || y.shift != 0 || y.depth != 8)
        return {};
    return {f->data[0], width(), height(), f->linesize[0], fullRange(f, desc)};
}

void DecodedPicture::convertPartExactly(int left, int top, int width, int height, RgbFrame& out) const {
    const AVFrame* f = impl_->frame.get();
    if (!f->data[0])
        throw ClipError("No picture has been decoded.");
    if (left < 0 || top < 0 || width <= 0 || height <= 0 || left + width > this->width() ||
        top + height > this->height())
        throw std::out_of_range("the part lies outside the picture");
    impl_->converter.convertPartExactly(f, impl_->rotation, left, top, width, height, out, impl_->name);
}

} // namespace kinetrace
