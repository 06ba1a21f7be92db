// Decoding and seeking: the picture asked for, decoded on from the current one or from the keyframe
// before it.

#include "media/ReaderImpl.h"

#include <limits>

namespace kinetrace {

namespace {

// A picture is identified through the decoder by a token in its packet's pts: lavc carries a
// packet's pts to the picture decoded from it, through any reordering. The token is the packet's
// place in decode order, so every decoded picture says exactly which packet it came from.
constexpr std::int64_t kNoToken = std::numeric_limits<std::int64_t>::min();

// Decoding on through a few packets is cheaper than a seek, which flushes the decoder and
// restarts the demuxer at a keyframe.
constexpr int kDecodeOnMargin = 8;

} // namespace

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

const AVFrame* ClipReader::Impl::decodeFrame(int n) {
    if (n < 0 || n >= int(timeline.size()))
        throw ClipError("'" + name + "' has no frame " + std::to_string(n) + ".");
    const AVFrame* f = decodePicture(timeline[std::size_t(n)]);
    if (!f)
        fail("cannot be read: frame " + std::to_string(n) + " cannot be decoded.");
    return f;
}

} // namespace kinetrace
