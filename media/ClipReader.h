#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace kinetrace {

// Raised for every problem with a clip; the message names the file and says what is wrong.
class ClipError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// One decoded picture as 32-bit colour values: red in the lowest byte, then green, then blue; the
// top byte is padding with no meaning (the layout of QImage::Format_RGBX8888 on a little-endian
// machine). Mask with 0xFFFFFF for a colour value.
struct RgbFrame {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels; // row-major, width * height

    std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

// A picture's brightness as the decoder holds it, without a copy: one 8-bit sample a pixel,
// `stride` bytes from one row to the next. Limited range (16 black, 235 white) unless `fullRange`.
struct LumaPlane {
    const std::uint8_t* samples = nullptr;
    int width = 0;
    int height = 0;
    std::ptrdiff_t stride = 0;
    bool fullRange = false;
};

// A decoded picture held apart from the reader, to be converted to RGB later, on any thread: a
// reader can go on decoding while another thread converts and scans the picture before.
class DecodedPicture {
  public:
    DecodedPicture();
    ~DecodedPicture();
    DecodedPicture(DecodedPicture&&) noexcept;
    DecodedPicture& operator=(DecodedPicture&&) noexcept;

    // The picture as frameAt would give it (the same part, the same colours).
    void convertInto(RgbFrame& out);

    // Lets go of the decoder's picture, whose buffer the decoder can then take again.
    void release();

    // The size of the picture as converted: upright, within the reader's conversion limit.
    int width() const;
    int height() const;

    // The luma plane over that size, where the picture has one of 8 bits stored upright (YUV or
    // grey pictures of 8 bits, not turned); empty otherwise. Valid as long as this picture is.
    LumaPlane luma() const;

    // The part `left`, `top`, `width` x `height` of the picture (inside it) in RGB, each pixel's
    // colour interpolated from the chroma samples around it at the places the clip gives them
    // (its chroma siting), where frameAt takes the nearest sample: a colour's edge then lies where
    // it was filmed, not up to a pixel off. Slower than convertInto by far; for the few pixels
    // where a colour's edge is measured.
    void convertPartExactly(int left, int top, int width, int height, RgbFrame& out) const;

  private:
    friend class ClipReader;
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Frame-exact reading of one clip. Frame n is the n-th picture of the clip's timeline, the one a
// full sequential decode shows at that place (empty AVI repeat chunks count as frames).
// Moving from frame n to n + 1 decodes on without seeking; any other move seeks back to a safe
// keyframe and decodes forward.
class ClipReader {
  public:
    // `decoderThreads` above 1 decodes several pictures at once: faster for reading a whole clip
    // in order, at the cost of a few pictures of delay after each seek; 0 chooses by the
    // picture size (two threads from 640 x 480 up).
    explicit ClipReader(const std::string& path, int decoderThreads = 1);
    ~ClipReader();
    ClipReader(const ClipReader&) = delete;
    ClipReader& operator=(const ClipReader&) = delete;

    // Another reader of the same clip, on a decoder of its own (`decoderThreads` as above), that
    // takes this reader's index, timeline and clock instead of reading the clip through again: for
    // reading parts of one clip at once. It converts as this reader does (limitConversion) and
    // keeps no pictures (limitCache(0)). Not to be called while this reader decodes on another
    // thread.
    std::unique_ptr<ClipReader> sameClip(int decoderThreads) const;

    const std::string& path() const;
    // The size of the upright picture: a clip stored turned (a phone's portrait clip) is given
    // upright, as a player shows it, in every picture and every size.
    int width() const;
    int height() const;
    // How far the stored pictures are turned clockwise to show them upright: 0, 90, 180 or 270.
    int rotation() const;
    int length() const; // frames on the timeline
    int keyframeCount() const;

    // The clip's own clock. frameTime(n) is the presentation time of frame n in seconds from
    // frame 0, from the clip's time stamps: a repeat slot of an AVI has the time of its slot, a
    // variable-rate clip its real, uneven times. frameTime(length()) is where the last frame ends:
    // its time plus its duration.
    double frameTime(int n) const;
    // The rate the clip's header states, in frames per second (25 where it states none), and the
    // mean rate of its time stamps over the timeline: (length() - 1) / frameTime(length() - 1).
    double nominalFrameRate() const;
    double meanFrameRate() const;

    // What the clip says of itself, for the check of its clock: the codec's name ("h264"), the
    // frame count its header declares (0 where it declares none), and whether frame n is a repeat
    // slot (it shows the picture of frame n - 1 again, as an empty AVI chunk does).
    std::string codecName() const;
    std::int64_t declaredFrameCount() const;
    bool isRepeatSlot(int n) const;

    // The picture of frame n, 0 <= n < length(). The reference stays valid until the next call.
    const RgbFrame& frameAt(int n);
    // The same picture converted into `into`, whose buffer is reused: for readers that keep
    // several frames at once.
    void readFrame(int n, RgbFrame& into);
    // Frame n decoded but not yet converted: `into` keeps a reference to the decoder's picture.
    void decodeFrame(int n, DecodedPicture& into);

    // Converts only the top-left maxWidth x maxHeight of each picture to RGB: the part that a
    // display of that size can show. Decoding is unchanged.
    void limitConversion(int maxWidth, int maxHeight);

    // Recently decoded pictures are kept, up to `bytes` of picture data (64 MB unless set), so that
    // stepping back through what was just shown decodes nothing. 0 keeps none: for readers that
    // only go forwards.
    void limitCache(std::size_t bytes);

    // Readies the decoder's buffers for `count` decoded pictures held at once (DecodedPicture), on
    // the calling thread: a reader that holds many pictures of 720p or more (a backward stretch)
    // then does not wait for new memory as it decodes. Unlike the rest of the reader, it may be
    // called from another thread while this reader decodes.
    void reservePictures(int count);

    // How many packets a seek to frame n decodes: from its keyframe up to its own packet.
    int decodeDistance(int n) const;

    // The decoding threads in use (the count asked for, or the one chosen by the picture size).
    int decoderThreads() const;
    // Decodes from now on with `threads` threads (as the constructor's `decoderThreads`), on a
    // decoder opened anew where the count changes; the frames stay the same.
    void setDecoderThreads(int threads);

    // How many times the reader had to seek (for tests and benchmarks).
    long seekCount() const;

  private:
    struct Impl;
    ClipReader(const Impl& indexed, int decoderThreads);
    std::unique_ptr<Impl> impl_;
};

} // namespace kinetrace
