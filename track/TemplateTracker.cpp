// The template method: the boxed object's patch found again in every frame by normalised
// cross-correlation over the search area around the predicted place.

#include "track/Methods.h"
#include "track/ScoreLevels.h"
#include "track/Search.h"
#include "track/SubPixel.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <deque>
#include <vector>

namespace kinetrace::track {

namespace {

// A second peak outside the best one's neighbourhood within this of the best makes the best
// doubtful: a look-alike in the search area that the next frame may mistake for the object.
constexpr double kSecondPeakGap = 0.1;
// The candidates weighed against each other: up to kCandidates places, each scoring within
// kCandidateGap of the best at the coarse level; a match's worth is its score less half
// kMotionWeight times the square of its distance from the predicted place in the prediction's
// spread (that square counted up to kFarthest). A rival worth within kRivalGap of the chosen one
// makes it doubtful.
constexpr int kCandidates = 5;
constexpr double kCandidateGap = 0.3;
constexpr double kMotionWeight = 0.02;
constexpr double kFarthest = 100;
constexpr double kRivalGap = 0.03;
// The first search after a box or a hand-given point, where nothing is known of the motion, reaches
// kWideSizes times the object's patch, or the frame's larger side over kWideShare, all round.
constexpr double kWideSizes = 3;
constexpr double kWideShare = 6;
// The least part of the object's patch, pixels either way, matched where it reaches beyond the
// frame's edge; with less of it inside (or less than a quarter of it) it is taken as gone.
constexpr int kLeastPart = 5;
constexpr double kEdgeMargin = 2;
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

// How many times the window of the full-resolution match is moved onto a best place on its edge.
constexpr int kMoves = 3;
// The smaller side a template keeps at the coarse level: a template of twice this or more is
// first matched at half its resolution, one of four times at a quarter, over the search area at
// the same; the place found there is then matched again at full resolution in a window of a few
// pixels. A template that large has the size to be told from its surroundings at the coarse level,
// where its match costs a quarter (a sixteenth) of one at full resolution.
constexpr int kCoarseSide = 24;

int coarseFactor(int width, int height) {
    int factor = 1;
    while (factor < 4 && std::min(width, height) / (2 * factor) >= kCoarseSide)
        factor *= 2;
    return factor;
}

class TemplateTracker final : public Tracker {
  public:
    // The template method has no settings of its own.
    explicit TemplateTracker(const Settings&) {}

    void init(const Picture& picture, const Box& box, std::int64_t frame) override {
        // The point carried along is the box's centre, also where the box reaches beyond the
        // frame; the patch is the part of the box inside it, up to kLargestTemplate a side about
        // the centre.
        const Box inside = clippedToFrame(picture, box);
        checkNotUniform(picture, inside);
        const double cx = box.left + (box.width - 1) / 2.0, cy = box.top + (box.height - 1) / 2.0;
        const double ix = inside.left + (inside.width - 1) / 2.0, iy = inside.top + (inside.height - 1) / 2.0;
        const Box patch = boxAround(picture, ix, iy, std::min(inside.width, kLargestTemplate),
                                    std::min(inside.height, kLargestTemplate));
        first_ = greyOf(picture, patch);
        running_ = first_.clone();
        template_ = first_.clone();
        offsetX_ = cx - (patch.left + (patch.width - 1) / 2.0);
        offsetY_ = cy - (patch.top + (patch.height - 1) / 2.0);
        prediction_ = Prediction();
        prediction_.restart(frame, cx, cy, std::max(box.width, box.height));
        levels_ = ScoreLevels();
        lastFound_ = frame;
        lastStep_ = 1;
        takenOn_ = frame;
        firstTurn_ = 0;
        turnRate_ = 0;
        coarse_ = coarseFactor(first_.cols, first_.rows);
        mask_ = Mask();
        maskMade_ = true;
        started_ = true;
    }

    Point update(const Picture& picture, std::int64_t frame) override {
        if (!started_ || picture.empty())
            return notStarted();
        Point point;
        const int fullW = template_.cols, fullH = template_.rows;
        if (picture.width < fullW || picture.height < fullH) {
            point.why = "the frame, " + std::to_string(picture.width) + " x " +
                        std::to_string(picture.height) + " px, is smaller than the object's patch";
            return point;
        }
        Prediction::Guess guess = prediction_.at(frame);
        // Nothing known yet of the motion (the first frame after the box or a hand-given point):
        // the object may have moved far in that one step (a fast object, a clip of few frames a
        // second), so the search reaches wide, while the choice among the matches still prefers
        // the one nearer the last place (the spread `spread`, as the reach was before).
        const bool motionKnown = prediction_.knowsMotion();
        const double spread = std::max(1.0, guess.reach / 2);
        if (!motionKnown)
            guess.reach =
                std::max(guess.reach, std::max(kWideSizes * double(std::max(fullW, fullH)),
                                               std::max(picture.width, picture.height) / kWideShare));
        // Where the object's patch reaches beyond the frame's edge at the predicted place, the part
        // of it inside the frame is matched (less a margin for the motion's doubt), its centre
        // `partX`, `partY` from the patch's; `shiftX`, `shiftY` take the part's centre to the point
        // carried.
        const cv::Rect part = partInFrame(picture, guess, fullW, fullH);
        if (part.width < std::max(kLeastPart, fullW / 4) || part.height < std::max(kLeastPart, fullH / 4)) {
            point.why = "the object's patch lies beyond the frame's edge";
            return point;
        }
        const bool whole = part.width == fullW && part.height == fullH;
        const int tw = part.width, th = part.height;
        const double partX = part.x + (tw - 1) / 2.0 - (fullW - 1) / 2.0;
        const double partY = part.y + (th - 1) / 2.0 - (fullH - 1) / 2.0;
        const double shiftX = offsetX_ - partX, shiftY = offsetY_ - partY;
        const double predictedTurn = std::clamp(turnRate_ * double(frame - lastFound_), -90.0, 90.0);
        const cv::Mat predictedTemplate = turnedInto(template_, predictedTurn, turned_[1])(part);
        shrink(predictedTemplate, coarseTemplate_);
        // A best match on the edge of the search area, where the frame goes on beyond it, may be
        // the slope of a peak outside: the area is widened to twice the reach and searched again,
        // up to kWidenings times (the motion changed more than the prediction allowed for).
        Box area;
        cv::Point coarseAt;
        double coarseBest = -1;
        double reach = guess.reach;
        for (int widening = 0;; ++widening) {
            area = searchArea(picture, {guess.x - shiftX, guess.y - shiftY, reach}, tw, th);
            greyInto(picture, area);
            shrink(grey_, coarseGrey_);
            cv::matchTemplate(coarseGrey_, coarseTemplate_, coarseScores_, cv::TM_CCOEFF_NORMED);
            // A window without contrast may give a score that is not a number; it is no match.
            cv::patchNaNs(coarseScores_, -1);
            cv::minMaxLoc(coarseScores_, nullptr, &coarseBest, nullptr, &coarseAt);
            const bool onEdge =
                (coarseAt.x == 0 && area.left > 0) || (coarseAt.y == 0 && area.top > 0) ||
                (coarseAt.x + 1 == coarseScores_.cols && area.left + area.width < picture.width) ||
                (coarseAt.y + 1 == coarseScores_.rows && area.top + area.height < picture.height);
            if (!onEdge || widening == kWidenings)
                break;
            reach = 2 * reach + std::max(tw, th) / 2.0;
        }
        point.searched = area;
        const double guessX = guess.x - shiftX - area.left - (tw - 1) / 2.0;
        const double guessY = guess.y - shiftY - area.top - (th - 1) / 2.0;

        // The candidates: the highest places of the coarse scores, each outside the others'
        // neighbourhoods (half the patch each way), measured at full resolution, and each worth its
        // score less how unlikely the motion makes its place: half kMotionWeight times its distance
        // from the predicted place squared, in the prediction's spread. A match near where the
        // object's motion takes it is taken over a higher one far from it; a look-alike some
        // spreads away needs a clearly higher score to be taken.
        const int nx = int(std::ceil(std::max(2, tw / 2) / double(coarse_)));
        const int ny = int(std::ceil(std::max(2, th / 2) / double(coarse_)));
        coarseScores_.copyTo(outside_);
        std::vector<Candidate> candidates;
        double background = -1; // the best coarse score outside the best's neighbourhood
        for (int k = 0; k < kCandidates; ++k) {
            double coarseScore = -1;
            cv::Point at;
            cv::minMaxLoc(outside_, nullptr, &coarseScore, nullptr, &at);
            if (k == 1)
                background = coarseScore;
            if (coarseScore <= -1 || (k > 0 && coarseScore < coarseBest - kCandidateGap))
                break;
            const cv::Rect near(at.x - nx, at.y - ny, 2 * nx + 1, 2 * ny + 1);
            outside_(near & cv::Rect(0, 0, outside_.cols, outside_.rows)).setTo(-1);
            Candidate c;
            c.peak = refine(predictedTemplate, {at.x * coarse_, at.y * coarse_});
            c.distance = std::hypot(c.peak.at.x + c.peak.dx - guessX, c.peak.at.y + c.peak.dy - guessY);
            const double z = c.distance / spread;
            c.worth = c.peak.score - 0.5 * kMotionWeight * std::min(z * z, kFarthest);
            candidates.push_back(c);
        }
        // A search area of one grey everywhere (a blank frame) matches nowhere.
        if (candidates.empty())
            return lost(point, "nothing in the search area matches: its pixels are all alike");
        const auto chosenIt =
            std::max_element(candidates.begin(), candidates.end(),
                             [](const Candidate& a, const Candidate& b) { return a.worth < b.worth; });
        const Candidate chosen = *chosenIt;
        // The runner-up apart from the chosen: where it is worth nearly as much, the two cannot be
        // told apart by their look and the motion together.
        const Candidate* rival = nullptr;
        for (const Candidate& c : candidates) {
            if (&c == &*chosenIt)
                continue;
            const double apart =
                std::hypot(double(c.peak.at.x - chosen.peak.at.x), double(c.peak.at.y - chosen.peak.at.y));
            if (apart > std::max(2, std::min(tw, th) / 2) && (!rival || c.worth > rival->worth))
                rival = &c;
        }

        Turned match = matchTurned(predictedTurn, chosen.peak.at, part);
        const Peak& peak = match.peak;
        keepMask(area, tw, th, peak.at);
        // The patch's centre in the frame: its top-left at the peak of the search area.
        double patchX = area.left + peak.at.x + peak.dx + (tw - 1) / 2.0;
        double patchY = area.top + peak.at.y + peak.dy + (th - 1) / 2.0;
        if (peak.innerX && peak.innerY)
            alignOnto(grey_, match.templ, area, patchX, patchY);
        point.x = patchX + shiftX;
        point.y = patchY + shiftY;
        point.score = peak.score;
        point.box = {area.left + peak.at.x, area.top + peak.at.y, tw, th};
        const double pixels = double(tw) * th;
        cv::getRectSubPix(grey_, template_.size(),
                          cv::Point2f(float(patchX - partX - area.left), float(patchY - partY - area.top)),
                          now_);
        const FirstLook look = lookOfFirst(now_, firstTurn_ + match.angle);
        point.sigmaX = peak.innerX ? peakSigma(peak.score, look.alike, peak.curvatureX, pixels) : NAN;
        point.sigmaY = peak.innerY ? peakSigma(peak.score, look.alike, peak.curvatureY, pixels) : NAN;
        // On the frame the first patch was taken from the patch matches itself, without the
        // residual or the change of look of any other frame: its point is stated with the bias
        // the later matches share against it.
        if (frame == takenOn_) {
            point.sigmaX = std::hypot(point.sigmaX, kStartBiasPx);
            point.sigmaY = std::hypot(point.sigmaY, kStartBiasPx);
        }

        // Where the motion puts the object: within the prediction's spread of its place, the
        // motion known. Right after frames without the object away from there, the prediction is
        // old: the match is held to the object's best of late.
        const bool near = motionKnown && chosen.distance <= spread;
        const bool afterGap = std::abs(double(frame - lastFound_)) > 1.5 * lastStep_ && !near;
        const ScoreLevels::Lines lines = levels_.lines(near, afterGap);
        const double lostLimit = lines.lost, goodLimit = lines.good, own = lines.own, rest = lines.rest;
        const double inReach = guess.reach + 1;
        const double score = peak.score;
        const auto limitText = [&](double limit) {
            return number(limit, 2) +
                   (std::isfinite(own)
                        ? " (between the object's own " + number(own, 2) +
                              (std::isfinite(rest) ? " and the rest's " + number(rest, 2) : "") + ")"
                        : "");
        };
        if (score < lostLimit) {
            point = lost(point, "the best match is " + number(score, 2) + ", below " + limitText(lostLimit));
        } else if (rival && rival->worth > chosen.worth - kRivalGap &&
                   rival->peak.score > score - kSecondPeakGap) {
            point.flag = Found::doubtful;
            point.why =
                "a second match of " + number(rival->peak.score, 2) + " lies " +
                number(std::hypot(double(rival->peak.at.x - chosen.peak.at.x),
                                  double(rival->peak.at.y - chosen.peak.at.y))) +
                " px from the best, " + number(score, 2) +
                (rival->distance > chosen.distance ? "; the one nearer the predicted place is given" : "");
        } else if (afterGap && score < goodLimit) {
            point.flag = Found::doubtful;
            point.why = "the best match is " + number(score, 2) + ", below the object's own of late, " +
                        number(goodLimit, 2) + ", after frames without it";
        } else if (!afterGap && score < goodLimit && chosen.distance > inReach) {
            point.flag = Found::doubtful;
            point.why = "the best match, " + number(score, 2) + ", lies " + number(chosen.distance) +
                        " px from the predicted place, beyond the " + number(inReach) +
                        " px the motion allows";
        } else if (!peak.innerX || !peak.innerY) {
            point.flag = Found::doubtful;
            point.why = "the best match lies on the edge of the search area, " + std::to_string(area.width) +
                        " x " + std::to_string(area.height) + " px";
        } else if (!std::isfinite(point.sigmaX) || !std::isfinite(point.sigmaY)) {
            point.flag = Found::doubtful;
            point.why =
                "the match has no peak: the scores around the best, " + number(score, 2) + ", are as high";
        } else {
            point.flag = Found::found;
            prediction_.add(frame, point.x, point.y);
            if (frame != lastFound_) {
                turnRate_ = match.angle / double(frame - lastFound_);
                lastStep_ = std::max(1.0, std::abs(double(frame - lastFound_)));
            }
            lastFound_ = frame;
            levels_.add(score, background);
            // A match well below the object's own (a thread in front of it, a hand over part of
            // it) is the object's place, but not its look: the template keeps the look it has.
            if (score >= goodLimit && whole)
                takeIntoTemplate(score, match.angle, look);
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
        const double weight = kRetakeFirstWeight * std::clamp(patchCorrelation(first, running_), 0.0, 1.0);
        cv::addWeighted(first, weight, running_, 1 - weight, 0, template_);
        prediction_.restart(frame, x, y, std::max(tw, th));
        // The object's own scores are kept: the points after a hand-given one are held to the same
        // lines as any other, not to the fixed ones of a new box.
        lastFound_ = frame;
    }

    const Mask& mask() const override {
        if (!maskMade_)
            makeMask();
        return mask_;
    }

  private:
    Point lost(Point point, std::string why) const {
        Point none;
        none.searched = point.searched;
        none.score = point.score;
        none.flag = Found::lost;
        none.why = std::move(why);
        return none;
    }

    // How alike the patch found (now_) is to the first patch turned as the object has turned since:
    // the first patch measured against it afresh at the turn `turn` and kTurnStep either way (not
    // summed over frames, which would wander), the most alike of the three with its turn refined.
    struct FirstLook {
        double alike = 0;     // the correlation of the most alike, -1..1
        double turn = 0;      // the first patch's turn that matches the patch found best, degrees
        std::size_t most = 1; // which of the three it is
    };
    FirstLook lookOfFirst(const cv::Mat& now, double turn) {
        std::array<double, 3> alike{};
        for (int k = 0; k < 3; ++k) {
            firstTurned_[std::size_t(k)] = turnedBy(first_, turn + (k - 1) * kTurnStep);
            alike[std::size_t(k)] = patchCorrelation(firstTurned_[std::size_t(k)], now);
        }
        FirstLook look;
        look.most = std::size_t(std::max_element(alike.begin(), alike.end()) - alike.begin());
        look.alike = alike[look.most];
        if (look.most == 1)
            look.turn = turn + kTurnStep * parabolaTop(float(alike[0]), float(alike[1]), float(alike[2]));
        else
            look.turn = turn + (double(look.most) - 1) * kTurnStep;
        return look;
    }

    // A share of the patch at the match (now_, taken at its sub-pixel place so that the template
    // stays on the same point of the object) into the running template; the template used is
    // that held to the first patch as `look` found it.
    void takeIntoTemplate(double score, double turn, const FirstLook& look) {
        // The running template turned as the object has since it was taken, so that it and the
        // template stay in the object's present orientation: the next frame's turn is then that
        // frame's alone.
        running_ = turnedBy(running_, turn).clone();
        const double share = std::clamp(kLeastShare + (0.98 - score) / 0.08 * (kMostShare - kLeastShare),
                                        kLeastShare, kMostShare);
        cv::addWeighted(running_, 1 - share, now_, share, 0, running_);
        firstTurn_ = look.turn;
        const double weight = kFirstWeight * std::clamp(look.alike, 0.0, 1.0);
        cv::addWeighted(firstTurned_[look.most], weight, running_, 1 - weight, 0, template_);
    }

    // The part `area` of the picture in grey, 32-bit floats (0 to 255), into grey_: as greyOf, in
    // the buffers of the frame before where the size allows.
    void greyInto(const Picture& picture, const Box& area) {
        track::greyInto(picture, area, greyBytes_, grey_);
    }

    // A patch or search area at the coarse level: each block of coarse_ x coarse_ pixels from the
    // top-left averaged into one (a last row or column of blocks short of a block left out), so
    // that the coarse pixel (i, j) is the block whose top-left is (coarse_ i, coarse_ j). At a
    // factor of 1 the picture itself.
    void shrink(const cv::Mat& full, cv::Mat& coarse) const {
        if (coarse_ == 1) {
            coarse = full;
            return;
        }
        const cv::Size size(full.cols / coarse_, full.rows / coarse_);
        cv::resize(full(cv::Rect(0, 0, size.width * coarse_, size.height * coarse_)), coarse, size, 0, 0,
                   cv::INTER_AREA);
    }

    // The template's best place in grey_ at full resolution.
    struct Peak {
        cv::Point at{0, 0}; // the matched patch's top-left in the search area
        double score = -1;
        double dx = 0, dy = 0;                 // the parabola's offset from `at`, pixels
        double curvatureX = 0, curvatureY = 0; // the scores' second differences at `at`
        bool innerX = false, innerY = false;   // whether `at` has a score either side
    };
    struct Candidate {
        Peak peak;
        double distance = 0; // from the predicted place, pixels
        double worth = 0;    // the score less the motion's doubt of the place
    };
    // The best place of `templ` within coarse_ + 1 pixels of `near` (a place found at the coarse
    // level, whose peak lies within a coarse pixel of it), matched at full resolution; where it is
    // on the edge of that window, inside the search area, the window is moved onto it, up to
    // kMoves times.
    Peak refine(const cv::Mat& templ, cv::Point near) {
        const int maxX = grey_.cols - templ.cols, maxY = grey_.rows - templ.rows;
        const int r = coarse_ + 1;
        Peak peak;
        cv::Point loc;
        for (int move = 0;; ++move) {
            const int x0 = std::clamp(near.x - r, 0, maxX), x1 = std::clamp(near.x + r, 0, maxX);
            const int y0 = std::clamp(near.y - r, 0, maxY), y1 = std::clamp(near.y + r, 0, maxY);
            cv::matchTemplate(grey_(cv::Rect(x0, y0, x1 - x0 + templ.cols, y1 - y0 + templ.rows)), templ,
                              window_, cv::TM_CCOEFF_NORMED);
            cv::patchNaNs(window_, -1);
            cv::minMaxLoc(window_, nullptr, &peak.score, nullptr, &loc);
            peak.at = {x0 + loc.x, y0 + loc.y};
            const bool moveOn = (loc.x == 0 && x0 > 0) || (loc.x + 1 == window_.cols && x1 < maxX) ||
                                (loc.y == 0 && y0 > 0) || (loc.y + 1 == window_.rows && y1 < maxY);
            if (!moveOn || move == kMoves)
                break;
            near = peak.at;
        }
        const auto score = [&](int x, int y) { return window_.at<float>(y, x); };
        peak.innerX = loc.x > 0 && loc.x + 1 < window_.cols;
        peak.innerY = loc.y > 0 && loc.y + 1 < window_.rows;
        if (peak.innerX) {
            const float before = score(loc.x - 1, loc.y), after = score(loc.x + 1, loc.y);
            peak.dx = parabolaTop(before, score(loc.x, loc.y), after);
            peak.curvatureX = double(before) - 2.0 * peak.score + after;
        }
        if (peak.innerY) {
            const float before = score(loc.x, loc.y - 1), after = score(loc.x, loc.y + 1);
            peak.dy = parabolaTop(before, score(loc.x, loc.y), after);
            peak.curvatureY = double(before) - 2.0 * peak.score + after;
        }
        // With scores all round, the top of the quadric through them, which the parabolas along
        // the row and the column find only where the peak lies square to them.
        if (peak.innerX && peak.innerY)
            quadricTop(window_, loc, peak.dx, peak.dy);
        return peak;
    }

    struct Turned {
        Peak peak;
        cv::Mat templ;    // the template as matched, turned
        double angle = 0; // degrees, counter-clockwise on the screen
    };
    // The template matched turned by the turn the object's turning so far predicts, and by
    // kTurnStep either way: an object that turns is matched as it is now, not as it was a few
    // frames before, whose look the running template would otherwise lag behind and drift with.
    // The turn predicted has been matched over the whole search area at the coarse level (its
    // turned template in turned_[1]); the three are matched at full resolution round the chosen
    // candidate's place, `near`.
    Turned matchTurned(double predicted, cv::Point near, const cv::Rect& part) {
        std::array<Peak, 3> tried;
        std::array<cv::Mat, 3> templates{};
        std::array<double, 3> angles{};
        for (std::size_t k = 0; k < 3; ++k) {
            angles[k] = predicted + (double(k) - 1) * kTurnStep;
            templates[k] = turnedInto(template_, angles[k], turned_[k])(part);
            tried[k] = refine(templates[k], near);
        }
        // The predicted turn is kept unless a turn either side matches better by kTurnGain: for
        // an object that does not turn, noise alone would otherwise pick a turned template.
        std::size_t chosen = 1;
        for (std::size_t k : {std::size_t(0), std::size_t(2)})
            if (tried[k].score > tried[chosen].score + (chosen == 1 ? kTurnGain : 0))
                chosen = k;
        // The object's rate of turning changes where a turned template has matched clearly
        // better; once it turns, the turn is refined by a parabola through the three scores.
        Turned result{tried[chosen], templates[chosen], angles[chosen]};
        if (chosen == 1 && std::abs(turnRate_) >= kTurning)
            result.angle +=
                kTurnStep * parabolaTop(float(tried[0].score), float(tried[1].score), float(tried[2].score));
        return result;
    }

    // The part of the patch (fullW x fullH) inside the frame where the guess puts it: the whole
    // patch, or on a side where it reaches beyond the frame's edge or within kEdgeMargin of it,
    // what lies that far inside, so that the part has scores either side of a match at the guess.
    cv::Rect partInFrame(const Picture& picture, const Prediction::Guess& guess, int fullW, int fullH) const {
        const auto cuts = [&](double centre, int full, int frame, int& first, int& last) {
            const double from = centre - (full - 1) / 2.0, to = from + full;
            const int margin = int(std::min(std::ceil(guess.reach), kEdgeMargin));
            // A pixel more: a match has its scores either side for its sub-pixel place.
            first = from < margin + 0.5 ? int(std::ceil(margin + 0.5 - from)) : 0;
            last = to > frame - margin - 0.5 ? int(std::ceil(to - frame + margin + 0.5)) : 0;
        };
        int left = 0, right = 0, top = 0, bottom = 0;
        cuts(guess.x - offsetX_, fullW, picture.width, left, right);
        cuts(guess.y - offsetY_, fullH, picture.height, top, bottom);
        return {left, top, std::max(0, fullW - left - right), std::max(0, fullH - top - bottom)};
    }

    // The coarse scores kept for the mask, which is made of them when asked for.
    void keepMask(const Box& area, int tw, int th, cv::Point best) {
        maskArea_ = {area.left + (tw - 1) / 2, area.top + (th - 1) / 2, grey_.cols - tw + 1,
                     grey_.rows - th + 1};
        cv::swap(coarseScores_, maskScores_);
        maskBest_ = best;
        maskMade_ = false;
    }
    // The scores as the mask: each at the centre of its patch (between the coarse level's places
    // the scores there interpolated), 0 for a score of 0 or less, 255 at the best match.
    void makeMask() const {
        mask_.area = maskArea_;
        const int w = maskArea_.width, h = maskArea_.height;
        mask_.values.assign(std::size_t(w) * h, 0);
        const cv::Mat& s = maskScores_;
        const auto along = [&](int i, int last, int& i0, int& i1) {
            const float f = std::min(float(i) / float(coarse_), float(last));
            i0 = int(f);
            i1 = std::min(i0 + 1, last);
            return f - float(i0);
        };
        for (int y = 0; y < h; ++y) {
            int y0 = 0, y1 = 0;
            const float wy = along(y, s.rows - 1, y0, y1);
            for (int x = 0; x < w; ++x) {
                int x0 = 0, x1 = 0;
                const float wx = along(x, s.cols - 1, x0, x1);
                const float v = (1 - wy) * ((1 - wx) * s.at<float>(y0, x0) + wx * s.at<float>(y0, x1)) +
                                wy * ((1 - wx) * s.at<float>(y1, x0) + wx * s.at<float>(y1, x1));
                mask_.values[std::size_t(y) * w + x] =
                    static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 254));
            }
        }
        mask_.values[std::size_t(maskBest_.y) * w + maskBest_.x] = 255;
        maskMade_ = true;
    }

    cv::Mat first_, running_, template_;
    int coarse_ = 1; // the coarse level's factor: 1, 2 or 4
    // The buffers of a frame, kept so that the next frame of about the same search area takes no
    // new ones.
    cv::Mat greyBytes_, grey_, coarseGrey_, coarseTemplate_, coarseScores_, outside_, window_;
    std::array<cv::Mat, 3> turned_, firstTurned_;
    cv::Mat now_; // the patch found, at its sub-pixel place
    double offsetX_ = 0, offsetY_ = 0;
    ScoreLevels levels_;
    double lastStep_ = 1;  // frames between the last two found
    double turnRate_ = 0;  // degrees a frame
    double firstTurn_ = 0; // how far the object has turned since the first patch, degrees
    std::int64_t lastFound_ = 0;
    std::int64_t takenOn_ = 0; // the frame the first patch was taken from
    Prediction prediction_;
    Box maskArea_;
    cv::Mat maskScores_;
    cv::Point maskBest_;
    mutable bool maskMade_ = true;
    mutable Mask mask_;
    bool started_ = false;
};

} // namespace

std::unique_ptr<Tracker> makeTemplateTracker(const Settings& settings) {
    return std::make_unique<TemplateTracker>(settings);
}

} // namespace kinetrace::track
