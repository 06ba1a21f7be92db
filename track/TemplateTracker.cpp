// The template method: the boxed object's patch found again in every frame by normalised
// cross-correlation over the search area around the predicted place.

#include "track/Methods.h"
#include "track/Search.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace kinetrace::track {

namespace {

// Below this best score the object is lost: what a patch of the same wall, or the post in front of
// the object, gives against the object's patch.
constexpr double kLostScore = 0.5;
// Below this it is doubtful: a match of part of the object, half hidden or changed.
constexpr double kGoodScore = 0.7;
// A second peak outside the best one's neighbourhood within this of the best makes the best
// doubtful: a look-alike in the search area that the next frame may mistake for the object.
constexpr double kSecondPeakGap = 0.1;
// The share of a good match taken into the template, and the weight the first patch keeps in it.
constexpr double kUpdateShare = 0.1;
constexpr double kFirstWeight = 0.3;
// Only a match at least this good is taken into the template.
constexpr double kUpdateScore = 0.8;
// The template's largest side, pixels: a larger box is matched on its central part.
constexpr int kLargestTemplate = 128;

// The uncertainty of the matched centre, from the scores around the peak.
//
// Near its peak the correlation of the template T with the picture at shift d is, for patches of
// N pixels with deviations from their means I' and T' of the same norm,
//     rho(d) = 1 - sum (I'(d) - T')^2 / (2 sum T'^2),
// so that 1 - rho at the peak is half the patch's squared residual against its own norm: what
// noise, compression and the object's change of look leave, r^2 = 2 (1 - rho) sum T'^2 / N a pixel.
// Its curvature there, the second difference of the scores along x (c_x, negative, per pixel
// squared), is -sum (dI/dx)^2 / sum T'^2, the patch's gradient energy against its norm. The
// least-squares shift of a patch with residual r^2 a pixel has the variance r^2 / sum (dI/dx)^2,
// which in the scores' terms is
//     sigma_x^2 = 2 (1 - rho) / (N |c_x|),
// and the same along y. Both the residual and the curvature are read off the scores: no noise
// level is assumed. The residual's pixels are not independent (the codec smooths blocks of them,
// the template is taken from noisy frames too, the parabola's second difference over one pixel is
// below the peak's true curvature), which kFitScale takes up; and the parabola through three
// scores is biased towards the whole pixel by up to a few hundredths of a pixel, which
// kPeakBiasPx adds. Both were calibrated on the generated scenes (kinetrace-make-clips scene,
// tests/track): the wall, its light change, noise, blur, the turning object and the cart, with
// H.264 and MJPEG.
constexpr double kFitScale = 1.0;
constexpr double kPeakBiasPx = 0.03;

double peakSigma(double score, double curvature, double pixels) {
    if (!(curvature < -1e-9))
        return NAN;
    const double residual = std::max(1.0 - score, 1e-6);
    return std::sqrt(kFitScale * 2 * residual / (pixels * -curvature) + kPeakBiasPx * kPeakBiasPx);
}

// The offset of a parabola's top through three scores around the middle one, in -0.5..0.5.
double parabolaTop(float before, float middle, float after) {
    const double curvature = double(before) - 2.0 * middle + after;
    if (!(curvature < 0))
        return 0;
    return std::clamp(0.5 * (double(before) - after) / curvature, -0.5, 0.5);
}

class TemplateTracker final : public Tracker {
  public:
    explicit TemplateTracker(const Settings& settings) : settings_(settings) {}

    void init(const Picture& picture, const Box& box, std::int64_t frame) override {
        checkBox(picture, box);
        checkNotUniform(picture, box);
        const double cx = box.left + (box.width - 1) / 2.0, cy = box.top + (box.height - 1) / 2.0;
        const Box patch = boxAround(picture, cx, cy, std::min(box.width, kLargestTemplate),
                                    std::min(box.height, kLargestTemplate));
        first_ = greyOf(picture, patch);
        running_ = first_.clone();
        template_ = first_.clone();
        // The point carried along is the box's centre; the patch is centred on it.
        offsetX_ = cx - (patch.left + (patch.width - 1) / 2.0);
        offsetY_ = cy - (patch.top + (patch.height - 1) / 2.0);
        prediction_ = Prediction();
        prediction_.restart(frame, cx, cy, std::max(box.width, box.height));
        mask_ = Mask();
        started_ = true;
    }

    Point update(const Picture& picture, std::int64_t frame) override {
        if (!started_ || picture.pixels == nullptr)
            return notStarted();
        Point point;
        const int tw = template_.cols, th = template_.rows;
        if (picture.width < tw || picture.height < th) {
            point.why = "the frame, " + std::to_string(picture.width) + " x " +
                        std::to_string(picture.height) + " px, is smaller than the object's patch";
            return point;
        }
        const Prediction::Guess guess = prediction_.at(frame);
        const Box area = searchArea(picture, {guess.x - offsetX_, guess.y - offsetY_, guess.reach}, tw, th);
        point.searched = area;
        const cv::Mat grey = greyOf(picture, area);
        cv::Mat scores;
        cv::matchTemplate(grey, template_, scores, cv::TM_CCOEFF_NORMED);
        // A window without contrast may give a score that is not a number; it is no match.
        cv::patchNaNs(scores, -1);
        double best = 0;
        cv::Point at;
        cv::minMaxLoc(scores, nullptr, &best, nullptr, &at);
        keepMask(scores, area, tw, th, at);

        // The second peak: the best score outside the best one's neighbourhood, half the patch
        // each way.
        const int nx = std::max(2, tw / 2), ny = std::max(2, th / 2);
        cv::Mat outside = scores.clone();
        const cv::Rect near(at.x - nx, at.y - ny, 2 * nx + 1, 2 * ny + 1);
        outside(near & cv::Rect(0, 0, scores.cols, scores.rows)).setTo(-1);
        double second = -1;
        cv::Point secondAt;
        cv::minMaxLoc(outside, nullptr, &second, nullptr, &secondAt);

        const auto score = [&](int x, int y) { return scores.at<float>(y, x); };
        const bool innerX = at.x > 0 && at.x + 1 < scores.cols, innerY = at.y > 0 && at.y + 1 < scores.rows;
        const double dx =
            innerX ? parabolaTop(score(at.x - 1, at.y), score(at.x, at.y), score(at.x + 1, at.y)) : 0;
        const double dy =
            innerY ? parabolaTop(score(at.x, at.y - 1), score(at.x, at.y), score(at.x, at.y + 1)) : 0;
        // The patch's centre in the frame: its top-left at (at.x, at.y) of the search area.
        const double patchX = area.left + at.x + dx + (tw - 1) / 2.0;
        const double patchY = area.top + at.y + dy + (th - 1) / 2.0;
        point.x = patchX + offsetX_;
        point.y = patchY + offsetY_;
        point.score = best;
        point.box = {area.left + at.x, area.top + at.y, tw, th};
        const double pixels = double(tw) * th;
        point.sigmaX =
            innerX
                ? peakSigma(best, double(score(at.x - 1, at.y)) - 2.0 * best + score(at.x + 1, at.y), pixels)
                : NAN;
        point.sigmaY =
            innerY
                ? peakSigma(best, double(score(at.x, at.y - 1)) - 2.0 * best + score(at.x, at.y + 1), pixels)
                : NAN;

        const double apart = std::hypot(double(secondAt.x - at.x), double(secondAt.y - at.y));
        if (best < kLostScore) {
            point = lost(point, "the best match is " + number(best, 2) + ", below " + number(kLostScore, 2));
        } else if (second > best - kSecondPeakGap) {
            point.flag = Found::doubtful;
            point.why = "a second match of " + number(second, 2) + " lies " + number(apart) +
                        " px from the best, " + number(best, 2);
        } else if (best < kGoodScore) {
            point.flag = Found::doubtful;
            point.why = "the best match is " + number(best, 2) + ", below " + number(kGoodScore, 2);
        } else if (!innerX || !innerY) {
            point.flag = Found::doubtful;
            point.why = "the best match lies on the edge of the search area, " + std::to_string(area.width) +
                        " x " + std::to_string(area.height) + " px";
        } else if (!std::isfinite(point.sigmaX) || !std::isfinite(point.sigmaY)) {
            point.flag = Found::doubtful;
            point.why =
                "the match has no peak: the scores around the best, " + number(best, 2) + ", are as high";
        } else {
            point.flag = Found::found;
            prediction_.add(frame, point.x, point.y);
            if (best >= kUpdateScore)
                takeIntoTemplate(grey, patchX - area.left, patchY - area.top, kUpdateShare);
        }
        return point;
    }

    void retake(const Picture& picture, double x, double y, std::int64_t frame) override {
        checkRetake(started_, picture, x, y);
        const int tw = template_.cols, th = template_.rows;
        const Box area = boxAround(picture, x, y, tw + 2, th + 2);
        const cv::Mat grey = greyOf(picture, area);
        // The look there, half and half with the first: the object as it is now, held to the one
        // the user boxed.
        cv::Mat now;
        cv::getRectSubPix(grey, cv::Size(tw, th),
                          cv::Point2f(float(x - offsetX_ - area.left), float(y - offsetY_ - area.top)), now);
        cv::addWeighted(first_, 0.5, now, 0.5, 0, running_);
        template_ = running_.clone();
        prediction_.restart(frame, x, y, std::max(tw, th));
    }

    const Mask& mask() const override { return mask_; }

  private:
    Point lost(Point point, std::string why) const {
        Point none;
        none.searched = point.searched;
        none.score = point.score;
        none.flag = Found::lost;
        none.why = std::move(why);
        return none;
    }

    // A share of the patch at the match, taken at its sub-pixel place so that the template stays
    // on the same point of the object, into the running template; the template used is that
    // held to the first patch.
    void takeIntoTemplate(const cv::Mat& grey, double centreX, double centreY, double share) {
        cv::Mat now;
        cv::getRectSubPix(grey, template_.size(), cv::Point2f(float(centreX), float(centreY)), now);
        cv::addWeighted(running_, 1 - share, now, share, 0, running_);
        cv::addWeighted(first_, kFirstWeight, running_, 1 - kFirstWeight, 0, template_);
    }

    // The scores as the mask: each at the centre of its patch, 0 for a score of 0 or less, 255 at
    // the best match.
    void keepMask(const cv::Mat& scores, const Box& area, int tw, int th, cv::Point best) {
        mask_.area = {area.left + (tw - 1) / 2, area.top + (th - 1) / 2, scores.cols, scores.rows};
        mask_.values.assign(std::size_t(scores.cols) * scores.rows, 0);
        for (int y = 0; y < scores.rows; ++y)
            for (int x = 0; x < scores.cols; ++x) {
                const float s = scores.at<float>(y, x);
                mask_.values[std::size_t(y) * scores.cols + x] =
                    static_cast<std::uint8_t>(std::lround(std::clamp(s, 0.0f, 1.0f) * 254));
            }
        mask_.values[std::size_t(best.y) * scores.cols + best.x] = 255;
    }

    Settings settings_;
    cv::Mat first_, running_, template_;
    double offsetX_ = 0, offsetY_ = 0;
    Prediction prediction_;
    Mask mask_;
    bool started_ = false;
};

} // namespace

std::unique_ptr<Tracker> makeTemplateTracker(const Settings& settings) {
    return std::make_unique<TemplateTracker>(settings);
}

} // namespace kinetrace::track
