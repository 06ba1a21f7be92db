#pragma once

#include "measure/Calibration.h"

#include <stdexcept>
#include <string>

namespace kinetrace {

// Raised for a lens that cannot be calibrated or a profile that cannot be used; the message says
// what is wrong in one sentence (how many frames showed the board and how many are needed; the
// picture size a profile was made for).
class LensError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A camera profile: the lens's camera matrix and distortion (k1, k2, p1, p2, k3, OpenCV's model)
// for pictures of one size, from a chessboard clip, with the calibration's reprojection error.
struct LensProfile {
    std::string name; // the user's: "my phone, 1080p, main camera"
    int width = 0;
    int height = 0;
    double fx = 0, fy = 0, cx = 0, cy = 0;
    double k1 = 0, k2 = 0, p1 = 0, p2 = 0, k3 = 0;
    double reprojectionErrorPixels = 0;
    int framesUsed = 0;
};

// Where a frame pixel of a picture taken through the lens would lie without its distortion, in the
// same camera's pixels (the camera matrix kept). Throws LensError for a picture of another size.
FramePoint undistortedPixel(const LensProfile& lens, int pictureWidth, int pictureHeight, FramePoint pixel);

} // namespace kinetrace
