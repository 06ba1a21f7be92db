#pragma once

#include "measure/Calibration.h"

#include <array>
#include <optional>
#include <stdexcept>
#include <string>

namespace kinetrace {

// Raised for corners or a size that cannot make a plane; the message says what is wrong in one
// sentence.
class PlaneError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A 3 x 3 homography, row by row, with its last element 1.
using Homography = std::array<double, 9>;

// The plane of the motion: four clicked corners of a rectangle of known width and height lying in
// it, and the homography that maps frame pixels to metres on the plane, x along the rectangle's
// bottom edge to the right and y along its left edge upwards, from its bottom-left corner. It
// holds however the camera looks at the plane, where a scale holds only for a camera straight in
// front of it.
//
// Each corner is taken to one pixel (standard uncertainty 1 px a coordinate, all independent), as
// the scale's ends are. Through the homography that moves every point mapped from a pixel: its
// standard uncertainty in metres is propagated linearly (the derivatives of the mapped point by
// the eight corner coordinates, taken by central differences of the homography).
struct Plane {
    // Top-left, top-right, bottom-right, bottom-left, in frame pixels.
    std::array<FramePoint, 4> corners;
    double widthMetres = 0;
    double heightMetres = 0;
    Homography toMetres{};
    // The homographies' derivatives by each corner's x and y (corner 0's x, its y, corner 1's x ...),
    // per pixel.
    std::array<Homography, 8> byCorner{};

    // A frame pixel on the plane, in metres from the bottom-left corner.
    FramePoint metres(FramePoint pixel) const;
    // The frame pixel that shows the point `metres` of the plane (from its bottom-left corner), the
    // inverse of metres(); none for a point beyond the plane's horizon in the picture.
    std::optional<FramePoint> pixel(FramePoint metres) const;
    // The derivatives of metres(pixel) by the pixel's x and y: {dX/dx, dX/dy, dY/dx, dY/dy}, in
    // metres per pixel.
    std::array<double, 4> jacobian(FramePoint pixel) const;
    // The covariance {XX, XY, YY} in m^2 of metres(pixel) - metres(from) that the corners' one pixel
    // each gives: the plane's own part of a position measured from `from`.
    std::array<double, 3> cornerCovariance(FramePoint pixel, FramePoint from) const;
    // The relative standard uncertainty of a length on the plane from the corners' pixel each: the
    // larger of the rectangle's width and height measured through the plane (as the scale's
    // sqrt(2) / d for its length).
    double relativeUncertainty() const;
};

// The plane from four corners in any order (sorted into top-left, top-right, bottom-right,
// bottom-left as the frame shows them) and the rectangle's width (its top and bottom edges) and
// height in metres. Throws PlaneError for a size that is no number or not above zero, two corners
// on one pixel, three corners on one line or nearly (within 2 px of it), and four that make no
// rectangle seen in perspective (a figure with a dent).
Plane makePlane(std::array<FramePoint, 4> corners, double widthMetres, double heightMetres);

// The text shown beside the plane: "plane 0.297 x 0.210 m, +-0.3 %".
std::string planeText(const Plane& plane);

} // namespace kinetrace
