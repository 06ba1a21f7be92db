// The template's match to a fraction of a pixel: the top of the scores round the best whole-pixel
// place, the patch aligned onto the template there, and the centre's uncertainty.

#include "track/SubPixel.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace kinetrace::track {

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
// below the peak's true curvature), which kFitScale takes up.
//
// The object's change of look since the user boxed it (its background passing behind it, its
// turn, its light) pulls the match as the residual does, but its pixels err together over whole
// patches of the object, so it is counted with a larger factor, kLookScale. It is read off the
// patch found: 1 - alike, with alike the correlation of that patch (at its sub-pixel place) with
// the first patch (turned as the object has turned), is half the change's squared size against
// the patch's norm, as 1 - rho is the residual's:
//     sigma_x^2 = (kFitScale 2 (1 - rho) + kLookScale 2 (1 - alike)) / (N |c_x|).
// A match whose look changes as it moves (a ball before a textured wall, 1 - alike about 0.027)
// keeps about a tenth of a pixel whatever the noise; one whose look hardly changes (the
// collision's pucks on a smooth table, 0.011) only what its frames scatter by. What that leaves
// out is a bias that does not change from frame to frame: no more the points' own error than a
// ruler's offset, it goes into a fit's constant, not into its scatter. On the frame the template
// was taken from, the patch matches itself exactly; its point gets kStartBiasPx, the bias the
// later matches share against it, so that a fit does not hang its line on that one point.
//
// Calibrated on the generated scenes (kinetrace-make-clips scene, tests/track) and the collision
// clip (tests/cli), with the centre aligned by alignOnto: kFitScale 6 (the errors are about 2.5
// times the independent pixels' sigma) and kLookScale 10. Pooled over 1,840 errors of eleven
// clips with sensor noise in H.264 and MJPEG (the wall, light, blur, noise, turning, cart, post
// and hand scenes) 64 % of them lie within 1 sigma and 96 % within 2 sigma (with a fixed 0.1 px
// in place of the change of look and the quadric's centre, 73 % and 97 %). The collision's line
// fits of the centre of mass over all 150 frames give a reduced chi-squared of 0.57 in x and
// 1.04 in y (0.09 and 0.28 before); each puck's before they meet 0.3 to 0.9 (0.04 to 0.23): they
// scatter least in x, where they move by whole and half pixels a frame. Motion blur before a
// textured wall is the weak part: the wall shows through the streak's ends and the patch's wall
// round it stays behind as the object moves, which pulls the match a few tenths of a pixel along
// the motion without showing in the scores (37 % within 1 sigma on the blur scene; the same blur
// before a plain wall is matched within 0.12 px on average).
constexpr double kFitScale = 6.0;
constexpr double kLookScale = 10.0;

double peakSigma(double score, double alike, double curvature, double pixels) {
    if (!(curvature < -1e-9))
        return NAN;
    const double residual = std::max(1.0 - score, 1e-6);
    const double change = std::clamp(1.0 - alike, 0.0, 2.0);
    return std::sqrt((kFitScale * 2 * residual + kLookScale * 2 * change) / (pixels * -curvature));
}

// The offset of a parabola's top through three scores around the middle one, in -0.5..0.5.
double parabolaTop(float before, float middle, float after) {
    const double curvature = double(before) - 2.0 * middle + after;
    if (!(curvature < 0))
        return 0;
    return std::clamp(0.5 * (double(before) - after) / curvature, -0.5, 0.5);
}

// The offset of the top of the quadric in x and y through the 3 x 3 scores around `at`, each way
// in -0.5..0.5, into dx and dy; left as they were where the quadric has no top there.
//
// An object with a straight edge across it (the turning ball's line between its black and white
// halves) has a ridge of scores along the edge: shifted along its edge the patch matches nearly as
// well. Where the edge lies slantwise, so does the ridge, and a parabola along the row through the
// best score finds where the ridge crosses that row, not its top: off along the ridge by up to
// half a pixel, and jumping to the other side as the best score passes to the next pixel (0.5 px
// on the turning ball with its edge 30 degrees off the upright). The quadric's cross term, the
// scores' mixed difference, has the ridge's slant.
void quadricTop(const cv::Mat& scores, cv::Point at, double& dx, double& dy) {
    const auto score = [&](int x, int y) { return double(scores.at<float>(at.y + y, at.x + x)); };
    const double gx = 0.5 * (score(1, 0) - score(-1, 0)), gy = 0.5 * (score(0, 1) - score(0, -1));
    const double xx = score(-1, 0) - 2 * score(0, 0) + score(1, 0);
    const double yy = score(0, -1) - 2 * score(0, 0) + score(0, 1);
    const double xy = 0.25 * (score(1, 1) - score(1, -1) - score(-1, 1) + score(-1, -1));
    const double det = xx * yy - xy * xy;
    if (!(xx < 0 && det > 0))
        return;
    dx = std::clamp((xy * gy - yy * gx) / det, -0.5, 0.5);
    dy = std::clamp((xy * gx - xx * gy) / det, -0.5, 0.5);
}

// How many steps alignOnto takes at the most, and the step below which it stops, pixels.
constexpr int kAlignSteps = 4;
constexpr double kAlignedPx = 1e-3;

// The patch's centre (patchX, patchY, frame pixels) moved onto where the template lies in `grey`
// (the search area `area`), to a fraction of a pixel.
//
// The quadric through the scores is pulled towards the whole pixel: the scores are the template
// matched at whole-pixel shifts, and a peak that is not a quadric leaves its top off by an amount
// that goes with the sub-pixel place (0.15 px on the cart's marker, every frame; up to 0.05 px
// either way on the collision's pucks, coming round as they cross each pixel, which a line fit
// sees as scatter that does not average out). The patch at the quadric's place is compared with
// the template pixel by pixel instead: both less their means, the patch scaled to the template's
// norm (as the correlation takes them), the least-squares shift that takes the template onto the
// patch is that of the template's gradients g against the difference d,
//     shift = -(sum g g^T)^-1 sum g d,
// a Gauss-Newton step; the patch is taken again there and the step repeated until it moves by
// less than kAlignedPx, at most kAlignSteps times and at most half a pixel from the quadric's
// place. On the generated scenes the cart's marker is then found within 0.07 px on average (0.16
// with the quadric), the collision's pucks within 0.05 (0.07) and the turning ball within 0.10
// (0.11); a ball before a textured wall, whose wall in the patch pulls the pixels' fit as it
// pulls the scores, within 0.13 (0.12).
void alignOnto(const cv::Mat& grey, const cv::Mat& templ, const Box& area, double& patchX, double& patchY) {
    if (templ.cols < 3 || templ.rows < 3)
        return;
    cv::Mat t = templ - cv::mean(templ)[0];
    cv::Mat gx, gy;
    cv::Sobel(t, gx, CV_32F, 1, 0, 1, 0.5);
    cv::Sobel(t, gy, CV_32F, 0, 1, 1, 0.5);
    // The gradients' differences reach one pixel beyond: the border is left out.
    const cv::Rect inner(1, 1, t.cols - 2, t.rows - 2);
    const double xx = gx(inner).dot(gx(inner)), yy = gy(inner).dot(gy(inner)), xy = gx(inner).dot(gy(inner));
    const double det = xx * yy - xy * xy;
    const double norm = std::sqrt(t(inner).dot(t(inner)));
    if (!(det > 0) || !(norm > 0))
        return;
    const double fromX = patchX - area.left, fromY = patchY - area.top;
    double x = fromX, y = fromY;
    cv::Mat patch;
    for (int step = 0; step < kAlignSteps; ++step) {
        cv::getRectSubPix(grey, templ.size(), cv::Point2f(float(x), float(y)), patch);
        patch -= cv::mean(patch)[0];
        const double patchNorm = std::sqrt(patch(inner).dot(patch(inner)));
        if (!(patchNorm > 0))
            return;
        const cv::Mat difference = patch * (norm / patchNorm) - t;
        const double bx = gx(inner).dot(difference(inner)), by = gy(inner).dot(difference(inner));
        const double dx = -(yy * bx - xy * by) / det, dy = -(xx * by - xy * bx) / det;
        x = std::clamp(x + dx, fromX - 0.5, fromX + 0.5);
        y = std::clamp(y + dy, fromY - 0.5, fromY + 0.5);
        if (std::abs(dx) < kAlignedPx && std::abs(dy) < kAlignedPx)
            break;
    }
    patchX = x + area.left;
    patchY = y + area.top;
}

} // namespace kinetrace::track
