#pragma once

// The template's match to a fraction of a pixel (SubPixel.cpp says how each is found and
// calibrated).

#include "track/Tracker.h"

#include <opencv2/core.hpp>

namespace kinetrace::track {

// The bias the later matches share against the frame the template was taken from, pixels: that
// frame's point is stated with it, so that a fit does not hang its line on the one point.
constexpr double kStartBiasPx = 0.1;

// The standard uncertainty of the matched centre along one axis, pixels, from the peak's score,
// how alike the patch found is to the first patch, the scores' second difference there along the
// axis and the patch's pixels; NaN where the scores have no top.
double peakSigma(double score, double alike, double curvature, double pixels);

// The offset of a parabola's top through three scores around the middle one, in -0.5..0.5.
double parabolaTop(float before, float middle, float after);

// The offset of the top of the quadric in x and y through the 3 x 3 scores around `at`, each way
// in -0.5..0.5, into dx and dy; left as they were where the quadric has no top there.
void quadricTop(const cv::Mat& scores, cv::Point at, double& dx, double& dy);

// The patch's centre (patchX, patchY, frame pixels) moved onto where the template lies in `grey`
// (the search area `area`), to a fraction of a pixel.
void alignOnto(const cv::Mat& grey, const cv::Mat& templ, const Box& area, double& patchX, double& patchY);

} // namespace kinetrace::track
