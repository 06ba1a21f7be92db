#include "track/Tracker.h"

#include "track/Methods.h"
#include "track/Search.h"

#include <opencv2/core.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <mutex>

namespace kinetrace::track {

std::unique_ptr<Tracker> makeTracker(const Settings& settings) {
    // OpenCV's own threads would spread each match over every core, where the frames are decoded
    // (and, in a batch, other clips tracked): a tracker keeps to the thread that calls it, which
    // took a quarter off the CPU time of a 1080p run. Process-wide, as OpenCV has it.
    static std::once_flag oneThread;
    std::call_once(oneThread, [] { cv::setNumThreads(1); });
    switch (settings.method) {
    case Method::colour:
        return makeColourTracker(settings);
    case Method::threshold:
        return makeThresholdTracker(settings);
    case Method::templateMatch:
        break;
    }
    return makeTemplateTracker(settings);
}

} // namespace kinetrace::track

namespace kinetrace::track {

namespace {

// The colour distance of two pixels: the sum of their channels' differences, levels.
int colourDistance(std::uint32_t a, std::uint32_t b) {
    int d = 0;
    for (int shift = 0; shift < 24; shift += 8)
        d += std::abs(int((a >> shift) & 0xFFu) - int((b >> shift) & 0xFFu));
    return d;
}

// Pixels this near the clicked one in colour are taken as the object's.
constexpr int kLikeClicked = 45;
// The object ends at the first square ring round the click with fewer than this share of such
// pixels.
constexpr double kObjectEnds = 0.15;
constexpr int kLeastHalf = 7; // a box of at least 15 px a side
constexpr int kLargestHalf = 60;

} // namespace

Box defaultBox(const Picture& picture, double x, double y) {
    if (picture.empty())
        return {};
    const int cx = int(std::clamp(std::isfinite(x) ? std::round(x) : 0.0, 0.0, double(picture.width - 1)));
    const int cy = int(std::clamp(std::isfinite(y) ? std::round(y) : 0.0, 0.0, double(picture.height - 1)));
    const int largest =
        std::max(kLeastHalf, std::min(kLargestHalf, std::max(picture.width, picture.height) / 4));
    // The pixels the rings may reach.
    const int left = std::max(0, cx - largest), top = std::max(0, cy - largest);
    const Box reach{left, top, std::min(picture.width - 1, cx + largest) - left + 1,
                    std::min(picture.height - 1, cy + largest) - top + 1};
    RgbFrame converted;
    const cv::Mat pixels = rgbaOf(picture, reach, converted, false);
    const auto at = [&](int px, int py) { return pixels.ptr<std::uint32_t>(py - top)[px - left]; };
    const std::uint32_t clicked = at(cx, cy);
    // Grows a square ring round the click until it has left the object: few of its pixels are
    // then of the clicked colour.
    int extent = largest;
    for (int r = 2; r <= largest; ++r) {
        int like = 0, all = 0;
        for (int py = cy - r; py <= cy + r; ++py)
            for (int px = cx - r; px <= cx + r; ++px) {
                if (std::max(std::abs(px - cx), std::abs(py - cy)) != r || px < 0 || py < 0 ||
                    px >= picture.width || py >= picture.height)
                    continue;
                ++all;
                like += colourDistance(at(px, py), clicked) <= kLikeClicked;
            }
        if (all > 0 && like < kObjectEnds * all) {
            extent = r;
            break;
        }
    }
    // The object with a margin of a quarter of it round it, for the template's background.
    const int half = std::clamp(extent + (extent + 3) / 4 + 1, kLeastHalf, largest + largest / 4 + 1);
    return boxAround(picture, cx, cy, 2 * half + 1, 2 * half + 1);
}

} // namespace kinetrace::track
