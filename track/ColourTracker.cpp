// The colour method: the pixels of the boxed object's colour, in CIELAB, within the search area
// around the predicted place; their count, and their centre with the pixels of the object's outline
// weighed by how much of each is the object; its sigma as the colour scan's.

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

// The part `area` of the picture in RGB, 32-bit floats (0 to 255), and in CIELAB, 32-bit floats
// (L 0 to 100, a and b about -100 to 100). Its colours interpolated from the chroma samples at
// each pixel's place where the decoded picture is at hand: the object's outline then lies where
// it was filmed.
void coloursOf(const Picture& picture, const Box& area, cv::Mat& rgb, cv::Mat& lab) {
    thread_local RgbFrame converted;
    const cv::Mat part = rgbaOf(picture, area, converted, true);
    cv::Mat bytes, unit;
    cv::cvtColor(part, bytes, cv::COLOR_RGBA2RGB);
    bytes.convertTo(rgb, CV_32FC3);
    rgb.convertTo(unit, CV_32FC3, 1.0 / 255);
    cv::cvtColor(unit, lab, cv::COLOR_RGB2Lab);
}

cv::Mat labOf(const Picture& picture, const Box& area) {
    cv::Mat rgb, lab;
    coloursOf(picture, area, rgb, lab);
    return lab;
}

// How far, in CIELAB units, a pixel may lie from the colour at the box's centre to count as the
// object's when its colour is first taken: further is the box's background, or the blend of the
// two along the object's outline.
constexpr double kSameObject = 30.0;
// The variance of an outline pixel's error in the weighed centre's sigma (its share of the object
// estimated from its colour), where the colour scan's has edgeFlipVariance (in or out against its
// share).
constexpr double kWeighedVariance = 1.0 / 16;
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

// The centre of the selected pixels with the outline's pixels weighed by how much of them is the
// object.
//
// A pixel the outline crosses is a blend of the object and what lies behind it, near enough
// a·object + (1 - a)·background in RGB, a the share of the pixel the object covers: a sensor
// averages the light over each pixel, and the codec, which keeps the colour at half the
// resolution, blurs the colour edge over 2 to 3 px by the same kind of averaging. The selection
// by colour takes such a pixel whole or not at all, at a share that depends on the colours: a
// blend of red with a white background leaves the tolerance at another share than one with grey,
// the shaded side of an object at another than its lit side; so the outline falls unevenly round
// the object, and the centre moves with it.
//
// So each pixel within kOutsidePx of the selection but not inside its erosion by kInsidePx is
// given its share: its colour projected onto the line from the background's colour beside it to
// the object's colour beside it, clamped to 0..1. The pixels further inside count 1, those further
// out 0. The centre is the mean of the pixels weighed by their shares, which a blur that spreads
// the edge evenly both ways leaves in place. The count, the span and the mask stay the selection's.
constexpr int kInsidePx = 1;
constexpr int kOutsidePx = 2;
// The colours beside a pixel: the mean of the object's pixels (inside the erosion, clear of the
// blend) or of the background's (beyond the dilation by kOutsidePx, and not of the object's colour)
// in the 3 x 3 px (2 kBesidePx + 1) round the nearest place along the outline's normal, inward for
// the object and outward for the background, up to kFarthestPx away, where at least kLeastBeside
// of them are of that kind: the shaded object's colour and the background's as they are there. The
// nearest, for a strip of background may be narrow (a cart's edge a few pixels from the marker on it).
constexpr int kBesidePx = 1;
constexpr int kLeastBeside = 3;
constexpr int kFarthestPx = 8;
// A colour farther from that line than kNotABlend of the two colours' distance is no blend of them
// (a mark on the background, something in front), nor is any where the two colours lie less than
// kLeastContrast levels apart: such a pixel counts as the selection has it, whole or not at all.
constexpr double kNotABlend = 0.35;
constexpr double kLeastContrast = 12;
// The margin read round the search area, so that an object at the area's side has its background
// beside it: the dilation, the window and two pixels more.
constexpr int kMarginPx = kOutsidePx + 2 * kBesidePx + 2;

struct Weighed {
    double x = NAN, y = NAN; // the area's pixels, from 0
    double weight = 0;       // the sum of the shares: the object's area in pixels
};

// The weighed centre over a part of the picture in RGB (`rgb`, 32-bit floats): `mask` the
// object's selected pixels (1, else 0), `ofColour` every pixel of its colour there (1, else 0),
// which is never taken for the background.
Weighed weighedCentre(const cv::Mat& rgb, const cv::Mat& mask, const cv::Mat& ofColour) {
    const int width = rgb.cols, height = rgb.rows;
    cv::Mat inside, near;
    cv::erode(mask, inside,
              cv::getStructuringElement(cv::MORPH_ELLIPSE, {2 * kInsidePx + 1, 2 * kInsidePx + 1}), {-1, -1},
              1, cv::BORDER_CONSTANT, 0);
    cv::dilate(mask, near,
               cv::getStructuringElement(cv::MORPH_ELLIPSE, {2 * kOutsidePx + 1, 2 * kOutsidePx + 1}),
               {-1, -1}, 1, cv::BORDER_CONSTANT, 0);
    const cv::Mat beyond = (near == 0) & (ofColour == 0);
    // The sums of the colours of a kind's pixels, and their counts, over the window round each pixel.
    const cv::Size window(2 * kBesidePx + 1, 2 * kBesidePx + 1);
    const auto sumsOf = [&](const cv::Mat& kind, cv::Mat& sum, cv::Mat& count) {
        cv::Mat colours = cv::Mat::zeros(rgb.size(), rgb.type()), ones;
        rgb.copyTo(colours, kind);
        cv::Mat(kind != 0).convertTo(ones, CV_32F, 1.0 / 255);
        cv::boxFilter(colours, sum, CV_32F, window, {-1, -1}, false, cv::BORDER_CONSTANT);
        cv::boxFilter(ones, count, CV_32F, window, {-1, -1}, false, cv::BORDER_CONSTANT);
    };
    cv::Mat objectSum, objectCount, backSum, backCount;
    sumsOf(inside, objectSum, objectCount);
    sumsOf(beyond, backSum, backCount);
    // The outline's normal: the slope of the selection softened over a few pixels.
    cv::Mat soft;
    mask.convertTo(soft, CV_32F);
    cv::GaussianBlur(soft, soft, {0, 0}, 1.5, 1.5, cv::BORDER_CONSTANT);

    // The colour of a kind beside (x, y), stepping along (nx, ny); false where none is near.
    const auto beside = [&](const cv::Mat& sum, const cv::Mat& count, int x, int y, double nx, double ny,
                            cv::Vec3f& colour) {
        for (int step = 1; step <= kFarthestPx; ++step) {
            const int bx = int(std::lround(x + step * nx)), by = int(std::lround(y + step * ny));
            if (bx < 0 || by < 0 || bx >= width || by >= height)
                return false;
            const float n = count.at<float>(by, bx);
            if (n >= kLeastBeside) {
                colour = sum.at<cv::Vec3f>(by, bx) / n;
                return true;
            }
        }
        return false;
    };

    Weighed centre;
    double sumX = 0, sumY = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            double share = 0;
            if (inside.at<std::uint8_t>(y, x)) {
                share = 1;
            } else if (near.at<std::uint8_t>(y, x)) {
                share = mask.at<std::uint8_t>(y, x) ? 1 : 0;
                const double gx =
                    (x + 1 < width ? soft.at<float>(y, x + 1) : 0) - (x > 0 ? soft.at<float>(y, x - 1) : 0);
                const double gy =
                    (y + 1 < height ? soft.at<float>(y + 1, x) : 0) - (y > 0 ? soft.at<float>(y - 1, x) : 0);
                const double slope = std::hypot(gx, gy);
                cv::Vec3f object, back;
                if (slope > 1e-3 && beside(objectSum, objectCount, x, y, gx / slope, gy / slope, object) &&
                    beside(backSum, backCount, x, y, -gx / slope, -gy / slope, back)) {
                    const cv::Vec3f d = object - back, p = rgb.at<cv::Vec3f>(y, x) - back;
                    const double length2 = d.dot(d);
                    if (length2 >= kLeastContrast * kLeastContrast) {
                        const double t = p.dot(d) / length2;
                        const cv::Vec3f off = p - float(t) * d;
                        if (off.dot(off) <= kNotABlend * kNotABlend * length2)
                            share = std::clamp(t, 0.0, 1.0);
                    }
                }
            }
            centre.weight += share;
            sumX += share * x;
            sumY += share * y;
        }
    if (centre.weight > 0) {
        centre.x = sumX / centre.weight;
        centre.y = sumY / centre.weight;
    }
    return centre;
}

class ColourTracker final : public Tracker {
  public:
    explicit ColourTracker(const Settings& settings) : settings_(settings) {}

    void init(const Picture& picture, const Box& given, std::int64_t frame) override {
        const Box box = clippedToFrame(picture, given);
        checkNotUniform(picture, box);
        if (!(settings_.colourTolerance > 0) || !std::isfinite(settings_.colourTolerance))
            throw TrackError("the colour tolerance must be a number above 0, not " +
                             number(settings_.colourTolerance));
        const ObjectColour colour = colourOf(labOf(picture, box));
        std::vector<std::uint8_t> selected;
        Weighed weighed;
        const ScanResult found = select(picture, box, colour, selected, weighed);
        if (found.count < 3)
            throw TrackError("the box holds no object of one colour: " + std::to_string(found.count) +
                             " px of the colour at its centre");
        colour_ = first_ = colour;
        const PointQuality q = quality(found, weighed, box);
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
        Weighed weighed;
        const ScanResult found = select(picture, area, colour_, selected, weighed);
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
        const PointQuality q = quality(found, weighed, area);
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
    // their count, sums and edge as the colour scan gives them, in the area's pixels; their
    // weighed centre into `weighed`, in the area's pixels.
    ScanResult select(const Picture& picture, const Box& area, const ObjectColour& colour,
                      std::vector<std::uint8_t>& selected, Weighed& weighed) const {
        // Read with a margin round the area, inside the frame, for the background beside the
        // outline of an object near the area's side.
        const int left = std::max(0, area.left - kMarginPx), top = std::max(0, area.top - kMarginPx);
        const Box around{left, top, std::min(picture.width, area.left + area.width + kMarginPx) - left,
                         std::min(picture.height, area.top + area.height + kMarginPx) - top};
        const int dx = area.left - around.left, dy = area.top - around.top;
        cv::Mat rgb, lab;
        coloursOf(picture, around, rgb, lab);
        const double limit = settings_.colourTolerance;
        cv::Mat object = cv::Mat::zeros(lab.size(), CV_8U), ofColour = cv::Mat::zeros(lab.size(), CV_8U);
        selected.assign(std::size_t(area.width) * area.height, 0);
        ScanResult found;
        found.top = area.height;
        for (int ay = 0; ay < around.height; ++ay)
            for (int ax = 0; ax < around.width; ++ax) {
                const cv::Vec3f v = lab.at<cv::Vec3f>(ay, ax);
                double d = 0;
                for (int c = 0; c < 3; ++c)
                    d = std::max(d, std::abs(v[c] - colour.mean[c]) / colour.spread[c]);
                if (!(d <= limit))
                    continue;
                ofColour.at<std::uint8_t>(ay, ax) = 1;
                const int x = ax - dx, y = ay - dy;
                if (x < 0 || y < 0 || x >= area.width || y >= area.height)
                    continue;
                object.at<std::uint8_t>(ay, ax) = 1;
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
        weighed = weighedCentre(rgb, object, ofColour);
        weighed.x -= dx;
        weighed.y -= dy;
        return found;
    }

    double usualCount() const { return counts_.empty() ? objectPixels_ : median(counts_); }

    // The weighed centre of the pixels found in `area` (as select gives both), with the colour
    // scan's sigma and box of them (scanQuality), in frame pixels.
    static PointQuality quality(const ScanResult& found, const Weighed& weighed, const Box& area) {
        PointQuality q = scanQuality(found);
        if (weighed.weight > 0) {
            q.x = weighed.x;
            q.y = weighed.y;
            // The colour scan's sigma counts each outline pixel as in or out, wrong by its share of
            // the object, variance 1/6; weighed by how much of it is the object, it is wrong by
            // less. Calibrated on the generated scenes with sensor noise (tests/track: 834 errors
            // of five clips, 71 % within 1 sigma, 96 % within 2), a variance of 1/16.
            const double weighed = std::sqrt(kWeighedVariance / edgeFlipVariance);
            q.sigmaX *= weighed;
            q.sigmaY *= weighed;
        }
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
