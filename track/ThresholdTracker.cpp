// The threshold method: the colour scan of the whole frame with the three thresholds, as the
// program has always tracked, as a Tracker. The box is only checked; every frame is scanned whole.

#include "measure/IntText.h"
#include "measure/PointQuality.h"
#include "track/Methods.h"
#include "track/Search.h"

#include <vector>

namespace kinetrace::track {

namespace {

class ThresholdTracker final : public Tracker {
  public:
    explicit ThresholdTracker(const Settings& settings) : settings_(settings) {}

    void init(const Picture& picture, const Box& box, std::int64_t) override {
        checkNotUniform(picture, clippedToFrame(picture, box));
        try {
            const PanelRowScan converted(settings_.thresholds); // each text converted once, here
        } catch (const ConversionError& e) {
            throw TrackError(std::string("a threshold is not a number: ") + e.what());
        }
        started_ = true;
    }

    Point update(const Picture& picture, std::int64_t) override {
        if (!started_ || picture.pixels == nullptr)
            return notStarted();
        Point point;
        // The scan reads rows of `width` pixels one after the other: a picture with a longer
        // stride is packed first.
        const std::uint32_t* pixels = picture.pixels;
        if (picture.stride != picture.width) {
            packed_.resize(std::size_t(picture.width) * picture.height);
            for (int y = 0; y < picture.height; ++y)
                std::copy_n(picture.pixels + std::size_t(y) * picture.stride, picture.width,
                            packed_.begin() + std::ptrdiff_t(y) * picture.width);
            pixels = packed_.data();
        }
        const ScanResult found =
            scanWholeFrame(pixels, picture.width, picture.height, settings_.thresholds, scanMask_);
        keepMask(picture);
        point.searched = {0, 0, picture.width, picture.height};
        point.pixels = found.count;
        const PointQuality q = scanQuality(found);
        if (q.flag == PointFlag::lost) {
            point.why = "no pixel passes the thresholds " + settings_.thresholds.red + ", " +
                        settings_.thresholds.green + ", " + settings_.thresholds.blue;
            return point;
        }
        point.x = q.x;
        point.y = q.y;
        point.sigmaX = q.sigmaX;
        point.sigmaY = q.sigmaY;
        point.box = {q.left, q.top, q.right - q.left + 1, q.bottom - q.top + 1};
        point.flag = Found::found;
        return point;
    }

    // The scan takes no look of the object: a hand-given point is only checked.
    void retake(const Picture& picture, double x, double y, std::int64_t) override {
        checkRetake(started_, picture, x, y);
    }

    const Mask& mask() const override { return mask_; }

  private:
    void keepMask(const Picture& picture) {
        mask_.area = {0, 0, picture.width, picture.height};
        mask_.values.resize(scanMask_.pixels.size());
        for (std::size_t i = 0; i < scanMask_.pixels.size(); ++i)
            mask_.values[i] = scanMask_.pixels[i] == maskSelected ? 255 : 0;
    }

    Settings settings_;
    ScanMask scanMask_;
    std::vector<std::uint32_t> packed_;
    Mask mask_;
    bool started_ = false;
};

} // namespace

std::unique_ptr<Tracker> makeThresholdTracker(const Settings& settings) {
    return std::make_unique<ThresholdTracker>(settings);
}

} // namespace kinetrace::track
