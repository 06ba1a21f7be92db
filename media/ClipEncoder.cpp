/*
 * Encodes RGB pictures as H.264 and muxes them into an MP4 that reaches its target name only at
 * the end. The constructor sets up the temporary file, encoder, muxer and colour conversion; each
 * write() converts one picture, stamps it in ticks and sends it to the encoder, and drain() passes
 * the finished packets to the muxer. One packet is always held back until its successor shows how
 * long it lasts, so finish() must flush the encoder and write that last packet before the trailer.
 * After a failure, write() and finish() throw again.
 */
#include "media/ClipEncoder.h"

#include <cmath>
#include <cstring>

#include "media/FFmpegObjects.h"
#include "media/TemporaryOutput.h"

extern "C" {
#include <libavutil/opt.h>
}

namespace kinetrace {

namespace {

// avio_context_free leaves the buffer alone, so it is freed first. It is taken from the context
// because FFmpeg may have replaced the one given to avio_alloc_context.
struct IoFreer {
    void operator()(AVIOContext* io) const {
        av_freep(&io->buffer);
        avio_context_free(&io);
    }
};
// Frees the muxer but not its pb, which stays with the io member.
struct OutputFreer {
    void operator()(AVFormatContext* f) const { avformat_free_context(f); }
};

constexpr int kIoBufferBytes = 1 << 16;

} // namespace

struct ClipEncoder::Impl {
    std::string target;
    int width = 0, height = 0;       // the pictures given
    int outWidth = 0, outHeight = 0; // the clip's: even
    EncodeSettings settings;
    // Declared first, freed last: the muxer and the I/O write into it until they are gone. The
    // bytes go to its descriptor through FFmpeg's I/O with the callbacks of its own.
    std::unique_ptr<TemporaryOutput> file;
    std::unique_ptr<AVIOContext, IoFreer> io;
    std::unique_ptr<AVFormatContext, OutputFreer> output;
    CodecPtr codec;
    FramePtr yuv;
    SwsPtr sws;
    PacketPtr packet;
    // The packet written last comes out of the encoder before its duration is known: it waits for
    // the next one (no B-frames, so packets come in the order they are shown).
    PacketPtr waiting;
    bool hasWaiting = false;
    std::int64_t lastStep = 0;
    bool started = false;
    double firstSeconds = 0, lastSeconds = 0;
    // Starts at -1 so that the lower limit for the first picture, lastTicks + 1, is tick 0.
    std::int64_t lastTicks = -1;
    bool failed = false;
    bool finished = false;

    [[noreturn]] void fail(const std::string& why) {
        failed = true;
        throw ClipEncodeError("'" + target + "' cannot be written: " + why);
    }

    // What FFmpeg's code means; the I/O's own error, when there is one, says more.
    [[noreturn]] void failWith(int rc) {
        // io is still null when the encoder fails to open, hence the test before its error is
        // read.
        const int ioError = io && io->error < 0 ? io->error : 0;
        fail(avError(ioError ? ioError : rc));
    }

    void writeWaiting() {
        // The muxer may choose another time base for the stream when the header is written, so
        // packet times are converted from the encoder's ticks to whatever the stream now has.
        av_packet_rescale_ts(waiting.get(), codec->time_base, output->streams[0]->time_base);
        waiting->stream_index = 0;
        const int rc = av_interleaved_write_frame(output.get(), waiting.get()); // takes its reference
        hasWaiting = false;
        // Output is buffered, so a failed write to the file may show in io->error even when the
        // muxer reports success.
        if (rc < 0 || io->error < 0)
            failWith(rc);
    }

    // Takes packets until the encoder wants more input (EAGAIN) or is flushed (EOF). With pictures
    // at ticks 0 and 3600, the packet of the second gives the first its duration of 3600 and sends
    // it out, then waits in its place.
    void drain() {
        for (;;) {
            const int rc = avcodec_receive_packet(codec.get(), packet.get());
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF)
                return;
            if (rc < 0)
                failWith(rc);
            if (hasWaiting) {
                lastStep = packet->pts - waiting->pts;
                waiting->duration = lastStep;
                writeWaiting();
            }
            // Moving the reference leaves packet blank and ready for the next receive.
            av_packet_move_ref(waiting.get(), packet.get());
            hasWaiting = true;
        }
    }
};

ClipEncoder::ClipEncoder(const std::string& path, int width, int height, const EncodeSettings& settings)
    : impl_(std::make_unique<Impl>()) {
    Impl& m = *impl_;
    m.target = path;
    m.width = width;
    m.height = height;
    m.settings = settings;
    // Size and slow-down are checked before the temporary file is created, so a bad argument
    // touches nothing on the disk.
    if (width < 2 || height < 2)
        m.fail("a picture of " + std::to_string(width) + " x " + std::to_string(height) +
               " pixels is too small for a clip");
    if (!(settings.slowDown > 0) || !std::isfinite(settings.slowDown))
        m.fail("the slow-down must be above 0");
    // Clears the lowest bit: 641 becomes 640, and 640 stays.
    m.outWidth = width & ~1;
    m.outHeight = height & ~1;
    m.file = std::make_unique<TemporaryOutput>(path, "video", settings.byteLimit);
    if (m.file->error())
        m.fail(std::strerror(m.file->error()));

    AVFormatContext* output = nullptr;
    if (avformat_alloc_output_context2(&output, nullptr, "mp4", nullptr) < 0 || !output)
        m.fail("FFmpeg cannot write MP4");
    m.output.reset(output);
    const AVCodec* x264 = avcodec_find_encoder_by_name("libx264");
    if (!x264)
        m.fail("FFmpeg has no libx264 encoder");
    m.codec.reset(avcodec_alloc_context3(x264));
    m.yuv.reset(av_frame_alloc());
    m.packet = newPacket();
    m.waiting = newPacket();
    if (!m.codec || !m.yuv)
        throw std::bad_alloc();
    AVCodecContext& c = *m.codec;
    c.width = m.outWidth;
    c.height = m.outHeight;
    c.pix_fmt = AV_PIX_FMT_YUV420P;
    c.time_base = AVRational{1, ticksPerSecond};
    c.max_b_frames = 0; // pictures stored in the order shown: no delay, no edit list
    c.color_range = AVCOL_RANGE_MPEG;
    c.colorspace = AVCOL_SPC_SMPTE170M; // swscale's default matrix
    // MP4 keeps the codec's parameter sets in its header rather than in the stream. This flag,
    // like the preset and crf, must be set before avcodec_open2, and the parameters are copied to
    // the stream only after it.
    if (m.output->oformat->flags & AVFMT_GLOBALHEADER)
        c.flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    av_opt_set(c.priv_data, "preset", settings.preset.c_str(), 0);
    av_opt_set(c.priv_data, "crf", std::to_string(settings.crf).c_str(), 0);
    int rc = avcodec_open2(m.codec.get(), x264, nullptr);
    if (rc < 0)
        m.failWith(rc);

    AVStream* stream = avformat_new_stream(m.output.get(), nullptr);
    if (!stream)
        throw std::bad_alloc();
    stream->time_base = c.time_base;
    rc = avcodec_parameters_from_context(stream->codecpar, m.codec.get());
    if (rc < 0)
        m.failWith(rc);

    auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBufferBytes));
    if (!buffer)
        throw std::bad_alloc();
    AVIOContext* io = avio_alloc_context(buffer, kIoBufferBytes, 1, m.file.get(), nullptr,
                                         &TemporaryOutput::write, &TemporaryOutput::seek);
    if (!io) {
        // Until the context exists nothing owns the buffer; afterwards IoFreer does.
        av_free(buffer);
        throw std::bad_alloc();
    }
    m.io.reset(io);
    m.output->pb = io;
    // Tells FFmpeg that pb belongs to the caller and is not its to close.
    m.output->flags |= AVFMT_FLAG_CUSTOM_IO;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "use_editlist", "0", 0); // the first picture at 0, as its pts says
    rc = avformat_write_header(m.output.get(), &options);
    // avformat_write_header leaves the options it did not use in the dictionary, so it is freed on
    // success and failure alike.
    av_dict_free(&options);
    if (rc < 0 || io->error < 0)
        m.failWith(rc);

    m.yuv->format = AV_PIX_FMT_YUV420P;
    m.yuv->width = m.outWidth;
    m.yuv->height = m.outHeight;
    rc = av_frame_get_buffer(m.yuv.get(), 0);
    if (rc < 0)
        m.failWith(rc);
    // RgbFrame: red in the lowest byte, then green, blue and a padding byte.
    m.sws.reset(sws_getContext(m.outWidth, m.outHeight, AV_PIX_FMT_RGB0, m.outWidth, m.outHeight,
                               AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr));
    if (!m.sws)
        m.fail("no conversion to yuv420p");
}

// Defined here, where Impl is complete, because unique_ptr needs the full type to delete it.
ClipEncoder::~ClipEncoder() = default;

int ClipEncoder::outputWidth() const {
    return impl_->outWidth;
}
int ClipEncoder::outputHeight() const {
    return impl_->outHeight;
}

void ClipEncoder::write(const RgbFrame& picture, double seconds) {
    Impl& m = *impl_;
    if (m.failed)
        m.fail("an earlier picture failed");
    if (m.finished)
        m.fail("the clip is already finished");
    if (picture.width != m.width || picture.height != m.height ||
        picture.pixels.size() != std::size_t(m.width) * std::size_t(m.height))
        m.fail("a picture of " + std::to_string(picture.width) + " x " + std::to_string(picture.height) +
               " pixels in a clip of " + std::to_string(m.width) + " x " + std::to_string(m.height));
    // The first picture may have any finite time, even a negative one, since it becomes the zero
    // of the clip.
    if (!std::isfinite(seconds) || (m.started && !(seconds > m.lastSeconds)))
        m.fail("the picture at " + std::to_string(seconds) + " s does not come after the one before");
    if (!m.started) {
        m.started = true;
        m.firstSeconds = seconds;
    }
    m.lastSeconds = seconds;
    // Computed from the first picture rather than step by step, so rounding does not add up. A
    // picture 0.04 s after the first at slow-down 4 lands on tick 0.04 * 4 * 90000 = 14400.
    std::int64_t ticks = std::llround((seconds - m.firstSeconds) * m.settings.slowDown * ticksPerSecond);
    ticks = std::max(ticks, m.lastTicks + 1); // two times closer than a tick stay apart
    m.lastTicks = ticks;

    // The encoder may still hold a reference to the previous picture's buffers; this gives the
    // frame fresh ones in that case, so the conversion does not overwrite them.
    int rc = av_frame_make_writable(m.yuv.get());
    if (rc < 0)
        m.failWith(rc);
    const auto* source = reinterpret_cast<const std::uint8_t*>(picture.pixels.data());
    // The full source width at 4 bytes a pixel, even when the clip is narrower: a 641-pixel row is
    // 2564 bytes long, of which the conversion reads the first 640 pixels.
    const int stride = picture.width * 4;
    sws_scale(m.sws.get(), &source, &stride, 0, m.outHeight, m.yuv->data, m.yuv->linesize);
    m.yuv->pts = ticks;
    rc = avcodec_send_frame(m.codec.get(), m.yuv.get());
    if (rc < 0)
        m.failWith(rc);
    m.drain();
}

void ClipEncoder::finish() {
    Impl& m = *impl_;
    if (m.failed)
        m.fail("an earlier picture failed");
    if (m.finished)
        m.fail("the clip is already finished");
    // Set before the work starts, so the clip cannot be finished twice.
    m.finished = true;
    if (!m.started)
        m.fail("no picture to write");
    // A null frame tells the encoder that no more pictures come, and drain() can then run to the
    // end of its packets.
    int rc = avcodec_send_frame(m.codec.get(), nullptr);
    if (rc < 0)
        m.failWith(rc);
    m.drain();
    if (m.hasWaiting) {
        // The last picture lasts as long as the step before it (one frame's time for a clip of one).
        m.waiting->duration = m.lastStep > 0 ? m.lastStep : ticksPerSecond / 25;
        m.writeWaiting();
    }
    rc = av_write_trailer(m.output.get());
    // Pushes the last buffered bytes to the temporary file, so that the error check below covers
    // them before the file takes the target's name.
    avio_flush(m.io.get());
    if (rc < 0 || m.io->error < 0)
        m.failWith(rc);
    if (const int error = m.file->finish(m.target))
        m.fail(std::strerror(error));
}

} // namespace kinetrace
