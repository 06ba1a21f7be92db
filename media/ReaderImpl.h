#pragma once

// The reader's private parts, shared by the files of media/ that make up ClipReader: the index
// and its keyframes (ClipIndex.cpp), decoding and seeking (Decoding.cpp), the picture cache
// (PictureCache.h) and the conversion to RGB (Conversion.cpp). Not to be included outside media/.

#include "media/ClipReader.h"
#include "media/FFmpegObjects.h"
#include "media/FramePool.h"
#include "media/PictureCache.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace kinetrace {

// Decoded pictures to 32-bit RGB, keeping its swscale contexts from one picture to the next.
struct PictureConverter {
    struct Slot {
        SwsPtr ctx;
        int w = 0, h = 0, format = -1, flags = 0;
    };
    Slot main, last;
    std::vector<std::uint32_t> tail;

    // The picture upright: turned clockwise by `rotation` degrees (0, 90, 180 or 270), then its
    // top-left limitW x limitH converted.
    void convert(const AVFrame* f, int rotation, int limitW, int limitH, RgbFrame& out,
                 const std::string& name);
    void convertStored(const AVFrame* f, int limitW, int limitH, RgbFrame& out, const std::string& name);
    RgbFrame stored; // a turned picture before turning
    static bool columnOffsets(const AVFrame* f, int x0, std::ptrdiff_t offsets[4]);
    SwsContext* context(Slot& slot, const AVFrame* f, int w, int h, int flags, const std::string& name);
    // The conversion's colour matrix and range set to the picture's own.
    static void setColourDetails(SwsContext* ctx, const AVFrame* f);

    // Part of a picture converted with its chroma interpolated at its siting (convertPartExactly).
    // With the chroma sited between two rows, the part converted with it on the lower rows
    // (`exact`, into `whole`) and on the upper rows (`exactUpper`, into `wholeUpper`), then blended.
    Slot exact, exactUpper;
    RgbFrame whole; // a picture without chroma to interpolate, converted whole
    RgbFrame wholeUpper;
    void convertPartExactly(const AVFrame* f, int rotation, int left, int top, int w, int h, RgbFrame& out,
                            const std::string& name);
};

struct DecodedPicture::Impl {
    FramePtr frame{av_frame_alloc()};
    PictureConverter converter;
    std::string name;
    int limitW = 0, limitH = 0;
    int rotation = 0;
};

struct ClipReader::Impl {
    std::string path;
    std::string name; // as shown in messages
    FormatPtr fmt;
    FramePool framePool; // before the decoder, which takes its buffers from it, and goes first
    CodecPtr dec;
    BsfPtr bsf;
    int streamIndex = -1;
    AVStream* stream = nullptr;

    // The index, in decode order: one entry per packet that holds a picture.
    struct Entry {
        std::int64_t dts = AV_NOPTS_VALUE;
        std::int64_t pts = AV_NOPTS_VALUE;
        std::int64_t pos = -1;
        std::int64_t duration = 0;
        bool key = false;
        int picture = -1; // place in presentation order
    };
    std::vector<Entry> entries;
    std::vector<int> decodeOf; // picture -> decode index
    std::vector<int> timeline; // frame -> picture (repeat slots show the picture before them)
    std::vector<double> times; // frame -> seconds from frame 0; one more: the end of the last frame
    bool ptsOrdered = false;   // presentation order from every packet's pts
    bool countMode = false;    // presentation order known only by counting from a keyframe
    int decoderThreads = 1;
    bool packed = false; // MPEG-4 packets holding two pictures (packed B-frames)

    // Decoder state. `cur` is the last picture given out, `ahead` one that came out while a
    // lost picture before it was asked for.
    PacketPtr pkt = newPacket();
    FramePtr frame{av_frame_alloc()};
    FramePtr cur{av_frame_alloc()};
    FramePtr ahead{av_frame_alloc()};
    int curPic = -1, aheadPic = -1;
    int returnedPic = -1; // the picture decodePicture gave out last (an earlier one where one was lost)
    PictureCache cache;
    int requestedPic = -1; // the picture asked for last
    bool keepAll = false;  // keep every picture decoded on the way, not only the one asked for
    int nextFeed = 0;      // decode index of the next packet to send
    int seekKey = -1;      // the keyframe of the last seek
    bool firstAfterSeek = false;
    int countBase = 0; // count mode: picture number of the next output
    bool demuxEnd = false;
    bool decoderDrained = false;
    long seeks = 0;

    // Output.
    PictureConverter converter;
    int limitW = std::numeric_limits<int>::max(), limitH = std::numeric_limits<int>::max();
    RgbFrame rgb;
    int rgbPicture = -1;
    int rotation = 0; // clockwise degrees that turn a stored picture upright

    [[noreturn]] void fail(const std::string& what) const { throw ClipError("'" + name + "' " + what); }

    // Opening and indexing (ClipIndex.cpp).
    void open(const std::string& p);
    void openFormat(const std::string& p, const Impl* indexed);
    void openIndexed(const Impl& indexed);
    void buildIndex();
    void openDecoder();
    void startUnpacking();
    void checkTail();
    void buildTimes();
    double nominalRate() const;
    bool readPacket(AVPacket* out);

    // Decoding and seeking (Decoding.cpp).
    void rewindDemuxer();
    int keyframeFor(int picture) const;
    void seekToEntry(int k);
    int receive();
    bool feedOne();
    const AVFrame* decodePicture(int picture);
    const AVFrame* decodeOrFind(int picture);
    const AVFrame* decodeFrame(int n);

    void convert(const AVFrame* f, RgbFrame& out) {
        converter.convert(f, rotation, limitW, limitH, out, name);
    }
};

} // namespace kinetrace
