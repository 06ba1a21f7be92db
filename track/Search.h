#pragma once

// What the methods share: the checks of a box, the picture as OpenCV sees it, and the prediction
// of where the object is next from the points before, with the search area around it.

#include "track/Tracker.h"

#include <opencv2/core.hpp>

#include <cstdint>
#include <deque>
#include <string>

namespace kinetrace::track {

// The picture as an OpenCV matrix over its own buffer, without a copy: 8-bit RGBA in memory order
// (red in the lowest byte), `stride` pixels a row. Read only.
cv::Mat matOf(const Picture& picture);

// The part `area` of the picture in grey, 32-bit floats (0 to 255), converted from that part only:
// from the decoded picture's luma where it has one (limited range stretched to 0 to 255), from the
// RGB pixels otherwise. `bytes` is a buffer for the 8-bit grey on the way.
cv::Mat greyOf(const Picture& picture, const Box& area);
void greyInto(const Picture& picture, const Box& area, cv::Mat& bytes, cv::Mat& levels);

// The part `area` of the picture in RGBA, 8 bits (red first): over the picture's own pixels
// without a copy, or converted from the decoded picture into `buffer` where it has no pixels,
// or where `exact` asks for the chroma interpolated (DecodedPicture::convertPartExactly).
cv::Mat rgbaOf(const Picture& picture, const Box& area, RgbFrame& buffer, bool exact);

// A patch turned about its centre by `angle`, degrees counter-clockwise on the screen, into
// `turned` (its edge pixels carried outwards); the patch itself for no turn. turnedBy gives it in a
// matrix of its own.
const cv::Mat& turnedInto(const cv::Mat& patch, double angle, cv::Mat& turned);
cv::Mat turnedBy(const cv::Mat& patch, double angle);

// The normalised correlation of two patches of one size (matchTemplate's TM_CCOEFF_NORMED at the
// one place, summed here directly: matchTemplate would take a large patch through the Fourier
// transform for that one value); 0 where either has no contrast.
double patchCorrelation(const cv::Mat& a, const cv::Mat& b);

// Throws TrackError ("nothing to match") when the box's pixels are all alike: a grey spread below
// 2 levels, which sensor noise alone gives a plain wall.
void checkNotUniform(const Picture& picture, const Box& box);

// The box of the given size centred on (x, y) as nearly as whole pixels allow, moved inside the
// frame where it would reach out of it (and cut to the frame where it is larger).
Box boxAround(const Picture& picture, double x, double y, int width, int height);

// Throws TrackError for a hand-given point where the tracker cannot take the object's look
// again: before init, or outside the frame.
void checkRetake(bool started, const Picture& picture, double x, double y);

// The point of an update before init: lost, saying so.
Point notStarted();

// The median of some recent values (the upper of the middle two for an even count); NaN for none.
double median(const std::deque<double>& values);

// "12.3" for a number in a why text.
std::string number(double value, int decimals = 1);

// Where the object will be, from the points found before on this run.
//
// The points are taken in the order of the run, which may go forward or backward through the clip
// and skip frames (a clip range's step, lost frames): the motion is a function of the frame
// number, never of the count of calls. Through the last (up to six) found points a least-squares
// polynomial in the frame number is laid: constant velocity through two, constant acceleration
// through three or more. Least squares over six points keeps the noise of single centres out of
// the acceleration, which a gap of lost frames multiplies by the square of its length.
class Prediction {
  public:
    // Starts anew from one point (the box's centre, a hand-given point); `size` the object's larger
    // side in pixels. The speed known before (pixels a frame) is kept to size the first searches.
    void restart(std::int64_t frame, double x, double y, double size);
    // A point found on `frame`: the prediction's error there is remembered for the search's reach.
    void add(std::int64_t frame, double x, double y);

    struct Guess {
        double x = 0;
        double y = 0;
        double reach = 0; // how far from (x, y) the object may be, pixels
    };
    // The guess for `frame`. The reach is the prediction's recent error (twice the largest of the
    // last five, at least 2 px; before any, a quarter of the object's size, at least 4 px, times
    // the square of the step in frames, for the change of the motion over it, but no more than the
    // reach from one point over that step) times the steps from the last point (a step: the last
    // distance in frames between two points), plus for every step beyond the first (lost frames)
    // a quarter of the object's size and half the distance it moves in a step: so that after a
    // stretch of lost frames the search has widened enough to find the object again as it comes
    // back. From one point alone (after init or a hand-given point) nothing is known of the
    // motion: the reach is the object's size (at least 20 px), or twice the speed it had before,
    // for every step.
    Guess at(std::int64_t frame) const;

    // Whether the motion is known: two points or more since the last restart.
    bool knowsMotion() const { return seen_.size() >= 2; }
    // The speed at the last point, pixels a frame (0 with one point).
    double speed() const;

  private:
    struct Seen {
        std::int64_t frame;
        double x, y;
    };
    std::deque<Seen> seen_;
    std::deque<double> errors_;
    double size_ = 15;
    double speedBefore_ = 0;
    void fit(double t, double& x, double& y, double& vx, double& vy) const;
    double usualStep() const;
};

// The search area for a guess: the object's box (width x height) around the guess, widened by the
// reach on every side, inside the frame; at least the object's size where the frame allows.
Box searchArea(const Picture& picture, const Prediction::Guess& guess, int width, int height);

} // namespace kinetrace::track
