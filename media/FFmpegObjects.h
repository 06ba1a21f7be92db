/*
 * Ties each FFmpeg handle to a unique_ptr with a stateless deleter, so resetting, reassigning or
 * destroying the owner frees the handle, also while an exception unwinds.
 */
#pragma once

// FFmpeg's objects held by the reader, each freed by its own function, and FFmpeg's error codes as
// text. Private to media/.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/bsf.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <memory>
#include <new>
#include <string>

namespace kinetrace {

// An unknown code still gives text: av_strerror then writes a generic message with the number, so
// its result need not be checked.
inline std::string avError(int rc) {
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(rc, buf, sizeof buf);
    return buf;
}

struct FormatCloser {
    // FFmpeg takes the pointer's address to null it; here that clears only the local copy f, which
    // is enough as unique_ptr has already let go of it.
    void operator()(AVFormatContext* f) const { avformat_close_input(&f); }
};
struct CodecFreer {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct PacketFreer {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct FrameFreer {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct BsfFreer {
    void operator()(AVBSFContext* b) const { av_bsf_free(&b); }
};
struct SwsFreer {
    void operator()(SwsContext* s) const { sws_freeContext(s); }
};

using FormatPtr = std::unique_ptr<AVFormatContext, FormatCloser>;
using CodecPtr = std::unique_ptr<AVCodecContext, CodecFreer>;
using PacketPtr = std::unique_ptr<AVPacket, PacketFreer>;
using FramePtr = std::unique_ptr<AVFrame, FrameFreer>;
using BsfPtr = std::unique_ptr<AVBSFContext, BsfFreer>;
using SwsPtr = std::unique_ptr<SwsContext, SwsFreer>;

// Turns a failed allocation into bad_alloc, so the packet returned is never null; it holds no data
// yet.
inline PacketPtr newPacket() {
    PacketPtr p(av_packet_alloc());
    if (!p)
        throw std::bad_alloc();
    return p;
}

} // namespace kinetrace
