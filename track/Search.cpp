#include "track/Search.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace kinetrace::track {

cv::Mat matOf(const Picture& picture) {
    // OpenCV's Mat takes a non-const buffer; the trackers only read it.
    return cv::Mat(picture.height, picture.width, CV_8UC4, const_cast<std::uint32_t*>(picture.pixels),
                   static_cast<std::size_t>(picture.stride) * sizeof(std::uint32_t));
}

cv::Mat rgbaOf(const Picture& picture, const Box& area, RgbFrame& buffer, bool exact) {
    if (picture.decoded && (exact || !picture.pixels)) {
        picture.decoded->convertPartExactly(area.left, area.top, area.width, area.height, buffer);
        return cv::Mat(buffer.height, buffer.width, CV_8UC4, buffer.pixels.data());
    }
    return matOf(picture)(cv::Rect(area.left, area.top, area.width, area.height));
}

void greyInto(const Picture& picture, const Box& area, cv::Mat& bytes, cv::Mat& levels) {
    const LumaPlane luma = picture.decoded ? picture.decoded->luma() : LumaPlane{};
    if (luma.samples && area.left + area.width <= luma.width && area.top + area.height <= luma.height) {
        // The same grey as from RGB: 0.299 R + 0.587 G + 0.114 B is the luma the picture was
        // coded with, only without the rounding of three channels.
        const cv::Mat plane(luma.height, luma.width, CV_8U, const_cast<std::uint8_t*>(luma.samples),
                            std::size_t(luma.stride));
        const double gain = luma.fullRange ? 1.0 : 255.0 / 219.0;
        plane(cv::Rect(area.left, area.top, area.width, area.height))
            .convertTo(levels, CV_32F, gain, luma.fullRange ? 0.0 : -16 * gain);
        return;
    }
    RgbFrame converted;
    cv::cvtColor(rgbaOf(picture, area, converted, false), bytes, cv::COLOR_RGBA2GRAY);
    bytes.convertTo(levels, CV_32F);
}

cv::Mat greyOf(const Picture& picture, const Box& area) {
    cv::Mat bytes, levels;
    greyInto(picture, area, bytes, levels);
    return levels;
}

double median(const std::deque<double>& values) {
    if (values.empty())
        return NAN;
    std::vector<double> sorted(values.begin(), values.end());
    std::nth_element(sorted.begin(), sorted.begin() + std::ptrdiff_t(sorted.size() / 2), sorted.end());
    return sorted[sorted.size() / 2];
}

std::string number(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

namespace {

// The least part of a box, pixels each way, inside the frame for the object to be matched.
constexpr int kLeastInside = 3;

std::string sizeText(int width, int height) {
    return std::to_string(width) + " x " + std::to_string(height) + " px";
}

} // namespace

Box clippedToFrame(const Picture& picture, const Box& box) {
    if (picture.empty())
        throw TrackError("there is no picture to start on");
    if (box.width <= 0 || box.height <= 0)
        throw TrackError("the box has no size: " + sizeText(box.width, box.height));
    if (box.width > picture.width || box.height > picture.height)
        throw TrackError("the box, " + sizeText(box.width, box.height) + ", is larger than the frame, " +
                         sizeText(picture.width, picture.height));
    // In 64 bits: a box far out must not overflow its right edge.
    const std::int64_t right = std::int64_t(box.left) + box.width,
                       bottom = std::int64_t(box.top) + box.height;
    if (right <= 0 || bottom <= 0 || box.left >= picture.width || box.top >= picture.height)
        throw TrackError("the box lies outside the frame of " + sizeText(picture.width, picture.height));
    const Box inside = insideFrame(box, picture.width, picture.height);
    if (!enoughInside(box, inside))
        throw TrackError("only " + sizeText(inside.width, inside.height) + " of the box, " +
                         sizeText(box.width, box.height) + ", lie inside the frame: too little to match");
    return inside;
}

Box insideFrame(const Box& box, int width, int height) {
    const std::int64_t left = std::max(0, box.left), top = std::max(0, box.top);
    const std::int64_t right = std::min<std::int64_t>(std::int64_t(box.left) + box.width, width);
    const std::int64_t bottom = std::min<std::int64_t>(std::int64_t(box.top) + box.height, height);
    return {int(left), int(top), int(std::max<std::int64_t>(0, right - left)),
            int(std::max<std::int64_t>(0, bottom - top))};
}

bool enoughInside(const Box& box, const Box& inside) {
    return inside.width >= kLeastInside && inside.height >= kLeastInside &&
           4 * std::int64_t(inside.width) * inside.height >= std::int64_t(box.width) * box.height;
}

const cv::Mat& turnedInto(const cv::Mat& patch, double angle, cv::Mat& turned) {
    if (angle == 0)
        return patch;
    const cv::Point2f centre(float(patch.cols - 1) / 2, float(patch.rows - 1) / 2);
    cv::warpAffine(patch, turned, cv::getRotationMatrix2D(centre, angle, 1.0), patch.size(), cv::INTER_LINEAR,
                   cv::BORDER_REPLICATE);
    return turned;
}

cv::Mat turnedBy(const cv::Mat& patch, double angle) {
    cv::Mat turned;
    return turnedInto(patch, angle, turned);
}

double patchCorrelation(const cv::Mat& a, const cv::Mat& b) {
    const double n = double(a.total());
    const double meanA = cv::sum(a)[0] / n, meanB = cv::sum(b)[0] / n;
    const double ab = a.dot(b) - n * meanA * meanB;
    const double aa = a.dot(a) - n * meanA * meanA, bb = b.dot(b) - n * meanB * meanB;
    const double value = ab / std::sqrt(aa * bb);
    return aa > 0 && bb > 0 && std::isfinite(value) ? std::clamp(value, -1.0, 1.0) : 0.0;
}

void checkNotUniform(const Picture& picture, const Box& box) {
    cv::Scalar mean, spread;
    cv::meanStdDev(greyOf(picture, box), mean, spread);
    if (!(spread[0] >= 2.0))
        throw TrackError("the box holds nothing to match: its pixels are all alike (a grey spread of " +
                         number(spread[0]) + " levels)");
}

Box boxAround(const Picture& picture, double x, double y, int width, int height) {
    Box box;
    box.width = std::clamp(width, 1, picture.width);
    box.height = std::clamp(height, 1, picture.height);
    // The centre of pixels left..left + width - 1 is left + (width - 1) / 2. A NaN stays out of the
    // casts: it puts the box at the frame's corner.
    const double left = std::isfinite(x) ? std::round(x - (box.width - 1) / 2.0) : 0;
    const double top = std::isfinite(y) ? std::round(y - (box.height - 1) / 2.0) : 0;
    box.left = int(std::clamp(left, 0.0, double(picture.width - box.width)));
    box.top = int(std::clamp(top, 0.0, double(picture.height - box.height)));
    return box;
}

void checkRetake(bool started, const Picture& picture, double x, double y) {
    if (!started)
        throw TrackError("the tracker has not been started on a box");
    if (picture.empty() || !(x >= -0.5 && y >= -0.5 && x < picture.width - 0.5 && y < picture.height - 0.5))
        throw TrackError("the point " + number(x) + ", " + number(y) + " px lies outside the frame");
}

Point notStarted() {
    Point point;
    point.why = "the tracker has not been started on a box";
    return point;
}

// ---- The prediction ---------------------------------------------------------------------------

namespace {

constexpr std::size_t kFitPoints = 6;
constexpr std::size_t kErrorsKept = 5;

} // namespace

void Prediction::restart(std::int64_t frame, double x, double y, double size) {
    speedBefore_ = seen_.size() >= 2 ? speed() : speedBefore_;
    seen_.clear();
    errors_.clear();
    seen_.push_back({frame, x, y});
    size_ = std::max(size, 3.0);
}

void Prediction::add(std::int64_t frame, double x, double y) {
    if (!seen_.empty()) {
        const Guess guess = at(frame);
        if (seen_.size() >= 2) {
            errors_.push_back(std::hypot(x - guess.x, y - guess.y));
            if (errors_.size() > kErrorsKept)
                errors_.pop_front();
        }
    }
    seen_.push_back({frame, x, y});
    if (seen_.size() > kFitPoints)
        seen_.pop_front();
}

// The least-squares polynomial through the points at time t (frames from the last point): degree
// 1 through two points, 2 through three or more. The normal equations are solved directly: for six
// points a frame or more apart they are well conditioned in t.
void Prediction::fit(double t, double& x, double& y, double& vx, double& vy) const {
    const Seen& last = seen_.back();
    const int degree = seen_.size() >= 3 ? 2 : 1;
    const int n = degree + 1;
    double a[3][3] = {}, bx[3] = {}, by[3] = {};
    for (const Seen& s : seen_) {
        const double ti = double(s.frame - last.frame);
        const double powers[3] = {1, ti, ti * ti};
        for (int r = 0; r < n; ++r) {
            for (int c = 0; c < n; ++c)
                a[r][c] += powers[r] * powers[c];
            bx[r] += powers[r] * s.x;
            by[r] += powers[r] * s.y;
        }
    }
    // Gaussian elimination with partial pivoting.
    for (int col = 0; col < n; ++col) {
        int pivot = col;
        for (int r = col + 1; r < n; ++r)
            if (std::abs(a[r][col]) > std::abs(a[pivot][col]))
                pivot = r;
        std::swap(a[col], a[pivot]);
        std::swap(bx[col], bx[pivot]);
        std::swap(by[col], by[pivot]);
        if (std::abs(a[col][col]) < 1e-12) { // points on one frame: no motion known
            x = last.x, y = last.y, vx = vy = 0;
            return;
        }
        for (int r = col + 1; r < n; ++r) {
            const double f = a[r][col] / a[col][col];
            for (int c = col; c < n; ++c)
                a[r][c] -= f * a[col][c];
            bx[r] -= f * bx[col];
            by[r] -= f * by[col];
        }
    }
    double cx[3] = {}, cy[3] = {};
    for (int r = n - 1; r >= 0; --r) {
        double sx = bx[r], sy = by[r];
        for (int c = r + 1; c < n; ++c) {
            sx -= a[r][c] * cx[c];
            sy -= a[r][c] * cy[c];
        }
        cx[r] = sx / a[r][r];
        cy[r] = sy / a[r][r];
    }
    x = cx[0] + cx[1] * t + cx[2] * t * t;
    y = cy[0] + cy[1] * t + cy[2] * t * t;
    vx = cx[1] + 2 * cx[2] * t;
    vy = cy[1] + 2 * cy[2] * t;
}

double Prediction::usualStep() const {
    if (seen_.size() < 2)
        return 1;
    const Seen& a = seen_[seen_.size() - 2];
    const Seen& b = seen_.back();
    return std::max<double>(1, std::abs(double(b.frame - a.frame)));
}

double Prediction::speed() const {
    if (seen_.size() < 2)
        return 0;
    double x, y, vx, vy;
    fit(0, x, y, vx, vy);
    return std::hypot(vx, vy);
}

Prediction::Guess Prediction::at(std::int64_t frame) const {
    Guess guess;
    if (seen_.empty())
        return guess;
    const Seen& last = seen_.back();
    const double steps = std::abs(double(frame - last.frame)) / usualStep();
    if (seen_.size() == 1) {
        // Nothing known of the motion: the object's size, or the speed before, for every step.
        guess.x = last.x;
        guess.y = last.y;
        guess.reach = std::max({size_, 20.0, 2 * speedBefore_}) * std::max(1.0, steps);
        return guess;
    }
    double vx, vy;
    fit(double(frame - last.frame), guess.x, guess.y, vx, vy);
    double recent = 0;
    for (double e : errors_)
        recent = std::max(recent, e);
    // Before any error is known the motion's change over a step is not: a quarter of the object's
    // size a frame squared, which over a step of several frames (a clip range's step) grows with
    // the step's square, held to what one point alone would give.
    const double step = usualStep();
    const double base =
        errors_.empty() ? std::min(std::max(4.0, 0.25 * size_) * step * step, std::max(size_, 20.0) * step)
                        : std::max(2.0, 2 * recent);
    guess.reach = base * std::max(1.0, steps);
    if (steps > 1.5)
        guess.reach += (steps - 1) * (0.25 * size_ + 0.5 * speed() * step);
    return guess;
}

Box searchArea(const Picture& picture, const Prediction::Guess& guess, int width, int height) {
    // One pixel more on every side, for the neighbours of a peak at the reach's edge. The reach is
    // held to the frame's size before it is made whole, so that no cast overflows.
    const double reach = std::min(guess.reach, double(picture.width + picture.height)) + 1;
    const int w = int(std::min<double>(picture.width, width + 2 * std::ceil(reach)));
    const int h = int(std::min<double>(picture.height, height + 2 * std::ceil(reach)));
    return boxAround(picture, guess.x, guess.y, w, h);
}

} // namespace kinetrace::track
