// The colour method: the pixels of the boxed object's colour, in CIELAB, within the search area
// around the predicted place; the centre and count of those pixels, its sigma as the colour scan's.

#include "measure/PointQuality.h"
#include "track/Methods.h"
#include "track/Search.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <deque>
#include <vector>

namespace kinetrace::track {

namespace {

using Lab = std::array<double, 3>;

// The part `area` of the picture in CIELAB, 32-bit floats (L 0 to 100, a and b about -100 to 100).
// Its colours interpolated from the chroma samples at each pixel's place where the decoded
// picture is at hand: the object's outline then lies where it was filmed.
cv::Mat labOf(const Picture& picture, const Box& area) {
    thread_local RgbFrame converted;
    const cv::Mat part = rgbaOf(picture, area, converted, true);
    cv::Mat rgb, unit, lab;
    cv::cvtColor(part, rgb, cv::COLOR_RGBA2RGB);
    rgb.convertTo(unit, CV_32FC3, 1.0 / 255);
    cv::cvtColor(unit, lab, cv::COLOR_RGB2Lab);
    return lab;
}

// How far, in CIELAB units, a pixel may lie from the colour at the box's centre to count as the
// object's when its colour is first taken: further is the box's background, or the blend of the
// two along the object's outline.
constexpr double kSameObject = 30.0;
// The least spread of the object's colour in each channel, CIELAB units: a clean clip gives an
// object of one colour, whose pixels the codec's rounding then moves by about this.
constexpr double kLeastSpread = 4.0;
// The shares of the object's usual count (the median of its last kCountsKept frames found) below
// which the object is lost, doubtful; above the last something else of its colour is in the
// search area. A part hidden also narrows the selected pixels' span: narrower than the object's
// by more than kNarrowerPx in either direction is doubtful, for the centre of what is left in
// view is not the object's.
constexpr double kLostShare = 0.25;
constexpr double kDoubtfulShare = 0.9;
constexpr double kTooManyShare = 1.6;
constexpr int kNarrowerPx = 2;
constexpr std::size_t kCountsKept = 5;

struct ObjectColour {
    Lab mean{};
    Lab spread{};
};

// The object's colour in the box: the pixels near the median of the box's central part (the
// middle half each way, where the object is when the box is around it), their mean and spread.
// Falls back to the central part itself where no pixel is near its median.
ObjectColour colourOf(const cv::Mat& lab) {
    const int cw = std::max(1, lab.cols / 2), ch = std::max(1, lab.rows / 2);
    const cv::Mat centre = lab(cv::Rect((lab.cols - cw) / 2, (lab.rows - ch) / 2, cw, ch));
    Lab median{};
    for (int c = 0; c < 3; ++c) {
        std::vector<float> values;
        for (int y = 0; y < centre.rows; ++y)
            for (int x = 0; x < centre.cols; ++x)
                values.push_back(centre.at<cv::Vec3f>(y, x)[c]);
        std::nth_element(values.begin(), values.begin() + std::ptrdiff_t(values.size() / 2), values.end());
        median[c] = values[values.size() / 2];
    }
    Lab sum{}, sumSquares{};
    int n = 0;
    for (int y = 0; y < lab.rows; ++y)
        for (int x = 0; x < lab.cols; ++x) {
            const cv::Vec3f v = lab.at<cv::Vec3f>(y, x);
            const double d = std::hypot(v[0] - median[0], v[1] - median[1], v[2] - median[2]);
            if (d > kSameObject)
                continue;
            ++n;
            for (int c = 0; c < 3; ++c) {
                sum[c] += v[c];
                sumSquares[c] += double(v[c]) * v[c];
            }
        }
    ObjectColour colour;
    for (int c = 0; c < 3; ++c) {
        colour.mean[c] = n > 0 ? sum[c] / n : median[c];
        const double variance =
            n > 1 ? std::max(0.0, sumSquares[c] / n - colour.mean[c] * colour.mean[c]) : 0;
        colour.spread[c] = std::max(kLeastSpread, std::sqrt(variance));
    }
    return colour;
}

class ColourTracker final : public Tracker {
  public:
    explicit ColourTracker(const Settings& settings) : settings_(settings) {}

    void init(const Picture& picture, const Box& box, std::int64_t frame) override {
        checkBox(picture, box);
        checkNotUniform(picture, box);
        if (!(settings_.colourTolerance > 0) || !std::isfinite(settings_.colourTolerance))
            throw TrackError("the colour tolerance must be a number above 0, not " +
                             number(settings_.colourTolerance));
        const ObjectColour colour = colourOf(labOf(picture, box));
        std::vector<std::uint8_t> selected;
        const ScanResult found = select(picture, box, colour, selected);
        if (found.count < 3)
            throw TrackError("the box holds no object of one colour: " + std::to_string(found.count) +
                             " px of the colour at its centre");
        colour_ = first_ = colour;
        const PointQuality q = quality(found, box);
        objectPixels_ = double(found.count);
        objectWidth_ = found.right - found.left + 1;
        objectHeight_ = found.bottom - found.top + 1;
        prediction_ = Prediction();
        prediction_.restart(frame, q.x, q.y, std::max(objectWidth_, objectHeight_));
        counts_.clear();
        mask_ = Mask();
        started_ = true;
    }

    Point update(const Picture& picture, std::int64_t frame) override {
        if (!started_ || picture.empty())
            return notStarted();
        Point point;
        const Box area = searchArea(picture, prediction_.at(frame), objectWidth_, objectHeight_);
        point.searched = area;
        std::vector<std::uint8_t> selected;
        const ScanResult found = select(picture, area, colour_, selected);
        mask_.area = area;
        mask_.values.resize(selected.size());
        std::transform(selected.begin(), selected.end(), mask_.values.begin(),
                       [](std::uint8_t s) { return std::uint8_t(s ? 255 : 0); });
        point.pixels = found.count;
        point.score = double(found.count) / objectPixels_;
        // Judged against the counts of its last frames found (the object's size as it is now,
        // blurred or in other light), or its count in the box before any.
        const double usual = usualCount();
        const double ofUsual = double(found.count) / usual;
        const std::string share =
            std::to_string(found.count) + " px of the object's " + number(usual, 0) + " px";
        if (ofUsual < kLostShare) {
            point.why = "only " + share + " are within " + number(settings_.colourTolerance) +
                        " spreads of its colour in the search area";
            return point;
        }
        const PointQuality q = quality(found, area);
        point.x = q.x;
        point.y = q.y;
        point.sigmaX = q.sigmaX;
        point.sigmaY = q.sigmaY;
        point.box = {q.left, q.top, q.right - q.left + 1, q.bottom - q.top + 1};
        // The count itself varies with where the outline falls on the pixels, by about
        // sqrt(edge pixels / 6) (measure/PointQuality.h): three times that more is allowed.
        const double doubtfulCount = kDoubtfulShare * usual - 3 * std::sqrt(double(found.edgeCount) / 6);
        if (double(found.count) < doubtfulCount) {
            point.flag = Found::doubtful;
            point.why = "only " + share + " are found: it may be partly hidden";
        } else if (point.box.width < objectWidth_ - kNarrowerPx ||
                   point.box.height < objectHeight_ - kNarrowerPx) {
            point.flag = Found::doubtful;
            point.why = "its pixels span " + std::to_string(point.box.width) + " x " +
                        std::to_string(point.box.height) + " px, less than its " +
                        std::to_string(objectWidth_) + " x " + std::to_string(objectHeight_) +
                        " px: it may be partly hidden";
        } else if (ofUsual > kTooManyShare) {
            point.flag = Found::doubtful;
            point.why = share + " are found: something else of its colour is in the search area";
        } else {
            point.flag = Found::found;
            prediction_.add(frame, point.x, point.y);
            counts_.push_back(double(found.count));
            if (counts_.size() > kCountsKept)
                counts_.pop_front();
        }
        return point;
    }

    void retake(const Picture& picture, double x, double y, std::int64_t frame) override {
        checkRetake(started_, picture, x, y);
        // The colour there, half and half with the first: the object under the light it is in
        // now, held to the colour the user boxed.
        const ObjectColour now =
            colourOf(labOf(picture, boxAround(picture, x, y, objectWidth_, objectHeight_)));
        for (int c = 0; c < 3; ++c) {
            colour_.mean[c] = (first_.mean[c] + now.mean[c]) / 2;
            colour_.spread[c] = std::max(first_.spread[c], now.spread[c]);
        }
        prediction_.restart(frame, x, y, std::max(objectWidth_, objectHeight_));
        counts_.clear();
    }

    const Mask& mask() const override { return mask_; }

  private:
    // The pixels of `area` within the tolerance of the colour (1 in `selected`, row-major) with
    // their count, sums and edge as the colour scan gives them, in the area's pixels.
    ScanResult select(const Picture& picture, const Box& area, const ObjectColour& colour,
                      std::vector<std::uint8_t>& selected) const {
        const cv::Mat lab = labOf(picture, area);
        const double limit = settings_.colourTolerance;
        selected.assign(std::size_t(area.width) * area.height, 0);
        ScanResult found;
        found.top = area.height;
        for (int y = 0; y < area.height; ++y)
            for (int x = 0; x < area.width; ++x) {
                const cv::Vec3f v = lab.at<cv::Vec3f>(y, x);
                double d = 0;
                for (int c = 0; c < 3; ++c)
                    d = std::max(d, std::abs(v[c] - colour.mean[c]) / colour.spread[c]);
                if (!(d <= limit))
                    continue;
                selected[std::size_t(y) * area.width + x] = 1;
                found.count += 1;
                found.sumX += x + 1;
                found.sumY += y + 1;
                found.top = std::min(found.top, y);
                found.bottom = y;
            }
        detail::addShape(found, area.width, found.top, found.bottom, [&](int y, std::uint8_t* row) {
            std::copy_n(selected.begin() + std::ptrdiff_t(y) * area.width, area.width, row);
        });
        return found;
    }

    double usualCount() const { return counts_.empty() ? objectPixels_ : median(counts_); }

    // The colour scan's centre and sigma (scanQuality) of pixels found in `area`, in frame pixels.
    static PointQuality quality(const ScanResult& found, const Box& area) {
        PointQuality q = scanQuality(found);
        q.x += area.left;
        q.y += area.top;
        q.left += area.left;
        q.right += area.left;
        q.top += area.top;
        q.bottom += area.top;
        return q;
    }

    Settings settings_;
    ObjectColour first_, colour_;
    double objectPixels_ = 1;
    std::deque<double> counts_; // of the last frames found
    int objectWidth_ = 1, objectHeight_ = 1;
    Prediction prediction_;
    Mask mask_;
    bool started_ = false;
};

} // namespace

std::unique_ptr<Tracker> makeColourTracker(const Settings& settings) {
    return std::make_unique<ColourTracker>(settings);
}

} // namespace kinetrace::track
