// One picture written as a PNG file, by FFmpeg's PNG encoder, through the same temporary file
// renamed into place as the clip encoder's.

#include "media/PictureEncoder.h"

#include <cstring>

#include "media/FFmpegObjects.h"
#include "media/TemporaryOutput.h"

extern "C" {
#include <libavutil/base64.h>
}

namespace kinetrace {

// Runs one frame through a fresh encoder: checks the picture, opens the codec, copies the pixels
// row by row, then drains the packets into one byte string. Errors become PictureEncodeError;
// failed allocations of the codec context or frame are std::bad_alloc.
std::vector<std::uint8_t> pngBytes(const RgbFrame& picture) {
    const auto fail = [](const std::string& why) {
        return PictureEncodeError("the picture cannot be encoded as PNG: " + why);
    };
    if (picture.width < 1 || picture.height < 1 ||
        picture.pixels.size() != std::size_t(picture.width) * std::size_t(picture.height))
        throw fail("a picture of " + std::to_string(picture.width) + " x " + std::to_string(picture.height) +
                   " pixels");
    const AVCodec* png = avcodec_find_encoder(AV_CODEC_ID_PNG);
    if (!png)
        throw fail("FFmpeg has no PNG encoder");
    CodecPtr codec(avcodec_alloc_context3(png));
    FramePtr frame(av_frame_alloc());
    const PacketPtr packet = newPacket();
    if (!codec || !frame)
        throw std::bad_alloc();
    codec->width = picture.width;
    codec->height = picture.height;
    codec->pix_fmt = AV_PIX_FMT_RGB24;
    // The encoder will not open without a time base; with a single picture its value has no effect
    // on the pixels.
    codec->time_base = AVRational{1, 1};
    int rc = avcodec_open2(codec.get(), png, nullptr);
    if (rc < 0)
        throw fail(avError(rc));
    frame->format = AV_PIX_FMT_RGB24;
    frame->width = picture.width;
    frame->height = picture.height;
    rc = av_frame_get_buffer(frame.get(), 0);
    if (rc < 0)
        throw fail(avError(rc));
    // RgbFrame: red in the lowest byte, then green and blue; the top byte is left out.
    for (int y = 0; y < picture.height; ++y) {
        // FFmpeg may pad rows for alignment, so linesize can exceed 3 x width and each row start
        // is computed from it.
        std::uint8_t* row = frame->data[0] + std::ptrdiff_t(y) * frame->linesize[0];
        for (int x = 0; x < picture.width; ++x) {
            const std::uint32_t p = picture.at(x, y);
            // A pixel of 0x00332211 is stored as the bytes 11, 22, 33 (hexadecimal).
            row[3 * x] = std::uint8_t(p);
            row[3 * x + 1] = std::uint8_t(p >> 8);
            row[3 * x + 2] = std::uint8_t(p >> 16);
        }
    }
    frame->pts = 0;
    rc = avcodec_send_frame(codec.get(), frame.get());
    // The null frame ends the input. Without it the loop below could stop at EAGAIN rather than at
    // the end of the stream.
    if (rc >= 0)
        rc = avcodec_send_frame(codec.get(), nullptr);
    std::vector<std::uint8_t> bytes;
    while (rc >= 0) {
        rc = avcodec_receive_packet(codec.get(), packet.get());
        if (rc >= 0) {
            bytes.insert(bytes.end(), packet->data, packet->data + packet->size);
            av_packet_unref(packet.get());
        }
    }
    // End of stream is the one good way out; a failed send skips the loop and arrives here with
    // its own error.
    if (rc != AVERROR_EOF)
        throw fail(avError(rc));
    return bytes;
}

void savePng(const RgbFrame& picture, const std::string& path) {
    const auto fail = [&path](int error) {
        return PictureEncodeError("'" + path + "' cannot be written: " + std::strerror(error));
    };
    std::vector<std::uint8_t> bytes;
    try {
        // Encoded before the temporary file is made, so a picture that fails here touches nothing
        // on the disk.
        bytes = pngBytes(picture);
    } catch (const PictureEncodeError& e) {
        throw PictureEncodeError("'" + path + "' cannot be written: " + e.what());
    }
    TemporaryOutput file(path, "picture");
    if (const int error = file.error())
        throw fail(error);
    if (const int error = file.append(bytes.data(), bytes.size()))
        throw fail(error);
    // On a throw here or above, the destructor of `file` removes the temporary file.
    if (const int error = file.finish(path))
        throw fail(error);
}

std::string base64Text(const std::vector<std::uint8_t>& bytes) {
    // The size macro counts the closing zero: 4 bytes give 9 characters, cut to 8 below.
    std::string text(AV_BASE64_SIZE(bytes.size()), '\0');
    if (!av_base64_encode(text.data(), int(text.size()), bytes.data(), int(bytes.size())))
        throw std::length_error("too many bytes for base64");
    text.resize(std::strlen(text.c_str()));
    return text;
}

} // namespace kinetrace
