#include "media/ReaderImpl.h"

extern "C" {
#include <libavutil/display.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <numeric>

namespace kinetrace {

namespace {

// The picture type of an MPEG-4 Part 2 packet from its VOP header: 0 I, 1 P, 2 B, 3 S; -1 none.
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

// A picture is identified through the decoder by a token in its packet's pts: lavc carries a
// packet's pts to the picture decoded from it, through any reordering. The token is the packet's
// place in decode order, so every decoded picture says exactly which packet it came from.
constexpr std::int64_t kNoToken = std::numeric_limits<std::int64_t>::min();

// Decoding on through a few packets is cheaper than a seek, which flushes the decoder and
// restarts the demuxer at a keyframe.
constexpr int kDecodeOnMargin = 8;

// The longest last GOP that opening decodes to check that the clip's last picture decodes.
constexpr int kTailCheckPackets = 48;

} // namespace

// ---- Opening and indexing ----------------------------------------------------------------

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
            // MPEG-4 Part 2 holds back one reference picture: a B-frame shows at once, a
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

// ---- Decoding -----------------------------------------------------------------------------

void ClipReader::Impl::rewindDemuxer() {
    int rc = avformat_seek_file(fmt.get(), -1, std::numeric_limits<std::int64_t>::min(), 0, 0, 0);
    if (rc < 0)
        rc = av_seek_frame(fmt.get(), streamIndex, 0, AVSEEK_FLAG_BYTE);
    if (rc < 0)
        fail("cannot be read: seeking failed.");
    if (bsf)
        av_bsf_flush(bsf.get());
    demuxEnd = false;
}

// The keyframe to start from for a picture: the latest one before it in decode order that does
// not show after it (an open-GOP keyframe shows after the B-frames that follow it).
int ClipReader::Impl::keyframeFor(int picture) const {
    int k = decodeOf[std::size_t(picture)];
    while (k > 0 && !(entries[std::size_t(k)].key && entries[std::size_t(k)].picture <= picture))
        --k;
    return k;
}

void ClipReader::Impl::seekToEntry(int k) {
    ++seeks;
    avcodec_flush_buffers(dec.get());
    if (bsf)
        av_bsf_flush(bsf.get());
    demuxEnd = false;
    decoderDrained = false;
    curPic = aheadPic = -1;
    const Entry& target = entries[std::size_t(k)];
    const std::int64_t ts = target.dts != AV_NOPTS_VALUE ? target.dts : target.pts;
    auto rewind = [&] { rewindDemuxer(); };
    if (k == 0 || ts == AV_NOPTS_VALUE || av_seek_frame(fmt.get(), streamIndex, ts, AVSEEK_FLAG_BACKWARD) < 0)
        rewind();
    // Read on to the keyframe, checking where the demuxer landed against the index.
    bool fromStart = k == 0 || ts == AV_NOPTS_VALUE;
    int skippedFromStart = 0;
    for (;;) {
        if (!readPacket(pkt.get()))
            fail("cannot be read: frame data is missing.");
        const std::int64_t d = pkt->dts != AV_NOPTS_VALUE ? pkt->dts : pkt->pts;
        const bool usable = pkt->size > 0 && !(pkt->flags & AV_PKT_FLAG_DISCARD);
        bool here;
        if (ts == AV_NOPTS_VALUE || d == AV_NOPTS_VALUE)
            here = usable && (fromStart ? skippedFromStart == k : pkt->pos == target.pos);
        else
            here = usable && d == ts;
        if (here)
            break;
        if (!fromStart && ts != AV_NOPTS_VALUE && d != AV_NOPTS_VALUE && d > ts) {
            // Landed after the keyframe: start again from the beginning of the clip.
            av_packet_unref(pkt.get());
            rewind();
            fromStart = true;
            continue;
        }
        if (usable)
            ++skippedFromStart;
        av_packet_unref(pkt.get());
    }
    pkt->pts = k;
    pkt->dts = AV_NOPTS_VALUE;
    avcodec_send_packet(dec.get(), pkt.get());
    av_packet_unref(pkt.get());
    nextFeed = k + 1;
    seekKey = k;
    firstAfterSeek = true;
    countBase = entries[std::size_t(k)].picture;
}

// Sends the next packet to the decoder; false once the decoder has been told the clip ended.
bool ClipReader::Impl::feedOne() {
    if (decoderDrained)
        return false;
    for (;;) {
        if (!readPacket(pkt.get())) {
            avcodec_send_packet(dec.get(), nullptr);
            decoderDrained = true;
            return true;
        }
        if (pkt->size == 0) {
            av_packet_unref(pkt.get());
            continue;
        }
        const bool discard = pkt->flags & AV_PKT_FLAG_DISCARD;
        pkt->pts = discard ? kNoToken : nextFeed;
        pkt->dts = AV_NOPTS_VALUE;
        if (!discard)
            ++nextFeed;
        // A damaged packet gives no picture; the pictures around it still come.
        avcodec_send_packet(dec.get(), pkt.get());
        av_packet_unref(pkt.get());
        return true;
    }
}

// The number of the next picture the decoder gives out (in `frame`); -1 when none can come;
// -2 when, in count mode, the first picture after a seek is not the keyframe (an open GOP).
int ClipReader::Impl::receive() {
    for (;;) {
        int rc = avcodec_receive_frame(dec.get(), frame.get());
        if (rc == 0) {
            const std::int64_t token = frame->pts;
            const bool first = firstAfterSeek;
            firstAfterSeek = false;
            // A keyframe that the decoder does not turn into a picture (a placeholder chunk, a
            // damaged one) is no place to start: the first picture after a seek must be its own.
            // The first packet of the clip is where every decode can start: no retry there.
            if (first && token != seekKey && seekKey > 0)
                return -2;
            if (countMode)
                return countBase++;
            if (token >= 0 && token < std::int64_t(entries.size()))
                return entries[std::size_t(token)].picture;
            av_frame_unref(frame.get()); // a picture that belongs to no packet of the index
            continue;
        }
        if (rc != AVERROR(EAGAIN) || !feedOne())
            return -1;
    }
}

// The decoded picture for `picture`; where that one was lost (a damaged packet), the nearest
// earlier one the decoder gave out, or failing that the next; nullptr when nothing decodes.
const AVFrame* ClipReader::Impl::decodePicture(int picture) {
    const bool stepBack = picture == requestedPic - 1;
    requestedPic = picture;
    if (const AVFrame* cached = cache.find(picture)) {
        returnedPic = picture;
        return cached;
    }
    // A step back that the cache cannot serve decodes from the keyframe once and keeps every
    // picture on the way for the steps after it. Anything else keeps only the picture shown:
    // keeping every picture of every seek would cost each seek the time of writing its pictures
    // to memory that has long left the processor's caches.
    keepAll = stepBack;
    const AVFrame* f = decodeOrFind(picture);
    keepAll = false;
    returnedPic = f == cur.get() ? curPic : -1;
    if (returnedPic == picture)
        cache.put(picture, f);
    return f;
}

const AVFrame* ClipReader::Impl::decodeOrFind(int picture) {
    if (curPic == picture)
        return cur.get();
    if (aheadPic >= 0 && picture >= aheadPic) {
        av_frame_unref(cur.get());
        av_frame_move_ref(cur.get(), ahead.get());
        curPic = aheadPic;
        aheadPic = -1;
        if (curPic == picture)
            return cur.get();
    } else if (aheadPic >= 0 && picture > curPic) {
        return cur.get(); // lost between the two we have
    }
    for (;;) {
        // Decode on when the picture lies ahead and no nearer keyframe would save work; the next
        // picture is always decoded on (stepping never seeks, nor looks for a keyframe).
        const bool forward = curPic >= 0 && picture > curPic;
        if (!(forward && picture == curPic + 1)) {
            const int key = keyframeFor(picture);
            if (!(forward && key <= nextFeed + kDecodeOnMargin))
                seekToEntry(key);
        }
        for (;;) {
            int got = receive();
            if (got == -2) {
                entries[std::size_t(seekKey)].key = false; // not a place to start from
                break;
            }
            if (got < 0)
                return curPic >= 0 ? cur.get() : nullptr;
            if (keepAll)
                cache.put(got, frame.get());
            if (got <= picture || curPic < 0) {
                av_frame_unref(cur.get());
                av_frame_move_ref(cur.get(), frame.get());
                curPic = got;
                if (got >= picture)
                    return cur.get();
                continue;
            }
            av_frame_unref(ahead.get());
            av_frame_move_ref(ahead.get(), frame.get());
            aheadPic = got;
            return cur.get();
        }
    }
}

// ---- Public interface ---------------------------------------------------------------------

ClipReader::ClipReader(const std::string& path, int decoderThreads) : impl_(std::make_unique<Impl>()) {
    impl_->decoderThreads = std::clamp(decoderThreads, 0, 16);
    // Nothing is logged: damage in a clip shows in the pictures and in our own messages.
    av_log_set_level(AV_LOG_QUIET);
    impl_->open(path);
}
ClipReader::ClipReader(const Impl& indexed, int decoderThreads) : impl_(std::make_unique<Impl>()) {
    impl_->decoderThreads = std::clamp(decoderThreads, 0, 16);
    impl_->openIndexed(indexed);
}
ClipReader::~ClipReader() = default;

std::unique_ptr<ClipReader> ClipReader::sameClip(int decoderThreads) const {
    return std::unique_ptr<ClipReader>(new ClipReader(*impl_, decoderThreads));
}

const std::string& ClipReader::path() const {
    return impl_->path;
}
int ClipReader::width() const {
    const auto* par = impl_->stream->codecpar;
    return impl_->rotation % 180 == 0 ? par->width : par->height;
}
int ClipReader::height() const {
    const auto* par = impl_->stream->codecpar;
    return impl_->rotation % 180 == 0 ? par->height : par->width;
}
int ClipReader::rotation() const {
    return impl_->rotation;
}
double ClipReader::nominalFrameRate() const {
    return impl_->nominalRate();
}
double ClipReader::meanFrameRate() const {
    const int n = length();
    const double span = n > 1 ? impl_->times[std::size_t(n - 1)] : 0.0;
    return span > 0 ? (n - 1) / span : nominalFrameRate();
}
std::string ClipReader::codecName() const {
    return avcodec_get_name(impl_->stream->codecpar->codec_id);
}
std::int64_t ClipReader::declaredFrameCount() const {
    return std::max<std::int64_t>(0, impl_->stream->nb_frames);
}
bool ClipReader::isRepeatSlot(int n) const {
    const auto& timeline = impl_->timeline;
    return n > 0 && n < int(timeline.size()) && timeline[std::size_t(n)] == timeline[std::size_t(n - 1)];
}
double ClipReader::frameTime(int n) const {
    if (n < 0 || n > length())
        throw ClipError("'" + impl_->name + "' has no frame " + std::to_string(n) + ".");
    return impl_->times[std::size_t(n)];
}
int ClipReader::length() const {
    return int(impl_->timeline.size());
}
int ClipReader::keyframeCount() const {
    return int(
        std::count_if(impl_->entries.begin(), impl_->entries.end(), [](const auto& e) { return e.key; }));
}
int ClipReader::decoderThreads() const {
    return impl_->dec ? impl_->dec->thread_count : impl_->decoderThreads;
}

void ClipReader::setDecoderThreads(int threads) {
    auto& d = *impl_;
    threads = std::clamp(threads, 0, 16);
    if (threads == d.decoderThreads && d.dec)
        return;
    // The pictures held belong to the old decoder's buffers: let them go first, so that the new
    // decoder can take their memory.
    d.cache.clear();
    av_frame_unref(d.cur.get());
    av_frame_unref(d.ahead.get());
    av_frame_unref(d.frame.get());
    d.curPic = d.aheadPic = d.returnedPic = d.requestedPic = -1;
    d.rgbPicture = -1;
    d.dec.reset();
    d.decoderThreads = threads;
    d.openDecoder();
}

long ClipReader::seekCount() const {
    return impl_->seeks;
}

int ClipReader::decodeDistance(int n) const {
    const int picture = impl_->timeline.at(std::size_t(n));
    return impl_->decodeOf[std::size_t(picture)] - impl_->keyframeFor(picture) + 1;
}

void ClipReader::limitCache(std::size_t bytes) {
    impl_->cache.limit(bytes);
}

void ClipReader::limitConversion(int maxWidth, int maxHeight) {
    impl_->limitW = std::max(1, maxWidth);
    impl_->limitH = std::max(1, maxHeight);
    impl_->rgbPicture = -1;
}

const AVFrame* ClipReader::Impl::decodeFrame(int n) {
    if (n < 0 || n >= int(timeline.size()))
        throw ClipError("'" + name + "' has no frame " + std::to_string(n) + ".");
    const AVFrame* f = decodePicture(timeline[std::size_t(n)]);
    if (!f)
        fail("cannot be read: frame " + std::to_string(n) + " cannot be decoded.");
    return f;
}

const RgbFrame& ClipReader::frameAt(int n) {
    auto& d = *impl_;
    if (n >= 0 && n < length() && d.timeline[std::size_t(n)] == d.rgbPicture) {
        return d.rgb;
    }
    const AVFrame* f = d.decodeFrame(n);
    const int picture = d.timeline[std::size_t(n)];
    d.convert(f, d.rgb);
    d.rgbPicture = d.returnedPic == picture ? picture : -1;
    return d.rgb;
}

void ClipReader::decodeFrame(int n, DecodedPicture& into) {
    const AVFrame* f = impl_->decodeFrame(n);
    auto& p = *into.impl_;
    av_frame_unref(p.frame.get());
    if (av_frame_ref(p.frame.get(), f) < 0)
        throw std::bad_alloc();
    p.name = impl_->name;
    p.limitW = impl_->limitW;
    p.limitH = impl_->limitH;
    p.rotation = impl_->rotation;
}

void ClipReader::readFrame(int n, RgbFrame& into) {
    impl_->convert(impl_->decodeFrame(n), into);
}

} // namespace kinetrace
