#pragma once

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>

namespace kinetrace {

struct ScanResult;
class MeasureTable;

// Why a point is not to be used: nothing selected, a centre that jumps farther than the motion so
// far allows (see flagJump), or a tracker's match it is not sure of (a weak match, or another place
// that matches nearly as well): kept with its position, never used as found.
enum class PointFlag { none, lost, jump, doubtful };

// How well a row's point is known, beside the row's text (which stays the program's integer
// centre). Frame pixels, x right and y down, the centre of pixel (i, j) at (i, j).
struct PointQuality {
    // The precise centre: the mean of the selected pixels' centres, unrounded (for a hand mark the
    // pixel clicked); NaN when nothing was selected.
    double x = NAN;
    double y = NAN;
    // The centre's standard uncertainty in each coordinate; NaN when not known.
    double sigmaX = NAN;
    double sigmaY = NAN;
    // The bounding box of the selected pixels, inclusive; left > right for none (and for a hand mark).
    int left = 0;
    int top = 0;
    int right = -1;
    int bottom = -1;
    PointFlag flag = PointFlag::none;

    // A point the analysis may use: found and not flagged.
    bool usable() const { return flag == PointFlag::none && std::isfinite(x) && std::isfinite(y); }
};

// The uncertainty of the colour scan's centre, in frame pixels.
//
// The centre is the mean of the N selected pixels, x̄ = (1/N) sum x_i. Inside the object every
// pixel is selected wherever the object lies to a fraction of a pixel; only the pixels its outline
// crosses are selected or not, according to how much of them it covers. Such a pixel, selected
// when its coverage c is above some level c0 (set by the thresholds), adds s - c to the selected
// area where a perfect sensor would add c: for c spread evenly over 0..1 (the outline falls
// anywhere in the pixel) s - c has the variance
//     c0^3 / 3 + (1 - c0)^3 / 3 - (1/2 - c0)^2 = 1/12     whatever c0 is,
// and a mean that is the same all round the outline, which moves the centre of a round object
// nowhere. A pixel i of the outline moves the centre by (x_i - x̄) (s_i - c_i) / N, so for
// independent pixels
//     sigma_x^2 = v / N^2 * (sum over the edge pixels of (x_i - x̄)^2 + 1),
// the edge pixels being what the scan sees of the outline: the selected pixels with an unselected
// neighbour (ScanResult's edge sums). The + 1 is one pixel's own width, so that a lone selected
// pixel (edge sum 0) is known to within itself: sigma^2 = v, not 0.
//
// v would be 1/12 if the edge pixels were all the outline crosses and erred independently. The
// outline crosses about 1.3 times as many pixels (its weighted spread over discs of radius 3 to
// 30), and neighbouring pixels along it err together; on a lossless clip without noise, where only
// this rounding is at work, the errors are 1.40 times the 1/12 sigma (v = 0.164). v = 1/6, twice
// the independent value, is taken. Sensor noise and lossy compression add little for an object
// that stands out from its background by many levels: they are the validation, on 1,100 frames of
// four ball sizes with noise in H.264 and MJPEG against the generator's truth
// (tests/analysis/PrecisionTest.cpp): 68 % of the errors within 1 sigma and 97 % within 2 sigma.
inline constexpr double edgeFlipVariance = 1.0 / 6;

// The precise centre, its uncertainty (above) and the bounding box of a scan; flagged lost when
// nothing was selected. The scan's area starts at the frame's top-left pixel (every scan the
// program makes), so its pixels are frame pixels.
PointQuality scanQuality(const ScanResult& found);

// A hand mark at frame pixel (x, y), known to within `sigmaFramePixels` in each coordinate.
PointQuality handMarkQuality(std::int64_t x, std::int64_t y, double sigmaFramePixels);

// The jump rule. Judged against the usable points of the rows before it taken on the same clip at
// earlier frames (the run so far, back to where the frames stop rising): with fewer than two such
// points nothing is known of the motion and no point is flagged. Otherwise the last two usable
// points, at frames f1 < f2, give the velocity v = (p2 - p1) / (f2 - f1) per frame and the
// predicted place p2 + v (f - f2). The point is flagged when it lies farther from that than
//     D + 2 |v| df + a df^2 + 4 sigma,      df = f - f2,
// D the object's size (the larger side of the last usable point's bounding box, at least 3 px:
// not this point's, which a second object in view makes as wide as both), 2 |v| df
// room for the velocity to turn round completely (a bounce), a the largest change of velocity
// from frame to frame among the last ten usable points (per frame squared; what the motion so far
// has shown), and sigma the point's own uncertainty. A second object coming into view moves the
// centre half way to it at once; a lost stretch is bridged by the growing bound.
void flagJump(const MeasureTable& table, std::int64_t frame, int clip, PointQuality& point);

// The setting of a hand mark's uncertainty, in panel pixels: how closely a click hits the point
// meant (half a pixel of the panel: the click's own rounding). In frame pixels it is divided by
// the panel's zoom.
inline constexpr double defaultHandMarkSigmaPanelPixels = 0.5;
// The setting as typed: a number above 0 and at most 100 panel pixels; anything else throws
// std::invalid_argument with the message the user sees.
double parseHandMarkSigma(const std::string& text);

// A row's point as the analysis takes it: the precise centre in pixels from the origin (x to the
// right, y upwards) with its sigma. None for a row whose point is flagged, or that has no quality
// (a mark taken with no clip open).
struct OriginPoint {
    double x = 0;
    double y = 0;
    double sigmaX = NAN;
    double sigmaY = NAN;
};
std::optional<OriginPoint> pointFromOrigin(const MeasureTable& table, int row, double originX,
                                           double originY);

// What a flagged point's row is in words: "the object is lost (no pixel passes the thresholds)".
std::string flagText(PointFlag flag);

} // namespace kinetrace
