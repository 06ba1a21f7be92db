// The template method: the boxed object's patch found again in every frame by normalised
// cross-correlation over the search area around the predicted place.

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

// The limits of the best score. Below kLostScore the object is lost, below kGoodScore doubtful,
// whatever it scored before. Once it has been found, the limits follow the scores of its last
// matches (their median, `usual`): lost below usual - kLostDrop, what a patch of a textured wall
// gives against the object's patch where the object is hidden; doubtful below usual - kDoubtDrop,
// a match of part of the object, half hidden or changed.
constexpr double kLostScore = 0.5;
constexpr double kGoodScore = 0.7;
constexpr double kLostDrop = 0.15;
constexpr double kDoubtDrop = 0.07;
constexpr std::size_t kUsualScores = 5;
// A second peak outside the best one's neighbourhood within this of the best makes the best
// doubtful: a look-alike in the search area that the next frame may mistake for the object.
constexpr double kSecondPeakGap = 0.1;
// The share of a found match taken into the template: more the less it matched, so that a
// template follows an object that turns or changes its shading as fast as it changes, from
// kLeastShare for a match of 0.98 to kMostShare for one of 0.9 and below.
constexpr double kLeastShare = 0.1;
constexpr double kMostShare = 0.5;
// The weight of the first patch in the template, times its correlation with the object as it is
// now: the template is held to the patch the user boxed while the object still looks like it,
// so that it cannot drift onto the background, and lets go of it as the object turns away.
constexpr double kFirstWeight = 0.3;
// The most weight the first patch has in the template taken again at a hand-given point.
constexpr double kRetakeFirstWeight = 0.5;
// The turn either side of the predicted one that the template is also matched at, degrees; how
// much better a turned template must match than the one at the predicted turn to be taken; the
// rate of turning from which an object counts as turning, degrees a frame.
constexpr double kTurnStep = 4.0;
constexpr double kTurnGain = 0.01;
constexpr double kTurning = 1.0;
// How many times the search area is widened around a best match on its edge.
constexpr int kWidenings = 2;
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
// below the peak's true curvature), which kFitScale takes up; and a template taken from frames
// of the object's changing look matches it off by about a tenth of a pixel however sharp the peak
// (the parabola through three scores is biased towards the whole pixel too), which kPeakBiasPx
// adds:
//     sigma_x^2 = kFitScale 2 (1 - rho) / (N |c_x|) + kPeakBiasPx^2.
// Both were calibrated on the generated scenes (kinetrace-make-clips scene, tests/track):
// kFitScale 6 (the errors are about 2.5 times the independent pixels' sigma) and kPeakBiasPx
// 0.1 px (what the clean clips' errors keep when the noise is gone). Pooled over 1,840 errors of
// eleven clips with sensor noise in H.264 and MJPEG (the wall, light, blur, noise, turning, cart,
// post and hand scenes) 68 % of them lie within 1 sigma and 94 % within 2 sigma. Motion blur
// before a textured wall is the weak part: the wall shows through the streak's ends and the
// patch's wall round it stays behind as the object moves, which pulls the match a few tenths of a
// pixel along the motion without showing in the scores (33 % within 1 sigma on the blur scene;
// the same blur before a plain wall is matched within 0.12 px on average).
constexpr double kFitScale = 6.0;
constexpr double kPeakBiasPx = 0.1;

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
    // The template method has no settings of its own.
    explicit TemplateTracker(const Settings&) {}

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
        usualScores_.clear();
        lastFound_ = frame;
        firstTurn_ = 0;
        turnRate_ = 0;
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
        // A best match on the edge of the search area, where the frame goes on beyond it, may be
        // the slope of a peak outside: the area is widened to twice the reach and searched again,
        // up to kWidenings times (the motion changed more than the prediction allowed for).
        Box area;
        cv::Mat grey;
        Turned match;
        double reach = guess.reach;
        for (int widening = 0;; ++widening) {
            area = searchArea(picture, {guess.x - offsetX_, guess.y - offsetY_, reach}, tw, th);
            grey = greyOf(picture, area);
            match = matchTurned(grey, frame);
            const bool onEdge =
                (match.at.x == 0 && area.left > 0) || (match.at.y == 0 && area.top > 0) ||
                (match.at.x + 1 == match.scores.cols && area.left + area.width < picture.width) ||
                (match.at.y + 1 == match.scores.rows && area.top + area.height < picture.height);
            if (!onEdge || widening == kWidenings)
                break;
            reach = 2 * reach + std::max(tw, th) / 2.0;
        }
        point.searched = area;
        const cv::Mat& scores = match.scores;
        const double best = match.best;
        const cv::Point at = match.at;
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

        // Where two peaks are nearly as high and the motion is known, the one nearer the
        // predicted place is given (as doubtful): the object is likelier to be where its motion so
        // far takes it. Before that the higher is given.
        const bool twoPeaks = second > best - kSecondPeakGap;
        const double guessX = guess.x - offsetX_ - area.left - (tw - 1) / 2.0;
        const double guessY = guess.y - offsetY_ - area.top - (th - 1) / 2.0;
        const bool secondNearer =
            twoPeaks && prediction_.knowsMotion() &&
            std::hypot(secondAt.x - guessX, secondAt.y - guessY) < std::hypot(at.x - guessX, at.y - guessY);
        const cv::Point peak = secondNearer ? secondAt : at;
        const double peakScore = secondNearer ? second : best;
        const auto score = [&](int x, int y) { return scores.at<float>(y, x); };
        const bool innerX = peak.x > 0 && peak.x + 1 < scores.cols,
                   innerY = peak.y > 0 && peak.y + 1 < scores.rows;
        const double dx =
            innerX ? parabolaTop(score(peak.x - 1, peak.y), score(peak.x, peak.y), score(peak.x + 1, peak.y))
                   : 0;
        const double dy =
            innerY ? parabolaTop(score(peak.x, peak.y - 1), score(peak.x, peak.y), score(peak.x, peak.y + 1))
                   : 0;
        // The patch's centre in the frame: its top-left at (peak.x, peak.y) of the search area.
        const double patchX = area.left + peak.x + dx + (tw - 1) / 2.0;
        const double patchY = area.top + peak.y + dy + (th - 1) / 2.0;
        point.x = patchX + offsetX_;
        point.y = patchY + offsetY_;
        point.score = peakScore;
        point.box = {area.left + peak.x, area.top + peak.y, tw, th};
        const double pixels = double(tw) * th;
        point.sigmaX =
            innerX
                ? peakSigma(peakScore,
                            double(score(peak.x - 1, peak.y)) - 2.0 * peakScore + score(peak.x + 1, peak.y),
                            pixels)
                : NAN;
        point.sigmaY =
            innerY
                ? peakSigma(peakScore,
                            double(score(peak.x, peak.y - 1)) - 2.0 * peakScore + score(peak.x, peak.y + 1),
                            pixels)
                : NAN;

        const double apart = std::hypot(double(secondAt.x - at.x), double(secondAt.y - at.y));
        const double lostLimit =
            usualScores_.empty() ? kLostScore : std::max(kLostScore, usual() - kLostDrop);
        const double goodLimit =
            usualScores_.empty() ? kGoodScore : std::max(kGoodScore, usual() - kDoubtDrop);
        if (best < lostLimit) {
            point = lost(point, "the best match is " + number(best, 2) + ", below " + number(lostLimit, 2) +
                                    (lostLimit > kLostScore
                                         ? " (the object's own of late, less " + number(kLostDrop, 2) + ")"
                                         : ""));
        } else if (twoPeaks) {
            point.flag = Found::doubtful;
            point.why = "a second match of " + number(second, 2) + " lies " + number(apart) +
                        " px from the best, " + number(best, 2) +
                        (secondNearer ? "; the second, nearer the predicted place, is given" : "");
        } else if (best < goodLimit) {
            point.flag = Found::doubtful;
            point.why = "the best match is " + number(best, 2) + ", below " + number(goodLimit, 2);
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
            if (frame != lastFound_)
                turnRate_ = match.angle / double(frame - lastFound_);
            lastFound_ = frame;
            usualScores_.push_back(best);
            if (usualScores_.size() > kUsualScores)
                usualScores_.pop_front();
            takeIntoTemplate(grey, patchX - area.left, patchY - area.top, best, match.angle);
        }
        return point;
    }

    void retake(const Picture& picture, double x, double y, std::int64_t frame) override {
        checkRetake(started_, picture, x, y);
        const int tw = template_.cols, th = template_.rows;
        const Box area = boxAround(picture, x - offsetX_, y - offsetY_, tw + 2, th + 2);
        const cv::Mat grey = greyOf(picture, area);
        // The look there is the running template; the template is it blended with the first
        // (turned as the object was last seen turned), up to half and half as far as the two are
        // alike: the object as it is now, held to the one the user boxed while it looks like it.
        cv::getRectSubPix(grey, cv::Size(tw, th),
                          cv::Point2f(float(x - offsetX_ - area.left), float(y - offsetY_ - area.top)),
                          running_);
        const cv::Mat first = turnedBy(first_, firstTurn_);
        const double weight = kRetakeFirstWeight * std::clamp(correlation(first, running_), 0.0, 1.0);
        cv::addWeighted(first, weight, running_, 1 - weight, 0, template_);
        prediction_.restart(frame, x, y, std::max(tw, th));
        usualScores_.clear();
        lastFound_ = frame;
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
    void takeIntoTemplate(const cv::Mat& grey, double centreX, double centreY, double score, double turn) {
        // The running template turned as the object has since it was taken, so that it and the
        // template stay in the object's present orientation: the next frame's turn is then that
        // frame's alone.
        running_ = turnedBy(running_, turn).clone();
        firstTurn_ += turn;
        cv::Mat now;
        cv::getRectSubPix(grey, template_.size(), cv::Point2f(float(centreX), float(centreY)), now);
        const double share = std::clamp(kLeastShare + (0.98 - score) / 0.08 * (kMostShare - kLeastShare),
                                        kLeastShare, kMostShare);
        cv::addWeighted(running_, 1 - share, now, share, 0, running_);
        // The first patch turned as the object has turned since, measured against it afresh at
        // the last turn and kTurnStep either way (not summed over frames, which would wander).
        std::array<double, 3> alike{};
        std::array<cv::Mat, 3> firstTurned;
        for (int k = 0; k < 3; ++k) {
            firstTurned[std::size_t(k)] = turnedBy(first_, firstTurn_ + (k - 1) * kTurnStep);
            alike[std::size_t(k)] = correlation(firstTurned[std::size_t(k)], now);
        }
        const auto most = std::size_t(std::max_element(alike.begin(), alike.end()) - alike.begin());
        if (most == 1)
            firstTurn_ += kTurnStep * parabolaTop(float(alike[0]), float(alike[1]), float(alike[2]));
        else
            firstTurn_ += (double(most) - 1) * kTurnStep;
        const double weight = kFirstWeight * std::clamp(alike[most], 0.0, 1.0);
        cv::addWeighted(firstTurned[most], weight, running_, 1 - weight, 0, template_);
    }

    // A patch turned about its centre, degrees counter-clockwise on the screen.
    static cv::Mat turnedBy(const cv::Mat& patch, double angle) {
        if (angle == 0)
            return patch;
        const cv::Point2f centre(float(patch.cols - 1) / 2, float(patch.rows - 1) / 2);
        cv::Mat turned;
        cv::warpAffine(patch, turned, cv::getRotationMatrix2D(centre, angle, 1.0), patch.size(),
                       cv::INTER_LINEAR, cv::BORDER_REPLICATE);
        return turned;
    }

    // The normalised correlation of two patches of one size; 0 where either has no contrast.
    static double correlation(const cv::Mat& a, const cv::Mat& b) {
        cv::Mat score;
        cv::matchTemplate(a, b, score, cv::TM_CCOEFF_NORMED);
        const float value = score.at<float>(0, 0);
        return std::isfinite(value) ? double(value) : 0.0;
    }

    struct Turned {
        cv::Mat scores;
        double best = -1;
        cv::Point at;
        double angle = 0; // degrees, counter-clockwise on the screen
    };
    // The template matched turned by the turn the object's turning so far predicts, and by
    // kTurnStep either way: an object that turns is matched as it is now, not as it was a few
    // frames before, whose look the running template would otherwise lag behind and drift with.
    Turned matchTurned(const cv::Mat& grey, std::int64_t frame) const {
        const double predicted = std::clamp(turnRate_ * double(frame - lastFound_), -90.0, 90.0);
        std::array<Turned, 3> tried;
        for (int k = 0; k < 3; ++k) {
            Turned& t = tried[std::size_t(k)];
            t.angle = predicted + (k - 1) * kTurnStep;
            cv::matchTemplate(grey, turnedBy(template_, t.angle), t.scores, cv::TM_CCOEFF_NORMED);
            // A window without contrast may give a score that is not a number; it is no match.
            cv::patchNaNs(t.scores, -1);
            cv::minMaxLoc(t.scores, nullptr, &t.best, nullptr, &t.at);
        }
        // The predicted turn is kept unless a turn either side matches better by kTurnGain: for
        // an object that does not turn, noise alone would otherwise pick a turned template.
        std::size_t chosen = 1;
        for (std::size_t k : {std::size_t(0), std::size_t(2)})
            if (tried[k].best > tried[chosen].best + (chosen == 1 ? kTurnGain : 0))
                chosen = k;
        // The object's rate of turning changes where a turned template has matched clearly
        // better; once it turns, the turn is refined by a parabola through the three scores.
        Turned result = tried[chosen];
        if (chosen == 1 && std::abs(turnRate_) >= kTurning)
            result.angle +=
                kTurnStep * parabolaTop(float(tried[0].best), float(tried[1].best), float(tried[2].best));
        return result;
    }

    // The median of the last found matches' scores.
    double usual() const { return median(usualScores_); }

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

    cv::Mat first_, running_, template_;
    double offsetX_ = 0, offsetY_ = 0;
    std::deque<double> usualScores_;
    double turnRate_ = 0;  // degrees a frame
    double firstTurn_ = 0; // how far the object has turned since the first patch, degrees
    std::int64_t lastFound_ = 0;
    Prediction prediction_;
    Mask mask_;
    bool started_ = false;
};

} // namespace

std::unique_ptr<Tracker> makeTemplateTracker(const Settings& settings) {
    return std::make_unique<TemplateTracker>(settings);
}

} // namespace kinetrace::track
