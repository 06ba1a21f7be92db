// The reader's public interface, over its private parts (ReaderImpl.h).

#include "media/ReaderImpl.h"

#include <algorithm>

namespace kinetrace {

ClipReader::ClipReader(const std::string& path, int decoderThreads) : impl_(std::make_unique<Impl>()) {
    // Set before open, because openDecoder reads it while the clip is being opened. A negative
    // count becomes 0, which lets the picture size choose.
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
    // A turn of 90 or 270 swaps the sides: a clip stored as 1920 x 1080 with rotation 90 is 1080
    // wide.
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
    // The last frame's start, not its end, so n frames span n - 1 steps: 101 frames with the last
    // at 4.0 s give 100 / 4.0 = 25.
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
    // Timeline slots hold picture numbers, so equal neighbours are one picture shown on: in 0, 0,
    // 1 only frame 1 is a repeat.
    return n > 0 && n < int(timeline.size()) && timeline[std::size_t(n)] == timeline[std::size_t(n - 1)];
}
double ClipReader::frameTime(int n) const {
    // length() itself is allowed: times holds one entry more than there are frames, the end of the
    // last one.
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
    // Compares the count asked for, not the one in use: going from 0 to 2 opens a new decoder even
    // where 0 had chosen 2.
    if (threads == d.decoderThreads && d.dec)
        return;
    // The pictures held belong to the old decoder's buffers: let them go first, so that the new
    // decoder can take their memory.
    d.cache.clear();
    av_frame_unref(d.cur.get());
    av_frame_unref(d.ahead.get());
    av_frame_unref(d.frame.get());
    // These numbers name the pictures just let go; left as they were, they would stand for empty
    // frames.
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
    // at() throws std::out_of_range for a frame outside the timeline. With the keyframe at packet
    // 10 and the picture in packet 14, the distance is 5.
    const int picture = impl_->timeline.at(std::size_t(n));
    return impl_->decodeOf[std::size_t(picture)] - impl_->keyframeFor(picture) + 1;
}

void ClipReader::limitCache(std::size_t bytes) {
    impl_->cache.limit(bytes);
}

void ClipReader::limitConversion(int maxWidth, int maxHeight) {
    impl_->limitW = std::max(1, maxWidth);
    impl_->limitH = std::max(1, maxHeight);
    // The picture held in rgb was cut to the old limit, so frameAt must convert it again.
    impl_->rgbPicture = -1;
}

const RgbFrame& ClipReader::frameAt(int n) {
    auto& d = *impl_;
    // Repeat slots share a picture number, so stepping through them returns the held picture
    // without decoding or converting.
    if (n >= 0 && n < length() && d.timeline[std::size_t(n)] == d.rgbPicture) {
        return d.rgb;
    }
    const AVFrame* f = d.decodeFrame(n);
    const int picture = d.timeline[std::size_t(n)];
    d.convert(f, d.rgb);
    // Where decodeFrame gave out another picture than the one asked for, it is not remembered
    // under that number, and the next call decodes again.
    d.rgbPicture = d.returnedPic == picture ? picture : -1;
    return d.rgb;
}

void ClipReader::decodeFrame(int n, DecodedPicture& into) {
    const AVFrame* f = impl_->decodeFrame(n);
    auto& p = *into.impl_;
    // av_frame_ref overwrites its target without releasing it, so a picture still held there would
    // leak.
    av_frame_unref(p.frame.get());
    if (av_frame_ref(p.frame.get(), f) < 0)
        throw std::bad_alloc();
    // Copied along with the picture, so that a later limitConversion on the reader does not change
    // how this one is converted.
    p.name = impl_->name;
    p.limitW = impl_->limitW;
    p.limitH = impl_->limitH;
    p.rotation = impl_->rotation;
}

void ClipReader::reservePictures(int count) {
    impl_->framePool.reserve(count);
}

void ClipReader::readFrame(int n, RgbFrame& into) {
    // rgbPicture stays as it is: it speaks for the reader's own rgb, which is not filled here.
    impl_->convert(impl_->decodeFrame(n), into);
}

} // namespace kinetrace
