/*
 * Turns RGB pictures into an encoded clip through FFmpeg's libraries. The constructor picks the
 * container from the path, sets up the encoder and the stream, and writes the file's header. Each
 * write() then converts a picture to the encoder's pixel format and sends it with its slot as time
 * stamp, and drain() passes the packets that come out to the muxer. A placeholder goes round the
 * encoder, straight to the muxer. finish() must come last, since it brings out the delayed frames
 * and writes the trailer; destruction alone only closes and frees.
 */
#include "tools/ClipWriter.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <stdexcept>
#include <string>

namespace kinetrace::tools {

namespace {

// FFmpeg reports failure as a negative code; zero and positive results pass.
void check(int rc, const std::string& what) {
    if (rc < 0) {
        char buf[AV_ERROR_MAX_STRING_SIZE] = {};
        av_strerror(rc, buf, sizeof buf);
        throw std::runtime_error(what + ": " + buf);
    }
}

// The layout each encoder is fed, with 8 bits a sample. The constructor asks for it only when
// tenBit is off.
AVPixelFormat pixelFormatFor(const std::string& codec) {
    if (codec == "mjpeg")
        return AV_PIX_FMT_YUVJ420P;
    if (codec == "rawvideo")
        return AV_PIX_FMT_BGR24;
    if (codec == "cinepak")
        return AV_PIX_FMT_RGB24;
    if (codec == "ffv1")
        return AV_PIX_FMT_YUV444P;
    return AV_PIX_FMT_YUV420P;
}

} // namespace

// Owns the FFmpeg objects. It is complete before the constructor's body runs, so when a check
// there throws, this destructor still frees what was made so far; the rest are null.
struct ClipWriter::Impl {
    AVFormatContext* fmt = nullptr;
    AVCodecContext* enc = nullptr;
    AVStream* stream = nullptr;
    SwsContext* sws = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* pkt = nullptr;
    int width = 0, height = 0;
    bool finished = false;

    ~Impl() {
        // The file must be closed before the context goes, because its handle is reached through
        // fmt.
        if (fmt && !(fmt->oformat->flags & AVFMT_NOFILE))
            avio_closep(&fmt->pb);
        avformat_free_context(fmt);
        avcodec_free_context(&enc);
        sws_freeContext(sws);
        av_frame_free(&frame);
        av_packet_free(&pkt);
    }

    // Sends one frame, or null to flush, then takes packets until the encoder wants more input
    // (EAGAIN) or is emptied (EOF). One frame may yield no packet or several, as B-frames and
    // lookahead delay the output.
    void drain(AVFrame* in) {
        check(avcodec_send_frame(enc, in), "encode");
        for (;;) {
            int rc = avcodec_receive_packet(enc, pkt);
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF)
                return;
            check(rc, "encode");
            // The muxer may choose its own time base when the header is written. From 1/30 to
            // 1/15360, for example, time stamp 1 becomes 512.
            av_packet_rescale_ts(pkt, enc->time_base, stream->time_base);
            pkt->stream_index = stream->index;
            // This call takes over the packet's data and leaves pkt blank, ready for the next
            // round.
            check(av_interleaved_write_frame(fmt, pkt), "write packet");
        }
    }
};

ClipWriter::ClipWriter(const std::string& path, const ClipFormat& format, int width, int height, Rate rate,
                       int ticksPerSecond)
    : impl_(std::make_unique<Impl>()) {
    auto& d = *impl_;
    d.width = width;
    d.height = height;
    check(avformat_alloc_output_context2(&d.fmt, nullptr, nullptr, path.c_str()), "output format");
    d.fmt->flags |= AVFMT_FLAG_BITEXACT;
    const AVCodec* codec = avcodec_find_encoder_by_name(format.codec.c_str());
    if (!codec)
        throw std::runtime_error("no encoder " + format.codec);
    d.enc = avcodec_alloc_context3(codec);
    d.enc->width = width;
    d.enc->height = height;
    // One tick lasts one frame, so a slot number serves directly as time stamp: 30000/1001 frames
    // per second gives ticks of 1001/30000 s. With ticksPerSecond 1000, slot 40 means 40 ms
    // instead.
    d.enc->time_base = ticksPerSecond > 0 ? AVRational{1, ticksPerSecond} : AVRational{rate.den, rate.num};
    d.enc->framerate = AVRational{rate.num, rate.den};
    d.enc->pix_fmt = format.tenBit ? AV_PIX_FMT_YUV420P10LE : pixelFormatFor(format.codec);
    // swscale places the chroma samples it writes at the centre of their 2 x 2 block; the stream says
    // so, as a camera's says where its encoder put them.
    d.enc->chroma_sample_location = AVCHROMA_LOC_CENTER;
    d.enc->gop_size = format.gopSize;
    d.enc->max_b_frames = format.maxBFrames;
    d.enc->thread_count = 1;
    d.enc->flags |= AV_CODEC_FLAG_BITEXACT;
    if (format.codec == "mjpeg" || format.codec == "mpeg4" || format.codec == "msmpeg4") {
        // A fixed quantiser instead of a target bit rate; global_quality is in lambda units, hence
        // the factor.
        d.enc->flags |= AV_CODEC_FLAG_QSCALE;
        // MS-MPEG-4 clips coefficients at fine quantisers and smears the frame code.
        d.enc->global_quality = FF_QP2LAMBDA * (format.codec == "msmpeg4" ? 8 : 3);
    }
    if (format.codec == "libx264") {
        av_opt_set(d.enc->priv_data, "preset", "fast", 0);
        av_opt_set(d.enc->priv_data, "crf", "20", 0);
        av_opt_set(d.enc->priv_data, "x264-params", "threads=1:sliced-threads=0:lookahead-threads=1", 0);
    }
    if (format.codec == "libx265") {
        av_opt_set(d.enc->priv_data, "preset", "fast", 0);
        av_opt_set(d.enc->priv_data, "crf", "20", 0);
        // One thread and no wavefront: the same bytes on every run.
        av_opt_set(d.enc->priv_data, "x265-params",
                   ("pools=none:frame-threads=1:wpp=0:log-level=error:keyint=" +
                    std::to_string(format.gopSize) + ":min-keyint=" + std::to_string(format.gopSize) +
                    ":bframes=" + std::to_string(format.maxBFrames))
                       .c_str(),
                   0);
        d.enc->codec_tag = MKTAG('h', 'v', 'c', '1'); // as phones tag HEVC in MP4 and MOV
    }
    // Some containers, MP4 among them, keep the codec's parameter sets in their header. The
    // encoder has to know this before it is opened.
    if (d.fmt->oformat->flags & AVFMT_GLOBALHEADER)
        d.enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    check(avcodec_open2(d.enc, codec, nullptr), "open encoder " + format.codec);
    d.stream = avformat_new_stream(d.fmt, nullptr);
    d.stream->time_base = d.enc->time_base;
    d.stream->avg_frame_rate = d.enc->framerate;
    // Copied only after opening, when the encoder has filled in its extra data.
    check(avcodec_parameters_from_context(d.stream->codecpar, d.enc), "stream parameters");
    if (format.rotation != 0) {
        auto* matrix = reinterpret_cast<std::int32_t*>(
            av_stream_new_side_data(d.stream, AV_PKT_DATA_DISPLAYMATRIX, 9 * sizeof(std::int32_t)));
        if (!matrix)
            throw std::runtime_error("display matrix");
        // A clockwise turn: the matrix then reads as -rotation degrees counterclockwise, as ffprobe
        // shows a phone's portrait clip ("rotation of -90.00 degrees").
        av_display_rotation_set(matrix, format.rotation);
    }
    // Formats with this flag do their own input and output, so there is no file to open here or
    // close in the destructor.
    if (!(d.fmt->oformat->flags & AVFMT_NOFILE))
        check(avio_open(&d.fmt->pb, path.c_str(), AVIO_FLAG_WRITE), "open output");
    AVDictionary* opts = nullptr;
    av_dict_set(&opts, "fflags", "+bitexact", 0);
    check(avformat_write_header(d.fmt, &opts), "write header");
    av_dict_free(&opts);

    d.frame = av_frame_alloc();
    d.frame->format = d.enc->pix_fmt;
    d.frame->width = width;
    d.frame->height = height;
    check(av_frame_get_buffer(d.frame, 0), "frame buffer");
    d.pkt = av_packet_alloc();
    // RGB0 is red, green, blue and an unused byte in memory, which is a little-endian pixel with
    // red lowest. The size stays the same; only the colour format changes.
    d.sws = sws_getContext(width, height, AV_PIX_FMT_RGB0, width, height, d.enc->pix_fmt,
                           SWS_BICUBIC | SWS_ACCURATE_RND | SWS_BITEXACT, nullptr, nullptr, nullptr);
    if (!d.sws)
        throw std::runtime_error("no colour conversion");
}

ClipWriter::~ClipWriter() = default;

void ClipWriter::write(const std::vector<std::uint32_t>& rgb, std::int64_t slot) {
    auto& d = *impl_;
    // The encoder may still hold a reference to the last picture's buffer. This gives the frame a
    // fresh one if so, or the new pixels would overwrite a picture not yet encoded.
    check(av_frame_make_writable(d.frame), "frame writable");
    const auto* src = reinterpret_cast<const std::uint8_t*>(rgb.data());
    const std::uint8_t* srcPlanes[1] = {src};
    // Rows are packed without padding, so rgb must hold width x height pixels.
    const int srcStride[1] = {d.width * 4};
    sws_scale(d.sws, srcPlanes, srcStride, 0, d.height, d.frame->data, d.frame->linesize);
    d.frame->pts = slot;
    d.drain(d.frame);
}

void ClipWriter::writePlaceholder(std::int64_t slot) {
    auto& d = *impl_;
    AVPacket* p = av_packet_alloc();
    if (!p || av_new_packet(p, 1) < 0)
        throw std::runtime_error("placeholder packet");
    p->data[0] = 0x7F;
    // Both time stamps are equal, which fits only a stream without reordering. Frames still
    // waiting in the encoder would reach the muxer after this packet, with earlier times.
    p->pts = p->dts = av_rescale_q(slot, d.enc->time_base, d.stream->time_base);
    p->flags |= AV_PKT_FLAG_KEY;
    p->stream_index = d.stream->index;
    const int rc = av_interleaved_write_frame(d.fmt, p);
    // Freed before the check, which may throw.
    av_packet_free(&p);
    check(rc, "write placeholder");
}

void ClipWriter::finish() {
    auto& d = *impl_;
    if (d.finished)
        return;
    // Set before the work, so that a call after a failed one returns at once and does not flush
    // the encoder again.
    d.finished = true;
    d.drain(nullptr);
    check(av_write_trailer(d.fmt), "write trailer");
}

} // namespace kinetrace::tools
