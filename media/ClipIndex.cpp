// The clip's index: which packets hold pictures, in which order they show, which of them decoding
// can start from, and each frame's time; and opening a clip, which builds it.

#include "media/ReaderImpl.h"

extern "C" {
#include <libavutil/display.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <numeric>

namespace kinetrace {

namespace {

// The picture type of an MPEG-4 Visual packet from its VOP header: 0 I, 1 P, 2 B, 3 S; -1 none.
int mpeg4VopType(const std::uint8_t* data, int size) {
    for (int i = 0; i + 4 < size; ++i)
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1 && data[i + 3] == 0xB6)
            return data[i + 4] >> 6;
    return -1;
}

int mpeg4VopCount(const std::uint8_t* data, int size) {
    int count = 0;
    for (int i = 0; i + 3 < size; ++i)
        count += data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1 && data[i + 3] == 0xB6;
    return count;
}

// Whether an H.264 or HEVC packet starts a picture that decodes without the ones before it: an IDR
// picture or one with a recovery point (H.264), an IRAP picture (HEVC). `lengthSize` is the size of
// the NAL length prefix (MP4, MKV), 0 for start codes (AVI, MPEG-TS). -1 where the packet cannot
// be read as NAL units: the container's flag is then all there is.
int startsDecoding(const std::uint8_t* data, int size, int lengthSize, bool hevc) {
    bool sawNal = false;
    const auto isEntry = [&](const std::uint8_t* nal, int n) {
        sawNal = true;
        if (n < 1)
            return false;
        if (hevc) {
            const int type = (nal[0] >> 1) & 0x3F;
            return type >= 16 && type <= 21;
        }
        const int type = nal[0] & 0x1F;
        // An SEI message whose first payload is a recovery point (payload type 6).
        return type == 5 || (type == 6 && n >= 2 && nal[1] == 6);
    };
    if (lengthSize > 0) {
        int at = 0;
        while (at + lengthSize <= size) {
            std::int64_t n = 0;
            for (int i = 0; i < lengthSize; ++i)
                n = n << 8 | data[at + i];
            at += lengthSize;
            if (n <= 0 || n > size - at)
                return sawNal ? 0 : -1;
            if (isEntry(data + at, int(n)))
                return 1;
            at += int(n);
        }
        return sawNal ? 0 : -1;
    }
    for (int i = 0; i + 3 < size; ++i) {
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
            const int start = i + 3;
            int end = start;
            while (end + 2 < size && !(data[end] == 0 && data[end + 1] == 0 && data[end + 2] <= 1))
                ++end;
            if (end + 2 >= size)
                end = size;
            if (isEntry(data + start, end - start))
                return 1;
            i = end - 1;
        }
    }
    return sawNal ? 0 : -1;
}

// Whether the container's header states each stream's parameters and its packets carry their own
// time stamps, so that a clip opened again reads as it did without probing its streams.
bool statesItsStreams(const AVFormatContext* f) {
    const std::string name = f->iformat->name;
    return name == "avi" || name == "mov,mp4,m4a,3gp,3g2,mj2" || name == "matroska,webm";
}

// How far a player turns the stored pictures clockwise to show them upright, from the stream's
// display matrix (phones store portrait clips as landscape pictures with one): 0, 90, 180 or 270.
// A matrix that is no quarter turn (a mirror, a skew) is taken as none.
int displayRotation(const AVStream* stream) {
    const auto* matrix = reinterpret_cast<const std::int32_t*>(
        av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, nullptr));
    if (!matrix)
        return 0;
    const double counterclockwise = av_display_rotation_get(matrix);
    if (std::isnan(counterclockwise))
        return 0;
    const int clockwise = ((-int(std::lround(counterclockwise)) % 360) + 360) % 360;
    return clockwise % 90 == 0 ? clockwise : 0;
}

// The size of the NAL length prefix from an avcC or hvcC record; 0 for start codes.
int nalLengthSize(const AVCodecParameters* par) {
    const std::uint8_t* x = par->extradata;
    if (!x || par->extradata_size < 7 || x[0] != 1)
        return 0;
    if (par->codec_id == AV_CODEC_ID_HEVC)
        return par->extradata_size > 21 ? (x[21] & 3) + 1 : 0;
    return (x[4] & 3) + 1;
}

// The longest last GOP that opening decodes to check that the clip's last picture decodes.
constexpr int kTailCheckPackets = 48;

} // namespace

// `indexed`: a reader of the same clip that has read it through, whose stream parameters are taken
// instead of probing the streams again where the container states them (AVI, MP4, Matroska).
void ClipReader::Impl::openFormat(const std::string& p, const Impl* indexed) {
    path = p;
    name = std::filesystem::path(p).filename().string();
    std::error_code ec;
    if (!std::filesystem::exists(p, ec))
        fail("cannot be opened: the file does not exist.");
    if (std::filesystem::is_directory(p, ec))
        fail("cannot be opened: it is a folder, not a clip.");

    AVFormatContext* raw = nullptr;
    int rc = avformat_open_input(&raw, p.c_str(), nullptr, nullptr);
    if (rc < 0) {
        if (rc == AVERROR(EACCES))
            fail("cannot be opened: permission denied.");
        if (rc == AVERROR_INVALIDDATA || rc == AVERROR_EOF)
            fail("cannot be opened: it is not a clip that can be read.");
        fail("cannot be opened: " + avError(rc) + ".");
    }
    fmt.reset(raw);
    if (indexed && statesItsStreams(fmt.get()) && indexed->streamIndex < int(fmt->nb_streams) &&
        fmt->streams[indexed->streamIndex]->codecpar->codec_id == indexed->stream->codecpar->codec_id) {
        streamIndex = indexed->streamIndex;
        stream = fmt->streams[streamIndex];
        if (avcodec_parameters_copy(stream->codecpar, indexed->stream->codecpar) < 0)
            throw std::bad_alloc();
        stream->avg_frame_rate = indexed->stream->avg_frame_rate;
        stream->r_frame_rate = indexed->stream->r_frame_rate;
    } else {
        if (avformat_find_stream_info(fmt.get(), nullptr) < 0)
            fail("cannot be opened: its streams cannot be read.");
        streamIndex = av_find_best_stream(fmt.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        if (streamIndex < 0)
            fail("cannot be opened: it holds no video.");
        stream = fmt->streams[streamIndex];
    }
    if (stream->codecpar->width <= 0 || stream->codecpar->height <= 0)
        fail("cannot be opened: its picture size is unknown.");
    // Pictures of more than 16384 pixels a side, or 64 megapixels, are damaged headers, not clips.
    if (stream->codecpar->width > 16384 || stream->codecpar->height > 16384 ||
        std::int64_t(stream->codecpar->width) * stream->codecpar->height > (std::int64_t(1) << 26))
        fail("cannot be opened: it claims a picture of " + std::to_string(stream->codecpar->width) + " x " +
             std::to_string(stream->codecpar->height) + " pixels.");
    rotation = displayRotation(stream);
    for (unsigned i = 0; i < fmt->nb_streams; ++i)
        if (int(i) != streamIndex)
            fmt->streams[i]->discard = AVDISCARD_ALL;
    openDecoder();
}

void ClipReader::Impl::open(const std::string& p) {
    openFormat(p, nullptr);
    buildIndex();
    if (packed) {
        // Index again through the unpacking filter: the pictures move between packets.
        startUnpacking();
        rewindDemuxer();
        entries.clear();
        timeline.clear();
        decodeOf.clear();
        buildIndex();
    }
    if (timeline.empty())
        fail("cannot be opened: it holds no pictures.");
    checkTail();
    buildTimes();
}

// The clip opened again with the index of a reader that has read it through: only the container's
// header is read, and the decoder opened.
void ClipReader::Impl::openIndexed(const Impl& indexed) {
    openFormat(indexed.path, &indexed);
    const AVCodecParameters* was = indexed.stream->codecpar;
    if (streamIndex != indexed.streamIndex || stream->codecpar->codec_id != was->codec_id ||
        stream->codecpar->width != was->width || stream->codecpar->height != was->height)
        fail("cannot be read: the file changed while it was read.");
    if (indexed.bsf)
        startUnpacking();
    entries = indexed.entries;
    decodeOf = indexed.decodeOf;
    timeline = indexed.timeline;
    times = indexed.times;
    ptsOrdered = indexed.ptsOrdered;
    countMode = indexed.countMode;
    packed = indexed.packed;
    limitW = indexed.limitW;
    limitH = indexed.limitH;
    cache.limit(0);
    rotation = indexed.rotation;
}

double ClipReader::Impl::nominalRate() const {
    AVRational r = stream->avg_frame_rate;
    if (r.num <= 0 || r.den <= 0)
        r = stream->r_frame_rate;
    if (r.num <= 0 || r.den <= 0)
        return 25.0;
    return av_q2d(r);
}

// The time of every frame on the timeline. An AVI chunk is one tick of the stream's time base,
// repeat chunks included, so a frame's time is its slot; AVI has no other clock (its B-frames
// carry no presentation time). Elsewhere each picture has the time stamp of its packet. Without
// time stamps the frames are spaced at the nominal rate.
void ClipReader::Impl::buildTimes() {
    const std::size_t n = timeline.size();
    times.assign(n + 1, 0.0);
    const double tick = av_q2d(stream->time_base);
    const bool avi = std::strcmp(fmt->iformat->name, "avi") == 0;
    if (avi && tick > 0) {
        for (std::size_t i = 0; i <= n; ++i)
            times[i] = double(i) * tick;
        return;
    }
    if (!ptsOrdered || tick <= 0) {
        for (std::size_t i = 0; i <= n; ++i)
            times[i] = double(i) / nominalRate();
        return;
    }
    const auto ptsOf = [&](std::size_t frame) { return entries[std::size_t(decodeOf[timeline[frame]])].pts; };
    const std::int64_t first = ptsOf(0);
    for (std::size_t i = 0; i < n; ++i)
        times[i] = double(ptsOf(i) - first) * tick;
    // The last frame lasts as long as its packet says, or else as long as the frame before it.
    const std::int64_t lastDuration = entries[std::size_t(decodeOf[timeline[n - 1]])].duration;
    double duration = lastDuration > 0 ? double(lastDuration) * tick : 0.0;
    if (duration <= 0)
        duration = n > 1 ? times[n - 1] - times[n - 2] : 1.0 / nominalRate();
    times[n] = times[n - 1] + duration;
}

void ClipReader::Impl::openDecoder() {
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec)
        fail("cannot be opened: its video format is not supported.");
    dec.reset(avcodec_alloc_context3(codec));
    if (!dec)
        throw std::bad_alloc();
    if (avcodec_parameters_to_context(dec.get(), stream->codecpar) < 0)
        fail("cannot be opened: its video parameters are invalid.");
    // 0 asks for what suits the clip: a second thread pays off only on large pictures.
    const bool large = std::int64_t(stream->codecpar->width) * stream->codecpar->height >= 640 * 480;
    dec->thread_count = decoderThreads > 0 ? decoderThreads : large ? 2 : 1;
    dec->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    dec->pkt_timebase = stream->time_base;
    framePool.attach(dec.get());
    if (avcodec_open2(dec.get(), codec, nullptr) < 0)
        fail("cannot be opened: its video cannot be decoded.");
}

// DivX and Xvid AVIs may pack a B-frame into the packet of the frame before it; FFmpeg's filter
// unpacks them into one picture a packet.
void ClipReader::Impl::startUnpacking() {
    const AVBitStreamFilter* filter = av_bsf_get_by_name("mpeg4_unpack_bframes");
    AVBSFContext* b = nullptr;
    if (!filter || av_bsf_alloc(filter, &b) < 0)
        fail("cannot be opened: its packed B-frames cannot be read.");
    bsf.reset(b);
    avcodec_parameters_copy(bsf->par_in, stream->codecpar);
    bsf->time_base_in = stream->time_base;
    if (av_bsf_init(bsf.get()) < 0)
        fail("cannot be opened: its packed B-frames cannot be read.");
}

// Reads the next packet of the video stream, through the unpacking filter where there is one.
bool ClipReader::Impl::readPacket(AVPacket* out) {
    for (;;) {
        if (bsf) {
            int rc = av_bsf_receive_packet(bsf.get(), out);
            if (rc == 0)
                return true;
            if (rc == AVERROR_EOF)
                return false;
        }
        if (demuxEnd)
            return false;
        int rc = av_read_frame(fmt.get(), out);
        if (rc < 0) {
            demuxEnd = true;
            if (bsf) {
                av_bsf_send_packet(bsf.get(), nullptr);
                continue;
            }
            return false;
        }
        if (out->stream_index != streamIndex) {
            av_packet_unref(out);
            continue;
        }
        if (!bsf)
            return true;
        if (av_bsf_send_packet(bsf.get(), out) < 0)
            av_packet_unref(out);
    }
}

void ClipReader::Impl::buildIndex() {
    const bool avi = std::strcmp(fmt->iformat->name, "avi") == 0;
    std::vector<std::int64_t> repeatsAfter; // empty slots after each entry, in decode order
    std::int64_t leadingRepeats = 0;
    std::int64_t expectedDts = AV_NOPTS_VALUE;
    auto p = newPacket();
    std::vector<int> vopTypes;
    bool lastCut = false;
    while (readPacket(p.get())) {
        // An AVI demuxer skips empty (repeat) chunks, but its time stamps still count them.
        if (avi && p->dts != AV_NOPTS_VALUE && expectedDts != AV_NOPTS_VALUE && p->dts > expectedDts) {
            std::int64_t gap = p->dts - expectedDts;
            if (entries.empty())
                leadingRepeats += gap;
            else
                repeatsAfter.back() += gap;
        }
        if (p->dts != AV_NOPTS_VALUE)
            expectedDts = p->dts + 1;
        if (p->size == 0 || (p->flags & AV_PKT_FLAG_DISCARD)) {
            if (p->size == 0 && !entries.empty())
                repeatsAfter.back() += 1;
            av_packet_unref(p.get());
            continue;
        }
        lastCut = p->flags & AV_PKT_FLAG_CORRUPT;
        Entry e;
        e.dts = p->dts;
        e.pts = p->pts;
        e.pos = p->pos;
        e.duration = p->duration;
        e.key = p->flags & AV_PKT_FLAG_KEY;
        // Some AVI writers flag tiny placeholder chunks (a dropped or "not coded" frame) as
        // keyframes: decoding that starts there sends the decoder P-frames without their I-frame.
        // A keyframe must be one by its content.
        const AVCodecID codec = stream->codecpar->codec_id;
        if (e.key && codec == AV_CODEC_ID_MPEG4)
            e.key = mpeg4VopType(p->data, p->size) == 0;
        else if (e.key && (codec == AV_CODEC_ID_H264 || codec == AV_CODEC_ID_HEVC))
            e.key = startsDecoding(p->data, p->size, nalLengthSize(stream->codecpar),
                                   codec == AV_CODEC_ID_HEVC) != 0;
        entries.push_back(e);
        repeatsAfter.push_back(0);
        if (stream->codecpar->codec_id == AV_CODEC_ID_MPEG4) {
            vopTypes.push_back(mpeg4VopType(p->data, p->size));
            packed = packed || (!bsf && mpeg4VopCount(p->data, p->size) > 1);
        }
        av_packet_unref(p.get());
    }
    // A clip cut short ends in a packet cut short: its picture would be a concealed half.
    if (lastCut && entries.size() > 1) {
        entries.pop_back();
        repeatsAfter.pop_back();
        if (!vopTypes.empty())
            vopTypes.pop_back();
    }
    if (entries.empty())
        return;
    entries.front().key = true; // decoding always starts somewhere: the first packet

    // Presentation order.
    const bool reorders = stream->codecpar->video_delay > 0;
    bool ptsUsable = !(avi && reorders);
    for (const auto& e : entries)
        ptsUsable = ptsUsable && e.pts != AV_NOPTS_VALUE;
    std::vector<int> order(entries.size());
    std::iota(order.begin(), order.end(), 0);
    if (ptsUsable) {
        std::stable_sort(order.begin(), order.end(),
                         [&](int a, int b) { return entries[a].pts < entries[b].pts; });
        for (std::size_t i = 1; i < order.size(); ++i)
            if (entries[order[i]].pts == entries[order[i - 1]].pts)
                ptsUsable = false;
    }
    if (!ptsUsable) {
        std::iota(order.begin(), order.end(), 0);
        if (reorders && stream->codecpar->codec_id == AV_CODEC_ID_MPEG4) {
            // MPEG-4 Visual holds back one reference picture: a B-frame shows at once, a
            // reference shows when the next reference arrives.
            order.clear();
            int heldRef = -1;
            for (int i = 0; i < int(entries.size()); ++i) {
                if (vopTypes[i] == 2) {
                    order.push_back(i);
                } else {
                    if (heldRef >= 0)
                        order.push_back(heldRef);
                    heldRef = i;
                }
            }
            if (heldRef >= 0)
                order.push_back(heldRef);
        } else if (reorders) {
            // No time stamps to order by (H.264 in AVI): keyframes are taken as closed, and the
            // pictures after one are numbered as the decoder gives them out.
            countMode = true;
        }
    }
    ptsOrdered = ptsUsable;
    decodeOf = order;
    for (int pic = 0; pic < int(order.size()); ++pic)
        entries[order[pic]].picture = pic;

    // The timeline: each picture once, followed by the repeat slots that follow its packet.
    timeline.assign(std::size_t(leadingRepeats), 0);
    for (int pic = 0; pic < int(order.size()); ++pic) {
        timeline.push_back(pic);
        for (std::int64_t r = 0; r < repeatsAfter[order[pic]]; ++r)
            timeline.push_back(pic);
    }
    // A declared frame count beyond the last chunk (trailing empty chunks) is not trusted: the
    // demuxer has no time stamps for them.
}

// A clip cut short may end in a packet that cannot be decoded: the timeline ends at the last
// picture the decoder actually gives out.
// Only a short last GOP is checked: decoding a long one would make opening as slow as decoding
// the whole clip; there a lost last picture shows the one before it.
void ClipReader::Impl::checkTail() {
    const int lastPic = int(decodeOf.size()) - 1;
    if (decodeOf[std::size_t(lastPic)] - keyframeFor(lastPic) > kTailCheckPackets) {
        if (!decodePicture(0))
            fail("cannot be opened: none of its pictures can be decoded.");
        return;
    }
    // Only which pictures come out counts here, not their pixels: the decoder skips its loop
    // filter (the slowest part of decoding H.264 that changes nothing else), and what it decoded
    // is dropped again.
    dec->skip_loop_filter = AVDISCARD_ALL;
    const bool decoded = decodePicture(lastPic) && curPic >= 0;
    const int reached = curPic;
    dec->skip_loop_filter = AVDISCARD_DEFAULT;
    cache.clear();
    av_frame_unref(cur.get());
    av_frame_unref(ahead.get());
    curPic = aheadPic = returnedPic = requestedPic = -1;
    if (!decoded)
        fail("cannot be opened: none of its pictures can be decoded.");
    if (reached < lastPic)
        while (!timeline.empty() && timeline.back() > reached)
            timeline.pop_back();
}

} // namespace kinetrace
